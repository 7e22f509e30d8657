#include "session/door_session.h"

#include <cstdarg>
#include <memory>
#include <new>
#include <string>

#include "adventure/adventure.h"
#include "adventure/random.h"
#include "adventure/visit.h"
#include "data/ledger.h"
#include "data/player_file.h"
#include "toolkit/door.h"

namespace quilby {
namespace {

constexpr const char* kHitAnyKey =
    "`bright green`-=\xFE `green`<`bright white`HIT`green`> any <`bright cyan`KEY`green`> "
    "`bright green`\xFE=-";

bool is_local_switch(const char* arg) {
  return arg[0] == '/' && (arg[1] == 'l' || arg[1] == 'L') && arg[2] == '\0';
}

// The host record and the copy it was loaded as, which the merge-on-save compares against.
struct HostData {
  file_struct current;
  file_struct loaded;
};

class Session final : public Visit {
 public:
  explicit Session(od::Platform& platform) : platform_(platform), door_(platform) {}

  int run(int argc, const char* const* argv);

  void show(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    door_.od_vprintf(format, args);
    va_end(args);
  }
  void clear_screen() override { door_.od_clr_scr(); }
  char get_key(std::string_view keys) override {
    char answer = door_.od_get_answer(keys);
    key_ = static_cast<unsigned char>(answer);
    door_.od_printf("`bright green`%c", answer);
    return answer;
  }
  void enter_key() override {
    door_.od_printf("%s", kHitAnyKey);
    key_ = static_cast<std::int16_t>(door_.od_get_key(true));
  }
  std::string input_line(int length, char lowest, char highest) override {
    char buffer[100] = {};
    door_.od_input_str(buffer, std::min<int>(length, sizeof buffer - 1),
                       static_cast<unsigned char>(lowest), static_cast<unsigned char>(highest));
    return buffer;
  }
  void delay(int milliseconds) override { door_.delay(milliseconds); }
  std::int16_t draw(int n) override {
    random_.seed(static_cast<std::uint16_t>(door_.clock().seconds() & 0xFFFF));
    rnd_ = static_cast<std::int16_t>(random_.next() % n);
    return rnd_;
  }
  std::int16_t next_random() override { return random_.next(); }
  std::int16_t rnd() const override { return rnd_; }
  std::int16_t key() const override { return key_; }
  file_struct& record() override { return host_->current; }
  std::int16_t usernum() const override { return usernum_; }
  void end_visit() override { door_.od_exit(kExitDone, false); }

 private:
  void start(int argc, const char* const* argv);
  void save_file();
  [[noreturn]] void data_file_failure(const std::string& reason);
  void entry_question();

  od::Platform& platform_;
  od::Door door_;
  Random random_;
  std::unique_ptr<HostData> host_;
  bool host_loaded_ = false;
  Ledger ledger_;
  bool ledger_loaded_ = false;
  std::int16_t usernum_ = 0;
  std::int16_t key_ = 0;
  std::int16_t rnd_ = 0;
};

int Session::run(int argc, const char* const* argv) {
  try {
    start(argc, argv);
    entry_question();
    run_adventure(*this);
  } catch (const od::VisitOver& over) {
    return over.errorlevel;
  }
}

void Session::start(int argc, const char* const* argv) {
  od::od_control_t& od = door_.od_control;
  if (argc > 1) {
    if (is_local_switch(argv[1])) {
      od.od_force_local = true;
    } else {
      od::set_text(od.info_path, argv[1]);
    }
  }
  od.od_nocopyright = true;
  od::set_text(od.od_prog_name, kProgramName);
  od.od_config_file = true;
  od::set_text(od.od_config_filename, kConfigFileName);
  od.od_mps = true;
  door_.od_init();

  random_.seed(static_cast<std::uint16_t>(door_.clock().seconds() & 0xFFFF));
  host_.reset(new (std::nothrow) HostData);
  if (!host_) {
    platform_.console("Critical Error: Not enough memory for Door to run!\n");
    door_.delay(2000);
    door_.od_exit(kExitNoMemory, false);
  }
  door_.od_autodetect(0);
  od.od_list_pause = false;
  od.od_before_exit = [this] { save_file(); };
  od::DosDate today = door_.clock().today();

  std::string error;
  if (!load_player_file(door_.door_dir(), host_->current, error)) data_file_failure(error);
  host_->loaded = host_->current;
  host_loaded_ = true;
  if (!load_ledger(door_.door_dir(), today.day, ledger_, error)) data_file_failure(error);
  ledger_loaded_ = true;

  PlayerMatch found = find_player(host_->current, od::text_of(od.user_name));
  if (found.player < 0) end();
  usernum_ = static_cast<std::int16_t>(found.player);

  if (ledger_.record.user[usernum_] == 1) {
    show(
        "`bright green`             -=\xFE `green`Sorry, you have already entered today "
        "`bright green`\xFE=-\n\r");
    show("`bright black`                Press any key to return to Vired Izur..  \n\r");
    door_.od_get_key(true);
    end();
  }
  ledger_.record.user[usernum_] = 1;
}

void Session::entry_question() {
  door_.od_clr_scr();
  delay(2000);
  show("`green`\n\rYou run into an older person that stops you with his hand.. and says:\n\r\n\r");
  show("`bright green`\"`green`Are you sure that you want to go to Quilby's\n\r");
  show(" (The Barkeeper's) house?`bright green`\" `green`[`magenta`Y/N`green`] ");
  if (get_key("YN") == 'N') {
    show("\n\r\n\r`green`Well then, let's go home, BABY!");
    ledger_.record.user[usernum_] = 0;
    delay(1000);
    end();
  }
  show("\n\r\n\r`green`Well then let's begin your search!");
  delay(1000);
}

// A data file the door cannot use ends the visit before anything is written through it.
void Session::data_file_failure(const std::string& reason) {
  platform_.console("quilby: " + reason + "\n");
  show("\n\r`bright red`The game's data cannot be read right now; please tell the sysop.\n\r");
  door_.od_exit(kExitDataFile, false);
}

void Session::save_file() {
  std::string error;
  if (host_loaded_ && !save_player_file(door_.door_dir(), host_->loaded, host_->current, error)) {
    platform_.console("quilby: " + error + "\n");
  }
  if (ledger_loaded_ && !save_ledger(door_.door_dir(), ledger_, error)) {
    platform_.console("quilby: " + error + "\n");
  }
}

}  // namespace

int run_door(od::Platform& platform, int argc, const char* const* argv) {
  Session session(platform);
  return session.run(argc, argv);
}

}  // namespace quilby
