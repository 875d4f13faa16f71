#include "sim/machine.hpp"

#include <algorithm>
#include <stdexcept>

#include "sim/board_memory.hpp"
#include "sim/boot_rom.hpp"
#include "sim/mips_words.hpp"

namespace sim {
namespace {

constexpr std::uint32_t kseg0 = kseg0_base;
constexpr std::uint32_t kseg2 = kseg2_base;
constexpr std::uint32_t segment_mask = 0xE0000000;
constexpr std::uint32_t physical_mask = 0x1FFFFFFF;

// An address no instruction starts at, so uc_emu_start never stops by it.
constexpr std::uint64_t no_until = 1;

std::optional<std::uint32_t> physical(std::uint32_t address) {
  if (address < kseg0 || address >= kseg2) return std::nullopt;
  return address & physical_mask;
}

int uc_gpr(unsigned number) { return UC_MIPS_REG_0 + static_cast<int>(number); }

void check(uc_err err, const char *what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

const char *exception_name(std::uint32_t number) {
  switch (number) {
    case 8: return "interrupt";
    case 12: return "address error on load or fetch";
    case 13: return "address error on store";
    case 15: return "bus error on fetch";
    case 17: return "syscall";
    case 18: return "breakpoint";
    case 19: return "coprocessor unusable";
    case 20: return "reserved instruction";
    case 21: return "integer overflow";
    case 22: return "trap";
    case 24: return "watch";
    case 26: return "TLB miss on load or fetch";
    case 27: return "TLB miss on store";
    case 28: return "bus error on data";
    default: return "processor exception";
  }
}

const char *access_kind(uc_mem_type type) {
  switch (type) {
    case UC_MEM_READ_UNMAPPED: return "unmapped-read";
    case UC_MEM_WRITE_UNMAPPED: return "unmapped-write";
    case UC_MEM_FETCH_UNMAPPED: return "unmapped-fetch";
    case UC_MEM_WRITE_PROT: return "protected-write";
    case UC_MEM_READ_PROT: return "protected-read";
    case UC_MEM_FETCH_PROT: return "protected-fetch";
    default: return "bad-access";
  }
}

// The words that get a code hook of their own wherever they appear.
bool worth_watching(std::uint32_t w) {
  switch (w >> 26) {
    case mips::op_special: return mips::is_sync(w);
    case mips::op_beq: return w == mips::halt_word;
    case mips::op_cop0:
      return mips::is_mtc0(w) || (mips::is_mfc0(w) && Cp0::is_modelled(mips::rd(w), mips::sel(w))) ||
             mips::is_ei_di(w) || w == mips::eret_word;
    case mips::op_cache: return true;
    default: return false;
  }
}

void store_be(std::uint8_t *at, std::uint32_t w) {
  at[0] = static_cast<std::uint8_t>(w >> 24);
  at[1] = static_cast<std::uint8_t>(w >> 16);
  at[2] = static_cast<std::uint8_t>(w >> 8);
  at[3] = static_cast<std::uint8_t>(w);
}

}  // namespace

const char *outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::kernel: return "kernel";
    case Outcome::halt: return "halt";
    case Outcome::limit: return "limit";
    case Outcome::fault: return "fault";
  }
  return "fault";
}

Board::Board(const BoardConfig &config, std::FILE *console_sink)
    : config_(config),
      ram_(std::size_t{config.ram_mib} << 20),
      uart_(config.uart_busy, console_sink),
      cp0_(config.status, config.config) {
  for (std::size_t at = 0; at < ram_.size(); at += 4) store_be(&ram_[at], ram_fill);
  check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc_),
        "unicorn: cannot open a MIPS32 big-endian engine");
  // The 24Kf: MIPS32r2 with CACHE, SYNC and EHB, as the AR7XXX/AR9XXX cores.
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_24KF), "unicorn: cannot select the 24Kf");
  map_memory();
}

Board::~Board() {
  if (uc_ != nullptr) uc_close(uc_);
}

// RAM is not executable to the emulator, so that every instruction it reads
// to translate goes through on_translation_fetch (which lets it proceed).
void Board::map_memory() {
  check(uc_mem_map_ptr(uc_, 0, ram_.size(), UC_PROT_READ | UC_PROT_WRITE, ram_.data()),
        "unicorn: cannot map RAM");
  check(uc_mmio_map(uc_, Uart::physical_base, Uart::window, on_uart_read, this, on_uart_write, this),
        "unicorn: cannot map the UART");
  check(boot_rom::map(uc_),
        "unicorn: cannot map the boot ROM");
}

