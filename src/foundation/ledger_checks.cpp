/*
 * Answers the questions an entry program asks before it accepts a ledger code, a period, an
 * authoriser or a list code, using table rows and system keys. Rows are raw byte buffers read at
 * fixed offsets, and Field and TrimRight turn their fixed-width slices into strings. Result
 * numbers differ by function: 0 means accepted from period_range_check but refused from
 * po_authoriser_check. po_authoriser_validate runs a dialogue around po_authoriser_check and
 * po_users_browse. Tables opened by nl_susp_check are closed there, while handles passed in by a
 * caller stay open.
 */
#include "foundation/ledger_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/company_dirs.h"
#include "foundation/general_helpers.h"
#include "foundation/nl_validation.h"
#include "foundation/posting_period.h"
#include "framework/browse.h"
#include "framework/program.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "salesdocs/sales_tax.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Stops at a null inside the slice or after `width` bytes, so a field that fills its width needs
// no terminator and the next field is not taken along.
std::string Field(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}

// Nulls are dropped as well as blanks, so a field padded either way compares equal to a plain
// literal. Leading blanks stay.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
  return s;
}

// The row is only scratch space here; the caller learns just whether the code exists. dbi_read is
// tested for non-zero, the reverse of the ARead calls below, where 0 means that the row was read.
bool ReadCode(int handle, const std::string& code) {
  std::vector<char> row(kNlMastRowLength);
  char key[32];
  std::snprintf(key, sizeof key, "%.16s", code.c_str());
  return fw::dbi_read(handle, fw::kReadDirect, key, 1, 0, row.data(), kNlMastRowLength) != 0;
}

// Rewrites a period or year text with two digits.
void TwoDigits(char* text) {
  // atoi drops blanks and leading zeros first, so "5", " 5" and "05" all end as "05". The text
  // must have room for 3 bytes.
  const int v = std::atoi(text);
  std::snprintf(text, 3, v < 10 ? "0%d" : "%d", v);
}

}  // namespace

// Returns 3 when the check is switched off or the code passes, and 2 when a step fails, with a
// message id in `message`. On 3 `message` is not touched. STOP and WARN give the same results
// here, so telling them apart is left to the caller. `message` must hold 16 bytes.
int nl_susp_check(const char* code, char* message) {
  const std::string rule = TrimRight(syskey_val("NLSUSPACT", "10"));
  if (rule != "STOP" && rule != "WARN") return 3;
  const std::string plan = syskey_val("VLMAPPLAN", "11");
  const std::string map_code = syskey_val("VLMAPCODE", "11");
  const std::string company = syskey_val("VLMAPCOMP", "11");
  const std::string gc_dir = syskey_val("GCFILESDD", "11");
  const std::string nl_dir = syskey_val("NLFILESDD", "11");
  int list = -1;
  AOpen(fw::evalpath(gc_dir, "gclist.m").c_str(), nullptr, fw::kOpenRead, &list, 0, 0);
  char key[40];
  // The key is fixed width, 4 + 4 + 8 + 16 = 32 characters. Each part is padded and cut, because a
  // short plan or company would otherwise shift the parts behind it.
  std::snprintf(key, sizeof key, "%-4.4s%-4.4s%-8.8s%-16.16s", plan.c_str(), map_code.c_str(),
                company.c_str(), code != nullptr ? code : "");
  char row[kGclistRowLength + 1] = {};
  // A list that cannot be opened counts as an unmapped code, so it also ends in "no_map_susp" and
  // result 2.
  const bool mapped =
      list >= 0 && ARead(list, fw::kReadDirect, key, 1, 0, row, kGclistRowLength) == 0;
  int result = 3;
  if (!mapped) {
    std::snprintf(message, 16, "%s", "no_map_susp");
    result = 2;
  } else {
    // The mapped code is what follows the first 33 bytes of the row, up to the row's end.
    const std::string mapped_code = TrimRight(Field(row, 33, kGclistRowLength - 33));
    const std::string vl_company = TrimRight(syskey_val("VLCOMPANY", "11"));
    int mast = -1;
    // The mapped code is looked up in the ledger of company VLCOMPANY when that key is filled,
    // otherwise in the nlmast.m of the NLFILESDD directory.
    if (!vl_company.empty()) {
      char co[16];
      std::snprintf(co, sizeof co, "%s", vl_company.c_str());
      co_open_table(co, nullptr, "nlmast.m", fw::kOpenRead, &mast, 1, 0);
    } else {
      AOpen(fw::evalpath(nl_dir, "nlmast.m").c_str(), nullptr, fw::kOpenRead, &mast, 0, 0);
    }
    // A ledger table that did not open gives the same answer as a missing code. The handle is
    // tested first so that ReadCode is not called with -1.
    if (mast < 0 || !ReadCode(mast, mapped_code)) {
      std::snprintf(message, 16, "%s", "no_code_susp");
      result = 2;
    }
    if (mast >= 0) fw::dbi_close(mast);
  }
  if (list >= 0) fw::dbi_close(list);
  return result;
}

