/*
 * Keeps the words in a host vector mapped into guest memory, so address_ is their guest address,
 * or zero when the mapping failed. The two words past the capacity stay free for the FINISH and
 * END that Queue writes.
 */
#include "machine/host_list.h"

#include "console/errors.h"
#include "machine/machine.h"

namespace host {

HostList::HostList(Machine& machine, std::size_t capacityWords)
    : machine_(machine), words_(capacityWords + 2) {
  address_ = machine_.memory()
                 .Map(words_.data(), static_cast<std::uint32_t>(words_.size() * 4))
                 .value_or(0);
}

HostList::~HostList() { machine_.memory().Unmap(words_.data()); }

void HostList::Add(std::uint32_t word) {
  // Accepts up to the capacity: with 1024, words_ holds 1026, and a word is stored only while
  // size_ is at most 1023.
  if (size_ + 2 >= words_.size()) {
    overflowed_ = true;
    return;
  }
  words_[size_++] = word;
}

void HostList::AddSprite(int x0, int y0, int x1, int y1, std::uint32_t colour) {
  auto corner = [](int x, int y) {
    return (static_cast<std::uint32_t>(x) & 0xFFFF) | (static_cast<std::uint32_t>(y) << 16);
  };
  // The vertices start two words on, after BASE and JUMP. BASE carries address bits 24 to 27, so
  // for 0x08012340 it gets 0x080000 and JUMP gets 0x012340.
  const std::uint32_t vertices = AddressOf(size_ + 2);
  const std::uint32_t after = vertices + 2 * ge::kThroughVertexSize;
  Add(ge::kBase, (after >> 8) & 0x0F0000);
  Add(ge::kJump, after & 0xFFFFFF);
  for (std::uint32_t position : {corner(x0, y0), corner(x1, y1)}) {
    Add(colour);
    Add(position);
    Add(0);  // z and padding
  }
  Add(ge::kVtype, ge::kThroughVertexType);
  Add(ge::kBase, (vertices >> 8) & 0x0F0000);
  Add(ge::kVaddr, vertices & 0xFFFFFF);
  Add(ge::kPrim, (ge::kSpritePrimitive << 16) | 2);
}

int HostList::Submit() { return Queue(0); }

int HostList::SubmitHeld() { return Queue(address_); }

void HostList::Release(int id) { machine_.engine().UpdateStall(id, 0); }

int HostList::Queue(std::uint32_t stall) {
  if (address_ == 0 || overflowed_) return kErrorNoSpace;
  // These are written past size_ without being counted, so later Adds overwrite them and the next
  // Queue writes them again.
  words_[size_] = ge::Word(ge::kFinish, 0);
  words_[size_ + 1] = ge::Word(ge::kEnd, 0);
  return machine_.engine().Enqueue(address_, stall, GraphicsEngine::Writer::kHost);
}

}  // namespace host
