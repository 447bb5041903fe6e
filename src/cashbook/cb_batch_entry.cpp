/*
 * Drives entry of a cash book batch: its bank is settled, then items are added, changed or deleted
 * one by one, and the batch itself can be deleted. L1500 fills the shared state of cbm_state, from
 * which later steps take bank, currency and decimals. L2000 locks an item's first row, leads the
 * user through header (L3000) and paged lines (L4000), and writes the rows under a savepoint
 * before VAT is analysed. Pages become rows 1, 2, 3 and so on under one 26-character item key. The
 * hooks at the end convert such rows to invoice-line pages and back.
 */
#include "cashbook/cb_batch_entry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cb_entry_display.h"
#include "cashbook/cb_history.h"
#include "cashbook/cb_module.h"
#include "cashbook/cb_post_run.h"
#include "cashbook/cb_receipts.h"
#include "cashbook/cbm_parties.h"
#include "cashbook/cbm_state.h"
#include "cashbook/cbv_entry.h"
#include "cashbook/cbr_request.h"
#include "cashbook/cbe_lines.h"
#include "cashbook/vote_entry.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "foundation/posting_period.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/text.h"
#include "posting/vat_register.h"
#include "programs/cbpmtif.h"
#include "table/cash_key_codecs.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr const char* kSource = "cb_batch_entry.cpp";
// Row buffers get one byte more than this, set to NUL, so that a full row still ends in a
// terminator when it is read as a string.
constexpr int kRowLength = 1632;
// The row layout and form "pay_form" both depend on this number. With five fields to a line, L4000
// declares 50 fields, and field n belongs to line index (n - 1) / 5.
constexpr int kLines = 10;
constexpr int kKeyReturn = 31;
// Table of the project analysis rows that ErasePageProjects deletes; they are keyed by the
// 32-character key of the item row.
constexpr int kPrcbTable = 382;

// One page of ten nominal lines: the lines of one row of the item.
struct Page {
  std::string code[kLines], narrative[kLines], vat[kLines], gorv[kLines];
  std::string ic[kLines];  // the inter-company code of a line of another company
  double amount[kLines] = {};
  bool Used(int i) const {
    // A narrative or a flag alone does not make a line used, so CheckLines skips such a line and
    // FirstFree may return it.
    return !code[i].empty() || amount[i] != 0 || !vat[i].empty();
  }
  // The first line that is not used (kLines when all are).
  int FirstFree() const {
    for (int i = 0; i < kLines; ++i) {
      if (!Used(i)) return i;
    }
    return kLines;
  }
  int UsedCount() const {
    int n = 0;
    for (int i = 0; i < kLines; ++i) n += Used(i) ? 1 : 0;
    return n;
  }
};

// An item as the screens edit it: the fields of its first row and its
// pages of ten lines (page n is row n of the item).
struct Item {
  // Reference and number, together with the batch number in the state, make up the 26 characters
  // that the item's rows share. Changing either addresses another item.
  std::string reference, number, name, address[4];
  double total = 0;
  std::string cred_date, analysis[3], eff_date, vat_register, receipt_type;
  std::string bank_account, sort_code, bank_name, bank_details;  // transfers
  // Holds at least one page: LoadItem starts with one, DropEmptyPages stops at one, and StoreItem
  // takes the first without a test.
  std::vector<Page> pages = std::vector<Page>(1);
  double rate = 1;  // the item's currency rate at its effective date
  char rate_op = '*';
  // Cleared by LoadItem. It decides whether F5 may delete the item, whether a zero total is shown
  // or left blank, and whether L2000 still has to load the row it locked.
  bool is_new = true;
};

// The lines of row `row` into `page`.
void PageFromRow(const char* row, Page* page) {
  using namespace cbbatch;
  // A row keeps the ten cells of a column side by side, so line i is found by the cell width: the
  // code of the third line (i = 2) starts 36 bytes after kCodes, its narrative 44 bytes after
  // kDescriptions. PageToRow has to use the same offsets.
  for (int i = 0; i < kLines; ++i) {
    page->code[i] = cbm_text(row, kCodes + 18 * i, 17);
    page->narrative[i] = cbm_text(row, kDescriptions + 22 * i, 21);
    page->amount[i] = cbm_double(row, kLineValues + 8 * i);
    page->vat[i] = cbm_text(row, kVatCodes + 4 * i, 4);
    page->gorv[i] = cbm_text(row, kLineFlags + 2 * i, 2);
    page->ic[i] = cbm_text(row, cberow::kIcCodes + cberow::kIcWidth * i, cberow::kIcWidth);
  }
}

// The lines of `page` into row `row`.
void PageToRow(const Page& page, char* row) {
  using namespace cbbatch;
  // Only the line columns change here. The VAT amounts and header columns stay as they were, so a
  // caller that builds a new row clears it or copies another one first.
  for (int i = 0; i < kLines; ++i) {
    cbm_put(row, kCodes + 18 * i, 18, page.code[i]);
    cbm_put(row, kDescriptions + 22 * i, 22, page.narrative[i]);
    cbm_put_double(row, kLineValues + 8 * i, page.amount[i]);
    cbm_put(row, kVatCodes + 4 * i, 4, page.vat[i]);
    cbm_put(row, kLineFlags + 2 * i, 2, page.gorv[i]);
    cbm_put(row, cberow::kIcCodes + cberow::kIcWidth * i, cberow::kIcWidth, page.ic[i]);
  }
}

// The key of the item's first row.
std::string ItemKey(const Item& item) {
  // The key ends in row number 1. Code that needs the whole item cuts it to its first 26
  // characters.
  return cbm_item_key(cbm_state().batch, item.reference, item.number, 1);
}

// Asks one field of form `form`: F1, F2, F3, F5, F6, F9 and Return end it.
int Ask(const char* form, const char* field, int element, char* buffer, const char* picture,
        int line) {
  // The returned key is the sign of how the user left the field; callers take 1 as abandoned. The
  // allowed keys are set for this one read and reset after it. `buffer` brings the default in and
  // the typed text out, so it needs room for the picture's length and a NUL.
  fw::useform(form);
  fw::clear_declarations();
  fw::usefield(1, field, element, buffer, picture);
  fw::allowkey(1, 2, 3, 5, 6, 9, kKeyReturn, 0);
  fw::WRecordSourceLocation("GET", kSource, line);
  const int key = fw::get(1, 1, 0);
  fw::allowkey(0);
  return key;
}

// Blanks go from both ends, and text of blanks alone becomes empty, which the empty tests on
// codes, numbers and amounts depend on.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  const size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