// Versions of a row share a 24-character key and differ in one suffix character that counts up
// from '0'. Returns 0 when nothing is found, 1 when `row` and `ext` hold the latest version, and 2
// when that version already has the highest suffix, so no further one can follow.
int reg_history_latest(const char* key, char* row, char* ext, int slot) {
  char k[kRegHistoryKeyLength + 2];
  std::snprintf(k, sizeof k, "%-24.24s0", key != nullptr ? key : "");
  char probe[64];
  std::memcpy(probe, k, sizeof k);
  if (file_readx(kRegHistoryTable, slot, -1, 'D', 1, probe, 0, row, ext, 1, 0, 0) != 1) {
    // Without a '0' version the bare 24-character key is tried, and a row found that way counts as
    // the latest.
    std::snprintf(probe, sizeof probe, "%-24.24s", key != nullptr ? key : "");
    return file_readx(kRegHistoryTable, slot, -1, 'D', 1, probe, 0, row, ext, 1, 0, 0) == 1 ? 1
                                                                                             : 0;
  }
  // Step the suffix while versions exist, never past the highest character.
  const unsigned char high = static_cast<unsigned char>(fw::HighChar(1)[0]);
  // With suffixes '0', '1' and '2' on file, the probes for '1' and '2' succeed, '3' fails and
  // `last` stays at '2'. A gap ends the search, so versions behind it are not seen. The type is
  // unsigned because characters above 127 would compare as negative in a signed char.
  unsigned char last = '0';
  while (last < high) {
    std::memcpy(probe, k, sizeof k);
    probe[kRegHistoryKeyLength] = static_cast<char>(last + 1);
    if (file_findkey(kRegHistoryTable, slot, 'D', 1, probe) != 1) break;
    ++last;
  }
  // The last probe named a version that does not exist, so the key is built again from `k` before
  // the final read.
  std::memcpy(probe, k, sizeof k);
  probe[kRegHistoryKeyLength] = static_cast<char>(last);
  file_readx(kRegHistoryTable, slot, -1, 'D', 1, probe, 0, row, ext, 1, 0, 0);
  return static_cast<unsigned char>(row[kRegHistoryKeyLength]) == high ? 2 : 1;
}

