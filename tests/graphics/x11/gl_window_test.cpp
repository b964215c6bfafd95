// The GL driver's windows and contexts on a real X server with Mesa's software GL.
// GoogleTest comes before the X headers, whose macros (None, Bool, Status) clash with its names.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/core/runtime.h"
#include "runtime/graphics/internal/gl_context.h"
#include "runtime/graphics/gl_graphics.h"
#include "runtime/graphics/frame_pacing.h"
#include "runtime/graphics/x11/glx_layer.h"
#include "runtime/system/x11/x11.h"
#include "tests/graphics/fake_clock.h"
#include "runtime/stream/resources.h"
#include "runtime/system/input.h"
#include "runtime/system/system.h"
#include "tests/support/child_process.h"
#include "tests/support/test_display.h"

namespace kiln {
namespace {

// Drives the GL graphics driver against a live X server: opening, presenting and closing windows
// and contexts, full-screen display modes, the screen-saver hold, close requests and contexts
// attached to windows the runtime did not create. The helpers read state back from the server
// itself (window attributes, properties, pixels through XGetImage, the count of top-level
// windows), so each test checks what the server holds as well as what the runtime reports. The
// fixture gets a display and initialises the GL module once per suite, installs the GL driver with
// BackBufferFlag before each test and closes the graphics window after each, so no test sees
// another's window. Where a failure would end the process, or where exit handlers must run, the
// work happens in a child: a fork, a death test or this binary run again with a filter.
Display* TheDisplay() { return x11::SystemDisplay(); }

// Yields 0 when the graphics is not a GL graphics; otherwise the X window id comes from the
// context handle through GLContextWindow.
Window WindowOf(const Ref<TGraphics>& g) {
  Ref<TGLGraphics> gl = RefCast<TGLGraphics>(g);
  return gl ? static_cast<Window>(GLContextWindow(gl->_context)) : 0;
}

// A destroyed id makes XGetWindowAttributes raise an X error; the trap records it as Failed()
// instead, so either a trapped error or a zero status counts as no window.
bool WindowExists(Window window) {
  XWindowAttributes attributes;
  x11::XErrorTrap trap(TheDisplay());
  Status ok = XGetWindowAttributes(TheDisplay(), window, &attributes);
  return !trap.Failed() && ok != 0;
}

// Counts the root's direct children, that is the top-level windows, so a test can tell whether a
// failed open left one behind. The list XQueryTree allocates is freed at once; only the count is
// kept.
int RootChildCount() {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  XQueryTree(TheDisplay(), DefaultRootWindow(TheDisplay()), &root, &parent, &children, &count);
  if (children != nullptr) XFree(children);
  return static_cast<int>(count);
}

// The length of 1024 is in 32-bit units, far more than any title here needs. For 8-bit properties
// such as names, count is the number of bytes, so the string holds the raw encoding: UTF-8 for
// _NET_WM_NAME, Latin-1 for WM_NAME. A missing property yields an empty string.
std::string TextProperty(Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(TheDisplay(), window, XInternAtom(TheDisplay(), name, False), 0, 1024, False,
                     AnyPropertyType, &type, &format, &count, &after, &data);
  std::string value = data != nullptr ? std::string(reinterpret_cast<char*>(data), count) : "";
  if (data != nullptr) XFree(data);
  return value;
}

// The pixel at (x, y) from the top left, as 0xRRGGBB, read back from the X server's image.
unsigned long ServerPixel(Window window, int x, int y) {
  XImage* image = XGetImage(TheDisplay(), window, x, y, 1, 1, AllPlanes, ZPixmap);
  // ~0 has bits above the 24-bit colour range, so a failed read can never equal an expected
  // colour.
  if (image == nullptr) return ~0ul;
  // Only the low 24 bits are kept, dropping any alpha or padding byte the server's pixel carries.
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
  XDestroyImage(image);
  return pixel;
}

// The pixel at (x, y) from the bottom left of the back buffer, as 0xRRGGBB.
unsigned long GLPixel(int x, int y) {
  unsigned char rgba[4] = {0, 0, 0, 0};
  // Reads the back buffer, so the value is what was drawn before any swap reaches the window.
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // For a clear of 0.2, 0.4, 0.6 the bytes are 0x33, 0x66, 0x99, giving 0x336699.
  return (static_cast<unsigned long>(rgba[0]) << 16) | (rgba[1] << 8) | rgba[2];
}

void PumpFor(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    // XSync first makes the server handle every request sent so far, so the events they cause are
    // queued before the runtime pumps them. Each round sleeps 10 ms, so PumpFor(3) lasts about 30
    // ms.
    XSync(TheDisplay(), False);
    PumpSystemEvents();
    usleep(10 * 1000);
  }
}

class GLWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::EnsureDisplay());
    InitGLGraphicsModule();
  }
  void SetUp() override {
    ASSERT_NE(TheDisplay(), nullptr);
    InstallGraphicsDriver(TheGLGraphicsDriver(), BackBufferFlag);
  }
  // Closing here keeps a window from one test out of the next, whose checks count and find
  // windows.
  void TearDown() override { CloseGraphicsWindow(); }
};

