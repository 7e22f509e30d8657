// PLAYER.DAT as any bytes: load, find a player, change a few fields and merge them into a file
// that another node changed meanwhile, the same numbers among them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/player_file.h"
#include "fuzz_support.h"

namespace {

using quilby::file_struct;
using quilby::kMaxPlayers;
using quilby::kPlayerFileSize;

struct Field {
  std::size_t offset;
  std::size_t element;
};

// Fields a visit may change, numbers and texts; each is an array of kMaxPlayers elements.
#define FIELD(name) \
  Field { offsetof(file_struct, name), sizeof(file_struct::name[0]) }
constexpr Field kFields[] = {
    FIELD(Money),     FIELD(Exper),  FIELD(Hitpoint),   FIELD(Strength), FIELD(Defense),
    FIELD(Level),     FIELD(Inbank), FIELD(charisma),   FIELD(talked),   FIELD(char_name),
    FIELD(Gang_name), FIELD(user),   FIELD(Fight_user),
};
#undef FIELD

const std::uint8_t* raw(const file_struct& record) {
  return reinterpret_cast<const std::uint8_t*>(&record);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Two plain passes: the first exact name, else the only one alike in ASCII letter case.
quilby::PlayerMatch reference_find(const file_struct& record, std::string_view name) {
  int players = record.num_users < 0             ? 0
                : record.num_users > kMaxPlayers ? kMaxPlayers
                                                 : static_cast<int>(record.num_users);
  std::vector<std::string_view> users;
  for (int i = 0; i < players; ++i) {
    std::size_t n = 0;
    while (n < sizeof record.user[i] && record.user[i][n] != '\0') ++n;
    users.emplace_back(record.user[i], n);
  }
  for (int i = 0; i < players; ++i) {
    if (users[static_cast<std::size_t>(i)] == name) return {i, 0};
  }
  quilby::PlayerMatch match;
  for (int i = players - 1; i >= 0; --i) {
    if (ascii_upper(users[static_cast<std::size_t>(i)]) == ascii_upper(name)) {
      match.player = i;
      ++match.case_matches;
    }
  }
  if (match.case_matches != 1) match.player = -1;
  return match;
}

void check_find(const file_struct& record, fuzz::Reader& in) {
  int entry = in.byte() % kMaxPlayers;
  std::string_view whole(record.user[entry], sizeof record.user[entry]);
  std::string named(whole.substr(0, whole.find('\0')));
  std::string names[] = {
      "Sysop",
      "",
      named,
      ascii_upper(named),        // as a BBS writing capitals sends it
      std::string(whole),        // all 36 bytes, as a name without its zero
      std::string(whole) + "x",  // one longer than any entry
      std::string(in.bytes(in.byte() % 40)),
  };
  for (const std::string& name : names) {
    quilby::PlayerMatch found = quilby::find_player(record, name);
    quilby::PlayerMatch want = reference_find(record, name);
    FUZZ_CHECK(found.player == want.player && found.case_matches == want.case_matches);
  }
}

std::int32_t number_at(const std::uint8_t* bytes, std::size_t element) {
  if (element == 2) return *reinterpret_cast<const quilby::le16*>(bytes);
  return *reinterpret_cast<const quilby::le32*>(bytes);
}

void put_number(std::uint8_t* bytes, std::size_t element, std::int64_t value) {
  if (element == 2) {
    value = std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX);
    *reinterpret_cast<quilby::le16*>(bytes) = static_cast<std::int16_t>(value);
  } else {
    value = std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX);
    *reinterpret_cast<quilby::le32*>(bytes) = static_cast<std::int32_t>(value);
  }
}

bool is_text(const Field& field) {
  return field.offset == offsetof(file_struct, char_name) ||
         field.offset == offsetof(file_struct, Gang_name) ||
         field.offset == offsetof(file_struct, user);
}

