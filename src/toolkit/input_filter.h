// Turns the bytes from the line into keys: telnet commands removed, Enter as one key, escape
// sequences as one key no prompt accepts, terminal replies set apart from typing.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <utility>

namespace od {

inline constexpr int kKeyEnter = 0x0D;
inline constexpr int kKeyEscape = 0x1B;
// An arrow, function or other key that arrives as an escape sequence.
inline constexpr int kKeyExtended = 0x100;

class InputFilter {
 public:
  // How long a lone Escape waits for the rest of a sequence.
  static constexpr int kEscapeWaitMs = 60;

  void feed(std::span<const std::uint8_t> bytes, std::int64_t now_ms);
  // Ends a lone Escape whose wait has run out.
  void tick(std::int64_t now_ms);
  // When the pending Escape must be decided, or -1.
  std::int64_t escape_deadline() const;

  bool has_key() const { return !keys_.empty(); }
  int take_key();
  // The keys waiting, all taken out at once; and keys put back in place of whatever waits then.
  // A chat holds the keys typed for the door before it, and drops its own at the end.
  std::deque<int> take_all() { return std::exchange(keys_, {}); }
  void replace_all(std::deque<int> keys) { keys_ = std::move(keys); }
  // True once the terminal has answered a cursor-position request.
  bool cursor_report_seen() const { return cursor_report_seen_; }

 private:
  enum class State { Normal, AfterCr, Iac, IacOption, Sub, SubIac, Esc, Csi, Ss3 };
  void byte(std::uint8_t b, std::int64_t now_ms);
  void normal(std::uint8_t b, std::int64_t now_ms);
  void end_csi(std::uint8_t final_byte);
  void push(int key);

  State state_ = State::Normal;
  State before_iac_ = State::Normal;
  std::deque<int> keys_;
  std::int64_t escape_since_ = -1;
  std::uint8_t csi_params_[16] = {};
  std::size_t csi_length_ = 0;
  bool csi_overflow_ = false;
  bool cursor_report_seen_ = false;
};

}  // namespace od
