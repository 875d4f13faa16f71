#include "image/tool_io.hpp"

#include "image/file_guards.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace tool_io {

namespace {

// Call this straight after the failing call, since a later library call may change errno.
std::string system_error(const char* action) {
  return std::string(action) + ": " + std::strerror(errno);
}

using file_guards::Descriptor;
using file_guards::TemporaryFile;

void write_all(int fd, const Bytes& bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Fault(path, system_error("cannot write"));
    done += static_cast<std::size_t>(n);
  }
}

// mkstemp creates the file readable by its owner only; the output gets the
// permissions any ordinary new file would have.
void give_default_mode(int fd, const std::string& path) {
  // umask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) throw Fault(path, system_error("cannot set mode"));
}

// What stands at a path, in words, for a refusal to replace it.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The rename would put a plain file in place of whatever stands at `path`:
// a link would lose its target, a device its node. Only a regular file, or
// nothing, may be replaced.
void check_replaceable(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;  // nothing there, or creating says why
  if (!S_ISREG(info.st_mode))
    throw Fault(path, std::string("is ") + kind_of(info.st_mode) +
                          "; only a regular file is replaced");
}

}  // namespace

Fault::Fault(const std::string& path, const std::string& what)
    : std::runtime_error(path + ": " + what) {}

Bytes read_whole(const std::string& path, std::size_t limit) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw Fault(path, system_error("cannot open"));
  Bytes bytes;
  std::size_t wanted = limit + 1;
  struct stat info {};
  // The size is only a hint for reserving memory; the loop below decides how much is read, so
  // pipes work too.
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode))
    bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), wanted));
  std::uint8_t chunk[1 << 16];
  while (bytes.size() < wanted) {
    // With limit 13, wanted is 14; after a read of 10 bytes the next asks for 4.
    std::size_t ask = std::min(sizeof chunk, wanted - bytes.size());
    ssize_t n = ::read(fd.get(), chunk, ask);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Fault(path, system_error("cannot read"));
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

void write_atomically(const std::string& path, const Bytes& bytes) {
  check_replaceable(path);
  std::string temporary_path = path + ".XXXXXX";
  Descriptor fd(::mkstemp(temporary_path.data()));
  if (fd.get() < 0) throw Fault(path, system_error("cannot create"));
  TemporaryFile temporary(temporary_path);
  write_all(fd.get(), bytes, path);
  give_default_mode(fd.get(), path);
  if (fd.release() != 0) throw Fault(path, system_error("cannot write"));
  if (::rename(temporary_path.c_str(), path.c_str()) != 0)
    throw Fault(path, system_error("cannot rename the temporary file into place"));
  temporary.keep();
}

int run_tool(const char* tool, const char* usage, std::size_t argument_count, int argc,
             char** argv, const std::function<void(char** arguments)>& body) {
  // argc also counts the program's name: two arguments mean argc 3.
  if (argc < 1 || static_cast<std::size_t>(argc) != argument_count + 1) {
    std::fprintf(stderr, "usage: %s %s\n", tool, usage);
    return 2;
  }
  try {
    body(argv + 1);
    return 0;
  } catch (const Fault& fault) {
    std::fprintf(stderr, "%s: %s\n", tool, fault.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", tool);
  }
  return 1;
}

}  // namespace tool_io
