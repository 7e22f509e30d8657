#include "session/door_session.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "adventure/adventure.h"
#include "adventure/random.h"
#include "adventure/visit.h"
#include "data/ledger.h"
#include "data/player_file.h"
#include "session/command_line.h"
#include "session/version.h"
#include "toolkit/door.h"

namespace quilby {
namespace {

// How long the admission's write or the end's save may take, from the first lock to the last
// flush; a save past it ends the door with kExitDataFile.
constexpr int kSaveBoundMs = 10000;
// After the bound, how long a save stuck inside one call of the system (a file server that does
// not answer) is given before the watchdog ends the process; a save that is not stuck has given
// up by itself by then and said so in the log.
constexpr int kWatchdogGraceMs = 1000;

std::string not_finished(const char* what) {
  return std::string(what) + " did not finish within " + std::to_string(kSaveBoundMs / 1000) +
         " seconds: the game's data files do not answer";
}

// A number as the log and standard error name it.
std::string number_name(const SavedNumber& number) {
  if (number.field->count == kMaxPlayers) {
    return "player " + std::to_string(number.index) + " " + number.field->name;
  }
  return std::string(number.field->name) + "[" + std::to_string(number.index) + "]";
}

// The visit's own change of a number: from what it loaded to what it left.
std::string visit_change(const SavedNumber& number) {
  return std::string(number.field->name) + " " + std::to_string(number.loaded) + " -> " +
         std::to_string(number.meant);
}

// What the save did to a number in the file.
std::string saved_change(const SavedNumber& number) {
  return std::string(number.field->name) + " " + std::to_string(number.found) + " -> " +
         std::to_string(number.saved);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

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
  explicit Session(od::Platform& platform)
      : platform_(platform), door_(platform), storage_{platform.files(), platform.clock()} {}

  int run(int argc, const char* const* argv);

  void show(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    door_.od_vprintf(format, args);
    va_end(args);
  }
  void show_text(const char* text) override { door_.od_print(text); }
  void clear_screen() override { door_.od_clr_scr(); }
  char get_key(std::string_view keys) override {
    char answer = door_.od_get_answer(keys);
    key_ = static_cast<unsigned char>(answer);
    door_.od_printf("`bright green`%c", answer);
    return answer;
  }
  void enter_key() override {
    door_.od_print(kHitAnyKey);
    key_ = static_cast<std::int16_t>(door_.od_get_key());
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
  void end_visit(const char* ending) override {
    door_.set_end_reason(ending);
    door_.od_exit(kExitDone, false);
  }

 private:
  // The bound over one write of the data files: a deadline the data layer keeps to, and a
  // watchdog that ends the process when a call of the system does not come back at all.
  class Bound {
   public:
    Bound(Session& session, const std::string& what);
    ~Bound() { session_.storage_.deadline_ms.reset(); }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    // What standard error is told if the watchdog has to end the door: what did not finish,
    // and so what is lost.
    void say(const std::string& what);

   private:
    Session& session_;
    std::unique_ptr<od::Watchdog> watchdog_;
  };

  void start(int argc, const char* const* argv);
  void tell_sysop_not_a_player(const PlayerMatch& found);
  void admission(const std::string& player);
  std::optional<od::ExitChange> save_file();
  std::string ledger_loss() const;
  [[noreturn]] void data_file_failure(const std::string& reason);
  void entry_question();

  od::Platform& platform_;
  od::Door door_;
  Storage storage_;
  Random random_;
  std::unique_ptr<HostData> host_;
  bool host_loaded_ = false;
  Ledger ledger_;
  bool ledger_loaded_ = false;
  std::int16_t usernum_ = 0;
  bool player_known_ = false;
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
  od::StartUp startup;
  startup.program = std::string(kProgramName) + " " + std::string(version());
  startup.config_file = kConfigFileName;
  if (auto problem = command_line_problem(argc, argv)) startup.command_line_problem = *problem;
  if (argc > 1) {
    if (is_local_switch(argv[1])) {
      startup.local = true;
    } else {
      startup.dropfile_place = argv[1];
    }
  }
  door_.od_init(startup);

  random_.seed(static_cast<std::uint16_t>(door_.clock().seconds() & 0xFFFF));
  host_.reset(new (std::nothrow) HostData);
  if (!host_) {
    platform_.console("Critical Error: Not enough memory for Door to run!\n");
    door_.log_start();
    door_.log().write("error: not enough memory for the host game's record");
    door_.set_end_reason("not enough memory");
    door_.delay(2000);
    door_.od_exit(kExitNoMemory, false);
  }
  door_.od_autodetect(0);
  door_.log_start();
  door_.set_before_exit([this] { return save_file(); });
  od::DosDate today = door_.clock().today();

  std::string error;
  if (!load_player_file(storage_, door_.door_dir(), host_->current, error))
    data_file_failure(error);
  host_->loaded = host_->current;
  host_loaded_ = true;
  if (!load_ledger(storage_, door_.door_dir(), today.day, ledger_, error)) data_file_failure(error);
  ledger_loaded_ = true;

  const od::Caller& caller = door_.caller();
  PlayerMatch found = find_player(host_->current, caller.name);
  if (found.player < 0) {
    std::string name = od::Log::quoted(caller.name);
    std::string from = caller.name_from.empty() ? "" : " (" + caller.name_from + ")";
    door_.log().write(found.case_matches >= 2
                          ? "not found: " + std::to_string(found.case_matches) +
                                " players are named " + name + from +
                                " without regard to letter case, and none exactly"
                          : "not found: no player is named " + name + from);
    if (caller.info_type == od::InfoType::Local) tell_sysop_not_a_player(found);
    end("the caller is not a player");
  }
  usernum_ = static_cast<std::int16_t>(found.player);
  player_known_ = true;
  const char* entry = host_->current.user[usernum_];
  std::string player =
      "player " + std::to_string(usernum_) + " " +
      od::Log::quoted(std::string_view(entry, ::strnlen(entry, sizeof host_->current.user[0])));
  // A caller whose time is already used up would lose the day without playing.
  door_.end_if_out_of_time();
  admission(player);
}

// The daily gate and the mark, in the file itself under its lock: a second visit of the same
// player on another node is turned away while this one still runs.
void Session::admission(const std::string& player) {
  std::string error;
  Admission admitted;
  {
    Bound bound(*this, not_finished("The daily gate") + "; player " + std::to_string(usernum_) +
                           " was not admitted");
    admitted = admit(storage_, door_.door_dir(), ledger_, usernum_, error);
  }
  if (admitted == Admission::Failed) {
    ledger_loaded_ = false;  // nothing of this visit's is in it to save
    data_file_failure(error + "; the caller cannot be admitted");
  }
  if (admitted == Admission::AlreadyEntered) {
    show(
        "`bright green`             -=\xFE `green`Sorry, you have already entered today "
        "`bright green`\xFE=-\n\r");
    show("`bright black`                Press any key to return to Vired Izur..  \n\r");
    door_.log().write("turned away: " + player + " has already entered today");
    door_.od_get_key();
    end("already entered today");
  }
  door_.log().write("admitted: " + player);
}

// A caller from a BBS who is no player leaves in silence; the sysop trying a local session is
// told on the spot who was looked for and what to change.
void Session::tell_sysop_not_a_player(const PlayerMatch& found) {
  const od::Caller& caller = door_.caller();
  std::string players = (door_.door_dir() / kPlayerFileName).string();
  std::string name = "\"" + caller.name + "\"";
  std::string start_dir = platform_.start_dir().string();
  bool have_config =
      platform_.files().kind(platform_.start_dir() / kConfigFileName) == od::Files::Kind::Regular;
  door_.od_set_attrib(0x0C);
  door_.show_text(found.case_matches >= 2
                      ? "\r\n" + std::to_string(found.case_matches) + " players in " + players +
                            " are named " + name + " in some letter case, and none exactly.\r\n"
                      : "\r\nNo player in " + players + " is named " + name + ".\r\n");
  door_.od_set_attrib(0x07);
  door_.show_text("The caller of a local session is " + caller.name_from + ".\r\n" +
                  (have_config
                       ? std::string(kConfigFileName) + " is read in " + start_dir +
                             ", where the door was started.\r\n"
                             "Set SysopName in it to your own player's name, exactly, "
                             "with a line such as\r\n"
                       : "There is no " + std::string(kConfigFileName) + " in " + start_dir +
                             ", where the door was started.\r\n"
                             "Write one there with a line such as\r\n") +
                  "    SysopName <your player's name>\r\n"
                  "quilby-data show " +
                  door_.door_dir().string() + " lists the players.\r\n");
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
    ledger_.withdrawn = true;
    delay(1000);
    end("the caller answered N; the visit does not count");
  }
  show("\n\r\n\r`green`Well then let's begin your search!");
  delay(1000);
}

// A data file the door cannot use ends the visit before anything is written through it.
void Session::data_file_failure(const std::string& reason) {
  door_.report(reason);
  show("\n\r`bright red`The game's data cannot be read right now; please tell the sysop.\n\r");
  delay(od::Door::kFailMessageMs);
  door_.set_end_reason("the game's data files cannot be used");
  door_.od_exit(kExitDataFile, false);
}

Session::Bound::Bound(Session& session, const std::string& what) : session_(session) {
  od::Clock& clock = session.platform_.clock();
  session.storage_.deadline_ms = clock.monotonic_ms() + kSaveBoundMs;
  watchdog_ = session.platform_.watchdog(kSaveBoundMs + kWatchdogGraceMs, kExitDataFile);
  say(what);
}

void Session::Bound::say(const std::string& what) {
  if (watchdog_) watchdog_->say(what);
}

// What the ledger's part of the save carries, should it be lost.
std::string Session::ledger_loss() const {
  if (ledger_.admitted >= 0) {
    return "player " + std::to_string(ledger_.admitted) + " may enter again today";
  }
  return "the new day's cleared marks";
}

// Writes what the visit changed into both files, within one bound, and only then tells the log
// what reached them: a line per number the file now holds, a line per number lost.
std::optional<od::ExitChange> Session::save_file() {
  PlayerSave player;
  bool ledger_saved = true;
  std::string ledger_error;
  {
    std::vector<std::string> pending;
    if (host_loaded_) {
      for (const SavedNumber& number : changed_numbers(host_->loaded, host_->current)) {
        pending.push_back(visit_change(number));
      }
    }
    bool player_owes =
        host_loaded_ && std::memcmp(&host_->loaded, &host_->current, kPlayerFileSize) != 0;
    bool ledger_owes = ledger_loaded_ && ((ledger_.admitted >= 0 && ledger_.withdrawn) ||
                                          (ledger_.admitted < 0 && ledger_.rolled_over));
    if (ledger_owes) pending.push_back(ledger_loss());
    if (!player_owes && !ledger_owes) return std::nullopt;
    Bound bound(*this,
                not_finished("The save") + "; lost, or not known to be saved: " + joined(pending));
    if (player_owes) {
      player = save_player_file(storage_, door_.door_dir(), host_->loaded, host_->current);
      if (ledger_owes) {
        bound.say(not_finished("The save") + "; lost, or not known to be saved: " + ledger_loss());
      }
    }
    if (ledger_owes) {
      ledger_saved = save_ledger(storage_, door_.door_dir(), ledger_, ledger_error);
    }
  }
  std::vector<std::string> written, lost;
  for (const SavedNumber& number : player.numbers) {
    std::string name = number_name(number);
    if (number.written) {
      std::string line = "changed: " + name + " " + std::to_string(number.found) + " -> " +
                         std::to_string(number.saved);
      if (number.found != number.loaded) {
        line += " (" + std::to_string(number.loaded) + " when the visit began)";
      }
      door_.log().write(line);
      written.push_back(saved_change(number));
    } else {
      door_.log().write("lost: " + name + " " + std::to_string(number.loaded) + " -> " +
                        std::to_string(number.meant));
      lost.push_back(visit_change(number));
    }
  }
  if (!player.ok()) {
    door_.report(player.error + (written.empty() ? "" : "; written: " + joined(written)) +
                 (lost.empty() ? "" : "; lost: " + joined(lost)));
  }
  if (!ledger_saved) door_.report(ledger_error + "; lost: " + ledger_loss());
  if (player.ok() && ledger_saved) return std::nullopt;
  return od::ExitChange{kExitDataFile, "the save failed"};
}

}  // namespace

int run_door(od::Platform& platform, int argc, const char* const* argv) {
  Session session(platform);
  return session.run(argc, argv);
}

}  // namespace quilby
