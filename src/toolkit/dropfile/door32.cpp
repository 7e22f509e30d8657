// DOOR32.SYS: 11 lines, the one format that carries the line itself (comm type and handle).
#include <climits>

#include "toolkit/dropfile/format.h"

namespace od::dropfile::detail {
namespace {

void set_emulation(std::string_view text, Caller& caller) {
  text = trim_blanks(text);
  bool ansi = false, avatar = false, rip = false;
  if (equals_without_case(text, "ANSI")) {
    ansi = true;
  } else if (equals_without_case(text, "AVATAR")) {
    ansi = avatar = true;
  } else if (equals_without_case(text, "RIP")) {
    ansi = rip = true;
  } else if (is_number(text)) {
    std::int64_t code = *leading_int(text);
    // 2 to 4 are all supersets of ANSI.
    ansi = code >= 1 && code <= 4;
    avatar = code == 2;
    rip = code == 3;
  }
  caller.ansi = ansi;
  caller.avatar = avatar;
  caller.rip = rip;
}

Error parse(std::string_view bytes, std::string_view file_name, Caller& caller) {
  Lines lines(bytes);
  if (lines.blank()) return error_at(file_name, "the file is empty.");
  std::optional<std::int64_t> comm = leading_int(lines[1]);
  if (!is_number(lines[1]) || *comm < 0 || *comm > 2) {
    return error_at(file_name, "line 1 is not a comm type (0 local, 1 serial, 2 socket).");
  }
  caller.comm_type = static_cast<CommType>(*comm);
  std::optional<std::int64_t> handle = leading_int(lines[2]);
  caller.comm_handle =
      handle && *handle >= 0 && *handle <= INT_MAX ? static_cast<int>(*handle) : -1;

  // The rate is informational; whether the caller is remote is line 1's to say.
  std::optional<std::int64_t> rate = leading_int(lines[3]);
  std::uint32_t baud = rate ? clamp_baud(*rate) : 0;
  if (caller.comm_type != CommType::Local && baud == 0) {
    baud = kUnknownRemoteBaud;
    caller.baud_unknown = true;
  }
  caller.baud = baud;
  caller.port = 255;

  if (Error error = take_name(file_name, {6, lines[6]}, {7, lines[7]}, caller)) return error;

  if (auto security = leading_int(lines[8])) caller.security = clamp_u16(*security);
  // One writer puts seconds on line 9; it says who it is on line 4.
  std::optional<std::int64_t> left = leading_int(lines[9]);
  caller.time_limit = std::chrono::minutes(time_limit(
      istarts_with(trim_blanks(lines[4]), "WWIV") ? seconds_field(left) : minutes_field(left)));
  set_emulation(lines[10], caller);
  take_node(lines[11], caller);
  return std::nullopt;
}

}  // namespace

const Module kDoor32Module{Format::Door32, InfoType::Door32, "DOOR32.SYS", parse, nullptr};

}  // namespace od::dropfile::detail