bool Board::in_ram(std::uint32_t address, std::uint32_t length) const {
  const auto phys = physical(address);
  if (!phys) return false;
  if (length == 0) return *phys <= ram_.size();
  const std::uint64_t last = std::uint64_t{address} + length - 1;
  if (last > 0xFFFFFFFFu || (last & segment_mask) != (address & segment_mask)) return false;
  return std::uint64_t{*phys} + length <= ram_.size();
}

bool Board::place(std::uint32_t address, const std::vector<std::uint8_t> &bytes) {
  const auto length = static_cast<std::uint32_t>(bytes.size());
  if (bytes.size() > 0xFFFFFFFFu || !in_ram(address, length)) return false;
  std::copy(bytes.begin(), bytes.end(), ram_.begin() + *physical(address));
  return true;
}

std::optional<std::vector<std::uint8_t>> Board::read(std::uint32_t address,
                                                     std::uint32_t length) const {
  if (!in_ram(address, length)) return std::nullopt;
  const auto begin = ram_.begin() + *physical(address);
  return std::vector<std::uint8_t>(begin, begin + length);
}

std::optional<std::uint32_t> Board::word_at(std::uint32_t address) const {
  const auto phys = physical(address);
  if (!phys || std::uint64_t{*phys} + 4 > ram_.size()) return std::nullopt;
  const std::uint8_t *at = &ram_[*phys];
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
         (std::uint32_t{at[2]} << 8) | at[3];
}

std::uint32_t Board::reg(unsigned number) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, uc_gpr(number), &value);
  return value;
}

void Board::set_reg(unsigned number, std::uint32_t value) {
  if (number != 0) uc_reg_write(uc_, uc_gpr(number), &value);
}

std::uint32_t Board::pc() const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, UC_MIPS_REG_PC, &value);
  return value;
}

void Board::set_pc(std::uint32_t value) { uc_reg_write(uc_, UC_MIPS_REG_PC, &value); }

// The entry Status reaches the core through the boot ROM's stub.
void Board::enter_status_through_rom() {
  check(boot_rom::enter_status(uc_, config_.status), "unicorn: the boot ROM's Status set-up failed");
}

void Board::set_entry_registers(std::uint32_t entry) {
  for (unsigned r = 1; r < 32; ++r) set_reg(r, junk_base | (r << 8) | r);
  for (unsigned i = 0; i < 4; ++i) set_reg(4 + i, config_.args[i]);
  set_pc(entry);
}

void Board::install_watches() {
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_kernel_entry), this,
                    config_.kernel_entry, config_.kernel_entry),
        "unicorn: cannot watch the kernel entry");
  check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(on_block), this, 1, 0),
        "unicorn: cannot watch blocks");
  check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_FETCH_PROT,
                    reinterpret_cast<void *>(on_translation_fetch), this, 1, 0),
        "unicorn: cannot watch translations");
  check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(on_exception), this, 1, 0),
        "unicorn: cannot watch exceptions");
  check(uc_hook_add(uc_, &hook,
                    UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_READ_PROT | UC_HOOK_MEM_WRITE_PROT,
                    reinterpret_cast<void *>(on_bad_access), this, 1, 0),
        "unicorn: cannot watch bad accesses");
}

void Board::run(std::uint32_t entry) {
  enter_status_through_rom();
  set_entry_registers(entry);
  install_watches();
  const uc_err err = uc_emu_start(uc_, entry, no_until, 0, 0);
  if (!stopped_) {
    take_fault({"emulator", std::nullopt, std::nullopt,
                err == UC_ERR_OK ? "emulation ended without a stop" : uc_strerror(err)});
  }
  cache_.close();
  collect_registers();
}

void Board::collect_registers() {
  for (unsigned r = 0; r < 32; ++r) regs_[r] = reg(r);
}

// Hooks the word at `address` if it is worth watching and not yet hooked;
// true when a hook was added.
bool Board::watch_word(std::uint32_t address) {
  const auto word = word_at(address);
  if (!word || !worth_watching(*word) || !watched_.insert(address).second) return false;
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_watched_word), this,
                    address, address),
        "unicorn: cannot watch an instruction");
  return true;
}

// The emulator reads an instruction to translate it, at its virtual address
// (so a word run through KSEG0 and KSEG1 is hooked at each). It has already
// decided whether this instruction calls a code hook, so a hook added now
// misses this translation: the word is noted for on_block to drop it.
bool Board::on_translation_fetch(uc_engine *, uc_mem_type type, std::uint64_t address64, int size,
                                 std::int64_t value, void *self) {
  auto &b = *static_cast<Board *>(self);
  const auto address = static_cast<std::uint32_t>(address64);
  // Only RAM lacks execute permission; anything else is a real fault.
  if (!b.in_ram(address, static_cast<std::uint32_t>(size))) {
    return on_bad_access(nullptr, type, address64, size, value, self);
  }
  const std::uint32_t word = address & ~3u;
  if (b.watch_word(word)) {
    if (b.untraced_first_ == b.untraced_end_) {
      b.untraced_first_ = word;
      b.untraced_end_ = word + 4;
    } else {
      b.untraced_first_ = std::min(b.untraced_first_, word);
      b.untraced_end_ = std::max(b.untraced_end_, word + 4);
    }
  }
  return true;
}

