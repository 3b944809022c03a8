// Files and folders on Windows. "Owner-only" is a protected access list that grants the current
// user alone full access, so nothing is inherited from the folder above.
// windows.h first: the other system headers build on it.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <fmt/format.h>

#include "quolla-core/sys/file.hpp"
#include "quolla-core/sys/owner_windows.hpp"
#include "quolla-core/sys/path_text.hpp"
#include "quolla-core/sys/wide_windows.hpp"

namespace quolla::sys {
namespace {

// Converts a code that a call returns directly, such as GetSecurityInfo's, instead of one left in
// the last error.
Error error_of(DWORD code) { return os_error(static_cast<int>(code)); }

// A SID of the process's token as text: the user (TokenUser) or the default owner of what the
// process creates (TokenOwner; the Administrators group in an elevated process).
Result<std::wstring> token_sid(TOKEN_INFORMATION_CLASS which) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return tl::unexpected(last_os_error());
  DWORD size = 0;
  // This first call only asks for the size, and its expected failure is ignored.
  GetTokenInformation(token, which, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  // out starts as a failure, so a failed step leaves an error, which the line below replaces by
  // the system's last error.
  Result<std::wstring> out = tl::unexpected(Error{"reading the process's identity"});
  if (size && GetTokenInformation(token, which, buffer.data(), size, &size)) {
    // TOKEN_USER and TOKEN_OWNER both begin with the SID's pointer.
    PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                  : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(sid, &text)) {
      out = std::wstring(text);
      LocalFree(text);
    }
  }
  if (!out) out = tl::unexpected(last_os_error());
  // The token is closed on every path out.
  CloseHandle(token);
  return out;
}

// A security descriptor that lets the current user alone in, with nothing inherited.
class OwnerOnly {
 public:
  static Result<OwnerOnly> make() {
    auto sid = token_sid(TokenUser);
    if (!sid) return tl::unexpected(sid.error());
    // The SDDL "D:P(A;OICI;FA;;;sid)" is a protected access list with one entry allowing full file
    // access, inherited by files (OI) and folders (CI) made inside.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The system allocates the descriptor, and the destructor frees it with LocalFree.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
      return tl::unexpected(last_os_error());
    return OwnerOnly(descriptor);
  }
  OwnerOnly(OwnerOnly&& other) noexcept : descriptor_(std::exchange(other.descriptor_, nullptr)) {}
  OwnerOnly& operator=(OwnerOnly&&) = delete;
  ~OwnerOnly() { LocalFree(descriptor_); }

  SECURITY_ATTRIBUTES* attributes() {
    // The structure is filled on each call, and the pointer is valid while this object lives.
    // bInheritHandle FALSE keeps the new handle from child processes.
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
    return &attributes_;
  }
  PACL dacl() const {
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    // The result is unchecked, so acl stays null on failure. The list points into descriptor_ and
    // lives as long as this object.
    GetSecurityDescriptorDacl(descriptor_, &present, &acl, &defaulted);
    return acl;
  }

 private:
  explicit OwnerOnly(PSECURITY_DESCRIPTOR d) : descriptor_(d) {}
  PSECURITY_DESCRIPTOR descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

Result<bool> owned_by_this_user(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The owner SID points into descriptor, so both are read before descriptor is freed.
  const DWORD code = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                     nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return tl::unexpected(error_of(code));
  wchar_t* owner_text = nullptr;
  const bool ours = owner && ConvertSidToStringSidW(owner, &owner_text) &&
                    (token_sid(TokenUser) == owner_text || token_sid(TokenOwner) == owner_text);
  LocalFree(owner_text);
  LocalFree(descriptor);
  return ours;
}

namespace {

// Replaces an object's access list by the owner-only one.
DWORD narrow(HANDLE handle, const OwnerOnly& owner_only) {
  // PROTECTED_DACL_SECURITY_INFORMATION stops entries being inherited from the parent. Passing
  // null for owner and group leaves them unchanged. The code is returned directly, so callers use
  // error_of.
  return SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                         nullptr, nullptr, owner_only.dacl(), nullptr);
}

Result<void> write_all(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    // Each chunk is capped at 1 GiB so its size fits a DWORD; 3 GiB goes in three passes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data.data(), chunk, &written, nullptr)) return tl::unexpected(last_os_error());
    data.remove_prefix(written);
  }
  return {};
}

}  // namespace

Result<std::optional<std::string>> read_file(const fs::path& path) {
  // The share flags let other processes read, write, rename or delete the file while it is read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Both codes mean no file at the path, which gives an empty optional.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<std::string>{};
    return tl::unexpected(error_of(code));
  }
  std::string out;
  char buf[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buf, sizeof buf, &n, nullptr)) {
      auto e = last_os_error();
      CloseHandle(file);
      return tl::unexpected(e);
    }
    // A successful read of 0 bytes is end of file.
    if (n == 0) break;
    out.append(buf, n);
  }
  CloseHandle(file);
  return std::optional<std::string>(std::move(out));
}

