// What a window-system backend of the system module provides (x11/, win32/).
#pragma once

#include "runtime/core/runtime.h"
#include "runtime/system/system.h"

namespace kiln {

// The system driver of the window system; each backend defines its members. Made once by
// InitSystemModule.
class TPlatformSystemDriver final : public TSystemDriver {
 public:
  TPlatformSystemDriver();
  int Poll() override;
  int Wait() override;
  int MoveMouse(int x, int y) override;
  int SetMouseVisible(int visible) override;
  int Notify(const Text& text, int serious) override;
  int Confirm(const Text& text, int serious) override;
  int Proceed(const Text& text, int serious) override;
  Text RequestFile(const Text& title, const Text& extensions, int save, const Text& path) override;
  Text RequestDir(const Text& title, const Text& path) override;
  int OpenURL(const Text& url) override;
};

// Shows the core's fault report as a one-button box; never hangs without a display.
FaultMessageBox PlatformFaultMessageBox();
// Whether a message box could be shown at all (for the fault report, inside its handler).
bool PlatformDisplayAvailable();
// Wakes a Wait that is blocked in the backend. Safe from any thread.
void WakeSystemWait();

}  // namespace kiln
