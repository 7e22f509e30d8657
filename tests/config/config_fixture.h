// Temporary directories and a scripted environment for the configuration tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/fake_platform.h"
#include "toolkit/config/config_file.h"
#include "toolkit/config/custom_dropfile.h"

namespace od::config::testing {

class TempDir {
 public:
  TempDir() : path_(test::make_temp_dir("config-test")) {}
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const {
    std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

  std::filesystem::path make_dir(const std::filesystem::path& name) const {
    std::filesystem::create_directories(path_ / name);
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// A configuration as od_init reads it: its settings, and the caller of the custom drop file they
// describe, looked for from `current_dir` with the variables set here.
struct ConfigRun {
  explicit ConfigRun(std::filesystem::path current_dir) : current_dir(std::move(current_dir)) {}
  ConfigRun(const ConfigRun&) = delete;
  ConfigRun& operator=(const ConfigRun&) = delete;

  void read(std::string_view text) {
    settings = read_config_text(text);
    find_custom();
  }
  void read_file(const std::filesystem::path& name) {
    settings = read_config_file(test::files(), current_dir / name);
    find_custom();
  }
  void find_custom() {
    CustomSearch search{test::files(), current_dir,
                        [this](std::string_view name) -> std::optional<std::string> {
                          auto it = variables.find(std::string(name));
                          if (it == variables.end()) return std::nullopt;
                          return it->second;
                        }};
    custom = read_custom_dropfile(settings.custom, command_line_place, search);
  }

  std::filesystem::path current_dir;
  std::string command_line_place;  // the drop-file place given on the command line
  std::map<std::string, std::string> variables;
  Settings settings;
  std::optional<Caller> custom;
};

}  // namespace od::config::testing