// Returns 0 when both ends are acceptable, 1 or 3 for a half-filled or negative-year first or
// second end, 2 or 4 for a period outside its year, and 1 again for a reversed range. The first
// failure shows a pop-up and stops the check, so the second end may be left unexamined. Period and
// year texts are rewritten in place with two digits.
int period_range_check(char* from_period, char* from_year, char* from_out, char* to_period,
                       char* to_year, char* to_out) {
  struct End {
    char* period;
    char* year;
    char* out;
    int missing;  // result when one half is given without the other
    int bad_period;
    const char* missing_id;
  } ends[2] = {{from_period, from_year, from_out, 1, 2, "err_from_year_per"},
               {to_period, to_year, to_out, 3, 4, "err_to_year_per"}};
  bool given[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    End& e = ends[i];
    const bool has_period = !TrimRight(e.period).empty();
    const bool has_year = !TrimRight(e.year).empty();
    if (has_period != has_year) {
      fw::fpopmsg(e.missing_id, nullptr);
      return e.missing;
    }
    // An end left wholly blank is open: it passes, and its output text keeps whatever the caller
    // had in it.
    if (!has_period) continue;
    given[i] = true;
    if (std::atoi(e.year) < 0) {
      fw::fpopmsg("invalid_year", nullptr);
      return e.missing;
    }
    TwoDigits(e.period);
    TwoDigits(e.year);
    char count[kPeriodSize] = {};
    // The number of periods is looked up for each year. A year that is not found counts as having
    // 0 periods, so every period in it is refused.
    const int periods = year_period_count(e.year, count) ? std::atoi(count) : 0;
    const int p = std::atoi(e.period);
    const int yy = std::atoi(e.year);
    char out[32];
    // Period "5" of year "24" becomes "202405", and year "99" gives 1999. The output must hold 7
    // bytes, and it is written before the period is tested, so it is filled even when the result
    // is 2 or 4.
    std::snprintf(out, sizeof out, "%4d%-2.2s", (yy < 50 ? 2000 + yy : 1900 + yy) % 10000, e.period);
    std::memcpy(e.out, out, 7);
    if (p < 1 || p > periods) {
      fw::fpopmsg("invalid_per", nullptr);
      return e.bad_period;
    }
  }
  // Plain text comparison gives date order because both texts are six digits with the year first.
  // Equal ends are accepted.
  if (given[0] && given[1] && std::strcmp(from_out, to_out) > 0) {
    fw::fpopmsg("invalid_per_range", nullptr);
    return 1;
  }
  return 0;
}

int short_code_match(const char* /*target*/, const char* /*value*/) { return 0; }

int short_code_in_use(int handle, const char* value, const char* code, int message) {
  constexpr int kShortLength = 340;
  char k[64];
  std::snprintf(k, sizeof k, "%-10.10s", code != nullptr ? code : "");
  ARead(handle, fw::kReadDirect, k, 1, 0, nullptr, 0);
  std::vector<char> row(kShortLength + 1);
  while (ARead(handle, fw::kReadNext, k, 1, 0, row.data(), kShortLength) == 0 &&
         std::strncmp(row.data(), code, 10) == 0) {
    for (int i = 0; i < 10; ++i) {
      if (short_code_match(row.data() + 40 + 18 * i, value)) {
        if (message) fw::fpopmsg("short_is_g", nullptr);
        return -1;
      }
    }
  }
  return 0;
}

