// What an ANSI stream shows, as (character, attribute) cells, and the fewest bytes that show the
// same: every byte that is not a colour sequence kept (but a form feed an erase makes idle),
// every colour change sent as the shortest SGR sequence from the attribute in force.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sgr {

// PC attributes: bits 0-2 foreground, 3 bright, 4-6 background, 7 blink. 256: not yet known.
constexpr int kUnknown = 256;
constexpr int kStates = 257;
constexpr int kDefault = 0x07;
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<int, 8> kPcOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

inline int bg(int a) { return (a >> 4) & 7; }

// One SGR applied to the attribute in force.
inline int apply_sgr(int state, const std::string& params) {
  int a = state == kUnknown ? kDefault : state;
  std::size_t i = 0;
  do {
    std::size_t end = params.find(';', i);
    if (end == std::string::npos) end = params.size();
    int n = end == i ? 0 : std::atoi(params.substr(i, end - i).c_str());
    if (n == 0)
      a = kDefault;
    else if (n == 1)
      a |= 0x08;
    else if (n == 5)
      a |= 0x80;
    else if (n == 22)
      a &= ~0x08;
    else if (n == 25)
      a &= ~0x80;
    else if (n >= 30 && n <= 37)
      a = (a & ~0x07) | kPcOfAnsi[n - 30];
    else if (n == 39)
      a = (a & ~0x07) | 7;
    else if (n >= 40 && n <= 47)
      a = (a & ~0x70) | kPcOfAnsi[n - 40] << 4;
    else if (n == 49)
      a &= ~0x70;
    i = end + 1;
  } while (i <= params.size());
  return a;
}

// The shortest parameter list from `from` to `to`; "" when nothing changes. With `strict`,
// bright or blink can only be turned off by a reset, as on terminals without 22 and 25.
inline std::string shortest(int from, int to, bool strict) {
  if (from == to) return "";
  auto join = [](std::vector<std::string> p) {
    std::string s;
    for (auto& x : p) s += (s.empty() ? "" : ";") + x;
    return s;
  };
  auto sets = [&](int base, std::vector<std::string> p, bool& ok) {
    ok = true;
    if ((to & 0x80) && !(base & 0x80)) p.push_back("5");
    if (!(to & 0x80) && (base & 0x80)) {
      if (strict) ok = false;
      p.push_back("25");
    }
    if ((to & 0x08) && !(base & 0x08)) p.push_back("1");
    if (!(to & 0x08) && (base & 0x08)) {
      if (strict) ok = false;
      p.push_back("22");
    }
    if ((to & 7) != (base & 7)) p.push_back(std::to_string(30 + kAnsiOfPc[to & 7]));
    if (bg(to) != bg(base)) p.push_back(std::to_string(40 + kAnsiOfPc[bg(to)]));
    return join(p);
  };
  bool ok = true;
  std::string best = sets(kDefault, {"0"}, ok);
  if (from != kUnknown) {
    std::string direct = sets(from, {}, ok);
    if (ok && direct.size() < best.size()) best = direct;
  }
  return best;
}

inline std::size_t cost(int from, int to, bool strict) {
  std::string p = shortest(from, to, strict);
  return p.empty() && from == to ? 0 : p.size() + 3;
}

// A stream cut into what it shows. A requirement is what must be in force at one point:
// a character's whole attribute, or a clear's background.
struct Item {
  enum Kind { Raw, Sgr } kind;
  std::string bytes;
  int after = kUnknown;  // for Sgr: the attribute it leaves in force
};
struct Need {
  std::size_t before_item;  // the requirement holds when this item goes out
  bool background_only;
  int attribute;  // the whole attribute, or one with the background that counts
};
struct Decoded {
  std::vector<Item> items;
  std::vector<Need> needs;
  std::string shown;  // each character with its attribute, to compare two streams
};

inline Decoded decode(const std::string& s) {
  Decoded d;
  int state = kUnknown;
  auto raw = [&](std::string b) { d.items.push_back({Item::Raw, std::move(b)}); };
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
             static_cast<unsigned char>(s[j]) < 0x40) {
        ++j;
      }
      if (j >= s.size()) {
        raw(s.substr(i));
        break;
      }
      std::string seq = s.substr(i, j + 1 - i);
      if (s[j] == 'm') {
        state = apply_sgr(state, s.substr(i + 2, j - i - 2));
        d.items.push_back({Item::Sgr, seq, state});
      } else {
        if (s[j] == 'J' && state != kUnknown) {  // an erase fills with the background
          d.needs.push_back({d.items.size(), true, state});
          d.shown += "\x01" + std::to_string(bg(state));
        }
        d.shown += seq;
        raw(seq);
      }
      i = j + 1;
      continue;
    }
    // A form feed straight before an erase of the whole screen shows nothing the erase does not
    // (a VT terminal takes it for a line feed, a BBS terminal clears twice): the least clear is
    // the erase and home alone.
    if (c == 0x0C && s.compare(i + 1, 4, "\x1B[2J") == 0) {
      ++i;
      continue;
    }
    if (c == 0x0C && state != kUnknown) {  // a clear fills with the background
      d.needs.push_back({d.items.size(), true, state});
      d.shown += "\x01" + std::to_string(bg(state));
    } else if (c >= 0x20 && c != 0x7F) {
      d.needs.push_back({d.items.size(), false, state});
      d.shown += "\x02" + std::to_string(state);
    }
    d.shown += static_cast<char>(c);
    raw(std::string(1, static_cast<char>(c)));
    ++i;
  }
  return d;
}