std::string Money(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Reads a bank row of cbbank.m by code into `row`. 1 when found.
int ReadBank(const std::string& code, char* row, bool first) {
  // The key is the code padded to 16 characters. With `first` the read asks for the first row of
  // the table whatever the code is; L1500 uses this when the account is left blank.
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-16.16s", code.c_str());
  if (first) return file_read(kCbbankTable, kCbReadSlot, 'F', 1, key, 0, row, 0);
  return file_read(kCbbankTable, kCbReadSlot, 'D', 1, key, 0, row, 0);
}

// Takes the bank of row `row` as the batch's bank. 0 when its nominal code
// is not valid for posting while the cash book posts to the nominal ledger.
int TakeBank(const char* row) {
  CbModuleState& st = cbm_state();
  // The state takes the new bank before its nominal code is checked, so after a 0 it still holds
  // the refused bank. The caller has to ask for another or give up.
  st.bank = cbm_text(row, cbbankrow::kCode, 16);
  st.bank_name = cbm_text(row, 16, 31);
  st.currency = cbm_text(row, cbbankrow::kCurrency, 4);
  st.bank_code = cbm_text(row, kCbbankNominal, 17);
  st.decimals = 2;
  if (!st.currency.empty()) {
    const std::string dp = syskey_val("LOCALDEC", "00");
    if (!dp.empty()) st.decimals = std::atoi(dp.c_str());
  }
  if (st.nl_post) {
    char code[kNlCodeBufferSize] = {};
    std::snprintf(code, sizeof code, "%s", st.bank_code.c_str());
    // The nominal files are opened for this one check and closed before the result is looked at,
    // so both ways out leave them closed. An empty code is not passed to nl_code_validate: it
    // counts as missing and gets its message here.
    nl_valid_ctx ctx{};
    nl_files_open(sysdir_handle(3, 0), &ctx, 1);
    ctx.popups = 1;
    const int result = code[0] ? nl_code_validate(code, nullptr, &ctx, nullptr) : kNlMissing;
    nl_files_close(&ctx);
    if (result != kNlValid) {
      if (!code[0]) fw::fpopmsg("description", nullptr);
      return 0;
    }
  }
  return -1;
}

void ShowTotals() {
  CbModuleState& st = cbm_state();
  int count = 0;
  double total = 0;
  char key[kMaxKeyLength + 1];
  // The key is the batch number alone, which need not match a row, so a failed direct read is
  // followed by a read of the next row. The walk ends at the first row of another batch.
  std::snprintf(key, sizeof key, "%-8.8s", st.batch.c_str());
  std::vector<char> row(kRowLength + 1, '\0');
  int read = file_read(kCbbatchTable, kCbReadSlot, 'D', 1, key, 0, row.data(), 0);
  if (read != 1) read = file_read(kCbbatchTable, kCbReadSlot, 'N', 1, key, 0, row.data(), 0);
  while (read == 1 && std::strncmp(row.data(), st.batch.c_str(), 8) == 0) {
    // The six characters from position 26 are the row number. Only row 1 counts, because further
    // pages are copies of it with the same total: an item of three pages worth 500.00 adds 1 and
    // 500.00, not 3 and 1500.00.
    if (std::atoi(std::string(row.data() + 26, 6).c_str()) == 1) {
      ++count;
      total += cbm_double(row.data(), cbbatch::kValue);
    }
    read = file_read(kCbbatchTable, kCbReadSlot, 'N', 1, key, 0, row.data(), 0);
  }
  char count_text[16];
  std::snprintf(count_text, sizeof count_text, "%13d", count);
  fw::putfield("main", "batch_count", count_text, "batch_amount",
               Money(total, st.decimals).c_str(), nullptr);
}

// Loads the item of key `key` (its first row read into `first`) and its
// further rows.
void LoadItem(const char* first, Item* item) {
  using namespace cbbatch;
  CbbatchKey k{};
  cbbatch_key_unpack(first, &k);
  item->reference = Trim(k.second);
  item->number = Trim(k.third);
  item->name = cbm_text(first, kName, 33);
  for (int i = 0; i < 4; ++i) item->address[i] = cbm_text(first, kAddress[i], 31);
  item->total = cbm_double(first, kValue);
  item->cred_date = cbm_text(first, kPayDate, 9);
  for (int i = 0; i < 3; ++i) item->analysis[i] = cbm_text(first, kAnalysis[i], 11);
  item->eff_date = cbm_text(first, kEffDate, 9);
  // Register and receipt type are kept in the extension rows under the first row's key, not in the
  // item row itself.
  CbItemExt ext;
  cbm_item_ext_read(std::string(first, kCbbatchKeyLength), &ext);
  item->vat_register = ext.vat_register;
  item->receipt_type = ext.receipt_type;
  item->bank_account = cbm_text(first, cbmrow::kBankAccount, 21);
  item->sort_code = cbm_text(first, cbmrow::kSortCode, 9);
  item->bank_name = cbm_text(first, cbmrow::kBankName, 31);
  item->bank_details = cbm_text(first, cbmrow::kBankDetails, 31);
  item->rate = cbe_row_rate(first);
  item->rate_op = cbe_row_rate_op(first);
  // Pages left from an earlier load are dropped first, so that two items cannot mix in one Item.
  item->pages.assign(1, Page());
  PageFromRow(first, &item->pages[0]);
  // Further pages: the item's further rows, in key order.
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.32s", first);
  std::vector<char> row(kRowLength + 1, '\0');
  // This read only sets the position on the first row, which the caller has already passed in. The
  // next reads then give rows 2, 3 and so on until the first 26 characters differ.
  file_read(kCbbatchTable, kCbReadSlot, 'D', 1, key, 0, row.data(), 0);
  while (file_read(kCbbatchTable, kCbReadSlot, 'N', 1, key, 0, row.data(), 0) == 1 &&
         std::strncmp(row.data(), first, 26) == 0) {
    item->pages.emplace_back();
    PageFromRow(row.data(), &item->pages.back());
  }
  item->is_new = false;
}

// Fills the first row of an item from `item`.
void StoreItem(const Item& item, char* row) {
  using namespace cbbatch;
  CbModuleState& st = cbm_state();
  // For a new item `row` must come in cleared, for a changed one it must hold the stored row:
  // columns that are not set here keep their content. Only the first page goes in;
  // StoreFurtherPages writes the others.
  const std::string key = ItemKey(item);
  std::memcpy(row, key.data(), kCbbatchKeyLength);
  row[kCbbatchKeyLength] = '\0';
  row[kRecordType] = st.type;
  row[kRecordType + 1] = '\0';
  cbm_put(row, kBank, 18, st.bank);
  cbm_put(row, kName, 33, item.name);
  for (int i = 0; i < 4; ++i) cbm_put(row, kAddress[i], kAddressWidth, item.address[i]);
  cbm_put(row, kPayDate, 10, item.cred_date);
  row[kPayType] = st.pay_type;
  row[kPayType + 1] = '\0';
  cbm_put_double(row, kValue, item.total);
  PageToRow(item.pages.front(), row);
  // The period follows the effective date, not the credit date, except that with next_post the
  // batch's own period is stored.
  char period[8] = {}, yy[8] = {};
  date_to_period(item.eff_date.c_str(), period, yy);
  cbm_put(row, kPeriod, 3, st.next_post ? st.period : std::string(period));
  for (int i = 0; i < 3; ++i) cbm_put(row, kAnalysis[i], 11, item.analysis[i]);
  cbm_put(row, kEffDate, 9, item.eff_date);
  char year[8];
  std::snprintf(year, sizeof year, "%4d", year4(std::atoi(yy)));
  cbm_put(row, kYear, 5, year);
  cbm_put_double(row, cbmrow::kRate, item.rate);
  row[cberow::kRateOp] = item.rate_op;
  row[cberow::kRateOp + 1] = '\0';
  cbm_put(row, cbmrow::kBankAccount, 21, item.bank_account);
  cbm_put(row, cbmrow::kSortCode, 9, item.sort_code);
  cbm_put(row, cbmrow::kBankName, 31, item.bank_name);
  cbm_put(row, cbmrow::kBankDetails, 31, item.bank_details);
}

// Writes the item's extension rows (register, receipt type, rate) under
// its first row, keeping the base VAT amounts its lines have. False when
// they cannot be written.
bool StoreItemExt(const Item& item) {
  const std::string key = ItemKey(item);
  CbItemExt ext;
  cbm_item_ext_read(key, &ext);
  ext.vat_register = item.vat_register;
  ext.receipt_type = item.receipt_type;
  ext.rate = item.rate;
  ext.rate_op = item.rate_op;
  return cbm_item_ext_write(key, ext);
}

// The bank details of a transfer (L30100). -1, or 0 when abandoned.
int L30100(Item* item) {
  fw::putfield("main", "bank_acc_head", fw::fmsg("bank_acc_head", nullptr), "sort_code_head",
               fw::fmsg("sort_code_head", nullptr), "bank_name_head",
               fw::fmsg("bank_name_head", nullptr), "detail_head", fw::fmsg("detail_head", nullptr),
               nullptr);
  struct Field {
    const char* name;
    const char* picture;
    std::string* value;
    int size;
  };
  const Field fields[] = {{"bank_account", "S20", &item->bank_account, 21},
                          {"sort_code", "S8", &item->sort_code, 9},
                          {"bank_name", "S30", &item->bank_name, 31},
                          {"bank_details", "S30", &item->bank_details, 31}};
  // Answers go into the item one by one, so after F1 the fields already passed keep their new
  // text. L2000 then leaves the item unwritten, and the changes go with it.
  for (const Field& f : fields) {
    char text[40];
    std::snprintf(text, sizeof text, "%s", f.value->c_str());
    if (Ask("main", f.name, 0, text, f.picture, __LINE__) == 1) return 0;
    *f.value = Trim(text);
  }
  return -1;
}

// Item header fields (L3000). -1 when accepted, 0 when abandoned (F1), 5
// when the user asked to delete the item (F5 on an existing item).
int L3000(Item* item) {
  // The order of the questions matters: the credit date can become the default of the effective
  // date, and the effective date fixes the period, the currency rate and the duplicate check.
  // Accepted values go straight into `item`, so an abandoned header leaves it half changed and the
  // caller must drop it.
  CbModuleState& st = cbm_state();
  for (;;) {
    char text[32];
    // A new item without a total shows an empty field, while an existing one shows its zero.
    std::snprintf(text, sizeof text, "%s", item->total != 0 || !item->is_new
                                              ? Money(item->total, st.decimals).c_str()
                                              : "");
    const int key = Ask("main", "tot_amount", 0, text, "S20", __LINE__);
    if (key == 1) return 0;
    // On a new item F5 is an ordinary end of the field, and the amount is checked as usual.
    if (key == 5 && !item->is_new) return 5;
    double amount = 0;
    if (fw::numchk(text, &amount, st.decimals) != 0) {
      fw::fpopmsg("invalid_amount", nullptr);
      continue;
    }
    if (!cb_item_amount_check(amount, st.pay_type, st.cheqrem)) continue;
    item->total = amount;
    break;
  }
  for (;;) {
    char date[12];
    std::snprintf(date, sizeof date, "%s", item->cred_date.empty() ? st.date.c_str()
                                                                   : item->cred_date.c_str());
    if (Ask("main", "cred_date", 0, date, "S8", __LINE__) == 1) return 0;
    if (fw::datchk(date) < 0) {
      fw::fpopmsg("invalid_date", nullptr);
      continue;
    }
    // With next_post the date has to fall in the batch's period. The periods are compared as
    // numbers, so "03" and "3" agree.
    if (st.next_post) {
      char period[8] = {}, yy[8] = {};
      if (!date_to_period(date, period, yy) || std::atoi(period) != std::atoi(st.period.c_str())) {
        fw::fpopmsg("per_date", nullptr);
        continue;
      }
    }
    item->cred_date = date;
    break;
  }
  for (int i = 0; i < 3; ++i) {
    char field[16], text[16];
    std::snprintf(field, sizeof field, "analysis%d", i + 1);
    std::snprintf(text, sizeof text, "%s", item->analysis[i].c_str());
    if (Ask("main", field, 0, text, "S10", __LINE__) == 1) return 0;
    item->analysis[i] = Trim(text);
  }
  for (;;) {
    char eff[12];
    // The item's own effective date comes first. Without one, a payment is offered the batch's
    // effective date; a receipt, or a payment whose batch has none, is offered the credit date
    // entered above.
    const std::string fallback = st.payments() ? st.eff_date : item->cred_date;
    std::snprintf(eff, sizeof eff, "%s",
                  item->eff_date.empty() ? (fallback.empty() ? item->cred_date : fallback).c_str()
                                         : item->eff_date.c_str());
    if (Ask("main", "effective_date", 0, eff, "D8", __LINE__) == 1) return 0;
    char period[8] = {}, yy[8] = {};
    if (fw::datchk(eff) < 0 || !date_to_period(eff, period, yy)) {
      fw::fpopmsg("post_period_error", nullptr);
      continue;
    }
    char year[8];
    std::snprintf(year, sizeof year, "%4d", year4(std::atoi(yy)));
    fw::putfield("main", "eff_year", year, "eff_period", period, nullptr);
    const char* doctype = st.payments() ? "001" : "002";
    // These checks run with DA0789 only, under "001" for payments and "002" for receipts. Once the
    // item is stored, L2000 hands the accepted date to doctype_set_eff_date under the same type.
    if (using_da0789() && (!doctype_check_eff_date(eff, item->cred_date.c_str(), doctype, 1) ||
                           !doctype_check_eff_order(eff, doctype))) {
      continue;
    }
    // A differing tax period gives a message and nothing more; the date is still accepted.
    if (std::strcmp(syskey_val("CBTAXCHECK", "00"), "YES") == 0) {
      char tax_period[8] = {}, tax_yy[8] = {};
      if (!date_to_period_cal(eff, tax_period, tax_yy, syskey_val("TAXPERCAL", "00")) ||
          std::strcmp(tax_period, period) != 0) {
        fw::fpopmsg("tax_periods_diff", nullptr);
      }
    }
    // The item's currency rate is the one at its effective date.
    if (!cbe_currency_rate(st.currency, eff, &item->rate, &item->rate_op)) {
      fw::fpopmsg("currency_not_on_file", st.currency.c_str(), nullptr);
      continue;
    }
    item->eff_date = eff;
    // A refused duplicate gives up the whole header instead of asking for another date.
    if (!cb_vat_duplicate(st.payments(), item->reference, item->number, period, yy)) return 0;
    break;
  }
  if (st.da0370) {
    for (;;) {
      char reg[8];
      std::snprintf(reg, sizeof reg, "%s", item->vat_register.c_str());
      if (Ask("main", "vat_register", 0, reg, "S3", __LINE__) == 1) return 0;
      // An empty register is accepted; a filled one must be on file.
      if (reg[0] && !vatreg_read(reg, nullptr)) {
        fw::fpopmsg("invalid_vat_register", nullptr);
        continue;
      }
      item->vat_register = Trim(reg);
      break;
    }
  }
  // For receipts, a zero from receipt_entry abandons the header too, before any row of the item is
  // written.
  if (using_da0538() && !st.payments()) {
    char receipt_no[16] = {};
    if (!receipt_entry("cb", item->number.c_str(), receipt_no, item->receipt_type.c_str(),
                       st.batch.c_str(), st.bank.c_str(), item->cred_date.c_str(), "",
                       item->reference.c_str(), item->total, st.decimals, item->name.c_str())) {
      return 0;
    }
  }
  return -1;
}

// Drops empty pages at the end of the item (one page always stays).
void DropEmptyPages(Item* item) {
  while (item->pages.size() > 1 && item->pages.back().UsedCount() == 0) item->pages.pop_back();
}

// The first page that is left half filled: a page before the last whose ten
// lines are not all used. -1 when there is none.
int HalfFilledPage(const Item& item) {
  for (size_t p = 0; p + 1 < item.pages.size(); ++p) {
    if (item.pages[p].FirstFree() < kLines) return static_cast<int>(p);
  }
  return -1;
}

// Validates the lines of an item. -1 when valid, else 0 after the message,
// with *page and *field the page and the number of the field to go back to.
int CheckLines(Item* item, int* page, int* field) {
  // Lines are completed while they are checked: an empty flag becomes "G", a "V" line without a
  // code takes the account of its VAT code, its amount goes through cb_vat_line_round, and the
  // inter-company code is set anew. The balance test therefore comes last, on the amounts as they
  // will be stored.
  CbModuleState& st = cbm_state();
  nl_valid_ctx ctx{};
  if (st.nl_post) nl_files_open(sysdir_handle(3, 0), &ctx, 1);
  ctx.popups = 1;
  const bool interco = cbe_interco_active(st.nl_post);
  const std::string contra =
      interco ? cbe_contra_code(st.bank, st.bank_code, st.payments()) : std::string();
  int result = -1;
  for (size_t p = 0; p < item->pages.size() && result; ++p) {
    Page& pg = item->pages[p];
    *page = static_cast<int>(p);
    for (int i = 0; i < kLines && result; ++i) {
      // Cleared even for a line that is not used, so that the company found in an earlier check
      // does not stay with a line that has changed since.
      pg.ic[i].clear();
      if (!pg.Used(i)) continue;
      // Fields count from 1, five to a line: narrative +1, amount +2, VAT code +3, flag +4,
      // nominal code +5. A bad VAT code on the third line (i = 2) sends the cursor to field 13.
      const int base = 5 * i;
      if (pg.gorv[i].empty()) pg.gorv[i] = "G";
      if (pg.gorv[i] != "G" && pg.gorv[i] != "V") {
        fw::fpopmsg("invalid_gorv", nullptr);
        *field = base + 4;
        // Failures set `result` and break instead of returning, so that both loops end and the
        // nominal files opened above are still closed.
        result = 0;
        break;
      }
      cevat_row vat{};
      if (!pg.vat[i].empty()) {
        if (!vat_code_read(pg.vat[i].c_str(), &vat, 0, 0, st.payments() ? "P " : "R ", nullptr)) {
          fw::fpopmsg("invalid_vat", nullptr);
          *field = base + 3;
          result = 0;
          break;
        }
        if (pg.gorv[i] == "V" && pg.code[i].empty()) {
          pg.code[i] = Trim(std::string(vat.account, strnlen(vat.account, sizeof vat.account)));
        }
        if (pg.gorv[i] == "V") {
          cb_vat_line_round(pg.vat[i], &pg.amount[i], item->rate, item->rate_op);
        }
      }
      if (pg.code[i].empty()) {
        fw::fpopmsg("description", nullptr);
        *field = base + 5;
        result = 0;
        break;
      }
      if (st.nl_post) {
        char code[kNlCodeBufferSize] = {};
        // The check gets a writable copy, and what it leaves there becomes the line's code.
        std::snprintf(code, sizeof code, "%s", pg.code[i].c_str());
        if (nl_code_validate(code, nullptr, &ctx, nullptr) != kNlValid) {
          *field = base + 5;
          result = 0;
          break;
        }
        pg.code[i] = code;
      }
      // A line of another company posts through the inter-company link of
      // its company with the company of the contra line.
      if (interco) {
        std::string company;
        const int ic = cbe_interco_check(pg.code[i], contra, &company, true);
        // Two results let the line pass: the company of the contra line itself, or one linked with
        // it.
        if (ic != kIcSameCompany && ic != kIcLinked) {
          *field = base + 5;
          result = 0;
          break;
        }
        pg.ic[i] = company;
      }
    }
  }
  if (st.nl_post) nl_files_close(&ctx);
  if (!result) return 0;
  std::vector<double> amounts;
  // The pages are laid end to end, so two pages give 20 amounts to compare with the item's total;
  // lines that are not used add 0. A difference cannot be pinned to one line, so the cursor goes
  // to the first amount of the first page.
  for (const Page& pg : item->pages) amounts.insert(amounts.end(), pg.amount, pg.amount + kLines);
  if (!cb_item_balanced(item->total, amounts.data(), static_cast<int>(amounts.size()),
                        st.decimals)) {
    *page = 0;
    *field = 2;
    return 0;
  }
  return -1;
}

// The entry buffers of one page of form "pay_form".
struct PageBuffers {
  // The buffers are wider than the pictures L4000 gives them (20 characters for narrative and
  // amount, 3 for the VAT code, 1 for the flag, 16 for the nominal code), which leaves room for
  // the NUL.
  char narrative[kLines][24], amount[kLines][24], vat[kLines][8], gorv[kLines][4],
      code[kLines][20];

  void Load(const Page& page, int decimals) {
    for (int i = 0; i < kLines; ++i) {
      std::snprintf(narrative[i], sizeof narrative[i], "%s", page.narrative[i].c_str());
      // A zero is shown as an empty field, and Save reads an empty field as zero, so the value
      // survives the round trip.
      if (page.amount[i] != 0) {
        std::snprintf(amount[i], sizeof amount[i], "%s", Money(page.amount[i], decimals).c_str());
      } else {
        amount[i][0] = '\0';
      }
      std::snprintf(vat[i], sizeof vat[i], "%s", page.vat[i].c_str());
      std::snprintf(gorv[i], sizeof gorv[i], "%s", page.gorv[i].c_str());
      std::snprintf(code[i], sizeof code[i], "%s", page.code[i].c_str());
    }
  }
  // Takes the entries back into `page`: false after "invalid_amount", with
  // *field the amount's field.
  bool Save(Page* page, int decimals, int* field) const {
    // After an invalid amount the lines before it and the texts of its own line are already in
    // `page`, while later lines keep their former values. The buffers are untouched, so the user
    // goes on with what was typed and the next Save takes the page again from the top.
    for (int i = 0; i < kLines; ++i) {
      page->narrative[i] = Trim(narrative[i]);
      page->vat[i] = Trim(vat[i]);
      page->gorv[i] = Trim(gorv[i]);
      page->code[i] = Trim(code[i]);
      double v = 0;
      if (Trim(amount[i]).empty()) {
        page->amount[i] = 0;
      } else if (fw::numchk(amount[i], &v, decimals) != 0) {
        fw::fpopmsg("invalid_amount", nullptr);
        *field = 5 * i + 2;
        return false;
      } else {
        page->amount[i] = v;
      }
    }
    return true;
  }
};

// The project analysis of the goods lines of every page of the item (each
// page is analysed as its own row of the item). False when abandoned.
bool ItemProjects(Item* item) {
  if (!cb_projects_in_use()) return true;
  CbModuleState& st = cbm_state();
  char period[8] = {}, yy[8] = {};
  date_to_period(item->eff_date.c_str(), period, yy);
  std::vector<char> row(kRowLength + 1, '\0');
  for (size_t p = 0; p < item->pages.size(); ++p) {
    // The row is built in memory: StoreItem gives header and first page, then a later page puts
    // its own key and lines on top, page index 1 becoming row number 2. Clearing the row each time
    // keeps the previous page's leftovers out of columns StoreItem does not set.
    std::fill(row.begin(), row.end(), '\0');
    StoreItem(*item, row.data());
    if (p > 0) {
      const std::string key =
          cbm_item_key(st.batch, item->reference, item->number, static_cast<int>(p) + 1);
      std::memcpy(row.data(), key.data(), kCbbatchKeyLength);
      PageToRow(item->pages[p], row.data());
    }
    if (!cb_item_projects(row.data(), st.decimals, yy)) return false;
    // The project screen may change the lines in the row, so they are read back at once. Pages
    // finished before an abandoned one keep their changes.
    PageFromRow(row.data(), &item->pages[p]);
  }
  return true;
}

// The nominal lines of an item on form "pay_form" (L2500, L4000), a page
// of ten lines at a time: Page-down goes to the next page (a new one after
// the last, once the page is full), Page-up to the page before. -1 when
// accepted (F9), 0 when abandoned (F1).
int L4000(Item* item) {
  // The buffers hold what is on the screen, item->pages what was taken from it. Apart from F1, a
  // key first saves the buffers into the current page; only then may the page change and the
  // buffers be loaded again. `start` is the field where the next round puts the cursor.
  CbModuleState& st = cbm_state();
  fw::openform("pay_form");
  PageBuffers buffers{};
  size_t page = 0;
  buffers.Load(item->pages[page], st.decimals);
  int start = 1;
  int result = 0;
  for (;;) {
    const std::string number = std::to_string(page + 1);
    const std::string head = cbm_msg("page_head", number.c_str());
    fw::useform("pay_form");
    fw::putfield("pay_form", "page_head", head.c_str(), nullptr);
    fw::clear_declarations();
    for (int i = 0; i < kLines; ++i) {
      fw::usefield(5 * i + 1, "narrative", i + 1, buffers.narrative[i], "S20");
      fw::usefield(5 * i + 2, "nl_amount", i + 1, buffers.amount[i], "S20");
      fw::usefield(5 * i + 3, "vat_code", i + 1, buffers.vat[i], "S3");
      fw::usefield(5 * i + 4, "gorv", i + 1, buffers.gorv[i], "U1");
      fw::usefield(5 * i + 5, "nlcode", i + 1, buffers.code[i], "S16");
    }
    fw::fkeys(fw::fmsg("cheqrec_fnkey7", nullptr), nullptr);
    fw::allowkey(1, 4, 9, fw::kKeyPageDown, fw::kKeyPageUp, 0);
    fw::WRecordSourceLocation("GET", kSource, __LINE__);
    const int key = fw::get(5 * kLines, start, 0);
    fw::allowkey(0);
    fw::fkeys(nullptr);
    // F1 leaves before Save, so text typed since the page was last saved is dropped. Pages saved
    // earlier stay changed in `item`, which L2000 then does not store.
    if (key == 1) break;
    int field = 1;
    if (!buffers.Save(&item->pages[page], st.decimals, &field)) {
      start = field;
      continue;
    }
    if (key == 4) {
      std::vector<char> row(kRowLength + 1, '\0');
      PageToRow(item->pages[page], row.data());
      char format[16];
      // Makes a printf format from the decimals: 2 gives "%-20.2f", left-aligned over the 20
      // characters of the amount field.
      std::snprintf(format, sizeof format, "%%-20.%1df", st.decimals);
      pay_form_nl_amounts(format, row.data(), nullptr);
      start = fw::Getfieldnum() > 0 ? fw::Getfieldnum() : 1;
      continue;
    }
    if (key == fw::kKeyPageDown) {
      // A page may not be left half filled.
      if (item->pages[page].FirstFree() < kLines) {
        fw::fpopmsg("page_incomplete", nullptr);
        // With line index 3 as the first free one this gives field 16, the narrative of the fourth
        // line.
        start = 5 * item->pages[page].FirstFree() + 1;
        continue;
      }
      ++page;
      // The page being left is full at this moment, but the user can page back and clear lines in
      // it later. That is why acceptance tests the pages again with HalfFilledPage.
      if (page == item->pages.size()) item->pages.emplace_back();
      buffers.Load(item->pages[page], st.decimals);
      start = 1;
      continue;
    }
    if (key == fw::kKeyPageUp) {
      if (page > 0) {
        // An empty last page is dropped when the user pages up from it, so paging down and back
        // adds no row to the item.
        if (page + 1 == item->pages.size() && item->pages[page].UsedCount() == 0) {
          item->pages.pop_back();
        }
        --page;
        buffers.Load(item->pages[page], st.decimals);
      }
      start = 1;
      continue;
    }
    // Acceptance is a chain in which the first failing step decides the page and field to return
    // to: incomplete page, line checks, projects, line checks again. Empty pages go first, since
    // an empty page at the end would make the page before it count as one that must be full.
    DropEmptyPages(item);
    const int half = HalfFilledPage(*item);
    int bad_page = half;
    if (half >= 0) {
      fw::fpopmsg("page_incomplete", nullptr);
      field = 5 * item->pages[static_cast<size_t>(half)].FirstFree() + 1;
    } else if (!CheckLines(item, &bad_page, &field)) {
      // bad_page and field say where.
    } else if (!ItemProjects(item)) {
      // Abandoned in the project list: back to the page.
      bad_page = static_cast<int>(page);
      field = start;
    } else if (!CheckLines(item, &bad_page, &field)) {
      // The project screen changed a line that no longer validates.
    } else {
      result = -1;
      break;
    }
    // Dropping empty pages may have removed the page the user was on. If projects are abandoned
    // from an empty second page, index 1 is limited to 0, the only page left.
    page = std::min(static_cast<size_t>(std::max(bad_page, 0)), item->pages.size() - 1);
    buffers.Load(item->pages[page], st.decimals);
    start = field;
  }
  fw::closform("pay_form");
  return result;
}

// Erases the project analysis row of item row `row` (keyed by the row's
// first 32 characters), when there is one.
void ErasePageProjects(const char* row) {
  // file_delete takes no key and acts on the row the last read left in the update slot, so the
  // delete depends on the read of exactly this key having succeeded.
  char pkey[kMaxKeyLength + 1];
  std::snprintf(pkey, sizeof pkey, "%.32s", row);
  std::vector<char> prcb(512, '\0');
  if (file_read(kPrcbTable, kCbUpdateSlot, 'D', 1, pkey, 1, prcb.data(), 0) == 1) {
    file_delete(kPrcbTable, kCbUpdateSlot);
  }
}

// Writes the item's further pages as its rows 2, 3, ...: each a copy of the
// first row `first` with its own key and lines; rows of pages the item no
// longer has are erased. False when a row cannot be written.
bool StoreFurtherPages(const Item& item, const char* first) {
  CbModuleState& st = cbm_state();
  std::vector<char> row(kRowLength + 1, '\0');
  std::vector<char> old(kRowLength + 1, '\0');
  for (size_t p = 1; p < item.pages.size(); ++p) {
    // The copy gives the page the header columns of the first row, so `first` must be the finished
    // row from StoreItem. Key and lines are then replaced, with page index p becoming row p + 1.
    std::memcpy(row.data(), first, kRowLength);
    const std::string key = cbm_item_key(st.batch, item.reference, item.number,
                                         static_cast<int>(p) + 1);
    std::memcpy(row.data(), key.data(), kCbbatchKeyLength);
    PageToRow(item.pages[p], row.data());
    // The VAT amounts of the first row's lines are not this page's.
    for (int i = 0; i < kLines; ++i) cbm_put_double(row.data(), cbmrow::kVatAmounts + 8 * i, 0);
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", key.c_str());
    // The locked read tells whether the row is on file and, if so, makes it the one that
    // file_rewrite replaces.
    if (file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, k, 1, old.data(), 0) == 1) {
      if (file_rewrite(kCbbatchTable, kCbUpdateSlot, row.data()) != 1) return false;
    } else if (file_write(kCbbatchTable, kCbUpdateSlot, row.data(), 0) != 1) {
      return false;
    }
  }
  // Rows after the last page.
  const std::string prefix(first, 26);
  const std::string after =
      cbm_item_key(st.batch, item.reference, item.number, static_cast<int>(item.pages.size()));
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", after.c_str());
  file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, k, 0, old.data(), 0);
  while (file_read(kCbbatchTable, kCbUpdateSlot, 'N', 1, k, 1, old.data(), 0) == 1 &&
         std::strncmp(old.data(), prefix.c_str(), 26) == 0) {
    file_delete(kCbbatchTable, kCbUpdateSlot);
    // `old` still holds the deleted row, whose key leads to its extension and project rows.
    cbm_item_ext_erase(std::string(old.data(), kCbbatchKeyLength));
    // The dropped page's project analysis goes with it.
    ErasePageProjects(old.data());
  }
  return true;
}

