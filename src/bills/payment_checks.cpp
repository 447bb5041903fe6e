/*
 * Checks payment codes against the payment tables and looks up defaults around them. The longest
 * path is cm_doc_terms_check: it unpacks the class, reads the category, finds the first line of
 * the terms set and hands its line count to cm_term_ledger_check, which asks cm_paytype_ledger_ok
 * about the payment type of each line. The forbidden-date routines answer yes with 1 and the other
 * checks with -1, so results are best compared with 0. sl_enquiry_date needs no payment table,
 * just system keys and the calendar.
 */
#include "bills/payment_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bill_records.h"
#include "bills/bills_tables.h"
#include "bills/payment_terms.h"
#include "bills/sl_letters.h"
#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kKeyBuffer = kMaxKeyLength + 1;
constexpr int kPayTypeTable = 275;
// The supplier row's payment category.
constexpr int kSuppPayTerm = 652;

// Reads at most `width` characters, so it also takes row columns without a NUL; null counts as
// empty.
std::string Trim(const char* text, size_t width) {
  std::string s(text != nullptr ? text : "", text != nullptr ? strnlen(text, width) : 0);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int OpenForbid() {
  const std::string path = bills_path("CMFILESDD", "cmforbid.m");
  int cell = -1;
  AOpen(path.c_str(), nullptr, fw::kOpenRead, &cell, 1, 0);
  if (cell < 0) fw::fpopmsg("forbid_file_not_found", nullptr);
  return cell;
}

}  // namespace

int cm_forbid_check(const char* code, const char* ledger, const char* third) {
  const int h = OpenForbid();
  if (h < 0) return 0;
  const std::string c = Trim(code, 2);
  bool ok;
  // `third` serves only as a switch: when it and `ledger` are set, the code must exist for the
  // year in the ledger's system key; otherwise a row of any year will do.
  if (!Trim(third, 64).empty() && !Trim(ledger, 4).empty()) {
    const std::string year = syskey_val(Trim(ledger, 4) == "SL" ? "SLYEAR" : "PLYEAR", "00");
    char key[kKeyBuffer];
    // Code "A" with year "2025" gives the key "A 25".
    std::snprintf(key, sizeof key, "%-2.2s%.2s", c.c_str(),
                  year.size() > 2 ? year.substr(year.size() - 2).c_str() : year.c_str());
    const std::string shown = key;
    CmForbidRow row{};
    ok = ARead(h, fw::kReadDirect, key, 1, 0, &row, sizeof row) >= 0;
    if (!ok) fw::fpopmsg("forbid_code_missing", shown.c_str(), nullptr);
  } else {
    char key[kKeyBuffer];
    std::snprintf(key, sizeof key, "%-4.4s", c.c_str());
    // The read with a blank year just sets the position, so its result is ignored. The next row
    // must then start with the same two characters: code "A" is compared as "A ", so a row of code
    // "AB" does not pass.
    ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    CmForbidRow row{};
    ok = ARead(h, fw::kReadNext, key, 1, 0, &row, sizeof row) >= 0 &&
         std::strncmp(row.key, (c + "  ").c_str(), 2) == 0;
    if (!ok) fw::fpopmsg("forbid_code_missing", c.c_str(), nullptr);
  }
  fw::dbi_close(h, 0);
  return ok ? 1 : 0;
}

int cm_forbid_browse(char* code) {
  const int h = OpenForbid();
  if (h < 0) return 0;
  // The browse column is given the address of this row's key, so the row is static and is emptied
  // at each call.
  static CmForbidRow row;
  row = CmForbidRow{};
  fw::BrTitle(fw::fmsg("choose_forbiddate", nullptr));
  fw::BrFormat(1, fw::fmsg("forbid_date", nullptr), 'S', 4, 0, row.key);
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%s", code != nullptr ? code : "");
  const int pressed = fw::browse(1, h, key, 5, 1, reinterpret_cast<char*>(&row), sizeof row);
  fw::dbi_close(h, 0);
  if (pressed != 9) return 0;
  std::snprintf(code, 3, "%.2s", row.key);
  return 1;
}

