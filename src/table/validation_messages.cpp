/*
 * Routes validation messages to a pop-up, the log, both or neither, and reads the project records
 * that go with them. Delivery mode and last message are shared state: msg_set_mode chooses the
 * route, every msg_send follows it and replaces the kept record, and the end of the run resets
 * both. msg_popup_or_log bypasses that state and takes its route from its own flags. The remaining
 * functions turn result codes into message ids, warn on a level threshold, find a project's value
 * in force on a date, and extract text from fixed record offsets.
 */
#include "table/validation_messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/general_helpers.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "nominal/account_filters.h"
#include "salesdocs/ship_flag.h"
#include "table/key_codecs.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Catalogue number of the project status history "prsh.m".
constexpr int kPrshTable = 341;
constexpr int kPrshSlot = 2;
constexpr int kProjectCodeWidth = 20;

enum class Delivery { kPopup, kLog, kBoth, kKeep };

Delivery g_delivery = Delivery::kPopup;
MsgRecord g_last;

void ResetRouter() {
  g_delivery = Delivery::kPopup;
  g_last = MsgRecord();
}

// Called after each change of the shared state, so that neither the mode nor the kept record
// outlasts the run.
void WatchRun() { fw::onfinish(1, ResetRouter); }

// The message text of a record with its first nine arguments.
std::string RecordText(const MsgRecord& record) {
  std::vector<std::string> args(record.args.begin(),
                                record.args.begin() + std::min(record.arg_count, kMsgShownArgs));
  return fw::message_text(record.id, args);
}

int ShowPopup(const MsgRecord& record) {
  const char* a[kMsgShownArgs] = {};
  for (int i = 0; i < kMsgShownArgs; ++i) {
    // Unused places stay null, and the first null ends the framework's argument list; the extra
    // null after a[8] ends it when all nine are used.
    a[i] = i < record.arg_count ? record.args[static_cast<size_t>(i)].c_str() : nullptr;
  }
  return fw::fpopmsg(record.id.c_str(), a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                     nullptr);
}

void WriteLog(const MsgRecord& record) {
  std::string text = RecordText(record);
  log_header(text.c_str(), nullptr);
}

// Collects const char* arguments up to a null or empty one, at most `limit`.
void CollectArgs(va_list ap, MsgRecord* record, int limit) {
  while (const char* arg = va_arg(ap, const char*)) {
    // An empty argument ends the list as a null does: "A", "", "B" keeps only "A". Callers must
    // still pass a closing null, because arguments beyond the limit are read and dropped until one
    // is met.
    if (*arg == '\0') break;
    if (record->arg_count < limit) {
      record->args[static_cast<size_t>(record->arg_count++)] = arg;
    }
  }
}

// Runs the current delivery on `record` and keeps it.
int Deliver(const MsgRecord& record) {
  // Stays 0 when no pop-up is shown, so log-only and keep-only deliveries return 0.
  int result = 0;
  switch (g_delivery) {
    case Delivery::kPopup:
      result = ShowPopup(record);
      break;
    case Delivery::kLog:
      WriteLog(record);
      break;
    case Delivery::kBoth:
      WriteLog(record);
      result = ShowPopup(record);
      break;
    case Delivery::kKeep:
      break;
  }
  g_last = record;
  WatchRun();
  return result;
}

}  // namespace

void msg_set_mode(int log_flag, int popup_flag) {
  if (log_flag && popup_flag) {
    g_delivery = Delivery::kBoth;
  } else if (popup_flag) {
    g_delivery = Delivery::kPopup;
  } else if (log_flag) {
    g_delivery = Delivery::kLog;
  } else {
    g_delivery = Delivery::kKeep;
  }
  WatchRun();
}

int msg_send(int code, const char* id, ...) {
  MsgRecord record;
  record.code = code;
  // A null id becomes empty text, since std::string cannot be built from null; a longer id is cut
  // to kMsgIdLength.
  record.id = std::string(id ? id : "").substr(0, kMsgIdLength);
  va_list ap;
  va_start(ap, id);
  CollectArgs(ap, &record, kMsgArgSlots);
  va_end(ap);
  return Deliver(record);
}

// The reference is to the live record, which the next msg_send overwrites; copy it to keep it
// longer.
const MsgRecord& msg_last() { return g_last; }

int msg_last_code() { return g_last.code; }

int msg_popup_or_log(int popup_flag, int log_flag, const char* id, ...) {
  MsgRecord record;
  record.id = id ? id : "";
  va_list ap;
  va_start(ap, id);
  CollectArgs(ap, &record, kMsgShownArgs);
  va_end(ap);
  int result = 0;
  if (popup_flag) result = ShowPopup(record);
  if (log_flag) {
    WriteLog(record);
    // Logging discards the pop-up's answer: with both flags set the user sees the pop-up, but the
    // caller gets 0.
    result = 0;
  }
  return result;
}

const char* msg_result_id(int code) {
  // The code is the index, so the order is fixed and new ids go at the end. Codes 18 to 20 and 23
  // to 25 share the same three ids; 0, negatives and 26 upwards give "unknown_err".
  static const char* const kIds[] = {nullptr,
                                     "bad_s_e_date",
                                     "length_code",
                                     "length_detail",
                                     "bad_s_e_period",
                                     "bad_start_period",
                                     "bad_end_period",
                                     "bad_preg",
                                     "bad_prie",
                                     "bad_chrgind",
                                     "low_entry",
                                     "consecutive",
                                     "expense_resource",
                                     "period_year",
                                     "expres_ordering",
                                     "analyse",
                                     "level_range",
                                     "dup_level",
                                     "valid_validate",
                                     "valid_mandatory",
                                     "value_fieldlen",
                                     "analres_blank",
                                     "enter_uv",
                                     "valid_validate",
                                     "valid_mandatory",
                                     "value_fieldlen"};
  constexpr int kCount = static_cast<int>(sizeof kIds / sizeof kIds[0]);
  if (code < 1 || code >= kCount) return "unknown_err";
  return kIds[code];
}

