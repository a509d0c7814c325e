#include "runner/run/gdb_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// Generous bounds: a run that hangs fails the test instead of the whole test run.
constexpr const char* kTimeout = "120";

struct Child {
  pid_t pid = -1;
  int output = -1;  // the child's stdout and stderr, or only its stderr when `stdoutFile` is given
};

// With `guarded`, the child runs under `timeout`, which ends it if it hangs, and passes on a
// SIGINT it is sent.
Child Spawn(std::vector<std::string> arguments, bool guarded, const std::string& stdoutFile = "") {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  if (guarded) arguments.insert(arguments.begin(), {"timeout", kTimeout});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Child child;
  const int failed = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (failed != 0) {
    close(pipeEnds[0]);
    throw std::runtime_error("cannot start " + arguments.front());
  }
  child.output = pipeEnds[0];
  return child;
}

// Reads until `text` has come (true) or the stream ends (false).
bool ReadUntil(int fd, std::string& into, const std::string& text) {
  char buffer[4096];
  while (into.find(text) == std::string::npos) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

int Wait(const Child& child) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return text;
  ReadUntil(fd, text, std::string(1, '\0'));
  close(fd);
  return text;
}

// gdb-multiarch attached to `port` in batch mode, running `commands`: its output.
std::string RunGdb(const std::string& port, const std::vector<std::string>& commands,
                   const std::function<void(pid_t)>& whileRunning) {
  std::vector<std::string> gdb = {"gdb-multiarch",
                                  "-nx",
                                  "-batch",
                                  "-ex",
                                  "set pagination off",
                                  "-ex",
                                  "set confirm off",
                                  "-ex",
                                  "set breakpoint pending on",
                                  "-ex",
                                  "target remote 127.0.0.1:" + port};
  for (const std::string& command : commands) gdb.insert(gdb.end(), {"-ex", command});
  const Child debugger = Spawn(gdb, true);
  whileRunning(debugger.pid);
  std::string output;
  ReadUntil(debugger.output, output, std::string(1, '\0'));
  close(debugger.output);
  Wait(debugger);
  return output;
}

}  // namespace

GdbRun RunUnderGdb(const std::vector<std::string>& hostArguments, const GdbPlan& plan) {
  GdbRun run;
  char outName[] = "/tmp/gdb-host-outXXXXXX";
  const int outFd = mkstemp(outName);
  if (outFd >= 0) close(outFd);
  std::vector<std::string> host = {std::string(PLUGIN_DIR) + "/plugin-host"};
  host.insert(host.end(), hostArguments.begin(), hostArguments.end());
  host.insert(host.end(), {"--gdb", plan.listen});
  const Child plugin = Spawn(host, true, outName);
  if (!ReadUntil(plugin.output, run.hostErr, "; attach with")) {
    close(plugin.output);
    run.hostStatus = Wait(plugin);
    run.hostOut = ReadFile(outName);
    unlink(outName);
    return run;
  }
  const std::size_t end = run.hostErr.find("; attach with");
  const std::size_t colon = run.hostErr.rfind(':', end);
  const std::string port = run.hostErr.substr(colon + 1, end - colon - 1);
  // The host's messages go on while gdb works: read them aside, so its pipe never fills.
  std::string hostErr;
  std::thread drain;
  run.gdb = RunGdb(port, plan.commands, [&](pid_t gdb) {
    if (!plan.interruptAfter.empty() && ReadUntil(plugin.output, hostErr, plan.interruptAfter)) {
      kill(gdb, SIGINT);  // as a terminal's Ctrl-C reaches it, through timeout
    }
    drain = std::thread([&] { ReadUntil(plugin.output, hostErr, std::string(1, '\0')); });
  });
  if (!plan.againCommands.empty()) run.gdbAgain = RunGdb(port, plan.againCommands, [](pid_t) {});
  drain.join();
  close(plugin.output);
  run.hostStatus = Wait(plugin);
  run.hostErr += hostErr;
  run.hostOut = ReadFile(outName);
  unlink(outName);
  return run;
}
