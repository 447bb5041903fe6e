#include "foundation/posting_period.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/date_helpers.h"
#include "foundation/fixed_format.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "framework/user.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Size of a period key "yypp" and its NUL (a little room for odd inputs).
constexpr int kKeySize = 16;

// Document-type row layout.
constexpr int kDoctypeRowLength = 128;
constexpr int kDoctypeCodeWidth = 3;
constexpr int kEffDateOffset = 4;
constexpr int kEffDateWidth = 9;
constexpr int kControlOffset = 14;

std::vector<std::string> split_words(const char* text, size_t most) {
  std::vector<std::string> words;
  const char* p = text;
  while (*p != '\0' && words.size() < most) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    const char* begin = p;
    while (*p != '\0' && *p != ' ') ++p;
    words.emplace_back(begin, p);
  }
  return words;
}

// The key "yypp" of the current year and period as given.
void current_key(char* key, const char* year, const char* period) {
  // "%-2.2s%-2.2s"
  ff::CopyPad(key, 3, year, 2);
  ff::CopyPad(key + 2, 3, period, 2);
}

// Opens "cedoctype.m" in the directory of CEFILESDD; negative when it cannot.
int open_doctypes(int mode) {
  const std::string path = std::string(syskey_val("CEFILESDD", "01")) + "cedoctype.m";
  return AOpen(path.c_str(), nullptr, mode, nullptr, 1, 0);
}

// Reads the row of `doctype` into `row` (zeroed first). Returns the status.
int read_doctype(int handle, const char* doctype, char* row, int lock) {
  std::memset(row, 0, kDoctypeRowLength);
  char key[kMaxKeyLength + 1];
  ff::CopyPad(key, sizeof key, doctype, 3);
  return ARead(handle, fw::kReadDirect, key, 1, lock, row, kDoctypeRowLength);
}

// The row of `doctype` read through a handle of its own; a missing row, or a
// table that cannot be read, leaves `row` zeroed.
void doctype_row(const char* doctype, char* row) {
  std::memset(row, 0, kDoctypeRowLength);
  const int handle = open_doctypes(fw::kOpenRead);
  if (handle < 0) return;
  if (read_doctype(handle, doctype, row, 0) < 0) std::memset(row, 0, kDoctypeRowLength);
  fw::dbi_close(handle);
}

}  // namespace

char* get_user_group(char* buffer) {
  ff::Copy(buffer, kUserGroupSize, fw::Get_ugroup());
  return buffer;
}

