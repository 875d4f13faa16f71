/*
 * Turns LZMA items into range-coded bytes, one item per call, without asking whether a decoder
 * would accept them. Most bits are coded against adaptive probabilities picked by state, output
 * position and earlier bytes; the middle bits of long distances get even odds. Finished bytes
 * leave through shift_low. Then the history grows as a decoder's output would, and a checkpoint
 * records the input needed so far. An item's bits must be coded before history and state change,
 * since a decoder picks its probabilities from the old values. Call finish once, after the last
 * item.
 */
#include "tests/decode/symbol_encoder.hpp"

#include <algorithm>
#include <stdexcept>

namespace lzma_test {
namespace {

// The probability table's groups, in the order LZMA lays them out.
constexpr std::size_t is_match = 0;
constexpr std::size_t is_rep = is_match + (12 << 4);
constexpr std::size_t is_rep_g0 = is_rep + 12;
constexpr std::size_t is_rep_g1 = is_rep_g0 + 12;
constexpr std::size_t is_rep_g2 = is_rep_g1 + 12;
constexpr std::size_t is_rep0_long = is_rep_g2 + 12;
constexpr std::size_t pos_slot = is_rep0_long + (12 << 4);
constexpr std::size_t special_pos = pos_slot + (4 << 6);
// Slots 4 to 13 share 114 entries: their trees are packed together without the unused index 0 of
// each.
constexpr std::size_t align = special_pos + 128 - 14;
constexpr std::size_t len_coder = align + 16;
constexpr std::size_t rep_len_coder = len_coder + 514;
constexpr std::size_t literal_coders = rep_len_coder + 514;
static_assert(literal_coders == 1846);

// Within a length coder.
constexpr std::size_t len_choice = 0;
constexpr std::size_t len_choice2 = 1;
constexpr std::size_t len_low = 2;
constexpr std::size_t len_mid = len_low + (16 << 3);
constexpr std::size_t len_high = len_mid + (16 << 3);

constexpr std::uint32_t top = 1u << 24;
constexpr unsigned literal_states = 7;
// Zero-based, so it is what distance 0 would wrap to in match().
constexpr std::uint32_t end_marker_distance = 0xFFFFFFFFu;

unsigned highest_bit(std::uint32_t value) {
  unsigned n = 0;
  while (value >>= 1)
    ++n;
  return n;
}

}  // namespace

// A probability of 1024 out of 2048 makes both bit values equally likely at first. With lc 3 and
// lp 0 the table has 1846 + 768 * 8 = 7990 entries.
SymbolEncoder::SymbolEncoder(Properties properties)
    : properties_(properties),
      probs_(literal_coders + (768u << (properties.lc + properties.lp)), 1024) {}

unsigned SymbolEncoder::pos_state() const {
  return static_cast<unsigned>(history_.size()) & ((1u << properties_.pb) - 1);
}

// Moves the top byte of low_ towards the output. A later carry could still change an 0xFF and the
// byte before it, so these wait, counted in cache_size_. With cache_ 0x12, one 0xFF waiting and a
// carry, 0x13 and 0x00 are written.
void SymbolEncoder::shift_low() {
  ++shifts_;
  if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
    const auto carry = static_cast<std::uint8_t>(low_ >> 32);
    std::uint8_t pending = cache_;
    do {
      out_.push_back(static_cast<std::uint8_t>(pending + carry));
      pending = 0xFF;
    } while (--cache_size_ != 0);
    cache_ = static_cast<std::uint8_t>(static_cast<std::uint32_t>(low_) >> 24);
  }
  ++cache_size_;
  low_ = static_cast<std::uint32_t>(static_cast<std::uint32_t>(low_) << 8);
}

// The probability is that of a 0: from 1024, a 0 raises it to 1056 and a 1 lowers it to 992. The
// shifts stall at 31 and 2017, so neither part of the range becomes empty.
void SymbolEncoder::encode_bit(std::uint32_t &probability, unsigned bit) {
  const std::uint32_t bound = (range_ >> 11) * probability;
  if (bit == 0) {
    range_ = bound;
    probability += (2048 - probability) >> 5;
  } else {
    low_ += bound;
    range_ -= bound;
    probability -= probability >> 5;
  }
  // Cleared for each bit, so after an item it tells whether the item's very last bit caused a
  // shift.
  last_bit_shifted_ = false;
  while (range_ < top) {
    range_ <<= 8;
    shift_low();
    last_bit_shifted_ = true;
  }
}

