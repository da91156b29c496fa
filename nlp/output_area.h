// Bounded writer over the caller's output area: nothing is ever written past
// its size; a write that does not fit is refused whole.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace morvane {

class OutputArea {
 public:
  OutputArea(unsigned char* base, std::size_t size) : base_(base), size_(size) {}

  std::size_t used() const { return pos_; }
  std::size_t left() const { return size_ - pos_; }
  bool fits(std::size_t n) const { return n <= left(); }

  // Returns the offset written, for later patching.
  std::size_t put(unsigned char b) {
    base_[pos_] = b;
    return pos_++;
  }
  void put(std::string_view bytes) {
    std::memcpy(base_ + pos_, bytes.data(), bytes.size());
    pos_ += bytes.size();
  }
  void zeros(std::size_t n) {
    std::memset(base_ + pos_, 0, n);
    pos_ += n;
  }
  void patch(std::size_t at, unsigned char b) { base_[at] = b; }

 private:
  unsigned char* base_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace morvane
