/*
 * Hands out the references of numbered ranges one at a time, and counts beforehand whether enough
 * are left. Both jobs read the range's header row, then go through its detail rows until one is
 * valid for the date, not used up and acceptable in date order. The two rows stay in file-level
 * buffers from which the helpers take mask, prefix, number position and limits, so the helpers
 * depend on the rows having been read first. g_work carries a reference into and out of the
 * alphanumeric step. A separate browse lets the user choose an interest category.
 */
#include "foundation/refno.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/sleep.h"
#include "framework/user.h"
#include "maintenance/mask_step.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kRangeKeyLength = 20;
constexpr int kDetailKeyLength = 33;
constexpr int kReferenceMax = 21;

// The rows of the current call (cleared at its start) and the work text.
char g_header[kRefnoHeaderLength];
char g_detail[kRefnoDetailLength];
char g_alloc[kRefnoAllocLength];
std::string g_work;

// Copied bytewise because an int in a row may start at an odd offset, such as 107 in the log row,
// where a direct int access could be misaligned.
int GetInt(const char* row, int offset) {
  int v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

void PutInt(char* row, int offset, int v) { std::memcpy(row + offset, &v, sizeof v); }

// Stops at the first NUL or at `width`, so a field filled to its last byte is still read within
// its bounds.
std::string Field(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}

// Clears the whole field first, so a shorter text leaves nothing of the old one behind. At most
// width - 1 characters are copied, which keeps a closing NUL: width 3 holds a two-character
// ledger.
void PutField(char* row, int offset, int width, const std::string& text) {
  std::memset(row + offset, 0, static_cast<size_t>(width));
  std::memcpy(row + offset, text.data(), std::min(text.size(), static_cast<size_t>(width - 1)));
}

std::string NoBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

std::string Trim(const std::string& text) {
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

// A negative offset or length counts as 0, since both are turned into size_t later, where a
// negative value would become a huge one.
int NumberOffset() { return std::max(0, GetInt(g_header, refno_header::kNumberOffset)); }
int NumberLength() { return std::max(0, GetInt(g_header, refno_header::kNumberLength)); }

std::string Mask() { return NoBlanks(Field(g_header, refno_header::kMask, kRefnoHeaderLength - refno_header::kMask)); }

// Alphanumeric series: the mask holds an at-sign among its first length + 1
// characters.
bool Alphanumeric() {
  const std::string mask = Field(g_header, refno_header::kMask, kRefnoHeaderLength - refno_header::kMask);
  return mask.substr(0, static_cast<size_t>(NumberLength()) + 1).find('@') != std::string::npos;
}

// The number part of a reference, blanks removed.
std::string NumberPart(const std::string& reference) {
  // Offset 3 and length 5 take "00041" out of "INV00041". A reference no longer than the offset
  // gives "", which also keeps substr from throwing.
  const size_t from = static_cast<size_t>(NumberOffset());
  if (from >= reference.size()) return "";
  return NoBlanks(reference.substr(from, static_cast<size_t>(NumberLength())));
}

std::string Prefix() { return NoBlanks(Field(g_detail, refno_detail::kPrefix, 44)); }

// The reference after `reference`, or "" when the step does not fit the
// number length or the reference (the series is then exhausted).
std::string StepReference(const std::string& reference) {
  std::string number = NumberPart(reference);
  std::string stepped;
  if (Alphanumeric()) {
    // refno_step_alpha takes its input from g_work and leaves its result there, so g_work is
    // overwritten even when the caller is just counting.
    g_work = reference;
    if (!refno_step_alpha()) return "";
    stepped = g_work;
  } else {
    for (char c : number) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return "";
    }
    // With prefix "INV" and number length 5, "00041" becomes 42 and then "INV00042"; "99999"
    // becomes 100000, which has six digits and gives "". The prefix comes from the detail row, not
    // from the reference passed in.
    const std::string next = std::to_string(std::strtoll(number.c_str(), nullptr, 10) + 1);
    if (static_cast<int>(next.size()) > NumberLength()) return "";
    stepped = Prefix() + std::string(static_cast<size_t>(NumberLength()) - next.size(), '0') + next;
  }
  // A longer reference would not fit the 22-byte fields together with its NUL.
  if (static_cast<int>(stepped.size()) > kReferenceMax) return "";
  return stepped;
}

// Whether the detail gives nothing more: its last reference reached the last
// number, or its next reference could not be made.
bool Exhausted() {
  const std::string last_ref = Field(g_detail, refno_detail::kLastRef, kRefnoReferenceSize);
  const std::string last_number = NoBlanks(Field(g_detail, refno_detail::kLastNumber, 22));
  // A blank next reference is what refno_allocate stores when the step failed.
  if (Trim(Field(g_detail, refno_detail::kNextRef, kRefnoReferenceSize)).empty()) return true;
  // Compared as text, so the last number must carry the same leading zeros as the reference: "99"
  // does not match "00099". A detail that has given nothing yet has a blank last reference and
  // passes.
  return !Trim(last_ref).empty() && NumberPart(last_ref) == last_number;
}

// Both ends are valid days: 100 to 200 accepts 200 but not 201. A blank start reads as 0, a blank
// end leaves the range open, and a negative end refuses every day.
bool ValidFor(int day) {
  const long from = std::strtol(Field(g_detail, refno_detail::kEffFrom, 10).c_str(), nullptr, 10);
  if (day < from) return false;
  const std::string to = Trim(Field(g_detail, refno_detail::kEffTo, 10));
  if (to.empty()) return true;
  const long until = std::strtol(to.c_str(), nullptr, 10);
  return until >= 0 && day <= until;
}

// Logs a refusal in the run log.
void LogWarning(const char* date_field, const char* date, const std::string& warning) {
  const int log = fw::sysopen();
  if (log < 0) return;
  fw::useprint("sys_form", log);
  fw::printfld("header", "date_s", fw::Getsysdate(), "time_s", fw::Getsystime(), "last_date_s",
               Field(g_detail, refno_detail::kLastDate, 12).c_str(), date_field, date, "username",
               fw::ch_getuser(), "warning_msg", warning.c_str(), nullptr);
  fw::endprint("sys_form");
  fw::sysclose(log);
}

// The question for a date before the last allocation's. True to go on.
bool DateInSequence(const char* date, bool refuse_switch, std::string* warning) {
  const std::string last = Trim(Field(g_detail, refno_detail::kLastDate, 12));
  if (last.empty() || fw::datchk(date) >= fw::datchk(last.c_str())) return true;
  // With the switch on, refno_allocate refuses outright instead of asking; the emptied warning
  // tells it not to log the refusal.
  if (refuse_switch && using_da0838_or_0789()) {
    fw::fpopmsg("eff_out_of_order", nullptr);
    *warning = "";
    return false;
  }
  // Without the header's 'Y' an earlier date passes with no question.
  if (g_header[refno_header::kWarnFlag] != 'Y') return true;
  fw::allowkey(9, 0);
  const int key = fw::poplist(fw::fmsg("date_out_sequence", nullptr),
                              fw::fmsg("end_date", last.c_str(), nullptr),
                              fw::fmsg("date", date, nullptr), msg_join("1", "9", nullptr), nullptr);
  fw::allowkey(0);
  // Key 9 goes on; any other answer refuses and leaves a warning for the run log.
  if (key == 9) return true;
  *warning = fw::fmsg("date_warning", nullptr);
  return false;
}

// The range code is cut or padded to ten characters so that the sub-key starts at byte 10: "AB"
// and "X" give "AB", eight blanks and "X". Null counts as empty text.
std::string HeaderKey(const char* range, const char* sub_key) {
  char key[64];
  std::snprintf(key, sizeof key, "%-10.10s%s", range != nullptr ? range : "",
                sub_key != nullptr ? sub_key : "");
  return key;
}

std::string TablePath(const char* name) {
  return fw::evalpath(syskey_val("CEFILESDD", "01"), name);
}

// Reads the header; a locked row is asked for again after a pause.
bool ReadHeader(int handle, const std::string& key) {
  // There is no limit on the waiting: the loop ends on a status other than locked, and of those
  // just 0 is a success.
  for (;;) {
    char k[kRangeKeyLength + 64];
    std::snprintf(k, sizeof k, "%s", key.c_str());
    ARead(handle, fw::kReadDirect, k, 1, 0, g_header, kRefnoHeaderLength);
    const int status = *fw::Geterrcode();
    if (status != fw::kStatusRowLocked) return status == 0;
    fw::fpopmsg("file_locked_err", "ceirang.m", nullptr);
    fw::sleep_seconds(1);
  }
}

// Positions the detail handle before the first detail of the range.
void PositionDetails(int handle, const std::string& key) {
  // The key is padded to the full 20 characters because a detail's key continues after them with
  // its effective date. The read takes no row and its status is not looked at; it sets the place
  // for the kReadNext calls that follow.
  char k[kRangeKeyLength + 64];
  std::snprintf(k, sizeof k, "%-20.20s", key.c_str());
  ARead(handle, fw::kReadDirect, k, 1, 0, nullptr, 0);
}

// kEnd and kOtherRange both mean that the range has no further detail; kError is kept apart so
// that refno_allocate can report a read error instead of an end of range.
enum class Next { kRead, kEnd, kError, kOtherRange };

// Reads the next detail of the range (locked when `lock`); a locked detail
// is waited for and the scan taken up again from the range's start.
Next ReadDetail(int handle, const std::string& key, int lock) {
  for (;;) {
    char k[kDetailKeyLength + 8] = {};
    ARead(handle, fw::kReadNext, k, 1, lock, g_detail, kRefnoDetailLength);
    const int status = *fw::Geterrcode();
    if (status == fw::kStatusRowLocked) {
      fw::fpopmsg("file_locked_err", "ceirand.m", nullptr);
      fw::sleep_seconds(1);
      // Starting over shows the caller the earlier details again. refno_allocate puts them through
      // the same tests, and it has written to none of them so far.
      PositionDetails(handle, key);
      continue;
    }
    if (status == fw::kStatusEndOfFile || status == fw::kStatusMissing) return Next::kEnd;
    if (status != 0) return Next::kError;
    char range[kRangeKeyLength + 1];
    std::snprintf(range, sizeof range, "%-20.20s", key.c_str());
    // Details of different ranges share one table, so the first 20 bytes decide whether the row
    // still belongs to this range.
    if (std::memcmp(g_detail, range, kRangeKeyLength) != 0) return Next::kOtherRange;
    return Next::kRead;
  }
}

}  // namespace

