/*
 * Starts the patcher as a child process from a scratch working directory, watches its window over
 * a second X connection, and judges a captured 640 x 480 frame of its status screen against the
 * background picture decoded from the payload folder. StartedProgram owns the scratch directory,
 * the optional copy of the executable and the child, and its destructor kills the child before
 * deleting the copy. Watcher holds the one display connection that the window waits and grabs go
 * through. ExpectShotShows splits the frame into text boxes, where it counts light pixels that
 * differ from the background, and the rest, which must match the background wherever the
 * background is not black.
 */
#include "tests/app/x11/patcher_watch.h"

#include <algorithm>
#include <cstdlib>

#include "app/manifest.h"
#include "runtime/filesystem/filesystem.h"
#include "runtime/pixmap/pixmap_formats.h"
#include "tests/app/game_folder_fixture.h"
#include "tests/support/test_display.h"
#include "tools/screenshot/x_window.h"

namespace zunto::test {

namespace fs = std::filesystem;
using kiln::test::ReadFileBytes;

StartedProgram::StartedProgram(const fs::path& program, const fs::path& folder, StartOptions options)
    : exe_(folder / program.filename()), copied_(options.copy) {
  // The copy is made before the child starts, so the path passed to it exists; overwrite_existing
  // lets a folder that already holds a file of that name be reused.
  if (copied_) fs::copy_file(program, exe_, fs::copy_options::overwrite_existing);
  // Gives every user read, write and search rights on the scratch working directory, for the case
  // where options.unprivileged starts the child without the test's privileges.
  fs::permissions(elsewhere_.Path(), fs::perms(0777));
  kiln::test::ChildOptions child;
  child.unprivileged = options.unprivileged;
  // RLIMIT_FSIZE caps how large a file the child may write; RLIM_INFINITY, the StartOptions
  // default, leaves it unlimited.
  child.limits = {{RLIMIT_FSIZE, options.fileSizeLimit}};
  // kNone removes DISPLAY, and kUnreachable points it at display :1999; kShared sets no
  // environment entry here.
  if (options.display == StartOptions::Display::kNone) child.environment = {{"DISPLAY", std::nullopt}};
  if (options.display == StartOptions::Display::kUnreachable) child.environment = {{"DISPLAY", ":1999"}};
  child.workingDir = elsewhere_.Path();
  child.captureOutput = true;
  std::vector<std::string> command = options.launcher;
  // The executable's path goes after any launcher words, so a launcher receives it as its last
  // argument.
  command.push_back(exe_.string());
  process_ = kiln::test::ChildProcess::Start(command, child);
}

StartedProgram::~StartedProgram() {
  // Killing first means the copy is no longer in use when it is removed; elsewhere_ is destroyed
  // only after this body, being the first-declared member.
  process_->Kill();
  if (copied_) fs::remove(exe_);
}

int StartedProgram::ExitCodeWithin(int ms) {
  if (!process_->WaitFor(ms)) return -1;
  // WaitFor false within ms gives -1; a nonzero signal gives -2, so a killed child never reports a
  // plain exit code.
  return process_->Signal() != 0 ? -2 : process_->ExitCode();
}

// When EnsureDisplay fails, display_ stays null, and callers check display() against null before
// using the watcher.
Watcher::Watcher() : display_(kiln::test::EnsureDisplay() ? XOpenDisplay(nullptr) : nullptr) {}

Watcher::~Watcher() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

Window Watcher::AwaitPatcherWindow(int timeoutMs) { return xwindow::AwaitWindow(display_, kCaption, timeoutMs); }

bool Watcher::AwaitFirstFrames(Window window) { return bool(xwindow::GrabSettledWindow(display_, window, 5000)); }

bool Watcher::WindowGone(int timeoutMs) { return xwindow::AwaitNoWindow(display_, kCaption, timeoutMs); }

namespace {

// The background picture as the program's own decoder makes it, as RGB.
kiln::Ref<kiln::TPixmap> DecodedBackground() {
  kiln::InitFileSystemModule();
  kiln::InitPixmapLoaders();
  // Decoded and converted to RGB888 once, on the first call, and then shared by every later call
  // for the rest of the process.
  static kiln::Ref<kiln::TPixmap> background =
      kiln::PixmapFromJpeg(kiln::Text::FromUtf8(std::string(ZUNTO_PAYLOAD_ROOT) + "/data/hg_grafik.jpg"))
          ->Convert(kiln::FormatRGB888);
  return background;
}

struct Box {
  int x0, y0, x1, y1;
  // Half-open: {0, 0, 580, 24} covers x 0 to 579 and y 0 to 23.
  bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Where the status screen may draw text: the version label, the three top lines, the bottom line.
constexpr Box kVersionLabel{585, 0, 640, 24};
// The first top line stops at x 580, leaving room for the version label, which starts at 585.
constexpr Box kTopLine[3] = {{0, 0, 580, 24}, {0, 24, 640, 44}, {0, 44, 640, 64}};
constexpr Box kBottomLine{0, 455, 640, 480};

// Light pixels well away from the background: text drawn in white.
int TextPixels(const kiln::Ref<kiln::TPixmap>& shot, const Box& box) {
  const kiln::Ref<kiln::TPixmap> bg = DecodedBackground();
  int count = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      const uint8_t* s = shot->PixelPtr(x, y);
      const uint8_t* b = bg->PixelPtr(x, y);
      // A pixel counts only if it is light in all three channels and its summed difference from
      // the background exceeds 90; e.g. background (120,120,120) under shot (200,200,200) differs
      // by 240 and counts.
      const bool light = s[0] > 150 && s[1] > 150 && s[2] > 150;
      const bool changed = std::abs(s[0] - b[0]) + std::abs(s[1] - b[1]) + std::abs(s[2] - b[2]) > 90;
      count += light && changed;
    }
  }
  return count;
}

// Pixels outside every text box that differ from the background where it is not black (black is
// masked and shows whatever the back buffer held).
int BackgroundMismatches(const kiln::Ref<kiln::TPixmap>& shot) {
  const kiln::Ref<kiln::TPixmap> bg = DecodedBackground();
  int count = 0;
  // Reads the full 640 x 480 area, so the caller must have checked the shot's size first, as
  // ExpectShotShows does.
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      // y < 64 skips the whole band of the three top lines, including the gap between x 580 and
      // 585 beside the version label.
      if (kVersionLabel.Holds(x, y) || kBottomLine.Holds(x, y) || y < 64) continue;
      const uint8_t* s = shot->PixelPtr(x, y);
      const uint8_t* b = bg->PixelPtr(x, y);
      if (b[0] == 0 && b[1] == 0 && b[2] == 0) continue;
      // Each channel may drift by up to 6 before the pixel counts as a mismatch.
      count += std::abs(s[0] - b[0]) > 6 || std::abs(s[1] - b[1]) > 6 || std::abs(s[2] - b[2]) > 6;
    }
  }
  return count;
}

}  // namespace

