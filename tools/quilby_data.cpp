// quilby-data: lays out sample game data and shows what the door wrote.
//   quilby-data create DIR       a sample PLAYER.DAT (an existing one is left alone)
//   quilby-data show DIR [NAME]  the players, or one player, and the ledger
//   quilby-data --version | --help
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "data/ledger.h"
#include "data/player_file.h"
#include "data/sample_data.h"
#include "session/version.h"

namespace {

constexpr const char* kUsage =
    "usage: quilby-data create DIR        a sample PLAYER.DAT in DIR\n"
    "       quilby-data show DIR [NAME]   the players (or one) and the ledger of DIR\n"
    "       quilby-data --version\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int create(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  std::filesystem::path path = dir / quilby::kPlayerFileName;
  if (std::filesystem::exists(path, error)) {
    std::printf("%s already exists; left as it is\n", path.c_str());
    return 0;
  }
  auto record = quilby::make_sample_record();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(record.get()), sizeof *record);
  out.close();
  if (!out) {
    std::fprintf(stderr, "quilby-data: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("%s: %d sample players\n", path.c_str(), static_cast<int>(record->num_users));
  return 0;
}

std::string field(const char* text, std::size_t size) { return {text, ::strnlen(text, size)}; }

int show(const std::filesystem::path& dir, std::string_view only) {
  auto record = std::make_unique<quilby::file_struct>();
  std::string error;
  if (!quilby::load_player_file(dir, *record, error)) {
    std::fprintf(stderr, "quilby-data: %s\n", error.c_str());
    return 1;
  }
  quilby::tQuilby ledger{};
  std::ifstream in(dir / quilby::kLedgerFileName, std::ios::binary);
  bool have_ledger = static_cast<bool>(in);
  if (have_ledger) in.read(reinterpret_cast<char*>(&ledger), sizeof ledger);

  int players = std::clamp<int>(record->num_users, 0, quilby::kMaxPlayers);
  std::printf("%-3s %-20s %-18s %5s %8s %8s %8s %8s %10s %10s %5s %5s\n", "#", "user", "char_name",
              "Level", "Hitpoint", "Totpoint", "Strength", "Defense", "Money", "Exper", "Char",
              "Today");
  for (int i = 0; i < players; ++i) {
    std::string name = field(record->user[i], sizeof record->user[i]);
    if (!only.empty() && name != only) continue;
    std::printf("%-3d %-20s %-18s %5d %8d %8d %8d %8d %10d %10d %5d %5d\n", i, name.c_str(),
                field(record->char_name[i], sizeof record->char_name[i]).c_str(),
                static_cast<int>(record->Level[i]), static_cast<int>(record->Hitpoint[i]),
                static_cast<int>(record->Totpoint[i]), static_cast<int>(record->Strength[i]),
                static_cast<int>(record->Defense[i]), static_cast<int>(record->Money[i]),
                static_cast<int>(record->Exper[i]), static_cast<int>(record->charisma[i]),
                static_cast<int>(ledger.user[i]));
  }
  if (have_ledger) {
    std::printf("QUILBY.DAT: marks last cleared on day %d of the month\n",
                static_cast<int>(ledger.date));
  } else {
    std::printf("QUILBY.DAT: not there yet (the first visit creates it)\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view command = argc > 1 ? argv[1] : "";
  if (argc == 2 && command == "--version") {
    std::printf("quilby-data %.*s\n", static_cast<int>(quilby::version().size()),
                quilby::version().data());
    return 0;
  }
  if (argc == 2 && (command == "--help" || command == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3) return usage();
  if (command == "create" && argc == 3) return create(argv[2]);
  if (command == "show" && argc <= 4) return show(argv[2], argc == 4 ? argv[3] : "");
  return usage();
}
