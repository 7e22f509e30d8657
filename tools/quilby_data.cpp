// quilby-data: lays out sample game data, shows what the door wrote and lets a sysop clear the
// daily gate.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/ledger.h"
#include "data/locked_file.h"
#include "data/player_file.h"
#include "data/sample_data.h"
#include "platform/ascii.h"
#include "platform/native.h"
#include "session/version.h"

namespace {

// The data files as the door sees them, under the same locks, with the same waits for them.
quilby::Storage& storage() {
  static od::NativeFiles files;
  static od::NativeClock clock;
  static quilby::Storage storage{files, clock};
  return storage;
}

constexpr char kUsage[] =
    "usage: quilby-data create DIR        a sample PLAYER.DAT in DIR (an existing one stays)\n"
    "       quilby-data show DIR [NAME]   the players, or one player, and QUILBY.DAT\n"
    "       quilby-data reset DIR NAME    clears NAME's entered-today mark in QUILBY.DAT\n"
    "       quilby-data reset DIR --all   clears every entered-today mark\n"
    "       quilby-data --version         the version\n"
    "       quilby-data --help            this text\n";

constexpr std::size_t kScreenWidth = 80;

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int create(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  std::filesystem::path path = dir / quilby::kPlayerFileName;
  if (std::filesystem::exists(path, error)) {
    std::printf("%s already exists; left as it is\n", path.string().c_str());
    return 0;
  }
  auto record = quilby::make_sample_record();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(record.get()), sizeof *record);
  out.close();
  if (!out) {
    std::fprintf(stderr, "quilby-data: cannot write %s\n", path.string().c_str());
    return 1;
  }
  std::printf("%s: %d sample players\n", path.string().c_str(),
              static_cast<int>(record->num_users));
  return 0;
}

std::string field(const char* text, std::size_t size) { return {text, ::strnlen(text, size)}; }

// Names come from the host game's file: control bytes would move the sysop's cursor and CP437
// letters are not what a UTF-8 terminal shows, so each such byte stands as one '?'.
std::string printable(std::string text) {
  for (char& c : text) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return text;
}

std::string user_name(const quilby::file_struct& record, int i) {
  return field(record.user[i], sizeof record.user[i]);
}

// The player as the door finds a caller: the exact name first, else the one name that differs
// only in ASCII case; when several do, the error lists them.
int lookup_player(const quilby::file_struct& record, std::string_view name, std::string& error) {
  // The door's own rule, so the tool finds whom the door would admit.
  quilby::PlayerMatch match = quilby::find_player(record, name);
  if (match.player >= 0) return match.player;
  std::string quoted = "\"" + printable(std::string(name)) + "\"";
  if (match.case_matches < 2) {
    error = "no player named " + quoted + " in " + quilby::kPlayerFileName;
    return -1;
  }
  error = quoted + " matches " + std::to_string(match.case_matches) +
          " players without regard to case:";
  int players = std::clamp<int>(record.num_users, 0, quilby::kMaxPlayers);
  for (int i = 0; i < players; ++i) {
    if (od::equals_without_case(user_name(record, i), name)) {
      error += " #" + std::to_string(i) + " \"" + printable(user_name(record, i)) + "\"";
    }
  }
  error += "; give the name as it is written";
  return -1;
}

// A table whose rows fold onto further, indented lines when they do not fit the screen: names
// run to 35 characters and numbers to 11, more than one line of 80 holds. A fold comes first
// between groups of columns, so the names stay together and so do the numbers.
class Table {
 public:
  void column(const char* header, bool left, bool new_group = false) {
    columns_.push_back({header, left, new_group});
  }
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

  void print() const {
    std::vector<std::size_t> width(columns_.size());
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      width[c] = columns_[c].header.size();
      for (const auto& cells : rows_) width[c] = std::max(width[c], cells[c].size());
    }
    std::size_t indent = width[0] + 3;   // folded lines hang under the names
    std::vector<std::size_t> starts{0};  // the first column of each line
    std::size_t used = 0;
    auto place = [&](std::size_t c, std::size_t span) {
      if (used != 0 && used + 1 + span > kScreenWidth) {
        starts.push_back(c);
        used = indent;
      } else if (used != 0) {
        ++used;
      }
    };
    for (std::size_t c = 0; c < columns_.size();) {
      std::size_t end = c + 1;
      std::size_t span = width[c];
      while (end < columns_.size() && !columns_[end].new_group) span += 1 + width[end++];
      place(c, span);
      for (std::size_t k = c; k < end; ++k) {
        if (k != c) place(k, width[k]);
        used += width[k];
      }
      c = end;
    }
    std::vector<std::string> headers;
    for (const Column& column : columns_) headers.push_back(column.header);
    print_row(headers, width, starts, indent);
    for (const auto& cells : rows_) print_row(cells, width, starts, indent);
  }

 private:
  struct Column {
    std::string header;
    bool left;
    bool new_group;
  };

  void print_row(const std::vector<std::string>& cells, const std::vector<std::size_t>& width,
                 const std::vector<std::size_t>& starts, std::size_t indent) const {
    for (std::size_t line = 0; line < starts.size(); ++line) {
      std::size_t end = line + 1 < starts.size() ? starts[line + 1] : columns_.size();
      std::string text(line == 0 ? 0 : indent, ' ');
      for (std::size_t c = starts[line]; c < end; ++c) {
        if (c != starts[line]) text += ' ';
        std::string pad(width[c] - cells[c].size(), ' ');
        text += columns_[c].left ? cells[c] + pad : pad + cells[c];
      }
      text.erase(text.find_last_not_of(' ') + 1);
      std::printf("%s\n", text.c_str());
    }
  }

  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