TEST_F(GLWindow, DesktopWindowIsCentredFixedSizeAndCaptioned) {
  Text savedTitle = ApplicationTitle();
  Text title = Text(u"Zunto Patcher v1.3 \u00FC\u2014");
  SetApplicationTitle(title);
  Ref<TGraphics> g = OpenGraphicsWindow(640, 480, 0, 60, 0);
  SetApplicationTitle(savedTitle);
  ASSERT_TRUE(g);
  Window window = WindowOf(g);
  ASSERT_NE(window, 0u);

  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(TheDisplay(), window, &attributes));
  EXPECT_EQ(attributes.width, 640);
  EXPECT_EQ(attributes.height, 480);
  EXPECT_EQ(attributes.map_state, IsViewable);
  int x = 0, y = 0;
  Window child = 0;
  // Maps the client area's origin to root coordinates: on a 1024x768 screen a centred 640x480
  // window has its origin at 192, 144.
  XTranslateCoordinates(TheDisplay(), window, DefaultRootWindow(TheDisplay()), 0, 0, &x, &y, &child);
  int screen = DefaultScreen(TheDisplay());
  EXPECT_EQ(x, DisplayWidth(TheDisplay(), screen) / 2 - 320);
  EXPECT_EQ(y, DisplayHeight(TheDisplay(), screen) / 2 - 240);
  EXPECT_EQ(CurrentGraphicsWidth(), 640);
  EXPECT_EQ(CurrentGraphicsHeight(), 480);
  EXPECT_EQ(CurrentGraphicsHertz(), 60);
  EXPECT_EQ(CurrentGraphicsFlags(), BackBufferFlag);

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(TheDisplay(), window, &hints, &supplied));
  // Equal minimum and maximum sizes tell the window manager the window cannot be resized.
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, 640);
  EXPECT_EQ(hints.max_width, 640);
  EXPECT_EQ(hints.min_height, 480);
  EXPECT_EQ(hints.max_height, 480);
  // The window manager offers move, minimise and close, but neither resize (2) nor maximise (16).
  Atom motif = XInternAtom(TheDisplay(), "_MOTIF_WM_HINTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The Motif hints are five longs with the functions mask second; Xlib returns format-32 data as
  // longs, hence the cast.
  XGetWindowProperty(TheDisplay(), window, motif, 0, 5, False, motif, &type, &format, &count, &after, &data);
  ASSERT_EQ(count, 5u);
  long functions = reinterpret_cast<long*>(data)[1];
  XFree(data);
  EXPECT_EQ(functions & (2 | 16), 0);
  // Bit 8 is minimise, which must stay offered.
  EXPECT_NE(functions & 8, 0);

  EXPECT_EQ(TextProperty(window, "_NET_WM_NAME"), title.ToUtf8());
  // WM_NAME carries Latin-1: the u-umlaut becomes the byte 0xFC and the dash, which has no Latin-1
  // form, becomes a question mark.
  EXPECT_EQ(TextProperty(window, "WM_NAME"), std::string("Zunto Patcher v1.3 \xFC?"));
}