int cm_terms_by_table(char* category, const char* party, const char* ledger) {
  // A blank category is filled in the caller's own buffer, with up to three characters and a NUL,
  // so the buffer needs four bytes. The category read below then uses it.
  if (Trim(category, 4).empty()) {
    const bool sales = Trim(ledger, 4) == "AR";
    if (sales) {
      ScopedHolder customers(cm_slcust_handle, 0);
      std::vector<char> row(kCmSlCustRowLength + 1, '\0');
      std::vector<char> ext(kCmSlCustExtLength + 1, '\0');
      if (cm_slcust_read(party, 1, 0, row.data(), ext.data())) {
        const int at = cm_cust_ext_offset("payment_category");
        if (at >= 0) std::snprintf(category, 4, "%.3s", ext.data() + at);
      }
    } else {
      const std::string path = fw::evalpath(syskey_val("PLFILESDD", "00"), "plsupp.m");
      int h = -1;
      AOpen(path.c_str(), nullptr, fw::kOpenRead, &h, 1, 0);
      if (h >= 0) {
        std::vector<char> row(1400, '\0');
        char key[kKeyBuffer];
        std::snprintf(key, sizeof key, "%s", party);
        // The supplier's payment category is its payment term column.
        if (ARead(h, fw::kReadDirect, key, 1, 0, row.data(), 1369) >= 0) {
          std::snprintf(category, 4, "%.3s", row.data() + kSuppPayTerm);
        }
        fw::dbi_close(h, 0);
      }
    }
  }
  ScopedHolder categories(cm_paycat_handle, 0);
  CmPayCategory cat{};
  return cm_paycat_read(category, 0, &cat) && cat.terms_flag[0] == 'Y' ? -1 : 0;
}

int cm_paytype_ledger_ok(const char* paytype, const char* ledger) {
  CmPayType row{};
  CmPayTypeExt ext{};
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%-4.4s", Trim(paytype, 4).c_str());
  file_select_ext(kPayTypeTable, -1, 0);
  // A payment type that is not on file passes, as does one without a ledger: a refusal needs a
  // stored ledger that differs from the one asked for.
  if (file_readx(kPayTypeTable, 1, -1, 'D', 1, key, 0, &row, &ext, 0, sizeof row, sizeof ext) < 1) {
    return -1;
  }
  const std::string own = Trim(ext.ledger, 1);
  return !own.empty() && own != Trim(ledger, 1) ? 0 : -1;
}

int cm_term_ledger_check(const char* ledger, const char* category, const char* terms_class,
                         const char* sales_type, int count) {
  ScopedHolder terms(cm_payterm_handle, 0);
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%-4.4s%-8.8s%-2.2s", category != nullptr ? category : "",
                terms_class != nullptr ? terms_class : "", sales_type != nullptr ? sales_type : "");
  cm_payterm_find(key, 1);
  // The loop does not compare keys, so `count` must not exceed the lines of the set, or lines of
  // the next set would be checked too. A line without a payment type passes.
  for (int n = 0; n < count; ++n) {
    CmPayTermsLine row{};
    if (!cm_payterm_next69(key, &row)) break;
    const std::string type = Trim(row.payment_type, 5);
    if (!type.empty() && !cm_paytype_ledger_ok(type.c_str(), ledger)) {
      fw::fpopmsg("invalid_term_ledger", ledger, nullptr);
      return 0;
    }
  }
  return -1;
}