int check_posting_period(int nl_flag, const char* range, const char* current_period,
                         const char* current_year, const char* posting_period,
                         const char* posting_year, char* message) {
  // No text of an earlier check may survive this one.
  message[0] = '\0';

  // Warning for a period before the nominal ledger's current one (a
  // setting: read once per run, as a routine called per document must).
  if (nl_flag && std::strcmp(syskey_setting("NLPERWARN"), "YES") == 0) {
    if (year4(std::atoi(nl_year())) >= year4(std::atoi(posting_year)) &&
        std::atoi(nl_period()) > std::atoi(posting_period)) {
      // Unattended nobody can answer: the refusal carries the warning's
      // text, so that the run's log says why the document was refused.
      if (fw::is_unattended()) {
        fw::chgetmsg(message, kPostingMessageSize, "prev_nl_period", nullptr);
        return 0;
      }
      fw::allowkey(1, 9, 0);
      const std::string warning = fw::fmsg("prev_nl_period", nullptr);
      const std::string keys = fw::fmsg("f1_reenter_f9_nxtyr", nullptr);
      if (fw::poplist(warning.c_str(), keys.c_str(), nullptr) == 1) return 0;
    }
  }

  char lower[kKeySize];
  char upper[kKeySize];
  const int period = std::atoi(current_period);
  const int year = std::atoi(current_year);
  if (range == nullptr || range[0] == '\0') {
    current_key(lower, current_year, current_period);
    current_key(upper, current_year, current_period);
  } else {
    const std::vector<std::string> words = split_words(range, 3);
    char count[kPeriodSize];
    if (!year_period_count(current_year, count)) {
      fw::chgetmsg(message, kPostingMessageSize, "no_lastperiod", nullptr);
      return 0;
    }
    const int periods = std::atoi(count);
    const std::string back = words.size() > 0 ? words[0] : "";
    const std::string forward = words.size() > 2 ? words[2] : "";

    // Highest period: so many periods forward, no further than the last
    // period of the year after the current one (or after the NL year).
    if (forward == "CURRENT") {
      current_key(upper, current_year, current_period);
    } else {
      const int steps = std::atoi(forward.c_str());
      int p = period;
      int y = year;
      bool stopped = false;
      for (int i = 0; i < steps && !stopped; ++i) {
        if (++p <= periods) continue;
        if (y == yy_add(year, 1) || (nl_flag && y == yy_add(std::atoi(nl_year()), 1))) {
          std::snprintf(upper, sizeof upper, "%02d%02d", y, periods);
          stopped = true;
        } else {
          p = 1;
          y = yy_add(y, 1);
        }
      }
      if (!stopped) std::snprintf(upper, sizeof upper, "%02d%02d", y, p);
    }

    // Lowest period: so many periods back, no earlier than period 01 of the
    // current year.
    if (back == "CURRENT") {
      current_key(lower, current_year, current_period);
    } else {
      const int steps = std::abs(std::atoi(back.c_str()));
      int p = period;
      bool stopped = false;
      for (int i = 0; i < steps && !stopped; ++i) {
        if (--p < 1) {
          std::snprintf(lower, sizeof lower, "%-2.2s01", current_year);
          stopped = true;
        }
      }
      if (!stopped) std::snprintf(lower, sizeof lower, "%02d%02d", year, p);
    }
  }

  if (yearper_cmp(lower, upper) > 0) {
    fw::chgetmsg(message, kPostingMessageSize, "invalid_xxPOSTyy", nullptr);
    return 0;
  }
  char posting[kKeySize];
  current_key(posting, posting_year, posting_period);
  if (yearper_cmp(posting, upper) > 0 || yearper_cmp(posting, lower) < 0) {
    fw::chgetmsg(message, kPostingMessageSize, "allowed_range", lower, upper, nullptr);
    return 0;
  }
  return -1;
}

int doctype_check_eff_date(const char* date, const char* other_date, const char* doctype,
                           int popup) {
  if (date_cmp(date, other_date) >= 0) return -1;
  char row[kDoctypeRowLength];
  doctype_row(doctype, row);
  const char control = row[kControlOffset];
  if (control != '3' && popup) fw::fpopmsg("eff_lt_doc", nullptr);
  return control == '3' || control == '2' ? -1 : 0;
}

int doctype_check_eff_order(const char* date, const char* doctype) {
  char row[kDoctypeRowLength];
  doctype_row(doctype, row);
  char stored[kEffDateWidth + 1];
  fw::s_cpsubstr(stored, row + kEffDateOffset, 1, kEffDateWidth, sizeof stored);
  if (stored[0] != '\0' && date_cmp(date, stored) < 0) {
    fw::fpopmsg("eff_out_of_order", nullptr);
    return 0;
  }
  return -1;
}

int doctype_set_eff_date(const char* date, const char* doctype) {
  if (date == nullptr || date[0] == '\0') return 0;
  const int handle = open_doctypes(fw::kOpenUpdate);
  if (handle < 0) return 0;
  char row[kDoctypeRowLength];
  const int status = read_doctype(handle, doctype, row, 1);
  int stored = 0;
  if (status == fw::kStatusMissing || status >= 0) {
    if (status == fw::kStatusMissing) std::memset(row, 0, kDoctypeRowLength);
    std::memset(row, 0, kDoctypeCodeWidth + 1);
    std::memcpy(row, doctype, strnlen(doctype, kDoctypeCodeWidth));
    std::memset(row + kEffDateOffset, 0, kEffDateWidth + 1);
    std::memcpy(row + kEffDateOffset, date, strnlen(date, kEffDateWidth));
    const int result = status == fw::kStatusMissing ? AWrite(handle, row, kDoctypeRowLength, 0)
                                                    : ARewrite(handle, row, kDoctypeRowLength, 0);
    stored = result >= 0 ? -1 : 0;
  }
  fw::dbi_close(handle);
  return stored;
}

}  // namespace tp