TEST_F(GLWindow, SwapIntervalFollowsTheSyncArgument) {
  ASSERT_TRUE(OpenGraphicsWindow(320, 240, 0, 60, 0));
  PresentFrame(1);
  EXPECT_EQ(GLLastSwapInterval(), 1);
  PresentFrame(-1);  // the paced window swaps without waiting for the display
  EXPECT_EQ(GLLastSwapInterval(), 0);
  // A sync of 7 still gives an interval of 1, as a sync of 1 does.
  PresentFrame(7);
  EXPECT_EQ(GLLastSwapInterval(), 1);
}

TEST_F(GLWindow, SecondOpenClosesTheFirstWindow) {
  Ref<TGraphics> first = OpenGraphicsWindow(640, 480, 0, 60, 0);
  ASSERT_TRUE(first);
  Window firstWindow = WindowOf(first);
  int firstContext = RefCast<TGLGraphics>(first)->_context;
  Ref<TGraphics> second = OpenGraphicsWindow(400, 300, 0, 0, 0);
  ASSERT_TRUE(second);
  // The first graphics object stays alive but its context handle is cleared, its window is gone
  // and its old handle no longer maps to a window, while the second context is current.
  EXPECT_EQ(RefCast<TGLGraphics>(first)->_context, 0);
  EXPECT_FALSE(WindowExists(firstWindow));
  EXPECT_EQ(GLContextWindow(firstContext), 0);
  EXPECT_TRUE(WindowExists(WindowOf(second)));
  EXPECT_EQ(GLCurrentContext(), RefCast<TGLGraphics>(second)->_context);
  EXPECT_EQ(CurrentGraphicsWidth(), 400);
}

TEST_F(GLWindow, DisplayModesIncludeTheScreenAndNothingBelowSixteenBits) {
  EXPECT_EQ(HasGraphicsMode(0, 0, 0, 0), 1);
  std::vector<Ref<TGraphicsMode>> modes = ListGraphicsModes();
  ASSERT_FALSE(modes.empty());
  int screen = DefaultScreen(TheDisplay());
  bool screenListed = false;
  for (const auto& m : modes) {
    EXPECT_GE(m->depth, 16) << m->ToString().ToLatin1();
    if (m->width == DisplayWidth(TheDisplay(), screen) && m->height == DisplayHeight(TheDisplay(), screen)) {
      screenListed = true;
    }
  }
  EXPECT_TRUE(screenListed);
}