int cm_doc_terms_check(const char* class_cells, const char* sales_type, const char* doc_type,
                       const char* category) {
  char terms_class[16];
  cm_alt_chars(terms_class, class_cells);
  const std::string cls = Trim(terms_class, 8), type = Trim(sales_type, 2),
                    cat = Trim(category, 4);
  if (cls.empty() && type.empty() && cat.empty()) return -1;
  // Documents of type "CN" are checked only when OPCRNCOP is yes.
  if (!syskey_yes("OPCRNCOP", "01") && Trim(doc_type, 2) == "CN") return -1;
  ScopedHolder categories(cm_paycat_handle, 0);
  CmPayCategory row{};
  if (!cm_paycat_read(cat.c_str(), 0, &row)) {
    fw::fpopmsg("method_not_on_file", cat.c_str(), nullptr);
    return 0;
  }
  // With flag "N" the document passes without a terms set on file.
  if (row.terms_flag[0] == 'N') return -1;
  ScopedHolder terms(cm_payterm_handle, 0);
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%-4.4s%-8.8s%-2.2s", cat.c_str(), cls.c_str(), type.c_str());
  cm_payterm_find(key, 1);
  CmPayTermsLine line{};
  // Takes the row after the position just set and accepts it only with the same 14 key characters.
  // The inst_count of this first line says how many lines to check.
  if (!cm_payterm_read(key, &line)) {
    fw::fpopmsg("terms_not_on_file", nullptr);
    return 0;
  }
  return cm_term_ledger_check("R", cat.c_str(), cls.c_str(), type.c_str(), row.inst_count) ? -1
                                                                                           : 0;
}

void cm_spread_chars(char* cells, const char* text) {
  // "AB" becomes 'A', NUL, 'B', NUL. Cells past the end of the text are not cleared, so the caller
  // blanks them first if they may hold older characters. Eight characters take 16 bytes.
  for (int i = 0; i < 8 && text != nullptr && text[i] != '\0'; ++i) {
    cells[2 * i] = text[i];
    cells[2 * i + 1] = '\0';
  }
}

int sl_enquiry_date(char* date) {
  // The text is dd/mm/yy, hence the month at offset 3 and the year at 6. Today is stored first, so
  // an exit without a rule leaves it in `date`.
  const std::string today = fw::Getsysdate();
  std::snprintf(date, 9, "%s", today.c_str());
  if (!syskey_exists("SLENQDATE")) return 0;
  const std::string rule = syskey_val("SLENQDATE", "00");
  const int month = std::atoi(today.substr(3, 2).c_str()) % 100;
  const int year = std::atoi(today.substr(6, 2).c_str()) % 100;
  if (rule == "TODAY") return -1;
  if (rule == "BEGINCAL") {
    char text[40];
    std::snprintf(text, sizeof text, "01/%02d/%02d", month, year);
    std::snprintf(date, 9, "%.8s", text);
    return -1;
  }
  if (rule == "ENDCAL") {
    // The month's last day is the first of the next month less one day: in December 2025, 01/01/26
    // gives 31/12/25.
    char next[40];
    if (month == 12) {
      std::snprintf(next, sizeof next, "01/01/%02d", (year + 1) % 100);
    } else {
      std::snprintf(next, sizeof next, "01/%02d/%02d", month + 1, year);
    }
    char text[16];
    std::snprintf(date, 9, "%s", fw::numdat(text, fw::datchk(next) - 1, "/222E"));
    return -1;
  }
  if (rule == "BEGINFIN" || rule == "ENDFIN") {
    std::string period = syskey_val("SLPERIOD", "00");
    std::string yy = syskey_val("SLYEAR", "00");
    if (yy.size() > 2) yy = yy.substr(yy.size() - 2);
    char start[16] = "";
    if (rule == "BEGINFIN") {
      if (period_dates(period.c_str(), yy.c_str(), start)) std::snprintf(date, 9, "%s", start);
      return -1;
    }
    // The period's end is the day before the next period starts; period 12 of year 99 is followed
    // by period 1 of year 00.
    int p = std::atoi(period.c_str()) + 1;
    int y = std::atoi(yy.c_str());
    if (p > 12) {
      p = 1;
      y = (y + 1) % 100;
    }
    char pt[16], ytext[16];
    std::snprintf(pt, sizeof pt, "%02d", p);
    std::snprintf(ytext, sizeof ytext, "%02d", y);
    char text[16];
    if (period_dates(pt, ytext, start)) {
      std::snprintf(date, 9, "%s", fw::numdat(text, fw::datchk(start) - 1, "/222E"));
    }
    return -1;
  }
  return 0;
}

}  // namespace tp
