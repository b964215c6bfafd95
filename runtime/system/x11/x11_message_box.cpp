/*
 * Shows a modal message box as a plain X window drawn with a core font, or writes the message to
 * standard error when there is no display, no button or no usable font. ShowMessageBoxOn splits
 * and wraps the text and works out one Layout for icon, text and button row. It creates the window
 * with dialog hints, then takes only that window's events with XIfEvent until a button is chosen,
 * Escape is pressed, the window manager closes the box or the window is destroyed. BoxFont and
 * BoxWindow free the font, graphics context and window on every return, and the window counts as
 * the program's own while the box is up. ShowFaultMessageBox opens a connection of its own for the
 * box instead of the program's display.
 */
#include "runtime/system/x11/x11_message_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/system/internal/system_backend.h"
#include "runtime/system/x11/x11_display.h"
#include "runtime/system/x11/x11.h"

namespace kiln::x11 {
namespace {

constexpr int kMargin = 18;
constexpr int kIconSize = 32;
constexpr int kMinWidth = 260;
constexpr int kMaxTextWidth = 900;

// Nobody can answer a question written to standard error, so it counts as cancelled.
int WriteToStandardError(const Text& caption, const Text& text, int cancelButton) {
  std::string line = (caption + ": " + text + "\n").ToUtf8();
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return cancelButton;
}

// Owns the core font used to draw the box.
class BoxFont {
 public:
  explicit BoxFont(Display* display) : display_(display) {
    // A Unicode font draws every code unit; the Latin-1 "fixed" font is the fallback.
    const char* unicodeNames[] = {"-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1",
                                  "-*-*-medium-r-normal--*-120-*-*-*-*-iso10646-1"};
    // The first font the server can load wins, and unicode_ then selects 16-bit drawing.
    for (const char* name : unicodeNames) {
      font_ = XLoadQueryFont(display, name);
      if (font_ != nullptr) {
        unicode_ = true;
        return;
      }
    }
    // This may also fail; Loaded() reports it and the caller falls back to standard error.
    font_ = XLoadQueryFont(display, "fixed");
  }
  ~BoxFont() {
    if (font_ != nullptr) XFreeFont(display_, font_);
  }
  BoxFont(const BoxFont&) = delete;
  BoxFont& operator=(const BoxFont&) = delete;

  bool Loaded() const { return font_ != nullptr; }
  XFontStruct* Get() const { return font_; }
  // Two pixels of spacing are added between lines.
  int LineHeight() const { return font_->ascent + font_->descent + 2; }

  int Width(const Text& text) const {
    if (unicode_) {
      std::vector<XChar2b> chars = Chars(text);
      return XTextWidth16(font_, chars.data(), static_cast<int>(chars.size()));
    }
    std::string bytes = Bytes(text);
    return XTextWidth(font_, bytes.data(), static_cast<int>(bytes.size()));
  }

  void Draw(Drawable drawable, GC gc, int x, int baseline, const Text& text) const {
    if (unicode_) {
      std::vector<XChar2b> chars = Chars(text);
      XDrawString16(display_, drawable, gc, x, baseline, chars.data(), static_cast<int>(chars.size()));
    } else {
      std::string bytes = Bytes(text);
      XDrawString(display_, drawable, gc, x, baseline, bytes.data(), static_cast<int>(bytes.size()));
    }
  }

 private:
  static std::vector<XChar2b> Chars(const Text& text) {
    std::vector<XChar2b> chars;
    for (char16_t unit : text.Units()) {
      // Each UTF-16 code unit becomes a byte pair, high byte first, as XChar2b holds it; a
      // surrogate pair is drawn as two separate units.
      chars.push_back(XChar2b{static_cast<unsigned char>(unit >> 8), static_cast<unsigned char>(unit & 0xFF)});
    }
    return chars;
  }
  static std::string Bytes(const Text& text) {
    std::string bytes;
    // Units beyond Latin-1 show as '?' in the fallback font.
    for (char16_t unit : text.Units()) bytes += unit < 256 ? static_cast<char>(unit) : '?';
    return bytes;
  }