TEST_F(GLWindow, ClearedColourIsWhatGLAndTheServerShow) {
  Ref<TGraphics> g = OpenGraphicsWindow(640, 480, 0, 0, 0);
  ASSERT_TRUE(g);
  Window window = WindowOf(g);
  struct Colour {
    float r, g, b;
    unsigned long rgb;
  };
  // Two colours, so a window still showing the first cannot pass the second round. 0.5 scales to
  // 127.5 and is read back as 0x80.
  for (Colour c : {Colour{0.2f, 0.4f, 0.6f, 0x336699}, Colour{1.0f, 0.0f, 0.5f, 0xFF0080}}) {
    glClearColor(c.r, c.g, c.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(GLPixel(5, 5), c.rgb) << std::hex << c.rgb;
    EXPECT_EQ(GLPixel(634, 474), c.rgb) << std::hex << c.rgb;
    // PresentFrame swaps; glFinish and XSync make the swap reach the server before XGetImage reads
    // the window.
    PresentFrame(0);
    glFinish();
    XSync(TheDisplay(), False);
    EXPECT_EQ(ServerPixel(window, 5, 5), c.rgb) << std::hex << c.rgb;
    EXPECT_EQ(ServerPixel(window, 634, 474), c.rgb) << std::hex << c.rgb;
  }
}

TEST_F(GLWindow, CloseRequestLeavesTheWindowOpen) {
  Ref<TGraphics> g = OpenGraphicsWindow(320, 200, 0, 60, 0);
  ASSERT_TRUE(g);
  Window window = WindowOf(g);
  // Taking the request first clears any left from earlier, so the check below counts only this
  // message.
  TakeTerminateRequest();
  // Builds the WM_DELETE_WINDOW message a window manager sends when the user closes a window.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(TheDisplay(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(TheDisplay(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(TheDisplay(), window, False, NoEventMask, &event);
  PumpFor(3);
  EXPECT_EQ(TakeTerminateRequest(), 1);
  EXPECT_TRUE(WindowExists(window));
  EXPECT_TRUE(WindowGraphics() == g);
}

int ServerScreenSaverTimeout() {
  int timeout = 0, interval = 0, blanking = 0, exposures = 0;
  XGetScreenSaver(TheDisplay(), &timeout, &interval, &blanking, &exposures);
  return timeout;
}

// Whether the server's screen saver came on after `millis` without input, as the window layer saw it.
bool SaverComesOnWithin(int millis) {
  // Resetting starts the idle time from now. Each outer step pumps ten rounds of about 10 ms, so
  // 1600 waits about 1.6 s, past the one-second timeout the caller sets. The second reset keeps
  // the saver from staying on for what follows.
  XForceScreenSaver(TheDisplay(), ScreenSaverReset);
  for (int waited = 0; waited < millis; waited += 100) PumpFor(10);
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  XScreenSaverQueryInfo(TheDisplay(), DefaultRootWindow(TheDisplay()), info);
  bool on = info->state == ScreenSaverOn;
  XFree(info);
  XForceScreenSaver(TheDisplay(), ScreenSaverReset);
  return on;
}

// Without a window manager nothing may ever give the window the focus, while keys still reach it
// under the pointer: the saver is held while the window is shown, whatever has the focus.
TEST_F(GLWindow, ShownWindowHoldsOffTheScreenSaverWhateverHasTheFocus) {
  // PointerRoot focus stands for the case of no window manager; the one-second timeout makes the
  // saver come on quickly when nothing holds it.
  XSetInputFocus(TheDisplay(), PointerRoot, RevertToPointerRoot, CurrentTime);
  XSetScreenSaver(TheDisplay(), 1, 1, DefaultBlanking, DefaultExposures);
  Ref<TGraphics> g = OpenGraphicsWindow(320, 200, 0, 0, 0);
  ASSERT_TRUE(g);
  Window window = WindowOf(g);
  EXPECT_FALSE(SaverComesOnWithin(1600));
  struct Step {
    const char* what;
    void (*act)(Window);
    bool held;
  } steps[] = {
      {"focus on the root",
       [](Window) { XSetInputFocus(TheDisplay(), DefaultRootWindow(TheDisplay()), RevertToParent, CurrentTime); },
       true},
      {"focus on the window", [](Window w) { XSetInputFocus(TheDisplay(), w, RevertToParent, CurrentTime); }, true},
      {"hidden", [](Window w) { XUnmapWindow(TheDisplay(), w); }, false},
      {"shown again", [](Window w) { XMapWindow(TheDisplay(), w); }, true},
      {"closed", [](Window) { CloseGraphicsWindow(); }, false},
  };
  // Steps run in order on the one window; the hold must follow whether the window is shown, not
  // where the focus is. After the last step the saver must come on again.
  for (const Step& step : steps) {
    step.act(window);
    PumpFor(3);
    EXPECT_EQ(x11::ScreenSaverHeld(), step.held) << step.what;
  }
  EXPECT_TRUE(SaverComesOnWithin(1600));
  // Restores a long timeout and pointer-root focus so later tests are not blanked.
  XSetScreenSaver(TheDisplay(), 600, 600, DefaultBlanking, DefaultExposures);
  XSetInputFocus(TheDisplay(), PointerRoot, RevertToPointerRoot, CurrentTime);
}

// The hold is the client's own suspension: the server's settings stay as they are, and a process
// that is killed while holding leaves nothing behind.
TEST_F(GLWindow, ScreenSaverHoldLeavesTheServerSettingsAlone) {
  XSetScreenSaver(TheDisplay(), 600, 600, DefaultBlanking, DefaultExposures);
  ASSERT_TRUE(OpenGraphicsWindow(320, 200, 0, 0, 0));
  PumpFor(3);
  EXPECT_TRUE(x11::ScreenSaverHeld());
  // The timeout set above is unchanged while the hold is on.
  EXPECT_EQ(ServerScreenSaverTimeout(), 600);
  CloseGraphicsWindow();

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child holds the saver on its own connection and syncs, so the hold has reached the server
  // before it signals the parent through the pipe and waits to be killed.
  std::unique_ptr<test::ChildProcess> child = test::ChildProcess::Fork([&] {
    Display* own = XOpenDisplay(nullptr);
    if (own != nullptr) {
      x11::HoldScreenSaver(own);
      XSync(own, False);
    }
    char byte = 1;
    ssize_t written = write(ready[1], &byte, 1);
    (void)written;
    pause();
    return 0;
  });
  // With the parent's write end closed, the read returns 0 rather than blocking if the child dies
  // before writing.
  close(ready[1]);
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  // A killed child runs no cleanup, yet the server's timeout must still read 600.
  child->Kill();
  EXPECT_EQ(ServerScreenSaverTimeout(), 600);
}

// A window that opens under the pointer knows the pointer's place at once, before it moves.
TEST_F(GLWindow, PointerPositionIsKnownRightAfterOpening) {
  Display* d = TheDisplay();
  int screen = DefaultScreen(d);
  // The window opens centred as in the desktop window test, so the pointer at left + x, top + 45
  // lies at x, 45 inside it.
  int left = DisplayWidth(d, screen) / 2 - 320, top = DisplayHeight(d, screen) / 2 - 240;
  for (int x : {123, 456}) {
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, left + x, top + 45);
    XSync(d, False);
    ASSERT_TRUE(OpenGraphicsWindow(640, 480, 0, 60, 0));
    EXPECT_EQ(PointerX(), x);
    EXPECT_EQ(PointerY(), 45);
    CloseGraphicsWindow();
    // Moving the pointer away before the next round keeps a position left from the first round
    // from passing the second.
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 5, 5);
    PumpFor(2);
  }
}