// Drops the translations that lack hooks added since; true when the block
// at `address` is one of them, to be run again from its start, before any
// of it has executed, as a translation that calls them.
bool Board::retranslate_untraced(std::uint32_t address, std::uint32_t size) {
  const std::uint32_t first = untraced_first_;
  const std::uint32_t end = untraced_end_;
  untraced_first_ = untraced_end_ = 0;
  uc_ctl_remove_cache(uc_, first, end);
  if (address + size <= first || address >= end) return false;
  set_pc(address);
  return true;
}

std::uint64_t Board::executed_before(std::uint32_t address) const {
  if (address < block_start_ || address >= block_end_) return counts_.total;
  return counts_.total - (block_end_ - address) / 4;
}

// Runs at the start of every executed block, so the common case (count it
// and go on) takes a few instructions and no stack frame; all else is in
// enter_block.
void Board::on_block(uc_engine *, std::uint64_t address64, std::uint32_t size, void *self) {
  auto &b = *static_cast<Board *>(self);
  const auto address = static_cast<std::uint32_t>(address64);
  const std::uint64_t count = size / 4;
  if (b.stopped_ || b.untraced_first_ != b.untraced_end_ || !b.ran_at_link_ ||
      b.counts_.total + count > b.config_.max_instructions) {
    b.enter_block(address, size);
    return;
  }
  b.block_start_ = address;
  b.block_end_ = address + size;
  b.counts_.total += count;
}

void Board::enter_block(std::uint32_t address, std::uint32_t size) {
  if (stopped_) return;
  const std::uint64_t count = size / 4;
  if (counts_.total + count > config_.max_instructions) {
    stop(Outcome::limit, address);
    return;
  }
  if (untraced_first_ != untraced_end_ && retranslate_untraced(address, size)) return;
  block_start_ = address;
  block_end_ = address + size;
  // A block never crosses a page, and the link address starts one: the
  // first block in [link_address, link_code_end) begins with the first
  // instruction there.
  if (!ran_at_link_ && address >= link_address && address < link_code_end) {
    ran_at_link_ = true;
    counts_.to_link = counts_.total;
  }
  counts_.total += count;
}

void Board::on_kernel_entry(uc_engine *, std::uint64_t address64, std::uint32_t, void *self) {
  auto &b = *static_cast<Board *>(self);
  if (b.stopped_ || !b.ran_at_link_ || b.kernel_entered_) return;
  const auto address = static_cast<std::uint32_t>(address64);
  b.kernel_entered_ = true;
  b.counts_.at_kernel_entry = b.executed_before(address);
  // The boot stage's last pass ends here; nothing of the kernel joins it.
  b.cache_.close();
  if (b.config_.run_kernel) return;
  b.counts_.total = *b.counts_.at_kernel_entry;
  b.stop(Outcome::kernel, address);
}

void Board::on_watched_word(uc_engine *, std::uint64_t address64, std::uint32_t, void *self) {
  auto &b = *static_cast<Board *>(self);
  if (b.stopped_) return;
  const auto address = static_cast<std::uint32_t>(address64);
  // The word may have been rewritten since it was found.
  if (const auto word = b.word_at(address)) b.handle_word(address, *word);
}

void Board::handle_word(std::uint32_t address, std::uint32_t w) {
  if (w == mips::halt_word) {
    counts_.total = executed_before(address);
    stop(Outcome::halt, address);
  } else if (mips::is_cache(w)) {
    cache_.on_cache(mips::cache_op(w), reg(mips::base(w)) + static_cast<std::uint32_t>(mips::offset16(w)),
                    executed_before(address));
  } else if (mips::is_sync(w)) {
    cache_.on_sync(executed_before(address));
  } else if (mips::is_mtc0(w)) {
    cp0_.record_write(mips::rd(w), mips::sel(w), reg(mips::rt(w)));
  } else if (mips::is_mfc0(w) && Cp0::is_modelled(mips::rd(w), mips::sel(w))) {
    emulate_modelled_read(address, w);
  } else if (mips::is_ei_di(w)) {
    follow_ei_di(w);
  } else if (w == mips::eret_word) {
    follow_eret();
  }
}

