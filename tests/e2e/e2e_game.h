// Shared by the end-to-end tests: a game directory with the sample players, the texts a caller
// sees in each emulation, and the fixture files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "data/ledger.h"
#include "data/sample_data.h"
#include "support/door_process.h"
#include "support/fake_platform.h"

namespace e2e {

using Bytes = std::vector<std::uint8_t>;
using test::DoorProcess;

// Player indexes in the sample file, with Ann Example (the fixtures' caller) added after them.
inline constexpr int kSysop = 0, kDarkKnight = 1, kJadeTiger = 2, kIronCrane = 3, kAnn = 4;
inline constexpr int kPlayers = 5;

inline std::filesystem::path fixture(std::string_view relative) {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / relative;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "no " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A game directory: PLAYER.DAT with the sample players and Ann Example. `sub` puts the data
// files in a directory below the one the door starts in.
struct GameDir {
  test::ScratchDir dir;
  std::filesystem::path data_dir;
  Bytes players;

  explicit GameDir(const std::string& sub = "") : data_dir(dir.path() / sub) {
    std::filesystem::create_directories(data_dir);
    auto record = quilby::make_sample_record();
    quilby::add_player(*record, {"Ann Example", "Ann", 2, 60, 20, 15, 500});
    auto p = reinterpret_cast<const std::uint8_t*>(record.get());
    players.assign(p, p + sizeof *record);
    write_data("PLAYER.DAT", players);
  }
  const std::filesystem::path& path() const { return dir.path(); }
  void write(const std::string& name, std::string_view text) const { dir.write(name, text); }
  std::string read(const std::string& name) const { return read_file(dir.path() / name); }
  void write_data(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(data_dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  Bytes read_data(const std::string& name) const {
    std::ifstream in(data_dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The entered-today marks of the players, or nothing when the ledger is missing or short.
  std::vector<int> marks() const {
    Bytes ledger = read_data("QUILBY.DAT");
    if (ledger.size() != quilby::kLedgerSize) return {};
    quilby::tQuilby q{};
    std::memcpy(&q, ledger.data(), sizeof q);
    return std::vector<int>(q.user, q.user + kPlayers);
  }
};

// Only `player` has entered today.
inline std::vector<int> only(int player) {
  std::vector<int> marks(kPlayers, 0);
  marks[static_cast<std::size_t>(player)] = 1;
  return marks;
}

enum class Emulation { Plain, Ansi, Avatar };

inline const char* name_of(Emulation e) {
  return e == Emulation::Plain ? "plain" : e == Emulation::Ansi ? "ANSI" : "AVATAR";
}

// The end of the entry question as each emulation sends it: bright green, green, magenta, green.
inline std::string question(Emulation e) {
  switch (e) {
    case Emulation::Ansi:
      return "house?\x1B[1m\" \x1B[0;32m[\x1B[35mY/N\x1B[32m] ";
    case Emulation::Avatar:
      return "house?\x16\x01\x0A\" \x16\x01\x02[\x16\x01\x05Y/N\x16\x01\x02] ";
    case Emulation::Plain:
      break;
  }
  return "house?\" [Y/N] ";
}

// The cursor-position request a door sends a remote caller whose drop file does not say ANSI.
inline constexpr std::string_view kAnsiQuestion = "\x1B[6n";

// Checks that everything the door sent is in emulation `e` and in no other.
inline void expect_only(Emulation e, std::string output) {
  SCOPED_TRACE(name_of(e));
  EXPECT_NE(output.find(question(e)), std::string::npos) << output;
  bool asked = output.compare(0, kAnsiQuestion.size(), kAnsiQuestion) == 0;
  EXPECT_EQ(asked, e == Emulation::Plain) << "the terminal is asked only when nothing says ANSI";
  if (asked) output.erase(0, kAnsiQuestion.size());
  bool ansi = output.find("\x1B[") != std::string::npos;
  bool avatar = output.find("\x16\x01") != std::string::npos;
  EXPECT_EQ(ansi, e == Emulation::Ansi);
  EXPECT_EQ(avatar, e == Emulation::Avatar);
  if (e == Emulation::Plain) {
    EXPECT_EQ(output.find('\x1B'), std::string::npos);
  }
}

inline constexpr const char* kBegin = "Well then let's begin your search!";
inline constexpr const char* kGoHome = "Well then, let's go home, BABY!";
inline constexpr const char* kHousesPrompt = "The choice is yours: ";

}  // namespace e2e
