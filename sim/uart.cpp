/*
 * Models the transmit side as a countdown: write sends a byte and restarts it, and read runs it
 * down one LSR load at a time until THRE shows. With busy_reads 2, three loads give 0xDF, 0xDF and
 * 0x60.
 */
#include "sim/uart.hpp"

namespace sim {

Uart::Uart(std::uint32_t busy_reads, std::FILE *sink)
    : busy_reads_(busy_reads), busy_left_(busy_reads), sink_(sink) {}

std::uint32_t Uart::read(std::uint32_t offset, unsigned size) {
  if (offset != lsr_offset || size != 4) {
    ++illegal_;
    return 0;
  }
  ++lsr_reads_;
  if (busy_left_ > 0) {
    --busy_left_;
    return lsr_busy;
  }
  thre_seen_ = true;
  return lsr_idle;
}

void Uart::keep(char byte) {
  ++transmitted_count_;
  // At 2 MiB the older half is cut, which still leaves a full tail of 1 MiB.
  if (recent_.size() == 2 * kept_tail) recent_.erase(0, kept_tail);
  recent_.push_back(byte);
}

std::string Uart::transmitted_tail() const { return recent_.substr(recent_.size() - tail_length()); }

void Uart::write(std::uint32_t offset, unsigned size, std::uint32_t value) {
  if (offset != thr_offset || size != 4) {
    ++illegal_;
    return;
  }
  if (busy_reads_ > 0 && !thre_seen_) ++overruns_;
  const char byte = static_cast<char>(value & 0xFF);
  keep(byte);
  if (sink_ != nullptr) {
    std::fputc(static_cast<unsigned char>(byte), sink_);
    // Line by line, so a long boot shows its progress as it goes.
    if (byte == '\n') std::fflush(sink_);
  }
  busy_left_ = busy_reads_;
  thre_seen_ = false;
}

}  // namespace sim
