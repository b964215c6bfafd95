// What damaged fonts cost on the GL path: the payload font in some 250 damaged forms (each table
// cut, emptied, overwritten or misplaced; the fields that size glyphs set to extremes; the file
// truncated; random bytes changed), each loaded as the patcher loads its font and drawn as its
// status screen draws its lines, in a child process of its own with a GL window. Per form: the CPU
// time of the load and two frames (the rasteriser's threads included) and how far the peak resident
// memory grew over it. Printed against the sound font, with the worst forms.
//
// Usage: damaged_font_sweep [font.ttf]   (default: the payload font of the build)
// Without DISPLAY it starts a private Xvfb.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "runtime/draw2d/draw2d.h"
#include "runtime/font/font.h"
#include "runtime/graphics/graphics.h"
#include "runtime/pixmap/pixmap_formats.h"
#include "runtime/stream/resources.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_display.h"

namespace {

// One damaged copy of the font and the name it is reported under.
struct Variant {
  std::string name;
  std::string bytes;
};

struct Cost {
  // -1 marks a figure the child never measured, as when no window opened or the run failed.
  double cpuMs = -1;
  double growthMb = -1;
  int glyphs = 0;
  std::string outcome = "ok";
};

uint32_t Get16(const std::string& b, size_t at) {
  // Big-endian reads, as font files store their numbers; a read that would pass the end gives 0.
  return at + 2 <= b.size() ? (uint32_t{static_cast<unsigned char>(b[at])} << 8) | static_cast<unsigned char>(b[at + 1]) : 0;
}
uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) << 16 | Get16(b, at + 2); }
void Put16(std::string& b, size_t at, uint32_t v) {
  // Writes past the end are dropped, so an edit aimed outside the file leaves the bytes unchanged.
  if (at + 2 > b.size()) return;
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}

struct Table {
  std::string tag;
  size_t record;  // offset of its directory record
  size_t offset;
  size_t length;
};

// Reads the table directory: the table count at byte 4, then 16-byte records from byte 12 holding
// tag, checksum, offset and length; stops early if the file ends inside a record.
std::vector<Table> Tables(const std::string& font) {
  std::vector<Table> tables;
  const uint32_t count = Get16(font, 4);
  for (uint32_t i = 0; i < count; ++i) {
    // Example: the third record (i = 2) starts at 12 + 32 = 44, with its offset at 52 and its
    // length at 56.
    const size_t record = 12 + 16 * size_t{i};
    if (record + 16 > font.size()) break;
    tables.push_back({font.substr(record, 4), record, Get32(font, record + 8), Get32(font, record + 12)});
  }
  return tables;
}

const Table* Find(const std::vector<Table>& tables, const char* tag) {
  for (const Table& t : tables) {
    if (t.tag == tag) return &t;
  }
  return nullptr;
}

