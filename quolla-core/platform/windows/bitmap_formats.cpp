/*
 * Converts the clipboard's headed binary values to and from their contents. decode_dib checks the
 * bitmap info header and works out where the pixels begin. It then puts a bitmap file header in
 * front so the image codec can read the result. encode_dib writes a 32-bit uncompressed DIB and
 * flips RGBA rows into bottom-up BGRA. drop_file_entries walks the NUL-separated path list of a
 * DROPFILES value, wide or narrow, and drop_files writes a wide one. The read_at and append
 * helpers copy whole structs to and from raw bytes.
 */
#include "quolla-core/platform/windows/bitmap_formats.hpp"

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <shlobj.h>

#include <cstring>

namespace quolla::windows {
namespace {

// memcpy lets the data sit at any alignment; callers check beforehand that sizeof(T) bytes exist
// at the offset.
template <class T> T read_at(std::span<const std::uint8_t> data, std::size_t offset) {
  T value;
  std::memcpy(&value, data.data() + offset, sizeof value);
  return value;
}

// Appends the object's bytes in memory order, which is the little-endian layout the clipboard
// formats use.
template <class T> void append(Bytes& out, const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

}  // namespace

Result<clipboard::Picture> decode_dib(std::span<const std::uint8_t> dib) {
  if (dib.size() < sizeof(BITMAPINFOHEADER)) return fail("decoding image: damaged bitmap header");
  const auto info = read_at<BITMAPINFOHEADER>(dib, 0);
  if (info.biSize < sizeof(BITMAPINFOHEADER) || info.biSize > dib.size())
    return fail("decoding image: damaged bitmap header");
  // Where the pixels begin: after the header, the three colour masks that a bare info header
  // keeps outside itself, and the colour table.
  std::uint64_t offset = info.biSize;
  if (info.biSize == sizeof(BITMAPINFOHEADER) && info.biCompression == BI_BITFIELDS) offset += 12;
  std::uint64_t colours = info.biClrUsed;
  // An indexed bitmap that leaves biClrUsed at zero has a full palette: 8 bits gives 256 entries,
  // 1024 bytes, so with a 40-byte header the pixels start at 1064.
  if (colours == 0 && info.biBitCount <= 8) colours = std::uint64_t{1} << info.biBitCount;
  offset += colours * 4;
  if (offset > dib.size()) return fail("decoding image: damaged bitmap header");
  // With a file header in front, the data is a bitmap file, which the codec reads.
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfSize = static_cast<DWORD>(sizeof file + dib.size());
  // bfOffBits counts from the start of the file, so it adds the 14-byte file header to the pixel
  // offset inside the DIB.
  file.bfOffBits = static_cast<DWORD>(sizeof file + offset);
  Bytes bmp;
  bmp.reserve(sizeof file + dib.size());
  append(bmp, file);
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  return clipboard::decode_image(bmp);
}

Bytes encode_dib(const clipboard::Picture& picture) {
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = static_cast<LONG>(picture.width);
  info.biHeight = static_cast<LONG>(picture.height);  // positive: bottom-up rows
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<DWORD>(picture.rgba.size());
  Bytes out;
  out.reserve(sizeof info + picture.rgba.size());
  append(out, info);
  const std::size_t row = std::size_t{picture.width} * 4;
  // y runs from height-1 down to 0, so the picture's top row is written last, as a positive
  // biHeight requires.
  for (std::size_t y = picture.height; y-- > 0;) {
    const std::uint8_t* p = picture.rgba.data() + y * row;
    for (std::size_t x = 0; x < row; x += 4) {
      // The picture is RGBA, while a 32-bit DIB stores each pixel as blue, green, red, alpha.
      const std::uint8_t bgra[4] = {p[x + 2], p[x + 1], p[x], p[x + 3]};
      out.insert(out.end(), bgra, bgra + 4);
    }
  }
  return out;
}

std::vector<std::wstring> drop_file_entries(std::span<const std::uint8_t> data) {
  std::vector<std::wstring> entries;
  if (data.size() < sizeof(DROPFILES)) return entries;
  const auto header = read_at<DROPFILES>(data, 0);
  // The list must start after the header and inside the data; otherwise no entries are returned.
  if (header.pFiles < sizeof(DROPFILES) || header.pFiles > data.size()) return entries;
  const auto list = data.subspan(header.pFiles);
  if (header.fWide) {
    std::wstring current;
    // Pairs of bytes form little-endian UTF-16 units, and an odd trailing byte is ignored. An
    // entry still open when the data ends is not added.
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
      const wchar_t c = static_cast<wchar_t>(list[i] | list[i + 1] << 8);
      if (c != 0) {
        current.push_back(c);
      } else if (current.empty()) {
        break;  // the empty entry that ends the list
      } else {
        entries.push_back(std::move(current));
        current.clear();
      }
    }
  } else {
    // Narrow entries are in the system's ANSI code page.
    std::string current;
    for (std::uint8_t b : list) {
      if (b != 0) {
        current.push_back(static_cast<char>(b));
        continue;
      }
      if (current.empty()) break;
      // The first call only measures the converted length in wide characters; the second fills a
      // string of that length.
      const int n = MultiByteToWideChar(CP_ACP, 0, current.data(), int(current.size()), nullptr, 0);
      std::wstring wide(n, L'\0');
      MultiByteToWideChar(CP_ACP, 0, current.data(), int(current.size()), wide.data(), n);
      entries.push_back(std::move(wide));
      current.clear();
    }
  }
  return entries;
}

Bytes drop_files(const std::vector<std::filesystem::path>& paths) {
  DROPFILES header{};
  // The paths follow directly after the header, and fWide marks them as UTF-16.
  header.pFiles = sizeof header;
  header.fWide = TRUE;
  Bytes out;
  append(out, header);
  for (const auto& path : paths) {
    for (wchar_t c : path.native()) append(out, c);
    append(out, L'\0');
  }
  // The extra NUL after the last entry's terminator ends the list; with no paths the value is the
  // header and a single NUL.
  append(out, L'\0');
  return out;
}

}  // namespace quolla::windows
