// bare-emulator: boots an image on plain unicorn, with nothing board-sim
// adds on top: no counting, no tracing, no watched words. It is the
// yardstick for board-sim's own overhead, so it does only what the boot
// stage needs to reach the kernel: RAM from physical 0 (seen through KSEG0
// and KSEG1 by the core itself), the UART as an always-idle MMIO window,
// Status set up through a boot-ROM stub as board-sim does it, and one stop
// at the kernel entry.
//
//   bare-emulator IMAGE.elf [--ram-mib N]
//
// Exit status: 0 kernel entered, 2 bad usage or unreadable image, 4 no
// kernel entry: unicorn stopped on an error it cannot go on from, or
// give_up_seconds passed (a halt, a loop; with nothing watching them, the
// core takes exceptions to its vector as hardware would, and runs on).
// The wall time from start to the stop goes to stderr.
#include <elf.h>
#include <unicorn/unicorn.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/layout.h"
#include "sim/board_memory.hpp"
#include "sim/boot_rom.hpp"
#include "sim/options.hpp"
#include "sim/uart.hpp"

namespace {

constexpr int exit_kernel = 0;
constexpr int exit_usage = 2;
constexpr int exit_other_stop = 4;

constexpr std::uint32_t default_ram_mib = 64;
constexpr std::uint32_t max_ram_mib = 256;

constexpr std::uint32_t kseg0 = sim::kseg0_base;
constexpr std::uint32_t kseg2 = sim::kseg2_base;
constexpr std::uint32_t physical_mask = sim::unmapped_segment_size - 1;

// The boot monitor's Status, as board-sim enters with it by default.
const std::uint32_t entry_status = sim::Options{}.status;

// The boot monitor loads the image here; the kernel is entered here too,
// after the boot stage has run from its link address.
constexpr std::uint32_t kernel_entry = layout::load_address;
// An address no instruction starts at, so uc_emu_start never stops by it.
constexpr std::uint64_t no_until = 1;
// A boot that never reaches the kernel (a halt, a loop) ends after this
// long instead of hanging. An alarm signal does it: unicorn's own timeout
// polls from a second thread every few microseconds, which would take host
// time from the run being measured.
constexpr unsigned give_up_seconds = 600;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// An image that cannot be booted; the message names the file.
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Arguments {
  std::string image;
  std::uint32_t ram_mib = default_ram_mib;
};

Arguments parse_arguments(int argc, char **argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ram-mib") {
      if (i + 1 >= argc) throw UsageError("--ram-mib needs a value");
      const std::string value = argv[++i];
      char *end = nullptr;
      const unsigned long mib = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || mib == 0 || mib > max_ram_mib) {
        throw UsageError("--ram-mib: " + value + " is not a RAM size from 1 to " +
                         std::to_string(max_ram_mib) + " MiB");
      }
      a.ram_mib = static_cast<std::uint32_t>(mib);
    } else if (!arg.empty() && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else if (a.image.empty()) {
      a.image = arg;
    } else {
      throw UsageError("only one image: " + arg);
    }
  }
  if (a.image.empty()) throw UsageError("no image given");
  return a;
}

struct Segment {
  std::uint32_t address;  // KSEG0/KSEG1
  std::uint32_t offset;   // in the file
  std::uint32_t file_size;
  std::uint32_t mem_size;
};

struct Image {
  std::string path;
  std::vector<std::uint8_t> bytes;
  std::uint32_t entry = 0;
  std::vector<Segment> segments;
};

