// A display list built by host code (the foreground program, tests) in memory mapped into the
// guest address space, so the engine reads it as it reads any plug-in's list.
#pragma once

#include <cstdint>
#include <vector>

#include "ge_commands.h"

namespace host {

class Machine;

class HostList {
 public:
  explicit HostList(Machine& machine, std::size_t capacityWords = 1024);
  ~HostList();
  HostList(const HostList&) = delete;
  HostList& operator=(const HostList&) = delete;

  void Clear() { size_ = 0; }
  // Adds a word; words beyond the capacity are dropped and Submit refuses the list.
  void Add(std::uint32_t word);
  void Add(ge::Command command, std::uint32_t argument) { Add(ge::Word(command, argument)); }
  // Replaces a word added earlier, such as a jump whose target was not known yet.
  void Set(std::size_t index, std::uint32_t word) {
    if (index < size_) words_[index] = word;
  }
  // Guest address of the word at `index`, for jumps and vertices placed inside the list.
  std::uint32_t AddressOf(std::size_t index) const {
    return address_ + static_cast<std::uint32_t>(index * 4);
  }
  std::size_t size() const { return size_; }
  // Adds one sprite from (x0, y0) to (x1, y1) in `colour`: its two vertices sit inside the list,
  // jumped over, and are drawn with the through-mode vertex type.
  void AddSprite(int x0, int y0, int x1, int y1, std::uint32_t colour);
  // Queues the list, ended with FINISH and END, with no stall limit; returns the list id.
  int Submit();
  // The same, stalled at its first word: the engine reads none of it, and nothing queued behind
  // it, until Release.
  int SubmitHeld();
  void Release(int id);

 private:
  int Queue(std::uint32_t stall);

  Machine& machine_;
  std::vector<std::uint32_t> words_;
  std::size_t size_ = 0;
  bool overflowed_ = false;
  std::uint32_t address_ = 0;
};

}  // namespace host