TEST_F(GLWindow, FullScreenInTheCurrentModeOpensAndRetriesWithoutARefusedRate) {
  int screen = DefaultScreen(TheDisplay());
  int w = DisplayWidth(TheDisplay(), screen);
  int h = DisplayHeight(TheDisplay(), screen);
  // 1234 hertz is refused by the display, so the open must retry without a rate and still succeed
  // at the origin with depth 32.
  for (int hertz : {0, 1234}) {
    SCOPED_TRACE(hertz);
    Ref<TGraphics> g = OpenGraphicsWindow(w, h, 32, hertz, 0);
    ASSERT_TRUE(g);
    Window window = WindowOf(g);
    int x = -1, y = -1;
    Window child = 0;
    XTranslateCoordinates(TheDisplay(), window, DefaultRootWindow(TheDisplay()), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(CurrentGraphicsDepth(), 32);
    CloseGraphicsWindow();
    EXPECT_FALSE(WindowExists(window));
  }
  PumpFor(2);
  // Closing a full-screen window leaves the screen's size as it was before.
  EXPECT_EQ(DisplayWidth(TheDisplay(), screen), w);
}

TEST_F(GLWindow, FullScreenGivesUpTheDisplayModeOnFocusLossAndTakesItBack) {
  int screen = DefaultScreen(TheDisplay());
  Ref<TGraphics> g = OpenGraphicsWindow(DisplayWidth(TheDisplay(), screen),
                                        DisplayHeight(TheDisplay(), screen), 32, 0, 0);
  ASSERT_TRUE(g);
  Window window = WindowOf(g);
  EXPECT_EQ(x11::DisplayModeOwner(), window);
  // Giving the focus to the root makes the window give up the display mode; returning it retakes
  // it.
  XSetInputFocus(TheDisplay(), DefaultRootWindow(TheDisplay()), RevertToParent, CurrentTime);
  PumpFor(3);
  EXPECT_EQ(x11::DisplayModeOwner(), 0u);
  XSetInputFocus(TheDisplay(), window, RevertToParent, CurrentTime);
  PumpFor(3);
  EXPECT_EQ(x11::DisplayModeOwner(), window);
  CloseGraphicsWindow();
  EXPECT_EQ(x11::DisplayModeOwner(), 0u);
  XSetInputFocus(TheDisplay(), PointerRoot, RevertToPointerRoot, CurrentTime);
}

TEST_F(GLWindow, PacedWindowPresentsSixtyFramesPerSecondOfTheClock) {
  test::ResetFakeClock(123);
  SetWindowPacingClock(test::FakePacingClock());
  // The window takes the pacing clock when it opens: the system clock is set back before any
  // present, yet the fake clock advances.
  Ref<TGraphics> g = OpenGraphicsWindow(640, 480, 0, 60, 0);
  SetWindowPacingClock(SystemPacingClock());
  ASSERT_TRUE(g);
  for (int i = 0; i < 120; ++i) PresentFrame(-1);
  // 120 frames at 60 per second are 2 seconds, so the clock moves from 123 by 2000, with one sleep
  // for each frame.
  EXPECT_EQ(test::FakeClock().now, 123u + 2000u);
  EXPECT_EQ(test::FakeClock().sleeps.size(), 120u);
  EXPECT_EQ(GLLastSwapInterval(), 0);
}

TEST_F(GLWindow, RefusedDisplayModeThrowsAndLeavesNoWindow) {
  int before = RootChildCount();
  struct Case {
    int w, h, depth, hertz;
  };
  // Each size, rate or depth is one the test display refuses; the 8-bit depth is also below the 16
  // bits that modes are listed with.
  for (Case c : {Case{800, 600, 32, 0}, Case{800, 600, 32, 60}, Case{1280, 1024, 8, 0}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.depth);
    try {
      // A refused mode throws a Text from the create; reaching the next line means no error came.
      int handle = GLCreateContext(c.w, c.h, c.depth, c.hertz, BackBufferFlag);
      ADD_FAILURE() << "no error, handle " << handle;
      GLCloseContext(handle);
    } catch (const Text& error) {
      EXPECT_EQ(error, Text("GLGraphicsDriver failed to set display mode"));
    }
    // The window count before and after shows no top-level window was left behind by either the
    // throwing create or the failed open.
    EXPECT_EQ(RootChildCount(), before);
    EXPECT_FALSE(OpenGraphicsWindow(c.w, c.h, c.depth, c.hertz, 0));
    EXPECT_EQ(RootChildCount(), before);
  }
}

TEST_F(GLWindow, ImpossibleWindowsYieldNoContext) {
  // X window sizes are 16-bit: 65536 would reach the server as 0, a protocol error that ends the
  // process unless the window layer refuses it first.
  for (int size : {0, -5, 65536, 70000}) {
    EXPECT_FALSE(OpenGraphicsContext(size, 100, 0, 0, 0)) << size;
    EXPECT_FALSE(OpenGraphicsContext(100, size, 0, 0, 0)) << size;
  }
  // A context whose Close ran once closes nothing the second time.
  Ref<TGraphics> g = OpenGraphicsContext(64, 64, 0, 0, 0);
  ASSERT_TRUE(g);
  g->Close();
  g->Close();
  int w = -1, h = -1, d = -1, hz = -1, f = -1;
  g->GetSettings(w, h, d, hz, f);
  EXPECT_EQ(w, 0);
  SelectGraphicsContext(g);
  PresentFrame(-1);  // no context current: nothing happens
  EXPECT_EQ(GLCurrentContext(), 0);
}

// A window the test, not the runtime, creates and destroys, with a double-buffered RGBA GLX visual
// so a context can be attached to it. The colormap is made for that visual, since the window's
// visual can differ from the root's.
class ForeignWindow {
 public:
  explicit ForeignWindow(int width, int height) {
    Display* display = TheDisplay();
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, None};
    visual_ = glXChooseVisual(display, DefaultScreen(display), attributes);
    XSetWindowAttributes set{};
    colormap_ = XCreateColormap(display, DefaultRootWindow(display), visual_->visual, AllocNone);
    set.colormap = colormap_;
    window = XCreateWindow(display, DefaultRootWindow(display), 10, 10, width, height, 0, visual_->depth,
                           InputOutput, visual_->visual, CWColormap, &set);
    XMapWindow(display, window);
    XSync(display, False);
  }
  // Destroys the window before freeing the colormap and visual info it uses; the sync makes the
  // destruction reach the server before the next check.
  ~ForeignWindow() {
    XDestroyWindow(TheDisplay(), window);
    XFreeColormap(TheDisplay(), colormap_);
    XFree(visual_);
    XSync(TheDisplay(), False);
  }
  Window window = 0;

 private:
  XVisualInfo* visual_ = nullptr;
  Colormap colormap_ = 0;
};