// Reads the row of `key` with lock into `row`: 1 found, 0 missing, -1 held
// by another user ("record_in_use").
int ReadItemLocked(const std::string& key, char* row) {
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  if (file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, k, 1, row, 0) == 1) return 1;
  // The status tells a locked row from a missing one. If a locked row were reported as 0, L2000
  // would treat the key as a new item.
  if (*fw::Geterrcode() == fw::kStatusRowLocked) {
    fw::fpopmsg("record_in_use", nullptr);
    return -1;
  }
  return 0;
}

// Erases every row of the item of first-row key `key` (26 characters of
// batch, reference and number), its votes and its receipt records.
void EraseItem(const Item& item) {
  CbModuleState& st = cbm_state();
  // Leaving out the row number makes the walk cover all pages. A direct read with this shortened
  // key may find nothing, and the next read then gives the item's first row.
  const std::string prefix = ItemKey(item).substr(0, 26);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  std::vector<char> row(kRowLength + 1, '\0');
  int read = file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, key, 1, row.data(), 0);
  if (read != 1) read = file_read(kCbbatchTable, kCbUpdateSlot, 'N', 1, key, 1, row.data(), 0);
  while (read == 1 && std::strncmp(row.data(), prefix.c_str(), 26) == 0) {
    file_delete(kCbbatchTable, kCbUpdateSlot);
    cbm_item_ext_erase(std::string(row.data(), kCbbatchKeyLength));
    // The row's project analysis goes with it, so that an item entered
    // again under the same key does not take over its projects.
    ErasePageProjects(row.data());
    read = file_read(kCbbatchTable, kCbUpdateSlot, 'N', 1, key, 1, row.data(), 0);
  }
  // The walk reads one row beyond the item, also with lock, so a row of another item may be held
  // until this call. The commit is left to the caller.
  file_unlock(kCbbatchTable, kCbUpdateSlot);
  vote_delete(st.payments() ? "CP" : "CR", prefix.c_str(), st.bank.c_str());
  if (using_da0538()) {
    receipt_delete(1, "cb", st.batch.c_str(), item.number.c_str(), item.reference.c_str(), "");
  }
}

