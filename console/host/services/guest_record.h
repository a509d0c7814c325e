// A record a service reads or fills for a console module, at an address in the module's memory.
// The console's kernel stores a record word by word, so the module may place it at any address
// its CPU stores words at, even where the host's type wants more; the service works on an aligned
// host copy, copied back when the adapter ends.
#pragma once

#include <algorithm>
#include <cstring>

#include "services/guest_call.h"

namespace host {

template <typename T>
class GuestRecord {
 public:
  GuestRecord(GuestCall& call, int index) {
    // A null pointer stays null, for the service to refuse or skip as it does a native module's.
    if (call.Word(index) == 0) return;
    // Where the console's CPU could not store the record's words, its kernel would fault.
    if (call.Word(index) % std::min<std::uint32_t>(alignof(T), 4) != 0) {
      bad_ = true;
      return;
    }
    guest_ = call.Output(index, sizeof(T));
    bad_ = guest_ == nullptr;
    if (guest_ != nullptr) std::memcpy(&value_, guest_, sizeof(T));
  }
  ~GuestRecord() {
    if (guest_ != nullptr) std::memcpy(guest_, &value_, sizeof(T));
  }
  GuestRecord(const GuestRecord&) = delete;
  GuestRecord& operator=(const GuestRecord&) = delete;

  // Unmapped, or where the console could not store it: the call fails with a bad address.
  bool bad() const { return bad_; }
  // The host copy for the service; null for a null pointer.
  T* get() { return guest_ != nullptr ? &value_ : nullptr; }

 private:
  T value_{};
  void* guest_ = nullptr;
  bool bad_ = false;
};

}  // namespace host
