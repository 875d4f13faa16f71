// Runs the image tools as the build runs them, from their command lines, in
// a scratch directory of the test's own.
#ifndef QUENVAR_TESTS_IMAGE_TOOL_RUN_HPP
#define QUENVAR_TESTS_IMAGE_TOOL_RUN_HPP

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace image_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Outcome {
  int status;  // exit status, or -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

inline Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_text(const fs::path& path) {
  Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

inline std::string quoted(const std::string& word) { return "'" + word + "'"; }

// A fresh directory for the files a test hands to the tools, and one beside
// it for what the tools print, so that the first holds nothing but inputs
// and outputs.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "image-tools-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path file(const std::string& name) const { return work_ / name; }

  fs::path put(const std::string& name, const Bytes& bytes) const {
    write_file(file(name), bytes);
    return file(name);
  }

  Outcome run(const std::string& tool, const std::vector<std::string>& arguments) const {
    std::string command = quoted(tool);
    for (const std::string& a : arguments) command += " " + quoted(a);
    command += " >" + quoted((root_ / "stdout").string()) + " 2>" +
               quoted((root_ / "stderr").string());
    int raw = std::system(command.c_str());
    int status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return Outcome{status, read_text(root_ / "stdout"), read_text(root_ / "stderr")};
  }

  std::vector<std::string> work_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  fs::path work_;
};

// Bytes that are never zero, so that zero fill stands out next to them.
inline Bytes pattern_bytes(std::size_t size, unsigned seed = 0) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 131 + seed + i / 251) % 255 + 1);
  return bytes;
}

}  // namespace image_test

#endif
