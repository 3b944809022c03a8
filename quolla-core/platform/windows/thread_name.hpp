#pragma once
// Names the calling thread for debuggers and crash reports.
namespace quolla::windows {

void name_this_thread(const wchar_t* name);

}  // namespace quolla::windows
