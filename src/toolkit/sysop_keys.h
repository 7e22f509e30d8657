// The sysop's keys on the local keyboard: told apart from ordinary typing in one read's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace od {

enum class SysopKey {
  HangUp,       // Alt-H
  LockOut,      // Alt-L
  ReturnToBbs,  // Alt-R
  AddTime,      // up arrow
  TakeTime,     // down arrow
  Chat,         // Alt-C: opens a chat with the caller, or closes it
  Help,         // Alt-K: the keys' help in the status area
  StatusBack,   // Alt-S: the status line's own rows back
};

struct LocalKeys {
  std::vector<SysopKey> sysop;
  std::string typed;  // everything else, in order: the sysop typing for the caller
};

// A terminal sends Alt and a letter as ESC and the letter, and an arrow as ESC [ A (ESC O A in
// application mode), each in one write; so within one read those pairs are the sysop's keys.
LocalKeys split_sysop_keys(std::span<const std::uint8_t> bytes);

}  // namespace od