TEST_F(GLWindow, AttachedContextDrawsIntoAForeignWindowAndFollowsItsSize) {
  ForeignWindow foreign(200, 100);
  Ref<TGraphics> g = AttachGraphicsContext(static_cast<intptr_t>(foreign.window), 0);
  ASSERT_TRUE(g);
  int w = 0, h = 0, d = -1, hz = -1, f = 0;
  // Attached contexts report the window's size, no depth and no rate, with the back-buffer flag.
  g->GetSettings(w, h, d, hz, f);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(hz, 0);
  EXPECT_EQ(f, BackBufferFlag);
  XResizeWindow(TheDisplay(), foreign.window, 260, 150);
  XSync(TheDisplay(), False);
  // Read again after the resize: the size follows the window rather than being fixed when
  // attaching.
  g->GetSettings(w, h, d, hz, f);
  EXPECT_EQ(w, 260);
  EXPECT_EQ(h, 150);

  SelectGraphicsContext(g);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  PresentFrame(-1);
  glFinish();
  XSync(TheDisplay(), False);
  EXPECT_EQ(ServerPixel(foreign.window, 3, 3), 0x00FF00ul);
  CloseGraphicsContext(g);
  // Closing the context leaves the foreign window for its owner.
  EXPECT_TRUE(WindowExists(foreign.window));  // the window is not ours to destroy
}

