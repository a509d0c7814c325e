// gdb's packets answered from a fake machine: replies, errors, and the resumes that hand the
// machine back.
#include "debugger/gdb_commands.h"

#include <gtest/gtest.h>

#include "console/host/debugger/fake_target.h"
#include "debugger/protocol_hex.h"
#include "debugger/stop_reply.h"

namespace {

using debugger_test::FakeTarget;
using host::debugger::BreakpointKind;
using host::debugger::GdbCommands;
using host::debugger::Resume;
using host::debugger::StopEvent;

// One request and the exact reply the stub must send back for it.
struct Exchange {
  std::string packet;
  std::string reply;
};

// Plays packets in order on one session stopped in thread 1; each must get its reply.
void Play(FakeTarget& target, const std::vector<Exchange>& exchanges) {
  // Each call uses a fresh session, so thread selection and stop state never carry between tests.
  // Stopped comes first: StopEvent{} names no thread, so the session follows the first thread the
  // machine lists, thread 1.
  GdbCommands commands;
  commands.Stopped(target, StopEvent{});
  for (const Exchange& exchange : exchanges) {
    const auto result = commands.Handle(target, exchange.packet);
    // ASSERT leaves only this helper. The packet is streamed so a failure names the request that
    // broke.
    ASSERT_TRUE(result.reply) << exchange.packet;
    EXPECT_EQ(*result.reply, exchange.reply) << exchange.packet;
    // None of the packets played here may hand the machine back.
    EXPECT_FALSE(result.resume) << exchange.packet;
  }
}

// The qSupported reply lists only what the stub answers. gdb's offers such as multiprocess+ and
// qRelocInsn+ are not echoed.
TEST(GdbCommands, AnswersTheQueriesGdbSendsAsItAttaches) {
  FakeTarget target;
  Play(target, {
                   {"qSupported:multiprocess+;swbreak+;hwbreak+;qRelocInsn+;vContSupported+",
                    "PacketSize=4000;qXfer:features:read+;qXfer:libraries:read+;"
                    "qXfer:threads:read+;swbreak+;hwbreak+;vContSupported+"},
                   {"qAttached", "1"},
                   {"qAttached:1", "1"},
                   {"?", "T05thread:1;"},
                   {"qC", "QC1"},
                   {"qfThreadInfo", "m1,2"},
                   {"qsThreadInfo", "l"},
                   {"vCont?", "vCont;c;C;s;S"},
                   {"qSymbol::", "OK"},
               });
  EXPECT_EQ(target.removedAll, 1);  // '?' starts a session with no breakpoints left over
}

// The empty reply marks a packet as unsupported. An empty packet and raw non-ASCII bytes must get
// it too, rather than an error.
TEST(GdbCommands, AnswersEveryPacketItDoesNotKnowWithTheEmptyReply) {
  FakeTarget target;
  Play(target, {{"vMustReplyEmpty", ""},
                {"qTStatus", ""},
                {"qOffsets", ""},
                {"!", ""},
                {"vKill;1", ""},
                {"vFile:open:2f6574632f706173737764,0,0", ""},
                {"QStartNoAckMode", ""},
                {"qXfer:auxv:read::0,100", ""},
                {"", ""},
                {"\x01\xff", ""}});
}

// Register numbers are hex. p25 is register 37, pc, whose value 0x01000025 prints low byte first.
// p47 is register 71, the last of 72, so p48 is out of range. In these tests E02 goes with
// malformed packets, E03 with registers or threads that do not exist, and E01 with requests the
// machine turns down. Hg selects the thread for register access, and qC follows it.
TEST(GdbCommands, ReadsAndWritesRegistersOfTheSelectedThread) {
  FakeTarget target;
  Play(target, {
                   {"p25", "25000001"},  // pc of thread 1, little-endian
                   {"p0", "00000000"},
                   {"p47", "47000001"},  // fir, the last
                   {"p48", "E03"},       // past fir
                   {"pzz", "E02"},
                   {"p", "E02"},
                   {"Hg2", "OK"},
                   {"p25", "25000002"},
                   {"qC", "QC2"},
                   {"P21=78563412", "OK"},  // lo of thread 2
                   {"p21", "78563412"},
                   {"P0=01000000", "E01"},  // r0 refuses
                   {"P48=00000000", "E03"},
                   {"P21=7856341", "E02"},
                   {"P21", "E02"},
                   {"Hg0", "OK"},  // any thread: the stopped one
                   {"p25", "25000001"},
                   {"Hg9", "E03"},
                   {"Hgx", "E02"},
                   {"Hx1", "E02"},
                   {"T2", "OK"},
                   {"T9", "E03"},
                   {"T", "E02"},
               });
  // Hex 78563412, read low byte first, is 0x12345678, stored in register 0x21 of thread 2.
  EXPECT_EQ(target.registers[2][0x21], 0x12345678u);
}

TEST(GdbCommands, WritesAllRegistersOnlyWhereGdbChangedThem) {
  FakeTarget target;
  GdbCommands commands;
  commands.Stopped(target, StopEvent{});
  // The g reply holds 72 registers of 8 hex digits each, 576 characters, with pc at register 37.
  const std::string all = *commands.Handle(target, "g").reply;
  ASSERT_EQ(all.size(), 72u * 8);
  EXPECT_EQ(all.substr(37 * 8, 8), "25000001");

  std::string changed = all;
  changed.replace(4 * 8, 8, "efbeadde");  // a0
  // This G packet repeats r0 as 0, yet the fake refuses any write to r0. OK is possible only
  // because the stub writes just the registers whose value differs, here a0, while register 5
  // keeps its fill value 0x01000005.
  EXPECT_EQ(*commands.Handle(target, "G" + changed).reply, "OK");
  EXPECT_EQ(target.registers[1][4], 0xDEADBEEFu);
  EXPECT_EQ(target.registers[1][5], 0x01000005u);

  std::string nonzeroR0 = changed;
  nonzeroR0.replace(0, 8, "01000000");
  // Changing r0 does reach the machine, which refuses it, so the reply is E01.
  EXPECT_EQ(*commands.Handle(target, "G" + nonzeroR0).reply, "E01");
  // Both packets are malformed: the first carries 71 registers instead of 72, and the second ends
  // with a register that is not hex.
  EXPECT_EQ(*commands.Handle(target, "G" + changed.substr(8)).reply, "E02");
  EXPECT_EQ(*commands.Handle(target, "G" + changed.substr(0, 8 * 71) + "zz000000").reply, "E02");

  // ReadRegisters now fails for the stopped thread, and the stub reports that as E03.
  target.registers.erase(1);  // the stopped thread ended
  EXPECT_EQ(*commands.Handle(target, "g").reply, "E03");
}

// Addresses are hex, so 8800000 is the page start 0x08800000. A read that crosses the page end
// fails as a whole. A sign-extended 64-bit address is taken as 32 bits, while wider values and
// zero lengths are malformed. M8800010,2 writes two bytes and leaves the third at its fill value
// 0x12. The explicit string length keeps the trailing NUL in the X packet, and the read back shows
// '$' 0x24, '}' 0x7d and 0 stored as sent.
TEST(GdbCommands, ReachesGuestMemoryOnlyThroughTheTarget) {
  FakeTarget target;
  Play(target, {
                   {"m8800000,4", "00010203"},
                   {"m88000fc,4", "fcfdfeff"},
                   {"m88000fe,4", "E01"},  // runs past the mapped page: an error, never zeros
                   {"m0,4", "E01"},
                   {"mfffffffe,4", "E01"},          // would wrap past the top
                   {"mffffffff88000000,4", "E01"},  // sign-extended, unmapped
                   {"m1ffffffff,4", "E02"},         // wider than 32 bits
                   {"m8800000", "E02"},
                   {"m8800000,", "E02"},
                   {"m8800000,0", "E02"},
                   {"m88g0000,4", "E02"},
                   {"M8800010,2:abcd", "OK"},
                   {"m8800010,3", "abcd12"},
                   {"M8800010,3:abcd", "E02"},  // length and data disagree
                   {"M8800010,2:abzz", "E02"},
                   {"M8800010,2:abc", "E02"},
                   {"M8800010,2", "E02"},
                   {"M0,2:abcd", "E01"},
                   {"X8800020,0:", "OK"},  // gdb's probe for binary writes
                   {std::string("X8800020,3:$}\0", 14), "OK"},
                   {"m8800020,3", "247d00"},
                   {"X8800020,2:a", "E02"},
                   {"X0,1:a", "E01"},
               });
  // 0x10 is the offset of 0x08800010, the first byte M wrote.
  EXPECT_EQ(target.memory[0x10], 0xAB);
}

// Z kinds 0 to 4 map to software, hardware, write, read and access, as the expected list shows,
// and a condition suffix after ';' is accepted. The second removal fails because the fake holds
// each entry once. An unmapped address is refused by the machine with E01, while kind 5 or a
// missing field is malformed.
TEST(GdbCommands, SetsAndRemovesBreakpointsAndWatchpointsOfEveryKind) {
  FakeTarget target;
  Play(target, {
                   {"Z0,8800040,4", "OK"},
                   {"Z1,8800044,4", "OK"},
                   {"Z2,8800048,4", "OK"},
                   {"Z3,880004c,2", "OK"},
                   {"Z4,8800050,1;X2,0a", "OK"},
                   {"z1,8800044,4", "OK"},
                   {"z1,8800044,4", "E01"},  // already gone
                   {"Z2,0,4", "E01"},        // the machine refuses it
                   {"Z5,8800040,4", "E02"},
                   {"Z0,8800040", "E02"},
                   {"Z08800040,4", "E02"},
                   {"Z", "E02"},
               });
  using Set = std::tuple<BreakpointKind, std::uint32_t, std::uint32_t>;
  // The breakpoints remain in insertion order, minus the hardware one removed by z1.
  EXPECT_EQ(target.breakpoints, (std::vector<Set>{{BreakpointKind::kSoftware, 0x8800040, 4},
                                                  {BreakpointKind::kWrite, 0x8800048, 4},
                                                  {BreakpointKind::kRead, 0x880004c, 2},
                                                  {BreakpointKind::kAccess, 0x8800050, 1}}));
}

// The command arrives hex-encoded and its output goes back hex-encoded. Empty output is answered
// with OK, an unknown command with E01, and odd-length or non-hex text with E02.
TEST(GdbCommands, RunsMonitorCommandsAndHexEncodesTheirText) {
  FakeTarget target;
  Play(target,
       {
           {"qRcmd," + host::debugger::HexText("threads"), host::debugger::HexText("2 threads\n")},
           {"qRcmd," + host::debugger::HexText("quiet"), "OK"},
           {"qRcmd," + host::debugger::HexText("reboot"), "E01"},
           {"qRcmd,747", "E02"},
           {"qRcmd,zz", "E02"},
       });
}

// Thread 0 in a Resume names no particular thread. Hc selects the thread for s, and Hc-1 resets it
// to 0. In vCont a step action decides the result and its thread is reported, as with s:2;c or
// S05:1;c, while a list of continues reports 0 even when one names thread 1.
TEST(GdbCommands, ResumesAsGdbAsks) {
  const struct {
    std::vector<std::string> before;
    std::string packet;
    Resume::Kind kind;
    int thread;
  } cases[] = {
      {{}, "c", Resume::Kind::kContinue, 0},
      {{}, "C05", Resume::Kind::kContinue, 0},
      {{}, "s", Resume::Kind::kStep, 0},
      {{"Hc2"}, "s", Resume::Kind::kStep, 2},
      {{"Hc2", "Hc-1"}, "s", Resume::Kind::kStep, 0},
      {{}, "vCont;c", Resume::Kind::kContinue, 0},
      {{}, "vCont;C05:1;c", Resume::Kind::kContinue, 0},
      {{}, "vCont;s:2", Resume::Kind::kStep, 2},
      {{}, "vCont;s:2;c", Resume::Kind::kStep, 2},
      {{}, "vCont;S05:1;c", Resume::Kind::kStep, 1},
      {{}, "vCont;s", Resume::Kind::kStep, 0},
      {{}, "k", Resume::Kind::kKill, 0},
  };
  for (const auto& c : cases) {
    FakeTarget target;
    GdbCommands commands;
    commands.Stopped(target, StopEvent{});
    // Each H packet is acknowledged before the resume it shapes.
    for (const auto& packet : c.before) EXPECT_EQ(*commands.Handle(target, packet).reply, "OK");
    const auto result = commands.Handle(target, c.packet);
    // A resume carries no immediate reply.
    EXPECT_FALSE(result.reply) << c.packet;
    ASSERT_TRUE(result.resume) << c.packet;
    EXPECT_EQ(result.resume->kind, c.kind) << c.packet;
    EXPECT_EQ(result.resume->thread, c.thread) << c.packet;
  }
}

// Thread 9 does not exist, hence E03. The rest are malformed: an unknown action, a C without a
// two-digit signal, a lowercase c carrying a signal, an empty action list, and c followed by
// non-hex text.
TEST(GdbCommands, RefusesResumesItCannotFollow) {
  FakeTarget target;
  Play(target, {
                   {"vCont;s:9", "E03"},
                   {"vCont;s:zz", "E02"},
                   {"vCont;x", "E02"},
                   {"vCont;C", "E02"},
                   {"vCont;C123", "E02"},
                   {"vCont;c05", "E02"},
                   {"vCont;", "E02"},
                   {"cxyz", "E02"},
               });
}

TEST(GdbCommands, ContinuesOrStepsFromAnAddressGdbNames) {
  FakeTarget target;
  GdbCommands commands;
  commands.Stopped(target, StopEvent{});
  // An address after c, or after the signal in S, is written into pc, register 37, before the
  // resume.
  EXPECT_EQ(commands.Handle(target, "c8800000").resume->kind, Resume::Kind::kContinue);
  EXPECT_EQ(target.registers[1][37], 0x8800000u);
  EXPECT_EQ(commands.Handle(target, "S05;8800004").resume->kind, Resume::Kind::kStep);
  EXPECT_EQ(target.registers[1][37], 0x8800004u);
}

TEST(GdbCommands, DetachingRemovesEveryBreakpoint) {
  FakeTarget target;
  GdbCommands commands;
  commands.Stopped(target, StopEvent{});
  EXPECT_EQ(*commands.Handle(target, "Z0,8800040,4").reply, "OK");
  // Detach replies OK and also hands back the machine, with every breakpoint cleared.
  const auto result = commands.Handle(target, "D;1");
  EXPECT_EQ(result.reply, "OK");
  EXPECT_EQ(result.resume->kind, Resume::Kind::kDetach);
  EXPECT_TRUE(target.breakpoints.empty());
}

TEST(GdbCommands, ReportsTheStopAgainWhenAskedAndFollowsTheStoppedThread) {
  FakeTarget target;
  GdbCommands commands;
  StopEvent event;
  event.thread = 2;
  event.signal = StopEvent::Signal::kSegv;
  // The stop reply names signal 11, 0b in hex, and thread 2. '?' then repeats it, and register
  // access follows thread 2.
  EXPECT_EQ(commands.Stopped(target, event), "T0bthread:2;");
  EXPECT_EQ(*commands.Handle(target, "?").reply, "T0bthread:2;");
  EXPECT_EQ(*commands.Handle(target, "p25").reply, "25000002");
  // No thread named: the first the machine lists.
  EXPECT_EQ(commands.Stopped(target, StopEvent{}), "T05thread:1;");
  // With no threads listed, the stop reply has no thread field and the thread list is empty.
  target.threads.clear();
  EXPECT_EQ(commands.Stopped(target, StopEvent{}), "T05");
  EXPECT_EQ(*commands.Handle(target, "qfThreadInfo").reply, "l");
}

TEST(StopReply, NamesTheSignalTheHitAndChangedModules) {
  // Every case shares watch address 0x8800010. Watch kinds add watch, rwatch or awatch with that
  // address. Software and hardware hits add swbreak or hwbreak with no value. Changed modules add
  // library after the thread.
  const auto event = [](StopEvent::Signal signal, std::optional<BreakpointKind> watch = {},
                        bool libraries = false) {
    StopEvent e;
    e.signal = signal;
    e.watch = watch;
    e.watchAddress = 0x8800010;
    e.librariesChanged = libraries;
    return e;
  };
  StopEvent exited;
  // 258 is 0x102, and the exit reply keeps only the low byte, W02, naming no thread.
  exited.exitCode = 258;
  const struct {
    StopEvent event;
    std::string reply;
  } cases[] = {
      {event(StopEvent::Signal::kInterrupt), "T02thread:3;"},
      {event(StopEvent::Signal::kIllegal), "T04thread:3;"},
      {event(StopEvent::Signal::kTrap), "T05thread:3;"},
      {event(StopEvent::Signal::kArithmetic), "T08thread:3;"},
      {event(StopEvent::Signal::kSegv), "T0bthread:3;"},
      {event(StopEvent::Signal::kTrap, BreakpointKind::kWrite), "T05watch:8800010;thread:3;"},
      {event(StopEvent::Signal::kTrap, BreakpointKind::kRead), "T05rwatch:8800010;thread:3;"},
      {event(StopEvent::Signal::kTrap, BreakpointKind::kAccess), "T05awatch:8800010;thread:3;"},
      {event(StopEvent::Signal::kTrap, BreakpointKind::kSoftware), "T05swbreak:;thread:3;"},
      {event(StopEvent::Signal::kTrap, BreakpointKind::kHardware), "T05hwbreak:;thread:3;"},
      {event(StopEvent::Signal::kTrap, {}, true), "T05thread:3;library:;"},
      {exited, "W02"},
  };
  // The second argument is the thread named in every stop reply, 3 here.
  for (const auto& c : cases) EXPECT_EQ(host::debugger::StopReply(c.event, 3), c.reply);
}

}  // namespace