// Takes the number part out of g_work, lets mask_step change it in place and puts the detail's
// prefix before it again. The first character of the STSNCHAR value marks positions that end at Z,
// the second those that end at 9.
int refno_step_alpha() {
  const std::string classes = syskey_val("STSNCHAR", "00");
  const std::string mask = Mask().substr(0, static_cast<size_t>(NumberLength()));
  std::string number = NumberPart(g_work);
  // A number whose every counting position is at its last value would wrap
  // round to the first: the series has run out.
  bool all_last = true;
  // Mask and number are matched from their right ends. With two letter positions and a digit,
  // "AZ9" still has its A to step, while "ZZ9" leaves all_last true and returns 0. Mask characters
  // of neither class are passed over.
  for (size_t i = 0; i < number.size() && i < mask.size(); ++i) {
    const char m = mask[mask.size() - 1 - i];
    const char c = number[number.size() - 1 - i];
    if (!classes.empty() && m == classes[0] && c != 'Z' && c != 'z') all_last = false;
    if (classes.size() > 1 && m == classes[1] && c != '9') all_last = false;
  }
  if (all_last) return 0;
  mask_step(mask.c_str(), classes.c_str(), number.data());
  g_work = Prefix() + number;
  return 1;
}

// The first detail that passes the tests gives its stored next reference, and the one after that
// is worked out now for the following call. A failing step therefore does not refuse this call: it
// stores a blank next reference, and the following call finds the detail exhausted. `reference` is
// filled before the rewrite, so a caller must go by the return value.
int refno_allocate(const char* range, const char* sub_key, char* doc_text, const char* ledger,
                   char* reference, const char* date, const char* text9, const char* text11) {
  std::memset(g_header, 0, sizeof g_header);
  std::memset(g_detail, 0, sizeof g_detail);
  std::memset(g_alloc, 0, sizeof g_alloc);
  g_work.clear();
  // Every return after this goes through restapp, which ends the switch to the system application.
  fw::saveapp();
  fw::setapp("sy", "system", 3);
  const std::string key = HeaderKey(range, sub_key);
  int header = -1;
  AOpen(TablePath("ceirang.m").c_str(), nullptr, fw::kOpenRead, &header, 0, 0);
  if (header < 0 || !ReadHeader(header, key)) {
    if (header >= 0) fw::dbi_close(header);
    fw::fpopmsg("refno_warning", "error reading ceirang.m", nullptr);
    fw::restapp();
    return 0;
  }
  fw::dbi_close(header);
  int details = -1;
  AOpen(TablePath("ceirand.m").c_str(), nullptr, fw::kOpenUpdate, &details, 0, 0);
  std::string warning;
  bool log_refusal = true;
  bool allocated = false;
  const int day = fw::datchk(date);
  if (details < 0) {
    warning = "Error reading ceirand.m";
  } else {
    PositionDetails(details, key);
    for (;;) {
      const Next next = ReadDetail(details, key, 1);
      if (next == Next::kError) {
        warning = "Error reading ceirand.m";
        break;
      }
      if (next != Next::kRead) {
        warning = fw::fmsg("end_of_range_reached", nullptr);
        break;
      }
      if (!ValidFor(day)) {
        // Details are read with a lock, so one that is passed over is released before the next is
        // read and does not hold up other sessions.
        fw::dbi_unlock(details);
        continue;
      }
      const int status = GetInt(g_detail, refno_detail::kStatus);
      const bool step_failed = Trim(Field(g_detail, refno_detail::kNextRef, kRefnoReferenceSize)).empty();
      // With last number "00099" and last reference "INV00099", status 3 moves on to the next
      // detail, while 4 and 5 end the call. Another status numbers on past the limit and gives the
      // stored "INV00100", unless the next reference is blank, for then there is nothing to give.
      if (Exhausted()) {
        if (status == 3) {
          fw::dbi_unlock(details);
          continue;
        }
        if (status == 4 || status == 5 || step_failed) {
          fw::fpopmsg("end_of_range_reached", nullptr);
          warning = fw::fmsg("end_of_range_reached", nullptr);
          break;
        }
      }
      if (!DateInSequence(date, true, &warning)) {
        // An empty warning means the switch refused the date; the user has seen the pop-up and the
        // run log gets no entry.
        log_refusal = !warning.empty();
        break;
      }
      // Copied out before the fields change, because it becomes the last reference while the
      // stepped one becomes the next: from "INV00041" the row ends with last "INV00041" and next
      // "INV00042".
      const std::string given = Trim(Field(g_detail, refno_detail::kNextRef, kRefnoReferenceSize));
      g_work = StepReference(given);
      std::snprintf(reference, kRefnoReferenceSize, "%s", given.c_str());
      PutField(g_detail, refno_detail::kLastRef, kRefnoReferenceSize, given);
      PutField(g_detail, refno_detail::kNextRef, kRefnoReferenceSize, g_work);
      PutField(g_detail, refno_detail::kLastDate, 12, date);
      PutField(g_detail, refno_detail::kLedger, 3, ledger != nullptr ? ledger : "");
      PutField(g_detail, refno_detail::kUser, 12, fw::ch_getuser());
      fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
      PutField(g_detail, refno_detail::kTime, 12, fw::Getsystime());
      // Rewritten before the lock is given up at the end of the function. If this fails, nothing
      // counts as allocated and the warning goes to the run log.
      if (ARewrite(details, g_detail, kRefnoDetailLength, 0) != 0) {
        warning = "Error reading ceirand.m";
        break;
      }
      std::snprintf(doc_text, kRefnoDocTextSize, "%s",
                    Field(g_detail, refno_detail::kDocText, kRefnoDocTextSize).c_str());
      allocated = true;
      break;
    }
  }
  // With the switch on no allocation row is written. The detail is already rewritten here, so a
  // log table that cannot be opened does not undo the allocation.
  if (allocated && !using_da0838_or_0789()) {
    char* a = g_alloc;
    // The detail's 33-byte key and the reference, padded with blanks to 21, form the first 54
    // bytes of the row.
    std::memcpy(a, g_detail, kDetailKeyLength);
    std::memset(a + kDetailKeyLength, ' ', kReferenceMax);
    std::memcpy(a + kDetailKeyLength, reference, std::strlen(reference));
    char day_text[16];
    std::snprintf(day_text, sizeof day_text, "%08d", day);
    // Widths include the NUL: day 12345 is stored as "00012345" in nine bytes. From 65 on the
    // fields lie end to end up to 194, the row's length, so changing one width moves all that
    // follow.
    PutField(a, 55, 9, day_text);
    PutField(a, 65, 42, Field(g_header, refno_header::kDescription, 41));
    PutInt(a, 107, GetInt(g_detail, refno_detail::kStatus));
    PutField(a, 111, 2, std::string(1, g_header[refno_header::kWarnFlag]));
    PutField(a, 113, 10, Field(g_detail, refno_detail::kEffTo, 9));
    PutField(a, 123, 10, date);
    PutField(a, 133, 3, ledger != nullptr ? ledger : "");
    // text11 comes before text9 in the row, the reverse of the parameter order.
    PutField(a, 136, 12, text11 != nullptr ? text11 : "");
    PutField(a, 148, 10, text9 != nullptr ? text9 : "");
    PutField(a, 158, 12, fw::ch_getuser());
    PutField(a, 170, 12, fw::Getsysdate());
    PutField(a, 182, 12, fw::Getsystime());
    int log = -1;
    AOpen(TablePath("cerefa.m").c_str(), nullptr, fw::kOpenUpdate, &log, 0, 0);
    if (log >= 0) {
      AWrite(log, g_alloc, kRefnoAllocLength, 0);
      fw::dbi_unlock(log);
      fw::dbi_close(log);
    }
  }
  if (!allocated && log_refusal && !warning.empty()) LogWarning("new_date_s", date, warning);
  if (details >= 0) {
    fw::dbi_unlock(details);
    fw::dbi_close(details);
  }
  fw::restapp();
  return allocated ? 1 : 0;
}

