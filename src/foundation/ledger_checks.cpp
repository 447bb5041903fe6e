#include "foundation/ledger_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/company_dirs.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/text.h"
#include "salesdocs/sales_tax.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

std::string Field(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
  return s;
}

bool ReadCode(int handle, const std::string& code) {
  std::vector<char> row(kNlMastRowLength);
  char key[32];
  std::snprintf(key, sizeof key, "%.16s", code.c_str());
  return fw::dbi_read(handle, fw::kReadDirect, key, 1, 0, row.data(), kNlMastRowLength) != 0;
}

// Rewrites a period or year text with two digits.
void TwoDigits(char* text) {
  const int v = std::atoi(text);
  std::snprintf(text, 3, v < 10 ? "0%d" : "%d", v);
}

}  // namespace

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
  std::snprintf(key, sizeof key, "%-4.4s%-4.4s%-8.8s%-16.16s", plan.c_str(), map_code.c_str(),
                company.c_str(), code != nullptr ? code : "");
  char row[kGclistRowLength + 1] = {};
  const bool mapped =
      list >= 0 && ARead(list, fw::kReadDirect, key, 1, 0, row, kGclistRowLength) == 0;
  int result = 3;
  if (!mapped) {
    std::snprintf(message, 16, "%s", "no_map_susp");
    result = 2;
  } else {
    const std::string mapped_code = TrimRight(Field(row, 33, kGclistRowLength - 33));
    const std::string vl_company = TrimRight(syskey_val("VLCOMPANY", "11"));
    int mast = -1;
    if (!vl_company.empty()) {
      char co[16];
      std::snprintf(co, sizeof co, "%s", vl_company.c_str());
      co_open_table(co, nullptr, "nlmast.m", fw::kOpenRead, &mast, 1, 0);
    } else {
      AOpen(fw::evalpath(nl_dir, "nlmast.m").c_str(), nullptr, fw::kOpenRead, &mast, 0, 0);
    }
    if (mast < 0 || !ReadCode(mast, mapped_code)) {
      std::snprintf(message, 16, "%s", "no_code_susp");
      result = 2;
    }
    if (mast >= 0) fw::dbi_close(mast);
  }
  if (list >= 0) fw::dbi_close(list);
  return result;
}

int reg_history_latest(const char* key, char* row, char* ext, int slot) {
  char k[kRegHistoryKeyLength + 2];
  std::snprintf(k, sizeof k, "%-24.24s0", key != nullptr ? key : "");
  char probe[64];
  std::memcpy(probe, k, sizeof k);
  if (file_readx(kRegHistoryTable, slot, -1, 'D', 1, probe, 0, row, ext, 1, 0, 0) != 1) {
    std::snprintf(probe, sizeof probe, "%-24.24s", key != nullptr ? key : "");
    return file_readx(kRegHistoryTable, slot, -1, 'D', 1, probe, 0, row, ext, 1, 0, 0) == 1 ? 1
                                                                                             : 0;
  }
  // Step the suffix while versions exist, never past the highest character.
  const unsigned char high = static_cast<unsigned char>(fw::HighChar(1)[0]);
  unsigned char last = '0';
  while (last < high) {
    std::memcpy(probe, k, sizeof k);
    probe[kRegHistoryKeyLength] = static_cast<char>(last + 1);
    if (file_findkey(kRegHistoryTable, slot, 'D', 1, probe) != 1) break;
    ++last;
  }
  std::memcpy(probe, k, sizeof k);
  probe[kRegHistoryKeyLength] = static_cast<char>(last);
  file_readx(kRegHistoryTable, slot, -1, 'D', 1, probe, 0, row, ext, 1, 0, 0);
  return static_cast<unsigned char>(row[kRegHistoryKeyLength]) == high ? 2 : 1;
}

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
    if (!has_period) continue;
    given[i] = true;
    if (std::atoi(e.year) < 0) {
      fw::fpopmsg("invalid_year", nullptr);
      return e.missing;
    }
    TwoDigits(e.period);
    TwoDigits(e.year);
    char count[kPeriodSize] = {};
    const int periods = year_period_count(e.year, count) ? std::atoi(count) : 0;
    const int p = std::atoi(e.period);
    const int yy = std::atoi(e.year);
    char out[32];
    std::snprintf(out, sizeof out, "%4d%-2.2s", (yy < 50 ? 2000 + yy : 1900 + yy) % 10000, e.period);
    std::memcpy(e.out, out, 7);
    if (p < 1 || p > periods) {
      fw::fpopmsg("invalid_per", nullptr);
      return e.bad_period;
    }
  }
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
    if (mask_handle >= 0 && ARead(mask_handle, fw::kReadDirect, key, 1, 0, row, 152) == 0) {
      const int targets[3] = {kSales, kCost, kThird};
      for (int i = 0; i < 3; ++i) {
        std::string mask = TrimRight(Field(row, 18 * i, 18));
        if (mask.empty()) continue;
        stax_mask_fill(mask.data(), text.c_str());
        put(targets[i], mask);
      }
    }
    if (empty(kSales)) put(kSales, default_sales != nullptr ? default_sales : "");
    if (empty(kCost)) put(kCost, default_cost != nullptr ? default_cost : "");
    if (empty(kThird)) put(kThird, default_third != nullptr ? default_third : "");
    return;
  }
  std::string mask = TrimRight(syskey_val("OPNLGDS", "00")) + TrimRight(Field(line, kGroup, 3));
  stax_mask_fill(mask.data(), text.c_str());
  put(kSales, TrimRight(mask));
  if (empty(kSales)) put(kSales, default_sales != nullptr ? default_sales : "");
}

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
