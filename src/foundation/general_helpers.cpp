/*
 * Gathers small services for messages, logs, function keys, currencies, batch numbers and dates.
 * The msg_join and ring_ functions return pointers into one ring per kind, so a result is
 * overwritten once its ring has gone round, while curr_code_or_base reuses a single buffer. Key
 * permissions collect in one table through keys_allow and keys_allow_more and reach the framework
 * only at keys_apply. One customer-table handle is shared through slcust_handle, and the two
 * last-number tests keep their first answer. The log functions open the system channel for one
 * entry and close it again.
 */
#include "foundation/general_helpers.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "framework/user.h"
#include "table/catalogue.h"
#include "table/handles.h"

namespace tp {

namespace {

// A ring of kRingBuffers buffers of N bytes; next() steps the index first
// and hands out the buffer it lands on, emptied.
template <int N>
struct Ring {
  char buffers[kRingBuffers][N] = {};
  int index = 0;

  char* next() {
    // A pointer stays good until the kRingBuffers-th following call on the same ring.
    index = (index + 1) % kRingBuffers;
    buffers[index][0] = '\0';
    return buffers[index];
  }
};

Ring<kMsgJoinSize> g_msg_ring;
Ring<2> g_char_ring;
Ring<kRingNumberSize> g_int_ring;
Ring<kRingNumberSize> g_real_ring;

// Allowed-key table: one truth cell per key code 0 to 40.
constexpr int kHighestKey = 40;
// allowkey is given 32 codes; with 31 at most in use, the last stays 0 and ends the list.
constexpr int kMaxAppliedKeys = 31;
bool g_allowed[kHighestKey + 1] = {};

constexpr int kMonthNameWidth = 24;

// The customer-table holder: its handle and the path it opens.
int g_slcust_handle = -1;
std::string g_slcust_path;

// The base-currency text of curr_code_or_base.
char g_curr_code[4];

// Cached answers of the last-number tests: -1 until asked.
int g_pl_lastinva_empty = -1;
int g_sl_lastcsha_empty = -1;

// 1 when system key `name` is missing or blank, else 0.
int key_missing_or_blank(const char* name) {
  char value[kSysdirValueLength + 1] = "";
  if (!syskey_get(name, value)) return 1;
  return fw::clplen(value) == 0 ? 1 : 0;
}

// Puts `text` into a number-ring buffer: texts of more than 20 characters
// become 20 '*'.
const char* ring_number(char* buffer, const std::string& text) {
  if (static_cast<int>(text.size()) < kRingNumberSize) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  } else {
    std::memset(buffer, '*', kRingNumberSize - 1);
    buffer[kRingNumberSize - 1] = '\0';
  }
  return buffer;
}

// Capping the width keeps padding alone from turning a short number into asterisks. A negative
// width passes through and left-justifies: -5 gives "%-5d".
int cap_width(int width) { return width > kRingNumberSize - 1 ? kRingNumberSize - 1 : width; }

void mark_keys(int key, va_list ap) {
  // The caller's list must end with 0, the only thing that stops the loop; codes above 40 or below
  // 0 are passed over.
  for (int k = key; k != 0; k = va_arg(ap, int)) {
    if (k >= 1 && k <= kHighestKey) g_allowed[k] = true;
  }
}

// True for a plain column name: a letter or '_', then letters, digits or '_'.
bool is_column_name(const char* name) {
  // set_range_filters puts the column name into the condition unquoted, so anything but a plain
  // identifier is refused, null and empty included.
  if (name == nullptr || !(std::isalpha(static_cast<unsigned char>(*name)) || *name == '_')) {
    return false;
  }
  for (const char* p = name; *p; ++p) {
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
  }
  return true;
}

// The condition `column` `op` 'value' with the value quoted by the framework.
std::string bound(const char* column, const char* op, const char* value) {
  return std::string(column) + " " + op + " '" +
         fw::DBStringToSQL(value, static_cast<int>(std::strlen(value))) + "'";
}

// The number in characters `start`..`start`+`length`-1 (1-based) of `text`.
int number_at(const char* text, int start, int length) {
  // Blank or non-numeric characters give 0. The lengths used here are 2 and 3, well inside the 8
  // bytes.
  char part[8];
  fw::_cpsubstr(part, text, start, length);
  return std::atoi(part);
}

}  // namespace

