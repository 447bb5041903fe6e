/*
 * Answers which options are in force, from numbered switches, system-key settings and a few table
 * look-ups. Switch questions go through project_installed, which keeps the 0 and 1 answers in one
 * table and drops that table when the environment's switch list is replaced. Some predicates put a
 * cell of their own on top, so a question is settled by the cell if it can be, then by the table,
 * then by the framework. features_reset_caches clears both layers between runs. Several predicates
 * report "on" as -1 rather than 1.
 */
#include "foundation/features.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/fixed_format.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/run_state.h"
#include "framework/text.h"
#include "framework/user.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Cache protocols, named by the sentinel a cell starts with.
constexpr int kPositiveSentinel = 1;  // asked while the cell is above 0
// A sentinel marks an unasked cell, so it should be a number the question cannot have as its
// answer. With -99, answers 0 and 1 are both final, whereas under kPositiveSentinel a 1 leaves the
// cell open and just 0 or less closes it.
constexpr int kMinus99 = -99;         // the others: asked while the cell holds
constexpr int kMinus3 = -3;           // its sentinel
constexpr int kMinus1 = -1;
constexpr int kMinus2 = -2;
// Fits legal_paper_type, whose answers run from 0 to 2; a new type 3 there would make the cell
// look unasked on each call.
constexpr int kThree = 3;

// One predicate's cache cell. Cells register themselves on first use so that
// features_reset_caches can put them all back.
class CacheCell {
 public:
  // The registry keeps the bare address and nothing takes it out again, so a cell has to live as
  // long as the process. The ones here are function-local statics, built when control first
  // reaches them.
  explicit CacheCell(int sentinel) : sentinel_(sentinel), value_(sentinel) {
    Registry().push_back(this);
  }
  // A copy would bypass the registering constructor and so keep its answer past the reset.
  CacheCell(const CacheCell&) = delete;
  CacheCell& operator=(const CacheCell&) = delete;

  // True while the source must be asked.
  bool NeedsAsking() const {
    // The positive protocol compares with zero, not with the sentinel: a stored 1 asks again, a
    // stored 0 or -1 does not. The other protocols need an exact match.
    return sentinel_ == kPositiveSentinel ? value_ > 0 : value_ == sentinel_;
  }
  int value() const { return value_; }
  // Stores an answer; the cells go back to their sentinels when the run ends.
  int Store(int value) {
    // Requested at each store and before the value changes, so a cell that holds an answer has had
    // its clean-up asked for in the same run.
    fw::onfinish(1, features_reset_caches);
    return value_ = value;
  }
  void Reset() { value_ = sentinel_; }

  // A function-local static is built on first use, so the list exists before the first cell's
  // constructor pushes into it, whatever order static objects are set up in.
  static std::vector<CacheCell*>& Registry() {
    static std::vector<CacheCell*> cells;
    return cells;
  }

 private:
  const int sentinel_;
  // Holds the sentinel or the last stored answer. Under the positive protocol a 1 can be either,
  // and both lead to asking.
  int value_;
};

// Restores the framework's error cell when it goes out of scope.
class KeepStatus {
 public:
  // The code is saved at construction, so the object has to be declared before the first call that
  // may set an error.
  KeepStatus() : saved_(*fw::Geterrcode()) {}
  // Runs after the enclosing function's return expression has been worked out, so key and table
  // reads in that expression are covered as well.
  ~KeepStatus() { *fw::Geterrcode() = saved_; }
  KeepStatus(const KeepStatus&) = delete;
  KeepStatus& operator=(const KeepStatus&) = delete;

 private:
  int saved_;
};

// A numbered switch under a cache cell.
int ask_switch(CacheCell* cell, const char* name) {
  // The question passes through project_installed, so a cell that asks again while its switch is
  // on is normally served from the answer table and not by the framework.
  if (cell->NeedsAsking()) cell->Store(project_installed(name));
  return cell->value();
}

// Folds the result to a bool for use with && and ||. It does not restore the error cell itself;
// its callers hold a KeepStatus around it.
bool yes(const char* key) { return syskey_yes(key, "00") != 0; }

bool blank(const char* text) { return fw::_scomp(text, "") == 0; }

// A nonzero answer counts as on, including one that project_installed does not cache.
bool installed(const char* name) { return project_installed(name) != 0; }

// Reads the row of system key `key` straight from "sysdir.m" (opened by its
// framework name for this one read) into the framework's system-key record
// buffer, and its value without trailing blanks into `value`
// (kSysdirValueLength + 1 bytes). False when the table cannot be opened or
// the row is missing.
bool read_sysdir_row(const char* key, char* value) {
  // Emptied first, so that value is a terminated string even when the open or the read fails.
  value[0] = '\0';
  const int handle = AOpen("sysdirm", nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (handle < 0) return false;
  char key_buffer[kMaxKeyLength + 1];
  ff::Copy(key_buffer, sizeof key_buffer, key);
  // The read goes into the framework's own buffer, so a row that earlier code left there may be
  // overwritten by this call.
  char* row = fw::Getsyrec();
  const bool found =
      ARead(handle, fw::kReadDirect, key_buffer, 1, 0, row, fw::kSyskeyRowLength) >= 0;
  if (found) {
    // Positions count from 1, so this starts at the first character of the value field. The last
    // argument is the room in value, terminator included.
    fw::s_cpsubstr(value, row + kSysdirValueOffset, 1, kSysdirValueLength, kSysdirValueLength + 1);
    // Trailing blanks have to go before the callers use strcmp: a padded "YES   " would not equal
    // "YES".
    fw::s_rspace(value);
  }
  // Reached whether or not the row was found, so an opened handle is closed on both paths.
  fw::dbi_close(handle);
  return found;
}

// The narrative-type lookup without pop-up: true when "cenatype.m" has a row
// for `type`.
bool narrative_type_exists(const char* type) {
  constexpr int kNatypeRowLength = 20;
  char key[kMaxKeyLength + 1];
  ff::CopyMax(key, sizeof key, type, 3);
  char row[kNatypeRowLength] = {};
  constexpr int kNarrativeTypeTable = 1;
  // The fetched row is dropped; just the nonzero result matters.
  return file_read(kNarrativeTypeTable, 1, 'D', 1, key, 0, row, 0) != 0;
}

}  // namespace