std::vector<Variant> DamagedForms(const std::string& font) {
  std::vector<Variant> forms;
  const std::vector<Table> tables = Tables(font);
  // Each form starts from a fresh copy of the sound font, so each edit is the only damage in its
  // form; the edit runs at once, so lambdas may capture loop values by reference.
  auto add = [&](std::string name, auto edit) {
    std::string bytes = font;
    edit(bytes);
    forms.push_back({std::move(name), std::move(bytes)});
  };
  for (const Table& t : tables) {
    // Clamped to the file size, so a table whose recorded extent runs past the end is edited only
    // up to the end.
    const size_t end = std::min(font.size(), t.offset + t.length);
    add(t.tag + " length 0", [&](std::string& b) { Put32(b, t.record + 12, 0); });
    add(t.tag + " length huge", [&](std::string& b) { Put32(b, t.record + 12, 0x7FFFFFF0); });
    add(t.tag + " length halved", [&](std::string& b) { Put32(b, t.record + 12, static_cast<uint32_t>(t.length / 2)); });
    add(t.tag + " offset past the end", [&](std::string& b) { Put32(b, t.record + 8, static_cast<uint32_t>(font.size() + 64)); });
    add(t.tag + " renamed", [&](std::string& b) { b.replace(t.record, 4, "zzzz"); });
    // min(t.offset, end) keeps the range from starting after its end when the table's offset lies
    // past the file.
    add(t.tag + " zeroed", [&](std::string& b) { std::fill(b.begin() + static_cast<std::ptrdiff_t>(std::min(t.offset, end)), b.begin() + static_cast<std::ptrdiff_t>(end), '\0'); });
    add(t.tag + " all 0xFF", [&](std::string& b) { std::fill(b.begin() + static_cast<std::ptrdiff_t>(std::min(t.offset, end)), b.begin() + static_cast<std::ptrdiff_t>(end), '\xFF'); });
    add(t.tag + " every 61st byte flipped", [&](std::string& b) {
      for (size_t at = t.offset; at < end; at += 61) b[at] = static_cast<char>(~b[at]);
    });
  }
  const Table* head = Find(tables, "head");
  const Table* maxp = Find(tables, "maxp");
  const Table* hhea = Find(tables, "hhea");
  const Table* loca = Find(tables, "loca");
  const Table* glyf = Find(tables, "glyf");
  // Writes one 16-bit value at a byte offset within a table; a table the font lacks adds no form.
  auto field = [&](const Table* t, size_t at, uint32_t value, const std::string& name) {
    if (t != nullptr) add(t->tag + " " + name, [&](std::string& b) { Put16(b, t->offset + at, value); });
  };
  for (uint32_t em : {0u, 1u, 16u, 0xFFFFu}) field(head, 18, em, "unitsPerEm " + std::to_string(em));
  for (uint32_t format : {0u, 1u, 7u}) field(head, 50, format, "indexToLocFormat " + std::to_string(format));
  for (size_t at : {36u, 38u, 40u, 42u}) {
    field(head, at, 0x7FFF, "box field " + std::to_string(at) + " 32767");
    field(head, at, 0x8000, "box field " + std::to_string(at) + " -32768");
  }
  for (uint32_t n : {0u, 1u, 0xFFFFu}) field(maxp, 4, n, "numGlyphs " + std::to_string(n));
  for (uint32_t n : {0u, 1u, 0xFFFFu}) field(hhea, 34, n, "numberOfHMetrics " + std::to_string(n));
  for (size_t at : {4u, 6u, 8u, 10u}) {
    field(hhea, at, 0x7FFF, "metric " + std::to_string(at) + " 32767");
    field(hhea, at, 0x8000, "metric " + std::to_string(at) + " -32768");
  }
  if (loca != nullptr) {
    // An indexToLocFormat of 1 means 32-bit loca entries; anything else is read as 16-bit entries
    // here.
    const bool longOffsets = head != nullptr && Get16(font, head->offset + 50) == 1;
    const size_t step = longOffsets ? 4 : 2;
    add("loca every offset huge", [&](std::string& b) {
      // Starts at the second entry, so glyph 0 keeps its start while every later offset points far
      // beyond the glyf table.
      for (size_t at = loca->offset + step; at + step <= loca->offset + loca->length; at += step) {
        longOffsets ? Put32(b, at, 0x7FFFFFF0) : Put16(b, at, 0xFFFF);
      }
    });
    add("loca offsets reversed", [&](std::string& b) {
      // Swaps whole entries end for end, keeping each entry's own bytes in order.
      const size_t n = loca->length / step;
      for (size_t i = 0; i < n / 2; ++i) {
        for (size_t k = 0; k < step; ++k) std::swap(b[loca->offset + i * step + k], b[loca->offset + (n - 1 - i) * step + k]);
      }
    });
  }
  if (glyf != nullptr && loca != nullptr && head != nullptr) {
    // Every glyph's outline: contour counts at the extremes, or one component that is itself.
    const bool longOffsets = Get16(font, head->offset + 50) == 1;
    std::vector<size_t> starts;
    for (size_t at = loca->offset; at + (longOffsets ? 4 : 2) <= loca->offset + loca->length; at += longOffsets ? 4 : 2) {
      // Short loca entries hold half the byte offset, hence the doubling: an entry of 100 means
      // byte 200 of glyf.
      starts.push_back(glyf->offset + (longOffsets ? Get32(font, at) : Get16(font, at) * 2));
    }
    // A glyph's first 16 bits are its contour count; starts that lie past the file are skipped by
    // Put16.
    add("glyf contour counts 32767", [&](std::string& b) { for (size_t s : starts) Put16(b, s, 0x7FFF); });
    add("glyf glyphs composite of themselves", [&](std::string& b) {
      for (size_t i = 0; i + 1 < starts.size(); ++i) {
        // Glyphs under 16 bytes, empty ones included, have no room for a component record and are
        // left alone.
        if (starts[i + 1] - starts[i] < 16) continue;
        // 0xFFFF reads as -1 contours, which marks a composite glyph; the component's glyph index
        // at byte 12 is the glyph's own index.
        Put16(b, starts[i], 0xFFFF);
        Put16(b, starts[i] + 10, 0x0020);  // flags: more components follow
        Put16(b, starts[i] + 12, static_cast<uint32_t>(i));
      }
    });
    add("glyf coordinates all 0x7F", [&](std::string& b) {
      for (size_t i = 0; i + 1 < starts.size(); ++i) {
        // Every third byte from byte 10 up to the next glyph's start.
        for (size_t at = starts[i] + 10; at < starts[i + 1]; at += 3) b[at] = '\x7F';
      }
    });
  }
  // Nine truncations keeping 10% to 90% of the file: a 1000-byte font cut at 30% keeps 300 bytes.
  for (int tenth = 1; tenth <= 9; ++tenth) {
    forms.push_back({"cut at " + std::to_string(tenth * 10) + "%", font.substr(0, font.size() * static_cast<size_t>(tenth) / 10)});
  }
  // A fixed seed, so every run of the sweep builds the same random forms.
  std::mt19937 random(251);
  // Random forms fill the list to 251 in all; each changes one byte per 2000 of the file (a
  // 300000-byte font gets 150 changes), and all draw in turn from one generator.
  for (int i = 0; forms.size() < 251; ++i) {
    add("random bytes, seed step " + std::to_string(i), [&](std::string& b) {
      for (size_t k = 0; k < b.size() / 2000; ++k) b[random() % b.size()] = static_cast<char>(random());
    });
  }
  return forms;
}