// The list of ids must end with nullptr. Empty ids and ids without a text are skipped, leaving no
// stray separator.
const char* msg_join(const char* id, ...) {
  char* out = g_msg_ring.next();
  std::string joined;
  va_list ap;
  va_start(ap, id);
  for (const char* cur = id; cur != nullptr; cur = va_arg(ap, const char*)) {
    if (*cur == '\0') continue;
    std::string message_id = cur;
    int number = std::atoi(cur);
    // An id starting with a number from 1 to 10 gets an "f" in front: "3" is looked up as "f3".
    if (number >= 1 && number <= 10) message_id = "f" + message_id;
    std::string text = fw::fmsg(message_id.c_str(), nullptr);
    if (text.empty()) continue;
    std::string piece;
    if (!joined.empty()) piece = std::string(fw::fmsg("separator", nullptr)) + " ";
    piece += text;
    // A piece that does not fit is dropped whole, with all after it, so joined and its NUL always
    // fit the ring buffer.
    if (joined.size() + piece.size() > kMsgJoinSize - 1) break;
    joined += piece;
  }
  va_end(ap);
  std::memcpy(out, joined.c_str(), joined.size() + 1);
  return out;
}

const char* ring_char(char c) {
  char* out = g_char_ring.next();
  out[0] = c;
  out[1] = '\0';
  return out;
}

const char* ring_fmt_int(int value, int width) {
  char format[24];
  std::snprintf(format, sizeof format, "%%%dd", cap_width(width));
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return ring_number(g_int_ring.next(), text);
}

const char* ring_fmt_real(double value, int width, int decimals) {
  char format[24];
  if (decimals < 0) decimals = 0;
  // A finite number with kRingNumberSize decimals is already too long for the buffer, so the cap
  // still ends in asterisks while the temporary string stays small.
  if (decimals > kRingNumberSize) decimals = kRingNumberSize;
  std::snprintf(format, sizeof format, "%%%d.%df", cap_width(width), decimals);
  int n = std::snprintf(nullptr, 0, format, value);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::snprintf(text.data(), text.size() + 1, format, value);
  return ring_number(g_real_ring.next(), text);
}

void log_header(const char* text, ...) {
  // Module and program are copied before setapp switches to "sy", so that the header carries the
  // caller's names.
  std::string module = fw::Get_module();
  std::string program = fw::getprog();
  std::vector<std::string> lines;
  if (text != nullptr) {
    lines.emplace_back(text);
    va_list ap;
    va_start(ap, text);
    while (const char* t = va_arg(ap, const char*)) lines.emplace_back(t);
    va_end(ap);
  }
  fw::saveapp();
  fw::setapp("sy", "system");
  int channel = fw::sysopen();
  // Without a channel nothing is written, but restapp below still has to undo the switch of
  // application.
  if (channel >= 0) {
    fw::useprint("log_header", channel);
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    std::string user = fw::ch_getuser();
    std::string device = fw::getdev();
    fw::printfld("header", "module", module.c_str(), "program", program.c_str(), "date",
                 fw::Getsyspdate(), "time", fw::Getsystime(), "user", user.c_str(), "device",
                 device.c_str(), nullptr);
    for (const std::string& line : lines) fw::print_text(channel, ("\t" + line + "\n").c_str());
    fw::print_text(channel, "\n");
    fw::endprint("log_header");
    fw::sysclose(channel);
  }
  fw::restapp();
}

void log_field_change(const char* field, const char* old_value, const char* new_value) {
  std::string line = "\t";
  // Null arguments become "" because a nullptr would end fmsg's argument list early.
  line += fw::fmsg("field_change", field ? field : "", old_value ? old_value : "",
                   new_value ? new_value : "", nullptr);
  line += "\n";
  int channel = fw::sysopen();
  if (channel < 0) return;
  fw::print_text(channel, line.c_str());
  fw::sysclose(channel);
}

// Returns the framework's error cell itself, not a copy: it holds openform's status until
// something else sets the cell.
int* open_main_form(const char* module, const char* application, int no_header,
                    const char* version_label) {
  fw::setapp(module, application, 0);
  if (!no_header) {
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    fw::blkscn();
    fw::header(version_label ? version_label : "", "", "", "");
  }
  int status = fw::openform("main");
  *fw::Geterrcode() = status;
  return fw::Geterrcode();
}

void keys_allow(int key, ...) {
  for (bool& cell : g_allowed) cell = false;
  va_list ap;
  va_start(ap, key);
  mark_keys(key, ap);
  va_end(ap);
}

