// A queue of at most N items in place: pushing and popping never allocate.
#pragma once

#include <array>
#include <cstddef>

namespace host {

template <typename T, std::size_t N>
class FixedRing {
 public:
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == N; }
  std::size_t size() const { return count_; }

  // The i-th item from the front.
  T& operator[](std::size_t i) { return items_[(head_ + i) % N]; }
  const T& operator[](std::size_t i) const { return items_[(head_ + i) % N]; }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }

  // Adds at the back; when full, the front item makes room.
  void push_back(const T& item) {
    if (full()) pop_front();
    items_[(head_ + count_) % N] = item;
    ++count_;
  }
  void pop_front() {
    head_ = (head_ + 1) % N;
    --count_;
  }

 private:
  std::array<T, N> items_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace host