namespace {

// The answers of the numbered switches for this run: a posting asks the same
// few switches tens of times per document, and each question would otherwise
// read the setting again. The answers are dropped at the end of the run, by
// features_reset_caches, and whenever the environment's switch list is no
// longer the one they were taken under (a new value is a new string).
class SwitchAnswers {
 public:
  // Covers 0 to 9999, so a switch number can serve as its own index.
  static constexpr int kNumbers = 10000;  // four digits
  // The cached answer for `number` (0..9999), -1 when not asked yet.
  int Find(int number) {
    // The watch is the cheap test. When it fails, the full look-up runs, but the answers are
    // dropped only if the value now sits at another address. An unrelated variable being added may
    // move the array or fill its end slot; that costs one look-up, not the cached answers.
    if (!watch_.Unchanged()) {
      const char* env = watch_.Look();
      // Compares addresses, not text. nullptr stands for an absent variable, so setting or
      // removing the variable shows up here too.
      if (env != env_) {
        answers_.clear();
        env_ = env;
      }
    }
    // An empty vector means nothing has been stored since the last drop. The number is used as an
    // index unchecked, so the caller has to keep it within 0 to 9999.
    return answers_.empty() ? -1 : answers_[static_cast<size_t>(number)];
  }
  // Meant to follow a Find for the same question, which has lined the table up with the current
  // switch list; storing without that step could mix answers taken under two lists. The number
  // needs the same range as in Find.
  void Store(int number, int answer) {
    if (answers_.empty()) answers_.assign(kNumbers, -1);
    // One byte per switch is enough for 0 and 1. Since -1 marks "not asked", it must not be stored
    // as an answer.
    answers_[static_cast<size_t>(number)] = static_cast<signed char>(answer);
  }
  // A fresh watch starts out invalid, so the next Find does a full look-up instead of relying on
  // pointers noted in the finished run.
  void Forget() {
    answers_.clear();
    env_ = nullptr;
    watch_ = EnvWatch();
  }

 private:
  // Where "TALLYPORT_FEATURES" stood in the environment when it was last
  // looked up. Scanning the environment for it costs hundreds of
  // instructions and a posting asks tens of switches per line, so the next
  // question only checks that the slots of the environment it depends on
  // are as they were. setenv, putenv and unsetenv replace a slot's string,
  // append a slot (new array or new last slot) or move the later slots
  // down, so any change that can affect the variable changes one of: the
  // array, the variable's own slot, or (when it is absent) the last slot or
  // the end of the array; any of these sends the next question back to a
  // full look-up.
  class EnvWatch {
   public:
    bool Unchanged() const {
      // The array is compared before any slot is read, because index_ has a meaning just within
      // the array it was found in.
      if (!valid_ || environ != array_) return false;
      // Replacing the variable's string fails this test, and so does removing an earlier variable,
      // which moves the string down to another slot.
      if (entry_ != nullptr) return environ[index_] == entry_;
      // With four strings and the variable absent, index_ is 4 and last_ is the fourth string.
      // Appending one fills slot 4; removing one leaves slot 3 empty, which no longer equals
      // last_. The test for 0 keeps an empty environment from reading slot -1.
      return environ[index_] == nullptr && (index_ == 0 || environ[index_ - 1] == last_);
    }
    // The variable's value (nullptr when absent), noting where it stands.
    const char* Look() {
      static constexpr char kName[] = "TALLYPORT_FEATURES=";
      // Leaves out the terminating zero but counts the '=', 19 characters in all. A longer name
      // that starts the same way therefore does not match, and the value begins right behind these
      // characters.
      constexpr size_t kLength = sizeof kName - 1;
      valid_ = false;
      array_ = environ;
      entry_ = last_ = nullptr;
      index_ = 0;
      // Without an array valid_ stays false, so the next question looks again rather than indexing
      // a null pointer.
      if (array_ == nullptr) return nullptr;
      for (size_t i = 0; array_[i] != nullptr; ++i) {
        // The first match wins. The pointer handed back reaches into the environment's own string;
        // nothing is copied, which is what lets Find tell a new value by its address.
        if (std::strncmp(array_[i], kName, kLength) == 0) {
          index_ = i;
          entry_ = array_[i];
          valid_ = true;
          return entry_ + kLength;
        }
        // Kept one step ahead of the scan, so that when the strings run out index_ is the slot of
        // the closing null and last_ is the string before it.
        index_ = i + 1;
        last_ = array_[i];
      }
      // Absence is watched as well: it is a valid state with a null entry_, which sends Unchanged
      // to its second test.
      valid_ = true;
      return nullptr;
    }

   private:
    bool valid_ = false;
    char** array_ = nullptr;
    size_t index_ = 0;          // the variable's slot, or the array's end
    const char* entry_ = nullptr;  // the variable's "NAME=value" string
    const char* last_ = nullptr;   // when absent: the last slot's string
  };

  // The three belong together: watch_ tells whether to look again, env_ is the address of the
  // value the answers were taken under, and answers_ is either empty or has kNumbers entries.
  EnvWatch watch_;
  const char* env_ = nullptr;
  std::vector<signed char> answers_;
};

// Built at first use, so a switch can be asked, or the answers forgotten, while other static
// objects are still being set up.
SwitchAnswers& Answers() {
  static SwitchAnswers answers;
  return answers;
}

// The switch number of `name`: its characters 3 to 6 read as a number (as
// atoi reads them). The usual "DAnnnn" is read straight from its digits.
int switch_number(const char* name) {
  // Both leading characters are checked so that the loop starts inside the string; what they are
  // does not matter. For "DA0617" the loop reads 0, 6, 1 and 7 and gives 617. Characters after the
  // sixth are ignored.
  if (name != nullptr && name[0] != '\0' && name[1] != '\0') {
    int number = 0;
    int i = 2;
    for (; i < 6 && name[i] >= '0' && name[i] <= '9'; ++i) number = number * 10 + (name[i] - '0');
    // A shorter or broken run of digits falls through. For "DA17" the loop stops at the end of the
    // string, and the path below converts the text "17" to 17.
    if (i == 6) return number;
  }
  // Room for four characters and a terminator. The conversion stops at the first character that is
  // not a digit, so "12X4" gives 12, and text without a leading number gives 0.
  char digits[5] = {};
  fw::s_cpsubstr(digits, name, 3, 4, sizeof digits);
  return std::atoi(digits);
}

}  // namespace

