// Pictures in files and streams: the pixmap module's initialiser, the registry of picture decoders
// and PixmapFromUrl, which lets each decoder try a source in turn, the format modules' initialisers,
// and the savers.
//
// Each format initialiser runs InitPixmapModule() first and then registers its one loader. Registration
// pushes to the front of the list, so the order of registration fixes the order of trial.
// InitPixmapLoaders() runs them as BMP, JPEG, PNG, TGA, which gives the trial order TGA, PNG, JPEG,
// BMP. The program and every test that walks the registry call InitPixmapLoaders() before anything
// else registers a loader.
//
// Limits the loaders add, so that a hostile file costs neither unbounded memory nor time; each
// gives the empty pointer before any pixel memory is taken:
// - JPEG and PNG: at most kMaxDecodedPixmapBytes (256 MiB) of decoded pixels, counted in the pixmap format the picture
//   decodes to (rows padded to 4 bytes; for grey-with-alpha PNGs with the 2-byte rows they are
//   expanded from);
// - BMP: sides up to 32768 and less than 2 GiB of pixels, no more than the data left in a stream
//   of known length holds; from a stream that cannot tell its length at most 256 MiB as well;
// - TGA: sides up to 4096, no more than the data left could hold even run-length coded;
// - JPEG: at least one bit of the file for every 8 x 8 block of the frame (1/8 bit when
//   arithmetic-coded), at most 1000 scans, and as many block visits over all scans as 32 Mi plus 64
//   for every byte of the file (a real photograph of any size stays well below); libjpeg's working
//   memory up to 768 MiB;
// - PNG: no more rows than the data left in a stream of known length can inflate to; ancillary
//   chunks up to 8 MiB.
#pragma once

#include <cstdint>

#include "runtime/pixmap/pixmap.h"
#include "runtime/stream/stream.h"
#include "runtime/stream/url.h"

namespace kiln {

// The most decoded pixel memory a loader takes for one picture.
inline constexpr int64_t kMaxDecodedPixmapBytes = int64_t{256} << 20;

// Run-once initialiser of the pixmap module: starts the core runtime and the stream layer.
void InitPixmapModule();

class TPixmapLoader : public TObject {
 public:
  // Reads from the stream's current position; the empty pointer when the data is not this loader's
  // format. May read any amount before declining, and may let a stream exception escape on a short read.
  virtual Ref<TPixmap> LoadPixmap(const Ref<TStream>& stream) = 0;

  // Links `loader` in front of the list and returns it: the loader registered last is tried first.
  // Each loader module registers its one loader from its initialiser, e.g.
  //   TPixmapLoader::Register(MakeRef<TPixmapLoaderPNG>());
  static Ref<TPixmapLoader> Register(const Ref<TPixmapLoader>& loader);
  const Ref<TPixmapLoader>& Succ() const { return _succ; }

  // The next loader of the list; set by Register.
  Ref<TPixmapLoader> _succ;
};

// The first loader tried (the empty pointer while none is registered).
Ref<TPixmapLoader> PixmapLoaderHead();

// Opens the source readable and offers it to each loader, every time from the same start position. A
// stream exception inside a loader counts as its refusal; other exceptions propagate. The empty
// pointer when the source cannot be opened, cannot report its position, or no loader accepts it.
Ref<TPixmap> PixmapFromUrl(const Url& source);

void InitBmpLoader();
void InitJpegLoader();
void InitPngLoader();
void InitTgaLoader();
void InitPixmapLoaders();

// JPEG of the pixmap converted to RGB; 1 on success, 0 when the URL cannot be opened for writing or
// the encoder or a write fails.
int SavePixmapAsJpeg(const Ref<TPixmap>& pixmap, const Url& url, int quality);
// PNG at zlib level `compression` clamped to 0..9; 1 on success, 0 when the URL cannot be opened or
// the encoder fails.
int SavePixmapAsPng(const Ref<TPixmap>& pixmap, const Url& url, int compression);

// Decoders usable without the registry (a text URL or a stream object); the empty pointer on failure.
Ref<TPixmap> PixmapFromJpeg(const Url& source);
Ref<TPixmap> PixmapFromPng(const Url& source);

}  // namespace kiln