// The item's rows are written, the batch committed and reserved again.
void CommitItem() {
  CbModuleState& st = cbm_state();
  // The audit must be written before this call so that it is committed together with the item. The
  // commit ends the reservation of the batch, hence the flag is cleared before create_read_dummy
  // reserves it again; the control row it reads is dropped.
  fw::dbi_commitx();
  st.reserved = false;
  std::vector<char> control(kRowLength + 1, '\0');
  create_read_dummy(st.batch, control.data());
}

// The next item of the batch after `after` (a first-row key), for change.
bool NextItem(std::string* after, Item* item) {
  CbModuleState& st = cbm_state();
  char key[kMaxKeyLength + 1];
  // An empty `after` starts at the batch's control key; otherwise the walk goes on from the item
  // given out last.
  std::snprintf(key, sizeof key, "%s",
                after->empty() ? cbm_control_key(st.batch).c_str() : after->c_str());
  std::vector<char> row(kRowLength + 1, '\0');
  file_read(kCbbatchTable, kCbReadSlot, 'D', 1, key, 0, row.data(), 0);
  while (file_read(kCbbatchTable, kCbReadSlot, 'N', 1, key, 0, row.data(), 0) == 1 &&
         std::strncmp(row.data(), st.batch.c_str(), 8) == 0) {
    // Rows from 2 up are further pages, which LoadItem collects itself when it gets the first row.
    if (std::atoi(std::string(row.data() + 26, 6).c_str()) != 1) continue;
    *after = std::string(row.data(), kCbbatchKeyLength);
    LoadItem(row.data(), item);
    return true;
  }
  // At the end of the batch the position is cleared, so the next call begins with the first item
  // again.
  after->clear();
  return false;
}