void keys_allow_more(int key, ...) {
  va_list ap;
  va_start(ap, key);
  mark_keys(key, ap);
  va_end(ap);
}

void keys_apply() {
  // allowkey reads its codes up to the first 0, so the unused places are 0.
  int k[kMaxAppliedKeys + 1] = {};
  int n = 0;
  // Codes go out in ascending order; if more than 31 are allowed, the highest are left out.
  for (int code = 1; code <= kHighestKey && n < kMaxAppliedKeys; ++code) {
    if (g_allowed[code]) k[n++] = code;
  }
  fw::allowkey(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10], k[11], k[12],
               k[13], k[14], k[15], k[16], k[17], k[18], k[19], k[20], k[21], k[22], k[23], k[24],
               k[25], k[26], k[27], k[28], k[29], k[30], k[31]);
}

// op 1 opens with value as the mode given to AOpen, 2 closes, 4 takes over value as the handle,
// and any other op just reports. The path is worked out afresh whenever no handle is held. The
// result is the handle now held, -1 for none.
int slcust_handle(int op, int value) {
  if (g_slcust_handle == -1) {
    g_slcust_path = fw::evalpath(sl_files_dd(), "slcust.m");
  }
  switch (op) {
    case 1:
      // A second open would leave the first handle open and unreachable.
      if (g_slcust_handle >= 0) {
        fw::dbi_close(g_slcust_handle, 0);
        g_slcust_handle = -1;
      }
      AOpen(g_slcust_path.c_str(), nullptr, value, &g_slcust_handle, 1, 0);
      // Any failure is stored as exactly -1, the value the other branches test for.
      if (g_slcust_handle < 0) {
        g_slcust_handle = -1;
      } else {
        handle_watch_close(&g_slcust_handle, nullptr);
      }
      break;
    case 2:
      // Never dbi_close(-1), which would close every table of the run.
      if (g_slcust_handle != -1) {
        fw::dbi_close(g_slcust_handle, 0);
        g_slcust_handle = -1;
      }
      break;
    case 4:
      g_slcust_handle = value;
      if (value >= 0) handle_watch_close(&g_slcust_handle, nullptr);
      break;
    default:
      break;
  }
  return g_slcust_handle;
}

// A blank code counts as the base currency.
int is_base_curr(const char* code) {
  if (fw::clplen(code) == 0) return 1;
  return fw::_scomp(code, syskey_val("BASECURR", "00")) == 0 ? 1 : 0;
}

const char* curr_code_or_base(const char* code) {
  const char* text = fw::clplen(code) == 0 ? syskey_val("BASECURR", "00") : code;
  // The result is exactly three characters, blank-filled or cut: "US" becomes "US ". The next call
  // overwrites it.
  std::snprintf(g_curr_code, sizeof g_curr_code, "%-3.3s", text);
  return g_curr_code;
}

int po_in_use(const char* module) {
  int installed = syskey_yes("PO_INSTAL", "00");
  return (module != nullptr && std::strcmp(module, "po") == 0) || installed ? -1 : 0;
}

int pl_lastinva_empty() {
  if (g_pl_lastinva_empty == -1) g_pl_lastinva_empty = key_missing_or_blank("PLLASTINVA");
  return g_pl_lastinva_empty;
}

int sl_lastcsha_empty() {
  if (g_sl_lastcsha_empty == -1) g_sl_lastcsha_empty = key_missing_or_blank("SLLASTCSHA");
  return g_sl_lastcsha_empty;
}

// Steps a prefix and three digits in place; id needs 5 bytes. "0123" gives "0124", "0999" gives
// "1000", "9999" gives "A001" and "A999" gives "B001": digit prefixes restart at 000, letters at
// 001. After "Z999" it answers 0 and leaves id unchanged.
int batch_next_id(char* id, int message_flag) {
  char prefix = id[0];
  int number = number_at(id, 2, 3);
  if (number < 999) {
    ++number;
  } else if (prefix >= '0' && prefix <= '8') {
    ++prefix;
    number = 0;
  } else if (prefix == '9') {
    prefix = 'A';
    number = 1;
  } else if (prefix >= 'A' && prefix <= 'Y') {
    ++prefix;
    number = 1;
  } else {
    if (message_flag == -1) fw::fpopmsg("cant_get_next_batch", id, nullptr);
    return 0;
  }
  if (number < 0) number = 0;  // a number field that held a sign
  std::snprintf(id, 5, "%c%03d", prefix, number);
  return -1;
}

