#include "foundation/systemkeys.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/closeall.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/run_state.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// The system-key table's catalogue number and its update slot.
constexpr int kSysdirTable = 0;
constexpr int kUpdateSlot = 2;
// The flag word of the reads that name no mode.
constexpr int kDefaultFlags = 5;
// The feature switch that makes a company work on the master database.
constexpr int kMasterDbSwitch = 651;
// Width and counter key of the NL posting group number.
constexpr int kGroupNoWidth = 10;
// Digits of a VAT protocol number and its largest value.
constexpr int kVatProtDigits = 6;
constexpr int kVatProtLast = 999999;

int g_sysdir_handle = -1;
int g_syskey_msgs = 1;
char g_read_value[kSysdirValueLength + 2];
char g_group_no[kGroupNoWidth + 1];
char g_stripped[100];

// How a locked key row is waited for.
enum class LockWait {
  kSleep,        // one second between tries
  kRetryAtOnce,  // read again at once
  kAskUser,      // "record_locked" pop-up, then read again
};

bool UsingMasterDb() { return fw::ismasterdb() || fw::IsProjectInstalled(kMasterDbSwitch); }

// The key name as the table's key: upper case, blank-padded or cut to 12.
void KeyOf(const char* name, char* key) {
  int i = 0;
  for (; name != nullptr && name[i] != '\0' && i < kSysdirNameLength; ++i) {
    key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  }
  for (; i < kSysdirNameLength; ++i) key[i] = ' ';
  key[kSysdirNameLength] = '\0';
}