  Display* display_;
  XFontStruct* font_ = nullptr;
  bool unicode_ = false;
};

// Owns the box window and its graphics context; the window counts as the program's own while it
// exists.
class BoxWindow {
 public:
  BoxWindow(Display* display, Window window) : display_(display), window_(window) {
    gc_ = XCreateGC(display, window, 0, nullptr);
    // Registered so that focus moving to the box is not taken as leaving the application.
    AddOwnWindow(window);
  }
  ~BoxWindow() {
    RemoveOwnWindow(window_);
    XFreeGC(display_, gc_);
    // A window the server has already destroyed is not destroyed a second time.
    if (!destroyed_) XDestroyWindow(display_, window_);
    // Sends the removal to the server now, since nothing else may flush this connection soon.
    XFlush(display_);
  }
  // Someone else destroyed the window.
  void MarkDestroyed() { destroyed_ = true; }
  BoxWindow(const BoxWindow&) = delete;
  BoxWindow& operator=(const BoxWindow&) = delete;

  Window Get() const { return window_; }
  GC Gc() const { return gc_; }

 private:
  Display* display_;
  Window window_;
  GC gc_;
  bool destroyed_ = false;
};

std::vector<Text> SplitLines(const Text& text) {
  std::vector<Text> lines;
  // CRLF is replaced before lone CR, so "a\r\nb" gives two lines, not three.
  Text plain = text.Replace("\r\n", "\n").Replace("\r", "\n");
  int start = 0;
  for (;;) {
    int end = plain.Find("\n", start);
    // The text after the last newline is always a line of its own, so "a\n" gives "a" and an empty
    // line.
    if (end < 0) {
      lines.push_back(plain.From(start));
      break;
    }
    lines.push_back(plain.Slice(start, end));
    start = end + 1;
  }
  return lines;
}

// Breaks lines wider than `maxWidth` at spaces (or anywhere, for a single long word). Core fonts
// have no kerning, so a line's width is the sum of its characters' widths: one pass per line.
std::vector<Text> WrapLines(const std::vector<Text>& lines, const BoxFont& font, int maxWidth) {
  std::vector<Text> wrapped;
  for (const Text& line : lines) {
    int start = 0;
    int width = 0;
    int lastSpace = -1;
    // Example with every unit 6 pixels wide and maxWidth 30: in "aa bb cc" the width reaches 30 at
    // i = 4, and at i = 5 the line breaks at the space at 2, giving "aa"; the rest, "bb cc", is
    // exactly 30 and stays whole.
    for (int i = 0; i < line.Length(); ++i) {
      int unitWidth = font.Width(line.Slice(i, i + 1));
      // `i > start` keeps at least one unit on each line, so a unit wider than maxWidth still
      // makes progress.
      if (width + unitWidth > maxWidth && i > start) {
        // Breaks at the last space of this line, or mid-word at i when the line has none.
        int cut = lastSpace > start ? lastSpace : i;
        wrapped.push_back(line.Slice(start, cut));
        lastSpace = -1;
        // The space a line breaks at is not carried to the next line.
        if (cut == i && line[i] == u' ') {
          start = i + 1;
          width = 0;
          continue;
        }
        // After a cut at an earlier space that space is skipped; after a mid-word cut the new line
        // starts at i, whose width is added below.
        start = cut < i ? cut + 1 : cut;
        // Width of the units carried to the new line, before unit i is added.
        width = font.Width(line.Slice(start, i));
      }
      if (line[i] == u' ') lastSpace = i;
      width += unitWidth;
    }
    wrapped.push_back(line.From(start));
  }
  return wrapped;
}

// Keeps as many lines as fit in `maxHeight`; the last kept line then says that text was cut.
void LimitLines(std::vector<Text>& lines, const BoxFont& font, int maxHeight) {
  // At least one line is kept even on a very short screen. Example: maxHeight 100 and a line
  // height of 15 keep 6 lines, so a 10-line text shows five lines and "...".
  size_t fit = static_cast<size_t>(std::max(1, maxHeight / font.LineHeight()));
  if (lines.size() <= fit) return;
  lines.resize(fit);
  lines.back() = Text("...");
}

// The window that had the focus may have been destroyed meanwhile.
void RestoreFocus(Display* display, Window previous) {
  // None and PointerRoot are focus states, not windows that focus can be given back to.
  if (previous == None || previous == PointerRoot) return;
  // Lives for the call, so an error from a window that no longer exists is taken by the trap.
  XErrorTrap trap(display);
  XSetInputFocus(display, previous, RevertToParent, CurrentTime);
}

// Predicate for XIfEvent: matches events of the box window, whose id arrives through the XPointer;
// events of other windows stay queued for the program.
Bool IsBoxEvent(Display*, XEvent* event, XPointer window) {
  return event->xany.window == *reinterpret_cast<Window*>(window) ? True : False;
}

struct Layout {
  int width = 0;
  int height = 0;
  int textX = 0;
  int textY = 0;
  int buttonsX = 0;
  int buttonsY = 0;
};

// Index of the button under (x, y), or -1. Buttons sit side by side from buttonsX; if kButtonWidth
// were 80 and kButtonGap 10, x = buttonsX + 95 would fall in button 1 and x = buttonsX + 85 in the
// gap.
int ButtonAt(const Layout& layout, int count, int x, int y) {
  if (y < layout.buttonsY || y >= layout.buttonsY + kButtonHeight) return -1;
  for (int i = 0; i < count; ++i) {
    int left = layout.buttonsX + i * (kButtonWidth + kButtonGap);
    if (x >= left && x < left + kButtonWidth) return i;
  }
  return -1;
}

void Paint(Display* display, const BoxWindow& box, const BoxFont& font, const Layout& layout,
           const std::vector<Text>& lines, const std::vector<Text>& buttons, int focused, int pressed,
           bool serious) {
  int screen = DefaultScreen(display);
  unsigned long black = BlackPixel(display, screen);
  unsigned long white = WhitePixel(display, screen);
  GC gc = box.Gc();
  XSetFont(display, gc, font.Get()->fid);
  XSetForeground(display, gc, white);
  // Each call repaints everything, starting from a white background.
  XFillRectangle(display, box.Get(), gc, 0, 0, static_cast<unsigned>(layout.width), static_cast<unsigned>(layout.height));
  XSetForeground(display, gc, black);
  // The icon: "!" in a triangle-like box for serious messages, "i" otherwise.
  XDrawArc(display, box.Get(), gc, kMargin, kMargin, kIconSize, kIconSize, 0, 360 * 64);
  Text mark = serious ? Text("!") : Text("i");
  // The mark is centred horizontally in the icon, with its baseline half the ascent below the
  // icon's middle.
  font.Draw(box.Get(), gc, kMargin + (kIconSize - font.Width(mark)) / 2, kMargin + kIconSize / 2 + font.Get()->ascent / 2,
            mark);
  int baseline = layout.textY + font.Get()->ascent;
  for (const Text& line : lines) {
    font.Draw(box.Get(), gc, layout.textX, baseline, line);
    baseline += font.LineHeight();
  }
  for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
    int left = layout.buttonsX + i * (kButtonWidth + kButtonGap);
    // The pressed button is filled and its label drawn in white; the foreground goes back to black
    // after each label.
    if (i == pressed) {
      XFillRectangle(display, box.Get(), gc, left, layout.buttonsY, kButtonWidth, kButtonHeight);
      XSetForeground(display, gc, white);
    } else {
      XDrawRectangle(display, box.Get(), gc, left, layout.buttonsY, kButtonWidth - 1, kButtonHeight - 1);
      // A second, inset rectangle marks the focused button.
      if (i == focused) XDrawRectangle(display, box.Get(), gc, left + 2, layout.buttonsY + 2, kButtonWidth - 5, kButtonHeight - 5);
    }
    int textWidth = font.Width(buttons[static_cast<size_t>(i)]);
    // Baseline that centres the font's ascent and descent vertically in the button.
    int textBaseline = layout.buttonsY + (kButtonHeight + font.Get()->ascent - font.Get()->descent) / 2;
    font.Draw(box.Get(), gc, left + (kButtonWidth - textWidth) / 2, textBaseline, buttons[static_cast<size_t>(i)]);
    XSetForeground(display, gc, black);
  }
  XFlush(display);
}

// Owns a display connection opened for one box.
class PrivateConnection {
 public:
  // XOpenDisplay(nullptr) connects to the display named by DISPLAY; a nullptr result makes the box
  // a standard-error line.
  PrivateConnection() : display_(XOpenDisplay(nullptr)) {}
  ~PrivateConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  PrivateConnection(const PrivateConnection&) = delete;
  PrivateConnection& operator=(const PrivateConnection&) = delete;
  Display* Get() const { return display_; }