std::uint32_t be32(const std::vector<std::uint8_t> &b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint16_t be16(const std::vector<std::uint8_t> &b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// The image's bytes, refused unread when the file is larger than any image
// that fits `ram_bytes` could be (headers and unloaded sections allowed for).
std::vector<std::uint8_t> read_image_file(const std::string &path, std::size_t ram_bytes) {
  constexpr std::size_t allowance = std::size_t{1} << 20;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw ImageError(path + ": cannot open file");
  const auto size = static_cast<std::size_t>(in.tellg());
  if (size > ram_bytes + allowance) throw ImageError(path + ": too large for the board's RAM");
  in.seekg(0);
  std::vector<std::uint8_t> bytes(size);
  if (!in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(size))) {
    throw ImageError(path + ": cannot read file");
  }
  return bytes;
}

// An ELF32 big-endian MIPS executable: its entry and PT_LOAD segments.
Image parse_image(const std::string &path, std::vector<std::uint8_t> bytes) {
  const auto fail = [&](const char *what) { throw ImageError(path + ": " + what); };
  if (bytes.size() < sizeof(Elf32_Ehdr) || bytes[EI_MAG0] != ELFMAG0 || bytes[EI_MAG1] != ELFMAG1 ||
      bytes[EI_MAG2] != ELFMAG2 || bytes[EI_MAG3] != ELFMAG3) {
    fail("not an ELF file");
  }
  if (bytes[EI_CLASS] != ELFCLASS32 || bytes[EI_DATA] != ELFDATA2MSB ||
      be16(bytes, 18) != EM_MIPS || be16(bytes, 16) != ET_EXEC) {
    fail("not a 32-bit big-endian MIPS ELF executable");
  }
  Image image{path, std::move(bytes), 0, {}};
  const auto &b = image.bytes;
  image.entry = be32(b, 24);
  const std::uint32_t table = be32(b, 28);
  const std::uint16_t entry_size = be16(b, 42);
  const std::uint16_t count = be16(b, 44);
  if (entry_size < sizeof(Elf32_Phdr) ||
      std::uint64_t{table} + std::uint64_t{entry_size} * count > b.size()) {
    fail("program header table lies outside the file");
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t h = table + std::size_t{entry_size} * i;
    if (be32(b, h) != PT_LOAD) continue;
    const Segment s{be32(b, h + 8), be32(b, h + 4), be32(b, h + 16), be32(b, h + 20)};
    if (std::uint64_t{s.offset} + s.file_size > b.size()) {
      fail("a loadable segment reaches past the end of the file");
    }
    if (s.mem_size < s.file_size) fail("a loadable segment is smaller in memory than in the file");
    image.segments.push_back(s);
  }
  if (image.segments.empty()) fail("no loadable segment");
  return image;
}

void check(uc_err err, const char *what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

class Emulator {
 public:
  explicit Emulator(std::uint32_t ram_mib) : ram_(std::size_t{ram_mib} << 20) {
    check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc_),
          "unicorn: cannot open a MIPS32 big-endian engine");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_24KF), "unicorn: cannot select the 24Kf");
    check(uc_mem_map_ptr(uc_, 0, ram_.size(), UC_PROT_ALL, ram_.data()), "unicorn: cannot map RAM");
    check(uc_mmio_map(uc_, sim::Uart::physical_base, sim::Uart::window, on_uart_read, nullptr,
                      on_uart_write, nullptr),
          "unicorn: cannot map the UART");
    check(sim::boot_rom::map(uc_), "unicorn: cannot map the boot ROM");
  }
  ~Emulator() {
    if (uc_ != nullptr) uc_close(uc_);
  }
  Emulator(const Emulator &) = delete;
  Emulator &operator=(const Emulator &) = delete;

  // False when the segment does not lie in RAM through KSEG0/KSEG1.
  bool place(const Image &image, const Segment &s) {
    if (s.address < kseg0 || s.address >= kseg2) return false;
    const std::uint64_t phys = s.address & physical_mask;
    if (phys + s.mem_size > ram_.size() || phys + s.mem_size > physical_mask + std::uint64_t{1}) {
      return false;
    }
    const auto from = image.bytes.begin() + s.offset;
    std::copy(from, from + s.file_size, ram_.begin() + static_cast<std::ptrdiff_t>(phys));
    std::fill_n(ram_.begin() + static_cast<std::ptrdiff_t>(phys + s.file_size),
                s.mem_size - s.file_size, 0);
    return true;
  }

  // True when the run reached the kernel entry.
  bool run(std::uint32_t entry) {
    // An image entered where the kernel will be passes the entry once as
    // its own start before the boot stage has decoded anything there.
    entry_hits_needed_ = entry == kernel_entry ? 2 : 1;
    enter_status_through_rom();
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_kernel_entry), this,
                      kernel_entry, kernel_entry),
          "unicorn: cannot watch the kernel entry");
    const uc_err err = uc_emu_start(uc_, entry, no_until, 0, 0);
    if (err != UC_ERR_OK) std::fprintf(stderr, "bare-emulator: %s\n", uc_strerror(err));
    std::fflush(stdout);
    return kernel_entered_;
  }

  std::uint32_t pc() const {
    std::uint32_t value = 0;
    uc_reg_read(uc_, UC_MIPS_REG_PC, &value);
    return value;
  }

 private:
  // The entry Status reaches the core through the boot ROM's stub, as in
  // board-sim.
  void enter_status_through_rom() {
    check(sim::boot_rom::enter_status(uc_, entry_status),
          "unicorn: the boot ROM's Status set-up failed");
  }

  static void on_kernel_entry(uc_engine *uc, std::uint64_t, std::uint32_t, void *self) {
    auto &e = *static_cast<Emulator *>(self);
    if (++e.entry_hits_ < e.entry_hits_needed_) return;
    e.kernel_entered_ = true;
    uc_emu_stop(uc);
  }

  static std::uint64_t on_uart_read(uc_engine *, std::uint64_t offset, unsigned, void *) {
    return offset == sim::Uart::lsr_offset ? sim::Uart::lsr_idle : 0;
  }

  static void on_uart_write(uc_engine *, std::uint64_t offset, unsigned, std::uint64_t value,
                            void *) {
    if (offset == sim::Uart::thr_offset) std::putchar(static_cast<int>(value & 0xFF));
  }

  uc_engine *uc_ = nullptr;
  std::vector<std::uint8_t> ram_;
  unsigned entry_hits_ = 0;
  unsigned entry_hits_needed_ = 1;
  bool kernel_entered_ = false;
};

