// The image codec of clipboard/image_codec.hpp on Windows: the Windows Imaging Component
// decodes every format it knows (PNG, BMP, JPEG, GIF, TIFF...) and encodes PNG. The limits are
// the same as on other systems, and for PNG they are checked on the header before the codec sees
// the data, since some codecs decode the whole picture as soon as they open it.
// windows.h first: the other system headers build on it.
#include <windows.h>

#include <wincodec.h>

#include <utility>

#include <fmt/format.h>

#include "quolla-core/clipboard/image_codec.hpp"
#include "quolla-core/clipboard/png_signature.hpp"

namespace quolla::clipboard {
namespace {

// An owned COM reference.
template <class T> class Com {
 public:
  Com() = default;
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com&&) = delete;
  ~Com() {
    if (p_) p_->Release();
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** put() { return &p_; }

 private:
  T* p_ = nullptr;
};

// COM for the calling thread, for as long as the thread lives. A thread already set up for
// another apartment kind keeps it: the imaging factory works in both.
void ensure_com() {
  thread_local struct Apartment {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~Apartment() {
      if (SUCCEEDED(hr)) CoUninitialize();
    }
  } apartment;
}

Error codec_error(const char* doing, HRESULT hr) {
  return Error{fmt::format("{}: {}", doing, os_error(static_cast<int>(hr)).message)};
}

Result<void> check_size(std::uint64_t width, std::uint64_t height) {
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
    return fail(fmt::format("decoding image: {}x{} pixels is more than this computer takes", width, height));
  return {};
}

std::uint32_t big_endian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A PNG's declared size, from the image header that must come first.
Result<void> check_png_header(std::span<const std::uint8_t> bytes) {
  if (!is_png(bytes)) return {};
  if (bytes.size() < 24 || std::string_view(reinterpret_cast<const char*>(&bytes[12]), 4) != "IHDR")
    return fail("decoding image: damaged PNG header");
  return check_size(big_endian(&bytes[16]), big_endian(&bytes[20]));
}

Result<Com<IWICImagingFactory>> imaging_factory() {
  ensure_com();
  Com<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.put()));
  if (FAILED(hr)) return tl::unexpected(codec_error("starting the image codec", hr));
  return factory;
}

}  // namespace

Result<Picture> decode_image(std::span<const std::uint8_t> bytes) {
  if (auto ok = check_png_header(bytes); !ok) return tl::unexpected(ok.error());
  if (bytes.empty() || bytes.size() > MAXDWORD) return fail("decoding image: no picture in the data");
  auto factory = imaging_factory();
  if (!factory) return tl::unexpected(factory.error());
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICBitmapSource> rgba;
  HRESULT hr = (*factory)->CreateStream(stream.put());
  if (SUCCEEDED(hr))
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  if (SUCCEEDED(hr))
    hr = (*factory)->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.put());
  UINT width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return tl::unexpected(codec_error("decoding image", hr));
  if (auto ok = check_size(width, height); !ok) return tl::unexpected(ok.error());
  hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame.get(), rgba.put());
  Picture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (SUCCEEDED(hr))
    hr = rgba->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture.rgba.size()), picture.rgba.data());
  if (FAILED(hr)) return tl::unexpected(codec_error("decoding image", hr));
  return picture;
}

Result<std::vector<std::uint8_t>> encode_png(const Picture& picture) {
  if (picture.rgba.size() != std::uint64_t{picture.width} * picture.height * 4 || picture.rgba.empty())
    return fail("encoding image: the pixels do not match the picture's size");
  if (picture.rgba.size() > MAXDWORD) return fail("encoding image: the picture is too large");
  auto factory = imaging_factory();
  if (!factory) return tl::unexpected(factory.error());
  // Every PNG encoder takes BGRA; the file it writes holds RGBA all the same.
  std::vector<std::uint8_t> bgra(picture.rgba);
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);

  Com<IStream> stream;
  Com<IWICBitmapEncoder> encoder;
  Com<IWICBitmapFrameEncode> frame;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
  if (SUCCEEDED(hr)) hr = (*factory)->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put());
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(frame.put(), nullptr);
  if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
  if (SUCCEEDED(hr)) hr = frame->SetSize(picture.width, picture.height);
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  if (SUCCEEDED(hr) && format != GUID_WICPixelFormat32bppBGRA) hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  if (SUCCEEDED(hr))
    hr = frame->WritePixels(picture.height, picture.width * 4, static_cast<UINT>(bgra.size()), bgra.data());
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  STATSTG stat{};
  if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
  HGLOBAL memory = nullptr;
  if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(stream.get(), &memory);
  if (FAILED(hr)) return tl::unexpected(codec_error("encoding image", hr));
  const auto* data = static_cast<const std::uint8_t*>(GlobalLock(memory));
  if (!data) return tl::unexpected(codec_error("encoding image", HRESULT_FROM_WIN32(GetLastError())));
  std::vector<std::uint8_t> png(data, data + stat.cbSize.QuadPart);
  GlobalUnlock(memory);
  return png;
}

}  // namespace quolla::clipboard
