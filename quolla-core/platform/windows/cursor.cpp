#include "quolla-core/platform/windows/cursor.hpp"

#include <windows.h>

#include <array>
#include <atomic>

namespace quolla::windows {
namespace {

std::atomic<bool> g_cursor_hidden{false};

// Missing from the mingw-w64 headers.
constexpr DWORD kOcrHelp = 32651;

// Every system shape a pointer may take over an application.
constexpr std::array<DWORD, 14> kShapes{OCR_NORMAL,   OCR_IBEAM,    OCR_WAIT,        OCR_CROSS,  OCR_UP,
                                        OCR_SIZENWSE, OCR_SIZENESW, OCR_SIZEWE,      OCR_SIZENS, OCR_SIZEALL,
                                        OCR_NO,       OCR_HAND,     OCR_APPSTARTING, kOcrHelp};

constexpr int kSide = 32;
constexpr std::size_t kMaskBytes = kSide * kSide / 8;

}  // namespace

std::optional<ParkPoint> park_point(std::span<const Screen> screens) {
  if (screens.empty()) return std::nullopt;
  const Screen* target = &screens.front();
  for (const auto& s : screens) {
    if (s.primary) {
      target = &s;
      break;
    }
  }
  return ParkPoint{target->x + target->width * 0.5, target->y + target->height * 0.5};
}

bool blank_cursor_shapes() {
  if (g_cursor_hidden.exchange(true)) return false;
  // AND mask all ones, XOR mask all zeros: every pixel shows what lies beneath.
  std::array<BYTE, kMaskBytes> and_mask;
  and_mask.fill(0xFF);
  const std::array<BYTE, kMaskBytes> xor_mask{};
  for (DWORD shape : kShapes) {
    HCURSOR blank = CreateCursor(GetModuleHandleW(nullptr), 0, 0, kSide, kSide, and_mask.data(), xor_mask.data());
    // The system takes ownership of the cursor it is given.
    if (blank) SetSystemCursor(blank, shape);
  }
  return true;
}

void restore_cursors() {
  SystemParametersInfoW(SPI_SETCURSORS, 0, nullptr, 0);
  g_cursor_hidden.store(false);
}

bool cursor_hidden() { return g_cursor_hidden.load(); }

}  // namespace quolla::windows