// The value of a key row without trailing blanks.
std::string ValueOf(const char* row) {
  std::string value(row + kSysdirValueOffset,
                    strnlen(row + kSysdirValueOffset, kSysdirValueLength + 1));
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

// Puts `value` (cut to 31 characters) as the row's value.
void PutValue(char* row, const std::string& value) {
  std::memset(row + kSysdirValueOffset, 0, kSysdirValueLength + 1);
  std::memcpy(row + kSysdirValueOffset, value.data(),
              std::min(value.size(), static_cast<size_t>(kSysdirValueLength)));
}

// Clears a row that was not read: the name, an empty value and further text.
void ClearRow(char* row, const char* name) {
  std::memset(row, 0, kSysdirRowLength);
  KeyOf(name, row);
  row[kSysdirValueOffset] = '\0';
  row[kSysdirExtraOffset] = '\0';
}

// `value` left-justified in exactly `width` characters (cut or blank-padded)
// into `buffer`, NUL-terminated.
void PadInto(char* buffer, const std::string& value, int width) {
  const size_t w = width < 0 ? 0 : static_cast<size_t>(width);
  const size_t n = std::min(strnlen(value.c_str(), value.size()), w);
  std::memcpy(buffer, value.data(), n);
  std::memset(buffer + n, ' ', w - n);
  buffer[w] = '\0';
}

// Paces the retries of a locked key row by the user's acknowledgement of
// message `id`; an unattended run, where nobody can answer, waits a second
// instead of filling its log with the message.
void AskOrWait(const char* id, const char* name) {
  if (fw::is_unattended()) {
    sleep_seconds(1);
  } else {
    fw::fpopmsg(id, name, nullptr);
  }
}

// Reads a key row with lock through `handle`, waiting for a locked row as
// `wait` says. Returns the status (also in the error cell); a row not read
// is cleared.
int ReadKeyRowLocked(int handle, const char* name, char* row, LockWait wait,
                     const char* locked_id = "record_locked") {
  char key[kSysdirNameLength + 1];
  KeyOf(name, key);
  for (;;) {
    ARead(handle, fw::kReadDirect, key, 1, 1, row, kSysdirRowLength);
    const int status = *fw::Geterrcode();
    if (status != fw::kStatusRowLocked) {
      if (status < 0) ClearRow(row, name);
      *fw::Geterrcode() = status;
      return status;
    }
    switch (wait) {
      case LockWait::kSleep:
        sleep_seconds(1);
        break;
      case LockWait::kAskUser:
        AskOrWait(locked_id, name);
        break;
      case LockWait::kRetryAtOnce:
        break;
    }
  }
}

// Pops up a sequence routine's message while the message switch is on.
void SeqMessage(const char* id, const char* first, const char* second = nullptr) {
  if (g_syskey_msgs != 0) fw::fpopmsg(id, first ? first : "", second, nullptr);
}

// The settings a run keeps once read (syskey_setting): keys that only the
// company's set-up changes, and the nominal year, which the system keys'
// getter keeps for the run as well (nl_year), and the formats of the
// our-reference numbers that a purchase import steps once a document.
// Periods (a period end moves them), counters and the flags postings set are
// not among them.
constexpr const char* kRunSettings[] = {
    "BASECURR",   "CEFILESDD",  "CONNLDISCR", "IECONTMETH", "LOCALDEC",   "NLACSTR",
    "NLADJOPEN",  "NLBASECURR", "NLCCSTR",    "NLCODESTR",  "NLCURRTYPE", "NLFILESDD",
    "NLFORCURR",  "NLMULTFOR",  "NLMULTI",    "NLPERWARN",  "NLPOSTZERO", "NLPRREMAP",
    "NLREPTBAL",  "NLROUNDACC", "NLROUNDTOL", "NLSEQJRN",   "NLSHORTDEC", "NLVATLINES",
    "NLYEAR",     "PLCONTMETH", "PLOURCFORM", "PLOURIFORM", "PR_INSTAL",  "SECURITY",
    "SLCONTMETH", "VATPROTSAM", "WORKDD",
};
// Families of settings, by the start of their names: the sales import's
// customer substitutions (SLICUST and a code of up to three characters).
constexpr const char* kRunSettingFamilies[] = {"SLICUST"};

// The settings kept for the run and the company they belong to.
struct KeptSettings {
  std::string company;
  std::unordered_map<std::string, std::string> values;
  // As syskey_get answers (the value, or nothing for a missing key).
  std::unordered_map<std::string, std::optional<std::string>> got;
};
KeptSettings g_settings;

void ForgetSettings() {
  g_settings.values.clear();
  g_settings.got.clear();
}
const fw::RunStateReset kForgetSettings(&ForgetSettings);

// The key name as kRunSettings spells it: upper case, no trailing blanks.
std::string SettingName(const char* name) {
  std::string key = name != nullptr ? name : "";
  while (!key.empty() && key.back() == ' ') key.pop_back();
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Whether `name` (in any case, trailing blanks ignored, as SettingName
// reads it) is a setting kept for the run. Takes the name as it stands: a
// key row's name is checked on every key write.
bool IsRunSetting(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Whether `name` begins with `setting` (upper case), in any case.
  auto begins = [&name](const char* setting, size_t length) {
    if (name.size() < length) return false;
    size_t i = 0;
    while (i < length && std::toupper(static_cast<unsigned char>(name[i])) == setting[i]) ++i;
    return i == length;
  };
  for (const char* setting : kRunSettings) {
    const size_t length = std::strlen(setting);
    if (length == name.size() && begins(setting, length)) return true;
  }
  for (const char* family : kRunSettingFamilies) {
    if (name.size() <= static_cast<size_t>(kSysdirNameLength) && begins(family, std::strlen(family))) {
      return true;
    }
  }
  return false;
}

// A key of this process is about to be written: a setting kept for the run
// is read again.
void SettingWritten(const char* name) {
  if (IsRunSetting(name != nullptr ? name : "")) ForgetSettings();
}

// Rewrites a key row with the value in `buffer` and releases its lock.
// Returns true when the rewrite succeeded; the error cell holds the failed
// rewrite's status, else the unlock's.
bool RewriteAndUnlock(int handle, char* row, const std::string& value) {
  if (IsRunSetting(std::string_view(row, strnlen(row, kSysdirNameLength)))) ForgetSettings();
  PutValue(row, value);
  ARewrite(handle, row, kSysdirRowLength, 0);
  const int status = *fw::Geterrcode();
  const int unlocked = fw::dbi_unlock(handle, 0);
  *fw::Geterrcode() = status < 0 ? status : unlocked;
  return status >= 0;
}

void Unlock(int handle) { *fw::Geterrcode() = fw::dbi_unlock(handle, 0); }

// The path of "sysdir.m" (it has no directory: the bare name).
std::string SysdirPath() { return std::string(FilePrefix(kSysdirTable)) + FileName(kSysdirTable); }

// One counter step through `handle`: the value of `counter` is put into
// `buffer` (width characters) and the format's '#' field (or the whole value
// without a format) is stepped; with n above 1 the stored value is stepped
// n - 1 more times. Returns the step's result, 0 on failure.
int StepCounter(int handle, LockWait wait, const char* counter, const char* format_name,
                char* buffer, int width, int n) {
  char format[kSysdirValueLength + 2] = "";
  if (format_name != nullptr && !syskey_setting_get(format_name, format)) {
    PadInto(buffer, "", width);
    SeqMessage("seq_key_not_found", counter, format_name);
    return 0;
  }
  char row[kSysdirRowLength];
  const int status = ReadKeyRowLocked(handle, counter, row, wait);
  const std::string value = ValueOf(row);
  PadInto(buffer, value, width);
  if (status < 0) {
    if (format_name != nullptr) {
      SeqMessage("seq_key_not_found", counter, format_name);
    } else {
      SeqMessage("key_not_found", counter);
    }
    return 0;
  }
  if (static_cast<int>(value.size()) > width) {
    SeqMessage("key_too_long", counter);
    Unlock(handle);
    return 0;
  }
  int start = 1;
  int length = width;
  if (format_name != nullptr) {
    if (static_cast<int>(std::strlen(format)) > width) {
      SeqMessage("format_too_long", format_name);
      Unlock(handle);
      return 0;
    }
    seq_fmt_field(format, &start, &length);
  }
  int result = length > 0 ? seq_increment(buffer, start, length) : 0;
  std::string stored = buffer;
  for (int i = 1; result != 0 && i < n; ++i) {
    result = seq_increment(stored.data(), start, length);
  }
  if (result == 0) {
    Unlock(handle);
    return 0;
  }
  if (RewriteAndUnlock(handle, row, stored)) return result;
  // The stepped value stayed unstored: it is no number to give out.
  PadInto(buffer, "", width);
  return 0;
}

// Cached getters: the value of a key once it has been found.
struct CachedKey {
  const char* name;
  int found = 0;
  char value[kSysdirValueLength + 1] = "";
};

bool g_cache_registered = false;

CachedKey g_sl_seq_cust{"SLSEQCUST"};
CachedKey g_pl_seq_supp{"PLSEQSUPP"};
CachedKey g_local_dec{"LOCALDEC"};
CachedKey g_cb_files_dd{"CBFILESDD"};
CachedKey g_sl_files_dd{"SLFILESDD"};
CachedKey g_pl_files_dd{"PLFILESDD"};
CachedKey g_op_files_dd{"OPFILESDD"};
CachedKey g_nl_files_dd{"NLFILESDD"};
CachedKey g_work_dd{"WORKDD"};
CachedKey g_ce_files_dd{"CEFILESDD"};
CachedKey g_nf_files_dd{"NFFILESDD"};
CachedKey g_sl_period{"SLPERIOD"};
CachedKey g_nl_year{"NLYEAR"};
CachedKey g_nl_base_curr{"NLBASECURR"};
CachedKey g_sl_curr_type{"SLCURRTYPE"};
CachedKey g_pl_curr_type{"PLCURRTYPE"};
CachedKey g_pl_year{"PLYEAR"};
CachedKey g_pl_period{"PLPERIOD"};
CachedKey g_sl_year{"SLYEAR"};
CachedKey g_nl_nfa_acc{"NLNFAACC"};
CachedKey g_base_curr{"BASECURR"};
CachedKey g_sl_bforward{"SLBFORWARD"};
CachedKey g_sl_mult_comp{"SLMULTCOMP"};
CachedKey g_pl_mult_comp{"PLMULTCOMP"};
CachedKey g_nl_mult_curr{"NLMULTCURR"};
CachedKey g_cu_country{"CUCOUNTRY"};
CachedKey g_sl_turnover{"SLTURNOVER"};
int g_cheque_width = 0;

CachedKey* const kCachedKeys[] = {
    &g_sl_seq_cust,  &g_pl_seq_supp, &g_local_dec,    &g_cb_files_dd,  &g_sl_files_dd,
    &g_pl_files_dd,  &g_op_files_dd, &g_nl_files_dd,  &g_work_dd,      &g_ce_files_dd,
    &g_nf_files_dd,  &g_sl_period,   &g_nl_year,      &g_nl_base_curr, &g_sl_curr_type,
    &g_pl_curr_type, &g_pl_year,     &g_pl_period,    &g_sl_year,      &g_nl_nfa_acc,
    &g_base_curr,    &g_sl_bforward, &g_sl_mult_comp, &g_pl_mult_comp, &g_nl_mult_curr,
    &g_cu_country,   &g_sl_turnover,
};

void RegisterCacheClear() {
  if (g_cache_registered) return;
  fw::onfinish(1, syskey_cache_clear);
  g_cache_registered = true;
}

// Reads the key while it has not been found; returns the cached value ("" while
// missing).
const char* Cached(CachedKey& key) {
  if (!key.found) {
    int not_found = 0;
    const char* value = fw::syskey(key.name, kDefaultFlags, nullptr, &not_found);
    if (!not_found) {
      std::snprintf(key.value, sizeof key.value, "%s", value);
      key.found = 1;
      RegisterCacheClear();
    } else {
      key.value[0] = '\0';
    }
  }
  return key.value;
}

int CachedIs(CachedKey& key, const char* text) { return fw::_scomp(Cached(key), text) == 0; }

int ValueIs(const char* name, const char* text) {
  return fw::_scomp(fw::syskey(name, kDefaultFlags, nullptr, nullptr), text) == 0;
}

// The VAT protocol key operations.
enum class VatOp { kNext, kReset, kCurrent };

// Protocol numbers taken ahead (vatprot_ahead_begin): per counter key the
// last number handed out and how many of the numbers after it, already
// written to the key, are still to hand out.
struct HeldProtocols {
  int last = 0;
  int left = 0;
  // A counter numbered as text (vatprot_ahead_text): the last number handed
  // out, in the counter's width.
  std::string text;
};
constexpr int kProtocolsAhead = 100;
struct ProtocolsAhead {
  bool on = false;
  std::string ledger;
  std::unordered_map<std::string, HeldProtocols> keys;
  std::vector<std::unordered_map<std::string, HeldProtocols>> marks;
  // A text counter could not be read or rewritten: a number went out blank.
  bool failed = false;
};
ProtocolsAhead g_ahead;

int NextProtocol(int value) { return value >= kVatProtLast ? 1 : value + 1; }

void ProtocolDigits(int value, char* digits, size_t size) {
  std::snprintf(digits, size, "%0*d", kVatProtDigits, value);
}

// One VAT protocol key operation; false when the key could not be had or
// written.
bool VatKeyOp(const std::string& key_name, VatOp op, char* buffer, int missing_action) {
  // Numbers taken ahead for this key are handed out without reading it: the
  // run's transaction holds its row.
  const bool ahead = op == VatOp::kNext && g_ahead.on && fw::dbi_in_transaction() &&
                     key_name.compare(0, g_ahead.ledger.size(), g_ahead.ledger) == 0;
  if (ahead) {
    auto it = g_ahead.keys.find(key_name);
    if (it != g_ahead.keys.end() && !it->second.text.empty()) {
      // Held as text until now (vatprot_ahead_text, a nested run): the same
      // numbers go on one by one.
      it->second.last = std::atoi(it->second.text.c_str());
      it->second.text.clear();
    }
    if (it != g_ahead.keys.end() && it->second.left > 0) {
      HeldProtocols& held = it->second;
      held.last = NextProtocol(held.last);
      --held.left;
      if (buffer != nullptr) ProtocolDigits(held.last, buffer, kVatProtDigits + 1);
      *fw::Geterrcode() = 0;
      return true;
    }
  }
  if (op == VatOp::kReset) g_ahead.keys.erase(key_name);
  const int handle = file_handle(kSysdirTable, kUpdateSlot);
  char* row = fw::Getsyrec();
  char key[kSysdirNameLength + 1];
  KeyOf(key_name.c_str(), key);
  const int lock = op == VatOp::kCurrent ? 0 : 1;
  int status;
  for (;;) {
    ARead(handle, fw::kReadDirect, key, 1, lock, row, kSysdirRowLength);
    status = *fw::Geterrcode();
    if (status != fw::kStatusRowLocked) break;
    AskOrWait("system_key_locked", key_name.c_str());
  }
  if (status < 0) {
    if (missing_action == 1) {
      fw::aborterr(fw::fmsg("system_key_missing", key_name.c_str(), nullptr));
    }
    if (missing_action == -1) fw::fpopmsg("system_key_missing", key_name.c_str(), nullptr);
    *fw::Geterrcode() = status;
    return false;
  }
  int value = std::atoi(ValueOf(row).c_str());
  if (op == VatOp::kNext) {
    value = NextProtocol(value);
  } else if (op == VatOp::kReset) {
    value = 0;
  }
  char digits[16];
  ProtocolDigits(value, digits, sizeof digits);
  if (buffer != nullptr) {
    std::memcpy(buffer, digits, kVatProtDigits);
    buffer[kVatProtDigits] = '\0';
  }
  if (op == VatOp::kCurrent) return true;
  if (!ahead) return RewriteAndUnlock(handle, row, digits);
  // The key takes the last of the numbers taken ahead; the ones not handed
  // out go back at vatprot_ahead_end. Writing it fails exactly when writing
  // one step would. Numbers given out before from memory are never given
  // again, whatever the key holds.
  auto held = g_ahead.keys.find(key_name);
  if (held != g_ahead.keys.end()) {
    value = NextProtocol(held->second.last);
    ProtocolDigits(value, digits, sizeof digits);
    if (buffer != nullptr) {
      std::memcpy(buffer, digits, kVatProtDigits);
      buffer[kVatProtDigits] = '\0';
    }
  }
  int end = value;
  for (int i = 1; i < kProtocolsAhead; ++i) end = NextProtocol(end);
  char end_digits[16];
  ProtocolDigits(end, end_digits, sizeof end_digits);
  if (!RewriteAndUnlock(handle, row, end_digits)) return false;
  g_ahead.keys[key_name] = HeldProtocols{value, kProtocolsAhead - 1, std::string()};
  return true;
}

// The letters completing the VAT protocol keys of `ledger`.
std::string VatLetters(const std::string& ledger, const char* letters) {
  const bool sales_or_purchase = ledger == "SL" || ledger == "PL";
  if (std::strcmp(syskey_setting("VATPROTSAM"), "YES") == 0) return sales_or_purchase ? "I" : "R";
  if (letters != nullptr && letters[0] != '\0') return std::string(1, letters[0]);
  return sales_or_purchase ? "IC" : "PR";
}

int VatProt(char* buffer, const char* ledger, const char* letters, VatOp op, int missing_action) {
  std::string code = ledger ? ledger : "";
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int result = -1;
  for (char letter : VatLetters(code, letters)) {
    if (!VatKeyOp(code + "LASTVP" + letter, op, buffer, missing_action)) result = 0;
  }
  return result;
}

// What a step of a counter key in a discrete transaction came to.
enum class DiscreteStep {
  kFailed,   // the key could not be read, or its rewrite failed
  kWritten,  // the value the step made was written
  kLeft,     // the step left the key as it was
};

// One step of key `name` inside a discrete transaction of its own, on a
// handle of its own (a locked row is read again at once): `step` gets the
// key's value (without trailing blanks) and returns true with the value to
// write back, or false to leave the key alone. The error cell keeps the
// status of the read or rewrite.
template <typename Step>
DiscreteStep DiscreteKeyStep(const char* name, Step step) {
  file_discrete_begin();
  int handle = -1;
  AOpen(SysdirPath().c_str(), nullptr, fw::kOpenUpdate, &handle, 1, 0);
  DiscreteStep result = DiscreteStep::kFailed;
  char row[kSysdirRowLength];
  if (handle >= 0 && ReadKeyRowLocked(handle, name, row, LockWait::kRetryAtOnce) >= 0) {
    std::string value = ValueOf(row);
    if (!step(&value)) {
      Unlock(handle);
      result = DiscreteStep::kLeft;
    } else if (RewriteAndUnlock(handle, row, value)) {
      result = DiscreteStep::kWritten;
    }
  }
  const int status = *fw::Geterrcode();
  if (handle >= 0) fw::dbi_close(handle, 0);
  file_discrete_commit();
  *fw::Geterrcode() = status;
  return result;
}

// Group numbers taken ahead for a run (nl_group_ahead_begin): NLGROUPNO is
// stepped by a block at a time in a discrete transaction of its own, and the
// block's numbers are handed out from memory in the order single steps give
// them. Blocks grow from 2 to 128 numbers, so a run of few journals leaves
// few numbers unused and a long run steps the key rarely.
constexpr const char* kGroupNoKey = "NLGROUPNO";
constexpr long long kGroupBlockFirst = 2;
constexpr long long kGroupBlockMost = 128;
struct GroupsAhead {
  bool on = false;
  std::string company;  // the company whose key the numbers are
  std::string last;     // the last number handed out (or the block's start)
  std::string stored;   // the key's value as this run's last block left it
  long long left = 0;   // the last block's numbers not yet handed out
  long long block = 0;  // the size of the last block (0: none taken yet)
};
GroupsAhead g_groups;

// A run that ends without nl_group_ahead_end (killed, aborted) leaves its
// block's unused numbers unused: a gap, as a rolled-back posting's number is.
void ForgetGroupsAhead() { g_groups = GroupsAhead{}; }
const fw::RunStateReset kForgetGroupsAhead(&ForgetGroupsAhead);

// The first `kGroupNoWidth` characters of a key value, blank-padded.
std::string GroupField(const std::string& value) {
  std::string field = value.substr(0, std::min(value.size(), static_cast<size_t>(kGroupNoWidth)));
  field.resize(static_cast<size_t>(kGroupNoWidth), ' ');
  return field;
}

bool GroupsAheadHere() { return g_groups.on && g_groups.company == fw::company_dir(); }

// The next group number of the held block, taking a new block when it is
// used up: 1 with the number in `buffer`, else 0 with `buffer` blank (the
// block could not be taken; the next call tries again).
int NextGroupAhead(char* buffer) {
  if (g_groups.left == 0) {
    const long long count =
        g_groups.block == 0 ? kGroupBlockFirst : std::min(g_groups.block * 2, kGroupBlockMost);
    std::string start, stored;
    const DiscreteStep result = DiscreteKeyStep(kGroupNoKey, [&](std::string* value) {
      if (value->size() < static_cast<size_t>(kGroupNoWidth)) {
        value->resize(static_cast<size_t>(kGroupNoWidth), ' ');
      }
      start = GroupField(*value);
      seq_advance(value->data(), 1, kGroupNoWidth, count);
      stored = GroupField(*value);
      return true;
    });
    if (result != DiscreteStep::kWritten) {
      PadInto(buffer, "", kGroupNoWidth);
      return 0;
    }
    g_groups.last = start;
    g_groups.stored = stored;
    g_groups.left = count;
    g_groups.block = count;
  }
  seq_advance(g_groups.last.data(), 1, kGroupNoWidth, 1);
  --g_groups.left;
  PadInto(buffer, g_groups.last, kGroupNoWidth);
  return 1;
}

}  // namespace

int syskey_mode_flags(const char* mode) {
  int flags = 1;
  if (mode != nullptr && mode[0] == '1') flags += 4;
  if (mode != nullptr && mode[0] != '\0' && mode[1] == '1') flags += 16;
  return flags;
}

// ---------------------------------------------------------------------------
// Reading

const char* syskey_val(const char* name, const char* mode) {
  return fw::syskey(name, syskey_mode_flags(mode), nullptr, nullptr);
}

int syskey_yes(const char* name, const char* mode) {
  return std::strcmp(syskey_val(name, mode), "YES") == 0 ? -1 : 0;
}

int syskey_int(const char* name, const char* mode) { return std::atoi(syskey_val(name, mode)); }

double syskey_real(const char* name, const char* mode) { return std::atof(syskey_val(name, mode)); }

namespace {

// Forgets what is kept when the company is another than the one kept for.
void KeepForCompany() {
  std::string company = fw::company_dir();
  if (g_settings.company != company) {
    ForgetSettings();
    g_settings.company = std::move(company);
  }
}

}  // namespace

const char* syskey_setting(const char* name) {
  const std::string key = SettingName(name);
  KeepForCompany();
  // Only settings are kept: a kept value answers without looking the name
  // up among them (routines ask for some of them once per line).
  auto it = g_settings.values.find(key);
  if (it != g_settings.values.end()) return it->second.c_str();
  if (!IsRunSetting(key)) return syskey_val(name, "00");
  // Keys written through the framework are followed from the first value
  // kept on.
  fw::set_syskey_write_hook(&SettingWritten);
  return g_settings.values.emplace(key, syskey_val(name, "00")).first->second.c_str();
}

int syskey_setting_get(const char* name, char* destination) {
  const std::string key = SettingName(name);
  if (!IsRunSetting(key)) return syskey_get(name, destination);
  KeepForCompany();
  auto it = g_settings.got.find(key);
  if (it == g_settings.got.end()) {
    fw::set_syskey_write_hook(&SettingWritten);
    char value[kSysdirValueLength + 1] = "";
    std::optional<std::string> kept;
    if (syskey_get(name, value)) kept = value;
    it = g_settings.got.emplace(key, std::move(kept)).first;
  }
  if (!it->second) return 0;
  std::snprintf(destination, kSysdirValueLength + 1, "%s", it->second->c_str());
  return -1;
}

const char* syskey_str(const char* name) {
  return fw::syskey(name, kDefaultFlags, nullptr, nullptr);
}

int syskey_get(const char* name, char* destination) {
  int not_found = 0;
  const char* value = fw::syskey(name, kDefaultFlags, nullptr, &not_found);
  if (not_found) return 0;
  std::snprintf(destination, kSysdirValueLength + 1, "%s", value);
  return -1;
}

int syskey_exists(const char* name) {
  int not_found = 0;
  fw::syskey(name, kDefaultFlags, nullptr, &not_found);
  return not_found ? 0 : -1;
}

int syskeys_needed(const char* name, ...) {
  va_list names;
  va_start(names, name);
  int result = -1;
  for (const char* key = name; key != nullptr; key = va_arg(names, const char*)) {
    if (!syskey_exists(key)) {
      fw::fpopmsg("no_system_key", key, nullptr);
      result = 0;
      break;
    }
  }
  va_end(names);
  return result;
}

int sysdir_handle(int op, int value) {
  switch (op) {
    case 1:
      AOpen(SysdirPath().c_str(), nullptr, value, &g_sysdir_handle, 1, 0);
      if (g_sysdir_handle < 0) {
        g_sysdir_handle = -1;
      } else {
        handle_watch_close(&g_sysdir_handle, nullptr);
      }
      break;
    case 2:
      if (g_sysdir_handle != -1) {
        *fw::Geterrcode() = fw::dbi_close(g_sysdir_handle, 0);
        g_sysdir_handle = -1;
      }
      break;
    case 4:
      g_sysdir_handle = value;
      if (value >= 0) handle_watch_close(&g_sysdir_handle, nullptr);
      break;
    default:
      break;
  }
  return g_sysdir_handle;
}

// ---------------------------------------------------------------------------
// Writing and counting

const char* sysdir_read_upd(const char* name, char* row, int* not_found) {
  const int status =
      ReadKeyRowLocked(file_handle(kSysdirTable, kUpdateSlot), name, row, LockWait::kSleep);
  if (not_found != nullptr) *not_found = status == fw::kStatusMissing ? 1 : 0;
  std::snprintf(g_read_value, sizeof g_read_value, "%s", ValueOf(row).c_str());
  *fw::Geterrcode() = status;
  return g_read_value;
}

int syskey_put(const char* name, const char* value) {
  char row[kSysdirRowLength];
  sysdir_read_upd(name, row, nullptr);
  if (*fw::Geterrcode() < 0) return 0;
  // A value the database refused is not stored: a counter stepped through
  // here would otherwise give its number out again.
  return RewriteAndUnlock(file_handle(kSysdirTable, kUpdateSlot), row, value ? value : "") ? -1 : 0;
}

int syskey_set_asking(const char* name, const char* value, const char* locked_id) {
  const int handle = file_handle(kSysdirTable, kUpdateSlot);
  char row[kSysdirRowLength];
  const int status = ReadKeyRowLocked(handle, name, row, LockWait::kAskUser, locked_id);
  if (status == fw::kStatusMissing) {
    PutValue(row, value ? value : "");
    SettingWritten(name);
    return AWrite(handle, row, kSysdirRowLength, 0) >= 0 ? -1 : 0;
  }
  if (status < 0) return 0;
  return RewriteAndUnlock(handle, row, value ? value : "") ? -1 : 0;
}

int seq_increment(char* text, int start, int length) {
  if (text == nullptr || length <= 0) return 0;
  const int size = static_cast<int>(std::strlen(text));
  const int first = std::max(start, 1) - 1;
  const int last = std::min(start - 1 + length, size) - 1;
  int result = 0;
  for (int i = last; i >= first; --i) {
    char& c = text[i];
    bool wrapped;
    if (c >= 'a' && c <= 'z') {
      wrapped = c == 'z';
      c = wrapped ? 'a' : static_cast<char>(c + 1);
      result = 1;
    } else if (c >= 'A' && c <= 'Z') {
      wrapped = c == 'Z';
      c = wrapped ? 'A' : static_cast<char>(c + 1);
      result = -1;
    } else if (c >= '0' && c <= '9') {
      wrapped = c == '9';
      c = wrapped ? '0' : static_cast<char>(c + 1);
      result = -1;
    } else {
      continue;
    }
    if (!wrapped) break;
  }
  return result;
}

void seq_advance(char* text, int start, int length, long long count) {
  if (text == nullptr || length <= 0 || count <= 0) return;
  const int size = static_cast<int>(std::strlen(text));
  const int first = std::max(start, 1) - 1;
  const int last = std::min(start - 1 + length, size) - 1;
  unsigned long long carry = static_cast<unsigned long long>(count);
  for (int i = last; i >= first && carry > 0; --i) {
    char& c = text[i];
    char base;
    unsigned radix;
    if (c >= 'a' && c <= 'z') {
      base = 'a';
      radix = 26;
    } else if (c >= 'A' && c <= 'Z') {
      base = 'A';
      radix = 26;
    } else if (c >= '0' && c <= '9') {
      base = '0';
      radix = 10;
    } else {
      continue;
    }
    const unsigned long long place = static_cast<unsigned long long>(c - base) + carry;
    c = static_cast<char>(base + static_cast<char>(place % radix));
    carry = place / radix;
  }
}

void seq_fmt_field(const char* format, int* start, int* length) {
  const std::string text = format ? format : "";
  const size_t first = text.find('#');
  if (first == std::string::npos) {
    *start = static_cast<int>(text.size()) + 1;
    *length = 0;
    return;
  }
  size_t end = first;
  while (end < text.size() && text[end] == '#') ++end;
  *start = static_cast<int>(first) + 1;
  *length = static_cast<int>(end - first);
}

int syskey_next(const char* name, char* buffer, int width) {
  return StepCounter(file_handle(kSysdirTable, kUpdateSlot), LockWait::kSleep, name, nullptr,
                     buffer, width, 1);
}

int syskey_next_fmt(const char* counter, const char* format, char* buffer, int width) {
  return StepCounter(file_handle(kSysdirTable, kUpdateSlot), LockWait::kSleep, counter, format,
                     buffer, width, 1);
}

int syskey_next_fmt_n(const char* counter, const char* format, char* buffer, int width, int n) {
  return StepCounter(file_handle(kSysdirTable, kUpdateSlot), LockWait::kSleep, counter, format,
                     buffer, width, n < 1 ? 1 : n);
}

int syskey_next_fmt_open(const char* counter, const char* format, char* buffer, int width) {
  const bool discrete = UsingMasterDb();
  if (discrete) file_discrete_begin();
  int handle = -1;
  AOpen(SysdirPath().c_str(), nullptr, fw::kOpenUpdate, &handle, 1, 0);
  const int result = StepCounter(handle, LockWait::kAskUser, counter, format, buffer, width, 1);
  const int status = *fw::Geterrcode();
  if (handle >= 0) fw::dbi_close(handle, 0);
  if (discrete) file_discrete_commit();
  *fw::Geterrcode() = status;
  return result;
}

int seq_next_text(const char* text, const char* format_name, char* destination, int width) {
  char format[kSysdirValueLength + 2] = "";
  if (!syskey_get(format_name, format)) {
    SeqMessage("system_key_missing", format_name);
    return 0;
  }
  if (static_cast<int>(std::strlen(format)) > width) {
    SeqMessage("format_too_long", format_name);
    return 0;
  }
  std::vector<char> buffer(static_cast<size_t>(std::max(width, 0)) + 1);
  PadInto(buffer.data(), text ? text : "", width);
  int start = 1;
  int length = 0;
  seq_fmt_field(format, &start, &length);
  const int result = length > 0 ? seq_increment(buffer.data(), start, length) : 0;
  if (result != 0) std::memcpy(destination, buffer.data(), buffer.size());
  return result;
}

int syskey_msgs(int op, int value) {
  if (op == 1) g_syskey_msgs = value;
  if (op == 2) g_syskey_msgs = 1;
  return g_syskey_msgs;
}

int syskey_next_discrete(const char* name, char* buffer, int width) {
  std::string stepped;
  const DiscreteStep result = DiscreteKeyStep(name, [&](std::string* value) {
    if (static_cast<int>(value->size()) < width) value->resize(static_cast<size_t>(width), ' ');
    seq_increment(value->data(), 1, width);
    stepped = *value;
    return true;
  });
  // A value whose rewrite failed stays with the key: handing it out would
  // give the same number again on the next step.
  PadInto(buffer, result == DiscreteStep::kWritten ? stepped : std::string(), width);
  return result == DiscreteStep::kWritten ? 1 : 0;
}

const char* nl_group_no(const char* ledger) {
  std::string code = ledger ? ledger : "";
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool numbered = code.empty();
  if (!numbered && syskey_yes("NL_INSTAL", "00")) {
    if (code == "sl") {
      numbered = syskey_yes("SLNLPOST", "00");
    } else if (code == "pl") {
      numbered = syskey_yes("PLNLPOST", "00");
    } else if (code == "cb") {
      numbered = syskey_yes("CBNLPOST", "00");
    } else {
      numbered = true;
    }
  }
  if (!numbered) {
    std::snprintf(g_group_no, sizeof g_group_no, "UNDEFGROUP");
    return g_group_no;
  }
  char buffer[kGroupNoWidth + 1];
  int stepped = 0;
  if (!UsingMasterDb()) {
    stepped = syskey_next(kGroupNoKey, buffer, kGroupNoWidth);
  } else if (GroupsAheadHere()) {
    stepped = NextGroupAhead(buffer);
  } else {
    stepped = syskey_next_discrete(kGroupNoKey, buffer, kGroupNoWidth);
  }
  // A number that was not stepped and stored is not this run's to use: the
  // group number stays blank, as a posting file without a group number has
  // it, and posting numbers the group itself.
  if (stepped == 0) PadInto(buffer, "", kGroupNoWidth);
  std::snprintf(g_group_no, sizeof g_group_no, "%s", buffer);
  return g_group_no;
}

bool nl_group_ahead_begin() {
  if (g_groups.on) return false;
  g_groups = GroupsAhead{};
  // Only where the key's step commits on its own whatever the caller's
  // transaction does: PostgreSQL runs a discrete transaction on a
  // connection of its own. SQLite's joins the caller's open transaction,
  // whose rollback would take a block back while its numbers were still
  // handed out from memory.
  const std::string engine = fw::company_engine();
  if (!UsingMasterDb() || engine.empty() || engine == "sqlite") return false;
  g_groups.on = true;
  g_groups.company = fw::company_dir();
  return true;
}

void nl_group_ahead_end() {
  const GroupsAhead held = g_groups;
  g_groups = GroupsAhead{};
  if (!held.on || held.left == 0 || held.company != fw::company_dir()) return;
  // Put back only when the key still stands where this run's last block
  // left it: once another run has stepped it, the numbers after it are
  // that run's, and the unused ones stay a gap.
  DiscreteKeyStep(kGroupNoKey, [&](std::string* value) {
    if (GroupField(*value) != held.stored) return false;
    if (value->size() < static_cast<size_t>(kGroupNoWidth)) {
      value->resize(static_cast<size_t>(kGroupNoWidth), ' ');
    }
    value->replace(0, static_cast<size_t>(kGroupNoWidth), held.last);
    return true;
  });
}

int vatprot_next(char* buffer, const char* ledger, const char* letters, int missing_action) {
  return VatProt(buffer, ledger, letters, VatOp::kNext, missing_action);
}

void vatprot_ahead_begin(const char* ledger) {
  g_ahead = ProtocolsAhead{};
  g_ahead.on = true;
  g_ahead.ledger = ledger ? ledger : "";
  for (char& c : g_ahead.ledger) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  g_ahead.ledger += "LASTVP";
}

int vatprot_ahead_end() {
  int result = -1;
  const int handle = file_handle(kSysdirTable, kUpdateSlot);
  if (g_ahead.failed) result = 0;
  for (const auto& [key_name, held] : g_ahead.keys) {
    if (held.left == 0) continue;
    // The key goes back to the last number handed out, as stepping it once
    // for each would have left it.
    char key[kSysdirNameLength + 1];
    KeyOf(key_name.c_str(), key);
    char row[kSysdirRowLength];
    char digits[16];
    ProtocolDigits(held.last, digits, sizeof digits);
    const std::string value = held.text.empty() ? std::string(digits) : held.text;
    if (ARead(handle, fw::kReadDirect, key, 1, 1, row, kSysdirRowLength) < 0 ||
        !RewriteAndUnlock(handle, row, value)) {
      result = 0;
    }
  }
  g_ahead = ProtocolsAhead{};
  return result;
}

void vatprot_ahead_drop() { g_ahead = ProtocolsAhead{}; }

bool vatprot_ahead_active() { return g_ahead.on; }

int vatprot_ahead_text(const char* name, int width, char* buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
  if (!g_ahead.on || !fw::dbi_in_transaction() || name == nullptr || width <= 0) return 0;
  const std::string key_name = name;
  auto give = [&](HeldProtocols& held) {
    seq_advance(held.text.data(), 1, width, 1);
    --held.left;
    if (buffer != nullptr) std::snprintf(buffer, static_cast<size_t>(width) + 1, "%s", held.text.c_str());
    return -1;
  };
  auto it = g_ahead.keys.find(key_name);
  if (it != g_ahead.keys.end() && it->second.text.empty()) {
    // Held as a protocol number until now (vatprot_next): the same numbers
    // go on as text.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*d", width, it->second.last);
    it->second.text = digits;
  }
  if (it != g_ahead.keys.end() && it->second.left > 0) return give(it->second);
  // A new block: a key not yet on file starts at 0, as the batch numbering
  // starts it. The key is read with lock and stepped a hundred at once; its
  // row stays locked to the transaction.
  if (!syskey_exists(name) && fw::syskey_write(name, std::string(static_cast<size_t>(width), '0').c_str()) != 0) {
    g_ahead.failed = true;
    return 0;
  }
  const int handle = file_handle(kSysdirTable, kUpdateSlot);
  char row[kSysdirRowLength];
  if (ReadKeyRowLocked(handle, name, row, LockWait::kAskUser, "system_key_locked") < 0) {
    g_ahead.failed = true;
    return 0;
  }
  HeldProtocols held;
  if (it != g_ahead.keys.end()) {
    // Numbers given out before from memory are never given again, whatever
    // the key holds.
    held.text = it->second.text;
  } else {
    // The value left-justified in the counter's width, as the batch
    // numbering reads it.
    char value[kSysdirRowLength];
    std::snprintf(value, sizeof value, "%-*.*s", width, width, row + kSysdirValueOffset);
    held.text = value;
  }
  std::string end = held.text;
  seq_advance(end.data(), 1, width, kProtocolsAhead);
  if (!RewriteAndUnlock(handle, row, end)) {
    g_ahead.failed = true;
    return 0;
  }
  held.left = kProtocolsAhead;
  return give(g_ahead.keys[key_name] = held);
}

void vatprot_ahead_mark() {
  if (g_ahead.on) g_ahead.marks.push_back(g_ahead.keys);
}

void vatprot_ahead_release() {
  if (g_ahead.on && !g_ahead.marks.empty()) g_ahead.marks.pop_back();
}

void vatprot_ahead_undo() {
  if (!g_ahead.on || g_ahead.marks.empty()) return;
  g_ahead.keys = std::move(g_ahead.marks.back());
  g_ahead.marks.pop_back();
}

int vatprot_reset(const char* ledger, int missing_action) {
  char buffer[kVatProtDigits + 1];
  return VatProt(buffer, ledger, nullptr, VatOp::kReset, missing_action);
}

int vatprot_current(const char* ledger) {
  char buffer[kVatProtDigits + 1];
  return VatProt(buffer, ledger, nullptr, VatOp::kCurrent, 1);
}

// ---------------------------------------------------------------------------
// Named getters

int sl_seq_cust() { return CachedIs(g_sl_seq_cust, "YES"); }
int pl_seq_supp() { return CachedIs(g_pl_seq_supp, "YES"); }
int local_dec() { return std::atoi(Cached(g_local_dec)); }
int op_installed() { return ValueIs("OP_INSTAL", "YES"); }
int ei_or_eo_installed() { return ValueIs("EI_INSTAL", "YES") || ValueIs("EO_INSTAL", "YES"); }
const char* cb_files_dd() { return Cached(g_cb_files_dd); }
const char* sl_files_dd() { return Cached(g_sl_files_dd); }
const char* pl_files_dd() { return Cached(g_pl_files_dd); }
const char* op_files_dd() { return Cached(g_op_files_dd); }
const char* nl_files_dd() { return Cached(g_nl_files_dd); }
const char* work_dd() { return Cached(g_work_dd); }
const char* ce_files_dd() { return Cached(g_ce_files_dd); }
const char* nf_files_dd() { return Cached(g_nf_files_dd); }
const char* sl_period() { return Cached(g_sl_period); }
const char* nl_period() { return syskey_str("NLPERIOD"); }
const char* nl_year() { return Cached(g_nl_year); }
const char* nl_base_curr() { return Cached(g_nl_base_curr); }
const char* sl_curr_type() { return Cached(g_sl_curr_type); }
const char* pl_curr_type() { return Cached(g_pl_curr_type); }
const char* pl_year() { return Cached(g_pl_year); }
const char* pl_period() { return Cached(g_pl_period); }
const char* sl_year() { return Cached(g_sl_year); }
const char* nl_nfa_acc() { return Cached(g_nl_nfa_acc); }

const char* base_curr() {
  if (!g_base_curr.found) {
    Cached(g_base_curr);
    if (g_base_curr.value[0] == '\0') {
      int not_found = 0;
      const char* value = fw::syskey("NLBASECURR", kDefaultFlags, nullptr, &not_found);
      std::snprintf(g_base_curr.value, sizeof g_base_curr.value, "%s", value);
      g_base_curr.found = g_base_curr.value[0] != '\0' ? 1 : 0;
    }
  }
  return g_base_curr.value;
}

int cheque_no_width() {
  if (g_cheque_width == 0) {
    const int width = syskey_int("CECHEQNUM", "00");
    g_cheque_width = width >= 1 && width <= 10 ? width : 6;
    RegisterCacheClear();
  }
  return g_cheque_width;
}

int sl_bforward() { return CachedIs(g_sl_bforward, "YES"); }
int sl_mult_comp() { return CachedIs(g_sl_mult_comp, "YES"); }
int pl_mult_comp() { return CachedIs(g_pl_mult_comp, "YES"); }
int nl_mult_curr() { return CachedIs(g_nl_mult_curr, "YES"); }
int cb_installed() { return ValueIs("CB_INSTAL", "YES"); }
int nl_installed() { return ValueIs("NL_INSTAL", "YES"); }
int nl_installed_yes() { return syskey_yes("NL_INSTAL", "00"); }
int cheq_lang_on() { return syskey_yes("CHEQLANG", "00"); }
int cu_country_aus() {
  Cached(g_cu_country);
  return g_cu_country.found && fw::_scomp(g_cu_country.value, "AUS") == 0 ? 1 : 0;
}

int sl_turnover_on() {
  Cached(g_sl_turnover);
  return g_sl_turnover.found && fw::_scomp(g_sl_turnover.value, "YES") == 0 ? 1 : 0;
}

int st_lifo_fifo() {
  const char* value = syskey_val("STLIFOFIFO", "00");
  return fw::_scomp(value, "FIFO") == 0 || fw::_scomp(value, "LIFO") == 0 ? 1 : 0;
}

int st_serial_fifo_lifo() {
  const int status = *fw::Geterrcode();
  const int result = syskey_yes("STPSERIAL", "00") && st_lifo_fifo() ? -1 : 0;
  *fw::Geterrcode() = status;
  return result;
}

int po_nr_vat() { return syskey_yes("PONRVAT", "00"); }
int po_bat_vat() { return syskey_yes("POBATVAT", "00"); }

int ba_local_format() {
  return ValueIs("BA_INSTAL", "YES") && ValueIs("BAFORMAT", "LOCAL") ? 1 : 0;
}

void syskey_cache_clear() {
  for (CachedKey* key : kCachedKeys) {
    key->found = 0;
    key->value[0] = '\0';
  }
  g_cheque_width = 0;
  g_cache_registered = false;
}

// ---------------------------------------------------------------------------
// Other members

int dict_field_exists(const char* table, const char* column) {
  fw::DbDescription* description = nullptr;
  const int found = fw::fieldenq(table, &description, column, nullptr);
  if (description != nullptr) fw::db_undescribe(description);
  return found == 1 ? 1 : 0;
}

const char* strip_hyphens(const char* text) {
  size_t n = 0;
  for (const char* p = text ? text : ""; *p != '\0' && n < sizeof g_stripped - 1; ++p) {
    if (*p != '-') g_stripped[n++] = *p;
  }
  g_stripped[n] = '\0';
  return g_stripped;
}

void cb_syskeys_hook(int /*handle*/, char* /*buffer*/) {}

int check_min_max_text(const char* name, const char* text, int* minimum, int* maximum) {
  *minimum = 0;
  *maximum = 0;
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text ? text : "";; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  if (words.empty()) return 1;
  auto number = [&](const std::string& w, int* out) {
    for (char c : w) {
      if (c < '0' || c > '9') {
        fw::fpopmsg("contains_non_digit", name, nullptr);
        return false;
      }
    }
    if (w.size() >= 5) {
      fw::fpopmsg("greater_than_max", name, nullptr);
      return false;
    }
    *out = std::atoi(w.c_str());
    return true;
  };
  if (!number(words[0], minimum)) return 0;
  if (words.size() < 2) {
    fw::fpopmsg("two_values_needed", name, nullptr);
    return 0;
  }
  if (!number(words[1], maximum)) return 0;
  if (*maximum != 0 && *maximum < *minimum) {
    fw::fpopmsg("mrfences_invalid", name, nullptr);
    return 0;
  }
  return 1;
}

int check_mrreqstat(const char* text, const char* other) {
  for (const char* p = text ? text : ""; *p != '\0'; ++p) {
    if (*p == ' ') continue;
    if (std::strchr("01234", *p) == nullptr) {
      fw::fpopmsg("invalid_MRREQSTAT", nullptr);
      return 0;
    }
    if (*p == '0' && other != nullptr && other[0] == '0') {
      fw::fpopmsg("both_zero", nullptr);
      return 0;
    }
  }
  return 1;
}

}  // namespace tp
