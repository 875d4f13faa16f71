/*
 * Reads whole files under a byte limit and replaces output files by renaming a finished temporary
 * over them. System call failures that end an operation become a FileError carrying the path and
 * the errno text. The output check only probes; the later write creates its own temporary and
 * reports its own failures, as the directory may have changed in between.
 */
#include "sim/files.hpp"

#include "image/file_guards.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace sim {
namespace {

constexpr std::size_t read_chunk = 1 << 16;

[[noreturn]] void fail(const std::string &path, const std::string &what) {
  throw FileError(path + ": " + what);
}

// Reads errno, so it must be called before anything else can overwrite the failed call's value.
[[noreturn]] void fail_errno(const std::string &path, const char *action) {
  fail(path, std::string(action) + " (" + std::strerror(errno) + ")");
}

using file_guards::Descriptor;
using file_guards::TemporaryFile;

// Opening does not wait for a writer when `path` is a FIFO; reads wait
// again afterwards, and a FIFO nobody writes to reads as empty.
int open_for_reading(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail_errno(path, "cannot open");
  const int flags = ::fcntl(fd, F_GETFL);
  // Clears only O_NONBLOCK and keeps the other flags. Were it still set, a FIFO whose writer has
  // nothing ready would give EAGAIN, which read_input_file reports as an error.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

[[noreturn]] void fail_too_large(const std::string &path, std::size_t limit,
                                 const std::string &what_fits) {
  fail(path, "more than " + std::to_string(limit) + " bytes, larger than " + what_fits);
}

// mkstemp needs the six trailing X characters. The name stays in the directory of `path` because
// rename cannot cross file systems.
std::string temporary_pattern(const std::string &path) { return path + ".XXXXXX"; }

// mkstemp creates the file readable by its owner only; the output gets the
// permissions any ordinary new file would have.
void give_default_mode(int fd, const std::string &path) {
  // The mask can be read only by setting it, so the next call puts it back. A mask of 022 gives
  // mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) fail_errno(path, "cannot set the file's mode");
}

void write_all(int fd, const std::uint8_t *data, std::size_t size, const std::string &path) {
  std::size_t done = 0;
  while (done < size) {
    // A write may take fewer bytes than asked: if 60 of 100 are taken, the next round offers the
    // remaining 40.
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno(path, "cannot write");
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::vector<std::uint8_t> read_input_file(const std::string &path, std::size_t limit,
                                          const std::string &what_fits) {
  Descriptor fd(open_for_reading(path));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) fail_errno(path, "cannot read");
  if (S_ISDIR(info.st_mode)) fail(path, "is a directory");
  const bool regular = S_ISREG(info.st_mode);
  // A quick refusal before reading. The size means nothing for devices and FIFOs, so those rely on
  // the count below.
  if (regular && static_cast<std::uint64_t>(info.st_size) > limit) {
    fail_too_large(path, limit, what_fits);
  }
  std::vector<std::uint8_t> bytes;
  if (regular) bytes.reserve(static_cast<std::size_t>(info.st_size));
  // The extra byte tells a full file from an oversized one: with a limit of 10, reading 11 bytes
  // proves the excess.
  const std::size_t wanted = limit + 1;
  std::vector<std::uint8_t> chunk(read_chunk);
  while (bytes.size() < wanted) {
    const std::size_t ask = std::min(chunk.size(), wanted - bytes.size());
    const ssize_t n = ::read(fd.get(), chunk.data(), ask);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno(path, "cannot read");
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  // Also catches a regular file that grew after fstat.
  if (bytes.size() > limit) fail_too_large(path, limit, what_fits);
  return bytes;
}

void check_output_path(const std::string &path) {
  if (path.empty()) throw FileError("an output file name is empty");
  struct stat info {};
  // lstat does not follow a symbolic link, so a link is refused even when it points to a regular
  // file.
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) fail(path, "is a directory");
    if (!S_ISREG(info.st_mode)) fail(path, "is not a regular file, and board-sim replaces only those");
  } else if (errno != ENOENT) {
    fail_errno(path, "cannot be used as an output");
  }
  // The directory must take a new file: the output's temporary goes there.
  std::string probe = temporary_pattern(path);
  // mkstemp writes the chosen name back into `probe`, which is how the unlink below finds the
  // file.
  Descriptor fd(::mkstemp(probe.data()));
  if (fd.get() < 0) fail_errno(path, "cannot create a file there");
  ::unlink(probe.c_str());
}

void write_file_atomically(const std::string &path, const void *data, std::size_t size) {
  std::string temporary_path = temporary_pattern(path);
  Descriptor fd(::mkstemp(temporary_path.data()));
  if (fd.get() < 0) fail_errno(path, "cannot create a file there");
  TemporaryFile temporary(temporary_path);
  write_all(fd.get(), static_cast<const std::uint8_t *>(data), size, path);
  // Set before the rename, so the file never appears at `path` with the owner-only mode.
  give_default_mode(fd.get(), path);
  // Checked before the rename, so a failure here leaves whatever stood at `path` untouched.
  if (fd.release() != 0) fail_errno(path, "cannot write");
  if (::rename(temporary_path.c_str(), path.c_str()) != 0) {
    fail_errno(path, "cannot rename the temporary file into place");
  }
  // Comes last, because until the rename succeeds the temporary is still a leftover to be removed.
  temporary.keep();
}

}  // namespace sim
