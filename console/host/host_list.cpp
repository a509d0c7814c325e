/*
 * Collects 32-bit words in a host buffer mapped into the machine's memory and hands that buffer to
 * the machine's engine. Add appends until two slots remain free, and Submit fills those two slots
 * with closing words and enqueues the mapped address.
 */
#include "host_list.h"

#include "console/errors.h"
#include "machine.h"

namespace host {

HostList::HostList(Machine& machine, std::size_t capacityWords)
    : machine_(machine), words_(capacityWords + 2) {
  address_ = machine_.memory()
                 .Map(words_.data(), static_cast<std::uint32_t>(words_.size() * 4))
                 .value_or(0);
}

HostList::~HostList() { machine_.memory().Unmap(words_.data()); }

void HostList::Add(std::uint32_t word) {
  // The two spare slots are the ones Submit fills. With capacity C, the buffer has C + 2 words and
  // takes at most C added words. A word past that is dropped and sets overflowed_, after which
  // Submit refuses.
  if (size_ + 2 >= words_.size()) {
    overflowed_ = true;
    return;
  }
  words_[size_++] = word;
}

int HostList::Submit() {
  // A failed Map leaves address 0, so a list that never mapped is refused the same way as one that
  // overflowed.
  if (address_ == 0 || overflowed_) return kErrorNoSpace;
  words_[size_] = ge::Word(ge::kFinish, 0);
  words_[size_ + 1] = ge::Word(ge::kEnd, 0);
  return machine_.engine().Enqueue(address_, 0);
}

}  // namespace host
