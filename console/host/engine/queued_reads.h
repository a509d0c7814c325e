// What console modules have handed the graphics engine and it may not have read yet: a queued
// list's words up to its stall address, and the vertices its commands there name. The engine runs
// beside the CPU, so a module must leave them be until it has seen the list done
// (sceGeListSync, sceGeDrawSync); a change before that is reported, as on the console the engine
// may draw from either the old or the new bytes. Kept in place: no frame allocates for it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/trace.h"
#include "memory/guest_memory.h"

namespace host {

class QueuedReads {
 public:
  // Lists watched at once; a new one lets the oldest go. Bytes watched of each list, its vertices
  // included, and in how many stretches.
  static constexpr std::size_t kMostLists = 64;
  static constexpr std::uint32_t kMostBytesPerList = 4096;
  static constexpr std::size_t kMostStretchesPerList = 8;

  QueuedReads(GuestMemory& memory, Trace& trace, const int& frame);
  ~QueuedReads();
  QueuedReads(const QueuedReads&) = delete;
  QueuedReads& operator=(const QueuedReads&) = delete;

  // How a module is named, by the number the machine gives it.
  void SetModuleNames(std::function<std::string(int owner)> names) { names_ = std::move(names); }

  // Module `owner`'s list `id` hands over its words in [from, to), and the vertices they name;
  // `to` 0: up to the list's END.
  void Hand(int id, int owner, std::uint32_t from, std::uint32_t to);
  // A module has seen the list, or every list, done: after a last look, its bytes are free again.
  void SeenDone(int id);
  void SeenAllDone();
  // The module is gone, and its memory with it.
  void ForgetOwner(int owner);
  // Compares everything handed over with memory: each change is a trace line, and the first for
  // each module an end line.
  void Check();

  const std::vector<std::string>& lines() const { return lines_; }
  // Every write reported so far, the repeated ones too.
  std::size_t reports() const { return reports_; }
  // Watches nothing from now on. Only for measuring what watching costs.
  void StopWatching() { watching_ = false; }

 private:
  struct Stretch {
    std::uint32_t address;
    std::uint32_t size;
    std::uint32_t offset;  // into the list's bytes
  };
  struct Watched {
    int id = 0;
    int owner = -1;
    std::size_t stretchCount = 0;
    std::array<Stretch, kMostStretchesPerList> stretches{};
    std::uint32_t used = 0;
    // The engine's state as the list's words so far leave it, for the vertices they name.
    std::uint32_t base = 0;
    std::uint32_t vertexAddress = 0;
    std::uint32_t vertexType = 0;
    std::array<std::uint8_t, kMostBytesPerList> bytes{};
  };

  Watched& At(std::size_t position) { return (*lists_)[order_[position]]; }
  Watched* Find(int id);
  // Keeps [address, address + size) of the list as memory holds it now, as far as room allows.
  void Keep(Watched& list, std::uint32_t address, std::uint32_t size);
  // Reports the first byte of the list's stretches that memory no longer holds, and takes the
  // new bytes, so one change is one report.
  void Compare(Watched& list);
  void Drop(std::size_t index);

  GuestMemory& memory_;
  Trace& trace_;
  const int& frame_;
  std::function<std::string(int)> names_;
  std::unique_ptr<std::array<Watched, kMostLists>> lists_;
  // Which of lists_ are watched, the oldest first: order_[0, count_); the rest are free. Dropping
  // a list moves indices, never a list's bytes.
  std::array<std::uint8_t, kMostLists> order_{};
  std::size_t count_ = 0;
  bool watching_ = true;
  std::vector<std::string> lines_;
  std::size_t reports_ = 0;
  std::vector<int> reportedOwners_;
};

}  // namespace host
