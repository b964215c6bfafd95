// The loader registry and PixmapFromUrl.
#include "runtime/pixmap/pixmap_formats.h"

#include "runtime/core/registry.h"
#include "runtime/stream/stream_closer.h"
#include "runtime/stream/stream_factory.h"

namespace kiln {
namespace {

Registry<TPixmapLoader, &TPixmapLoader::_succ> pixmapLoaderHead;

}  // namespace

Ref<TPixmapLoader> TPixmapLoader::Register(const Ref<TPixmapLoader>& loader) {
  // A null loader is not linked, but it is still handed back to the caller.
  if (loader) pixmapLoaderHead.PushFront(loader);
  return loader;
}

Ref<TPixmapLoader> PixmapLoaderHead() { return pixmapLoaderHead.Head(); }

Ref<TPixmap> PixmapFromUrl(const Url& source) {
  Ref<TStream> stream = ReadableStreamFromUrl(source);
  if (!stream) return nullptr;
  StreamCloser closer(stream);
  // The start is kept so that each loader begins at the same byte; -1 means the position cannot be
  // reported, so the stream could not be rewound between loaders.
  int64_t start = stream->Pos();
  if (start == -1) return nullptr;
  return pixmapLoaderHead.FirstAnswer([&](TPixmapLoader& loader) -> Ref<TPixmap> {
    // A declining loader may have read any amount, so the stream is moved back to the start before
    // each trial.
    stream->Seek(start);
    try {
      return loader.LoadPixmap(stream);
    } catch (const TStreamException&) {
      return nullptr;
    }
  });
}

}  // namespace kiln