int project_installed(const char* name, int /*unused*/) {
  const int number = switch_number(name);
  // The fallback in switch_number can give a negative number, as "DA-12" does. The table has no
  // place for it, so such a switch is put to the framework each time.
  const bool cacheable = number >= 0 && number < SwitchAnswers::kNumbers;
  if (cacheable) {
    const int known = Answers().Find(number);
    // A hit returns before KeepStatus is made, since the look-up does not touch the error cell.
    if (known >= 0) return known;
  }
  // Set up just before the framework is asked, so a predicate used between a read and the test of
  // its status leaves that status as it was.
  KeepStatus keep;
  const int answer = fw::IsProjectInstalled(number);
  // An answer other than 0 or 1 is passed on but not kept, which also leaves -1 free as the
  // table's mark for "not asked".
  if (cacheable && (answer == 0 || answer == 1)) Answers().Store(number, answer);
  return answer;
}

// ---------------------------------------------------------------------------
// Numbered predicates

int using_da0199() { return project_installed("DA0199"); }
// The predicates in this run add no cell: the result is project_installed's, unchanged, and its
// table is the cache. Because the table follows the switch list in the environment, a replaced
// list shows at the next call, unlike in a predicate whose own cell is already closed.
int using_da0234() { return project_installed("DA0234"); }
int using_da0237() { return project_installed("DA0237"); }
int using_da0243() { return project_installed("DA0243"); }
int using_da0263() { return project_installed("DA0263"); }
int using_da0361() { return project_installed("DA0361"); }
int using_da0383() { return project_installed("DA0383"); }
int using_da0388() { return project_installed("DA0388"); }
int using_da0389() { return project_installed("DA0389"); }
int using_da0405() { return project_installed("DA0405"); }
int using_da0421() { return project_installed("DA0421"); }
int using_da0432() { return project_installed("DA0432"); }
int using_da0464() { return project_installed("DA0464"); }
int using_da0514() { return project_installed("DA0514"); }
int using_da0538() { return project_installed("DA0538"); }
int using_da0552() { return project_installed("DA0552"); }
int using_da0553() { return project_installed("DA0553"); }
int using_da0555() { return project_installed("DA0555"); }
int using_da0556() { return project_installed("DA0556"); }
int using_da0567() { return project_installed("DA0567"); }
int using_da0584() { return project_installed("DA0584"); }
int using_da0585() { return project_installed("DA0585"); }
int using_da0586() { return project_installed("DA0586"); }
int using_da0588() { return project_installed("DA0588"); }
int using_da0592() { return project_installed("DA0592"); }
int using_da0593() { return project_installed("DA0593"); }
int using_da0594() { return project_installed("DA0594"); }
int using_da0620() { return project_installed("DA0620"); }
int using_da0650() { return project_installed("DA0650"); }
int using_da0654() { return project_installed("DA0654"); }
int using_da0659() { return project_installed("DA0659"); }
int using_da0674() { return project_installed("DA0674"); }
int using_da0675() { return project_installed("DA0675"); }
int using_da0682() { return project_installed("DA0682"); }
int using_da0684() { return project_installed("DA0684"); }
int using_da0685() { return project_installed("DA0685"); }
int using_da0686() { return project_installed("DA0686"); }
int using_da0687() { return project_installed("DA0687"); }
int using_da0688() { return project_installed("DA0688"); }
int using_da0689() { return project_installed("DA0689"); }
int using_da0690() { return project_installed("DA0690"); }
int using_da0691() { return project_installed("DA0691"); }
int using_da0692() { return project_installed("DA0692"); }
int using_da0693() { return project_installed("DA0693"); }
int using_da0694() { return project_installed("DA0694"); }
int using_da0695() { return project_installed("DA0695"); }
int using_da0696() { return project_installed("DA0696"); }
int using_da0697() { return project_installed("DA0697"); }
int using_da0698() { return project_installed("DA0698"); }
int using_da0699() { return project_installed("DA0699"); }
int using_da0700() { return project_installed("DA0700"); }
int using_da0701() { return project_installed("DA0701"); }
int using_da0702() { return project_installed("DA0702"); }
int using_da0703() { return project_installed("DA0703"); }
int using_da0704() { return project_installed("DA0704"); }
int using_da0705() { return project_installed("DA0705"); }
int using_da0706() { return project_installed("DA0706"); }
int using_da0707() { return project_installed("DA0707"); }
int using_da0708() { return project_installed("DA0708"); }
int using_da0709() { return project_installed("DA0709"); }
int using_da0710() { return project_installed("DA0710"); }
int using_da0711() { return project_installed("DA0711"); }
int using_da0712() { return project_installed("DA0712"); }
int using_da0713() { return project_installed("DA0713"); }
int using_da0714() { return project_installed("DA0714"); }
int using_da0715() { return project_installed("DA0715"); }
int using_da0716() { return project_installed("DA0716"); }
int using_da0717() { return project_installed("DA0717"); }
int using_da0718() { return project_installed("DA0718"); }
int using_da0719() { return project_installed("DA0719"); }
int using_da0720() { return project_installed("DA0720"); }
int using_da0721() { return project_installed("DA0721"); }
int using_da0722() { return project_installed("DA0722"); }
int using_da0723() { return project_installed("DA0723"); }
int using_da0724() { return project_installed("DA0724"); }
int using_da0725() { return project_installed("DA0725"); }
int using_da0726() { return project_installed("DA0726"); }
int using_da0727() { return project_installed("DA0727"); }
int using_da0728() { return project_installed("DA0728"); }
int using_da0729() { return project_installed("DA0729"); }
int using_da0730() { return project_installed("DA0730"); }
int using_da0731() { return project_installed("DA0731"); }
int using_da0732() { return project_installed("DA0732"); }
int using_da0733() { return project_installed("DA0733"); }
int using_da0734() { return project_installed("DA0734"); }
int using_da0735() { return project_installed("DA0735"); }
int using_da0736() { return project_installed("DA0736"); }
int using_da0737() { return project_installed("DA0737"); }
int using_da0738() { return project_installed("DA0738"); }
int using_da0739() { return project_installed("DA0739"); }
int using_da0740() { return project_installed("DA0740"); }
int using_da0741() { return project_installed("DA0741"); }
int using_da0742() { return project_installed("DA0742"); }
int using_da0743() { return project_installed("DA0743"); }
int using_da0744() { return project_installed("DA0744"); }
int using_da0745() { return project_installed("DA0745"); }
int using_da0747() { return project_installed("DA0747"); }
int using_da0748() { return project_installed("DA0748"); }
int using_da0749() { return project_installed("DA0749"); }
int using_da0750() { return project_installed("DA0750"); }
int using_da0751() { return project_installed("DA0751"); }
int using_da0752() { return project_installed("DA0752"); }
int using_da0753() { return project_installed("DA0753"); }
int using_da0754() { return project_installed("DA0754"); }
int using_da0755() { return project_installed("DA0755"); }
int using_da0756() { return project_installed("DA0756"); }
int using_da0757() { return project_installed("DA0757"); }
int using_da0758() { return project_installed("DA0758"); }
int using_da0759() { return project_installed("DA0759"); }
int using_da0760() { return project_installed("DA0760"); }
int using_da0761() { return project_installed("DA0761"); }
int using_da0762() { return project_installed("DA0762"); }
int using_da0763() { return project_installed("DA0763"); }
int using_da0764() { return project_installed("DA0764"); }
int using_da0765() { return project_installed("DA0765"); }
int using_da0766() { return project_installed("DA0766"); }
int using_da0767() { return project_installed("DA0767"); }
int using_da0768() { return project_installed("DA0768"); }
int using_da0769() { return project_installed("DA0769"); }
int using_da0770() { return project_installed("DA0770"); }
int using_da0771() { return project_installed("DA0771"); }
int using_da0772() { return project_installed("DA0772"); }
int using_da0773() { return project_installed("DA0773"); }
int using_da0774() { return project_installed("DA0774"); }
int using_da0775() { return project_installed("DA0775"); }
int using_da0776() { return project_installed("DA0776"); }
int using_da0777() { return project_installed("DA0777"); }
int using_da0778() { return project_installed("DA0778"); }
int using_da0779() { return project_installed("DA0779"); }
int using_da0780() { return project_installed("DA0780"); }
int using_da0781() { return project_installed("DA0781"); }
int using_da0782() { return project_installed("DA0782"); }
int using_da0783() { return project_installed("DA0783"); }
int using_da0784() { return project_installed("DA0784"); }
int using_da0785() { return project_installed("DA0785"); }
int using_da0786() { return project_installed("DA0786"); }
int using_da0787() { return project_installed("DA0787"); }
int using_da0788() { return project_installed("DA0788"); }
int using_da0789() { return project_installed("DA0789"); }
int using_da0790() { return project_installed("DA0790"); }
int using_da0791() { return project_installed("DA0791"); }
int using_da0792() { return project_installed("DA0792"); }
int using_da0793() { return project_installed("DA0793"); }
int using_da0794() { return project_installed("DA0794"); }
int using_da0795() { return project_installed("DA0795"); }
int using_da0796() { return project_installed("DA0796"); }
int using_da0797() { return project_installed("DA0797"); }
int using_da0798() { return project_installed("DA0798"); }
int using_da0799() { return project_installed("DA0799"); }
int using_da0800() { return project_installed("DA0800"); }
int using_da0801() { return project_installed("DA0801"); }
int using_da0802() { return project_installed("DA0802"); }
int using_da0803() { return project_installed("DA0803"); }
int using_da0804() { return project_installed("DA0804"); }
int using_da0805() { return project_installed("DA0805"); }
int using_da0806() { return project_installed("DA0806"); }
int using_da0807() { return project_installed("DA0807"); }
int using_da0808() { return project_installed("DA0808"); }
int using_da0809() { return project_installed("DA0809"); }
int using_da0810() { return project_installed("DA0810"); }
int using_da0811() { return project_installed("DA0811"); }
int using_da0812() { return project_installed("DA0812"); }
int using_da0815() { return project_installed("DA0815"); }
int using_da0816() { return project_installed("DA0816"); }
int using_da0817() { return project_installed("DA0817"); }
int using_da0818() { return project_installed("DA0818"); }
int using_da0819() { return project_installed("DA0819"); }
int using_da0820() { return project_installed("DA0820"); }
int using_da0821() { return project_installed("DA0821"); }
int using_da0822() { return project_installed("DA0822"); }
int using_da0823() { return project_installed("DA0823"); }
int using_da0824() { return project_installed("DA0824"); }
int using_da0825() { return project_installed("DA0825"); }
int using_da0826() { return project_installed("DA0826"); }
int using_da0827() { return project_installed("DA0827"); }
int using_da0828() { return project_installed("DA0828"); }
int using_da0829() { return project_installed("DA0829"); }
int using_da0830() { return project_installed("DA0830"); }
int using_da0831() { return project_installed("DA0831"); }
int using_da0832() { return project_installed("DA0832"); }
int using_da0833() { return project_installed("DA0833"); }
int using_da0834() { return project_installed("DA0834"); }
int using_da0835() { return project_installed("DA0835"); }
int using_da0836() { return project_installed("DA0836"); }
int using_da0837() { return project_installed("DA0837"); }
int using_da0839() { return project_installed("DA0839"); }
int using_da0840() { return project_installed("DA0840"); }
int using_da0841() { return project_installed("DA0841"); }
int using_da0842() { return project_installed("DA0842"); }
int using_da0843() { return project_installed("DA0843"); }
int using_da0844() { return project_installed("DA0844"); }
int using_da0845() { return project_installed("DA0845"); }
int using_da0846() { return project_installed("DA0846"); }
int using_da0847() { return project_installed("DA0847"); }
// The suffix sets it apart from using_da0848, near the end, which forwards to it and is in turn
// what using_da0848_w calls.
int using_da0848_raw() { return project_installed("DA0848"); }
int using_da0849() { return project_installed("DA0849"); }
int using_da0850() { return project_installed("DA0850"); }
int using_da0851() { return project_installed("DA0851"); }
int using_da0852() { return project_installed("DA0852"); }
int using_da0853() { return project_installed("DA0853"); }
int using_da0854() { return project_installed("DA0854"); }
int using_da0855() { return project_installed("DA0855"); }
int using_da0856() { return project_installed("DA0856"); }
int using_da0857() { return project_installed("DA0857"); }
int using_da0858() { return project_installed("DA0858"); }
int using_da0859() { return project_installed("DA0859"); }
int using_da0860() { return project_installed("DA0860"); }
int using_da0861() { return project_installed("DA0861"); }
int using_da0862() { return project_installed("DA0862"); }
int using_da0863() { return project_installed("DA0863"); }
int using_da0865() { return project_installed("DA0865"); }
int using_da0866() { return project_installed("DA0866"); }
int using_da0867() { return project_installed("DA0867"); }
int using_da0868() { return project_installed("DA0868"); }
int using_da0869() { return project_installed("DA0869"); }
int using_da0870() { return project_installed("DA0870"); }
int using_da0871() { return project_installed("DA0871"); }
int using_da0872() { return project_installed("DA0872"); }
int using_da0873() { return project_installed("DA0873"); }
int using_da0874() { return project_installed("DA0874"); }
int using_da0875() { return project_installed("DA0875"); }
int using_da0876() { return project_installed("DA0876"); }
int using_da0877() { return project_installed("DA0877"); }
int using_da0878() { return project_installed("DA0878"); }
int using_da0879() { return project_installed("DA0879"); }
int using_da0880() { return project_installed("DA0880"); }
int using_da0881() { return project_installed("DA0881"); }
int using_da0882() { return project_installed("DA0882"); }
int using_da0883() { return project_installed("DA0883"); }
int using_da0884() { return project_installed("DA0884"); }
int using_da0885() { return project_installed("DA0885"); }
int using_da0886() { return project_installed("DA0886"); }
int using_da0887() { return project_installed("DA0887"); }
int using_da0888() { return project_installed("DA0888"); }
int using_da0889() { return project_installed("DA0889"); }
int using_da0890() { return project_installed("DA0890"); }
int using_da0891() { return project_installed("DA0891"); }
int using_da0892() { return project_installed("DA0892"); }
int using_da0893() { return project_installed("DA0893"); }
int using_da0894() { return project_installed("DA0894"); }
int using_da0895() { return project_installed("DA0895"); }
int using_da0896() { return project_installed("DA0896"); }
int using_da0897() { return project_installed("DA0897"); }
int using_da0898() { return project_installed("DA0898"); }
int using_da0899() { return project_installed("DA0899"); }
int using_da0900() { return project_installed("DA0900"); }
int using_da0901() { return project_installed("DA0901"); }
int using_da0902() { return project_installed("DA0902"); }
int using_da0903() { return project_installed("DA0903"); }
int using_da0904() { return project_installed("DA0904"); }
int using_da0905() { return project_installed("DA0905"); }
int using_da0906() { return project_installed("DA0906"); }
int using_da0907() { return project_installed("DA0907"); }
int using_da0908() { return project_installed("DA0908"); }
int using_da0909() { return project_installed("DA0909"); }
int using_da0910() { return project_installed("DA0910"); }
int using_da0911() { return project_installed("DA0911"); }
int using_da0913() { return project_installed("DA0913"); }
int using_da0914() { return project_installed("DA0914"); }
int using_da0915() { return project_installed("DA0915"); }
int using_da0916() { return project_installed("DA0916"); }
int using_da0917() { return project_installed("DA0917"); }
int using_da0918() { return project_installed("DA0918"); }
int using_da0919() { return project_installed("DA0919"); }
int using_da0920() { return project_installed("DA0920"); }
int using_da0921() { return project_installed("DA0921"); }
int using_da0922() { return project_installed("DA0922"); }
int using_da0923() { return project_installed("DA0923"); }
int using_da0924() { return project_installed("DA0924"); }
int using_da0925() { return project_installed("DA0925"); }
int using_da0926() { return project_installed("DA0926"); }
int using_da0927() { return project_installed("DA0927"); }
int using_da0928() { return project_installed("DA0928"); }
int using_da0929() { return project_installed("DA0929"); }
int using_da0930() { return project_installed("DA0930"); }
int using_da0931() { return project_installed("DA0931"); }
int using_da0932() { return project_installed("DA0932"); }
int using_da0933() { return project_installed("DA0933"); }
int using_da0934() { return project_installed("DA0934"); }
int using_da0935() { return project_installed("DA0935"); }
int using_da0936() { return project_installed("DA0936"); }
int using_da0937() { return project_installed("DA0937"); }
int using_da0939() { return project_installed("DA0939"); }
int using_da0940() { return project_installed("DA0940"); }
int using_da0941() { return project_installed("DA0941"); }
int using_da0942() { return project_installed("DA0942"); }
int using_da0943() { return project_installed("DA0943"); }
int using_da0944() { return project_installed("DA0944"); }
int using_da0945() { return project_installed("DA0945"); }
int using_da0946() { return project_installed("DA0946"); }
int using_da0947() { return project_installed("DA0947"); }
int using_da0948() { return project_installed("DA0948"); }
int using_da0949() { return project_installed("DA0949"); }
int using_da0950() { return project_installed("DA0950"); }
int using_da0951() { return project_installed("DA0951"); }
int using_da0952() { return project_installed("DA0952"); }
int using_da0953() { return project_installed("DA0953"); }
int using_da0954() { return project_installed("DA0954"); }
int using_da0955() { return project_installed("DA0955"); }
int using_da0956() { return project_installed("DA0956"); }
int using_da0957() { return project_installed("DA0957"); }
int using_da0958() { return project_installed("DA0958"); }
int using_da0959() { return project_installed("DA0959"); }
int using_da0960() { return project_installed("DA0960"); }
int using_da0961() { return project_installed("DA0961"); }
int using_da0962() { return project_installed("DA0962"); }
int using_da0963() { return project_installed("DA0963"); }
int using_da0964() { return project_installed("DA0964"); }
int using_da0965() { return project_installed("DA0965"); }
int using_da0966() { return project_installed("DA0966"); }
int using_da0967() { return project_installed("DA0967"); }
int using_da0968() { return project_installed("DA0968"); }
int using_da0969() { return project_installed("DA0969"); }
int using_da0970() { return project_installed("DA0970"); }
int using_da0971() { return project_installed("DA0971"); }
int using_da0972() { return project_installed("DA0972"); }
int using_da0973() { return project_installed("DA0973"); }
int using_da0974() { return project_installed("DA0974"); }
int using_da0975() { return project_installed("DA0975"); }
int using_da0976() { return project_installed("DA0976"); }
int using_da0977() { return project_installed("DA0977"); }
int using_da0978() { return project_installed("DA0978"); }
int using_da0979() { return project_installed("DA0979"); }
int using_da0980() { return project_installed("DA0980"); }
int using_da0981() { return project_installed("DA0981"); }
int using_da0982() { return project_installed("DA0982"); }
int using_da0983() { return project_installed("DA0983"); }
int using_da0984() { return project_installed("DA0984"); }
int using_da0985() { return project_installed("DA0985"); }
int using_da0986() { return project_installed("DA0986"); }
int using_da0987() { return project_installed("DA0987"); }
int using_da0988() { return project_installed("DA0988"); }
int using_da0989() { return project_installed("DA0989"); }
int using_da0990() { return project_installed("DA0990"); }
int using_da0991() { return project_installed("DA0991"); }
int using_da0992() { return project_installed("DA0992"); }
int using_da0993() { return project_installed("DA0993"); }
int using_da0994() { return project_installed("DA0994"); }
int using_da0995() { return project_installed("DA0995"); }
int using_da0996() { return project_installed("DA0996"); }
int using_da0997() { return project_installed("DA0997"); }
int using_da0998() { return project_installed("DA0998"); }
int using_da0999() { return project_installed("DA0999"); }
int using_da1000() { return project_installed("DA1000"); }
int using_da1046() { return project_installed("DA1046"); }