struct Result {
  std::size_t door_bytes = 0, door_sgr_bytes = 0, door_sgr_count = 0;
  std::size_t floor_bytes = 0, floor_sgr_bytes = 0, floor_sgr_count = 0;
  std::size_t noop_bytes = 0, noop_count = 0;                // changed nothing
  std::size_t overwritten_bytes = 0, overwritten_count = 0;  // replaced before any use
  std::string floor_stream;
  bool verified = false;
};

// The cheapest path through the requirements over all 256 attributes, then the stream it
// gives, decoded again to check that it shows the same.
inline Result analyse(const std::string& door, bool strict) {
  Result r;
  Decoded d = decode(door);
  r.door_bytes = door.size();
  int state = kUnknown;
  std::size_t last_sgr = std::string::npos;
  std::size_t next_need = 0;
  for (std::size_t k = 0; k < d.items.size(); ++k) {
    while (next_need < d.needs.size() && d.needs[next_need].before_item <= k) {
      last_sgr = std::string::npos;  // the last colour was used
      ++next_need;
    }
    const Item& it = d.items[k];
    if (it.kind != Item::Sgr) continue;
    r.door_sgr_bytes += it.bytes.size();
    ++r.door_sgr_count;
    if (it.after == state) {
      r.noop_bytes += it.bytes.size();
      ++r.noop_count;
    } else if (last_sgr != std::string::npos) {
      r.overwritten_bytes += d.items[last_sgr].bytes.size();
      ++r.overwritten_count;
    }
    if (it.after != state) last_sgr = k;
    state = it.after;
  }

  constexpr std::size_t kInf = std::numeric_limits<std::size_t>::max() / 4;
  std::vector<std::size_t> dp(kStates, kInf);
  dp[kUnknown] = 0;
  std::vector<std::array<std::int16_t, kStates>> from(d.needs.size());
  std::vector<std::array<std::size_t, kStates>> c(kStates);
  for (int a = 0; a < kStates; ++a) {
    for (int b = 0; b < kStates; ++b)
      c[a][b] = b == kUnknown ? (a == b ? 0 : kInf) : cost(a, b, strict);
  }
  for (std::size_t n = 0; n < d.needs.size(); ++n) {
    const Need& need = d.needs[n];
    std::vector<std::size_t> next(kStates, kInf);
    from[n].fill(-1);
    for (int t = 0; t < kStates; ++t) {
      bool allowed =
          need.background_only ? t != kUnknown && bg(t) == bg(need.attribute) : t == need.attribute;
      if (!allowed) continue;
      for (int s = 0; s < kStates; ++s) {
        if (dp[s] >= kInf || c[s][t] >= kInf) continue;
        if (dp[s] + c[s][t] < next[t]) {
          next[t] = dp[s] + c[s][t];
          from[n][t] = static_cast<std::int16_t>(s);
        }
      }
    }
    dp = next;
  }
  int at = static_cast<int>(std::min_element(dp.begin(), dp.end()) - dp.begin());
  std::vector<int> chosen(d.needs.size());
  for (std::size_t n = d.needs.size(); n-- > 0;) {
    chosen[n] = at;
    at = from[n][at];
  }

  std::size_t n = 0;
  int now = kUnknown;
  for (std::size_t k = 0; k < d.items.size(); ++k) {
    while (n < d.needs.size() && d.needs[n].before_item == k) {
      if (chosen[n] != now) {
        std::string p = shortest(now, chosen[n], strict);
        r.floor_stream += "\x1B[" + p + "m";
        r.floor_sgr_bytes += p.size() + 3;
        ++r.floor_sgr_count;
        now = chosen[n];
      }
      ++n;
    }
    if (d.items[k].kind == Item::Raw) r.floor_stream += d.items[k].bytes;
  }
  r.floor_bytes = r.floor_stream.size();
  r.verified = decode(r.floor_stream).shown == d.shown;
  return r;
}

