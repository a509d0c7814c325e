// The stub over a real loopback socket: a client thread plays gdb with raw packets while the
// test's other thread plays the machine.
#include "debugger/gdb_stub.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "console/host/debugger/fake_target.h"
#include "debugger/listen_address.h"
#include "debugger/packet.h"

namespace {

using debugger_test::FakeTarget;
using host::debugger::EncodePacket;
using host::debugger::GdbStub;
using host::debugger::PacketEvent;
using host::debugger::PacketParser;
using host::debugger::Resume;
using host::debugger::StopEvent;

// Guards every read, so a stub that never answers fails the test instead of hanging it.
constexpr int kReadGuardSeconds = 20;

// A blocking gdb-side socket on loopback. Every recv is bounded by SO_RCVTIMEO, so Read gives -1
// both when the stub closes and when the guard runs out. Closed tells the two apart. parser_ lives
// as long as the connection, so a packet split across several Packet calls is still joined.
class Client {
 public:
  // If socket() fails, fd_ is -1, connect then fails too, and connected_ stays false. Tests check
  // connected() rather than relying on a later read.
  explicit Client(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    const timeval guard{kReadGuardSeconds, 0};
    // With the timeout set, a blocked recv fails with EAGAIN or EWOULDBLOCK after
    // kReadGuardSeconds instead of waiting forever.
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }

  void Send(const std::string& bytes) {
    // ASSERT_EQ inside this void helper ends only Send, not the test, so a short write shows up as
    // a failure and the caller goes on. MSG_NOSIGNAL keeps a send on a connection the stub has
    // closed from raising SIGPIPE. Without it that signal would end the whole test process.
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next byte, or -1 at the end of the connection.
  int Read() {
    std::uint8_t byte;
    // A return of 0 (orderly close) or -1 (timeout or error) both map to -1. The byte is widened
    // to int first, so a 0xFF byte stays distinct from the end marker.
    return recv(fd_, &byte, 1, 0) == 1 ? byte : -1;
  }
  // The next packet's payload, acknowledged; "<closed>" if the connection ends first.
  std::string Packet() {
    // Bytes are read one at a time so nothing past the packet's checksum is taken off the socket.
    // Acks, nacks and bad-checksum events are passed over here.
    for (int byte; (byte = Read()) >= 0;) {
      auto event = parser_.Feed(static_cast<std::uint8_t>(byte));
      if (event && event->kind == PacketEvent::Kind::kPacket) {
        // Acknowledges each reply as gdb does, so the stub sees its reply taken.
        Send("+");
        return event->payload;
      }
    }
    return "<closed>";
  }
  // A packet sent, its acknowledgement and its reply.
  std::string Ask(const std::string& payload) {
    Send(EncodePacket(payload));
    // The stub's '+' for our packet comes first, then its reply packet.
    const int ack = Read();
    EXPECT_EQ(ack, '+') << payload;
    return Packet();
  }
  // True when the stub closed the connection (rather than the guard running out).
  bool Closed() {
    // Drains until recv reports either the end of the connection or the guard's timeout.
    for (int byte; (byte = Read()) >= 0;) {
    }
    // A timeout leaves errno at EAGAIN or EWOULDBLOCK, so any other ending counts as the stub
    // having closed.
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }

 private:
  const int fd_;
  bool connected_ = false;
  PacketParser parser_;
};

// Port "0" lets the system choose a free port. ADD_FAILURE is used instead of ASSERT because
// gtest's ASSERT macros cannot return a value. Callers get nullptr on error and must check it.
std::unique_ptr<GdbStub> ListenAnywhere() {
  auto listened = GdbStub::Listen("0");
  if (auto* error = std::get_if<std::string>(&listened)) ADD_FAILURE() << *error;
  auto* stub = std::get_if<std::unique_ptr<GdbStub>>(&listened);
  return stub ? std::move(*stub) : nullptr;
}

// As the machine does between instructions; a failed test ends the wait.
void WaitForInterrupt(const GdbStub& stub) {
  while (!stub.interruptRequested() && !testing::Test::HasFailure()) std::this_thread::yield();
}

// Stops always name thread 1, which is why every stop reply below ends in "thread:1;".
StopEvent Stop(StopEvent::Signal signal) {
  StopEvent event;
  event.thread = 1;
  event.signal = signal;
  return event;
}

// The machine thread accepts and stops with a trap. gdb queries, then sends 'c', so Stopped
// returns kContinue. The machine spins until the 0x03 byte arrives, stops again with kInterrupt,
// and gdb's 'D' makes that Stopped return kDetach. A third stop with no client attached returns
// kDetach without blocking.
TEST(GdbStub, ServesASessionFromAttachToDetach) {
  auto stub = ListenAnywhere();
  ASSERT_TRUE(stub);
  EXPECT_NE(stub->port(), 0);
  FakeTarget target;
  std::vector<Resume::Kind> resumes;
  // The lambda blocks in Accept and Stopped while this thread plays gdb. An ASSERT inside it ends
  // only the lambda.
  std::thread machine([&] {
    ASSERT_TRUE(stub->Accept());
    // Stopped serves packets until gdb resumes; here that is the 'c' sent further down.
    resumes.push_back(stub->Stopped(target, Stop(StopEvent::Signal::kTrap)).kind);
    WaitForInterrupt(*stub);
    resumes.push_back(stub->Stopped(target, Stop(StopEvent::Signal::kInterrupt)).kind);
    // Gone: the machine runs on without a debugger.
    resumes.push_back(stub->Stopped(target, Stop(StopEvent::Signal::kTrap)).kind);
    EXPECT_FALSE(stub->attached());
  });

  Client gdb(stub->port());
  ASSERT_TRUE(gdb.connected());
  // gdb's opening '+' reaches the parser as an ack event, and the stub sends nothing back for it.
  gdb.Send("+");
  EXPECT_EQ(gdb.Ask("qSupported:multiprocess+;swbreak+"),
            "PacketSize=4000;qXfer:features:read+;qXfer:libraries:read+;qXfer:threads:read+;"
            "swbreak+;hwbreak+;vContSupported+");
  // In the remote protocol the stop reply carries the signal in hex: kTrap reads as 05 and
  // kInterrupt as 02.
  EXPECT_EQ(gdb.Ask("?"), "T05thread:1;");
  // 72 registers, each 32 bits and so 8 hex digits: 576 characters, matching the 72 registers in
  // the target description.
  EXPECT_EQ(gdb.Ask("g").size(), 72u * 8);
  EXPECT_EQ(gdb.Ask("m8800004,2"), "0405");
  EXPECT_EQ(gdb.Ask("vMustReplyEmpty"), "");

  gdb.Send("$g#00");  // a wrong checksum is answered alone
  EXPECT_EQ(gdb.Read(), '-');
  // One byte over kMaxPayload is acknowledged, since the framing was read to its end, but answered
  // E02. A bad checksum, by contrast, gets only '-'.
  gdb.Send("$" + std::string(host::debugger::kMaxPayload + 1, 'm') + "#00");
  EXPECT_EQ(gdb.Read(), '+');
  EXPECT_EQ(gdb.Packet(), "E02");
  gdb.Send("-");  // asks for the last reply again
  EXPECT_EQ(gdb.Packet(), "E02");

  // 'c' gets only an ack. The next reply comes when the machine stops again, so this is Read
  // rather than Ask.
  gdb.Send(EncodePacket("c"));
  EXPECT_EQ(gdb.Read(), '+');
  // Outside a packet, 0x03 is an interrupt. The machine thread sees interruptRequested and stops,
  // and the T02 stop reply arrives without being asked for.
  gdb.Send("\x03");
  EXPECT_EQ(gdb.Packet(), "T02thread:1;");
  EXPECT_EQ(gdb.Ask("D"), "OK");
  // After 'D' answers OK, the stub closes the connection; Closed checks that it was not the guard
  // that ended the wait.
  EXPECT_TRUE(gdb.Closed());
  machine.join();
  // In order: 'c', then 'D', then the stop after gdb has gone.
  EXPECT_EQ(resumes,
            (std::vector{Resume::Kind::kContinue, Resume::Kind::kDetach, Resume::Kind::kDetach}));
}

TEST(GdbStub, RefusesASecondClientWithoutDisturbingTheFirst) {
  auto stub = ListenAnywhere();
  ASSERT_TRUE(stub);
  FakeTarget target;
  Resume::Kind resume{};
  std::thread machine([&] {
    ASSERT_TRUE(stub->Accept());
    resume = stub->Stopped(target, Stop(StopEvent::Signal::kTrap)).kind;
  });
  Client first(stub->port());
  EXPECT_EQ(first.Ask("?"), "T05thread:1;");
  {
    Client second(stub->port());
    ASSERT_TRUE(second.connected());  // the system accepts it; the stub closes it at once
    second.Send(EncodePacket("qAttached"));
    // The stub closes the second connection without answering its qAttached.
    EXPECT_TRUE(second.Closed());
  }
  // The first session still answers after the second client was turned away.
  EXPECT_EQ(first.Ask("qAttached"), "1");
  EXPECT_EQ(first.Ask("Z0,8800040,4"), "OK");
  // 'k' is only acknowledged; the machine thread's Stopped returns kKill.
  first.Send(EncodePacket("k"));
  EXPECT_EQ(first.Read(), '+');
  machine.join();
  EXPECT_EQ(resume, Resume::Kind::kKill);
}

TEST(GdbStub, AClientThatVanishesReadsAsADetachAndItsBreakpointsGo) {
  auto stub = ListenAnywhere();
  ASSERT_TRUE(stub);
  FakeTarget target;
  Resume::Kind resume{};
  std::thread machine([&] {
    ASSERT_TRUE(stub->Accept());
    resume = stub->Stopped(target, Stop(StopEvent::Signal::kTrap)).kind;
  });
  {
    Client gdb(stub->port());
    EXPECT_EQ(gdb.Ask("?"), "T05thread:1;");
    EXPECT_EQ(gdb.Ask("Z0,8800040,4"), "OK");
  }
  machine.join();
  EXPECT_EQ(resume, Resume::Kind::kDetach);
  EXPECT_TRUE(target.breakpoints.empty());
  EXPECT_FALSE(stub->attached());
}

TEST(GdbStub, AGdbComingBackStopsTheMachineAndIsServedAfresh) {
  auto stub = ListenAnywhere();
  ASSERT_TRUE(stub);
  FakeTarget target;
  std::vector<Resume::Kind> resumes;
  std::thread machine([&] {
    ASSERT_TRUE(stub->Accept());
    resumes.push_back(stub->Stopped(target, Stop(StopEvent::Signal::kTrap)).kind);
    WaitForInterrupt(*stub);
    resumes.push_back(stub->Stopped(target, Stop(StopEvent::Signal::kInterrupt)).kind);
  });
  {
    Client gdb(stub->port());
    // Detaching at once lets the first Stopped return kDetach, and the machine moves on to
    // WaitForInterrupt.
    EXPECT_EQ(gdb.Ask("D"), "OK");
    EXPECT_TRUE(gdb.Closed());
  }
  // The new connection is what raises the interrupt request, so the machine stops with kInterrupt
  // and serves this client.
  Client again(stub->port());
  // No stop reply until asked: the first thing read is the answer to '?'.
  EXPECT_EQ(again.Ask("?"), "T02thread:1;");
  EXPECT_EQ(again.Ask("qC"), "QC1");
  EXPECT_EQ(again.Ask("D"), "OK");
  machine.join();
  EXPECT_EQ(resumes, (std::vector{Resume::Kind::kDetach, Resume::Kind::kDetach}));
}

TEST(GdbStub, TellsGdbTheRunEndedAndCloses) {
  auto stub = ListenAnywhere();
  ASSERT_TRUE(stub);
  FakeTarget target;
  std::thread machine([&] {
    ASSERT_TRUE(stub->Accept());
    EXPECT_EQ(stub->Stopped(target, Stop(StopEvent::Signal::kTrap)).kind, Resume::Kind::kContinue);
    // Exited(3) sends W03, the exit status in two hex digits, and returns only after gdb closes
    // its end.
    stub->Exited(3);
  });
  {
    Client gdb(stub->port());
    EXPECT_EQ(gdb.Ask("?"), "T05thread:1;");
    // vCont;c gets only an ack, like 'c'; the next packet is the exit report.
    gdb.Send(EncodePacket("vCont;c"));
    EXPECT_EQ(gdb.Read(), '+');
    EXPECT_EQ(gdb.Packet(), "W03");
    EXPECT_TRUE(gdb.Closed());
  }  // gdb closes its end, as it does once told of the exit, and Exited returns
  machine.join();
}

TEST(GdbStub, ListensOnlyWhereItIsToldAndSaysWhyNot) {
  const struct {
    std::string where;
    std::string error;  // a part of the reason; empty when it listens
  } cases[] = {
      {"0", ""},
      {"127.0.0.1:0", ""},
      {"localhost:0", ""},
      {"", "is not PORT or HOST:PORT"},
      {"12ab", "is not PORT or HOST:PORT"},
      {"127.0.0.1:", "is not PORT or HOST:PORT"},
      {"70000", "beyond 65535"},
      {"1.2.3:1234", "not an IPv4 address"},
      {"example.org:1234", "not an IPv4 address"},
      {"192.0.2.1:0", "cannot listen on 192.0.2.1:0"},  // an address this machine does not have
  };
  for (const auto& c : cases) {
    auto listened = GdbStub::Listen(c.where);
    if (c.error.empty()) {
      EXPECT_TRUE(std::holds_alternative<std::unique_ptr<GdbStub>>(listened)) << c.where;
    } else {
      const auto* error = std::get_if<std::string>(&listened);
      ASSERT_TRUE(error) << c.where;
      // The reason only has to contain the case's fragment, so the surrounding wording may vary.
      EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    }
  }
  // A port already taken.
  auto first = ListenAnywhere();
  ASSERT_TRUE(first);
  // Binding the port the first stub already holds fails, and the system's error text is carried in
  // the reason.
  auto second = GdbStub::Listen(std::to_string(first->port()));
  ASSERT_TRUE(std::holds_alternative<std::string>(second));
  EXPECT_NE(std::get<std::string>(second).find("Address already in use"), std::string::npos);
}

TEST(GdbStub, TellsWhichAddressesOtherComputersReach) {
  const struct {
    const char* where;
    bool reachable;
  } cases[] = {
      {"1234", false},
      {"localhost:1234", false},
      {"127.0.0.1:1234", false},
      {"127.8.9.10:1234", false},
      {"0.0.0.0:1234", true},
      {"255.255.255.255:1234", true},
      {"192.168.1.255:1234", true},
      {"10.0.0.1:1234", true},
  };
  for (const auto& c : cases) {
    const auto address = host::debugger::ParseListenAddress(c.where);
    ASSERT_TRUE(std::holds_alternative<host::debugger::ListenAddress>(address)) << c.where;
    EXPECT_EQ(
        host::debugger::ReachableFromNetwork(std::get<host::debugger::ListenAddress>(address)),
        c.reachable)
        << c.where;
  }
}

}  // namespace