TEST_F(GLWindow, AttachedContextSurvivesItsWindowBeingDestroyed) {
  Ref<TGraphics> g;
  {
    ForeignWindow foreign(120, 80);
    g = AttachGraphicsContext(static_cast<intptr_t>(foreign.window), 0);
    ASSERT_TRUE(g);
    SelectGraphicsContext(g);
    PresentFrame(-1);
  }
  // The owner destroyed the window: presenting, drawing and querying must not end the process.
  PresentFrame(-1);
  glClear(GL_COLOR_BUFFER_BIT);
  PresentFrame(0);
  glFinish();
  XSync(TheDisplay(), False);
  int w = 0, h = 0, d = 0, hz = 0, f = 0;
  g->GetSettings(w, h, d, hz, f);
  CloseGraphicsContext(g);
  EXPECT_EQ(GLCurrentContext(), 0);
}

// Another client (a desktop tool, a crashed window manager) may destroy the window at any moment.
// Run in a child: the X error that used to follow ends the process, and the exit handlers must
// close the dead window too. Exit code 0 only when the destruction came as one close request.
void PresentIntoAWindowAnotherClientDestroys() {
  // Exit codes 3 to 5 come from std::_Exit, which runs no exit handlers; success uses std::exit so
  // the exit handlers run and close the dead window.
  Ref<TGraphics> g = OpenGraphicsWindow(320, 200, 0, 0, 0);
  if (!g) std::_Exit(3);
  Window window = WindowOf(g);
  PresentFrame(0);
  TakeTerminateRequest();
  // A second connection plays the other client, so the destruction is not the runtime's own.
  Display* other = XOpenDisplay(nullptr);
  XDestroyWindow(other, window);
  XCloseDisplay(other);
  // The first frames go out before the destruction has been seen.
  for (int i = 0; i < 3; ++i) {
    glClear(GL_COLOR_BUFFER_BIT);
    PresentFrame(0);
  }
  XSync(TheDisplay(), False);
  // After the sync the destruction has been seen: exactly one close request must have come.
  if (TakeTerminateRequest() != 1) std::_Exit(4);
  PresentFrame(0);
  glFinish();
  XSync(TheDisplay(), False);
  // A further present must not raise a second request for the same window.
  if (TakeTerminateRequest() != 0) std::_Exit(5);
  std::exit(0);
}

