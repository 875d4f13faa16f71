// The SoC's 16550-style UART as the boot stage sees it: registers 4 bytes
// apart, reached uncached through KSEG1 by whole 32-bit accesses; only THR
// stores and LSR loads are legal. Every transmitted byte goes to a sink
// unchanged.
//
// Timing: after each THR store (and at the start), `busy_reads` LSR reads
// show THRE clear before one shows it set. A THR store is an overrun unless
// an LSR read since the previous store has shown THRE set: the holding
// register may still be full, and only the line status can tell. With no
// busy reads the line is always idle and no store overruns. An overrun's
// byte is still transmitted, so that the console stays readable.
//
// The sink gets every byte as it is sent; the UART itself keeps only the
// last `kept_tail` of them (and counts them all), so that a program printing
// for ever takes bounded memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

class Uart {
 public:
  static constexpr std::uint32_t physical_base = 0x18020000;
  static constexpr std::uint32_t window = 0x1000;
  static constexpr std::uint32_t thr_offset = 0x00;
  static constexpr std::uint32_t lsr_offset = 0x14;
  // THRE and TEMT: the line is idle.
  static constexpr std::uint32_t lsr_idle = 0x60;
  // Every bit but THRE, so that code testing any other bit is caught.
  static constexpr std::uint32_t lsr_busy = 0xDF;
  static constexpr std::size_t kept_tail = 1 << 20;

  Uart(std::uint32_t busy_reads, std::FILE *sink);

  std::uint32_t read(std::uint32_t offset, unsigned size);
  void write(std::uint32_t offset, unsigned size, std::uint32_t value);
  // An access the UART does not take (through a cached address): it is
  // counted as illegal and has no effect.
  void refuse() { ++illegal_; }

  // The last kept_tail transmitted bytes (all of them in a shorter run).
  std::string transmitted_tail() const;
  std::uint64_t transmitted_count() const { return transmitted_count_; }
  // Transmitted bytes that are no longer in the tail.
  std::uint64_t dropped() const { return transmitted_count_ - tail_length(); }
  std::uint64_t illegal_accesses() const { return illegal_; }
  std::uint64_t lsr_reads() const { return lsr_reads_; }
  std::uint64_t overruns() const { return overruns_; }

 private:
  void keep(char byte);
  std::size_t tail_length() const { return std::min(recent_.size(), kept_tail); }

  std::uint32_t busy_reads_;
  std::uint32_t busy_left_;
  bool thre_seen_ = false;  // an LSR read since the last store showed THRE
  std::FILE *sink_;
  // Grows to twice the tail before its front is cut, so that each byte is
  // moved at most once on average.
  std::string recent_;
  std::uint64_t transmitted_count_ = 0;
  std::uint64_t illegal_ = 0;
  std::uint64_t lsr_reads_ = 0;
  std::uint64_t overruns_ = 0;
};

}  // namespace sim