// From here to using_da0669 each predicate owns a cell of the positive kind. A 1 leaves the cell
// open, so the next call goes to the answer table again. A 0 closes it until
// features_reset_caches, so a switch turned on after that 0 is not seen before the reset.
int using_da0167() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0167");
}
int using_da0223() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0223");
}
int using_da0236() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0236");
}
int using_da0238() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0238");
}
int using_da0304() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0304");
}
int using_da0349() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0349");
}
int using_da0355() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0355");
}
int using_da0370() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0370");
}
int using_da0398() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0398");
}
int using_da0399() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0399");
}
int using_da0408() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0408");
}
int using_da0414() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0414");
}
// Also steers using_da0477_and_0417 and using_da0460_unless_0417, which take the answer through
// this cell.
int using_da0417() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0417");
}
int using_da0418() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0418");
}
int using_da0431() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0431");
}
int using_da0450() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0450");
}
int using_da0465() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0465");
}
int using_da0467() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0467");
}
int using_da0476() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0476");
}
int using_da0481() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0481");
}
int using_da0483() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0483");
}
int using_da0512() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0512");
}
int using_da0515() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0515");
}
// using_da0262_0526_0615 asks DA0526 directly and does not share this cell.
int using_da0526() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0526");
}
int using_da0537() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0537");
}
int using_da0543() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0543");
}
int using_da0545() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0545");
}
int using_da0551() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0551");
}
int using_da0569() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0569");
}
int using_da0613() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0613");
}
int using_da0614() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0614");
}
int using_da0615() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0615");
}
int using_da0616() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0616");
}
int using_da0617() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0617");
}
int using_da0618() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0618");
}
int using_da0668() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0668");
}
int using_da0669() {
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0669");
}

