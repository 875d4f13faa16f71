// The board: a MIPS32 big-endian core (unicorn), RAM from physical 0 seen
// through KSEG0 and KSEG1, the UART, a boot ROM holding the monitor's
// set-up stub, and the watches that stop the run and record what the code
// under test did.
//
// Instructions are counted per executed translation block; a hook inside a
// block places its instruction exactly (the block's count less what follows
// it). Interesting words (CACHE, SYNC, MTC0, MFC0, EI/DI, ERET, the halt)
// get a hook of their own at their address, found as the emulator reads
// them to translate a block: RAM is mapped without execute permission, so
// each of those reads reaches a fetch hook that scans the word, once per
// translation, and a block that runs again costs only its count. Code that
// is written at run time (the boot stage's copy, a decoded kernel) is
// covered because the emulator drops the translations of code it sees
// overwritten, and a rewritten block is translated, so scanned, anew.
//
// Code at the link address means code in KSEG0 at or above it: the boot
// stage runs its copy cached, so a run through KSEG1 does not count.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "image/layout.h"
#include "sim/cache_trace.hpp"
#include "sim/cp0.hpp"
#include "sim/uart.hpp"

namespace sim {

struct BoardConfig {
  std::uint32_t ram_mib;
  std::uint32_t uart_busy;
  std::uint32_t kernel_entry;
  std::uint64_t max_instructions;
  bool run_kernel;
  std::uint32_t status;
  std::uint32_t config;
  std::array<std::uint32_t, 4> args;
};

enum class Outcome { kernel, halt, limit, fault };

struct FaultInfo {
  std::string kind;  // "exception", "unmapped-read", "unmapped-write", ...
  std::optional<std::uint32_t> address;
  std::optional<std::uint32_t> exception;
  std::string detail;
};

struct InstructionCounts {
  std::uint64_t total = 0;
  std::optional<std::uint64_t> to_link;
  std::optional<std::uint64_t> at_kernel_entry;
};

class Board {
 public:
  static constexpr std::uint32_t link_address = layout::link_address;
  // The end of KSEG0, where code stops counting as code at the link address.
  static constexpr std::uint32_t link_code_end = 0xA0000000;
  // The visible fill of RAM before anything is loaded.
  static constexpr std::uint32_t ram_fill = 0xDEADBEEF;
  // General register r starts as junk_base | r << 8 | r.
  static constexpr std::uint32_t junk_base = 0xBAD00000;

  Board(const BoardConfig &config, std::FILE *console_sink);
  ~Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  // Places bytes at a KSEG0/KSEG1 address; false when they do not fit RAM.
  bool place(std::uint32_t address, const std::vector<std::uint8_t> &bytes);
  // Memory at a KSEG0/KSEG1 address; nullopt when the range leaves RAM.
  std::optional<std::vector<std::uint8_t>> read(std::uint32_t address, std::uint32_t length) const;
  // True when [address, address + length) is RAM through KSEG0/KSEG1.
  bool in_ram(std::uint32_t address, std::uint32_t length) const;

  // Enters `entry` as the boot monitor would and runs to a stop.
  void run(std::uint32_t entry);

  Outcome outcome() const { return outcome_; }
  std::uint32_t stop_pc() const { return stop_pc_; }
  bool kernel_entered() const { return kernel_entered_; }
  const FaultInfo &fault() const { return fault_; }
  const InstructionCounts &instructions() const { return counts_; }
  // General registers at the stop, by number.
  const std::array<std::uint32_t, 32> &registers() const { return regs_; }
  const Cp0 &cp0() const { return cp0_; }
  const CacheTrace &cache() const { return cache_; }
  const Uart &uart() const { return uart_; }

 private:
  static void on_block(uc_engine *uc, std::uint64_t address, std::uint32_t size, void *self);
  static bool on_translation_fetch(uc_engine *uc, uc_mem_type type, std::uint64_t address, int size,
                                   std::int64_t value, void *self);
  static void on_watched_word(uc_engine *uc, std::uint64_t address, std::uint32_t size, void *self);
  static void on_kernel_entry(uc_engine *uc, std::uint64_t address, std::uint32_t size, void *self);
  static void on_exception(uc_engine *uc, std::uint32_t number, void *self);
  static bool on_bad_access(uc_engine *uc, uc_mem_type type, std::uint64_t address, int size,
                            std::int64_t value, void *self);
  static std::uint64_t on_uart_read(uc_engine *uc, std::uint64_t offset, unsigned size, void *self);
  static void on_uart_write(uc_engine *uc, std::uint64_t offset, unsigned size,
                            std::uint64_t value, void *self);
  bool uart_access_cached(std::uint32_t offset, bool store) const;

  void map_memory();
  void enter_status_through_rom();
  void set_entry_registers(std::uint32_t entry);
  void install_watches();
  bool watch_word(std::uint32_t address);
  bool retranslate_untraced(std::uint32_t address, std::uint32_t size);
  [[gnu::noinline]] void enter_block(std::uint32_t address, std::uint32_t size);
  void handle_word(std::uint32_t address, std::uint32_t word);
  void emulate_modelled_read(std::uint32_t address, std::uint32_t word);
  void follow_ei_di(std::uint32_t word);
  void follow_eret();
  bool in_delay_slot(std::uint32_t address) const;
  std::uint64_t executed_before(std::uint32_t address) const;
  void stop(Outcome outcome, std::uint32_t pc);
  void take_fault(FaultInfo fault);
  std::optional<std::uint32_t> word_at(std::uint32_t address) const;
  std::uint32_t reg(unsigned number) const;
  void set_reg(unsigned number, std::uint32_t value);
  std::uint32_t pc() const;
  void set_pc(std::uint32_t value);
  void collect_registers();

  BoardConfig config_;
  uc_engine *uc_ = nullptr;
  std::vector<std::uint8_t> ram_;
  Uart uart_;
  Cp0 cp0_;
  CacheTrace cache_;

  std::unordered_set<std::uint32_t> watched_;
  // Words hooked while the block holding them was being translated: that
  // translation went ahead without the hooks' calls, so it is dropped
  // before it runs. [untraced_first_, untraced_end_); empty when equal.
  std::uint32_t untraced_first_ = 0;
  std::uint32_t untraced_end_ = 0;
  std::uint32_t block_start_ = 0;
  std::uint32_t block_end_ = 0;
  bool ran_at_link_ = false;
  bool kernel_entered_ = false;
  bool stopped_ = false;
  Outcome outcome_ = Outcome::fault;
  std::uint32_t stop_pc_ = 0;
  FaultInfo fault_;
  InstructionCounts counts_;
  std::array<std::uint32_t, 32> regs_{};
};

const char *outcome_name(Outcome outcome);

}  // namespace sim
