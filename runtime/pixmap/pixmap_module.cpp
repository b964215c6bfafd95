/*
 * Every format initialiser calls this first, so the core and stream modules start before any
 * loader registers.
 */
#include "runtime/pixmap/pixmap_formats.h"

#include "runtime/core/run_once.h"
#include "runtime/core/runtime.h"
#include "runtime/stream/stream_module.h"

namespace kiln {

void InitPixmapModule() {
  RunOnce([] {
    InitCoreModule();
    InitStreamModule();
  });
}

}  // namespace kiln