void ShowItem(const Item& item) {
  CbModuleState& st = cbm_state();
  fw::putfield("main", "reference", item.reference.c_str(), "pay_number", item.number.c_str(),
               "pay_name", item.name.c_str(), "tot_amount",
               item.is_new ? "" : Money(item.total, st.decimals).c_str(), nullptr);
  for (int i = 0; i < 4; ++i) fw::putarray("main", "address", i + 1, item.address[i].c_str());
}

}  // namespace

// Settles the batch's bank and fills the state from it. The bank stored in the control row is
// taken without a question if it is on file and TakeBank accepts it; otherwise the user is asked
// until an account passes. Returns -1 with a bank, 0 when F1 gives up.
int L1500(const char* control_row) {
  CbModuleState& st = cbm_state();
  std::vector<char> row(cbbankrow::kRowLength + 1, '\0');
  const std::string stored = cbm_text(control_row, cbbatch::kBank, 18);
  if (!stored.empty() && ReadBank(stored, row.data(), false) == 1 && TakeBank(row.data())) {
    return -1;
  }
  for (;;) {
    char account[24] = {};
    fw::fkeys(fw::fmsg("cheqrec_fnkey3", nullptr), nullptr);
    // The question is passed as a callback, so cb_get_account decides whether and when the user is
    // asked. Both work on the same `account` buffer.
    const int key = cb_get_account(
        account, [&] { return Ask("main", "account_no", 0, account, "S16", __LINE__); });
    fw::fkeys(nullptr);
    if (key == 1) return 0;
    const std::string code = Trim(account);
    if (ReadBank(code, row.data(), code.empty()) != 1) {
      fw::fpopmsg("acc_not_on_file", nullptr);
      continue;
    }
    if (!TakeBank(row.data())) continue;
    fw::putfield("main", "account_no", st.bank.c_str(), nullptr);
    return -1;
  }
}

