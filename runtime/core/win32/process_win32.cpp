/*
 * Win32 side of the process backend: it finds the running module's path, writes raw bytes to
 * standard error, sends text to the debugger, and ends the process either at once or after a delay
 * on a separate thread. It also reads and changes the current folder through wide names.
 */
#include <direct.h>
#include <stdlib.h>
#include <windows.h>

#include "runtime/core/internal/process_backend.h"
#include "runtime/core/runtime.h"
#include "runtime/core/win32/wide_names.h"

namespace kiln::processbackend {
namespace {

// The platform's path limit; a longer module name is read in full all the same.
constexpr DWORD kPathChars = 260;

// The delay arrives packed in the thread parameter as milliseconds, and the process then ends with
// code 0.
DWORD WINAPI EndAfter(void* milliseconds) {
  Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(milliseconds)));
  TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}

}  // namespace

Text ExecutablePath(const char*) {
  std::wstring buffer(kPathChars, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(GetModuleHandleW(nullptr), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return Text();
    // A length equal to the buffer size means the name was cut short. For example, 260 characters
    // returned for a 260-character buffer doubles the buffer to 520 and retries.
    if (length < buffer.size()) {
      buffer.resize(length);
      return FromWideName(buffer.c_str());
    }
    // Doubling stops at 32768 characters and gives the empty text.
    if (buffer.size() >= 32768) return Text();
    buffer.resize(buffer.size() * 2);
  }
}

void WriteStandardError(const char* bytes, size_t count) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  while (count > 0) {
    DWORD written = 0;
    // Writes go out in chunks of at most 64 KiB to fit a DWORD; a write of zero bytes ends the
    // loop instead of spinning.
    DWORD chunk = count > 0x10000 ? 0x10000 : static_cast<DWORD>(count);
    if (!WriteFile(error, bytes, chunk, &written, nullptr) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

void WriteDebugChannel(const Text& text) { OutputDebugStringW(reinterpret_cast<const wchar_t*>(text.Data())); }

void EndImmediately(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  // This is reached only if TerminateProcess returns.
  ExitProcess(static_cast<UINT>(code));
}

void ArmExitWatchdog(int seconds) {
  // For example, 5 seconds become 5000, carried in the pointer-sized thread parameter.
  auto milliseconds = static_cast<uintptr_t>(seconds) * 1000u;
  HANDLE thread = CreateThread(nullptr, 64 * 1024, EndAfter, reinterpret_cast<void*>(milliseconds),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // The thread runs on without its handle.
  if (thread != nullptr) CloseHandle(thread);
}

}  // namespace kiln::processbackend

namespace kiln {

Text CurrentDirectory() {
  wchar_t* cwd = _wgetcwd(nullptr, 0);
  if (cwd == nullptr) return Text();
  Text result = FromWideName(cwd);
  free(cwd);
  return result;
}

bool ChangeCurrentDirectory(const Text& path) { return _wchdir(ToWideName(path).c_str()) == 0; }

}  // namespace kiln
