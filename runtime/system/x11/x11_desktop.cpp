/*
 * Runs desktop helper programs as child processes and reads their answers. The requesters look on
 * PATH for zenity, then kdialog, and build that program's arguments, turning the extension list
 * into its filter syntax. They run it through a pipe with RunProgram and take the first line of
 * its output when it exits with status 0. OpenWithDesktop starts xdg-open without a pipe and polls
 * it for up to two seconds; an opener still running after that is left to a detached thread that
 * reaps it. A helper that can't be found, started or finished shows up as empty text or false, not
 * as an error.
 */
#include "runtime/system/x11/x11_desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// The process environment, handed unchanged to each spawned helper so it sees the same DISPLAY and
// PATH.
extern char** environ;

namespace kiln::x11 {
namespace {

// How long OpenWithDesktop waits for xdg-open to answer.
constexpr int kOpenerAnswerMillis = 2000;

// Tests each PATH entry for an executable file called `name`, the same directories posix_spawnp
// searches. An empty entry, as in "/bin::/usr/bin" or a trailing ':', stands for the current
// directory.
bool ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs(path);
  size_t start = 0;
  // The <= lets a trailing ':' still yield a final empty entry: "/usr/bin:" gives "/usr/bin" and
  // then ".".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Starts the program with `args` (args[0] is its name), its standard output into `outputFd` when
// that is not -1. Returns its process id, or -1 when it could not be started.
pid_t StartProgram(const std::vector<std::string>& args, int outputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes outputFd; dup2 onto descriptor 1 leaves the copy without
  // the close-on-exec flag that the pipe end carries.
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  std::vector<char*> argv;
  // posix_spawnp wants non-const char pointers and a nullptr-terminated array; the strings in
  // `args` outlive the call.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The p variant searches PATH for argv[0]; a nonzero result means no child was created, and
  // `pid` is then not used.
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// A child ended by a signal gives -1, so callers treat it like a failure.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Runs the program with `args`, collects its standard output and returns its exit status, or -1
// when it could not be started.
int RunProgram(const std::vector<std::string>& args, std::string* output) {
  int fds[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 copy, so no stray
  // write end holds the pipe open.
  if (output != nullptr && pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = StartProgram(args, fds[1]);
  // The parent's write end must be closed before reading, or read would never see end of file.
  if (output != nullptr) close(fds[1]);
  if (pid < 0) {
    if (output != nullptr) close(fds[0]);
    return -1;
  }
  if (output != nullptr) {
    char buffer[4096];
    ssize_t count = 0;
    // Reads until end of file, which comes once every holder of the write end has exited or closed
    // it; an interrupted read is retried, any other error stops reading.
    while ((count = read(fds[0], buffer, sizeof buffer)) != 0) {
      if (count < 0) {
        if (errno == EINTR) continue;
        break;
      }
      output->append(buffer, static_cast<size_t>(count));
    }
    close(fds[0]);
  }
  int status = 0;
  // Reaps the child so it leaves no zombie, retrying waits cut short by signals.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitStatus(status);
}

Text FirstLine(const std::string& output) {
  // The path is printed followed by a newline; when there is none, find gives npos and the whole
  // output is kept.
  std::string line = output.substr(0, output.find('\n'));
  try {
    return Text::FromUtf8(line);
  } catch (const Text&) {
    // A Text thrown by the conversion is reported as no choice.
    return Text();
  }
}

struct FilterGroup {
  std::string description;
  std::vector<std::string> extensions;
};

// "Images:png,jpg;Text:txt" or "png,jpg" as groups.
std::vector<FilterGroup> ParseExtensions(const std::string& list) {
  std::vector<FilterGroup> groups;
  size_t start = 0;
  // Example: "Images:png,jpg;Text:txt" gives {Images: png, jpg} and {Text: txt}; "png,,jpg" gives
  // {Files: png, jpg}, the empty piece dropped. A group left with no extensions is skipped.
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string group = list.substr(start, end - start);
    start = end + 1;
    FilterGroup parsed;
    size_t colon = group.find(':');
    std::string exts = group;
    parsed.description = "Files";
    if (colon != std::string::npos) {
      parsed.description = group.substr(0, colon);
      exts = group.substr(colon + 1);
    }
    size_t at = 0;
    // The <= keeps the piece after the last comma.
    while (at <= exts.size()) {
      size_t comma = exts.find(',', at);
      if (comma == std::string::npos) comma = exts.size();
      std::string ext = exts.substr(at, comma - at);
      if (!ext.empty()) parsed.extensions.push_back(ext);
      at = comma + 1;
    }
    if (!parsed.extensions.empty()) groups.push_back(parsed);
  }
  return groups;
}

}  // namespace

Text RunFileRequester(const Text& title, const Text& extensions, bool save, const Text& path) {
  std::vector<FilterGroup> groups = ParseExtensions(extensions.ToUtf8());
  std::vector<std::string> args;
  if (ProgramOnPath("zenity")) {
    args = {"zenity", "--file-selection", "--title=" + title.ToUtf8()};
    if (save) {
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
    }
    if (!path.IsEmpty()) args.push_back("--filename=" + path.ToUtf8());
    for (const FilterGroup& group : groups) {
      // zenity takes one --file-filter per group, such as "Images | *.png *.jpg".
      std::string filter = "--file-filter=" + group.description + " |";
      for (const std::string& ext : group.extensions) filter += " *." + ext;
      args.push_back(filter);
    }
  } else if (ProgramOnPath("kdialog")) {
    std::string filter;
    for (const FilterGroup& group : groups) {
      if (!filter.empty()) filter += "\n";
      // kdialog takes all groups in one argument, lines like "*.png *.jpg |Images" joined by
      // newlines.
      for (const std::string& ext : group.extensions) filter += "*." + ext + " ";
      filter += "|" + group.description;
    }
    args = {"kdialog", "--title", title.ToUtf8(), save ? "--getsavefilename" : "--getopenfilename",
            path.IsEmpty() ? "." : path.ToUtf8()};
    if (!filter.empty()) args.push_back(filter);
  } else {
    return Text();
  }
  std::string output;
  // A nonzero status or a failed start gives the empty text.
  if (RunProgram(args, &output) != 0) return Text();
  return FirstLine(output);
}

Text RunFolderRequester(const Text& title, const Text& path) {
  std::vector<std::string> args;
  std::string start = path.IsEmpty() ? "." : path.ToUtf8();
  if (ProgramOnPath("zenity")) {
    args = {"zenity", "--file-selection", "--directory", "--title=" + title.ToUtf8(), "--filename=" + start + "/"};
  } else if (ProgramOnPath("kdialog")) {
    args = {"kdialog", "--title", title.ToUtf8(), "--getexistingdirectory", start};
  } else {
    return Text();
  }
  std::string output;
  if (RunProgram(args, &output) != 0) return Text();
  return FirstLine(output);
}

bool OpenWithDesktop(const Text& url) {
  // An empty address or no xdg-open on PATH: nothing is started.
  if (url.IsEmpty() || !ProgramOnPath("xdg-open")) return false;
  pid_t pid = StartProgram({"xdg-open", url.ToUtf8()}, -1);
  if (pid < 0) return false;
  // Without a desktop environment xdg-open runs the browser itself and returns only when it
  // closes. A refusal comes at once; an opener still running after a while has taken the address.
  for (int waited = 0; waited < kOpenerAnswerMillis; waited += 10) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // The opener finished in time, so its exit status tells whether it accepted the address.
    if (done == pid) return ExitStatus(status) == 0;
    // An error other than an interruption means the child can't be waited for, counted as a
    // refusal.
    if (done < 0 && errno != EINTR) return false;
    usleep(10 * 1000);
  }
  // The opener is still running; a detached thread waits for it so it is reaped when it ends,
  // without holding up the caller.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace kiln::x11