inline std::string describe(const std::string& door, const Result& strict, const Result& loose) {
  Decoded d = decode(door);
  std::map<std::pair<int, int>, std::pair<std::string, int>> uses;  // door's changes, counted
  int state = kUnknown;
  for (const Item& it : d.items) {
    if (it.kind != Item::Sgr) continue;
    auto& u = uses[{state, it.after}];
    u.first = it.bytes.substr(1);
    ++u.second;
    state = it.after;
  }
  char line[256];
  std::string out;
  std::snprintf(line, sizeof line,
                "door: %zu bytes, of which %zu SGR bytes in %zu sequences (%zu changed nothing: "
                "%zu bytes; %zu replaced before any character: %zu bytes)\n",
                strict.door_bytes, strict.door_sgr_bytes, strict.door_sgr_count, strict.noop_count,
                strict.noop_bytes, strict.overwritten_count, strict.overwritten_bytes);
  out += line;
  std::snprintf(line, sizeof line,
                "floor, resets only: %zu bytes, %zu SGR bytes in %zu sequences; with 22/25: %zu "
                "bytes, %zu SGR bytes in %zu sequences\n",
                strict.floor_bytes, strict.floor_sgr_bytes, strict.floor_sgr_count,
                loose.floor_bytes, loose.floor_sgr_bytes, loose.floor_sgr_count);
  out += line;
  out += "door's colour changes that are longer than the shortest (from -> to: sent, shortest):\n";
  for (const auto& [key, use] : uses) {
    std::string best =
        key.first == key.second ? "" : "[" + shortest(key.first, key.second, true) + "m";
    if (use.first.size() <= best.size()) continue;
    char was[8];
    std::snprintf(was, sizeof was, "%02X", key.first);
    std::snprintf(line, sizeof line, "  %-7s -> %02X  x%-3d sent ESC%s, shortest %s\n",
                  key.first == kUnknown ? "unknown" : was, key.second, use.second,
                  use.first.c_str(), best.empty() ? "nothing" : ("ESC" + best).c_str());
    out += line;
  }
  return out;
}

// Known answers, so that a wrong floor cannot pass for a good door.
inline bool self_test() {
  struct Step {
    int from, to;
    bool strict;
    const char* params;
  } steps[] = {
      {0x02, 0x0A, true, "1"},   {0x0A, 0x02, true, "0;32"},  {0x0A, 0x02, false, "22"},
      {0x02, 0x0F, true, "0;1"}, {kUnknown, 0x07, true, "0"}, {kUnknown, 0x02, true, "0;32"},
      {0x07, 0x87, true, "5"},   {0x82, 0x02, false, "25"},   {0x87, 0x07, false, "0"},
      {0x43, 0x07, true, "0"},   {0x02, 0x12, true, "44"},    {0x02, 0x02, true, ""},
  };
  bool ok = true;
  for (const Step& t : steps) {
    std::string got = shortest(t.from, t.to, t.strict);
    if (got != t.params) {
      std::fprintf(stderr, "shortest %02X -> %02X: \"%s\", expected \"%s\"\n", t.from, t.to,
                   got.c_str(), t.params);
      ok = false;
    }
    if (!got.empty() && apply_sgr(t.from, got) != t.to) {
      std::fprintf(stderr, "ESC[%sm from %02X does not give %02X\n", got.c_str(), t.from, t.to);
      ok = false;
    }
  }
  struct Stream {
    const char* door;
    std::size_t strict_floor, loose_floor;
  } streams[] = {
      // A sequence that changes nothing costs the door 5 bytes; 22 undoes bright in 5.
      {"\x1B[0;32mab\x1B[32m\x1B[1mc\x1B[0;32md", 22, 20},
      // A clear needs only its background: nothing to send before it.
      {"\x1B[0;32mx\x0C\x1B[0;32my", 10, 10},
      // The same colours back to back need one sequence.
      {"\x1B[0;1;33mA\x1B[0;1;33mB", 11, 11},
      // Before the first colour the attribute is unknown; plain text stays plain.
      {"hi\r\n\x1B[0mx", 9, 9},
      // A form feed in front of the erase costs a byte; the attribute again after it, 7.
      {"\x1B[0;32mx\x0C\x1B[2J\x1B[H\x1B[0;32my", 16, 16},
  };
  for (const Stream& t : streams) {
    for (bool strict : {true, false}) {
      Result r = analyse(t.door, strict);
      std::size_t want = strict ? t.strict_floor : t.loose_floor;
      if (!r.verified || r.floor_bytes != want) {
        std::fprintf(stderr, "floor of a %zu-byte stream (%s): %zu bytes%s, expected %zu\n",
                     std::strlen(t.door), strict ? "strict" : "22/25", r.floor_bytes,
                     r.verified ? "" : ", not the same cells", want);
        ok = false;
      }
    }
  }
  std::fprintf(ok ? stdout : stderr, "floor self-test: %s\n", ok ? "passed" : "FAILED");
  return ok;
}

}  // namespace sgr