Result<void> write_private_file(const fs::path& path, std::string_view data) {
  // The descriptor is made first because CreateFileW uses it for a new file.
  auto owner_only = OwnerOnly::make();
  if (!owner_only) return tl::unexpected(owner_only.error());
  // Share mode 0 keeps every other opener out while writing. WRITE_DAC is what narrow needs.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, 0, owner_only->attributes(), CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return tl::unexpected(last_os_error());
  // An existing file keeps its old access list through CREATE_ALWAYS: narrow it first.
  Result<void> written;
  // Narrowing comes before writing, so the data never sits under the old access list.
  if (const DWORD code = narrow(file, *owner_only); code != ERROR_SUCCESS) written = tl::unexpected(error_of(code));
  if (written) written = write_all(file, data);
  if (written && !FlushFileBuffers(file)) written = tl::unexpected(last_os_error());
  // The first failure is kept, and a close failure counts only when nothing failed before.
  if (!CloseHandle(file) && written) written = tl::unexpected(last_os_error());
  return written;
}

Result<void> replace_file(const fs::path& from, const fs::path& to) {
  // MOVEFILE_WRITE_THROUGH returns only once the move is on disk, which is why flush_folder has
  // nothing to do.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return tl::unexpected(last_os_error());
  return {};
}

// The move above is written through, folder entry included; folders cannot be flushed here.
void flush_folder(const fs::path&) {}

Result<PathKind> path_kind(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    // A missing file or a missing folder on the way both give missing.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return PathKind::missing;
    return tl::unexpected(error_of(code));
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::folder : PathKind::other;
}

Result<void> make_private_folder(const fs::path& path) {
  auto owner_only = OwnerOnly::make();
  if (!owner_only) return tl::unexpected(owner_only.error());
  // ERROR_ALREADY_EXISTS is success even when the existing path is a file or has a wider access
  // list.
  if (!CreateDirectoryW(path.c_str(), owner_only->attributes()) && GetLastError() != ERROR_ALREADY_EXISTS)
    return tl::unexpected(last_os_error());
  return {};
}

Result<void> secure_private_folder(const fs::path& path) {
  auto not_ours = [&] { return fail(fmt::format("{} is not a folder of this user", to_utf8(path.native()))); };
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A missing path is an error here, not a refusal.
  if (attributes == INVALID_FILE_ATTRIBUTES) return tl::unexpected(last_os_error());
  // A junction or link could lead anywhere: only a real folder counts.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return not_ours();
  auto owner_only = OwnerOnly::make();
  if (!owner_only) return tl::unexpected(owner_only.error());
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder. FILE_FLAG_OPEN_REPARSE_POINT opens a
  // link itself, should the path have become one since the check. READ_CONTROL reads the owner and
  // WRITE_DAC lets narrow run.
  HANDLE folder = CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return tl::unexpected(last_os_error());
  auto ours = owned_by_this_user(folder);
  Result<void> out;
  // Ownership is checked before narrowing, so another user's folder is left untouched. The handle
  // is closed on every branch.
  if (!ours) {
    out = tl::unexpected(ours.error());
  } else if (!*ours) {
    out = not_ours();
  } else if (const DWORD code = narrow(folder, *owner_only); code != ERROR_SUCCESS) {
    out = tl::unexpected(error_of(code));
  }
  CloseHandle(folder);
  return out;
}

Result<AppendFile> AppendFile::open(const fs::path& path) {
  auto owner_only = OwnerOnly::make();
  if (!owner_only) return tl::unexpected(owner_only.error());
  // The access list applies to a file made here; FILE_FLAG_OPEN_REPARSE_POINT opens a link
  // itself, which the checks below then refuse.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, owner_only->attributes(),
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return tl::unexpected(last_os_error());
  BY_HANDLE_FILE_INFORMATION info{};
  // A failed GetFileInformationByHandle counts as not plain, as do folders and reparse points.
  const bool plain = GetFileInformationByHandle(file, &info) &&
                     !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  auto ours = owned_by_this_user(file);
  // Any ownership error is reported as the same refusal.
  if (!plain || !ours || !*ours) {
    CloseHandle(file);
    return fail(fmt::format("{} is not a file of this user", path_utf8(path)));
  }
  // kClosed has the value of INVALID_HANDLE_VALUE, and only valid handles get here.
  return AppendFile(reinterpret_cast<std::intptr_t>(file));
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    // The self-move check keeps an object from closing its own handle.
    if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Errors are dropped, and what was not written is lost.
void AppendFile::write(std::string_view data) { (void)write_all(reinterpret_cast<HANDLE>(handle_), data); }

std::int64_t created_ns(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Any failure gives 0.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  // 100-nanosecond steps since 1601.
  const std::int64_t since_1601 = (static_cast<std::int64_t>(data.ftCreationTime.dwHighDateTime) << 32) |
                                  data.ftCreationTime.dwLowDateTime;
  // 116'444'736'000'000'000 is the number of 100 ns steps from 1601 to 1970. For example,
  // 116'444'736'010'000'000 leaves 10'000'000 steps, which is 1'000'000'000 ns after 1970.
  return (since_1601 - 116'444'736'000'000'000LL) * 100;
}

}  // namespace quolla::sys
