// The fuzzers' shared reading of an input as a stream of choices, and the way
// a broken invariant is reported so that libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Reads the fuzzer's bytes front to back; past the end every read gives 0, so
// any input, however short, is a whole case.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }

  std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }

  // A number from `low` to `high` (a range of at most 256), from one byte.
  int in_range(int low, int high) { return low + byte() % (high - low + 1); }

  // Up to `count` bytes as they stand, fewer at the end of the input.
  std::string_view bytes(std::size_t count) {
    const std::size_t left = empty() ? 0 : size_ - position_;
    const std::size_t taken = count < left ? count : left;
    const std::string_view out(reinterpret_cast<const char*>(data_ + position_), taken);
    position_ += taken;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Prints what broke and aborts: libFuzzer saves the input as a crash.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The bytes as C-style escapes, for messages.
inline std::string escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace fuzz