// Applies the tests of validity, exhaustion and date order without locking or storing, so the
// answer reserves nothing: another session may take references before the allocation. Once the
// header is read, an `n` of 0 or less is answered with 1.
int refno_check_available(const char* range, const char* sub_key, const char* date, int n) {
  std::memset(g_header, 0, sizeof g_header);
  std::memset(g_detail, 0, sizeof g_detail);
  fw::saveapp();
  fw::setapp("sy", "system", 3);
  const std::string key = HeaderKey(range, sub_key);
  int header = -1;
  AOpen(TablePath("ceirang.m").c_str(), nullptr, fw::kOpenRead, &header, 0, 0);
  if (header < 0 || !ReadHeader(header, key)) {
    if (header >= 0) fw::dbi_close(header);
    fw::fpopmsg("refno_warning", "error reading ceirang.m", nullptr);
    fw::restapp();
    return 0;
  }
  fw::dbi_close(header);
  int details = -1;
  AOpen(TablePath("ceirand.m").c_str(), nullptr, fw::kOpenRead, &details, 0, 0);
  const int day = fw::datchk(date);
  int count = 0;
  bool unlimited = false;
  std::string warning;
  if (details >= 0) {
    PositionDetails(details, key);
    while (count < n && !unlimited && ReadDetail(details, key, 0) == Next::kRead) {
      if (!ValidFor(day)) continue;
      const int status = GetInt(g_detail, refno_detail::kStatus);
      if (Exhausted()) {
        if (status == 3) continue;
        // The warning makes the answer 0, however many references earlier details have added to
        // the count.
        if (status == 4) {
          warning = fw::fmsg("end_of_range_reached", nullptr);
          break;
        }
      }
      // False leaves out the switch's outright refusal; the question under the header's flag is
      // still asked.
      if (!DateInSequence(date, false, &warning)) break;
      if (status != 3 && status != 4 && status != 5) {
        unlimited = true;  // numbering goes on past the last number
        break;
      }
      // Count the references from the next one up to the last number.
      const std::string last_number = NoBlanks(Field(g_detail, refno_detail::kLastNumber, 22));
      std::string candidate = Trim(Field(g_detail, refno_detail::kNextRef, kRefnoReferenceSize));
      // The last number itself can be given, so it is counted before the test: next "INV00097" and
      // last "00099" add 3. If `n` is not reached, the outer loop goes on to the next detail.
      while (count < n && !candidate.empty()) {
        ++count;
        if (NumberPart(candidate) == last_number) break;
        candidate = StepReference(candidate);
      }
    }
    fw::dbi_close(details);
  }
  const bool enough = unlimited || (count >= n && warning.empty());
  if (!enough) {
    // No warning means that the count merely fell short: 3 found of 10 wanted logs "3 numbers
    // available instead of 10", and none found logs the end-of-range message.
    if (warning.empty()) {
      fw::fpopmsg("not_enough_refnos", std::to_string(count).c_str(), std::to_string(n).c_str(),
                  nullptr);
      if (count != 0) {
        warning = std::to_string(count) + " numbers available instead of " + std::to_string(n);
      } else {
        warning = fw::fmsg("end_of_range_reached", nullptr);
      }
    }
    LogWarning("new_date", date, warning);
  }
  fw::restapp();
  return enough ? 1 : 0;
}