// With -99 as the mark, 0 and 1 both close the cell. This predicate and the next four therefore
// hold their first such answer until the reset, on or off, even if the switch list changes
// meanwhile.
int using_da0326() {
  static CacheCell cell(kMinus99);
  return ask_switch(&cell, "DA0326");
}
int using_da0403() {
  static CacheCell cell(kMinus99);
  return ask_switch(&cell, "DA0403");
}
int using_da0501() {
  static CacheCell cell(kMinus99);
  return ask_switch(&cell, "DA0501");
}
int using_da0533() {
  static CacheCell cell(kMinus99);
  return ask_switch(&cell, "DA0533");
}
int using_da0534() {
  static CacheCell cell(kMinus99);
  return ask_switch(&cell, "DA0534");
}

// The same ask-once scheme with another mark; an answer of -3 would be the one that leaves the
// cell open.
int using_da0235() {
  static CacheCell cell(kMinus3);
  return ask_switch(&cell, "DA0235");
}
int using_da0382() {
  static CacheCell cell(kMinus3);
  return ask_switch(&cell, "DA0382");
}
int using_da0658() {
  static CacheCell cell(kMinus3);
  return ask_switch(&cell, "DA0658");
}

// Here 0 and 1 close the cell, while an answer of -1 would read as "not asked" and be requested
// again on the next call.
int using_da0536() {
  static CacheCell cell(kMinus1);
  return ask_switch(&cell, "DA0536");
}
int using_da0683() {
  static CacheCell cell(kMinus1);
  return ask_switch(&cell, "DA0683");
}