void give_up(int) {
  static const char message[] = "bare-emulator: no kernel entry in the time allowed\n";
  // Only async-signal-safe calls here.
  ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
  _exit(exit_other_stop);
}

int boot(const Arguments &a) {
  const auto started = std::chrono::steady_clock::now();
  std::signal(SIGALRM, give_up);
  alarm(give_up_seconds);
  const std::size_t ram_bytes = std::size_t{a.ram_mib} << 20;
  const Image image = parse_image(a.image, read_image_file(a.image, ram_bytes));
  Emulator emulator(a.ram_mib);
  for (const auto &segment : image.segments) {
    if (!emulator.place(image, segment)) {
      throw ImageError(a.image +
                       ": a loadable segment does not fit the board's RAM through "
                       "KSEG0/KSEG1");
    }
  }
  const bool entered = emulator.run(image.entry);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
  std::fprintf(stderr, "bare-emulator: wall time %.3f s\n", wall.count());
  if (!entered) {
    std::fprintf(stderr, "bare-emulator: stopped at pc 0x%08x before the kernel entry\n",
                 emulator.pc());
    return exit_other_stop;
  }
  return exit_kernel;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return boot(parse_arguments(argc, argv));
  } catch (const UsageError &e) {
    std::fprintf(stderr, "bare-emulator: %s (usage: bare-emulator IMAGE.elf [--ram-mib N])\n",
                 e.what());
    return exit_usage;
  } catch (const ImageError &e) {
    std::fprintf(stderr, "bare-emulator: %s\n", e.what());
    return exit_usage;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bare-emulator: %s\n", e.what());
    return exit_other_stop;
  }
}