// `code` supplies the browse key, cut or padded to three characters, and is overwritten just when
// the browse returns 9.
int interest_cat_browse(char* code, int handle) {
  constexpr int kRowLength = 47;
  char row[kRowLength + 1] = {};
  fw::BrFormat(1, fw::fmsg("category", nullptr), 'S', 11, 0, row);
  fw::brfmtfld(1, [](const char* r) -> const char* {
    static char text[4];
    // The text is static because the returned pointer is used after the formatter has ended.
    std::snprintf(text, sizeof text, "%-3.3s", r);
    return text;
  });
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 20, 0, row + 12);
  // The days are a binary int, so this column gets the row's start and its formatter turns the int
  // at 35 into text.
  fw::BrFormat(3, fw::fmsg("latitude_days", nullptr), 'S', 8, 0, row);
  fw::brfmtfld(3, [](const char* r) -> const char* {
    static char text[16];
    std::snprintf(text, sizeof text, "%8d", GetInt(r, 35));
    return text;
  });
  fw::BrTitle(fw::fmsg("interest_cats", nullptr));
  fw::BrNodupl(3);
  char key[13] = {};
  std::snprintf(key, sizeof key, "%-3.3s", code);
  if (fw::browse(3, handle, key, 12, 1, row, kRowLength) != 9) return 0;
  std::snprintf(code, 4, "%-3.3s", row);
  return 1;
}

}  // namespace tp