// Fills the sales, cost and third codes of an order line, in 18-byte fields at 365, 383 and 401.
// Types P and B, and S on sales orders, take masks from the mask table; other types build only the
// sales code, from OPNLGDS and the group, and leave cost and third alone.
void line_nl_codes(char* line, int mask_handle, const char* mask_key_code, int sales_order,
                   const char* default_sales, const char* default_cost,
                   const char* default_third) {
  constexpr int kSales = 365;
  constexpr int kCost = 383;
  constexpr int kThird = 401;
  constexpr int kCleared = 419;
  constexpr int kType = 16;
  constexpr int kGroup = 146;
  constexpr int kMaskText = 332;
  line[kCleared] = 0;
  const char type = line[kType];
  const std::string text = Field(line, kMaskText, 30);
  // Clears the whole field first so that no tail of a longer old code remains, and copies at most
  // 17 characters so that the 18th byte stays null.
  auto put = [&](int offset, const std::string& value) {
    std::memset(line + offset, 0, 18);
    std::memcpy(line + offset, value.data(), std::min<size_t>(value.size(), 17));
  };
  auto empty = [&](int offset) { return TrimRight(Field(line, offset, 18)).empty(); };
  const bool masked = type == 'P' || type == 'p' || type == 'B' || type == 'b' ||
                      (sales_order && (type == 'S' || type == 's'));
  if (masked) {
    char key[16];
    std::snprintf(key, sizeof key, "%-3.3s%-3.3s", mask_key_code != nullptr ? mask_key_code : "",
                  Field(line, kGroup, 3).c_str());
    char row[153] = {};
    // The row starts with three 18-byte masks at 0, 18 and 36, in the order sales, cost, third. An
    // empty mask is passed over, which keeps the code the line already has.
    if (mask_handle >= 0 && ARead(mask_handle, fw::kReadDirect, key, 1, 0, row, 152) == 0) {
      const int targets[3] = {kSales, kCost, kThird};
      for (int i = 0; i < 3; ++i) {
        std::string mask = TrimRight(Field(row, 18 * i, 18));
        if (mask.empty()) continue;
        stax_mask_fill(mask.data(), text.c_str());
        put(targets[i], mask);
      }
    }
    // Defaults come last and fill only empty fields, so a mask or a code already on the line wins
    // over them.
    if (empty(kSales)) put(kSales, default_sales != nullptr ? default_sales : "");
    if (empty(kCost)) put(kCost, default_cost != nullptr ? default_cost : "");
    if (empty(kThird)) put(kThird, default_third != nullptr ? default_third : "");
    return;
  }
  std::string mask = TrimRight(syskey_val("OPNLGDS", "00")) + TrimRight(Field(line, kGroup, 3));
  stax_mask_fill(mask.data(), text.c_str());
  // Unlike the masked branch, this replaces a sales code already on the line; the default steps in
  // only if the result is blank.
  put(kSales, TrimRight(mask));
  if (empty(kSales)) put(kSales, default_sales != nullptr ? default_sales : "");
}

// Logs only keys of at least 28 characters with "001" at offset 25; others are ignored silently.
// The batch is taken from the first 6 characters and the item from the 10 at offset 14. Nothing is
// logged when the system log cannot be opened.
void log_eff_date_change(const char* key, const char* date) {
  const std::string k = key != nullptr ? key : "";
  if (k.size() < 28 || k.compare(25, 3, "001") != 0) return;
  const int log = fw::sysopen();
  if (log < 0) return;
  fw::useprint("sys_form", log);
  fw::printfld("effdate", "eff_date", date, "item", k.substr(14, 10).c_str(), "batch",
               k.substr(0, 6).c_str(), nullptr);
  fw::endprint("sys_form");
  fw::sysclose(log);
}

}  // namespace tp

