// Coprocessor 0 as far as the board observes it: every write in order (MTC0,
// and the Status changes of EI, DI and ERET), and a model of Status and
// Config, whose values the emulated core cannot hold as a real board's boot
// monitor may leave them (fixed bits differ per core).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

struct Cp0Write {
  unsigned reg;
  unsigned sel;
  std::uint32_t value;
};

class Cp0 {
 public:
  static constexpr unsigned status_reg = 12;
  static constexpr unsigned config_reg = 16;
  static constexpr std::uint32_t status_ie = 1u << 0;
  static constexpr std::uint32_t status_exl = 1u << 1;
  static constexpr std::uint32_t status_erl = 1u << 2;
  // Config bits software can change: K0, the KSEG0 cacheability.
  static constexpr std::uint32_t config_writable = 0x7;
  // A run that rewrites CP0 endlessly must not exhaust memory.
  static constexpr std::size_t max_recorded_writes = 100000;

  Cp0(std::uint32_t status, std::uint32_t config);

  // Status and Config, select 0: reads of these come from the model.
  static bool is_modelled(unsigned reg, unsigned sel) {
    return sel == 0 && (reg == status_reg || reg == config_reg);
  }
  std::uint32_t read_modelled(unsigned reg) const;

  void record_write(unsigned reg, unsigned sel, std::uint32_t value);
  // Status after EI, DI or ERET, as the core changes it.
  void record_status_change(std::uint32_t value) { record_write(status_reg, 0, value); }
  // A read of Status or Config that took the core's value, not the model's.
  void note_unmodelled_read() { ++unmodelled_reads_; }

  // The last value written to reg (select 0), if any.
  std::optional<std::uint32_t> last_written(unsigned reg) const;
  const std::vector<Cp0Write> &writes() const { return writes_; }
  std::uint64_t write_count() const { return write_count_; }
  std::uint64_t unmodelled_reads() const { return unmodelled_reads_; }

 private:
  std::uint32_t status_;
  std::uint32_t config_;
  std::map<unsigned, std::uint32_t> last_;
  std::vector<Cp0Write> writes_;
  std::uint64_t write_count_ = 0;
  std::uint64_t unmodelled_reads_ = 0;
};

}  // namespace sim
