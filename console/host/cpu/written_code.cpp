/*
 * Keeps a last-seen copy of each loaded module's code words, plus a map of the changes the
 * instruction cache has not taken yet. Add copies a module's loaded bytes in. Compare reads words
 * back through the caller's reader and records each difference as an unsettled change. Invalidate
 * retires the changes whose line the caller reports as written back, and Remove drops a module's
 * code and its pending changes. code_ stays sorted by start address, and unsettled_ is keyed by
 * word address, so Invalidate walks it in order from the range start.
 */
#include "cpu/written_code.h"

#include <algorithm>
#include <cstring>

namespace host {

void WrittenCode::Add(CodeRange range, std::span<const std::uint8_t> bytes) {
  // size / 4 rounds down: a 10-byte range keeps 2 words, and its last 2 bytes are never compared;
  // bytes must hold at least words.size() * 4 bytes for the copy below.
  Code code{range, std::vector<std::uint32_t>(range.size / 4)};
  std::memcpy(code.words.data(), bytes.data(), code.words.size() * 4);
  // upper_bound keeps code_ sorted by start address; a range with an equal start goes after the
  // ones already there.
  const auto at = std::upper_bound(
      code_.begin(), code_.end(), range.address,
      [](std::uint32_t address, const Code& other) { return address < other.range.address; });
  code_.insert(at, std::move(code));
}

void WrittenCode::Remove(std::uint32_t address, std::uint32_t size) {
  // The unsigned subtraction wraps for addresses below `address`, so one comparison checks both
  // ends; only a code range's start is tested.
  const auto inside = [&](std::uint32_t at) { return at - address < size; };
  std::erase_if(code_, [&](const Code& code) { return inside(code.range.address); });
  std::erase_if(unsettled_, [&](const auto& entry) { return inside(entry.first); });
}

bool WrittenCode::Overlaps(std::uint32_t address, std::uint32_t size) const {
  const std::uint64_t end = std::uint64_t{address} + size;
  return std::any_of(code_.begin(), code_.end(), [&](const Code& code) {
    return code.range.address < end &&
           address < std::uint64_t{code.range.address} + code.range.size;
  });
}

void WrittenCode::Compare(std::uint32_t address, std::uint32_t size,
                          const std::function<std::uint32_t(std::uint32_t)>& read, int changer,
                          std::vector<std::uint32_t>& changed) {
  const std::uint64_t end = std::uint64_t{address} + size;
  for (Code& code : code_) {
    // The end comes from the word count, not range.size, and is 64-bit so a range ending at the
    // top of the address space does not wrap.
    const std::uint64_t codeEnd = std::uint64_t{code.range.address} + code.words.size() * 4;
    if (code.range.address >= end || address >= codeEnd) continue;
    // The start is rounded down to its word: a 1-byte store at 0x1002 compares the word at 0x1000.
    const std::uint64_t first = std::max<std::uint64_t>(address & ~3u, code.range.address);
    const std::uint64_t last = std::min(end, codeEnd);
    for (std::uint64_t at = first; at < last; at += 4) {
      const auto word = static_cast<std::uint32_t>(at);
      std::uint32_t& seen = code.words[(word - code.range.address) / 4];
      const std::uint32_t now = read(word);
      if (now == seen) continue;
      seen = now;
      // A second change to a word still pending replaces the first and clears reported, so a run
      // of the new word is reported again.
      unsettled_[word] = {now, changer, false};
      changed.push_back(word);
    }
  }
}

WrittenCode::Change* WrittenCode::Unsettled(std::uint32_t address) {
  const auto found = unsettled_.find(address);
  return found == unsettled_.end() ? nullptr : &found->second;
}

void WrittenCode::Invalidate(std::uint32_t address, std::uint32_t size,
                             const std::function<bool(std::uint32_t)>& writtenBack,
                             std::vector<std::uint32_t>& settled) {
  const std::uint64_t end = std::uint64_t{address} + size;
  // Only changes whose word address lies in [address, end) are visited; erase returns the next
  // entry.
  for (auto it = unsettled_.lower_bound(address); it != unsettled_.end() && it->first < end;) {
    // A change whose line has not reached memory stays pending for a later invalidate.
    if (!writtenBack(it->first)) {
      ++it;
      continue;
    }
    settled.push_back(it->first);
    it = unsettled_.erase(it);
  }
}

}  // namespace host
