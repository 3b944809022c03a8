// Folder handles on Windows. Names inside a folder are opened with the native NtCreateFile
// relative to the folder's handle, as openat does on other systems, so a folder renamed or
// replaced meanwhile cannot redirect them. FILE_OPEN_REPARSE_POINT opens a symbolic link or a
// junction itself instead of what it points to; a folder opened that way is then refused when it
// turns out to be one. Moves go through the native rename with the target relative to the same
// folder and ReplaceIfExists off: the system refuses an existing target in the same step.
// windows.h first: the other system headers build on it. The native status codes come whole
// from ntstatus.h, so windows.h must leave out the few it defines.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS

#include <ntstatus.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "quolla-core/sys/dir_fd.hpp"
#include "quolla-core/sys/owner_windows.hpp"
#include "quolla-core/sys/wide_windows.hpp"

namespace quolla::sys {

namespace {

// File times count 100 ns steps from 1601.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kFrom1601 = 11644473600;  // seconds from 1601 to 1970
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a folder handle is used for: opening, making and moving names inside it, and its free space.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

tl::unexpected<Error> error_of(DWORD code) { return tl::unexpected<Error>(os_error(static_cast<int>(code))); }
tl::unexpected<Error> status_error(NTSTATUS status) { return error_of(RtlNtStatusToDosError(status)); }

// Opens `name` inside dir, never following a link or junction there. The handle is for
// synchronous reads and writes. Answers the native status on failure; a name longer than a native
// name can be (32,767 UTF-16 units) is refused, never cut to another.
NTSTATUS open_in(const DirFd& dir, const std::string& name, ACCESS_MASK access, ULONG disposition, ULONG options,
                 HANDLE* out, ULONG share = kShareAll) {
  std::wstring wide = to_wide(name);
  if (wide.size() * sizeof(wchar_t) > 0xfffe) return STATUS_NAME_TOO_LONG;
  UNICODE_STRING text;
  text.Buffer = wide.data();
  text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  // Names compare without regard to case, as everywhere else on Windows.
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, dir.get(), nullptr);
  IO_STATUS_BLOCK io{};
  return NtCreateFile(out, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

// True when the handle is a symbolic link, a junction or another reparse point that names
// something elsewhere (reparse points that keep the data here, such as cloud placeholders, are
// real files and folders).
Result<bool> is_link(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
    return tl::unexpected(last_os_error());
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(info.ReparseTag);
}

// Takes a handle opened without following a link, refusing it when it is one.
Result<Fd> refuse_link(HANDLE h) {
  Fd fd(h);
  auto link = is_link(h);
  if (!link) return tl::unexpected(link.error());
  if (*link) return error_of(ERROR_CANT_RESOLVE_FILENAME);
  return fd;
}

// Removes what the handle (opened with DELETE) names once it closes, and closes it.
Result<void> remove_opened(Fd fd) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(fd.get(), FileDispositionInfo, &disposition, sizeof disposition))
    return tl::unexpected(last_os_error());
  return fd.close();
}

Result<Fd> open_by_path(const std::filesystem::path& path, DWORD access, DWORD flags) {
  HANDLE h = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return tl::unexpected(last_os_error());
  return Fd(h);
}

}  // namespace

Result<void> Fd::close() {
  if (fd_ == kNoFd) return {};
  if (!CloseHandle(release())) return tl::unexpected(last_os_error());
  return {};
}

Result<void> FileFd::write_all(std::span<const std::uint8_t> data) const {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(fd_.get(), data.data(), chunk, &written, nullptr)) return tl::unexpected(last_os_error());
    data = data.subspan(written);
  }
  return {};
}

Result<std::size_t> FileFd::read_some(std::span<std::uint8_t> buffer) const {
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  DWORD n = 0;
  if (!ReadFile(fd_.get(), buffer.data(), chunk, &n, nullptr)) {
    // The writing end of a pipe closed: the end of the data.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return tl::unexpected(last_os_error());
  }
  return n;
}

Result<void> FileFd::set_modified(std::int64_t seconds) const {
  // Times before 1601 cannot be stored.
  constexpr std::int64_t kLatest = (INT64_MAX / kTicksPerSecond) - kFrom1601;
  if (seconds < -kFrom1601 || seconds > kLatest) return error_of(ERROR_INVALID_PARAMETER);
  const auto ticks = static_cast<std::uint64_t>(seconds + kFrom1601) * kTicksPerSecond;
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  if (!SetFileTime(fd_.get(), nullptr, nullptr, &time)) return tl::unexpected(last_os_error());
  return {};
}

Result<void> FileFd::sync() const {
  if (!FlushFileBuffers(fd_.get())) return tl::unexpected(last_os_error());
  return {};
}

Result<DirFd> open_folder(const std::filesystem::path& path) {
  auto fd = open_by_path(path, kFolderAccess, FILE_FLAG_BACKUP_SEMANTICS);
  if (!fd) return tl::unexpected(fd.error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(fd->get(), &info)) return tl::unexpected(last_os_error());
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return error_of(ERROR_DIRECTORY);
  return DirFd(std::move(*fd));
}

Result<DirFd> open_subfolder(const DirFd& dir, const std::string& name) {
  HANDLE h = nullptr;
  if (NTSTATUS s = open_in(dir, name, kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE, &h); !NT_SUCCESS(s))
    return status_error(s);
  auto fd = refuse_link(h);
  if (!fd) return tl::unexpected(fd.error());
  return DirFd(std::move(*fd));
}