namespace tp {
namespace {

std::string Trimmed(const char* text, int width) {
  return TrimRight(Field(text, 0, width));
}

void Popup(int silent, const char* id) {
  if (!silent) fw::fpopmsg(id, nullptr);
}

// Two-digit years are given a century, 24 becoming 2024 and 75 becoming 1975, while years from 100
// up pass through unchanged. This lets two- and four-digit years be compared.
int FullYear(int yy) { return yy < 100 ? (yy < 50 ? 2000 + yy : 1900 + yy) : yy; }

}  // namespace

// Returns -1 when the authoriser is acceptable and 0 when refused, with a pop-up unless `silent`.
// When purchase ordering is not in use or `check` is 0, any code passes without a lookup, even a
// blank one.
int po_authoriser_check(const char* module, const char* code, double amount, int check,
                        int silent) {
  if (!po_in_use(module) || !check) return -1;
  // The code is entered 10 wide, a user id is 8: a longer code names no
  // user, and is never looked up by its first 8 characters (another user).
  const std::string given = TrimRight(code != nullptr ? code : "");
  char key[16];
  std::snprintf(key, sizeof key, "%-8.8s", given.c_str());
  std::vector<char> row(kPoUserRowLength + 1);
  if (given.size() > 8 || file_read(kPoUserTable, 3, 'D', 1, key, 0, row.data(), 0) != 1) {
    Popup(silent, "auth_not_on_file");
    return 0;
  }
  if (row[61] != 'y' && row[61] != 'Y') {
    Popup(silent, "not_allowed_invs");
    return 0;
  }
  double limit;
  // The limit is copied out bytewise because offset 116 of a character buffer need not be aligned
  // for a double.
  std::memcpy(&limit, row.data() + 116, sizeof limit);
  // Both sides are rounded to 9 decimals so that tiny binary differences do not refuse an amount
  // equal to the limit. Exactly the limit is allowed.
  if (fw::veskround(limit, 9) < fw::veskround(amount, 9)) {
    Popup(silent, "inv_limit_exceeded");
    return 0;
  }
  return -1;
}

// Returns 1 with the chosen user id in `code`, padded to 8 characters, or 0 with `code` unchanged.
// `code` must hold 9 bytes. The application context is switched so that the column titles come
// from the browse's own messages, and it is restored before either return.
int po_users_browse(char* code) {
  fw::saveapp();
  fw::setapp("sy", "browse_pop_users", 10);
  const int handle = file_handle(kPoUserTable, 3);
  std::vector<char> row(kPoUserRowLength + 1);
  struct Column {
    const char* id;
    int width;
    int offset;
  } columns[] = {{"user_id", 8, 0},         {"users_name", 20, 9},
                 {"manager", 8, 30},        {"budget_manager", 8, 39},
                 {"final_authoriser", 8, 48}, {"department", 10, 68},
                 {"phone_number", 20, 79}};
  int n = 0;
  for (const Column& c : columns) {
    // Each column points into `row`, which is also the buffer handed to fw::browse, so it must
    // stay alive and unmoved until the browse ends.
    fw::BrFormat(++n, fw::fmsg(c.id, nullptr), 'S', c.width, 0, row.data() + c.offset);
  }
  fw::BrTitle(fw::fmsg("pop_users", nullptr));
  char key[9] = {};
  std::snprintf(key, sizeof key, "%s", code != nullptr ? code : "");
  const int result = handle >= 0 ? fw::browse(n, handle, key, 8, 1, row.data(), kPoUserRowLength) : 1;
  fw::restapp();
  if (result != 9) return 0;
  std::snprintf(code, 9, "%-8.8s", row.data());
  return 1;
}

int interest_list_browse(char* code, int handle) {
  std::vector<char> row(kInterestListRowLength + 1);
  fw::BrFormat(1, fw::fmsg("interest_list", nullptr), 'S', 11, 0, row.data());
  // The text is static because the pointer is used after the callback has returned. Only the first
  // three characters of the 11 wide column are shown.
  fw::brfmtfld(1, [](const char* r) -> const char* {
    static char text[4];
    std::snprintf(text, sizeof text, "%-3.3s", r);
    return text;
  });
  fw::BrTitle(fw::fmsg("interest_lists", nullptr));
  fw::BrNodupl(3);
  char key[13] = {};
  std::snprintf(key, sizeof key, "%-3.3s", code);
  if (fw::browse(1, handle, key, 12, 1, row.data(), kInterestListRowLength) != 9) return 0;
  std::snprintf(code, 4, "%-3.3s", row.data());
  return 1;
}

// Looks for a row that begins with the three-character code, not for one whose whole key equals
// it. The outcome of the direct read is therefore not looked at; the row read next decides.
// Returns -1 when found, else 0.
int interest_list_exists(const char* code, int handle) {
  char key[13] = {};
  std::snprintf(key, sizeof key, "%-3.3s", code);
  std::vector<char> row(kInterestListRowLength + 1);
  ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  const bool found = ARead(handle, fw::kReadNext, key, 1, 0, row.data(), kInterestListRowLength) == 0 &&
                     std::strncmp(row.data(), Field(key, 0, 3).c_str(), 3) == 0;
  return found ? -1 : 0;
}

// On -1 the handle is left as the read put it, with no dbi_unlock, so releasing it is up to the
// caller. On failure dbi_unlock comes first, before any message can wait for the user. With
// `fatal` set, the text is logged and fw::aborterr called.
int interest_list_lock(const char* code, int handle, int fatal) {
  char key[13] = {};
  std::snprintf(key, sizeof key, "%-3.3s", code);
  std::vector<char> row(kInterestListRowLength + 1);
  if (ARead(handle, fw::kReadDirect, key, 1, 1, row.data(), kInterestListRowLength) == 0) {
    return -1;
  }
  fw::dbi_unlock(handle);
  if (fatal) {
    fw::printlog(fw::fmsg("not_exclusive", code, nullptr), nullptr);
    fw::aborterr(fw::fmsg("list_not_locked", code, nullptr));
  }
  fw::fpopmsg("not_exclusive", code, nullptr);
  return 0;
}

// Works out the period after the given one, treats it as the current period and lets
// check_posting_period judge the record's new period against it and the user group's range. Its
// result is returned, but its message text is dropped.
int ledger_period_allowed(const char* record, const char* ledger, const char* year,
                          const char* period) {
  const int last = std::atoi(syskey_val("LASTPERIOD", "00"));
  const int nl = syskey_yes("NL_INSTAL", "00");
  char group[kUserGroupSize];
  get_user_group(group);
  const std::string l = Trimmed(ledger, 2);
  char range_key[24];
  // Purchase orders share the range keys of ledger PL. Another ledger such as "SL" reads "SLPERS"
  // followed by the group padded to 4 characters.
  if (l == "PO") {
    std::snprintf(range_key, sizeof range_key, "PLPERS%-4.4s", group);
  } else {
    std::snprintf(range_key, sizeof range_key, "%-2.2sPERS%-4.4s", l.c_str(), group);
  }
  const int p = std::atoi(period);
  const int y = std::atoi(year);
  char current_period[8];
  char current_year[8];
  // With LASTPERIOD 12, period 12 of year 24 gives 01 of 25, and period 5 gives 06 of 24. Year 99
  // rolls over to 00. A LASTPERIOD of 0 or blank means the year never rolls over.
  if (p >= last && last > 0) {
    std::snprintf(current_period, sizeof current_period, "01");
    std::snprintf(current_year, sizeof current_year, "%02d", (y + 1) % 100);
  } else {
    std::snprintf(current_period, sizeof current_period, "%02d", (p + 1) % 100);
    std::snprintf(current_year, sizeof current_year, "%02d", y % 100);
  }
  // Unless POPLPER is yes, purchase orders are judged by the period in PLYEAR and PLPERIOD, which
  // replaces the one just worked out.
  if (l == "PO" && !syskey_yes("POPLPER", "00")) {
    std::snprintf(current_year, sizeof current_year, "%.2s", syskey_val("PLYEAR", "00"));
    std::snprintf(current_period, sizeof current_period, "%.2s", syskey_val("PLPERIOD", "00"));
  }
  char message[kPostingMessageSize] = {};
  return check_posting_period(nl, syskey_val(range_key, "00"), current_period, current_year,
                              Field(record, change_dates::kNewPeriod, 2).c_str(),
                              Field(record, change_dates::kNewYear, 2).c_str(), message);
}

// Returns 0 and changes nothing when the given period lies after the one in the record. Otherwise
// it overwrites date, period and year with the record's values and returns -1. The buffers must
// hold 9, 3 and 5 bytes, as the year comes back with four digits even if two were given.
int period_not_after_change(char* date, char* period, char* year, const char* record) {
  int record_period;
  int record_year;
  std::memcpy(&record_period, record + change_dates::kPeriod, sizeof record_period);
  std::memcpy(&record_year, record + change_dates::kFullYear, sizeof record_year);
  // Year and period become one number, so 5 of 24 is 202405 and compares correctly across year
  // ends. An equal period counts as not after.
  const long given = FullYear(std::atoi(year)) * 100L + std::atoi(period);
  const long changed = FullYear(record_year) * 100L + record_period;
  if (given > changed) return 0;
  char text[16];
  std::snprintf(text, sizeof text, "%02d", std::abs(record_period) % 100);
  std::memcpy(period, text, 3);
  std::snprintf(text, sizeof text, "%04d", std::abs(record_year) % 10000);
  std::memcpy(year, text, 5);
  std::snprintf(date, 9, "%.8s", record + change_dates::kNewDate);
  return -1;
}

// Returns -1 when an authoriser was accepted and 0 when the user cancelled or the check refused.
// Mode 2 only checks and never opens the form. Mode 1 checks silently and opens it only on
// refusal. Other modes go straight to the form. `code` must hold 11 bytes and `date_sent` 9.
int po_authoriser_validate(const char* module, char* code, char* date_sent, double amount,
                           int silent, int mode) {
  fw::saveapp();
  fw::setapp("sy", "validate_authoriser", 10);
  const int active = syskey_yes("POPLAUTVAL", "00");
  const bool po = po_in_use(module) != 0;
  const std::string given_code = code;
  const std::string given_date = date_sent;
  int result = 0;
  if (mode == 1 || mode == 2) {
    result = po_authoriser_check(module, code, amount, active, mode == 1 ? 1 : silent);
    if (result != 0 || mode == 2) {
      fw::restapp();
      return result;
    }
  }
  fw::openform("authoriser_details");
  if (date_sent[0] == 0) fw::getinitval("authoriser_details", "date_sent", date_sent, 9);
  for (;;) {
    // Done on every pass, so the name shown follows a code just typed or picked from the browse.
    if (active && po) {
      char key[16];
      std::snprintf(key, sizeof key, "%-8.8s", code);
      std::vector<char> row(kPoUserRowLength + 1);
      const bool found = file_read(kPoUserTable, 3, 'D', 1, key, 0, row.data(), 0) == 1;
      fw::putfield("authoriser_details", "auth_name", found ? Field(row.data(), 9, 20).c_str() : "",
                   nullptr);
    }
    // The legend and the allowed keys must agree: key 2, the user search, is offered only when
    // purchase ordering is in use. The empty id is skipped by msg_join.
    fw::fkeys(msg_join("1", po ? "2_search" : "", "9", nullptr), nullptr);
    if (po) {
      fw::allowkey(1, 2, 9, 0);
    } else {
      fw::allowkey(1, 9, 0);
    }
    fw::usefield(1, "auth_code", 0, code, "S10");
    fw::usefield(2, "date_sent", 0, date_sent, "D8");
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    const int key = fw::enewget(0, 2, 1, 1, 0);
    fw::allowkey(0);
    if (key == 1) {
      // Key 1 puts back the code and date the caller passed in, since the input fields write
      // straight into the caller's buffers.
      std::snprintf(code, 11, "%s", given_code.c_str());
      std::snprintf(date_sent, 9, "%-8.8s", given_date.c_str());
      result = 0;
      break;
    }
    if (key == 2 && po) {
      char chosen[9] = {};
      std::snprintf(chosen, sizeof chosen, "%.8s", code);
      // The browse returns the id padded with blanks, which are trimmed before it goes back into
      // the field. A cancelled browse leaves the typed code as it was.
      if (po_users_browse(chosen)) std::snprintf(code, 11, "%s", TrimRight(chosen).c_str());
      continue;
    }
    // Key 9 leaves the loop only if the check passes. After a refusal the form stays open with
    // what was typed, ready for correction.
    if (key == 9 && po_authoriser_check(module, code, amount, active, silent)) {
      result = -1;
      break;
    }
  }
  fw::fkeys("", nullptr);
  fw::closform("authoriser_details");
  fw::restapp();
  return result;
}

}  // namespace tp