double CpuMs() {
  timespec t;
  // Process CPU time counts every thread of the process, the rasteriser's threads included.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// In the child: the patcher's font load and two frames of its status lines.
void Measure(const std::string& bytes, int out) {
  using namespace kiln;
  InitPixmapLoaders();
  InitFreeTypeFontModule();
  InitGLDraw2DModule();
  Cost cost;
  // A child without a window still reports, with its figures left at -1.
  if (!OpenGraphicsWindow(640, 480, 0, 0, 0)) {
    cost.outcome = "no window";
  } else {
    AddEmbeddedResource(Text("variant.ttf"), bytes.data(), static_cast<int32_t>(bytes.size()));
    const Text lines[] = {Text("v1.3"), Text::FromUtf8("Falsches Verzeichnis! Kopiere diesen Patch in deinen Vellmora Ordner."),
                          Text::FromUtf8("Fertig! Drücke eine Taste zum Beenden.")};
    // One frame of text in the built-in font first: the rasteriser's first shaders and buffers
    // are no font's cost.
    ClearScreen();
    DrawTextLine(lines[1], 10, 5);
    PresentFrame(0);
    // Timing starts only after the warm-up frame, so the figures cover just the load and two
    // frames.
    const double start = CpuMs();
    const int64_t growth = test::PeakMemoryGrowth([&] {
      Ref<TImageFont> font = OpenImageFont(Text("incbin::variant.ttf"), 14, 5);
      // A font that does not open ends the measurement with 0 glyphs; the outcome stays ok.
      if (!font) return;
      UseImageFont(font);
      for (int frame = 0; frame < 2; ++frame) {
        ClearScreen();
        DrawTextLine(lines[0], 590, 5);
        DrawTextLine(lines[1], 10, 5);
        DrawTextLine(lines[2], 10, 460);
        PresentFrame(0);
      }
      // Read inside the measured block while the font reference is still held.
      cost.glyphs = font->CountGlyphs();
    });
    cost.cpuMs = CpuMs() - start;
    cost.growthMb = static_cast<double>(growth) / (1 << 20);
  }
  char line[128];
  // One line of CPU milliseconds, growth in MB, glyph count and outcome, parsed back by Run in the
  // parent.
  const int n = std::snprintf(line, sizeof line, "%.3f %.3f %d %s\n", cost.cpuMs, cost.growthMb, cost.glyphs, cost.outcome.c_str());
  // A short write exits with 3, which the parent reports as a failed run.
  if (write(out, line, static_cast<size_t>(n)) != n) _exit(3);
  // The child ends here without returning into the parent's loop or running exit handlers.
  _exit(0);
}

Cost Run(const std::string& bytes) {
  int fds[2];
  if (pipe(fds) != 0) return {.outcome = "no pipe"};
  const pid_t child = fork();
  // Measure always ends with _exit, so the child never comes back from it.
  if (child == 0) {
    close(fds[0]);
    Measure(bytes, fds[1]);
  }
  // The parent closes its write end so that read sees end of file once the child exits.
  close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  Cost cost;
  // A crash or nonzero exit is reported by signal number or as failed, its figures left at -1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    cost.outcome = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "failed";
    return cost;
  }
  char outcome[64] = {};
  // The outcome is read as a single word.
  std::sscanf(text.c_str(), "%lf %lf %d %63s", &cost.cpuMs, &cost.growthMb, &cost.glyphs, outcome);
  cost.outcome = outcome;
  return cost;
}

}  // namespace

