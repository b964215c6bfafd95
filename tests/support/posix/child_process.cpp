/*
 * Runs test code in a forked child process. Launch forks, and the child applies its ChildOptions:
 * output capture into files, working folder, resource limits, environment, and a switch to the
 * "nobody" user. The child then runs the body and leaves through _exit with the body's result, or
 * with a fixed code when setup fails or an exception escapes. The parent keeps the pid and a
 * temporary folder for captured output. WaitFor, Wait and Kill reap the child once and store its
 * raw wait status, which ExitCode and Signal read. Start runs a program with execv along the same
 * path, and RunInChild and RunProgram wrap launch, waiting and collecting results.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/temp_dir.h"

namespace kiln::test {
namespace {

// The user tests switch to; 65534 where the system has no "nobody" entry.
std::pair<uid_t, gid_t> Nobody() {
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? std::pair<uid_t, gid_t>(nobody->pw_uid, nobody->pw_gid)
                           : std::pair<uid_t, gid_t>(65534, 65534);
}

// In the child, before its work: false when anything of `options` could not be applied.
bool SetUpChild(const ChildOptions& options, const std::filesystem::path& outputDir, std::pair<uid_t, gid_t> user) {
  // Files named out and err in the output folder are created or emptied and replace descriptors 1
  // and 2, so Out and Err can read back what the child printed.
  if (options.captureOutput) {
    int out = open((outputDir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open((outputDir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) return false;
  }
  // An empty working folder leaves the child where the parent was.
  if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) return false;
  for (const auto& [resource, value] : options.limits) {
    // Soft and hard limits are both set to the same value.
    rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    if (setrlimit(resource, &limit) != 0) return false;
  }
  for (const auto& [name, value] : options.environment) {
    // A value of none removes the variable, so a child can run without DISPLAY, for example.
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // Runs last, so the steps above still have the parent's rights. The group is changed before the
  // user, because after dropping the user id the process may no longer change its group.
  if (options.unprivileged && (setgid(user.second) != 0 || setuid(user.first) != 0)) return false;
  return true;
}

}  // namespace

// True only when running as root and the system has a "nobody" entry, both of which the switch in
// SetUpChild relies on.
bool CanRunUnprivileged() { return getuid() == 0 && getpwnam("nobody") != nullptr; }

std::unique_ptr<ChildProcess> ChildProcess::Launch(const std::function<int()>& body, const ChildOptions& options) {
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->outputs_ = std::make_unique<TempDir>();
  // Lets everyone write the output folder, so a child switched to nobody can still create its out
  // and err files.
  if (options.unprivileged) chmod(child->OutputDir().c_str(), 0777);
  // Looked up in the parent, so the child makes no getpwnam call between fork and its work.
  const std::pair<uid_t, gid_t> user = Nobody();
  // Flushes every stdio output stream, so text buffered before fork is not written a second time
  // by the child.
  std::fflush(nullptr);
  child->pid_ = fork();
  if (child->pid_ == 0) {
    // In the child. _exit skips atexit handlers and stdio flushing, so the parent's buffered state
    // is not run or written again.
    if (!SetUpChild(options, child->OutputDir(), user)) _exit(kChildSetUpFailed);
    // Stays kChildThrew when the body throws, because the catch leaves it unchanged.
    int code = kChildThrew;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  return child;
}

std::unique_ptr<ChildProcess> ChildProcess::Fork(const std::function<int()>& body, const ChildOptions& options) {
  return Launch(body, options);
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& args, const ChildOptions& options) {
  std::vector<char*> argv;
  // The child runs the lambda in its copy of memory made by fork, so argv and the strings it
  // points into are still there. argv[0] must be a full path, because execv does not search PATH.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return Launch(
      [&argv] {
        execv(argv[0], argv.data());
        // Reached only when execv fails, since a successful exec never returns.
        return kChildExecFailed;
      },
      options);
}

ChildProcess::~ChildProcess() {
  // A child that was never reaped is killed and reaped, so a test that forgets to wait leaves no
  // process running.
  if (pid_ > 0 && !status_) Kill();
}

// With ms < 0, waitpid blocks until the child ends. Otherwise it polls about every 10 ms; with ms
// 25, for example, the polls come at 0, 10, 20 and 30 before giving up. Returns true as soon as a
// status is stored, including one stored by an earlier call.
bool ChildProcess::WaitFor(int ms) {
  for (int waited = 0; !status_; waited += 10) {
    int status = 0;
    if (waitpid(pid_, &status, ms < 0 ? 0 : WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    if (ms >= 0 && waited >= ms) return false;
    usleep(10000);
  }
  return true;
}

int ChildProcess::Wait() {
  WaitFor(-1);
  return *status_;
}

void ChildProcess::Kill() {
  // A reaped pid is never signalled, since by then it may belong to another process.
  if (status_) return;
  kill(pid_, SIGKILL);
  Wait();
}

// -1 unless the child exited normally, for example when it was killed or has not been reaped;
// Signal gives 0 unless a signal ended it.
int ChildProcess::ExitCode() const { return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1; }
int ChildProcess::Signal() const { return status_ && WIFSIGNALED(*status_) ? WTERMSIG(*status_) : 0; }
std::string ChildProcess::Out() const { return ReadFileBytes(OutputDir() / "out"); }
std::string ChildProcess::Err() const { return ReadFileBytes(OutputDir() / "err"); }
const std::filesystem::path& ChildProcess::OutputDir() const { return outputs_->Path(); }

int RunInChild(const std::function<int()>& body, const ChildOptions& options) {
  // Waits without a limit and returns the raw wait status, not the exit code.
  return ChildProcess::Fork(body, options)->Wait();
}

ChildResult RunProgram(const std::vector<std::string>& args, ChildOptions options, int timeoutMs) {
  // Always on, since the result carries out and err.
  options.captureOutput = true;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(args, options);
  // On timeout the child is killed, so the result then shows signal SIGKILL and exitCode -1.
  if (!child->WaitFor(timeoutMs)) child->Kill();
  ChildResult result;
  result.exitCode = child->ExitCode();
  result.signal = child->Signal();
  result.out = child->Out();
  result.err = child->Err();
  return result;
}

}  // namespace kiln::test