// Needs the bank from L1500. A currency without a rate only gives a message here; L3000 looks up
// the rate again for the effective date of the item and refuses the date when there is none.
void L1700() {
  CbModuleState& st = cbm_state();
  // The batch's rate: at the batch date once it is known, else today's.
  const std::string date = st.date.empty() ? std::string(fw::Getsysdate()) : st.date;
  if (!cbe_currency_rate(st.currency, date, &st.rate, &st.rate_op)) {
    fw::fpopmsg("currency_not_on_file", st.currency.c_str(), nullptr);
  }
  fw::putfield("main", "account_name", st.bank_name.c_str(), "currency",
               st.currency.empty() ? "LOCAL" : st.currency.c_str(), "batch_no", st.batch.c_str(),
               nullptr);
  ShowTotals();
}

// One turn of the loop handles one item, and `continue` leaves it for the next. The function ends
// only through key 1, 3 or 5 on the reference field, and the caller gets that key. When the user
// abandons an item after ReadItemLocked, the row is unlocked before the loop goes on.
int L2000() {
  CbModuleState& st = cbm_state();
  std::string browse_after;
  for (;;) {
    ShowTotals();
    fw::putfield("main", "number_head", fw::fmsg(st.payments() ? "payment_no" : "receipt_no", nullptr),
                 "item_head", fw::fmsg(st.payments() ? "payment_head" : "receipt_head", nullptr),
                 nullptr);
    Item item;
    char reference[16] = {}, number[16] = {}, name[40] = {};
    bool requested = false;
    const int key = cb_get_item(st.batch.c_str(), reference, number, name, &requested, [&] {
      return Ask("main", "reference", 0, reference, "S10", __LINE__);
    });
    if (key == 1 || key == 3 || key == 5) return key;
    // With `requested` set, reference, number and name are taken as cb_get_item left them, and the
    // two questions are skipped.
    if (!requested) {
      // With the party's ledger installed, F2 on the number browses its parties.
      const bool party_ledger = st.payments() ? st.pl_installed : st.sl_installed;
      if (party_ledger) {
        fw::fkeys(fw::fmsg(st.payments() ? "cheqrec_fnkey5_browp" : "cheqrec_fnkey5_browr", nullptr),
                  nullptr);
      }
      const int number_key = Ask("main", "pay_number", 0, number, "S8", __LINE__);
      if (party_ledger) fw::fkeys(nullptr);
      if (number_key == 1) continue;
      if (number_key == 2) {
        // A choice fills both number and name, yet the name is still asked below and can be
        // changed there.
        const PartyChoice choice = cbm_party_browse(st.payments(), number);
        if (choice.chosen) {
          std::snprintf(number, sizeof number, "%s", choice.code.c_str());
          std::snprintf(name, sizeof name, "%s", choice.name.c_str());
          fw::putfield("main", "pay_number", number, nullptr);
        }
      }
      if (Ask("main", "pay_name", 0, name, "S32", __LINE__) == 1) continue;
    }
    item.reference = Trim(reference);
    item.number = Trim(number);
    item.name = Trim(name);
    // Three empty fields mean browsing through the stored items. browse_after lives outside the
    // loop, so repeated empty entries step through the batch one item at a time.
    if (item.reference.empty() && item.number.empty() && item.name.empty()) {
      // The next item of the batch for change.
      if (!NextItem(&browse_after, &item)) continue;
      ShowItem(item);
    } else if (item.number.empty()) {
      fw::fpopmsg(st.payments() ? "invalid_payee" : "invalid_payer", nullptr);
      continue;
    }
    // For these payments the reference is a cheque number and is checked as one. With CBTRHIST set
    // to YES, a zero from cb_cheque_refused also sends the user back to the reference.
    if (st.payments() && st.pay_type == 'M' && st.pr_installed) {
      long cheque = 0;
      if (!cb_cheque_no_check(item.reference.c_str(), &cheque)) continue;
      if (std::strcmp(syskey_val("CBTRHIST", "00"), "YES") == 0 &&
          !cb_cheque_refused(cb_cheque_text(cheque, "M").c_str(), st.bank.c_str())) {
        continue;
      }
    }
    std::vector<char> row(kRowLength + 1, '\0');
    // The lock is taken before the user edits anything, so that two users do not change the same
    // stored item at once. A missing row gives nothing to lock.
    const int found = ReadItemLocked(ItemKey(item), row.data());
    if (found < 0) continue;
    // An item typed by its key is loaded now, and its stored name replaces the typed one. An item
    // from NextItem is already loaded.
    if (found == 1 && item.is_new) {
      LoadItem(row.data(), &item);
    } else if (found == 0) {
      item.is_new = true;
      fw::printlog(fw::fmsg("item_addition", fw::fmsg(st.payments() ? "payee_number" : "payer_number", nullptr),
                            item.number.c_str(), fw::fmsg(st.payments() ? "payment" : "receipt", nullptr),
                            nullptr),
                   nullptr);
      // The address of a known party is taken over, but its name only when none was typed. Without
      // a party on file the name has to be typed, or the item is refused.
      const PartyDetails party = party_details(st.payments(), item.number);
      if (party.found) {
        if (item.name.empty()) item.name = party.name;
        for (int i = 0; i < 4; ++i) item.address[i] = party.address[i];
      } else if (item.name.empty()) {
        fw::fpopmsg("name", nullptr);
        continue;
      }
    }
    ShowItem(item);
    // Address.
    bool abandoned = false;
    // F9 skips the remaining address lines and F1 abandons the item; in both cases the current
    // line is taken first.
    for (int i = 0; i < 4 && !abandoned; ++i) {
      char line[40];
      std::snprintf(line, sizeof line, "%s", item.address[i].c_str());
      fw::fkeys(fw::fmsg("cheqrec_fnkey2", nullptr), nullptr);
      const int k = Ask("main", "address", i + 1, line, "S30", __LINE__);
      fw::fkeys(nullptr);
      if (k == 1) abandoned = true;
      item.address[i] = Trim(line);
      if (k == 9) break;
    }
    if (abandoned) {
      file_unlock(kCbbatchTable, kCbUpdateSlot);
      continue;
    }
    const int header = L3000(&item);
    if (header == 5) {
      char confirm[4] = {};
      fw::putfield("main", "delete_prompt", fw::fmsg("confirm_delete", nullptr), nullptr);
      Ask("main", "get_delete", 0, confirm, "U1", __LINE__);
      fw::putfield("main", "delete_prompt", "", nullptr);
      // Nothing but "Y" erases. The rows go first, then log and audit, and the commit comes last.
      // The audit letter is the 'E' of a changed item; L10000 writes 'D' for a whole batch.
      if (confirm[0] == 'Y') {
        EraseItem(item);
        fw::printlog(fw::fmsg("item_delete", item.reference.c_str(), item.number.c_str(), nullptr),
                     nullptr);
        cbm_audit(st.batch, 'E');
        CommitItem();
      } else {
        file_unlock(kCbbatchTable, kCbUpdateSlot);
      }
      continue;
    }
    if (!header) {
      file_unlock(kCbbatchTable, kCbUpdateSlot);
      continue;
    }
    if (st.payments() && st.pay_type == 'T' && !L30100(&item)) {
      file_unlock(kCbbatchTable, kCbUpdateSlot);
      continue;
    }
    if (st.vl_installed) {
      // Votes hang on the 26-character item key without a row number, the same prefix with which
      // EraseItem deletes them. They are entered against the item's total before any line is
      // known.
      vote_entry(st.payments() ? "CP" : "CR", ItemKey(item).substr(0, 26).c_str(), "",
                 st.bank.c_str(), item.total);
    }
    // The lines, then the first row written and the item's VAT analysed;
    // VAT lines written anew that no longer add up to the total undo the
    // write and bring the lines back.
    int lines = L4000(&item);
    bool written = false;
    while (lines) {
      // A savepoint for each attempt lets a failed one take back its rows without ending the
      // transaction around it.
      fw::dbi_savepointx();
      // A changed item is stored over the row that was locked, so columns outside StoreItem keep
      // their content; a new item starts from a cleared row.
      if (found == 1) {
        StoreItem(item, row.data());
        file_rewrite(kCbbatchTable, kCbUpdateSlot, row.data());
      } else {
        std::fill(row.begin(), row.end(), '\0');
        StoreItem(item, row.data());
        // A new key was not locked, as there was no row, so another user may have added it in the
        // meantime. The failed write is therefore reported as a record in use.
        if (file_write(kCbbatchTable, kCbUpdateSlot, row.data(), 0) != 1) {
          fw::dbi_rollback_savepointx();
          fw::fpopmsg("record_in_use", nullptr);
          break;
        }
      }
      // The further pages are written before the VAT analysis, which reads
      // and rewrites every row of the item.
      if (!StoreFurtherPages(item, row.data()) || !StoreItemExt(item)) {
        fw::dbi_rollback_savepointx();
        fw::fpopmsg("record_in_use", nullptr);
        break;
      }
      std::vector<char> vat_row(kRowLength + 1, '\0');
      if (cb_item_vat(ItemKey(item), item.total, st.decimals, vat_row.data())) {
        fw::dbi_release_savepointx();
        written = true;
        break;
      }
      fw::dbi_rollback_savepointx();
      // The first page takes its lines from vat_row, which was handed to cb_item_vat, while
      // further pages stay as `item` has them. F1 in the new L4000 gives 0 and ends the loop with
      // nothing written.
      PageFromRow(vat_row.data(), &item.pages[0]);
      lines = L4000(&item);
    }
    if (!written) {
      if (!lines) file_unlock(kCbbatchTable, kCbUpdateSlot);
      continue;
    }
    if (using_da0789()) doctype_set_eff_date(item.eff_date.c_str(), st.payments() ? "001" : "002");
    cbm_audit(st.batch, found == 1 ? 'E' : 'A');
    if (found != 1) st.items_added = true;
    CommitItem();
  }
}

