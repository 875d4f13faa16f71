/*
 * Logs every CP0 write up to a cap, while select 0 writes also update the model.
 */
#include "sim/cp0.hpp"

namespace sim {

Cp0::Cp0(std::uint32_t status, std::uint32_t config) : status_(status), config_(config) {}

std::uint32_t Cp0::read_modelled(unsigned reg) const {
  // Any register but Status yields Config, so callers check is_modelled first.
  return reg == status_reg ? status_ : config_;
}

void Cp0::record_write(unsigned reg, unsigned sel, std::uint32_t value) {
  ++write_count_;
  if (writes_.size() < max_recorded_writes) writes_.push_back({reg, sel, value});
  if (sel != 0) return;
  last_[reg] = value;
  if (reg == status_reg) status_ = value;
  // Fixed bits survive: 0x80000483 written with 2 becomes 0x80000482.
  if (reg == config_reg) config_ = (config_ & ~config_writable) | (value & config_writable);
}

std::optional<std::uint32_t> Cp0::last_written(unsigned reg) const {
  auto it = last_.find(reg);
  if (it == last_.end()) return std::nullopt;
  return it->second;
}

}  // namespace sim
