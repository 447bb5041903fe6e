/*
 * Validates the project and expense of a posting line and works out the nominal code the line
 * posts to. A call first copies row values into a line record, then reads the project and expense
 * rows again to check status, pairing and period, with the first failing check deciding the
 * result. The project's integration codes are then tried in order: mapping rows and masks build a
 * candidate, and the nominal master row accepts it, refuses it or passes on to the next. The entry
 * variants set message delivery before running the same functions. Separate helpers split codes
 * and check or build masks, and the base-currency decimals are kept between calls.
 */
#include "foundation/project_validation.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/code_structure.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/user.h"
#include "nominal/account_filters.h"
#include "nominal/nl_services.h"
#include "table/accessors.h"
#include "table/extension_rows.h"
#include "table/rowops.h"
#include "table/validation_messages.h"

namespace tp {

namespace {

constexpr int kReadSlot = 1;
constexpr int kIntgCodes = 5;
constexpr int kIntgCodeWidth = 4;
constexpr int kMappings = 9;
constexpr int kMaskWidth = 16;
constexpr int kCodeLimit = kPrCodeSize - 1;
constexpr int kPeriodKeyLength = 4;  // "yypp"

// Shared by all calls of nl_base_decimals. Only a refresh loads it, and the handler registered
// there puts it back to 2.
int g_base_decimals = 2;

void ResetBaseDecimals() { g_base_decimals = 2; }

// Null and empty texts count as blank. Only spaces are skipped, so a text of dashes is not blank,
// which nl_apply_code_mask relies on when it adds to a code already begun.
bool IsBlank(const char* text) {
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

// Copies the text at `source` (up to its NUL, at most `width` characters),
// left-justified and blank-padded to `width`, into `dest`.
void Padded(char* dest, const char* source, int width) {
  // The width limits both padding and cutting, so exactly `width` characters and a NUL are
  // written; `dest` needs width + 1 bytes. With width 10, "AB" becomes "AB" and eight blanks.
  std::snprintf(dest, static_cast<size_t>(width) + 1, "%-*.*s", width, width, source);
}

// The key text of a code: its first `width` characters, blank-padded.
std::string KeyOf(const char* code, int width) {
  // A null code gives a key of blanks rather than failing. The buffer size also caps the key at
  // kMaxKeyLength characters.
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-*.*s", width, width, code ? code : "");
  return key;
}

// The text of a field of `width` at `offset` of a record of `size` bytes:
// "" for a field that does not lie wholly inside the record.
std::string FieldInRecord(const char* record, int size, int offset, int width) {
  // The bound is tested before the pointer is formed, so an offset past the record is never read.
  // The copy also stops at a NUL inside the field.
  if (offset + width > size) return "";
  return std::string(record + offset, strnlen(record + offset, static_cast<size_t>(width)));
}

// The start day of the period text "yypp" in calendar `calendar`; 0 when the
// calendar does not have it.
int PeriodStart(const char* yypp, const char* calendar) {
  // Four characters are read without a length check, so the text must be at least that long:
  // "2403" gives year "24" and period "03".
  char yy[3] = {yypp[0], yypp[1], '\0'};
  char period[3] = {yypp[2], yypp[3], '\0'};
  char start[16] = "";
  if (!period_dates_cal(period, yy, start, calendar)) return 0;
  return fw::datchk(start);
}

// Compares two period texts by the start dates of the calendar, or by the
// periods themselves when the calendar lacks either.
int ComparePeriods(const char* a, const char* b, const char* calendar) {
  int day_a = PeriodStart(a, calendar);
  int day_b = PeriodStart(b, calendar);
  // Start days are used only when both were found. Comparing a real day with the 0 of a missing
  // period would sort the missing one first whatever its year.
  if (day_a > 0 && day_b > 0) return day_a < day_b ? -1 : day_a > day_b ? 1 : 0;
  return yearper_cmp(a, b);
}

// `row` must hold kPrpjRecordLength bytes. Any read result other than 1 counts as not found.
bool ReadProject(const char* code, char* row) {
  std::string key = KeyOf(code, 20);
  return prpj_read(row, 0, kReadSlot, 'D', 1, key.data()) == 1;
}

// Same contract as ReadProject, with a row of kPrerRecordLength bytes.
bool ReadExpense(const char* code, char* row) {
  std::string key = KeyOf(code, 20);
  return prer_read(row, 0, kReadSlot, 'D', 1, key.data()) == 1;
}

// The pattern of field types of an integration row: nine characters.
std::string Pattern(const char* intg_row) {
  char pattern[10];
  pr_codes_join(intg_row, pattern);
  return pattern;
}

// The mask of `mapping` (1-9) of an integration row.
std::string Mask(const char* intg_row, int mapping) {
  // Mappings count from 1, so mapping 2 starts at 76 + 17 = 93. Sixteen characters are taken and
  // the seventeenth byte of the slot is left out.
  const char* mask = intg_row + kPrigMaskOffset + (mapping - 1) * kPrigMaskSize;
  return std::string(mask, strnlen(mask, kMaskWidth));
}

// Keeps the caller's application while the project rules run.
class ProjectApp {
 public:
  // The save has to come before setapp, or the destructor would restore the project application
  // instead of the caller's. Copying is disabled so that one save is matched by one restore, on
  // every return path.
  ProjectApp() {
    fw::saveapp();
    fw::setapp("pr", "pr_valid_set_up", 0);
  }
  ~ProjectApp() { fw::restapp(); }
  ProjectApp(const ProjectApp&) = delete;
  ProjectApp& operator=(const ProjectApp&) = delete;
};

// Builds a mask of the widths with `fill` characters.
void BuildMask(const int widths[5], char* output, char fill) {
  // Widths {2, 3, 0, 0, 0} with 'X' give "XX-XXX". The first width that is not positive ends the
  // list, and the result is cut to 20 characters.
  std::string mask;
  for (int i = 0; i < 5 && widths[i] > 0; ++i) {
    if (!mask.empty()) mask += '-';
    mask.append(static_cast<size_t>(widths[i]), fill);
  }
  std::snprintf(output, kPrCodeSize, "%s", mask.c_str());
}

}  // namespace

void prv_report(int /*result*/, const char* /*id*/, ...) {}

int pr_validate_entry(const char* project, const char* expense, char* output, int log_flag,
                      int popup_flag, const char* period, const char* date) {
  msg_set_mode(log_flag, popup_flag);
  return pr_validate(project, expense, output, period, date);
}

// A project or expense that is not found is not refused at this point: its record fields stay
// empty, and the refusal comes when pr_validate_project_expense looks up that empty code.
int pr_validate(const char* project, const char* expense, char* output, const char* period,
                const char* date) {
  pr_line_rec record;
  pr_line_fields(project, expense, &record, date);
  return pr_validate_project_expense(&record, output, period);
}

void pr_line_fields(const char* project, const char* expense, pr_line_rec* record,
                    const char* date) {
  // Clearing first makes the fields of a missing row read as "", so they enter the mapping keys as
  // blanks and not as leftover bytes.
  std::memset(record, 0, sizeof *record);
  std::vector<char> row(kPrpjRecordLength, '\0');
  if (ReadProject(project, row.data())) {
    Padded(record->project, project, 20);
    Padded(record->project_attr, row.data() + kPrpjAttrOffset, 10);
    Padded(record->project_anal, row.data() + kPrpjAnalOffset, 10);
    // This value serves only as field type 4 in the mapping. The check whether the project may be
    // posted to reads the status character of the row itself, so a dated status does not change
    // that decision.
    if (date != nullptr && std::strcmp(syskey_val("PRCURRSTAT", "01"), "YES") != 0) {
      char value[kPrshValueWidth + 1];
      prsh_effective_value(project, date, value);
      Padded(record->status, value, 10);
    } else {
      Padded(record->status, row.data() + kPrpjStatusValueOffset, 10);
    }
    Padded(record->cost_centre, row.data() + kPrpjCostCentreOffset, 16);
  }
  std::vector<char> exp(kPrerRecordLength, '\0');
  if (ReadExpense(expense, exp.data())) {
    Padded(record->expense_attr, exp.data() + kPrerAttrOffset, 10);
    code_first_part(expense, record->expense_main);
    Padded(record->expense, expense, 20);
    Padded(record->expense_anal, exp.data() + kPrerAnalOffset, 10);
  }
}

// The application guard is created first so that the reads, rights checks and mapping below all
// run under it. `period` must hold at least four characters, because the comparisons index into
// it.
int pr_validate_project_expense(const pr_line_rec* record, char* output, const char* period) {
  ProjectApp app;
  std::string user = fw::ch_getuser();
  std::string group = fw::Get_ugroup();
  std::vector<char> project(kPrpjRecordLength, '\0');
  if (!ReadProject(record->project, project.data()) || !fw::SecAccessCode(0, 0)) {
    // The rights check is asked again just to choose the message. A missing row and a refused one
    // return the same result, and a refusal by rights takes precedence in the message.
    if (!fw::SecAccessCode(0, 0)) {
      prv_report(-1, "access_error", user.c_str(), group.c_str(), record->project, nullptr);
    } else {
      prv_report(-1, "invalid_project", record->project, nullptr);
    }
    return -1;
  }
  // Upper-casing lets "p" and "o" pass like "P" and "O". The cast to unsigned char is needed
  // because toupper is undefined for negative char values.
  char status =
      static_cast<char>(std::toupper(static_cast<unsigned char>(project[kPrpjStatusOffset])));
  if (status != 'P' && status != 'O') {
    prv_report(-7, status == 'S' ? "proj_suspended" : "no_posting", record->project, nullptr);
    return -7;
  }
  std::vector<char> expense(kPrerRecordLength, '\0');
  if (!ReadExpense(record->expense, expense.data()) || !fw::SecAccessCode(0, 0)) {
    if (!fw::SecAccessCode(0, 0)) {
      prv_report(-2, "access_error", user.c_str(), group.c_str(), record->expense, nullptr);
    } else {
      prv_report(-2, "invalid_expense", record->expense, nullptr);
    }
    return -2;
  }
  if (std::strchr(record->expense, '-') == nullptr) {
    prv_report(-8, "exp_not_detail", expense.data(), nullptr);
    return -8;
  }
  // Only status "P" demands an existing pair; status "O" goes straight on to the period checks.
  // The kind passed is 2 for an expense row marked "E" and 4 for any other.
  if (status == 'P') {
    int kind = expense[kPrerKindOffset] == 'E' ? 2 : 4;
    if (!pr_exp_pair_check(record->project, record->expense, kind)) {
      prv_report(-12, "proj_exp_bad", expense.data(), project.data(), nullptr);
      return -12;
    }
  }

  char calendar[32];
  std::snprintf(calendar, sizeof calendar, "%s", syskey_val("FINPERCAL", "01"));
  std::string first =
      FieldInRecord(project.data(), kPrpjRecordLength, kPrpjFirstPeriodOffset, kPeriodKeyLength);
  std::string last =
      FieldInRecord(project.data(), kPrpjRecordLength, kPrpjLastPeriodOffset, kPeriodKeyLength);
  // A blank bound leaves that end of the range open. The bounds themselves are allowed, since only
  // strictly earlier or later periods are refused.
  if ((!IsBlank(first.c_str()) && ComparePeriods(period, first.c_str(), calendar) < 0) ||
      (!IsBlank(last.c_str()) && ComparePeriods(period, last.c_str(), calendar) > 0)) {
    prv_report(-9, "per_inactive", period, first.c_str(), last.c_str(), nullptr);
    return -9;
  }

  char prperiod[32];
  std::snprintf(prperiod, sizeof prperiod, "%s", syskey_val("PRPERIOD", "00"));
  if (IsBlank(prperiod)) {
    prv_report(-10, "invalid_syskey", "PRPERIOD", nullptr);
    return -10;
  }
  // The opening period itself passes: with PRPERIOD "2403", period "2402" gives -11 and "2403"
  // continues.
  if (ComparePeriods(period, prperiod, calendar) < 0) {
    prv_report(-11, "bad_period", period, prperiod, nullptr);
    return -11;
  }
  return intg_map_code(project.data(), record, output);
}

int intg_map_code(const char* project_row, const pr_line_rec* record, char* output) {
  int result = 0;
  bool all_blank = true;
  char indicator = project_row[kPrpjIndicatorOffset];
  for (int n = 1; n <= kIntgCodes; ++n) {
    // Codes are 4 characters in slots of 5, so the third one starts at 227 + 2 * 5 = 237.
    const char* code_field = project_row + kPrpjIntgOffset + (n - 1) * (kIntgCodeWidth + 1);
    std::string code(code_field, strnlen(code_field, kIntgCodeWidth));
    if (IsBlank(code.c_str())) continue;
    all_blank = false;
    std::string key = KeyOf(code.c_str(), kIntgCodeWidth);
    std::vector<char> intg(kPrigRowLength, '\0');
    // A code that is set but has no row ends the search at once; later integration codes are not
    // tried, whatever the policy.
    if (prig_read(intg.data(), 0, kReadSlot, 'D', 1, key.data()) != 1) {
      prv_report(-3, "invalid_intg_code", code.c_str(), nullptr);
      return -3;
    }
    char derived[kPrCodeSize] = "";
    // A mapping that yields nothing moves on without touching `result`, so the outcome of an
    // earlier skipped code is kept.
    if (!intg_map_lookup(intg.data(), record, derived)) continue;
    char policy[32];
    std::snprintf(policy, sizeof policy, "%s", syskey_val("PRPOSTMISS", "00"));
    int skip = 0;
    // The index passed is n - 1 and success returns index + 1, so a code derived through the third
    // integration code gives 3.
    result = nl_validate_code(derived, policy, indicator, n - 1, &skip);
    // `output` is written only on success. The candidate lives in `derived` until then, which
    // keeps the caller's buffer unchanged on a refusal.
    if (result > 0) std::snprintf(output, kPrCodeSize, "%s", derived);
    // Without a skip request the result is final, refusals included. If every derived code asks to
    // be skipped, the last result stands, which can be -14 as well as 0.
    if (!skip) break;
  }
  // The -4000 goes only to the report hook; the caller receives 0.
  if (result == 0) prv_report(-4000, all_blank ? "all_blank!" : "none_map_up!", nullptr);
  return result;
}

// `policy` matters in two places: for a code that does not exist, and for the DA0567 refusal. A
// wrong indicator or a suspended code is final under every policy, because `skip` stays 0 there.
int nl_validate_code(const char* code, const char* policy, char indicator, int index, int* skip) {
  *skip = 0;
  std::string wanted = policy ? policy : "";
  std::vector<char> row(kNlMastRowLength, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", code ? code : "");
  if (nlmast_read(row.data(), 0, kReadSlot, 'D', 1, key) == 1) {
    if (using_da0567() && nl_post_type(code) == "D") {
      prv_report(-14, wanted == "WARNSKIP" ? "map_gl_inv_skip" : "map_gl_inv", code, nullptr);
      if (wanted == "SKIP" || wanted == "WARNSKIP") *skip = 1;
      return -14;
    }
    // A blank or NUL indicator accepts an account with any flag.
    if (indicator != ' ' && indicator != '\0' && indicator != row[kNlmastFlagOffset]) {
      prv_report(-4, "bad_ind", code, nullptr);
      return -4;
    }
    if (row[kNlmastSuspendedOffset] == 'Y') {
      prv_report(-13, "code_suspended", code, nullptr);
      return -13;
    }
    return index + 1;
  }
  if (wanted == "SKIP" || wanted == "WARNSKIP") {
    if (wanted == "WARNSKIP") prv_report(-4000, "warn_inv_nlcode", code, nullptr);
    *skip = 1;
    return 0;
  }
  if (wanted == "ERROR") {
    prv_report(-5, "invalid_nlcode", code, nullptr);
    return -5;
  }
  prv_report(-6, "invalid_syskey", "PRPOSTMISS", nullptr);
  return -6;
}

int intg_map_lookup(const char* intg_row, const pr_line_rec* record, char* output) {
  // The buffer must start empty: the first piece recognises a new code by its blank output and
  // lays down the dashes that later pieces write into.
  std::memset(output, 0, kPrCodeSize);
  std::string pattern = Pattern(intg_row);
  if (IsBlank(pattern.c_str())) {
    std::snprintf(output, kPrCodeSize, "%-16.16s", Mask(intg_row, 1).c_str());
    return IsBlank(output) ? 0 : 1;
  }
  for (int m = 1; m <= kMappings; ++m) {
    // The first blank mask ends the list, so a mapping placed after a gap is not used.
    if (IsBlank(Mask(intg_row, m).c_str())) break;
    // One missing detail row rejects the whole code, although earlier pieces may already be in
    // `output`. Callers must therefore use `output` only when the answer is 1.
    if (!intg_map_piece(intg_row, record, m, output)) return 0;
  }
  return IsBlank(output) ? 0 : 1;
}

int intg_map_piece(const char* intg_row, const pr_line_rec* record, int mapping, char* output) {
  char detail[kPridRowLength] = {};
  if (!intg_detail_read(intg_row, record, mapping, detail)) return 0;
  std::string value(detail + kPridValueOffset, strnlen(detail + kPridValueOffset, kMaskWidth));
  nl_apply_code_mask(output, value.c_str(), Mask(intg_row, mapping).c_str());
  return 1;
}

int intg_detail_read(const char* intg_row, const pr_line_rec* record, int mapping, char* row) {
  std::string pattern = Pattern(intg_row);
  char digit = static_cast<char>('0' + mapping);
  const char* values[2] = {"", ""};
  int found = 0;
  // Values are taken in field-type order and a third match is ignored. If digit 1 stands at
  // pattern positions 2 and 8, the key carries the project code and then the expense code.
  for (int type = 1; type <= kMappings && found < 2; ++type) {
    if (pattern[static_cast<size_t>(type - 1)] == digit)
      values[found++] = pr_record_value(record, type);
  }
  char key[kMaxKeyLength + 1];
  // The parts add up to 4 + 1 + 20 + 20 = 45 characters, the key length of a detail row. Each part
  // is padded, so an absent second value still fills its place.
  std::snprintf(key, sizeof key, "%-4.4s%c%-20.20s%-20.20s", intg_row, digit, values[0], values[1]);
  return prid_read(row, 0, kReadSlot, 'D', 1, key) == 1 ? 1 : 0;
}

// The pointer returned leads into `record` and is valid only as long as the record is.
const char* pr_record_value(const pr_line_rec* record, int type) {
  switch (type) {
    case 1:
      return record->project_attr;
    case 2:
      return record->project;
    case 3:
      return record->project_anal;
    case 4:
      return record->status;
    case 5:
      return record->cost_centre;
    case 6:
      return record->expense_attr;
    case 7:
      return record->expense_main;
    case 8:
      return record->expense;
    case 9:
      return record->expense_anal;
    default:
      return "";
  }
}

void nl_apply_code_mask(char* output, const char* value, const char* mask) {
  int length = codestr_length(syskey_val("NLCODESTR", "01"));
  // The limit of 20 leaves room for the NUL in a kPrCodeSize buffer; the fill and terminator below
  // depend on it.
  if (length > kCodeLimit) length = kCodeLimit;
  if (IsBlank(output)) {
    std::memset(output, '-', static_cast<size_t>(length));
    output[length] = '\0';
  }
  int current = static_cast<int>(std::strlen(output));
  std::string v;
  for (const char* p = value ? value : ""; *p; ++p) {
    if (*p != '-') v += *p;
  }
  while (!v.empty() && v.back() == ' ') v.pop_back();
  size_t next = 0;
  int mask_length = static_cast<int>(strnlen(mask ? mask : "", kMaskWidth));
  // With a blank output and length 8, value "AB-12" and mask "XX-XX" give "AB-12---": the dash is
  // dropped from the value, and the mask's dash matches no value character, so that position keeps
  // its fill. Value characters left over at the end are dropped.
  for (int i = 0; i < length && next < v.size(); ++i) {
    // A mask has at most 16 characters, so code positions from 16 on see a NUL and keep what they
    // hold.
    char m = i < mask_length ? mask[i] : '\0';
    if (m == 'X') {
      if (i >= current) {
        // Positions beyond the present text take the fill first.
        for (int k = current; k < i; ++k) output[k] = '-';
        output[i + 1] = '\0';
        current = i + 1;
      }
      // Writing uses up a value character, while the branch below uses one up without writing.
      // Value "105" through mask "10X" therefore writes only "5", at the third position.
      output[i] = v[next++];
    } else if (m != '\0' && m == v[next]) {
      ++next;
    }
  }
}

int nl_base_decimals(int refresh) {
  if (refresh == 1) {
    char code[32];
    std::snprintf(code, sizeof code, "%s", syskey_val("NLBASECURR", "01"));
    int handle = ce_cencur_handle(1, 0);
    g_base_decimals = ce_curr_decimals(handle, code);
    ce_cencur_handle(2, 0);
    // The handler restores the default when the run finishes, so a later run does not start with
    // the decimals of this one.
    fw::onfinish(1, ResetBaseDecimals);
  }
  return g_base_decimals;
}

int nl_validate_code_entry(const char* code, const char* policy, char indicator, int index,
                           int* skip, int log_flag, int popup_flag) {
  msg_set_mode(log_flag, popup_flag);
  return nl_validate_code(code, policy, indicator, index, skip);
}

int pr_validate_pe_entry(const pr_line_rec* record, char* output, const char* period, int log_flag,
                         int popup_flag) {
  msg_set_mode(log_flag, popup_flag);
  return pr_validate_project_expense(record, output, period);
}

int intg_map_code_entry(const char* project_row, const pr_line_rec* record, char* output,
                        int log_flag, int popup_flag) {
  msg_set_mode(log_flag, popup_flag);
  return intg_map_code(project_row, record, output);
}

void nl_split_code(const char* code, char* account, char* cost_centre) {
  int cc_length = codestr_length(syskey_val("NLCCSTR", "01"));
  int acc_length = codestr_length(syskey_val("NLACSTR", "01"));
  std::string text = code ? code : "";
  std::snprintf(cost_centre, kPrCodeSize, "%s",
                text.substr(0, static_cast<size_t>(cc_length)).c_str());
  // The length test keeps substr from throwing on a start beyond the text. With lengths 3 and 4,
  // "100-2000" gives cost centre "100" and account "2000", while "100-" gives an empty account.
  std::string rest =
      text.size() > static_cast<size_t>(cc_length) + 1
          ? text.substr(static_cast<size_t>(cc_length) + 1, static_cast<size_t>(acc_length))
          : std::string();
  std::snprintf(account, kPrCodeSize, "%s", rest.c_str());
}

int code_mask_check(char* mask, const int widths[5], int free_form) {
  std::string text = mask ? mask : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  // The limit applies to the trimmed text with its dashes. Up to 16 characters in five segments
  // need four dashes, 20 in all, which is why `mask` must hold 21 bytes.
  if (text.size() > static_cast<size_t>(kMaskWidth)) return -1;
  if (!free_form) {
    if (text.find('X') == std::string::npos) return -1;
    if (text.find_first_not_of("-X*") != std::string::npos) return -1;
  }
  std::string compact;
  for (char c : text) {
    if (c != '-') compact += c;
  }
  int total = 0;
  for (int i = 0; i < 5 && widths[i] > 0; ++i) total += widths[i];
  // Only the count of characters matters, not where the dashes stood: for widths {2, 3, 0, 0, 0}
  // both "XXXXX" and "XXX-XX" pass. `mask` is not written before this point, so a refused mask
  // stays as it was.
  if (static_cast<int>(compact.size()) != total) return -1;
  nl_code_dash(widths, mask, compact.c_str());
  return 0;
}

void code_mask_build_x(const int widths[5], char* output) { BuildMask(widths, output, 'X'); }

void code_mask_build_star(const int widths[5], char* output) { BuildMask(widths, output, '*'); }

}  // namespace tp
