#include "debugger/gdb_stub.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "debugger/listen_address.h"
#include "debugger/stop_reply.h"

namespace host::debugger {
namespace {

// Packets gdb sent and the stub has not served: gdb waits for each reply, so only a client
// that ignores the protocol fills this, and its excess is dropped.
constexpr std::size_t kMostQueuedEvents = 64;
// Bounds the reads of the current gdb's pending bytes before a newcomer is judged.
constexpr int kMostReadsBeforeAccepting = 16;
// A gdb that stops reading replies for this long is taken as gone.
constexpr int kSendTimeoutSeconds = 30;
// How long the run's end waits for gdb to close after its exit is told.
constexpr auto kExitGrace = std::chrono::seconds(5);

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

struct GdbStub::Connection {
  explicit Connection(int descriptor) : fd(descriptor) {}
  ~Connection() { close(fd); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  const int fd;
};

std::variant<std::unique_ptr<GdbStub>, std::string> GdbStub::Listen(const std::string& where) {
  const auto parsed = ParseListenAddress(where);
  if (const auto* error = std::get_if<std::string>(&parsed)) return *error;
  const auto& address = std::get<ListenAddress>(parsed);
  const std::string name = address.host + ":" + std::to_string(address.port);

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SystemError("cannot open a socket for " + name);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(address.port);
  inet_pton(AF_INET, address.host.c_str(), &socketAddress.sin_addr);
  socklen_t length = sizeof socketAddress;
  int pipeFds[2];
  if (bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
      listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0 ||
      pipe2(pipeFds, O_CLOEXEC) != 0) {
    const std::string error = SystemError("cannot listen on " + name);
    close(fd);
    return error;
  }
  return std::unique_ptr<GdbStub>(
      new GdbStub(fd, pipeFds[0], pipeFds[1], ntohs(socketAddress.sin_port)));
}

GdbStub::GdbStub(int listenFd, int wakeRead, int wakeWrite, std::uint16_t port)
    : listenFd_(listenFd), wakeRead_(wakeRead), wakeWrite_(wakeWrite), port_(port) {
  watcher_ = std::thread([this] { Watch(); });
}

GdbStub::~GdbStub() {
  const char byte = 0;
  while (write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
  close(listenFd_);
  close(wakeRead_);
  close(wakeWrite_);
}

bool GdbStub::Accept() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return client_ || !listening_; });
  return client_ != nullptr;
}

bool GdbStub::attached() const {
  std::lock_guard lock(mutex_);
  return client_ != nullptr;
}

// The watcher: takes connections, refusing all but one, and reads the attached gdb's bytes.
void GdbStub::Watch() {
  PacketParser parser;
  std::shared_ptr<Connection> reading;
  for (;;) {
    pollfd fds[3] = {{wakeRead_, POLLIN, 0},
                     {listening_ ? listenFd_ : -1, POLLIN, 0},
                     {reading ? reading->fd : -1, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if (fds[2].revents != 0) Read(reading, parser, 0);
    if (fds[1].revents != 0) {
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      const int acceptError = errno;
      // What the current gdb sent before, so one that closed and connects again is seen gone.
      for (int reads = 0; reading && reads < kMostReadsBeforeAccepting; ++reads) {
        if (!Read(reading, parser, MSG_DONTWAIT)) break;
      }
      if (fd >= 0 && attached()) {
        close(fd);  // one gdb at a time: a second is refused and never seen by the first
      } else if (fd >= 0) {
        // A gdb that detached but has not closed yet gives way to the new one.
        reading = std::make_shared<Connection>(fd);
        parser = PacketParser();
        Attach(reading);
      } else if (acceptError == EMFILE || acceptError == ENFILE || acceptError == ENOBUFS ||
                 acceptError == ENOMEM) {
        // Out of descriptors or memory: give up listening rather than spin on the failure.
        std::lock_guard lock(mutex_);
        listening_ = false;
        changed_.notify_all();
      }
    }
  }
  std::lock_guard lock(mutex_);
  client_.reset();
  reading_.reset();
  listening_ = false;
  changed_.notify_all();
}

void GdbStub::Attach(const std::shared_ptr<Connection>& connection) {
  const int on = 1;
  setsockopt(connection->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const timeval timeout{kSendTimeoutSeconds, 0};
  setsockopt(connection->fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  std::lock_guard lock(mutex_);
  client_ = reading_ = connection;
  events_.clear();
  fresh_ = true;
  // A gdb coming back while the machine runs stops it, so it is served.
  if (attachments_++ > 0) interrupt_ = true;
  changed_.notify_all();
}

bool GdbStub::Read(std::shared_ptr<Connection>& connection, PacketParser& parser, int flags) {
  std::uint8_t buffer[4096];
  const ssize_t count = recv(connection->fd, buffer, sizeof buffer, flags);
  if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  std::lock_guard lock(mutex_);
  if (count <= 0) {
    // Gone, or done after a detach: a client that vanished reads as one that detached.
    if (client_ == connection) client_.reset();
    reading_.reset();
    connection.reset();
    changed_.notify_all();
    return false;
  }
  // After a detach the rest of what gdb sends is read only to see it close.
  const bool attachedHere = client_ == connection;
  for (ssize_t i = 0; i < count; ++i) {
    auto event = parser.Feed(buffer[i]);
    if (!event || !attachedHere || event->kind == PacketEvent::Kind::kAck) continue;
    if (event->kind == PacketEvent::Kind::kInterrupt) {
      interrupt_ = true;
    } else if (events_.size() < kMostQueuedEvents) {
      events_.push_back(std::move(*event));
    }
  }
  changed_.notify_all();
  return true;
}

bool GdbStub::Send(const std::shared_ptr<Connection>& connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t count =
        send(connection->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      std::lock_guard lock(mutex_);
      if (client_ == connection) client_.reset();
      changed_.notify_all();
      return false;
    }
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

// gdb let go: the stub stops serving it, and the watcher reads on until gdb closes.
void GdbStub::Release(const std::shared_ptr<Connection>& connection) {
  {
    std::lock_guard lock(mutex_);
    if (client_ == connection) client_.reset();
    changed_.notify_all();
  }
  shutdown(connection->fd, SHUT_WR);
}

Resume GdbStub::Stopped(DebugTarget& target, const StopEvent& event) {
  interrupt_ = false;
  std::shared_ptr<Connection> connection;
  bool fresh;
  {
    std::lock_guard lock(mutex_);
    connection = client_;
    fresh = fresh_;
    fresh_ = false;
  }
  if (!connection) return Resume{Resume::Kind::kDetach, 0};
  if (fresh) commands_ = GdbCommands();
  const std::string stop = commands_.Stopped(target, event);
  if (!fresh) {
    lastReply_ = EncodePacket(stop);
    Send(connection, lastReply_);
  }
  return Serve(target, connection);
}

Resume GdbStub::Serve(DebugTarget& target, const std::shared_ptr<Connection>& connection) {
  for (;;) {
    PacketEvent event;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !events_.empty() || client_ != connection; });
      if (client_ != connection) {
        lock.unlock();
        target.RemoveAllBreakpoints();
        return Resume{Resume::Kind::kDetach, 0};
      }
      event = std::move(events_.front());
      events_.pop_front();
    }
    switch (event.kind) {
      case PacketEvent::Kind::kPacket: {
        Send(connection, "+");
        const CommandResult result = commands_.Handle(target, event.payload);
        if (result.reply) {
          lastReply_ = EncodePacket(*result.reply);
          Send(connection, lastReply_);
        }
        if (result.resume) {
          const auto kind = result.resume->kind;
          if (kind == Resume::Kind::kDetach || kind == Resume::Kind::kKill) Release(connection);
          return *result.resume;
        }
        break;
      }
      case PacketEvent::Kind::kBadChecksum:
        Send(connection, "-");
        break;
      case PacketEvent::Kind::kNack:
        if (!lastReply_.empty()) Send(connection, lastReply_);
        break;
      case PacketEvent::Kind::kRejected:
        Send(connection, "+");
        lastReply_ = EncodePacket(kErrorMalformed);
        Send(connection, lastReply_);
        break;
      case PacketEvent::Kind::kAck:
      case PacketEvent::Kind::kInterrupt:
        break;
    }
  }
}

void GdbStub::Exited(int code) {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = client_;
  }
  if (!connection) return;
  StopEvent exit;
  exit.exitCode = code;
  Send(connection, EncodePacket(StopReply(exit, 0)));
  Release(connection);
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kExitGrace, [&] { return reading_ != connection; });
}

}  // namespace host::debugger
