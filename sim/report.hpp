// The observations of one run as JSON (see board_sim.cpp for the fields).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "sim/machine.hpp"

namespace sim {

struct ExpectResult {
  bool ok;
  std::optional<std::uint32_t> first_mismatch;
};

nlohmann::json make_report(const Board &board, const std::optional<ExpectResult> &expect);

// The console bytes as a JSON string, one code point per byte (U+0000 to
// U+00FF), so that any byte the UART sent survives the trip exactly.
std::string bytes_as_latin1_utf8(const std::string &bytes);

}  // namespace sim
