/*
 * Wraps the window-system context layer in the graphics driver interface. TGLGraphicsDriver turns
 * mode, create, attach, make-current and flip requests into calls on context-record handles, and
 * each TGLGraphics holds one such handle until Close or its destructor releases it. The
 * texture-space and prepare functions forward to the layer, and InitGLGraphicsModule registers the
 * text font and installs the single shared driver.
 */
#include "runtime/graphics/gl_graphics.h"

#include "runtime/core/run_once.h"
#include "runtime/graphics/internal/gl_context.h"
#include "runtime/graphics/internal/gl_text_font.h"
#include "runtime/stream/resources.h"

namespace kiln {
namespace {

// Display modes are enumerated up to this many.
constexpr int kMaxDisplayModes = 1024;

}  // namespace

std::vector<Ref<TGraphicsMode>> TGLGraphicsDriver::GraphicsModes() {
  std::vector<Ref<TGraphicsMode>> modes;
  // Each display mode the layer reports, at most kMaxDisplayModes, is copied into a new
  // TGraphicsMode in the display's order.
  for (const GLDisplayMode& m : GLDisplayModes(kMaxDisplayModes)) {
    Ref<TGraphicsMode> mode = MakeRef<TGraphicsMode>();
    mode->width = m.width;
    mode->height = m.height;
    mode->depth = m.depth;
    mode->hertz = m.hertz;
    modes.push_back(std::move(mode));
  }
  return modes;
}

Ref<TGraphics> TGLGraphicsDriver::AttachGraphics(intptr_t widget, int flags) {
  int context = GLAttachContext(widget, flags);
  // The layer reports failure as handle 0, which becomes the empty Ref.
  if (context == 0) return nullptr;
  return MakeRef<TGLGraphics>(context);
}

Ref<TGraphics> TGLGraphicsDriver::CreateGraphics(int width, int height, int depth, int hertz,
                                                 int flags) {
  int context = GLCreateContext(width, height, depth, hertz, flags);
  if (context == 0) return nullptr;
  return MakeRef<TGLGraphics>(context);
}

int TGLGraphicsDriver::SetGraphics(const Ref<TGraphics>& g) {
  Ref<TGLGraphics> gl = RefCast<TGLGraphics>(g);
  // RefCast yields an empty Ref for non-GL graphics, so handle 0 clears the current context.
  GLMakeCurrent(gl ? gl->_context : 0);
  return 0;
}

int TGLGraphicsDriver::Flip(int sync) {
  GLSwapContext(sync);
  return 0;
}

// A context that is dropped without Close still gives its window back.
TGLGraphics::~TGLGraphics() {
  if (_context != 0) GLCloseContext(_context);
}

// A closed context belongs to no driver.
Ref<TGraphicsDriver> TGLGraphics::Driver() {
  if (_context == 0) return nullptr;
  return TheGLGraphicsDriver();
}

int TGLGraphics::GetSettings(int& width, int& height, int& depth, int& hertz, int& flags) {
  // Zeroed first because the result of GLContextSettings is ignored.
  width = height = depth = hertz = flags = 0;
  GLContextSettings(_context, width, height, depth, hertz, flags);
  return 0;
}

int TGLGraphics::Close() {
  if (_context != 0) {
    GLCloseContext(_context);
    // Zeroing the handle stops a second Close or the destructor from closing it again, and makes
    // Driver return empty.
    _context = 0;
  }
  return 0;
}

int GLTextureSpace() { return GLCurrentTextureSpace(); }

bool GLTextureSpaceIsLive(int space) { return GLTextureSpaceLive(space); }

bool PrepareGLDriver() { return GLPrepareDriver(); }

Ref<TGLGraphicsDriver> TheGLGraphicsDriver() {
  // The function-local static is built on the first call, and every later call returns that same
  // driver.
  static Ref<TGLGraphicsDriver> driver = MakeRef<TGLGraphicsDriver>();
  return driver;
}

void InitGLGraphicsModule() {
  RunOnce([] {
    InitGraphicsModule();
    AddEmbeddedResource("gldrawtextfont.bin", GLTextFontBytes(), GLTextFontSize());
    InstallGraphicsDriver(TheGLGraphicsDriver(), BackBufferFlag);
  });
}

}  // namespace kiln
