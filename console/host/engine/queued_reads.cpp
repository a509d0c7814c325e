/*
 * Keeps copies of the bytes handed to the graphics engine and compares them with guest memory
 * later. Hand scans a list's words and follows BASE, VADDR, VTYPE and PRIM to find through-mode
 * vertices, storing both through Keep. Compare reports the first changed byte of each stretch and
 * adopts the new bytes. Slots live in one heap array, and order_ names the live ones, oldest
 * first, so freeing a slot moves only indices.
 */
#include "engine/queued_reads.h"

#include <algorithm>
#include <cstring>

#include "common/hex_text.h"
#include "ge_commands.h"

namespace host {

namespace {

// A list with no stall limit is handed over up to its END; past this it is not looked for.
constexpr std::uint32_t kLongestUnlimitedList = QueuedReads::kMostBytesPerList;

}  // namespace

QueuedReads::QueuedReads(GuestMemory& memory, Trace& trace, const int& frame)
    : memory_(memory),
      trace_(trace),
      frame_(frame),
      lists_(std::make_unique<std::array<Watched, kMostLists>>()) {
  // order_ stays a permutation of the slot indices from here on, so At(count_) is always a free
  // slot.
  for (std::size_t i = 0; i < kMostLists; ++i) order_[i] = static_cast<std::uint8_t>(i);
}

QueuedReads::~QueuedReads() = default;

QueuedReads::Watched* QueuedReads::Find(int id) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (At(i).id == id) return &At(i);
  }
  return nullptr;
}

void QueuedReads::Hand(int id, int owner, std::uint32_t from, std::uint32_t to) {
  if (!watching_) return;
  Watched* list = Find(id);
  if (list == nullptr) {
    // With all slots live, the oldest list is dropped without a last compare.
    if (count_ == kMostLists) Drop(0);
    list = &At(count_++);
    list->id = id;
    list->owner = owner;
    list->stretchCount = 0;
    list->used = 0;
    list->base = 0;
    list->vertexAddress = 0;
    list->vertexType = 0;
  }
  // With to at 0 the scan stops at END; either way it reads at most kMostBytesPerList bytes from
  // from.
  const std::uint32_t limit = to != 0 ? to : from + kLongestUnlimitedList;
  std::uint32_t end = from;
  // The words, and the vertices each primitive among them names.
  for (std::uint32_t at = from; at < limit && at - from < kMostBytesPerList; at += 4) {
    const std::uint8_t* bytes = memory_.Translate(ModuleAddress{at}, 4);
    if (bytes == nullptr) break;
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    end = at + 4;
    const std::uint32_t argument = word & 0xFFFFFF;
    switch (word >> 24) {
      case ge::kBase:
        list->base = argument;
        break;
      case ge::kVaddr:
        // BASE holds address bits 24 to 27 in its bits 16 to 19: base 0x080000 and argument
        // 0x123456 give 0x08123456.
        list->vertexAddress = ((list->base & 0x0F0000) << 8) | argument;
        break;
      case ge::kVtype:
        list->vertexType = argument;
        break;
      case ge::kPrim:
        if (list->vertexType == ge::kThroughVertexType) {
          const std::uint32_t size = (argument & 0xFFFF) * ge::kThroughVertexSize;
          Keep(*list, list->vertexAddress, size);
          // The next PRIM without its own VADDR takes the vertices after these.
          list->vertexAddress += size;
        }
        break;
      default:
        break;
    }
    if (to == 0 && word >> 24 == ge::kEnd) break;
  }
  // The words are kept after the vertices they named, in the same byte budget.
  Keep(*list, from, end - from);
}

void QueuedReads::Keep(Watched& list, std::uint32_t address, std::uint32_t size) {
  // Cut to the room left: with 4000 bytes used, a request for 200 keeps 96.
  size = std::min(size, kMostBytesPerList - list.used);
  if (size == 0) return;
  const std::uint8_t* bytes = memory_.Translate(ModuleAddress{address}, size);
  if (bytes == nullptr) return;
  // The words come in stall by stall: a stretch that goes on where the last ended grows.
  Stretch* last = list.stretchCount > 0 ? &list.stretches[list.stretchCount - 1] : nullptr;
  if (last != nullptr && last->address + last->size == address &&
      last->offset + last->size == list.used) {
    last->size += size;
  } else if (list.stretchCount < kMostStretchesPerList) {
    list.stretches[list.stretchCount++] = {address, size, list.used};
  } else {
    // With no stretch left and none to extend, the range goes unwatched.
    return;
  }
  std::memcpy(list.bytes.data() + list.used, bytes, size);
  list.used += size;
}

void QueuedReads::Compare(Watched& list) {
  for (std::size_t i = 0; i < list.stretchCount; ++i) {
    const Stretch& stretch = list.stretches[i];
    const std::uint8_t* now = memory_.Translate(ModuleAddress{stretch.address}, stretch.size);
    if (now == nullptr) continue;
    std::uint8_t* kept = list.bytes.data() + stretch.offset;
    const auto differs = std::mismatch(kept, kept + stretch.size, now);
    if (differs.first == kept + stretch.size) continue;
    const std::uint32_t address =
        stretch.address + static_cast<std::uint32_t>(differs.first - kept);
    const std::string module = names_ ? names_(list.owner) : "a module";
    const std::string message = module + " wrote " + HexWord(address) +
                                ", which the graphics engine had queued (list " +
                                std::to_string(list.id) +
                                ") and may not have read yet: on the console it may draw from "
                                "either";
    trace_.Note(frame_, message);
    ++reports_;
    // Adopting the whole stretch makes one report per change, and later differences in the same
    // stretch are absorbed with it.
    std::memcpy(kept, now, stretch.size);
    if (std::find(reportedOwners_.begin(), reportedOwners_.end(), list.owner) !=
        reportedOwners_.end()) {
      continue;
    }
    reportedOwners_.push_back(list.owner);
    lines_.push_back(
        (frame_ < 0 ? std::string("while starting") : "frame " + std::to_string(frame_)) + ": " +
        message);
  }
}

void QueuedReads::Check() {
  for (std::size_t i = 0; i < count_; ++i) Compare(At(i));
}

// Order {3,1,4} with count 3: Drop(0) gives {1,4,3} and count 2, so slot 3 is the next one reused.
void QueuedReads::Drop(std::size_t index) {
  const std::uint8_t freed = order_[index];
  std::copy(order_.begin() + static_cast<std::ptrdiff_t>(index) + 1,
            order_.begin() + static_cast<std::ptrdiff_t>(count_),
            order_.begin() + static_cast<std::ptrdiff_t>(index));
  order_[count_ - 1] = freed;
  --count_;
}

void QueuedReads::SeenDone(int id) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (At(i).id != id) continue;
    Compare(At(i));
    // Compared before dropping so that a write made before the sync is still reported; an unknown
    // id does nothing.
    Drop(i);
    return;
  }
}

void QueuedReads::SeenAllDone() {
  Check();
  count_ = 0;
}

void QueuedReads::ForgetOwner(int owner) {
  // Walking backward keeps Drop's shift from skipping the entry moved into position i; there is no
  // last compare, as the owner's memory is gone.
  for (std::size_t i = count_; i-- > 0;) {
    if (At(i).owner == owner) Drop(i);
  }
}

}  // namespace host
