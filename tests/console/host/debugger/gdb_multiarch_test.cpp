// Debian's gdb-multiarch itself attached to the stub on a fake machine: it must take the target
// description, the registers in gdb's MIPS order, memory, threads, modules and monitor commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "console/host/debugger/fake_target.h"
#include "debugger/gdb_stub.h"

namespace {

using debugger_test::FakeTarget;
using host::debugger::GdbStub;
using host::debugger::Resume;
using host::debugger::StopEvent;

// Runs gdb once in batch mode against the stub on this port and returns everything it printed,
// with stderr merged in. timeout ends a gdb that hangs, and an empty string means popen failed.
std::string RunGdb(std::uint16_t port) {
  // No executable to say so: the console's MIPS is little-endian.
  const std::string command =
      "timeout 120 gdb-multiarch -batch -nx -ex 'set endian little' -ex 'target remote :" +
      std::to_string(port) +
      "' -ex 'info registers' -ex 'x/4xw 0x8800000' -ex 'x/x 0x100' -ex 'info threads' "
      "-ex 'info sharedlibrary' -ex 'monitor threads' -ex 'detach' 2>&1";
  std::string output;
  FILE* gdb = popen(command.c_str(), "r");
  if (!gdb) return output;
  char buffer[4096];
  // Reads until fread returns 0 at the end of output. pclose then waits for gdb to exit.
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, gdb)) > 0;) {
    output.append(buffer, count);
  }
  pclose(gdb);
  return output;
}

TEST(GdbMultiarch, ReadsRegistersMemoryThreadsAndModulesThroughTheStub) {
  if (std::system("command -v gdb-multiarch >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "gdb-multiarch is not installed (scripts/install-deps installs it)";
  }
  // Port 0 lets the system choose a free port, which is read back through port().
  auto listened = GdbStub::Listen("0");
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<GdbStub>>(listened));
  auto& stub = std::get<std::unique_ptr<GdbStub>>(listened);
  FakeTarget target;
  target.libraries = {{"/nonexistent/quorrant <1>.elf", 0x08804000}};
  Resume::Kind resume{};
  // The stub serves one connection on this thread. Stopped reports thread 2 as stopped and answers
  // gdb until gdb resumes the machine, which detach should do.
  std::thread machine([&] {
    if (!stub->Accept()) return;
    StopEvent event;
    event.thread = 2;
    resume = stub->Stopped(target, event).kind;
  });
  const std::string output = RunGdb(stub->port());
  // RunGdb has already waited for gdb to exit, so joining waits only for the stub to return.
  machine.join();
  EXPECT_EQ(resume, Resume::Kind::kDetach);
  // Register i of thread 2 holds 0x02000000 | i, so each printed value shows which stub register
  // landed in which gdb slot: status through pc are 0x20 to 0x25, and fcsr and fir are 0x46 and
  // 0x47. Address 0x100 lies outside the one mapped page.
  const char* expected[] = {
      // Thread 2's registers, each where gdb's MIPS numbering puts it.
      " R0   00000000 02000001 02000002 02000003 02000004 02000005 02000006 02000007",
      " R24  02000018 02000019 0200001a 0200001b 0200001c 0200001d 0200001e 0200001f",
      "status       lo       hi badvaddr    cause       pc",
      "02000020 02000021 02000022 02000023 02000024 02000025",
      "fcsr      fir",
      "02000046 02000047",
      "0x8800000:\t0x03020100\t0x07060504\t0x0b0a0908\t0x0f0e0d0c",
      "Cannot access memory at address 0x100",
      "Thread 1 \"quorrant.prx: quorrant\"",
      "* 2    Thread 2 \"tolvaric.prx: main\"",
      "/nonexistent/quorrant <1>.elf",
      "2 threads",
      "[Inferior 1 (Remote target) detached]",
  };
  for (const char* line : expected) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  }
  EXPECT_EQ(output.find("GNU/Linux"), std::string::npos) << output;
}

}  // namespace