int msg_show_lengths(int code) {
  // Code 0 means the caller has no code of its own, so the one held by ship_flag is used.
  if (code == 0) code = ship_flag(0, 0);
  const char* id = msg_result_id(code);
  // Only these two messages carry a length: code 2 shows the first length from code_split, code 3
  // the second.
  if (code == 2 || code == 3) {
    int first = 0, second = 0;
    code_split(0, nullptr, &first, &second);
    char length[16];
    std::snprintf(length, sizeof length, "%d", code == 2 ? first : second);
    std::string text = fw::fmsg(id, length, nullptr);
    std::string press = fw::fmsg("press_return", nullptr);
    return fw::poplist(text.c_str(), press.c_str(), nullptr);
  }
  return fw::fpopmsg(id, nullptr);
}

int pr_warn_level(int level, char threshold) {
  // The level is clamped to one digit so it can be compared with the threshold as a character: 12
  // becomes '9', -3 becomes '0'. Level 4 against threshold '5' returns 0 before the application is
  // switched, which keeps saveapp and restapp paired.
  char digit = static_cast<char>('0' + (level < 0 ? 0 : level > 9 ? 9 : level));
  if (digit < threshold) return 0;
  fw::saveapp();
  fw::setapp("pr", "pr_valid_set_up", 0);
  char digit_text[2] = {digit, '\0'};
  char threshold_text[2] = {threshold, '\0'};
  int result = msg_send(kWarnLevelCode, "warn_level", digit_text, threshold_text, nullptr);
  fw::restapp();
  return result;
}

int pr_warn_set(int level, char threshold, int log_flag, int popup_flag) {
  // The mode stays in force for later sends, even when the level is too low to warn.
  msg_set_mode(log_flag, popup_flag);
  return pr_warn_level(level, threshold);
}

// Walks the project's rows and keeps the latest one dated on or before `date`. `output` must hold
// kPrshValueWidth + 1 bytes and stays empty when no row qualifies.
void prsh_effective_value(const char* code, const char* date, char* output) {
  output[0] = '\0';
  int best = 0;
  int wanted = fw::datchk(date ? date : "");
  char project[kProjectCodeWidth + 1];
  std::snprintf(project, sizeof project, "%s", code ? code : "");
  char key[kMaxKeyLength + 1] = {};
  rk_pack_20c(key, project);
  char row[kPrshRowLength];
  char mode_letter = 'D';
  while (file_read(kPrshTable, kPrshSlot, mode_letter, 1, key, 0, row, 0)) {
    // Set before any `continue`, so that a skipped row still moves the scan on; another direct
    // read would return the same row again.
    mode_letter = 'N';
    char row_code[kProjectCodeWidth + 1];
    rk_unpack_20c(row, row_code);
    char padded[kProjectCodeWidth + 1];
    // The code is padded with blanks to the full 20 characters, so a short code cannot match a
    // longer one that begins with it. The first row of another project ends the scan.
    std::snprintf(padded, sizeof padded, "%-*.*s", kProjectCodeWidth, kProjectCodeWidth, project);
    if (std::strncmp(row_code, padded, kProjectCodeWidth) != 0) break;
    if (row[kPrshReferenceOffset] == '\0' || row[kPrshReferenceOffset] == ' ') continue;
    char effective[9];
    std::snprintf(effective, sizeof effective, "%.8s", row + kPrshDateOffset);
    int day = fw::datchk(effective);
    // With days 90, 95, 95 and 110 and a wanted day of 100, the second 95 wins, because an equal
    // day replaces the earlier find.
    if (day >= best && day <= wanted) {
      best = day;
      std::snprintf(output, kPrshValueWidth + 1, "%.*s", kPrshValueWidth, row + kPrshValueOffset);
    }
  }
}

void pr_field_append(int field, const char* record, char* text, int size) {
  // Indexed by field number less one, not in record order: field 1 starts at 21 and field 2 at 0.
  // Each field is copied up to its null byte.
  static constexpr int kOffsets[] = {21, 0, 32, 43, 54, 71, 82, 103, 124};
  if (field < 1 || field > 9 || size <= 0) return;
  size_t used = std::strlen(text);
  if (static_cast<int>(used) >= size - 1) return;
  // `size` is the whole buffer, so only the rest is offered: with size 10 and 7 characters
  // present, at most 2 are added before the terminator.
  std::snprintf(text + used, static_cast<size_t>(size) - used, "%s", record + kOffsets[field - 1]);
}

void pr_codes_join(const char* record, char* output) {
  // An empty one-character field stands as a blank, so that every pattern
  // character keeps its place.
  auto at = [record](int offset) { return record[offset] == '\0' ? ' ' : record[offset]; };
  // Fills nine characters and a terminator, so `output` needs 10 bytes. The sources are offset 46,
  // then every second byte from 48 to 62.
  output[0] = at(46);
  for (int i = 0; i < 8; ++i) output[1 + i] = at(48 + 2 * i);
  output[9] = '\0';
}

}  // namespace tp
