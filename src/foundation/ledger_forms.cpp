// The ledger forms, prints and sums that screens and reports share: the
// sales-invoice batch print, the effective-date change form, the cash-book
// posting-method form, the batch-type menu, cheque words in a currency's
// language, customer item totals and the delete of an invoice's
// authorisation row.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cheque_words.h"
#include "foundation/calendar.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/ledger_checks.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dates.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// The fields have a fixed width and need no terminator, so the length is capped at the width and
// stops earlier at a zero byte. Trailing blanks are dropped so that a blank field compares as
// empty; leading blanks stay.
std::string Cut(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The row offsets are not multiples of eight (126, for example), so the double is copied out
// bytewise rather than read through a cast pointer.
double Number(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

// The figure is left-justified in 15 characters: 12.5 at 2 decimals becomes "12.50" followed by
// ten blanks.
std::string Money(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%-15.*f", decimals, value);
  return text;
}

// Sales-invoice batch rows.
namespace slinv_row {
constexpr int kLength = 1376;
constexpr int kCustomer = 6;
constexpr int kInvoice = 14;
constexpr int kReference = 30;
constexpr int kInvoiceDate = 42;
constexpr int kDueDate = 52;
constexpr int kName = 62;
constexpr int kCurrency = 106;
constexpr int kForeignAmount = 118;
constexpr int kAmount = 126;
// From here on the analysis entries lie as parallel arrays of ten, each with its own width. Entry
// i of one array belongs to entry i of the others: entry 2 has its nominal code at 142 + 36 = 178
// and its base value at 982 + 16 = 998.
constexpr int kNlCode = 142;      // 18 each
constexpr int kDescription = 322; // 32 each
constexpr int kJob = 662;         // 12 each
constexpr int kExpense = 782;     // 12 each
constexpr int kForeignValue = 902;
constexpr int kValue = 982;
constexpr int kDiscount = 1062;
constexpr int kDiscountDate = 1070;
constexpr int kGoodsVat = 1145;   // 2 each
constexpr int kVatCode = 1165;    // 4 each
}  // namespace slinv_row

// Sales open items.
namespace slitem_row {
constexpr int kLength = 443;
constexpr int kType = 52;
constexpr int kAmount = 64;
constexpr int kStatus = 96;
}  // namespace slitem_row

}  // namespace

// One pass over the batch in key order prints both line kinds. The currency's decimals and the
// invoice number are remembered from row to row, so each is worked out again only when it changes.
void sl_inv_batch_print(int batch_handle, int currency_handle, const char* batch,
                        int base_decimals) {
  using namespace slinv_row;
  fw::saveapp();
  fw::setapp("sl", "sl_inv_batch_print", 10);
  int spool = -1;
  int output = -1;
  // Without a spool there is nothing to close, but the application context saved above must still
  // be restored before leaving.
  if (fw::spoolopn(fw::kSpoolList, nullptr, &spool, &output, "") < 0) {
    fw::restapp();
    return;
  }
  fw::useprint("batch_print", spool);
  char batch_no[8];
  // Padding to six characters lets the number serve both as the start of the key and as the prefix
  // that later rows are compared with.
  std::snprintf(batch_no, sizeof batch_no, "%-6.6s", batch != nullptr ? batch : "");
  fw::printfld("header_1", "batch_no", batch_no, nullptr);
  std::vector<char> row(kLength + 1);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", batch_no);
  int decimals = base_decimals;
  std::string currency;
  std::string invoice;
  bool first = true;
  // Position at the batch; a row whose key is the batch itself is read too.
  int mode = fw::kReadDirect;
  // The first pass is a direct read, which may miss because full keys are longer than the batch
  // number. A miss there only moves on to reading the next row; a miss on a later pass ends the
  // list.
  while (true) {
    const bool read = fw::dbi_read(batch_handle, mode, key, 1, 0, row.data(), kLength) != 0;
    if (mode == fw::kReadDirect) {
      mode = fw::kReadNext;
      if (!read) continue;
    } else if (!read) {
      break;
    }
    const char* r = row.data();
    // Rows arrive in key order, so the first one of another batch means that this batch is
    // finished.
    if (std::strncmp(r, batch_no, 6) != 0) break;
    const std::string row_currency = Cut(r, kCurrency, 4);
    if (first || row_currency != currency) {
      currency = row_currency;
      // A blank currency means base currency, so no currency row is looked up and the foreign
      // amounts use the base decimals too.
      decimals = currency.empty() ? base_decimals
                                  : ce_curr_decimals(currency_handle, currency.c_str());
    }
    char invoice_no[16];
    std::snprintf(invoice_no, sizeof invoice_no, "%-10.10s", r + kInvoice);
    // An invoice can run over several rows. Its heading line is printed for the first of them,
    // with the amounts of that row, and the following rows add only analysis lines.
    if (first || invoice != invoice_no) {
      invoice = invoice_no;
      char customer[12];
      std::snprintf(customer, sizeof customer, "%-8.8s", r + kCustomer);
      fw::printfld("detail_line1", "customer_no", customer, "invoice_no", invoice_no, "ref_no",
                   Cut(r, kReference, 12).c_str(), "invoice_date", Cut(r, kInvoiceDate, 10).c_str(),
                   "due_date", Cut(r, kDueDate, 10).c_str(), "amount",
                   Money(Number(r, kAmount), base_decimals).c_str(), "discount",
                   Money(Number(r, kDiscount), decimals).c_str(), "foreign_amount",
                   Money(Number(r, kForeignAmount), decimals).c_str(), "sett_disc_date",
                   Cut(r, kDiscountDate, 10).c_str(), "currency", currency.c_str(), "cust_name",
                   Cut(r, kName, 44).c_str(), nullptr);
    }
    first = false;
    for (int i = 0; i < 10; ++i) {
      const std::string nl_code = Cut(r, kNlCode + 18 * i, 18);
      // An entry without a nominal code is passed over rather than ending the loop, so entries
      // after a gap are still printed.
      if (nl_code.empty()) continue;
      fw::printfld("detail_line2", "goods_vat", Cut(r, kGoodsVat + 2 * i, 2).c_str(), "vat_code",
                   Cut(r, kVatCode + 4 * i, 4).c_str(), "nl_code", nl_code.c_str(), "nl_desc",
                   Cut(r, kDescription + 32 * i, 32).c_str(), "value",
                   Money(Number(r, kValue + 8 * i), base_decimals).c_str(), "foreign_value",
                   Money(Number(r, kForeignValue + 8 * i), decimals).c_str(), "expense_code",
                   Cut(r, kExpense + 12 * i, 12).c_str(), "job_code",
                   Cut(r, kJob + 12 * i, 12).c_str(), nullptr);
    }
  }
  *fw::Geterrcode() = 0;
  // The print form is ended while its spool is still open; the spool is closed after that.
  fw::endprint("batch_print");
  fw::spoolcl(spool, output);
  fw::restapp();
}

// The fields are edited directly in `record`, so typed values remain there even when 0 is
// returned. Every refusal returns to the form; the loop is left by a key other than F9, by
// accepting without a change, or by confirming one.
int change_dates_form(char* record, const char* ledger, const char* old_period,
                      const char* old_year, const char* period_start, const char* period_end) {
  using namespace change_dates;
  fw::saveapp();
  fw::setapp("sy", "change_dates", 10);
  fw::openform("dates");
  fw::putfield("dates", "oldper", old_period, "oldyr", old_year, "per_start", period_start,
               "per_end", period_end, nullptr);
  int result = 0;
  int start = 1;
  for (;;) {
    // The key line and allowed keys are set on every pass, because they are cleared after each
    // entry and the pop-up sets its own.
    fw::fkeys(msg_join("1", "9", nullptr), nullptr);
    fw::allowkey(1, 9, 0);
    fw::usefield(1, "change", 0, record + kFlag, "Y1");
    fw::usefield(2, "period", 0, record + kPeriodText, "S2");
    fw::usefield(3, "year", 0, record + kYearText, "S2");
    fw::usefield(4, "newdate", 0, record + kNewDate, "D8");
    fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
    const int key = fw::enewget(0, 4, start, 1, 0);
    fw::allowkey(0);
    if (key != 9) break;
    const char flag = record[kFlag];
    // Blank or non-numeric text counts as period 0. That passes unless the flag is 'Y', while 19
    // and above is refused whatever the flag.
    const int period = std::atoi(record + kPeriodText);
    // A year of zero is accepted only as the two characters "00"; a blank field or a single "0" is
    // refused, also when no change is asked for.
    const std::string year_text = Cut(record, kYearText, 2);
    const char* refusal = nullptr;
    if (flag == 0 || flag == ' ') {
      refusal = "invalid_yesno";
      start = 1;
    } else if (period > 18 || (flag == 'Y' && period < 1)) {
      refusal = "invalid_period";
      start = 2;
    } else if (std::atoi(year_text.c_str()) == 0 && year_text != "00") {
      refusal = "invalid_year";
      start = 3;
    }
    if (refusal == nullptr && flag != 'Y') break;  // accepted without a change
    char new_period[8] = {};
    char new_year[8] = {};
    if (refusal == nullptr) {
      const std::string date = Cut(record, kNewDate, 8);
      // The tests run in this order because the period lookup needs a valid date, and its result
      // fills the texts used in the next check and in the confirmation pop-up.
      if (date.empty() || fw::datchk(date.c_str()) < 0 ||
          !date_to_period(date.c_str(), new_period, new_year)) {
        refusal = "invalid_eff_date";
      } else {
        // The new period and year go into the record before the ledger check, since that check
        // receives them only through the record. They stay there when the date is then refused.
        std::snprintf(record + kNewPeriod, 4, "%.3s", new_period);
        std::snprintf(record + kNewYear, 4, "%.3s", new_year);
        if (!ledger_period_allowed(record, ledger, old_year, old_period)) {
          refusal = "invalid_eff_date";
        }
      }
      // The cursor goes to the date for the next pass, whether the date is refused or the user
      // declines the confirmation.
      start = 4;
    }
    if (refusal != nullptr) {
      fw::fpopmsg(refusal, nullptr);
      continue;
    }
    fw::allowkey(1, 9, 0);
    const int answer = fw::poplist(fw::fmsg("change_dates", new_period, new_year, nullptr),
                                   fw::fmsg("continue_abort", nullptr), nullptr);
    fw::allowkey(0);
    // Any answer other than F9 returns to the form with the entries kept.
    if (answer != 9) continue;
    const int p = std::atoi(record + kPeriodText);
    const int y = std::atoi(year_text.c_str());
    const int full = year4(y);
    // The three numbers sit at odd offsets (27, 31 and 35), so they are copied bytewise. They are
    // written only after the confirmation, so callers should read them only when the result is -1.
    std::memcpy(record + kPeriod, &p, sizeof p);
    std::memcpy(record + kYear, &y, sizeof y);
    std::memcpy(record + kFullYear, &full, sizeof full);
    result = -1;
    break;
  }
  fw::fkeys("", nullptr);
  fw::closform("dates");
  fw::restapp();
  return result;
}

int cb_posting_method_form(const char* date, const char* path, char* period, char* year,
                           FILE** file, int reopen, int check_date) {
  char p[8] = {};
  char y[8] = {};
  // The period and year are handed back before the calendar test, so they are written even on the
  // early return, when no form is shown.
  const bool in_calendar = date_to_period(date, p, y) != 0;
  std::snprintf(period, 3, "%.2s", p);
  std::snprintf(year, 3, "%.2s", y);
  if (check_date && !in_calendar) return 0;
  fw::saveapp();
  fw::setapp("sl", "cb_posting_method", 10);
  fw::openform("post_method_cb");
  fw::putfield("post_method_cb", "year", year, "period", period, "tran_date", date, nullptr);
  char answer[4] = {};
  fw::getinitval("post_method_cb", "batch_or_item", answer, sizeof answer);
  // Asked until the answer names batch (B) or item (I) posting.
  do {
    fw::fkeys(msg_join("9", nullptr), nullptr);
    fw::allowkey(9, 0);
    fw::usefield(1, "batch_or_item", 0, answer, "U1");
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    fw::enewget(0, 1, 1, 1, 0);
    fw::allowkey(0);
  } while (std::strchr(answer, 'B') == nullptr && std::strchr(answer, 'I') == nullptr);
  int result = 0;
  if (std::strchr(answer, 'B') != nullptr) {
    result = -1;
    // The result is already -1 here and stays so when the reopening fails. The caller has to look
    // at `*file` or the error cell before writing.
    if (reopen && file != nullptr) {
      // The file is closed before it is deleted and opened again; a null `*file` skips only the
      // closing.
      if (*file != nullptr) fw::tclose(*file);
      fw::tremove(path);
      *file = fw::topen(path, "w");
      *fw::Geterrcode() = *file != nullptr ? 0 : -1;
    }
  }
  fw::fkeys("", nullptr);
  fw::closform("post_method_cb");
  fw::restapp();
  return result;
}

int batch_type_menu(char* choice) {
  fw::saveapp();
  fw::setapp("sy", "batch_types", 10);
  fw::openform("main");
  static const char* const kTypes[] = {"invoices", "cash", "journals", "refunds",
                                       "reg_invoices"};
  char lines[5][24];
  for (int i = 0; i < 5; ++i) {
    // Captions are cut to 23 characters, the width of the field, leaving room for the terminator
    // in the 24-byte line.
    std::snprintf(lines[i], sizeof lines[i], "%.23s", fw::fmsg(kTypes[i], nullptr));
    fw::usefield(i + 1, "type", i + 1, lines[i], "S23");
  }
  // The key line shown and the keys accepted are chosen together, so F10 is offered only where it
  // also works.
  if (intphase_check()) {
    fw::fkeys(fw::fmsg("bat_enq_plus_print", nullptr), nullptr);
    fw::allowkey(1, 9, 10, 0);
  } else {
    fw::fkeys(msg_join("1", "9", nullptr), nullptr);
    fw::allowkey(1, 9, 0);
  }
  fw::WRecordSourceLocation("MENU", __FILE__, __LINE__);
  const int key = fw::menu(5, 1, 0);
  fw::allowkey(0);
  // The line number is stored whichever key ended the menu, F1 included, so the caller must test
  // the returned key before acting on the choice.
  std::snprintf(choice, 2, "%s", ring_fmt_int(fw::Getfieldnum(), 1));
  fw::fkeys("", nullptr);
  fw::closform("main");
  fw::restapp();
  return key;
}

void cheque_words_curr(char lines[][101], const char* currency, const char* ce_dir,
                       char* amount, const char* form) {
  if (!syskey_yes("CHEQLANG", "00")) {
    for (int i = 0; i < kChequeLines; ++i) lines[i][0] = 0;
    return;
  }
  char code[kCurrCodeSize] = {};
  std::snprintf(code, sizeof code, "%s", currency != nullptr ? currency : "");
  cencur_row row{};
  bool found = false;
  // With this feature on, the currency row is read without a table opened here and `ce_dir` plays
  // no part. Otherwise the directory's own table is opened for this one read and closed straight
  // away.
  if (using_da0848()) {
    found = ce_curr_read(-1, code, &row) != 0;
  } else {
    int handle = -1;
    AOpen(fw::evalpath(ce_dir != nullptr ? ce_dir : "", "cencur.m").c_str(), nullptr,
          fw::kOpenRead, &handle, 0, 0);
    if (handle >= 0) {
      found = ce_curr_read(handle, code, &row) != 0;
      fw::dbi_close(handle);
    }
  }
  // A table that cannot be opened, a currency without a row and a row with a blank language all
  // end in the same "LOC" fallback.
  std::string language = found ? Cut(row.language, 0, sizeof row.language) : "";
  if (language.empty()) language = "LOC";
  cheque_words(lines, language.c_str(), amount, form, 1);
}

// Amounts are added to what the two totals already hold, so the caller sets them to zero first, or
// leaves them to accumulate over several customers.
void sl_item_totals(const char* key, int item_handle, double* invoices, double* credit_notes,
                    int decimals) {
  using namespace slitem_row;
  char customer[12];
  std::snprintf(customer, sizeof customer, "%-8.8s", key != nullptr ? key : "");
  char k[kMaxKeyLength + 1] = {};
  // The reads get their own key buffer, while `customer` stays as it is for the prefix test that
  // ends the loop.
  std::snprintf(k, sizeof k, "%s", customer);
  std::vector<char> row(kLength + 1);
  int mode = fw::kReadDirect;
  while (true) {
    const bool read = fw::dbi_read(item_handle, mode, k, 1, 0, row.data(), kLength) != 0;
    if (mode == fw::kReadDirect) {
      mode = fw::kReadNext;
      if (!read) continue;
    } else if (!read) {
      break;
    }
    const char* r = row.data();
    if (std::strncmp(r, customer, 8) != 0) break;
    if (r[kStatus] == 'C') continue;
    const std::string type = Cut(r, kType, 3);
    // Each item is rounded before it is added: two items of 1.004 at 2 decimals give 2.00, where
    // rounding the sum would give 2.01. Types other than the two below count in neither total.
    const double amount = fw::veskround(Number(r, kAmount), decimals);
    if (type == "INV") {
      *invoices += amount;
    } else if (type == "CRN") {
      *credit_notes += amount;
    }
  }
  *fw::Geterrcode() = 0;
}

void po_inv_auth_delete(const char* key) {
  char k[kMaxKeyLength + 1] = {};
  std::snprintf(k, sizeof k, "%s", key != nullptr ? key : "");
  std::vector<char> row(kPoInvAuthRowLength + 1);
  // The erase names only the handle, so the read must come first to make the wanted row current.
  // When the read finds nothing, nothing is erased.
  if (file_read(kPoInvAuthTable, 4, 'D', 1, k, 1, row.data(), 0) == 1) {
    AErase(file_handle(kPoInvAuthTable, 4));
  }
}

}  // namespace tp
