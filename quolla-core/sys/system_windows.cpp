// The system services on Windows: the shell's known folders, the computer's name and the
// per-user temporary folder. The interface addresses are in interfaces_windows.cpp.
// windows.h first: the other system headers build on it.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "quolla-core/sys/system.hpp"
#include "quolla-core/sys/wide_windows.hpp"

namespace quolla::sys {

namespace fs = std::filesystem;

namespace {

// A known folder's current path; none when the system has no such folder for this user.
std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<fs::path> out;
  if (SUCCEEDED(hr) && path && *path) out = fs::path(path);
  CoTaskMemFree(path);  // owned by the caller even when the call fails
  return out;
}

std::optional<std::string> computer_name(COMPUTER_NAME_FORMAT format) {
  DWORD size = 0;
  GetComputerNameExW(format, nullptr, &size);  // asks for the size, terminator included
  if (size == 0) return std::nullopt;
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(format, name.data(), &size)) return std::nullopt;
  name.resize(size);
  return to_utf8(name);
}

}  // namespace

std::optional<std::string> env(const char* name) {
  const std::wstring wname = to_wide(name);
  SetLastError(ERROR_SUCCESS);  // an empty variable answers 0 without setting an error
  const DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
  value.resize(length < size ? length : 0);
  return to_utf8(value);
}

std::optional<fs::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }
std::optional<fs::path> downloads_dir() { return known_folder(FOLDERID_Downloads); }
std::optional<fs::path> profile_dir() { return known_folder(FOLDERID_Profile); }

fs::path temp_dir() {
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
  if (!ec) return p;
  if (auto profile = profile_dir()) return *profile / "AppData" / "Local" / "Temp";
  return fs::path("C:\\Windows\\Temp");
}

// The temporary folder is the user's own (under the profile, reachable by the user and the
// system only) and on disk, so it serves both as the private folder that other systems keep per
// session and as the program's cache folder.
std::optional<fs::path> private_runtime_dir() { return temp_dir(); }
std::optional<fs::path> program_cache_dir() { return temp_dir(); }

std::string user_tag() {
  wchar_t name[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(name, &size) || size == 0) return "user";
  return to_utf8({name, size - 1});
}

std::optional<std::string> host_name() { return computer_name(ComputerNameDnsHostname); }

std::optional<std::string> physical_host_name() { return computer_name(ComputerNamePhysicalDnsHostname); }

bool stderr_shows_colour() {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (err == INVALID_HANDLE_VALUE || !err || !GetConsoleMode(err, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
         SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The process heap gives large free blocks back by itself.
void release_free_memory() {}

void mark_thread_as_batch_work() {}

}  // namespace quolla::sys
