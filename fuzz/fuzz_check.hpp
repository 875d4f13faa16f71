// What a fuzz target does when something that must hold does not: say what
// and abort, so that libFuzzer keeps the input and a replay fails. Not
// assert(): release builds define NDEBUG and these checks must stay.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void broken(const char *what) {
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

inline void require(bool holds, const char *what) {
  if (!holds) broken(what);
}

}  // namespace fuzz
