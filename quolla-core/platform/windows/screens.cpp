#include "quolla-core/platform/windows/screens.hpp"

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <shellscalingapi.h>

#include <algorithm>
#include <string_view>

#include "quolla-core/sys/wide_windows.hpp"

namespace quolla::windows {
namespace {

BOOL CALLBACK monitor_enum_proc(HMONITOR monitor, HDC, LPRECT, LPARAM context) {
  reinterpret_cast<std::vector<HMONITOR>*>(context)->push_back(monitor);
  return TRUE;
}

std::optional<MonitorInfo> monitor_info(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  MonitorInfo out;
  out.device.assign(info.szDevice, wcsnlen(info.szDevice, CCHDEVICENAME));
  out.left = info.rcMonitor.left;
  out.top = info.rcMonitor.top;
  out.right = info.rcMonitor.right;
  out.bottom = info.rcMonitor.bottom;
  out.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  UINT dpi_x = 0, dpi_y = 0;
  if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x != 0) out.scale = dpi_x / 96.0;
  return out;
}

std::string screen_id(std::wstring_view device) {
  std::string id = sys::to_utf8(device);
  constexpr std::string_view kPrefix = "\\\\.\\";
  while (id.starts_with(kPrefix)) id.erase(0, kPrefix.size());
  return id;
}

}  // namespace

std::vector<Screen> screens_from_monitors(const std::vector<std::optional<MonitorInfo>>& monitors) {
  std::vector<Screen> screens;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (!monitors[i]) continue;
    const MonitorInfo& m = *monitors[i];
    screens.push_back(Screen{screen_id(m.device), "Display " + std::to_string(i + 1), double(m.left), double(m.top),
                             double(m.right - m.left), double(m.bottom - m.top), m.scale, m.primary});
  }
  std::stable_sort(screens.begin(), screens.end(), [](const Screen& a, const Screen& b) {
    if (a.primary != b.primary) return a.primary;
    return a.x < b.x;
  });
  return screens;
}

std::vector<Screen> list_screens() {
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(nullptr, nullptr, monitor_enum_proc, reinterpret_cast<LPARAM>(&handles));
  std::vector<std::optional<MonitorInfo>> monitors;
  monitors.reserve(handles.size());
  for (HMONITOR h : handles) monitors.push_back(monitor_info(h));
  return screens_from_monitors(monitors);
}

}  // namespace quolla::windows
