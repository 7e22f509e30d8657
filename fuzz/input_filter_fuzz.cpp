// The caller's bytes through the input filter: in any cut into reads, at any pace, the keys
// stay in range and the queue stays bounded.
#include <deque>
#include <vector>

#include "fuzz_support.h"
#include "toolkit/input_filter.h"

namespace {

constexpr std::size_t kQueueLimit = 256;

bool valid_key(int key) {
  // NUL and LF never reach a prompt; an escape sequence is one extended key.
  return key == od::kKeyExtended || (key > 0 && key < 0x100 && key != 0x0A);
}

std::vector<int> drain(od::InputFilter& filter) {
  std::vector<int> keys;
  while (filter.has_key()) keys.push_back(filter.take_key());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte cuts the rest into reads and paces them.
  fuzz::Reader in(data, size);
  std::uint8_t shape = in.byte();
  std::string_view stream = in.rest();
  std::span<const std::uint8_t> bytes = fuzz::bytes_of(stream);

  // The whole stream in one read, keys taken at the end.
  od::InputFilter whole;
  whole.feed(bytes, 0);
  // Telnet commands may sit inside the report, so only its ends are sure to be there.
  FUZZ_CHECK(!whole.cursor_report_seen() || (stream.find('\x1B') != std::string_view::npos &&
                                             stream.find('R') != std::string_view::npos));
  std::vector<int> all = drain(whole);
  FUZZ_CHECK(all.size() <= kQueueLimit + 1);  // a lone Escape may still be waiting
  for (int key : all) FUZZ_CHECK(valid_key(key));

  // The same bytes one at a time at the same moment give the same keys.
  od::InputFilter single;
  for (std::uint8_t b : bytes) single.feed({&b, 1}, 0);
  FUZZ_CHECK(drain(single) == all);
  FUZZ_CHECK(single.escape_deadline() == whole.escape_deadline());

  // Reads of varying length, time passing between them, keys taken as a prompt would.
  od::InputFilter paced;
  std::int64_t now = 0;
  std::size_t at = 0;
  std::size_t step = 1 + (shape & 0x0F);
  while (at < bytes.size()) {
    std::size_t n = std::min(step, bytes.size() - at);
    paced.feed(bytes.subspan(at, n), now);
    at += n;
    now += (shape & 0x10) ? od::InputFilter::kEscapeWaitMs : 1;
    std::int64_t deadline = paced.escape_deadline();
    FUZZ_CHECK(deadline == -1 || deadline >= now - od::InputFilter::kEscapeWaitMs - 1);
    if (shape & 0x20) paced.tick(now);
    std::vector<int> keys = drain(paced);
    FUZZ_CHECK(keys.size() <= kQueueLimit + 1);
    for (int key : keys) FUZZ_CHECK(valid_key(key));
    step = 1 + (step * 7 + n) % 23;
  }
  paced.tick(now + od::InputFilter::kEscapeWaitMs);
  FUZZ_CHECK(paced.escape_deadline() == -1);
  for (int key : drain(paced)) FUZZ_CHECK(valid_key(key));
  return 0;
}