TEST_F(GLWindow, WindowDestroyedByAnotherClientIsACloseRequest) {
  // The threadsafe style runs the child as a fresh copy of this binary, so it does not share the
  // parent's X connection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PresentIntoAWindowAnotherClientDestroys(), testing::ExitedWithCode(0), "")
      << "3: no window, 4: no close request, 5: more than one";
}

TEST_F(GLWindow, ModuleRegistersItsDebugTextFont) {
  const unsigned char* font = EmbeddedResourcePointer("gldrawtextfont.bin");
  ASSERT_NE(font, nullptr);
  // 1536 bytes are 96 glyphs of 16 one-byte rows, starting at the space character.
  EXPECT_EQ(EmbeddedResourceSize("gldrawtextfont.bin"), 1536);
  auto glyphBits = [font](char c) {
    int bits = 0;
    // Counts the set bits of a glyph's 16 rows: none for the space, some for a letter, and
    // different counts for O and I.
    for (int row = 0; row < 16; ++row) bits += __builtin_popcount(font[(c - 32) * 16 + row]);
    return bits;
  };
  EXPECT_EQ(glyphBits(' '), 0);
  EXPECT_GT(glyphBits('A'), 0);
  EXPECT_NE(glyphBits('O'), glyphBits('I'));
}

TEST_F(GLWindow, AttachingToAMissingWindowYieldsNoContext) {
  // A null window id gives no context.
  EXPECT_FALSE(AttachGraphicsContext(0, 0));
  EXPECT_FALSE(AttachGraphicsContext(0x3FFFFFF, 0));
}

// The child half of ClosingAtExitReleasesContextAndWindow: runs only when started by it.
Window exitChildWindow = 0;

// Exit code 42 when the window was closed at exit, so a child that never got here cannot pass.
void CheckAfterWindowClosed() {
  // 42 only when all three checks pass, so a child that ends without reaching this handler cannot
  // pass; std::_Exit keeps later handlers from changing the code.
  int code = 42;
  if (WindowGraphics()) code = 3;
  else if (GLCurrentContext() != 0) code = 4;
  else if (WindowExists(exitChildWindow)) code = 5;
  std::_Exit(code);
}

TEST(GLWindowExitChild, OpensPresentsAndExits) {
  // Skipped in a normal run; the parent test sets the variable when it starts this binary as a
  // child.
  if (std::getenv("KILN_GL_EXIT_CHILD") == nullptr) GTEST_SKIP() << "started by the exit test";
  ASSERT_TRUE(test::EnsureDisplay());
  InitGLGraphicsModule();
  AddExitHandler(&CheckAfterWindowClosed);  // runs after the graphics module's own handler
  // This test has no fixture, so the driver and its flag are installed by InitGLGraphicsModule
  // alone.
  if (!(InstalledGraphicsDriver() == TheGLGraphicsDriver()) || InstalledDriverFlags() != BackBufferFlag) {
    std::_Exit(9);
  }
  // Before any present the last swap interval reads -1.
  if (GLLastSwapInterval() != -1) std::_Exit(6);
  Ref<TGraphics> g = OpenGraphicsWindow(640, 480, 0, 60, 0);
  if (!g) std::_Exit(7);
  exitChildWindow = WindowOf(g);
  PresentFrame(-1);
  if (GLLastSwapInterval() != 0) std::_Exit(8);
  // Drops the test's own reference, so only the runtime's state keeps the window for the exit
  // handlers to close.
  g = nullptr;
  std::exit(0);
}

TEST_F(GLWindow, ClosingAtExitReleasesContextAndWindow) {
  // The child is this same binary, found through /proc/self/exe and run with a filter for the
  // child test alone.
  char self[4096] = {0};
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  test::ChildResult child = test::RunProgram({self, "--gtest_filter=GLWindowExitChild.OpensPresentsAndExits"},
                                             {.environment = {{"KILN_GL_EXIT_CHILD", "1"}}}, 300000);
  // A signal means the child crashed or was killed rather than reaching an exit code.
  ASSERT_EQ(child.signal, 0);
  EXPECT_EQ(child.exitCode, 42) << "3: window still set, 4: context current, 5: window exists, "
                                   "6/8: swap interval, 7: no window, 9: GL driver not installed";
}

}  // namespace
}  // namespace kiln
