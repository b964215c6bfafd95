/*
 * Routes the program's system requests (event pumping, the pointer, message boxes, requesters,
 * opening addresses) to the single platform driver. InitSystemModule creates that driver once,
 * after starting the core, event and file-system modules. Each entry point goes through
 * CheckedDriver or SystemDriver, so the module is initialised on first use from whichever call
 * comes first. The two pump functions share the pumpBusy flag and return at once when called while
 * either is running, so a Poll or Wait that leads back into them does not nest. The base driver's
 * members raise an abstract-call exception, and the backend overrides them.
 */
#include "runtime/system/system.h"

#include <ctime>

#include "runtime/core/clock.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/run_once.h"
#include "runtime/core/runtime.h"
#include "runtime/filesystem/filesystem.h"
#include "runtime/system/events.h"
#include "runtime/system/internal/system_backend.h"

namespace kiln {
namespace {

// A function-local static, so the reference exists whenever the first caller asks for it,
// independent of static initialisation order.
Ref<TSystemDriver>& Driver() {
  static Ref<TSystemDriver> systemDriver;
  return systemDriver;
}

// Shared by both pump functions, so neither runs inside the other.
bool pumpBusy = false;

class PumpGuard {
 public:
  // The flag is set for the guard's lifetime and cleared in the destructor, so an exception thrown
  // out of Poll or Wait still clears it.
  PumpGuard() { pumpBusy = true; }
  ~PumpGuard() { pumpBusy = false; }
  PumpGuard(const PumpGuard&) = delete;
  PumpGuard& operator=(const PumpGuard&) = delete;
};

// Initialises the module first; a driver that is still null raises instead of being dereferenced.
TSystemDriver& CheckedDriver() {
  InitSystemModule();
  if (!Driver()) RaiseNullObject();
  return *Driver();
}

Text LocalTimeText(const char* pattern) {
  std::tm local{};
  // When the local time cannot be read, the result is empty text.
  if (!LocalTimeNow(local)) return Text();
  char buffer[256];
  // strftime returns 0 when the result and its terminator would not fit in 256 bytes, which also
  // gives empty text.
  size_t length = std::strftime(buffer, sizeof buffer, pattern, &local);
  return Text::FromLatin1(std::string_view(buffer, length));
}

}  // namespace

int TSystemDriver::Poll() { RaiseAbstractCall(); }
int TSystemDriver::Wait() { RaiseAbstractCall(); }
int TSystemDriver::MoveMouse(int, int) { RaiseAbstractCall(); }
int TSystemDriver::SetMouseVisible(int) { RaiseAbstractCall(); }
int TSystemDriver::Notify(const Text&, int) { RaiseAbstractCall(); }
int TSystemDriver::Confirm(const Text&, int) { RaiseAbstractCall(); }
int TSystemDriver::Proceed(const Text&, int) { RaiseAbstractCall(); }
Text TSystemDriver::RequestFile(const Text&, const Text&, int, const Text&) { RaiseAbstractCall(); }
Text TSystemDriver::RequestDir(const Text&, const Text&) { RaiseAbstractCall(); }
int TSystemDriver::OpenURL(const Text&) { RaiseAbstractCall(); }

const Ref<TSystemDriver>& SystemDriver() {
  InitSystemModule();
  return Driver();
}

void PumpSystemEvents() {
  // This is tested before CheckedDriver, so a nested call neither initialises the module nor
  // touches the driver.
  if (pumpBusy) return;
  TSystemDriver& driver = CheckedDriver();
  PumpGuard guard;
  driver.Poll();
}

void AwaitSystemEvents() {
  if (pumpBusy) return;
  TSystemDriver& driver = CheckedDriver();
  PumpGuard guard;
  driver.Wait();
}

void SetPointerPosition(int x, int y) { CheckedDriver().MoveMouse(x, y); }
void ShowPointer() { CheckedDriver().SetMouseVisible(1); }
void HidePointer() { CheckedDriver().SetMouseVisible(0); }
int NotifyUser(const Text& text, int serious) { return CheckedDriver().Notify(text, serious); }
int AskConfirm(const Text& text, int serious) { return CheckedDriver().Confirm(text, serious); }
int AskProceed(const Text& text, int serious) { return CheckedDriver().Proceed(text, serious); }

Text AskFileName(const Text& title, const Text& extensions, int save, const Text& path) {
  return CheckedDriver().RequestFile(title, extensions, save, path);
}

Text AskFolder(const Text& title, const Text& path) { return CheckedDriver().RequestDir(title, path); }

// Addresses that already start with http:, https: or file: pass through unchanged. Lowering the
// first six characters is enough for the longest prefix, "https:".
Text NormalizeAddress(const Text& url) {
  Text lower = url.Left(6).ToLower();
  if (lower.StartsWith("http:") || lower.StartsWith("file:") || lower.StartsWith("https:")) return url;
  Text rest = url;
  Text anchor;
  int hash = url.Find("#");
  if (hash >= 0) {
    rest = url.Left(hash);
    anchor = url.From(hash);
  }
  Text path = AbsolutePath(rest);
  if (QueryPathKind(path) != FILETYPE_NONE) return Text("file:") + path + anchor;
  // "http:" alone followed by a host is no address a browser opens reliably.
  return Text("http://") + rest + anchor;
}

int OpenAddress(const Text& url) { return CheckedDriver().OpenURL(NormalizeAddress(url)); }

Text TodayText() { return LocalTimeText("%d %b %Y"); }
Text ClockText() { return LocalTimeText("%H:%M:%S"); }

// RunOnce makes later calls return at once. The fault box is registered together with the display
// test, so the fault report can check for a display before it shows a box.
void InitSystemModule() {
  RunOnce([] {
    InitCoreModule();
    InitEventModule();
    InitFileSystemModule();
    Driver() = MakeRef<TPlatformSystemDriver>();
    SetFaultMessageBox(PlatformFaultMessageBox(), PlatformDisplayAvailable);
  });
}

}  // namespace kiln