int show(const std::filesystem::path& dir, std::string_view only) {
  auto record = std::make_unique<quilby::file_struct>();
  std::string error;
  // Read only: a sysop who may read the host game's file but not write it can still look.
  if (!quilby::load_player_file(storage(), dir, *record, error, true)) {
    std::fprintf(stderr, "quilby-data: %s\n", error.c_str());
    return 1;
  }
  int players = std::clamp<int>(record->num_users, 0, quilby::kMaxPlayers);
  int first = 0;
  if (!only.empty()) {
    first = lookup_player(*record, only, error);
    if (first < 0) {
      std::fprintf(stderr, "quilby-data: %s\n", error.c_str());
      return 1;
    }
    players = first + 1;
  }
  quilby::tQuilby ledger{};
  std::ifstream in(dir / quilby::kLedgerFileName, std::ios::binary);
  bool have_ledger = static_cast<bool>(in);
  if (have_ledger) in.read(reinterpret_cast<char*>(&ledger), sizeof ledger);

  Table table;
  table.column("#", false);
  table.column("user", true);
  table.column("char_name", true);
  table.column("Today", false);
  table.column("Level", false, true);
  for (const char* header : {"Hitpoint", "Totpoint", "Strength", "Defense", "Money", "Exper"}) {
    table.column(header, false);
  }
  table.column("charisma", false);
  for (int i = first; i < players; ++i) {
    const quilby::file_struct& r = *record;
    std::vector<std::string> cells = {
        std::to_string(i),
        printable(user_name(r, i)),
        printable(field(r.char_name[i], sizeof r.char_name[i])),
        std::to_string(static_cast<int>(ledger.user[i])),
    };
    for (std::int32_t value : {r.Level[i], r.Hitpoint[i], r.Totpoint[i], r.Strength[i],
                               r.Defense[i], r.Money[i], r.Exper[i]}) {
      cells.push_back(std::to_string(value));
    }
    cells.push_back(std::to_string(static_cast<int>(r.charisma[i])));
    table.row(std::move(cells));
  }
  table.print();
  if (have_ledger) {
    std::printf("QUILBY.DAT: Today 1 = entered today; marks cleared on day %d of the month\n",
                static_cast<int>(ledger.date));
  } else {
    std::printf("QUILBY.DAT: not there yet (the first visit creates it)\n");
  }
  return 0;
}

// Clears marks under the lock a visit's save takes, writing each changed mark alone, so that a
// node saving meanwhile waits for it and keeps every other mark.
int reset(const std::filesystem::path& dir, std::string_view who) {
  bool all = who == "--all";
  int player = -1;
  std::string name, error;
  if (!all) {
    auto record = std::make_unique<quilby::file_struct>();
    // Only read, for the name: what a reset writes is the ledger alone.
    if (!quilby::load_player_file(storage(), dir, *record, error, true)) {
      std::fprintf(stderr, "quilby-data: %s; nothing reset\n", error.c_str());
      return 1;
    }
    player = lookup_player(*record, who, error);
    if (player < 0) {
      std::fprintf(stderr, "quilby-data: %s; nothing reset\n", error.c_str());
      return 1;
    }
    name = printable(user_name(*record, player)) + " (#" + std::to_string(player) + ")";
  }
  std::filesystem::path path = dir / quilby::kLedgerFileName;
  bool missing = false;
  auto file = quilby::LockedFile::open(storage(), path, quilby::LockedFile::Open::ReadWrite,
                                       od::Files::Links::Refuse, error, &missing);
  if (!file) {
    if (missing) {
      std::fprintf(stderr,
                   "quilby-data: %s is not there (the first visit creates it); nothing reset\n",
                   path.string().c_str());
    } else {
      std::fprintf(stderr, "quilby-data: %s: %s; nothing reset\n", path.string().c_str(),
                   error.c_str());
    }
    return 1;
  }
  quilby::tQuilby before{};
  file->read_at(0, {reinterpret_cast<std::uint8_t*>(&before), quilby::kLedgerSize});
  quilby::tQuilby after = before;
  int cleared = 0;
  for (int i = all ? 0 : player; i < (all ? quilby::kMaxPlayers : player + 1); ++i) {
    if (after.user[i] != 1) continue;  // any other value already lets the player in
    after.user[i] = 0;
    ++cleared;
  }
  if (cleared > 0) {
    if (!file->write_changed(0, reinterpret_cast<const std::uint8_t*>(&before),
                             reinterpret_cast<const std::uint8_t*>(&after), sizeof(quilby::le16),
                             quilby::kMaxPlayers, error) ||
        !file->sync(error)) {
      std::fprintf(stderr, "quilby-data: %s: %s\n", path.string().c_str(), error.c_str());
      return 1;
    }
  }
  if (all && cleared == 0) {
    std::printf("QUILBY.DAT: no entered-today marks; nothing written\n");
  } else if (all) {
    std::printf("QUILBY.DAT: %d entered-today mark%s cleared\n", cleared, cleared == 1 ? "" : "s");
  } else if (cleared) {
    std::printf("QUILBY.DAT: entered-today mark of %s cleared\n", name.c_str());
  } else {
    std::printf("QUILBY.DAT: %s has not entered today; nothing written\n", name.c_str());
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
  if (command == "reset" && argc == 4) return reset(argv[2], argv[3]);
  return usage();
}