 private:
  Display* display_;
};

int ShowMessageBoxOn(Display* display, const Text& caption, const Text& text, const std::vector<Text>& buttons,
                     int defaultButton, int cancelButton, bool serious) {
  if (display == nullptr || buttons.empty()) return WriteToStandardError(caption, text, cancelButton);
  BoxFont font(display);
  if (!font.Loaded()) return WriteToStandardError(caption, text, cancelButton);

  int count = static_cast<int>(buttons.size());
  int screen = DefaultScreen(display);
  // Room for the margins, the icon, the button row and a window manager's frame.
  constexpr int kFrameAllowance = 64;
  // Example: a 1024-pixel-wide screen gives 1024 - 54 - 32 - 64 = 874 pixels, under the 900 cap.
  int maxTextWidth = std::min(kMaxTextWidth, DisplayWidth(display, screen) - 3 * kMargin - kIconSize - kFrameAllowance);
  // The max keeps the wrap width positive on a very narrow screen.
  std::vector<Text> lines = WrapLines(SplitLines(text), font, std::max(maxTextWidth, kIconSize));
  // The text may use the screen height minus the margins, the button row and the frame allowance.
  LimitLines(lines, font,
             DisplayHeight(display, screen) - 3 * kMargin - kButtonHeight - kButtonBottomMargin - kFrameAllowance);
  Layout layout;
  int textWidth = 0;
  for (const Text& line : lines) textWidth = std::max(textWidth, font.Width(line));
  int buttonsWidth = count * kButtonWidth + (count - 1) * kButtonGap;
  layout.textX = kMargin + kIconSize + kMargin;
  layout.textY = kMargin;
  // The box is the widest of the minimum width, the icon plus text column and the button row with
  // its margins.
  layout.width = std::max({kMinWidth, layout.textX + textWidth + kMargin, buttonsWidth + 2 * kMargin});
  // The text column is at least as tall as the icon, so a one-line message still fits the icon.
  int textHeight = std::max(kIconSize, static_cast<int>(lines.size()) * font.LineHeight());
  layout.buttonsY = kMargin + textHeight + kMargin;
  layout.height = layout.buttonsY + kButtonHeight + kButtonBottomMargin;
  // The button row is centred in the box.
  layout.buttonsX = (layout.width - buttonsWidth) / 2;

  Window previousFocus = None;
  int revert = 0;
  // Kept so focus can go back to it once the box closes, and to make the box transient for it.
  XGetInputFocus(display, &previousFocus, &revert);
  int x = (DisplayWidth(display, screen) - layout.width) / 2;
  // Horizontally centred, a third of the way down the screen.
  int y = (DisplayHeight(display, screen) - layout.height) / 3;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(display, screen);
  // Structure events bring MapNotify and DestroyNotify; the others drive painting, keys and
  // clicks.
  attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask |
                          FocusChangeMask;
  BoxWindow box(display, XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(layout.width),
                                       static_cast<unsigned>(layout.height), 1, CopyFromParent, InputOutput,
                                       CopyFromParent, CWBackPixel | CWEventMask, &attributes));

