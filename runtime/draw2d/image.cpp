/*
 * Images keep three vectors of equal length: a pixmap, a drawable frame and a sequence number for
 * each frame. Frame rebuilds a drawable frame from its pixmap whenever the stored number differs
 * from GraphicsSeq(). Lock hands out the pixmap, and a write lock or SetPixmap sets the number to
 * 0 so the next Frame rebuilds. Create sizes the vectors, and Load and LoadAnim fill them from one
 * pixmap or from a grid of cells.
 */
#include "runtime/draw2d/image.h"

#include <algorithm>

#include "runtime/core/exceptions.h"
#include "runtime/draw2d/flat2d_driver.h"
#include "runtime/pixmap/pixmap_formats.h"

namespace kiln {
namespace {

// seqs stands for all three vectors, which share one length; a negative or past-the-end index
// raises the bounds error.
size_t CheckedIndex(const TImage& image, int index) {
  if (index < 0 || static_cast<size_t>(index) >= image.seqs.size()) RaiseArrayBounds();
  return static_cast<size_t>(index);
}

// A source that already holds a pixmap object is used as it is; any other source goes through
// PixmapFromUrl.
Ref<TPixmap> PixmapOf(const Url& source) {
  if (source.IsObject()) {
    if (Ref<TPixmap> pixmap = RefCast<TPixmap>(source.AsObject())) return pixmap;
  }
  return PixmapFromUrl(source);
}

}  // namespace

// Draws columns × rows copies of the whole frame. For example, with w=16 and x=10, column 2 lands
// at 42 plus fx.
void TImageFrame::DrawTiles(int64_t x, int64_t y, float fx, float fy, int w, int h, int64_t columns, int64_t rows) {
  float fw = static_cast<float>(w), fh = static_cast<float>(h);
  for (int64_t j = 0; j < rows; ++j) {
    for (int64_t i = 0; i < columns; ++i) {
      Draw(0, 0, fw, fh, static_cast<float>(x + i * w) + fx, static_cast<float>(y + j * h) + fy, 0, 0, fw, fh);
    }
  }
}

Ref<TImageFrame> TImage::Frame(int index) {
  size_t i = CheckedIndex(*this, index);
  if (seqs[i] != GraphicsSeq()) {
    Ref<TFlat2DDriver> driver = Current2DDriver();
    Ref<TPixmap> pixmap = Lock(index, 1, 0);
    // Without a current driver the frame is null.
    frames[i] = driver ? driver->CreateFrameFromPixmap(pixmap, flags) : nullptr;
    // A failed build stores 0, so the next call tries again.
    seqs[i] = frames[i] ? GraphicsSeq() : 0;
  }
  return frames[i];
}

Ref<TPixmap> TImage::Lock(int index, int /*read*/, int write) {
  size_t i = CheckedIndex(*this, index);
  // A write makes the built frame stale, so it is dropped.
  if (write) {
    seqs[i] = 0;
    frames[i] = nullptr;
  }
  if (!pixmaps[i]) {
    // A blank frame starts transparent black, never with what the heap held.
    pixmaps[i] = AllocatePixmap(width, height, FormatRGBA8888, 4);
    pixmaps[i]->ClearPixels(0);
  }
  return pixmaps[i];
}

void TImage::SetPixmap(int index, const Ref<TPixmap>& pixmap) {
  size_t i = CheckedIndex(*this, index);
  Ref<TPixmap> stored = pixmap;
  // For a masked image, a pixmap with no alpha bits is replaced by ApplyMaskColor's result for the
  // image's mask colour.
  if ((flags & MaskedImageFlag) && stored && AlphaBits(stored->format) == 0) {
    stored = ApplyMaskColor(stored, mask_r, mask_g, mask_b);
  }
  pixmaps[i] = stored;
  seqs[i] = 0;
  frames[i] = nullptr;
}

Ref<TImage> TImage::Create(int width, int height, int frameCount, int flags, int r, int g, int b) {
  Ref<TImage> image = MakeRef<TImage>();
  image->width = width;
  image->height = height;
  image->flags = flags;
  image->mask_r = r;
  image->mask_g = g;
  image->mask_b = b;
  // A negative frame count gives an image with no frames.
  size_t count = static_cast<size_t>(std::max(frameCount, 0));
  image->pixmaps.resize(count);
  image->frames.resize(count);
  image->seqs.assign(count, 0);
  return image;
}

Ref<TImage> TImage::Load(const Url& source, int flags, int r, int g, int b) {
  Ref<TPixmap> pixmap = PixmapOf(source);
  if (!pixmap) return nullptr;
  Ref<TImage> image = Create(pixmap->width, pixmap->height, 1, flags, r, g, b);
  image->SetPixmap(0, pixmap);
  return image;
}

Ref<TImage> TImage::LoadAnim(const Url& source, int cellWidth, int cellHeight, int first, int count,
                             int flags, int r, int g, int b) {
  // Invalid cell sizes or ranges give null before anything is loaded.
  if (cellWidth <= 0 || cellHeight <= 0 || first < 0 || count <= 0) return nullptr;
  Ref<TPixmap> pixmap = PixmapOf(source);
  if (!pixmap) return nullptr;
  int64_t across = pixmap->width / cellWidth;
  int64_t down = pixmap->height / cellHeight;
  // The sheet must hold cells first through first+count-1. For example, a 64×32 sheet of 16×16
  // cells has 4×2=8 cells, so first=6 with count=3 needs 9 and gives null.
  if (across * down < static_cast<int64_t>(first) + count) return nullptr;
  Ref<TImage> image = Create(cellWidth, cellHeight, count, flags, r, g, b);
  for (int cell = first; cell < first + count; ++cell) {
    // Cells are counted row by row. With across=4, cell 5 sits at x=16, y=16 for 16-pixel cells.
    int x = cellWidth * static_cast<int>(cell % across);
    int y = cellHeight * static_cast<int>(cell / across);
    image->SetPixmap(cell - first, pixmap->Window(x, y, cellWidth, cellHeight));
  }
  return image;
}

}  // namespace kiln
