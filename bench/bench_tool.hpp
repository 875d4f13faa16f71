// The common shape of the benchmark's helper programs: fixed arguments, and
// any unusable input (a file that cannot be read, a stream that does not
// decode, a report that lacks a field) as one line on stderr that names it,
// with exit status 2.
#pragma once

#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>

#include "image/tool_io.hpp"

namespace bench_tool {

constexpr int unusable_input = 2;

template <typename Body>
int run(const char *tool, const char *usage, std::size_t argument_count, int argc, char **argv,
        Body body) {
  if (argc < 1 || static_cast<std::size_t>(argc) != argument_count + 1) {
    std::fprintf(stderr, "usage: %s %s\n", tool, usage);
    return unusable_input;
  }
  try {
    body(argv + 1);
    return 0;
  } catch (const tool_io::Fault &fault) {
    std::fprintf(stderr, "%s: %s\n", tool, fault.what());
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%s: out of memory\n", tool);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: %s\n", tool, error.what());
  }
  return unusable_input;
}

}  // namespace bench_tool