// ---------------------------------------------------------------------------
// System-key and database predicates

int using_rb() {
  // Hands on syskey_yes's own number instead of folding it to 0 or 1, and keeps no cell, so the
  // key is consulted at each call.
  KeepStatus keep;
  return syskey_yes("RB_INSTAL", "00");
}

// The value must be exactly "INDIA". legal_paper_type reads the same key straight from the table
// and gives 0 for that value.
int using_india() {
  KeepStatus keep;
  return std::strcmp(syskey_val("LEGALPAPER", "00"), "INDIA") == 0 ? 1 : 0;
}

// Both keys have to say yes; with OP_INSTAL off, OPPARTREL is not looked at. The && binds before
// the ?:, so the choice applies to the whole condition, as in the other predicates written this
// way.
int using_op_partrel() {
  KeepStatus keep;
  return yes("OP_INSTAL") && yes("OPPARTREL") ? 1 : 0;
}

// "On" is -1 here, so a comparison with 1 would miss it.
int using_isuk2001() {
  KeepStatus keep;
  return yes("ISUK2001") ? -1 : 0;
}

int using_plabcanal() {
  KeepStatus keep;
  return syskey_yes("PLABCANAL", "00");
}

int using_cbtrhist() {
  KeepStatus keep;
  return syskey_yes("CBTRHIST", "00");
}

// Gives 2 when the row holds "YES", 0 when it holds something else and 1 when the table cannot be
// opened or the row is missing. A plain test for nonzero therefore also accepts a missing setting;
// using_cheqlayout_yes accepts just 2.
int using_cheqlayout() {
  static CacheCell cell(kMinus2);
  if (cell.NeedsAsking()) {
    KeepStatus keep;
    char value[kSysdirValueLength + 1];
    // The result is what separates a missing row from a blank value, since the buffer is an empty
    // string in both cases.
    if (!read_sysdir_row("CHEQLAYOUT", value)) {
      cell.Store(1);
    } else {
      cell.Store(std::strcmp(value, "YES") == 0 ? 2 : 0);
    }
  }
  return cell.value();
}

int using_cheqlayout_yes() { return using_cheqlayout() == 2 ? 1 : 0; }