  std::string title = caption.ToUtf8();
  Xutf8SetWMProperties(display, box.Get(), title.c_str(), title.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    // Equal minimum and maximum sizes ask the window manager for a box that can't be resized.
    hints->flags = PPosition | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    hints->min_width = hints->max_width = layout.width;
    hints->min_height = hints->max_height = layout.height;
    XSetWMNormalHints(display, box.Get(), hints);
    XFree(hints);
  }
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  // With WM_DELETE_WINDOW, the window manager's close action arrives as a ClientMessage instead of
  // destroying the window.
  XSetWMProtocols(display, box.Get(), &deleteWindow, 1);
  Atom windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Atom dialogType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(display, box.Get(), windowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dialogType), 1);
  // Tied to the focused program window so the window manager can keep the box with it.
  if (IsProgramWindow(previousFocus)) XSetTransientForHint(display, box.Get(), previousFocus);
  XMapRaised(display, box.Get());
  XFlush(display);

  // A default index outside the range falls to the nearest button.
  int focused = std::clamp(defaultButton, 0, count - 1);
  int pressed = -1;
  int choice = -1;
  Window boxWindow = box.Get();
  while (choice < 0) {
    XEvent event;
    // Blocks until an event of the box arrives; events of the program's other windows wait in the
    // queue meanwhile.
    XIfEvent(display, &event, IsBoxEvent, reinterpret_cast<XPointer>(&boxWindow));
    switch (event.type) {
      case MapNotify:
        // Focus is set on MapNotify, once the window has been mapped.
        XSetInputFocus(display, boxWindow, RevertToParent, CurrentTime);
        break;
      case Expose:
        // Only the last Expose of a series repaints, since each Paint draws the whole box.
        if (event.xexpose.count == 0) Paint(display, box, font, layout, lines, buttons, focused, pressed, serious);
        break;
      case KeyPress: {
        // Index 0 gives the unshifted keysym, so the keys match whatever modifiers are held.
        KeySym keysym = XLookupKeysym(&event.xkey, 0);
        bool shift = (event.xkey.state & ShiftMask) != 0;
        if (keysym == XK_Return || keysym == XK_KP_Enter || keysym == XK_space) {
          choice = focused;
        } else if (keysym == XK_Escape) {
          choice = cancelButton;
        } else if (keysym == XK_Right || (keysym == XK_Tab && !shift)) {
          focused = (focused + 1) % count;
        } else if (keysym == XK_Left || keysym == XK_ISO_Left_Tab || (keysym == XK_Tab && shift)) {
          // Arrows and Tab wrap at both ends: with 3 buttons, moving left from 0 gives (0 + 3 - 1)
          // % 3 = 2.
          focused = (focused + count - 1) % count;
        }
        Paint(display, box, font, layout, lines, buttons, focused, pressed, serious);
        break;
      }
      case ButtonPress:
        if (event.xbutton.button == Button1) {
          // A press outside every button gives -1 and leaves focus where it was.
          pressed = ButtonAt(layout, count, event.xbutton.x, event.xbutton.y);
          if (pressed >= 0) focused = pressed;
          Paint(display, box, font, layout, lines, buttons, focused, pressed, serious);
        }
        break;
      case ButtonRelease:
        if (event.xbutton.button == Button1) {
          // A click counts only when released over the button it was pressed on.
          if (pressed >= 0 && ButtonAt(layout, count, event.xbutton.x, event.xbutton.y) == pressed) choice = pressed;
          pressed = -1;
          Paint(display, box, font, layout, lines, buttons, focused, pressed, serious);
        }
        break;
      case ClientMessage:
        // The window manager's close request counts as cancel.
        if (event.xclient.message_type == protocols && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
          choice = cancelButton;
        }
        break;
      case DestroyNotify:
        // The window is already gone, so BoxWindow must not destroy it again.
        box.MarkDestroyed();
        choice = cancelButton;
        break;
      default:
        break;
    }
  }
  // Runs before BoxWindow's destructor removes the window at the end of the function.
  RestoreFocus(display, previousFocus);
  return choice;
}

}  // namespace

int ShowMessageBox(const Text& caption, const Text& text, const std::vector<Text>& buttons, int defaultButton,
                   int cancelButton, bool serious) {
  // Uses the program's own display connection.
  return ShowMessageBoxOn(SystemDisplay(), caption, text, buttons, defaultButton, cancelButton, serious);
}

void ShowFaultMessageBox(const char* caption, const char* text) {
  // A null caption or text counts as empty.
  Text captionText = Text::FromLatin1(caption != nullptr ? caption : "");
  Text bodyText = Text::FromLatin1(text != nullptr ? text : "");
  // A separate connection, closed again when the box returns.
  PrivateConnection connection;
  // One OK button serves as both default and cancel, with the serious icon.
  ShowMessageBoxOn(connection.Get(), captionText, bodyText, {Text("OK")}, 0, 0, true);
}

}  // namespace kiln::x11

namespace kiln {

bool PlatformDisplayAvailable() {
  const char* display = std::getenv("DISPLAY");
  // An unset or empty DISPLAY leaves no X server to connect to.
  return display != nullptr && display[0] != '\0';
}

}  // namespace kiln
