// Writes the binary seed files that are easier made than kept: sample PLAYER.DAT records, a
// ledger, and EXITINFO.BBS records of both sizes. Usage: fuzz-seeds <output-dir>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/ledger.h"
#include "data/player_file.h"
#include "data/sample_data.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void put(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "fuzz-seeds: cannot write %s\n", path.string().c_str());
    std::exit(1);
  }
}

// Copies the object's bytes as they lie in memory, so T must be trivially copyable and already
// have the file's layout.
template <typename T>
Bytes bytes_of(const T& record) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
  return Bytes(p, p + sizeof record);
}

// Stores a length byte, then the text without a terminator: "John Smith" at 241 puts 10 there and
// the letters in 242 to 251. The text must be at most 255 bytes and fit inside the record.
void pascal(Bytes& record, std::size_t offset, std::string_view text) {
  record[offset] = static_cast<std::uint8_t>(text.size());
  std::memcpy(record.data() + offset + 1, text.data(), text.size());
}

// Writes the low byte first on any host: 38400 is 0x9600, stored as 0x00, 0x96.
void put16(Bytes& record, std::size_t offset, std::uint16_t value) {
  record[offset] = static_cast<std::uint8_t>(value);
  record[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-seeds <output-dir>\n");
    return 2;
  }
  fs::path out = argv[1];

  auto sample = quilby::make_sample_record();
  Bytes player = bytes_of(*sample);
  put(out / "player_file" / "PLAYER.DAT", player);
  Bytes with_tail = player;
  // The cast keeps the low eight bits, so i = 37 gives 259, stored as 3.
  for (int i = 0; i < 64; ++i) with_tail.push_back(static_cast<std::uint8_t>(i * 7));
  put(out / "player_file" / "PLAYER-tail.DAT", with_tail);
  auto full = quilby::make_sample_record();
  // Fills the record until add_player returns false. The index follows the current count, so a
  // count of 5 picks sample player 1.
  while (quilby::add_player(*full, quilby::kSamplePlayers[full->num_users % 4])) {
  }
  put(out / "player_file" / "PLAYER-full.DAT", bytes_of(*full));
  // The range is valid only while the record holds at least 7300 bytes.
  put(out / "player_file" / "PLAYER-short.DAT", Bytes(player.begin(), player.begin() + 7300));

  quilby::tQuilby ledger;
  // Zeroing first gives the marks not set below a known value.
  std::memset(&ledger, 0, sizeof ledger);
  ledger.date = 22;
  ledger.user[0] = 1;
  ledger.user[3] = 1;
  // A mark that is neither 0 nor 1; the ledger target expects only a mark of 1 to bar entry.
  ledger.user[199] = 7;
  for (std::size_t i = 0; i < sizeof ledger.reserved; ++i) {
    ledger.reserved[i] = static_cast<std::uint8_t>(i);
  }
  Bytes quilby_dat = bytes_of(ledger);
  put(out / "ledger" / "QUILBY.DAT", quilby_dat);
  Bytes long_ledger = quilby_dat;
  long_ledger.insert(long_ledger.end(), {'t', 'a', 'i', 'l'});
  put(out / "ledger" / "QUILBY-long.DAT", long_ledger);
  put(out / "ledger" / "QUILBY-short.DAT", Bytes(quilby_dat.begin(), quilby_dat.begin() + 100));

  // EXITINFO.BBS: a remote ANSI caller in the 903-byte layout, and the 2363-byte one with AVATAR.
  Bytes exitinfo(903, 0);
  put16(exitinfo, 0, 38400);
  pascal(exitinfo, 6, "Last Caller");
  pascal(exitinfo, 241, "John Smith");
  pascal(exitinfo, 277, "Springfield");
  exitinfo[360] = 0x0A;  // clear screen and ANSI
  put16(exitinfo, 373, 50);
  put16(exitinfo, 389, 24);
  put16(exitinfo, 435, 45);
  exitinfo[646] = 1;
  put16(exitinfo, 648, 25);
  exitinfo[701] = 1;
  put(out / "dropfile_exitinfo" / "EXITINFO-903.BBS", exitinfo);
  Bytes ra(2363, 0);
  put16(ra, 0, 0);  // local
  pascal(ra, 241, "Jane Doe");
  pascal(ra, 507, "JD");
  ra[675] = 0x0A;
  ra[676] = 0x02;
  put16(ra, 691, 100);
  put16(ra, 723, 24);
  put16(ra, 1293, 60);
  ra[2275] = 1;
  put(out / "dropfile_exitinfo" / "EXITINFO-2363.BBS", ra);
  // The first 300 bytes keep the strings at 6, 241 and 277 but end before the flags at 360, and
  // match neither full size.
  put(out / "dropfile_exitinfo" / "EXITINFO-odd.BBS",
      Bytes(exitinfo.begin(), exitinfo.begin() + 300));
  return 0;
}
