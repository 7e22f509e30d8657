// The toolkit's control record: what the door tells the toolkit, and what the toolkit learned
// from the drop file and the configuration file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "toolkit/caller.h"

namespace od {

inline constexpr int kCfgWords = 47;
inline constexpr int kCfgLineWords = 25;
inline constexpr int kColourWords = 12;
inline constexpr int kWordSize = 33;
// Paths are kept whole: a drop-file or log path cut short points somewhere else.
inline constexpr std::size_t kPathSize = 4096;

// Copies `text` into a zero-terminated field, cutting it to the field's size.
template <std::size_t N>
void set_text(char (&field)[N], std::string_view text) {
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (std::size_t i = 0; i < n; ++i) field[i] = text[i];
  field[n] = '\0';
}

// The text held in a zero-terminated field; a field without its zero ends at its size.
template <std::size_t N>
std::string_view text_of(const char (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return {field, n};
}

// Bits of user_attribute.
inline constexpr std::uint8_t kAttrScreenClearing = 0x02;

struct od_control_t {
  // Set by the door before od_init.
  char info_path[kPathSize] = {};
  bool od_force_local = false;
  bool od_nocopyright = false;
  char od_prog_name[40] = {};
  bool od_config_file = false;
  char od_config_filename[kPathSize] = {};
  bool od_mps = false;
  bool od_list_pause = true;
  bool od_noexit = false;
  std::function<void()> od_before_exit;

  // The caller.
  char user_name[36] = {};
  std::string user_name_from;  // where the name was read, for the log: "line 10"
  char user_handle[36] = {};
  char user_location[26] = {};
  std::uint16_t user_security = 0;
  std::int32_t user_timelimit = 0;  // minutes
  bool user_ansi = false;
  bool user_avatar = false;
  bool user_rip = false;
  std::uint8_t user_attribute = kAttrScreenClearing;
  std::int16_t user_screen_length = 24;
  bool od_page_pausing = true;

  // The line and the system.
  InfoType od_info_type = InfoType::None;
  CommType od_comm_type = CommType::Local;
  int od_comm_handle = -1;  // DOOR32.SYS line 2
  std::uint16_t od_node = 1;
  std::uint32_t baud = 0;   // 0: a local session
  std::uint8_t port = 255;  // 0 is the first port, 255 none
  char sysop_name[40] = {};
  char system_name[40] = {};
  char od_dropfile_path[kPathSize] = {};  // the drop file actually read

  // From the configuration file.
  char od_cfg_text[kCfgWords][kWordSize] = {};
  char od_cfg_lines[kCfgLineWords][kWordSize] = {};
  char od_colour_names[kColourWords][kWordSize] = {};
  int od_error = 0;
  char od_logfile_name[kPathSize] = {};
  bool od_logfile_disable = false;
  std::uint16_t od_maxtime = 0;
  std::int32_t od_maxtime_deduction = 0;
  bool od_swapping_disable = false;
  char od_swapping_path[80] = {};
  bool od_swapping_noems = false;
  std::int16_t od_inactivity = 300;  // seconds
  std::uint8_t od_page_len = 15;
  std::uint16_t od_pagestartmin = 0;
  std::uint16_t od_pageendmin = 0;
  std::uint8_t od_chat_colour1 = 0x0C;
  std::uint8_t od_chat_colour2 = 0x0F;
  std::uint8_t od_list_title_col = 0x0F;
  std::uint8_t od_list_name_col = 0x0E;
  std::uint8_t od_list_size_col = 0x0D;
  std::uint8_t od_list_comment_col = 0x03;
  std::uint8_t od_list_offline_col = 0x0C;
  bool od_no_fossil = false;
  std::uint16_t od_com_address = 0;
  std::uint8_t od_com_irq = 0;
  std::uint16_t od_com_rx_buf = 1024;
  std::uint16_t od_com_tx_buf = 1024;
  std::uint8_t od_continue_col = 0x0F;
  std::uint8_t od_menu_title_col = 0x74;
  std::uint8_t od_menu_border_col = 0x70;
  std::uint8_t od_menu_text_col = 0x70;
  std::uint8_t od_menu_key_col = 0x7F;
  std::uint8_t od_menu_highlight_col = 0x07;
  std::uint8_t od_menu_highkey_col = 0x0F;
  bool od_com_no_fifo = false;
  std::uint8_t od_com_fifo_trigger = 4;

  // Time, in seconds of the clock, at which the caller entered the door.
  std::int64_t od_time_entered = 0;
};

// Settings of the configuration file that the toolkit keeps outside the control record.
struct ConfigSettings {
  static constexpr std::uint16_t kNoNode = 0xFFFF;
  std::uint16_t node = kNoNode;
  std::uint32_t locked_bps = 1;    // 1: none
  std::uint8_t serial_port = 255;  // 255: none
  char door_dir[kPathSize] = {};
  char start_dir[kPathSize] = {};
  bool has_paging_window = false;
  std::uint16_t paging_start = 0;
  std::uint16_t paging_end = 0;
  bool has_inactivity = false;
  std::int16_t inactivity = 0;
  bool has_page_duration = false;
  std::uint8_t page_duration = 0;
  bool has_sysop_name = false;
  char sysop_name[40] = {};
  bool has_system_name = false;
  char system_name[40] = {};
  char personality[33] = {};
};

}  // namespace od
