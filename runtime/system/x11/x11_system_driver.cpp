/*
 * Ties the runtime's system driver to X11. A self-pipe lets any thread wake the main thread: Wait
 * blocks on both the X connection and that pipe, then Poll drains the pipe, runs posted
 * main-thread calls and dispatches queued X events, in that order. Pointer visibility is one
 * file-wide flag, applied to every program window through a single blank cursor. The dialog calls
 * map message-box button indices to the driver's return values.
 */
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/core/runtime.h"
#include "runtime/system/internal/system_backend.h"
#include "runtime/system/x11/x11_desktop.h"
#include "runtime/system/x11/x11_display.h"
#include "runtime/system/x11/x11_message_box.h"
#include "runtime/system/x11/x11.h"

namespace kiln {
namespace x11 {
namespace {

// A self-pipe that wakes the main thread's Wait; written from any thread.
class WakePipe {
 public:
  WakePipe() {
    // On failure both ends stay -1, so Signal and Drain do nothing and Wait polls only the X
    // connection.
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~WakePipe() {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  int ReadEnd() const { return fds_[0]; }
  void Signal() {
    if (fds_[1] < 0) return;
    char byte = 1;
    // A full pipe already wakes the reader.
    ssize_t written = write(fds_[1], &byte, 1);
    (void)written;
  }
  void Drain() {
    if (fds_[0] < 0) return;
    char buffer[64];
    // The read end is non-blocking, so this loop stops at the first empty read. Any number of
    // Signals then collapse into one wake.
    while (read(fds_[0], buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

WakePipe& MainThreadWake() {
  static WakePipe wake;
  return wake;
}

int pointerVisible = 1;

Cursor BlankCursor(Display* display) {
  // The blank cursor is made once, on the first display it is asked for, and kept for the life of
  // the process.
  static Cursor blank = None;
  if (blank != None) return blank;
  static const char bits[1] = {0};
  Window root = DefaultRootWindow(display);
  Pixmap pixmap = XCreateBitmapFromData(display, root, bits, 1, 1);
  XColor black{};
  // The one-pixel bitmap with bit 0 serves as both source and mask, so the cursor draws no pixel.
  blank = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
  XFreePixmap(display, pixmap);
  return blank;
}

std::vector<Text> Labels(std::initializer_list<const char*> names) {
  std::vector<Text> labels;
  for (const char* name : names) labels.emplace_back(name);
  return labels;
}

}  // namespace

void ApplyPointerVisibility(Window window) {
  Display* display = SystemDisplay();
  if (display == nullptr) return;
  // A cursor defined on a window shows only while the pointer is over it.
  if (pointerVisible) {
    XUndefineCursor(display, window);
  } else {
    XDefineCursor(display, window, BlankCursor(display));
  }
}

}  // namespace x11

TPlatformSystemDriver::TPlatformSystemDriver() {
  // Creates the wake pipe and opens the display connection when the driver is built, rather than
  // on the first Poll or Wait.
  x11::MainThreadWake();
  x11::SystemDisplay();
}

int TPlatformSystemDriver::Poll() {
  x11::MainThreadWake().Drain();
  RunMainThreadCalls();
  x11::DispatchPendingEvents();
  return 0;
}

int TPlatformSystemDriver::Wait() {
  Display* display = x11::SystemDisplay();
  // Blocks only when nothing is already queued. Events that are already queued go straight to
  // Poll.
  if (display != nullptr && XPending(display) == 0) {
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {x11::MainThreadWake().ReadEnd(), POLLIN, 0}};
    int count = x11::MainThreadWake().ReadEnd() >= 0 ? 2 : 1;
    // A timeout of -1 waits until the connection or the pipe becomes readable. A poll interrupted
    // by a signal is retried.
    while (poll(fds, static_cast<nfds_t>(count), -1) < 0 && errno == EINTR) {
    }
  } else if (display == nullptr) {
    // Without a display only posted calls can arrive; look again after a short sleep.
    pollfd wake = {x11::MainThreadWake().ReadEnd(), POLLIN, 0};
    // With no pipe, nfds is 0 and poll is a plain 100 ms sleep.
    poll(&wake, wake.fd >= 0 ? 1 : 0, 100);
  }
  return Poll();
}

int TPlatformSystemDriver::MoveMouse(int x, int y) {
  Display* display = x11::SystemDisplay();
  if (display == nullptr) return 0;
  Window focused = None;
  int revert = 0;
  XGetInputFocus(display, &focused, &revert);
  // The coordinates are relative to the focused program window, or to the root window when focus
  // is elsewhere.
  Window target = x11::IsProgramWindow(focused) ? focused : DefaultRootWindow(display);
  XWarpPointer(display, None, target, 0, 0, 0, 0, x, y);
  XFlush(display);
  return 0;
}

int TPlatformSystemDriver::SetMouseVisible(int visible) {
  x11::pointerVisible = visible != 0 ? 1 : 0;
  for (Window window : x11::ProgramWindowList()) x11::ApplyPointerVisibility(window);
  if (Display* display = x11::SystemDisplay()) XFlush(display);
  return 0;
}

int TPlatformSystemDriver::Notify(const Text& text, int serious) {
  x11::ShowMessageBox(ApplicationTitle(), text, x11::Labels({"OK"}), 0, 0, serious != 0);
  return 0;
}

int TPlatformSystemDriver::Confirm(const Text& text, int serious) {
  // Only OK (index 0) confirms. Escape or closing the box picks Cancel (index 1), which gives 0.
  return x11::ShowMessageBox(ApplicationTitle(), text, x11::Labels({"OK", "Cancel"}), 0, 1, serious != 0) == 0 ? 1 : 0;
}

int TPlatformSystemDriver::Proceed(const Text& text, int serious) {
  int choice = x11::ShowMessageBox(ApplicationTitle(), text, x11::Labels({"Yes", "No", "Cancel"}), 0, 2, serious != 0);
  // Yes gives 1, No gives 0, and Cancel or closing gives -1. Without a display the default, Yes,
  // gives 1.
  return choice == 0 ? 1 : choice == 1 ? 0 : -1;
}

Text TPlatformSystemDriver::RequestFile(const Text& title, const Text& extensions, int save, const Text& path) {
  return x11::RunFileRequester(title, extensions, save != 0, path);
}

Text TPlatformSystemDriver::RequestDir(const Text& title, const Text& path) {
  return x11::RunFolderRequester(title, path);
}

int TPlatformSystemDriver::OpenURL(const Text& url) { return x11::OpenWithDesktop(url) ? 1 : 0; }

FaultMessageBox PlatformFaultMessageBox() { return x11::ShowFaultMessageBox; }

void WakeSystemWait() { x11::MainThreadWake().Signal(); }

}  // namespace kiln