void SymbolEncoder::encode_direct(std::uint32_t value, unsigned bits) {
  while (bits-- != 0) {
    range_ >>= 1;
    if ((value >> bits) & 1)
      low_ += range_;
    last_bit_shifted_ = false;
    while (range_ < top) {
      range_ <<= 8;
      shift_low();
      last_bit_shifted_ = true;
    }
  }
}

// Highest bit first, with m holding the bits so far behind a leading 1. Value 5 in three bits uses
// entries 1, 3 and 6.
void SymbolEncoder::encode_tree(std::uint32_t *probabilities, unsigned bits,
                                std::uint32_t value) {
  std::uint32_t m = 1;
  while (bits-- != 0) {
    const unsigned bit = (value >> bits) & 1;
    encode_bit(probabilities[m], bit);
    m = (m << 1) | bit;
  }
}

// Lowest bit first: value 6 in three bits uses entries 1, 2 and 5.
void SymbolEncoder::encode_reverse_tree(std::uint32_t *probabilities,
                                        unsigned bits, std::uint32_t value) {
  std::uint32_t m = 1;
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned bit = (value >> i) & 1;
    encode_bit(probabilities[m], bit);
    m = (m << 1) | bit;
  }
}

void SymbolEncoder::encode_length(std::size_t coder, std::uint32_t length) {
  if (length < 2 || length > 273)
    throw std::invalid_argument("LZMA lengths run from 2 to 273");
  // Lengths 2 to 9 use the low tree, 10 to 17 the mid tree and 18 to 273 the high tree, which
  // alone is shared by all position states.
  const std::uint32_t l = length - 2;
  const std::size_t ps = pos_state();
  if (l < 8) {
    encode_bit(prob(coder + len_choice), 0);
    encode_tree(&prob(coder + len_low + (ps << 3)), 3, l);
  } else if (l < 16) {
    encode_bit(prob(coder + len_choice), 1);
    encode_bit(prob(coder + len_choice2), 0);
    encode_tree(&prob(coder + len_mid + (ps << 3)), 3, l - 8);
  } else {
    encode_bit(prob(coder + len_choice), 1);
    encode_bit(prob(coder + len_choice2), 1);
    encode_tree(&prob(coder + len_high), 8, l - 16);
  }
}

void SymbolEncoder::encode_distance(std::uint32_t zero_based, std::uint32_t length) {
  const std::size_t len_state = std::min<std::uint32_t>(length - 2, 3);
  unsigned slot = zero_based;
  // The slot joins the top bit's position with the bit below it. For 100 these are 6 and 1, giving
  // slot 13, base 96 and a remainder of 4 in five footer bits.
  if (zero_based >= 4) {
    const unsigned n = highest_bit(zero_based);
    slot = (n << 1) | ((zero_based >> (n - 1)) & 1);
  }
  encode_tree(&prob(pos_slot + (len_state << 6)), 6, slot);
  if (slot < 4)
    return;
  const unsigned footer_bits = (slot >> 1) - 1;
  const std::uint32_t base = (2u | (slot & 1)) << footer_bits;
  const std::uint32_t reduced = zero_based - base;
  if (slot < 14) {
    encode_reverse_tree(&prob(special_pos + base - slot - 1), footer_bits, reduced);
  } else {
    // For 1000, slot 19 leaves 232: 14 goes out as four direct bits and 8 through the align tree.
    encode_direct(reduced >> 4, footer_bits - 4);
    encode_reverse_tree(&prob(align), 4, reduced & 15);
  }
}

void SymbolEncoder::literal(std::uint8_t byte) {
  const std::size_t pos = history_.size();
  encode_bit(prob(is_match + (state_ << 4) + pos_state()), 0);
  const unsigned previous = pos == 0 ? 0 : history_[pos - 1];
  const std::size_t context =
      ((pos & ((1u << properties_.lp) - 1)) << properties_.lc) +
      (previous >> (8 - properties_.lc));
  std::uint32_t *coder = &prob(literal_coders + 768 * context);
  if (state_ < literal_states) {
    encode_tree(coder, 8, byte);
  } else {
    unsigned match_byte =
        reps_[0] <= pos ? history_[pos - reps_[0]] : 0;
    // After a match, the byte at rep0 predicts this one. offs stays 0x100 while the bits agree;
    // the first difference clears it, and the remaining bits use the plain tree.
    unsigned offs = 0x100;
    unsigned symbol = 1;
    for (int i = 7; i >= 0; --i) {
      const unsigned bit = (byte >> i) & 1;
      match_byte <<= 1;
      const unsigned match_bit = match_byte & offs;
      encode_bit(coder[offs + match_bit + symbol], bit);
      symbol = (symbol << 1) | bit;
      offs &= bit ? match_bit : ~match_bit;
    }
  }
  // Literals lead back to state 0 in steps: 7 becomes 4, then 1, then 0.
  state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
  if (!refused_)
    history_.push_back(byte);
  close_item();
}

