/*
 * Tests the system module outside any window: the bare driver class, how addresses become URLs,
 * opening them through whatever xdg-open comes first on PATH, the date and clock texts, and calls
 * posted to the main thread. FakeOpener changes PATH for its lifetime, so OpenAddress runs a shell
 * script the test wrote. That script's exit code, or the file it writes, shows what the module did
 * and passed on. The last test uses two globals set from posted calls to see in which pump each
 * call runs.
 */
#include "runtime/system/system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>

#include "runtime/core/exceptions.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

// Each of these ten operations throws TNullMethodException on the base driver class.
TEST(SystemDriver, BareDriverRaisesNullMethodForEveryOperation) {
  Ref<TSystemDriver> driver = MakeRef<TSystemDriver>();
  EXPECT_THROW(driver->Poll(), TNullMethodException);
  EXPECT_THROW(driver->Wait(), TNullMethodException);
  EXPECT_THROW(driver->MoveMouse(1, 2), TNullMethodException);
  EXPECT_THROW(driver->SetMouseVisible(0), TNullMethodException);
  EXPECT_THROW(driver->Notify("a", 0), TNullMethodException);
  EXPECT_THROW(driver->Confirm("a", 0), TNullMethodException);
  EXPECT_THROW(driver->Proceed("a", 0), TNullMethodException);
  EXPECT_THROW(driver->RequestFile("a", "b", 0, "c"), TNullMethodException);
  EXPECT_THROW(driver->RequestDir("a", "b"), TNullMethodException);
  EXPECT_THROW(driver->OpenURL("a"), TNullMethodException);
}

TEST(SystemModule, AddressesAreNormalisedBeforeOpening) {
  InitSystemModule();
  test::TempDir dir;
  std::string folder = dir.Path();
  test::WriteFileBytes(folder + "/page.html", "<p>");
  Text page = Text::FromUtf8(folder + "/page.html");
  struct Case {
    Text url;
    Text expected;
  };
  const Case cases[] = {
      {"http://example.com/a#b", "http://example.com/a#b"},
      {"HTTPS://example.com", "HTTPS://example.com"},
      {"File:/tmp/x", "File:/tmp/x"},
      {"www.example.com", "http://www.example.com"},
      {"www.example.com#top", "http://www.example.com#top"},
      {page, Text("file:") + page},
      {page + "#section", Text("file:") + page + "#section"},
      {Text::FromUtf8(folder), Text("file:") + Text::FromUtf8(folder)},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeAddress(c.url), c.expected) << c.url.ToUtf8();
}

// Puts a fake xdg-open with the shell `body` first on PATH while it lives.
class FakeOpener {
 public:
  // PATH is saved, or empty when unset, before it is changed, so the destructor can put it back.
  explicit FakeOpener(const std::string& body) : oldPath_(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "") {
    std::string script = dir_ / "xdg-open";
    test::WriteFileBytes(script, "#!/bin/sh\n" + body + "\n");
    chmod(script.c_str(), 0755);
    // The fake folder goes first, so its xdg-open is found before any other.
    setenv("PATH", (dir_.Path().string() + ":" + oldPath_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", oldPath_.c_str(), 1); }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;
  // Gives a path inside the fake folder, where the second script writes its file.
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  test::TempDir dir_;
  std::string oldPath_;
};

// An opener that exits 4 gives 0. One that succeeds gives 1, and its recorded argument shows the
// address was normalised first. One that sleeps 30 s still gives 1 in under 10 s, so OpenAddress
// does not wait for the opener to finish.
TEST(SystemModule, OpenAddressReportsWhetherTheDesktopTookIt) {
  InitSystemModule();
  {
    FakeOpener opener("exit 4");
    EXPECT_EQ(OpenAddress("http://example.com"), 0);
  }
  {
    // The script stores its first argument in a file named seen beside itself.
    FakeOpener opener("printf '%s' \"$1\" > \"$(dirname \"$0\")/seen\"");
    EXPECT_EQ(OpenAddress("www.example.com"), 1);
    EXPECT_EQ(test::ReadFileBytes(opener / "seen"), "http://www.example.com");
  }
  {
    // Some openers run the browser in the foreground until it closes; the program goes on.
    FakeOpener opener("sleep 30");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenAddress("http://example.com"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

// True when `text` fits `pattern`: '9' a digit, 'A' an upper-case and 'a' a lower-case letter,
// anything else itself.
bool Fits(const std::string& text, const std::string& pattern) {
  // Lengths must match first, so a missing or extra character fails.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Cast to unsigned char, because the ctype functions accept only unsigned char values or EOF.
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = pattern[i] == '9' ? std::isdigit(c) != 0
              : pattern[i] == 'A' ? std::isupper(c) != 0
              : pattern[i] == 'a' ? std::islower(c) != 0
                                  : text[i] == pattern[i];
    if (!ok) return false;
  }
  return true;
}

// Checked by shape only, since the values change: a two-digit day, a capitalised three-letter
// month, a four-digit year, and hours, minutes and seconds as two digits each.
TEST(SystemModule, DateAndClockTexts) {
  std::string today = TodayText().ToUtf8();
  std::string clock = ClockText().ToUtf8();
  EXPECT_TRUE(Fits(today, "99 Aaa 9999")) << today;
  EXPECT_TRUE(Fits(clock, "99:99:99")) << clock;
}

int callsRun = 0;
// -1 until PumpInsideACall runs, so "never ran" can be told apart from "ran and saw 0".
int callsDuringNestedPump = -1;

void CountCall(TObject*, int) { ++callsRun; }

// Runs inside a pump. It posts one more call and pumps again; because pumping does not nest, the
// count here stays the same.
void PumpInsideACall(TObject*, int) {
  PostMainThreadCall(CountCall, nullptr, 0);
  int before = callsRun;
  // Already inside a pump: neither of these may pump again.
  PumpSystemEvents();
  AwaitSystemEvents();
  callsDuringNestedPump = callsRun - before;
}

// The first pump runs PumpInsideACall, whose nested pump and wait run nothing. The call it posted
// waits until the second pump, so callsRun goes from 0 to 1.
TEST(SystemModule, PumpingDoesNotNestAndPostedCallsRunInTheNextPump) {
  InitSystemModule();
  callsRun = 0;
  PostMainThreadCall(PumpInsideACall, nullptr, 0);
  PumpSystemEvents();
  EXPECT_EQ(callsDuringNestedPump, 0);
  EXPECT_EQ(callsRun, 0);
  PumpSystemEvents();
  EXPECT_EQ(callsRun, 1);
}

}  // namespace
}  // namespace kiln
