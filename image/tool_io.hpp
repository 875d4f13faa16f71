// File handling shared by the image tools: a file read whole (up to a
// bound), an output written atomically, and the common shape of a tool's
// main: fixed arguments, one line on stderr and a non-zero exit on a fault.
#ifndef QUENVAR_IMAGE_TOOL_IO_HPP
#define QUENVAR_IMAGE_TOOL_IO_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool_io {

using Bytes = std::vector<std::uint8_t>;

// A fault of one file; its text names the file and what is wrong with it.
class Fault : public std::runtime_error {
 public:
  Fault(const std::string& path, const std::string& what);
};

// Reads `path` from its start: the whole file when it holds at most `limit`
// bytes, otherwise its first `limit` + 1 bytes, so that the caller can tell
// "too large" without reading an unbounded input.
Bytes read_whole(const std::string& path, std::size_t limit);

// Writes `bytes` to a temporary file in the directory of `path` and renames
// it to `path`: a reader of `path` never sees a half-written file, and a
// failure leaves no file behind. Only a regular file (or nothing) at `path`
// is replaced; anything else there is a Fault.
void write_atomically(const std::string& path, const Bytes& bytes);

// Runs `body` with the tool's arguments when exactly the arguments named in
// `usage` are given. A Fault or a failed allocation becomes one line on
// stderr, "<tool>: <text>", and exit status 1; wrong usage exits with 2.
int run_tool(const char* tool, const char* usage, std::size_t argument_count, int argc,
             char** argv, const std::function<void(char** arguments)>& body);

}  // namespace tool_io

#endif