int main(int argc, char** argv) {
  // The font comes from the first argument, else from the build's payload folder.
  const std::string path = argc > 1 ? argv[1] : KILN_BINARY_DIR "/payload/data/arial.ttf";
  std::ifstream in(path, std::ios::binary);
  const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Under 12 bytes there is no room for the header before the table directory; such a file, or one
  // that cannot be read, stops the sweep with 2.
  if (font.size() < 12) {
    std::fprintf(stderr, "cannot read the font %s\n", path.c_str());
    return 2;
  }
  if (!kiln::test::EnsureDisplay()) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  // The sound font three times (the median is the reference), then every damaged form.
  std::vector<double> soundCpu;
  double soundGrowth = 0;
  // Three runs of the unchanged font: after sorting, index 1 is the median CPU time, while the
  // growth kept is the largest of the three.
  for (int i = 0; i < 3; ++i) {
    const Cost c = Run(font);
    soundCpu.push_back(c.cpuMs);
    soundGrowth = std::max(soundGrowth, c.growthMb);
  }
  std::sort(soundCpu.begin(), soundCpu.end());
  const std::vector<Variant> forms = DamagedForms(font);
  std::vector<std::pair<Cost, const Variant*>> costs;
  int failed = 0, loaded = 0;
  for (const Variant& form : forms) {
    const Cost c = Run(form.bytes);
    // Any outcome other than ok counts as a failure, and any run that reported glyphs counts as
    // loaded.
    failed += c.outcome != "ok";
    loaded += c.glyphs > 0;
    costs.push_back({c, &form});
  }
  // Sorts all costs descending by the given figure, prints the top five and returns the largest
  // value; each call reorders costs.
  auto worst = [&](auto key, const char* what) {
    std::sort(costs.begin(), costs.end(), [&](const auto& a, const auto& b) { return key(a.first) > key(b.first); });
    std::printf("\nworst by %s:\n", what);
    for (size_t i = 0; i < 5 && i < costs.size(); ++i) {
      std::printf("  %-44s %8.1f ms %8.1f MB %6d glyphs\n", costs[i].second->name.c_str(), costs[i].first.cpuMs,
                  costs[i].first.growthMb, costs[i].first.glyphs);
    }
    return key(costs[0].first);
  };
  std::printf("%zu damaged forms of %s (%zu bytes); %d load as fonts, %d runs did not end well\n", forms.size(),
              path.c_str(), font.size(), loaded, failed);
  std::printf("sound font: %.1f ms CPU (median of 3), %.1f MB peak growth\n", soundCpu[1], soundGrowth);
  const double cpu = worst([](const Cost& c) { return c.cpuMs; }, "CPU time");
  const double memory = worst([](const Cost& c) { return c.growthMb; }, "peak memory growth");
  std::printf("\n%-36s %10s %10s %7s\n", "figure", "worst", "sound", "ratio");
  std::printf("%-36s %10.1f %10.1f %7.2f\n", "CPU of load and two frames (ms)", cpu, soundCpu[1], cpu / soundCpu[1]);
  std::printf("%-36s %10.1f %10.1f\n", "peak memory growth (MB)", memory, soundGrowth);
  std::printf("\nGoals: worst form <= 500 ms and <= 64 MB; any font <= 1.5x the sound font's CPU.\n");
  // Runs that did not end well are listed in the order the last sort left, by memory growth.
  for (const auto& [c, form] : costs) {
    if (c.outcome != "ok") std::printf("did not end well: %s (%s)\n", form->name.c_str(), c.outcome.c_str());
  }
  // Exits with 1 when any run's outcome was not ok, else 0.
  return failed == 0 ? 0 : 1;
}