// Deletes the whole batch after three barriers: the user's right to delete, a batch that is being
// posted, and the confirmation. The rows and the audit are covered by one commit, after which the
// batch no longer counts as reserved. Returns -1 when deleted, otherwise 0.
int L10000(const char* control_row) {
  CbModuleState& st = cbm_state();
  if (!st.may_delete) {
    fw::fpopmsg("deletion_restricted", nullptr);
    return 0;
  }
  if (control_row[cbmrow::kStatus] == kBatchPosting) {
    fw::fpopmsg("no_delete_allowed", nullptr);
    return 0;
  }
  if (!fw::confdel(file_handle(kCbbatchTable, kCbUpdateSlot), 0, control_row)) return 0;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s", st.batch.c_str());
  std::vector<char> row(kRowLength + 1, '\0');
  int read = file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, key, 1, row.data(), 0);
  if (read != 1) read = file_read(kCbbatchTable, kCbUpdateSlot, 'N', 1, key, 1, row.data(), 0);
  while (read == 1 && std::strncmp(row.data(), st.batch.c_str(), 8) == 0) {
    const std::string item_key(row.data(), 26);
    file_delete(kCbbatchTable, kCbUpdateSlot);
    cbm_item_ext_erase(std::string(row.data(), kCbbatchKeyLength));
    // After the batch number a key has 24 characters for reference, number and row number. When
    // all 24 are blank, strspn gives 24 and the row belongs to no item, so there are no votes or
    // projects to look for. Votes are keyed by item, so a further page just repeats the call.
    if (std::strspn(row.data() + 8, " ") < 24) {
      vote_delete(st.payments() ? "CP" : "CR", item_key.c_str(), st.bank.c_str());
      // The item's project analysis row.
      ErasePageProjects(row.data());
    }
    read = file_read(kCbbatchTable, kCbUpdateSlot, 'N', 1, key, 1, row.data(), 0);
  }
  fw::printlog(fw::fmsg("batch_delete", st.batch.c_str(), nullptr), nullptr);
  // Here 2 goes with the batch number alone, for the receipts of the whole batch; EraseItem passes
  // 1 with the number and reference of one item.
  if (using_da0538()) receipt_delete(2, "cb", st.batch.c_str(), "", "", "");
  cbm_audit(st.batch, 'D');
  fw::dbi_commitx();
  st.reserved = false;
  return -1;
}

// Zero and negative amounts pass for type 'M' only, after a warning. With type 'C' or cheqrem "R"
// the answer is that of checktot, so -5.00 of type 'M' gets past the first test and may still be
// refused there when cheqrem is "R".
int cb_item_amount_check(double amount, char pay_type, const std::string& cheqrem) {
  if (amount <= 0) {
    if (pay_type == 'M') {
      fw::fpopmsg("neg_warning", nullptr);
    } else {
      fw::fpopmsg("pos_amount", nullptr);
      return 0;
    }
  }
  if (pay_type == 'C' || cheqrem == "R") return checktot(amount);
  return -1;
}

// Both sides are rounded to the same decimals before the exact comparison: 0.1 + 0.2 comes out
// slightly above 0.3 in binary, but with two decimals both sides become 0.30 and the item
// balances. Returns -1 when balanced; otherwise the message shows the sum of the lines and the
// result is 0.
int cb_item_balanced(double total, const double* amounts, int count, int decimals) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += amounts[i];
  sum = fw::veskround(sum, decimals);
  if (fw::veskround(total, decimals) == sum) return -1;
  fw::fpopmsg("unequal_totals", Money(sum, decimals).c_str(), nullptr);
  return 0;
}

