// A drop file in the sysop's own format, described line by line in the configuration file.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_file.h"

namespace od::config {

class CustomDropfile {
 public:
  bool is_open() const { return file_ != nullptr; }

  // Looks for `name` beside info_path, in the current directory, then in the directories of
  // RA, QUICK, PCB and BBS; the first that can be read is opened and the caller's details take
  // their starting values. False when no directory holds a readable file.
  bool open(std::string_view name, od_control_t& od, const Environment& env);

  // Takes the next line of the file as the line type `type_word` says. Past the end of the
  // file, or with no file open, nothing happens.
  void take_line(std::string_view type_word, od_control_t& od, ConfigSettings& settings);

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::optional<std::string> next_line();

  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace od::config