std::string PayloadFile(int manifestIndex) {
  const std::string source = PayloadManifest()[static_cast<size_t>(manifestIndex)].resource;
  // substr(2) drops the first two characters of the manifest's resource name before it is joined
  // below ZUNTO_PAYLOAD_ROOT; MissingPayloadFiles builds the same path.
  return ReadFileBytes(fs::path(ZUNTO_PAYLOAD_ROOT) / source.substr(2));
}


void ExpectShotShows(const kiln::Ref<kiln::TPixmap>& shot, const std::vector<int>& topLines, const char* what) {
  SCOPED_TRACE(what);
  // Checking the decode first makes a missing background show as such instead of as mismatches;
  // ASSERT returns from this function only.
  ASSERT_TRUE(DecodedBackground()) << "cannot decode the background picture below " << ZUNTO_PAYLOAD_ROOT;
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 640);
  ASSERT_EQ(shot->height, 480);
  EXPECT_EQ(BackgroundMismatches(shot), 0);
  EXPECT_GT(TextPixels(shot, kVersionLabel), 20);
  EXPECT_GT(TextPixels(shot, kBottomLine), 100);
  // Lines named in topLines need more than 100 text pixels and the others none, so {0} allows text
  // only on the first line.
  for (int line = 0; line < 3; ++line) {
    const bool shown = std::find(topLines.begin(), topLines.end(), line) != topLines.end();
    if (shown) EXPECT_GT(TextPixels(shot, kTopLine[line]), 100) << "top line " << line;
    else EXPECT_EQ(TextPixels(shot, kTopLine[line]), 0) << "top line " << line;
  }
}

void ExpectScreenShows(Watcher& watcher, Window window, const std::vector<int>& topLines, const char* what) {
  XWindowAttributes attributes;
  // Without attributes there is no window to grab, so the frame checks are skipped.
  ASSERT_TRUE(XGetWindowAttributes(watcher.display(), window, &attributes)) << what;
  ExpectShotShows(xwindow::GrabSettledWindow(watcher.display(), window, 5000), topLines, what);
}

std::vector<std::string> MissingPayloadFiles() {
  std::vector<std::string> missing;
  for (const ExpectedFile& file : ExportedFiles()) {
    const std::string source = PayloadManifest()[static_cast<size_t>(file.manifestIndex)].resource;
    // Records the manifest's resource name, not the joined path.
    if (!fs::is_regular_file(fs::path(ZUNTO_PAYLOAD_ROOT) / source.substr(2))) missing.push_back(source);
  }
  return missing;
}

}  // namespace zunto::test