Result<std::optional<DirFd>> open_own_subfolder(const DirFd& dir, const std::string& name) {
  HANDLE h = nullptr;
  const NTSTATUS s = open_in(dir, name, kFolderAccess | READ_CONTROL, FILE_OPEN, FILE_DIRECTORY_FILE, &h);
  if (s == STATUS_NOT_A_DIRECTORY) return std::optional<DirFd>();
  if (!NT_SUCCESS(s)) return status_error(s);
  Fd fd(h);
  auto link = is_link(h);
  if (!link) return tl::unexpected(link.error());
  auto ours = *link ? Result<bool>(false) : owned_by_this_user(h);
  if (!ours) return tl::unexpected(ours.error());
  if (!*ours) return std::optional<DirFd>();
  return std::optional<DirFd>(DirFd(std::move(fd)));
}

// Any handle that may read the folder marks it: open_unused_subfolder shares it with no reader.
Result<void> mark_in_use(const DirFd&) { return {}; }

Result<std::optional<DirFd>> open_unused_subfolder(const DirFd& dir, const std::string& name) {
  HANDLE h = nullptr;
  // Shared for deleting only: the open fails while another handle may read the folder, and
  // every open that may read it fails while this one is open.
  const NTSTATUS s = open_in(dir, name, kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE, &h, FILE_SHARE_DELETE);
  if (s == STATUS_SHARING_VIOLATION) return std::optional<DirFd>();
  if (!NT_SUCCESS(s)) return status_error(s);
  auto fd = refuse_link(h);
  if (!fd) return tl::unexpected(fd.error());
  return std::optional<DirFd>(DirFd(std::move(*fd)));
}

Result<std::vector<std::string>> list_names(const DirFd& dir) {
  std::vector<std::string> names;
  // The entries' records are 8-byte aligned.
  std::vector<std::uint64_t> buffer(8192);
  // The first read starts over: the handle keeps its place in the listing.
  auto kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(dir.get(), kind, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
      if (GetLastError() == ERROR_NO_MORE_FILES) return names;
      return tl::unexpected(last_os_error());
    }
    kind = FileIdBothDirectoryInfo;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(to_utf8(name));
      if (entry->NextEntryOffset == 0) break;
      bytes += entry->NextEntryOffset;
    }
  }
}

Result<bool> make_subfolder(const DirFd& dir, const std::string& name) {
  HANDLE h = nullptr;
  const NTSTATUS s = open_in(dir, name, FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE, &h);
  if (s == STATUS_OBJECT_NAME_COLLISION) return false;
  if (!NT_SUCCESS(s)) return status_error(s);
  CloseHandle(h);
  return true;
}

Result<std::optional<FileFd>> create_file(const DirFd& dir, const std::string& name) {
  HANDLE h = nullptr;
  const NTSTATUS s = open_in(dir, name, GENERIC_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &h);
  if (s == STATUS_OBJECT_NAME_COLLISION) return std::optional<FileFd>();
  if (!NT_SUCCESS(s)) return status_error(s);
  return std::optional<FileFd>(FileFd(Fd(h)));
}

Result<void> remove_file(const DirFd& dir, const std::string& name) {
  HANDLE h = nullptr;
  // A link to a folder is a folder entry on Windows: the open does not insist on a file, but a
  // real folder is refused below, as unlink refuses one (with the error DeleteFile gives).
  if (NTSTATUS s = open_in(dir, name, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, &h); !NT_SUCCESS(s))
    return status_error(s);
  Fd fd(h);
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info))
    return tl::unexpected(last_os_error());
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return error_of(ERROR_ACCESS_DENIED);
  return remove_opened(std::move(fd));
}

Result<void> remove_folder(const DirFd& dir, const std::string& name) {
  HANDLE h = nullptr;
  if (NTSTATUS s = open_in(dir, name, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_DIRECTORY_FILE, &h); !NT_SUCCESS(s))
    return status_error(s);
  auto fd = refuse_link(h);
  if (!fd) return tl::unexpected(fd.error());
  // A folder that is not empty is refused here, as rmdir refuses it.
  return remove_opened(std::move(*fd));
}

Result<void> move_no_replace(const DirFd& dir, const std::string& from, const std::string& to) {
  HANDLE h = nullptr;
  if (NTSTATUS s = open_in(dir, from, DELETE, FILE_OPEN, 0, &h); !NT_SUCCESS(s)) return status_error(s);
  Fd fd(h);
  const std::wstring target = to_wide(to);
  const std::size_t bytes = target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = dir.get();
  info->FileNameLength = static_cast<ULONG>(bytes);
  std::memcpy(info->FileName, target.data(), bytes);
  IO_STATUS_BLOCK io{};
  const NTSTATUS s = NtSetInformationFile(h, &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
  if (!NT_SUCCESS(s)) return status_error(s);
  return fd.close();
}

Result<std::uint64_t> free_space(const DirFd& dir) {
  FILE_FS_FULL_SIZE_INFORMATION info{};
  IO_STATUS_BLOCK io{};
  const NTSTATUS s = NtQueryVolumeInformationFile(dir.get(), &io, &info, sizeof info, FileFsFullSizeInformation);
  if (!NT_SUCCESS(s)) return status_error(s);
  // The units this user may still take, which a disk quota can make fewer than the volume's.
  return static_cast<std::uint64_t>(info.CallerAvailableAllocationUnits.QuadPart) * info.SectorsPerAllocationUnit *
         info.BytesPerSector;
}

Error no_space_error() { return os_error(ERROR_DISK_FULL); }

Result<FileFd> open_for_reading(const std::filesystem::path& path) {
  auto fd = open_by_path(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!fd) return tl::unexpected(fd.error());
  return FileFd(std::move(*fd));
}

}  // namespace quolla::sys