// Gives 1 for "INVOICE", 2 for "COMMERCIAL" and 0 for another value or a failed read. All three
// differ from the sentinel 3, so the table is read once until the reset, and even a failed read is
// not repeated.
int legal_paper_type() {
  static CacheCell cell(kThree);
  if (cell.NeedsAsking()) {
    KeepStatus keep;
    char value[kSysdirValueLength + 1];
    int type = 0;
    if (read_sysdir_row("LEGALPAPER", value)) {
      if (std::strcmp(value, "INVOICE") == 0) {
        type = 1;
      } else if (std::strcmp(value, "COMMERCIAL") == 0) {
        type = 2;
      }
    }
    cell.Store(type);
  }
  return cell.value();
}

// Restores the error cell itself, as project_installed does, so the two predicates below need no
// KeepStatus of their own.
int is_master_db() {
  KeepStatus keep;
  return fw::ismasterdb() ? 1 : 0;
}

// A master database settles the question and DA0651 is then not asked. While the answer is 1 the
// database is checked again at each call; after a 0 neither source is asked until the reset.
int using_master_db() {
  static CacheCell cell(kPositiveSentinel);
  if (cell.NeedsAsking()) cell.Store(is_master_db() || installed("DA0651") ? 1 : 0);
  return cell.value();
}

// The same test with DA0459 in place of DA0651. It has its own cell, so the two results can
// differ.
int using_master_db_0459() {
  static CacheCell cell(kPositiveSentinel);
  if (cell.NeedsAsking()) cell.Store(is_master_db() || installed("DA0459") ? 1 : 0);
  return cell.value();
}

int using_narr_079() {
  // The type is checked first: without type 079 the code file is not opened at all.
  if (!narrative_type_exists("079")) return 0;
  constexpr int kNacodeRowLength = 75;
  // The file name is joined to the CEFILESDD value as it stands, so the value has to end in
  // whatever separator the path needs.
  const std::string path = std::string(syskey_val("CEFILESDD", "00")) + "cenacode.m";
  const int handle = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  if (handle < 0) return 0;
  char key[kMaxKeyLength + 1] = "079";
  char row[kNacodeRowLength] = {};
  // Takes no row and ignores the result: this read serves to place the handle, and the one after
  // it fetches the row.
  ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  // Reading the next row can bring in one with another code, so success alone is not enough: the
  // row has to begin with 079. Three characters are compared because the row goes on after them.
  const bool found = ARead(handle, fw::kReadNext, key, 1, 0, row, kNacodeRowLength) >= 0 &&
                     std::strncmp(row, "079", 3) == 0;
  fw::dbi_close(handle);
  return found ? -1 : 0;
}

// ---------------------------------------------------------------------------
// Module and posting chains

int using_pr_da0550() {
  // This is the first link of a chain: using_bm_pr builds on it, using_ws_pr on that, and
  // using_ws_rl on that again. With WSPRPOST off, the last two close at 0 while the first two can
  // still be 1.
  static CacheCell cell(kPositiveSentinel);
  if (cell.NeedsAsking()) {
    // Needed because yes does not restore the error cell. It sits inside the test, so a closed
    // cell answers without touching the framework.
    KeepStatus keep;
    cell.Store(yes("PR_INSTAL") && installed("DA0550") ? 1 : 0);
  }
  return cell.value();
}

// While the chain is on, a call here also asks using_pr_da0550 again, because a 1 does not close
// that cell either. A 0 from that link closes this cell too, until the reset.
int using_bm_pr() {
  static CacheCell cell(kPositiveSentinel);
  if (cell.NeedsAsking()) {
    KeepStatus keep;
    cell.Store(using_pr_da0550() && yes("BM_INSTAL") && yes("BMPRPOST") ? 1 : 0);
  }
  return cell.value();
}

// The lower link is tested first, so the two WS keys are not consulted when using_bm_pr is off.
int using_ws_pr() {
  static CacheCell cell(kPositiveSentinel);
  if (cell.NeedsAsking()) {
    KeepStatus keep;
    cell.Store(using_bm_pr() && yes("WS_INSTAL") && yes("WSPRPOST") ? 1 : 0);
  }
  return cell.value();
}

// A 1 that has just been worked out here implies that the three lower links were on as well, so a
// caller need not test them separately.
int using_ws_rl() {
  static CacheCell cell(kPositiveSentinel);
  if (cell.NeedsAsking()) {
    KeepStatus keep;
    cell.Store(using_ws_pr() && yes("WSRLPOST") ? 1 : 0);
  }
  return cell.value();
}

// Pairs PR_INSTAL with one switch as using_pr_da0550 does, but takes no part in the chain above.
int using_pr_da0554() {
  static CacheCell cell(kPositiveSentinel);
  if (cell.NeedsAsking()) {
    KeepStatus keep;
    cell.Store(yes("PR_INSTAL") && installed("DA0554") ? 1 : 0);
  }
  return cell.value();
}

int using_pr_da0558() {
  static CacheCell cell(kPositiveSentinel);
  if (cell.NeedsAsking()) {
    KeepStatus keep;
    cell.Store(yes("PR_INSTAL") && installed("DA0558") ? 1 : 0);
  }
  return cell.value();
}

// Needs DA0246 and one of two routes: POUSERBUDG says yes, or NL_INSTAL says yes and both POCOMMST
// and POBUDGEXCD are filled in. With NL_INSTAL off and POUSERBUDG on the answer is still 1.
int using_da0246_po_budget() {
  static CacheCell cell(kPositiveSentinel);
  if (cell.NeedsAsking()) {
    KeepStatus keep;
    // The switch's answer goes into the cell first. A 0 is final, so the function can leave with
    // the cell already closed; a 1 is provisional and is replaced when the budget result is
    // stored.
    if (cell.Store(project_installed("DA0246")) == 0) return 0;
    const bool budget = (yes("NL_INSTAL") && !blank(syskey_val("POCOMMST", "00")) &&
                         !blank(syskey_val("POBUDGEXCD", "00"))) ||
                        yes("POUSERBUDG");
    cell.Store(budget ? 1 : 0);
  }
  return cell.value();
}

// ---------------------------------------------------------------------------
// Combinations of switches

int using_da0331_unless_vl() {
  // The module is tested at each call and outside the cell. Storing the 0 for "vl" would close the
  // cell and turn the switch off for other modules in the same run.
  if (std::strcmp(fw::Get_module(), "vl") == 0) return 0;
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0331");
}

