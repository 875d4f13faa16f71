// The command line of board-sim.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/layout.h"

namespace sim {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DumpRequest {
  std::uint32_t address;
  std::uint32_t length;
  std::string file;
};

struct ExpectRequest {
  std::uint32_t address;
  std::string file;
};

struct Options {
  std::string image;
  std::optional<std::uint32_t> raw_address;
  // Distinct, recognisable boot monitor arguments.
  std::array<std::uint32_t, 4> args{0xA0A0A0A0, 0xA1A1A1A1, 0xA2A2A2A2, 0xA3A3A3A3};
  // CU0, BEV and ERL: kernel mode, interrupts off, as a core leaves reset.
  std::uint32_t status = 0x10400004;
  // M, big-endian, MIPS32r2, TLB, KSEG0 uncached.
  std::uint32_t config = 0x80008482;
  // RAM of a small router board; a larger image asks for more with --ram-mib.
  std::uint32_t ram_mib = 32;
  std::uint32_t uart_busy = 0;
  std::uint32_t kernel_entry = layout::load_address;
  // Room for the boot stage to decode a kernel of 24 MiB and more.
  std::uint64_t max_instructions = 10'000'000'000ull;
  bool run_kernel = false;
  std::optional<std::string> report;
  std::vector<DumpRequest> dumps;
  std::vector<ExpectRequest> expects;
  bool help = false;
};

// The largest RAM that stays clear of the UART's physical address.
constexpr std::uint32_t max_ram_mib = 256;

Options parse_options(int argc, char **argv);

const char *usage_text();

}  // namespace sim