struct Changed {
  std::size_t offset;
  std::size_t element;
  bool number;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quilby::Storage storage{fuzz::fuzz_files(), fuzz::fuzz_clock()};
  const std::filesystem::path& dir = fuzz::scratch_dir();
  std::filesystem::path path = dir / quilby::kPlayerFileName;
  std::span<const std::uint8_t> input(data, size);
  fuzz::write_file(path, input);

  auto loaded = std::make_unique<file_struct>();
  std::string error;
  bool ok = quilby::load_player_file(storage, dir, *loaded, error);
  FUZZ_CHECK(ok == (size >= kPlayerFileSize));
  if (!ok) {
    FUZZ_CHECK(!error.empty());
    // A file that is no longer a whole record takes no save.
    auto before = std::make_unique<file_struct>();
    std::memset(before.get(), 0, kPlayerFileSize);
    auto after = std::make_unique<file_struct>(*before);
    after->Money[0] = 1;
    FUZZ_CHECK(!quilby::save_player_file(storage, dir, *before, *after).ok());
    FUZZ_CHECK(fuzz::read_file(path) == std::vector<std::uint8_t>(data, data + size));
    return 0;
  }
  FUZZ_CHECK(std::memcmp(loaded.get(), data, kPlayerFileSize) == 0);

  // Control bytes come from the tail when there is one, else from the record itself.
  fuzz::Reader in = size > kPlayerFileSize
                        ? fuzz::Reader(data + kPlayerFileSize, size - kPlayerFileSize)
                        : fuzz::Reader(data, 64);
  check_find(*loaded, in);

  // A visit that changed nothing leaves the file alone.
  FUZZ_CHECK(quilby::save_player_file(storage, dir, *loaded, *loaded).ok());
  FUZZ_CHECK(fuzz::read_file(path) == std::vector<std::uint8_t>(data, data + size));

  int player = in.byte() % kMaxPlayers;
  auto current = std::make_unique<file_struct>(*loaded);
  std::vector<Changed> changed;
  for (int n = 1 + in.byte() % 4; n > 0; --n) {
    const Field& field = kFields[in.byte() % std::size(kFields)];
    std::uint8_t* element =
        reinterpret_cast<std::uint8_t*>(current.get()) + field.offset + player * field.element;
    std::uint8_t pattern = in.byte();
    for (std::size_t i = 0; i < field.element; ++i) element[i] ^= pattern + i;
    changed.push_back({field.offset + player * field.element, field.element, !is_text(field)});
  }

  // Meanwhile another node changes the next player's money, the host game adds to this player's
  // money and changes the tail.
  std::vector<std::uint8_t> disk(data, data + size);
  std::size_t other = offsetof(file_struct, Money) + ((player + 1) % kMaxPlayers) * 4;
  disk[other] ^= 0x5A;
  std::size_t own = offsetof(file_struct, Money) + player * 4;
  put_number(disk.data() + own, 4, std::int64_t{number_at(disk.data() + own, 4)} + 1 + in.byte());
  if (size > kPlayerFileSize) disk[size - 1] ^= 0xA5;
  fuzz::write_file(path, disk);

  // Numbers get the visit's difference on top of what the file holds; texts the visit's bytes.
  std::vector<std::uint8_t> expected = disk;
  std::vector<std::size_t> done;
  for (const Changed& element : changed) {
    if (std::find(done.begin(), done.end(), element.offset) != done.end()) continue;
    done.push_back(element.offset);
    const std::uint8_t* before = raw(*loaded) + element.offset;
    const std::uint8_t* after = raw(*current) + element.offset;
    if (std::memcmp(before, after, element.element) == 0) continue;
    if (element.number) {
      std::int64_t difference =
          std::int64_t{number_at(after, element.element)} - number_at(before, element.element);
      put_number(expected.data() + element.offset, element.element,
                 number_at(disk.data() + element.offset, element.element) + difference);
    } else {
      std::memcpy(expected.data() + element.offset, after, element.element);
    }
  }
  quilby::PlayerSave saved = quilby::save_player_file(storage, dir, *loaded, *current);
  FUZZ_CHECK(saved.ok());
  FUZZ_CHECK(fuzz::read_file(path) == expected);
  return 0;
}