// The predicate with the cell goes first: once it is closed at 0, DA0361 is not asked.
int using_da0361_and_0370() { return using_da0370() && using_da0361() ? 1 : 0; }

// A 0 from using_da0417 closes this cell as well, and DA0477 is then not asked.
int using_da0477_and_0417() {
  static CacheCell cell(kPositiveSentinel);
  if (cell.NeedsAsking()) cell.Store(using_da0417() && installed("DA0477") ? 1 : 0);
  return cell.value();
}

// DA0417 overrides DA0460 and is tested before the cell comes into play, so a 0 given because of
// it is not remembered as DA0460's answer.
int using_da0460_unless_0417() {
  if (using_da0417()) return 0;
  static CacheCell cell(kPositiveSentinel);
  return ask_switch(&cell, "DA0460");
}

// Comes out on with DA0417 off and both DA0460 and DA0525 on; using_da0460_unless_0417 settles the
// first two. The last answer is returned as project_installed gave it.
int using_da0525_and_0460() {
  if (!using_da0460_unless_0417()) return 0;
  return project_installed("DA0525");
}

int using_da0262_0526_0615() {
  static CacheCell cell(kMinus99);
  if (cell.NeedsAsking()) {
    // Stops at the first switch that is on, and the cell keeps the last answer stored. With DA0262
    // off and DA0526 on it takes 0, then 1, and DA0615 is not asked; with all three off it ends at
    // 0. The interim 0 cannot cut this short, since NeedsAsking is not consulted again on the way.
    if (cell.Store(project_installed("DA0262")) == 0 &&
        cell.Store(project_installed("DA0526")) == 0) {
      cell.Store(project_installed("DA0615"));
    }
  }
  return cell.value();
}

// DA0746 has no single predicate above; it is asked here, together with DA0820.
int using_da0746_and_0820() { return installed("DA0746") && installed("DA0820") ? 1 : 0; }

// DA0813, and DA0814 in the next predicate, count only where DA0659 is on.
int using_da0813_and_0659() { return using_da0659() && installed("DA0813") ? 1 : 0; }

int using_da0814_and_0659() { return using_da0659() && installed("DA0814") ? 1 : 0; }

// DA0789 by itself turns on both this predicate and the next, without DA0838 or DA0938.
int using_da0838_or_0789() { return installed("DA0838") || installed("DA0789") ? 1 : 0; }

int using_da0938_or_0789() { return installed("DA0938") || installed("DA0789") ? 1 : 0; }

int using_da0514_and_0864() { return installed("DA0514") && installed("DA0864") ? 1 : 0; }

// KeepStatus is there for the key read. No cell is kept, so the module key is consulted at each
// call.
int using_ie() {
  KeepStatus keep;
  return yes("IE_INSTAL") && installed("DA0582") ? 1 : 0;
}

// The three switches sit in -99 cells, so this result stays as fixed for the run as they are.
// Evaluation stops at the first one that is on.
int using_da0403_0533_0534() { return using_da0403() || using_da0533() || using_da0534() ? 1 : 0; }

int using_da0403_or_0501() { return using_da0403() || using_da0501() ? 1 : 0; }

// ---------------------------------------------------------------------------
// Rule checks

int using_da0619_guarded() {
  static CacheCell cell(kPositiveSentinel);
  // Called for its effect on the cell; the value is read back below for both the test and the
  // result.
  ask_switch(&cell, "DA0619");
  // DA0514 and DA0619 may not be on together. The test stands outside the cell and is made at each
  // call, so a clash is noticed even when DA0619 was answered earlier.
  if (using_da0514() && cell.value() != 0) fw::aborterr(fw::fmsg("da0514_da619_not_tog", nullptr));
  return cell.value();
}

int using_da0421_and_0383() {
  // Both on gives -1. DA0383 alone, or neither, gives 0 without a message; DA0421 alone is the
  // case that goes to aborterr.
  if (installed("DA0383") && installed("DA0421")) return -1;
  if (installed("DA0421") && !installed("DA0383")) {
    fw::aborterr(fw::fmsg("need_421_and_383", nullptr));
  }
  return 0;
}

int using_da0277_guarded() {
  if (!installed("DA0277")) return 0;
  // Looks at the bare DA0282 switch and not at using_da0282_guarded. With DA0277, DA0282 and
  // DA0514 all on, this gives -1 while the guarded DA0282 gives 0.
  if (installed("DA0282")) return -1;
  // A missing DA0282 is reported and DA0277 then counts as off. Nothing is remembered, so each
  // call in that setup reports it again.
  fw::fpopmsg("need_282_for_277", nullptr);
  return 0;
}

// Gives -1 for DA0282 without DA0514 and without DA0619. DA0514 is tested first, so with all three
// on just its message is shown.
int using_da0282_guarded() {
  if (!installed("DA0282")) return 0;
  if (installed("DA0514")) {
    fw::fpopmsg("not_282_and_514", nullptr);
    return 0;
  }
  if (installed("DA0619")) {
    fw::fpopmsg("not_282_and_619", nullptr);
    return 0;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Wrappers

int using_da0848() { return using_da0848_raw(); }
// The wrappers add no cell and no test of their own, so results and caching are those of the
// predicate they end up calling.
int using_da0848_w() { return using_da0848(); }
int using_da0512_w() { return using_da0512(); }
int using_da0526_w() { return using_da0526(); }
int using_pr_da0554_w() { return using_pr_da0554(); }
int using_pr_da0554_w2() { return using_pr_da0554(); }
int using_da0551_w() { return using_da0551(); }
int using_da0534_w() { return using_da0534(); }

// Can run before any predicate has been called, because the registry and the answer table are then
// built empty. It is handed to onfinish by CacheCell::Store and also to kForgetSwitches, so it may
// run more than once; a second pass in a row changes nothing.
void features_reset_caches() {
  // Walks the cells built so far. A predicate not yet called needs nothing, as its cell will start
  // at the sentinel.
  for (CacheCell* cell : CacheCell::Registry()) cell->Reset();
  // Has to go with the cells: a reopened cell asks project_installed, which would otherwise hand
  // back the answer from the finished run.
  Answers().Forget();
}

namespace {
// The switches are read again by the next run: a switch changed between two
// runs of one process (or for another company) takes effect there.
const fw::RunStateReset kForgetSwitches(&features_reset_caches);
}  // namespace

}  // namespace tp
