// QUILBY.DAT as any bytes: load with and without the day's roll-over, pass the gate into a file
// that another node changed meanwhile, and withdraw the mark again.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/ledger.h"
#include "fuzz_support.h"

namespace {

using quilby::kLedgerSize;
using quilby::kMaxPlayers;
using quilby::tQuilby;

tQuilby record_of(const std::vector<std::uint8_t>& bytes) {
  tQuilby record;
  std::memset(&record, 0, kLedgerSize);
  if (!bytes.empty()) std::memcpy(&record, bytes.data(), std::min(bytes.size(), kLedgerSize));
  return record;
}

bool same(const tQuilby& a, const tQuilby& b) { return std::memcmp(&a, &b, kLedgerSize) == 0; }

void run(const std::vector<std::uint8_t>& input, int today, int player, std::int16_t other_mark) {
  quilby::Storage storage{fuzz::fuzz_files(), fuzz::fuzz_clock()};
  const std::filesystem::path& dir = fuzz::scratch_dir();
  std::filesystem::path path = dir / quilby::kLedgerFileName;
  fuzz::write_file(path, input);

  quilby::Ledger ledger;
  std::string error;
  FUZZ_CHECK(quilby::load_ledger(storage, dir, today, ledger, error));
  tQuilby on_disk = record_of(input);
  FUZZ_CHECK(ledger.rolled_over == (on_disk.date != today));
  FUZZ_CHECK(ledger.loaded_date == on_disk.date);
  FUZZ_CHECK(ledger.record.date == today);
  FUZZ_CHECK(std::memcmp(ledger.record.reserved, on_disk.reserved, sizeof on_disk.reserved) == 0);
  for (int i = 0; i < kMaxPlayers; ++i) {
    FUZZ_CHECK(ledger.record.user[i] == (ledger.rolled_over ? 0 : on_disk.user[i]));
  }
  FUZZ_CHECK(fuzz::read_file(path) == input);  // loading writes nothing

  // Another node sets a different player's mark meanwhile (a short file stays short).
  std::vector<std::uint8_t> disk = input;
  tQuilby now = record_of(disk);
  if (disk.size() >= kLedgerSize) {
    now.user[(player + 1) % kMaxPlayers] = other_mark;
    std::memcpy(disk.data(), &now, kLedgerSize);
    fuzz::write_file(path, disk);
  }

  // The gate reads the file: the day the load found is rolled over first.
  tQuilby expected = now;
  if (expected.date != today) {
    for (auto& mark : expected.user) mark = 0;
    expected.date = static_cast<std::int16_t>(today);
  }
  bool entered = expected.user[player] == 1;
  expected.user[player] = 1;
  quilby::Admission admitted = quilby::admit(storage, dir, ledger, player, error);
  FUZZ_CHECK(admitted ==
             (entered ? quilby::Admission::AlreadyEntered : quilby::Admission::Admitted));
  std::vector<std::uint8_t> after = fuzz::read_file(path);
  if (entered || (same(expected, now) && disk.size() >= kLedgerSize)) {
    FUZZ_CHECK(after == disk);
  } else {
    // A short file grows to one record; a longer one keeps its tail.
    FUZZ_CHECK(after.size() == std::max(disk.size(), kLedgerSize));
    FUZZ_CHECK(same(record_of(after), expected));
    if (disk.size() > kLedgerSize) {
      FUZZ_CHECK(std::equal(after.begin() + kLedgerSize, after.end(), disk.begin() + kLedgerSize));
    }
  }

  // An N withdraws the mark this visit set, and only that.
  ledger.withdrawn = true;
  FUZZ_CHECK(quilby::save_ledger(storage, dir, ledger, error));
  tQuilby withdrawn = entered ? now : expected;
  if (!entered) withdrawn.user[player] = 0;
  FUZZ_CHECK(same(record_of(fuzz::read_file(path)), withdrawn));

  quilby::Ledger again;
  FUZZ_CHECK(quilby::load_ledger(storage, dir, today, again, error));
  FUZZ_CHECK(!again.rolled_over);
  FUZZ_CHECK(again.record.user[player] == (entered ? 1 : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> input(data, data + size);
  tQuilby on_disk = record_of(input);
  int player = size > 0 ? data[size - 1] % kMaxPlayers : 0;
  std::int16_t other_mark = size > 1 ? static_cast<std::int16_t>(data[0] | data[1] << 8) : 1;
  run(input, on_disk.date, player, other_mark);           // same day
  run(input, on_disk.date % 31 + 1, player, other_mark);  // a new day (or the same, by chance)

  // No file at all: the ledger is made.
  const std::filesystem::path& dir = fuzz::scratch_dir();
  std::filesystem::remove(dir / quilby::kLedgerFileName);
  quilby::Ledger ledger;
  std::string error;
  quilby::Storage storage{fuzz::fuzz_files(), fuzz::fuzz_clock()};
  FUZZ_CHECK(quilby::load_ledger(storage, dir, 1 + player % 31, ledger, error));
  FUZZ_CHECK(fuzz::read_file(dir / quilby::kLedgerFileName).size() == kLedgerSize);
  return 0;
}