bool Board::in_delay_slot(std::uint32_t address) const {
  if (address == block_start_) return false;
  const auto previous = word_at(address - 4);
  return previous && mips::has_delay_slot(*previous);
}

// EI and DI: the core changes IE itself; the model follows. The old Status
// they leave in rt is the core's, so a nonzero rt is a read the model does
// not serve.
void Board::follow_ei_di(std::uint32_t w) {
  const std::uint32_t status = cp0_.read_modelled(Cp0::status_reg);
  if (mips::rt(w) != 0) cp0_.note_unmodelled_read();
  cp0_.record_status_change(mips::is_ei(w) ? status | Cp0::status_ie : status & ~Cp0::status_ie);
}

// ERET returns from an error level (ERL) before an exception level (EXL),
// clearing the one it leaves.
void Board::follow_eret() {
  const std::uint32_t status = cp0_.read_modelled(Cp0::status_reg);
  const std::uint32_t level = (status & Cp0::status_erl) != 0 ? Cp0::status_erl : Cp0::status_exl;
  cp0_.record_status_change(status & ~level);
}

// MFC0 from Status or Config: the model's value goes to rt and the
// instruction is stepped over. In a delay slot the step cannot be taken
// without knowing the branch, so there the core's own value stands, and the
// read is counted as one the model did not serve.
void Board::emulate_modelled_read(std::uint32_t address, std::uint32_t w) {
  if (in_delay_slot(address)) {
    cp0_.note_unmodelled_read();
    return;
  }
  set_reg(mips::rt(w), cp0_.read_modelled(mips::rd(w)));
  // The rest of this block runs again as a block of its own and is counted then.
  counts_.total -= (block_end_ - (address + 4)) / 4;
  block_end_ = address + 4;
  set_pc(address + 4);
}

void Board::stop(Outcome outcome, std::uint32_t at) {
  stopped_ = true;
  outcome_ = outcome;
  stop_pc_ = at;
  uc_emu_stop(uc_);
}

void Board::take_fault(FaultInfo fault) {
  if (stopped_) return;
  fault_ = std::move(fault);
  stop(Outcome::fault, pc());
}

void Board::on_exception(uc_engine *, std::uint32_t number, void *self) {
  auto &b = *static_cast<Board *>(self);
  if (b.stopped_) return;
  // unicorn has already moved pc on by now; the block the exception came
  // from is the closest place known.
  b.fault_ = {"exception", std::nullopt, number, exception_name(number)};
  b.stop(Outcome::fault, b.block_start_);
}

bool Board::on_bad_access(uc_engine *, uc_mem_type type, std::uint64_t address, int size,
                          std::int64_t, void *self) {
  auto &b = *static_cast<Board *>(self);
  b.take_fault({access_kind(type), static_cast<std::uint32_t>(address), std::nullopt,
                std::to_string(size) + "-byte access"});
  return false;
}

// The UART sees only the physical address; the virtual one is found again
// from the code. A memory hook would tell it directly, but any memory hook
// sends every load and store of the run down the emulator's slow path.
//
// The access comes from one of the current block's loads (or stores) whose
// address, from the registers as they stand now (the instructions before it
// have run, none after it), is this UART register. It came through KSEG0
// when every such instruction reaches the register through KSEG0.
bool Board::uart_access_cached(std::uint32_t offset, bool store) const {
  const std::uint32_t target = (Uart::physical_base + offset) & ~3u;
  bool cached = false;
  for (std::uint32_t at = block_start_; at < block_end_; at += 4) {
    const auto w = word_at(at);
    if (!w || !(store ? mips::is_store(*w) : mips::is_load(*w))) continue;
    const std::uint32_t address = reg(mips::base(*w)) + static_cast<std::uint32_t>(mips::offset16(*w));
    if ((address & physical_mask & ~3u) != target) continue;
    if ((address & segment_mask) != kseg0) return false;
    cached = true;
  }
  return cached;
}

std::uint64_t Board::on_uart_read(uc_engine *, std::uint64_t offset64, unsigned size, void *self) {
  auto &b = *static_cast<Board *>(self);
  const auto offset = static_cast<std::uint32_t>(offset64);
  if (b.uart_access_cached(offset, false)) {
    b.uart_.refuse();
    return 0;
  }
  return b.uart_.read(offset, size);
}

void Board::on_uart_write(uc_engine *, std::uint64_t offset64, unsigned size, std::uint64_t value,
                          void *self) {
  auto &b = *static_cast<Board *>(self);
  const auto offset = static_cast<std::uint32_t>(offset64);
  if (b.uart_access_cached(offset, true)) {
    b.uart_.refuse();
    return;
  }
  b.uart_.write(offset, size, static_cast<std::uint32_t>(value));
}

}  // namespace sim
