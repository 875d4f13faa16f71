// The files board-sim reads and writes: inputs read up to a bound, so that a
// device or an oversized file cannot eat the host's memory, and outputs
// judged before the run and written whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// A file that cannot be used; the message names the file and what is wrong.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes of `path`, which must hold at most `limit` of them; `what_fits`
// says in the refusal what the limit stands for ("the board's 32 MiB of
// RAM"). Reading stops one byte past the limit, whatever the file is.
std::vector<std::uint8_t> read_input_file(const std::string &path, std::size_t limit,
                                          const std::string &what_fits);

// Refuses, before anything runs, an output that could not be written or
// must not be replaced: anything at `path` but a regular file, or a
// directory where no file can be created.
void check_output_path(const std::string &path);

// Writes through a temporary file beside `path` and renames it into place,
// so that `path` is never seen half-written and a failure leaves nothing.
void write_file_atomically(const std::string &path, const void *data, std::size_t size);

}  // namespace sim
