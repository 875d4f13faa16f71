// The boot monitor's ROM, where a four-word stub hands the entry Status to
// the core: unicorn exposes Status as a plain field without the core's side
// effects (mode, masks), and an MTC0 run there sets it the way the hardware
// takes it. Shared by board-sim and the bare emulator, so both enter an
// image in the same state.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>

namespace sim::boot_rom {

constexpr std::uint32_t physical = 0x1FC00000;
constexpr std::uint32_t address = 0xBFC00000;
constexpr std::uint32_t size = 0x1000;

// Maps the ROM into `uc`; UC_ERR_OK on success.
inline uc_err map(uc_engine *uc) {
  return uc_mem_map(uc, physical, size, UC_PROT_READ | UC_PROT_EXEC);
}

// Writes the stub (lui/ori k0 = status, mtc0 k0 to Status, ehb) and runs it;
// the first failing call's error, or UC_ERR_OK.
inline uc_err enter_status(uc_engine *uc, std::uint32_t status) {
  constexpr std::uint32_t k0 = 26;
  constexpr std::uint32_t status_reg = 12;
  const std::uint32_t stub[] = {
      0x3C000000u | (k0 << 16) | (status >> 16),                   // lui  k0, %hi
      0x34000000u | (k0 << 21) | (k0 << 16) | (status & 0xFFFF),  // ori  k0, k0, %lo
      0x40800000u | (k0 << 16) | (status_reg << 11),               // mtc0 k0, $12
      0x000000C0u,                                                 // ehb
  };
  std::uint8_t bytes[sizeof stub];
  for (std::size_t i = 0; i < sizeof stub / sizeof stub[0]; ++i)
    for (std::size_t b = 0; b < 4; ++b)
      bytes[i * 4 + b] = static_cast<std::uint8_t>(stub[i] >> (24 - 8 * b));
  const uc_err written = uc_mem_write(uc, physical, bytes, sizeof bytes);
  if (written != UC_ERR_OK) return written;
  return uc_emu_start(uc, address, address + sizeof bytes, 0, 0);
}

}  // namespace sim::boot_rom
