// Shared by the drop-file tests: the fixture directory, scratch directories and whole files.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/fake_platform.h"

namespace dropfile_test {

// Finds fixtures relative to this source file, copies whole files in binary so line ends survive
// unchanged, and gives each test a scratch directory that is deleted when its TempDir goes out of
// scope.
inline std::filesystem::path fixture(std::string_view relative) {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "dropfiles" /
         relative;
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class TempDir {
 public:
  TempDir() : path_(test::make_temp_dir("dropfile")) {}
  ~TempDir() {
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the directory while the first owner still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace dropfile_test
