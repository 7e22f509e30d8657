#include "toolkit/input_filter.h"

namespace od {
namespace {

constexpr std::uint8_t kIac = 0xFF;
constexpr std::uint8_t kSb = 0xFA;
constexpr std::uint8_t kSe = 0xF0;
constexpr std::uint8_t kWill = 0xFB;
constexpr std::uint8_t kDont = 0xFE;
constexpr std::size_t kMaxQueued = 256;

}  // namespace

void InputFilter::feed(std::span<const std::uint8_t> bytes, std::int64_t now_ms) {
  tick(now_ms);
  for (std::uint8_t b : bytes) byte(b, now_ms);
}

void InputFilter::tick(std::int64_t now_ms) {
  if (state_ == State::Esc && now_ms - escape_since_ >= kEscapeWaitMs) {
    push(kKeyEscape);
    state_ = State::Normal;
  }
}

std::int64_t InputFilter::escape_deadline() const {
  return state_ == State::Esc ? escape_since_ + kEscapeWaitMs : -1;
}

int InputFilter::take_key() {
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void InputFilter::byte(std::uint8_t b, std::int64_t now_ms) {
  // Telnet commands may arrive in the middle of anything, escape sequences included.
  if (state_ != State::Iac && state_ != State::IacOption && state_ != State::SubIac &&
      state_ != State::Sub && b == kIac) {
    before_iac_ = state_;
    state_ = State::Iac;
    return;
  }
  switch (state_) {
    case State::Iac:
      if (b == kIac) {  // an escaped data byte 0xFF
        state_ = State::Normal;
        normal(b, now_ms);
      } else if (b == kSb) {
        state_ = State::Sub;
      } else if (b >= kWill && b <= kDont) {
        state_ = State::IacOption;
      } else {
        state_ = before_iac_;  // a command between CR and LF leaves them one Enter
      }
      return;
    case State::IacOption:
      state_ = before_iac_;
      return;
    case State::Sub:
      if (b == kIac) state_ = State::SubIac;
      return;
    case State::SubIac:
      state_ = b == kSe ? before_iac_ : State::Sub;
      return;
    case State::AfterCr:
      state_ = State::Normal;
      if (b == 0x0A || b == 0x00) return;  // CR LF and CR NUL are one Enter
      normal(b, now_ms);
      return;
    case State::Esc:
      if (b == '[') {
        state_ = State::Csi;
        csi_length_ = 0;
        csi_overflow_ = false;
      } else if (b == 'O') {
        state_ = State::Ss3;
      } else {
        push(kKeyEscape);
        state_ = State::Normal;
        normal(b, now_ms);
      }
      return;
    case State::Csi:
      if (b >= 0x40 && b <= 0x7E) {
        end_csi(b);
        state_ = State::Normal;
      } else if (b < 0x20 || b > 0x3F) {
        // Not part of a sequence: the sequence was broken off.
        push(kKeyExtended);
        state_ = State::Normal;
        normal(b, now_ms);
      } else if (csi_length_ < sizeof csi_params_) {
        csi_params_[csi_length_++] = b;
      } else {
        csi_overflow_ = true;
      }
      return;
    case State::Ss3:
      push(kKeyExtended);
      state_ = State::Normal;
      return;
    case State::Normal:
      normal(b, now_ms);
      return;
  }
}

void InputFilter::normal(std::uint8_t b, std::int64_t now_ms) {
  if (b == 0x1B) {
    state_ = State::Esc;
    escape_since_ = now_ms;
    return;
  }
  int key = b;
  if (b == 0x0D) {
    state_ = State::AfterCr;
  } else if (b == 0x0A) {
    key = kKeyEnter;  // a bare LF, from pipes and some clients
  } else if (b == 0x00) {
    return;
  }
  push(key);
}

void InputFilter::push(int key) {
  if (keys_.size() < kMaxQueued) keys_.push_back(key);  // a flood of keys is cut, not stored
}

void InputFilter::end_csi(std::uint8_t final_byte) {
  // A cursor-position report, ESC [ row ; column R, answers our ANSI question; it is not a key.
  if (final_byte == 'R' && !csi_overflow_) {
    bool digits = csi_length_ > 0, semicolon = false;
    for (std::size_t i = 0; i < csi_length_; ++i) {
      if (csi_params_[i] == ';' && !semicolon) {
        semicolon = true;
      } else if (csi_params_[i] < '0' || csi_params_[i] > '9') {
        digits = false;
      }
    }
    if (digits && semicolon) {
      cursor_report_seen_ = true;
      return;
    }
  }
  push(kKeyExtended);
}

}  // namespace od
