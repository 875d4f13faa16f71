// A test-only LZMA encoder that writes the items it is told to, not the
// ones a match finder would pick: literals, matches with any distance and
// length, rep0..rep3 matches, short reps and the end marker with any length,
// also where a decoder must refuse them. It keeps the same probability model
// as the decoder and its own range encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lzma_test {

struct Properties {
  std::uint32_t lc = 3;
  std::uint32_t lp = 0;
  std::uint32_t pb = 2;
};

// What a decoder needs to have seen once an item is through.
struct Checkpoint {
  std::size_t decoded;       // output bytes after the item
  std::size_t input_needed;  // range-coded bytes the item's end requires
  bool final_byte_needed;    // the last of them is only the final normalisation's
  bool end_marker;
};

class SymbolEncoder {
 public:
  explicit SymbolEncoder(Properties properties = {});

  void literal(std::uint8_t byte);
  void literals(std::string_view text);
  // `distance` is 1-based (1 repeats the previous byte), `length` 2..273.
  void match(std::uint32_t distance, std::uint32_t length);
  // A match with rep0..rep3's distance.
  void rep(unsigned index, std::uint32_t length);
  // One byte from rep0's distance.
  void short_rep();
  void end_marker(std::uint32_t length = 2);

  // The range-coded data (no header), flushed as LZMA encoders flush it.
  std::vector<std::uint8_t> finish();

  // The output of every item up to the first one a decoder must refuse.
  const std::vector<std::uint8_t> &expected() const { return history_; }
  const std::vector<Checkpoint> &checkpoints() const { return checkpoints_; }

 private:
  void encode_bit(std::uint32_t &probability, unsigned bit);
  void encode_direct(std::uint32_t value, unsigned bits);
  void encode_tree(std::uint32_t *probabilities, unsigned bits, std::uint32_t value);
  void encode_reverse_tree(std::uint32_t *probabilities, unsigned bits,
                           std::uint32_t value);
  void encode_length(std::size_t coder, std::uint32_t length);
  void encode_distance(std::uint32_t zero_based, std::uint32_t length);
  void shift_low();
  void begin_match(bool is_rep);
  void copy(std::uint32_t distance, std::uint32_t length);
  void close_item(bool end_marker = false);
  unsigned pos_state() const;
  std::uint32_t &prob(std::size_t index) { return probs_[index]; }

  Properties properties_;
  std::vector<std::uint32_t> probs_;
  std::vector<std::uint8_t> history_;
  std::vector<Checkpoint> checkpoints_;
  std::vector<std::uint8_t> out_;
  unsigned state_ = 0;
  std::uint32_t reps_[4] = {1, 1, 1, 1};
  bool refused_ = false;  // an item a decoder refuses has been written

  std::uint64_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint8_t cache_ = 0;
  std::uint64_t cache_size_ = 1;
  std::size_t shifts_ = 0;
  bool last_bit_shifted_ = false;
};

}  // namespace lzma_test