// Returns -1 when the VAT register has a cash book entry of the same transaction type with this
// reference, number, period and year. The register is read from its first row to a match or the
// end, so the time grows with its size. Period and year are compared as numbers: "03" matches "3",
// but "24" does not match "2024", so `year` must come in the register's form.
int cb_vatreg_match(bool payments, const std::string& reference, const std::string& number,
                    const std::string& period, const std::string& year) {
  // Table number, row length and row conversion must belong together; DA0370 switches all three.
  const bool rg = using_da0370() != 0;
  const int table = rg ? kCevatrgTableNo : kCevatregTableNo;
  const int length = rg ? kCevatrgRowLength : kCevatregRowLength;
  std::vector<char> row(length + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  int read = file_read(table, kCbReadSlot, 'F', 1, key, 0, row.data(), 0);
  const char* trantype = payments ? "PMT" : "REC";
  while (read == 1) {
    VatregRecord r{};
    if (rg) {
      vatreg_rowx_to_record(&r, row.data(), nullptr);
    } else {
      vatreg_row_to_record(&r, row.data());
    }
    if (std::strcmp(r.source, "CB") == 0 && std::strcmp(r.trantype, trantype) == 0 &&
        Trim(r.tranno) == reference && Trim(r.corscode) == number &&
        std::atoi(r.period) == std::atoi(period.c_str()) &&
        std::atoi(r.year) == std::atoi(year.c_str())) {
      return -1;
    }
    read = file_read(table, kCbReadSlot, 'N', 1, key, 0, row.data(), 0);
  }
  return 0;
}

// A result of -1 lets the item go on: either nothing matched or the user gave answer 3 in the
// list. Any other answer gives 0, on which L3000 abandons the item.
int cb_vat_duplicate(bool payments, const std::string& reference, const std::string& number,
                     const std::string& period, const std::string& year) {
  if (!cb_vatreg_match(payments, reference, number, period, year)) return -1;
  const std::string title = cbm_msg("f19");
  const std::string reject = cbm_msg("vat_duplicate");
  const std::string accept = cbm_msg("vat_duplicate1");
  const int answer = fw::pcselbrw(title.c_str(), reject.c_str(), accept.c_str(), nullptr);
  return answer == 3 ? -1 : 0;
}

// ---------------------------------------------------------------------------
// The invoice-line hooks

void cb_line_to_vat(const char* row, InvLinePage* page) {
  // The page is zeroed first, so what is not set here is 0 or empty. vat_rates receives the VAT
  // amounts stored in the row, not percentages, and base_values starts out as the entered values.
  std::memset(page, 0, sizeof *page);
  std::snprintf(page->page_key, sizeof page->page_key, "%.32s", row);
  std::snprintf(page->currency, sizeof page->currency, "%s", cbm_state().currency.c_str());
  for (int i = 0; i < kLines; ++i) {
    std::snprintf(page->codes[i], sizeof page->codes[i], "%s",
                  cbm_text(row, cbbatch::kCodes + 18 * i, 17).c_str());
    std::snprintf(page->descriptions[i], sizeof page->descriptions[i], "%s",
                  cbm_text(row, cbbatch::kDescriptions + 22 * i, 21).c_str());
    std::snprintf(page->types[i], sizeof page->types[i], "%s",
                  cbm_text(row, cbbatch::kLineFlags + 2 * i, 2).c_str());
    std::snprintf(page->vat_codes[i], sizeof page->vat_codes[i], "%s",
                  cbm_text(row, cbbatch::kVatCodes + 4 * i, 4).c_str());
    page->values[i] = cbm_double(row, cbbatch::kLineValues + 8 * i);
    page->vat_rates[i] = cbm_double(row, cbmrow::kVatAmounts + 8 * i);
    page->base_values[i] = page->values[i];
  }
  page->rate = cbm_double(row, cbmrow::kRate);
  // With DA0370 a VAT line keeps the base amount its code's rounding rule
  // gave it.
  if (cbm_state().da0370) {
    CbItemExt ext;
    cbm_item_ext_read(std::string(row, kCbbatchKeyLength), &ext);
    for (int i = 0; i < kLines; ++i) {
      // A stored 0 means that no base amount was kept for the line, and its entered value stands.
      if (std::strcmp(page->types[i], "V") == 0 && ext.base_vat[i] != 0) {
        page->base_values[i] = ext.base_vat[i];
      }
    }
  }
}

// The counterpart of cb_line_to_vat for the line columns. VAT amounts, rate and header columns are
// not written, so `row` must already be a full row: the stored one in cb_line_rewrite, the pattern
// in cb_line_write.
void cb_line_from_vat(const InvLinePage* page, char* row) {
  for (int i = 0; i < kLines; ++i) {
    cbm_put(row, cbbatch::kCodes + 18 * i, 18, page->codes[i]);
    cbm_put(row, cbbatch::kDescriptions + 22 * i, 22, page->descriptions[i]);
    cbm_put(row, cbbatch::kLineFlags + 2 * i, 2, page->types[i]);
    cbm_put(row, cbbatch::kVatCodes + 4 * i, 4, page->vat_codes[i]);
    cbm_put_double(row, cbbatch::kLineValues + 8 * i, page->values[i]);
  }
}

namespace {
// With DA0370: stores the base amounts of the page's VAT lines in the
// extension row of its row (0 for the other lines). False when they cannot
// be written.
bool StoreBaseVat(const InvLinePage* p) {
  if (!cbm_state().da0370) return true;
  const std::string key(p->page_key, strnlen(p->page_key, kCbbatchKeyLength));
  CbItemExt ext;
  // Reading the extension first keeps the register, receipt type and rate that StoreItemExt put
  // there; only the ten base amounts are replaced.
  cbm_item_ext_read(key, &ext);
  for (int i = 0; i < kLines; ++i) {
    ext.base_vat[i] = std::strcmp(p->types[i], "V") == 0 ? p->base_values[i] : 0;
  }
  return cbm_item_ext_write(key, ext);
}
}  // namespace

// Moves `page` on to the next row of the same item. page_key is both the position to read from and
// the source of the item prefix, and as cb_line_to_vat puts the new key there, repeated calls walk
// through the pages. A 0 means the end of the item or a failed read, and `page` is then unchanged.
int cb_line_read_next(int handle, void* page) {
  auto* p = static_cast<InvLinePage*>(page);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.32s", p->page_key);
  const std::string item(p->page_key, 26);
  std::vector<char> row(kRowLength + 1, '\0');
  if (ARead(handle, fw::kReadNext, key, 1, 0, row.data(), kRowLength) < 0) return 0;
  if (std::strncmp(row.data(), item.c_str(), 26) != 0) return 0;
  cb_line_to_vat(row.data(), p);
  return 1;
}

// Reads the stored row again with lock and puts the page's lines over it, so that the other
// columns stay as they are on file. Returns 1 only when both the row and its base VAT amounts are
// stored, so a 0 can also come after the row was rewritten.
int cb_line_rewrite(int handle, void* page) {
  auto* p = static_cast<InvLinePage*>(page);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.32s", p->page_key);
  std::vector<char> row(kRowLength + 1, '\0');
  if (ARead(handle, fw::kReadDirect, key, 1, 1, row.data(), kRowLength) < 0) return 0;
  cb_line_from_vat(p, row.data());
  if (ARewrite(handle, row.data(), kRowLength, 0) < 0) return 0;
  return StoreBaseVat(p) ? 1 : 0;
}

// Adds the row of a new page. The row of `pattern_key` supplies the columns outside the lines,
// then the page's lines and key replace its own. page_key must therefore already be the new key,
// or the write would meet a row that exists.
int cb_line_write(int handle, void* page, const char* pattern_key) {
  auto* p = static_cast<InvLinePage*>(page);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.32s", pattern_key);
  std::vector<char> row(kRowLength + 1, '\0');
  if (ARead(handle, fw::kReadDirect, key, 1, 0, row.data(), kRowLength) < 0) return 0;
  cb_line_from_vat(p, row.data());
  std::memcpy(row.data(), p->page_key, kCbbatchKeyLength);
  if (AWrite(handle, row.data(), kRowLength, 0) < 0) return 0;
  return StoreBaseVat(p) ? 1 : 0;
}

// The page number is right-aligned in six characters, so page 2 ends in five blanks and "2". The
// blanks keep the pages in numeric order, as " 9" sorts before "10". `destination` needs
// kCbbatchKeyLength + 1 bytes.
void cb_line_key_make(char* destination, const char* doc_key, int page) {
  std::snprintf(destination, kCbbatchKeyLength + 1, "%-26.26s%6d", doc_key, page);
}

// Gives the part of the key that the pages of an item share; `destination` needs 27 bytes, 26
// characters and the NUL.
void cb_line_key_copy(const char* page_key, char* destination) {
  std::snprintf(destination, 27, "%.26s", page_key);
}

// The page number is the text from position 26 on; atoi skips its leading blanks, so "     2"
// gives 2. A key of 26 characters or fewer leaves an empty text and the result is 0. `number` may
// be null.
int cb_line_key_page(const char* page_key, int* number) {
  const int n = std::atoi(std::string(page_key, strnlen(page_key, 32)).substr(
                              std::min<size_t>(26, strnlen(page_key, 32)))
                              .c_str());
  if (number) *number = n;
  return n;
}

// The table is a local static, built on the first call and shared by later ones, so the reference
// stays valid. Its entries must keep the member order of InvoiceLineHooks.
const InvoiceLineHooks& cb_line_hooks() {
  static const InvoiceLineHooks hooks = {
      cb_line_read_next,
      cb_line_rewrite,
      cb_line_write,
      [](char* d, const char* k, int p) { cb_line_key_make(d, k, p); },
      [](const char* k, char* d) { cb_line_key_copy(k, d); },
      [](const char* k, int* n) { return cb_line_key_page(k, n); },
  };
  return hooks;
}

// The gross or net view of the ten amounts on form "pay_form" until a key
// is pressed; then the entered amounts again.
void pay_form_nl_amounts(const char* number_format, const char* batch_row, const void*) {
  // The view is worked out from the VAT amount stored in the row: 120.00 with VAT of 20.00 shows
  // as 140.00 on a "V" line and as 100.00 on another. Lines with amount 0 are left alone.
  // `number_format` is used as a printf format and must take exactly one double.
  for (int i = 0; i < kLines; ++i) {
    const double amount = cbm_double(batch_row, cbbatch::kLineValues + 8 * i);
    if (amount == 0) continue;
    const double vat = cbm_double(batch_row, cbmrow::kVatAmounts + 8 * i);
    const std::string flag = cbm_text(batch_row, cbbatch::kLineFlags + 2 * i, 2);
    const double shown = flag == "V" ? amount + vat : amount - vat;
    char text[48];
    std::snprintf(text, sizeof text, number_format, shown);
    fw::putarray("pay_form", "nl_amount", i + 1, text);
  }
  fw::WRecordSourceLocation("GETKEY", kSource, __LINE__);
  fw::getkey(0);
  // Puts the row's own amounts back after the key, with zeros as empty fields, the same way
  // PageBuffers shows them.
  for (int i = 0; i < kLines; ++i) {
    const double amount = cbm_double(batch_row, cbbatch::kLineValues + 8 * i);
    char text[48] = {};
    if (amount != 0) std::snprintf(text, sizeof text, number_format, amount);
    fw::putarray("pay_form", "nl_amount", i + 1, text);
  }
}

}  // namespace tp