int check_digit_731(long number) {
  static constexpr int kWeights[6] = {7, 3, 1, 7, 3, 1};
  char text[32];
  // Short numbers are filled with zeros to six digits: 42 becomes "000042", so the sum is 4 * 3 +
  // 2 * 1 = 14 and the digit 4.
  std::snprintf(text, sizeof text, "%.6ld", number);
  int sum = 0;
  for (int i = 0; i < 6; ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) sum += (text[i] - '0') * kWeights[i];
  }
  return sum % 10;
}

void conv_round(double* result, double amount, const char* op, double rate, int decimals) {
  double value;
  if (op != nullptr && op[0] == '*') {
    value = amount * rate;
  } else {
    // Any operator but '*' divides, a null one included; a zero rate gives 0 instead of a division
    // by zero.
    value = rate == 0 ? 0 : amount / rate;
  }
  *result = fw::veskround(value, decimals);
}

int text_le_or_empty(const char* a, const char* b) {
  // A blank on either side counts as an open limit, so the order test passes.
  if (fw::clplen(a) == 0 || fw::clplen(b) == 0) return -1;
  return fw::_scomp(a, b) <= 0 ? -1 : 0;
}

// Cuts at the first and the last c and drops what lies between: "a/b/c" at '/' gives "a" and "c".
// Each output needs room for the whole text.
int split_at_char(const char* text, char* first, char* second, char c) {
  const char* s = text ? text : "";
  const char* at_first = std::strchr(s, c);
  const char* at_last = std::strrchr(s, c);
  // strchr finds the terminator when c is NUL, and at_last + 1 would then point past the string.
  if (c == '\0' || at_first == nullptr) {
    std::strcpy(first, s);
    second[0] = '\0';
    return 0;
  }
  size_t n = static_cast<size_t>(at_first - s);
  std::memcpy(first, s, n);
  first[n] = '\0';
  std::strcpy(second, at_last + 1);
  return 0;
}

int set_range_filters(int handle, const char* column, const char* from, const char* to) {
  if (!is_column_name(column)) return fw::kStatusMissing;
  std::string condition;
  if (from != nullptr && *from != '\0') condition = bound(column, ">=", from);
  // An upper limit made up wholly of the highest character means no limit and adds no condition.
  if (to != nullptr && *to != '\0' &&
      std::strcmp(to, fw::HighChar(static_cast<int>(std::strlen(to)))) != 0) {
    if (!condition.empty()) condition += " AND ";
    condition += bound(column, "<=", to);
  }
  // With both ends open DBFilter is not called, so this function leaves the handle's filter as it
  // was.
  if (condition.empty()) return 0;
  int status = fw::DBFilter(handle, condition.c_str());
  return status < 0 ? status : 0;
}

void date_to_ymd(char* out, const char* date) {
  char month[3];
  char day[3];
  fw::_cpsubstr(month, date, 4, 2);
  fw::_cpsubstr(day, date, 1, 2);
  // The date holds day, month and two-digit year at characters 1, 4 and 7; fixyear supplies the
  // century. If it makes 24 into 2024, "05/03/24" becomes "20240305", which with its NUL fills the
  // 9 bytes.
  int year = fw::fixyear(number_at(date, 7, 2));
  std::snprintf(out, 9, "%4d%s%s", year, month, day);
}

void date_with_month_name(char* out, const char* date) {
  char day[3];
  char year[3];
  fw::_cpsubstr(day, date, 1, 2);
  fw::_cpsubstr(year, date, 7, 2);
  int month = number_at(date, 4, 2);
  std::string name;
  // A month outside 1 to 12 leaves the name empty, so day and year stand two blanks apart.
  if (month >= 1 && month <= 12) {
    char id[8];
    std::snprintf(id, sizeof id, "mon_%02d", month);
    name = std::string(fw::fmsg(id, nullptr)).substr(0, kMonthNameWidth);
  }
  std::snprintf(out, kDateWithMonthNameSize, "%-2.2s %s %2.2s", day, name.c_str(), year);
}

void show_clear() {}
void show_clear_background() {}
void show_clear_2() {}
void show_clear_background_2() {}

void show_new_record() {
  fw::saveapp();
  fw::restapp();
}

void show_new_record_2() {
  fw::saveapp();
  fw::restapp();
}

}  // namespace tp