void SymbolEncoder::literals(std::string_view text) {
  for (char c : text)
    literal(static_cast<std::uint8_t>(c));
}

void SymbolEncoder::begin_match(bool is_rep_match) {
  encode_bit(prob(is_match + (state_ << 4) + pos_state()), 1);
  encode_bit(prob(is_rep + state_), is_rep_match ? 1 : 0);
}

void SymbolEncoder::match(std::uint32_t distance, std::uint32_t length) {
  if (distance == 0)
    throw std::invalid_argument("distance 0 is the end marker's");
  begin_match(false);
  encode_length(len_coder, length);
  encode_distance(distance - 1, length);
  reps_[3] = reps_[2];
  reps_[2] = reps_[1];
  reps_[1] = reps_[0];
  reps_[0] = distance;
  state_ = state_ < literal_states ? 7 : 10;
  copy(distance, length);
  close_item();
}

void SymbolEncoder::rep(unsigned index, std::uint32_t length) {
  const std::size_t ps = pos_state();
  begin_match(true);
  if (index == 0) {
    encode_bit(prob(is_rep_g0 + state_), 0);
    encode_bit(prob(is_rep0_long + (state_ << 4) + ps), 1);
  } else {
    encode_bit(prob(is_rep_g0 + state_), 1);
    encode_bit(prob(is_rep_g1 + state_), index == 1 ? 0 : 1);
    if (index > 1)
      encode_bit(prob(is_rep_g2 + state_), index == 2 ? 0 : 1);
    // Moves the chosen distance to the front: index 2 turns 10, 20, 30, 40 into 30, 10, 20, 40.
    // The index must be below 4.
    const std::uint32_t distance = reps_[index];
    for (unsigned i = index; i > 0; --i)
      reps_[i] = reps_[i - 1];
    reps_[0] = distance;
  }
  encode_length(rep_len_coder, length);
  state_ = state_ < literal_states ? 8 : 11;
  copy(reps_[0], length);
  close_item();
}

// Shares its first bits with rep(0, ...), but the rep0_long bit is 0 and no length follows.
void SymbolEncoder::short_rep() {
  const std::size_t ps = pos_state();
  begin_match(true);
  encode_bit(prob(is_rep_g0 + state_), 0);
  encode_bit(prob(is_rep0_long + (state_ << 4) + ps), 0);
  state_ = state_ < literal_states ? 9 : 11;
  copy(reps_[0], 1);
  close_item();
}

void SymbolEncoder::end_marker(std::uint32_t length) {
  begin_match(false);
  encode_length(len_coder, length);
  encode_distance(end_marker_distance, length);
  close_item(true);
}

// Once a distance reaches before the start, the history stays frozen, though later items are still
// coded. Copying byte by byte lets source and target overlap: distance 1 with length 5 repeats the
// last byte five times.
void SymbolEncoder::copy(std::uint32_t distance, std::uint32_t length) {
  if (refused_ || distance > history_.size()) {
    refused_ = true;
    return;
  }
  for (std::uint32_t i = 0; i < length; ++i)
    history_.push_back(history_[history_.size() - distance]);
}

// A decoder reads five bytes before its first bit, then one more for each shift counted here.
void SymbolEncoder::close_item(bool end_marker) {
  checkpoints_.push_back(
      {history_.size(), 5 + shifts_, last_bit_shifted_, end_marker});
}

// Five shifts push out the cached byte and the four bytes of low_, so the total length equals the
// last checkpoint's input_needed.
std::vector<std::uint8_t> SymbolEncoder::finish() {
  for (int i = 0; i < 5; ++i)
    shift_low();
  return out_;
}

}  // namespace lzma_test
