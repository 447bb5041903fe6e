/*
 * Settles, in dialogs, the bank details a posting run needs and formats the cash-book line of
 * returned cash. The cash-return dialog feeds each accepted input to the check, which both
 * validates it and fills in the accounts, so the caller's struct is complete once the dialog
 * answers true. The bank-code dialog stands apart and shares just the bank table with it. Tables
 * opened here are closed again before the function returns; the open-item handle belongs to the
 * caller.
 */
#include "posting/plipst_cash.h"

#include <cstring>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/syskeys.h"
#include "maintenance/plnbank.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

// The value of system key `name`, or false when it is missing.
bool KeyValue(const std::string& name, std::string* value) {
  // A key that exists with a blank value still answers true with an empty string, so callers that
  // need a value must test for that themselves.
  int missing = 0;
  const char* text = fw::syskey(name.c_str(), 1, nullptr, &missing);
  if (missing != 0) return false;
  *value = Trim(text);
  return true;
}

}  // namespace

// The tests run in a fixed order and the first failure decides the message. The struct is filled
// along the way, so after a refusal it may hold part of the result and must not be used.
std::string plipst_cash_return_check(int items, const std::string& supplier, bool cash_book,
                                     PlipstCashReturn* r) {
  r->cash_ref = Trim(r->cash_ref);
  r->bank = Trim(r->bank);
  if (r->cash_ref.empty()) return "invalid_open_item";
  char key[32];
  // The item key is fixed width: supplier "AB12" and reference "R7" give "AB12" and 4 blanks, then
  // "R7" and 8 blanks, 18 characters in all.
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s", supplier.c_str(), r->cash_ref.c_str());
  if (ARead(items, fw::kReadDirect, key, 1, 0, nullptr, 0) >= 0) return "invalid_open_item";
  int banks = plbank_handle(3, 0);
  // A bank table that is already open is borrowed; the close below runs just for one opened here,
  // so the caller's handle survives the check.
  const bool opened = banks < 0;
  if (opened) banks = plbank_handle(1, fw::kOpenRead);
  char bank_key[16];
  std::snprintf(bank_key, sizeof bank_key, "%s", r->bank.c_str());
  const bool bank_found =
      banks >= 0 && !r->bank.empty() && ARead(banks, fw::kReadDirect, bank_key, 1, 0, nullptr, 0) >= 0;
  if (opened) plbank_handle(2, 0);
  if (!bank_found) return "bank_not_found";
  // Stays blank without the cash book, which stands for the base currency.
  r->bank_currency.clear();
  if (cash_book) {
    const std::string dir = syskey_val("CBFILESDD", "01");
    int cb = AOpen(fw::evalpath(dir, "cbbank.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    if (cb < 0) return "cbfile_not_found";
    std::string account;
    if (!KeyValue("CBBANK" + r->bank, &account)) {
      fw::dbi_close(cb);
      return "cbbank_not_found";
    }
    char cb_key[24];
    std::snprintf(cb_key, sizeof cb_key, "%-16.16s", account.c_str());
    char row[128] = {};
    const bool found = ARead(cb, fw::kReadDirect, cb_key, 1, 0, row, sizeof row) >= 0;
    fw::dbi_close(cb);
    if (!found) return "cb_acc_not_found";
    r->cb_bank = account;
    // The currency field may fill its 4 bytes without a terminator, hence the bounded length.
    r->bank_currency = Trim(std::string(row + 47, strnlen(row + 47, 4)));
  }
  // A key that exists but is blank is refused like a missing one, since the nominal lines need an
  // account.
  if (!KeyValue("PLNLBANK" + r->bank, &r->nl_account) || r->nl_account.empty()) {
    return "bank_not_in_SD";
  }
  return "";
}

bool plipst_cash_return_dialog(int items, const std::string& supplier, bool cash_book,
                               PlipstCashReturn* r) {
  fw::openform("cash_return");
  fw::fkeys(fw::fmsg("list_129", nullptr), nullptr);
  char cash_ref[16] = "";
  char bank[8] = "";
  bool accepted = false;
  for (;;) {
    fw::allowkey(fw::kKeyAbandon, 2, fw::kKeyAccept, 0);
    const int key = fw::getfield("cash_return", 1, 0, "cash_ref", cash_ref, "S10", "bank", bank,
                                 "S3", nullptr);
    if (key == fw::kKeyAbandon) break;
    if (key == 2) {
      int banks = plbank_handle(1, fw::kOpenRead);
      plbank_browse(banks, bank);
      plbank_handle(2, 0);
      continue;
    }
    // Any other key asks again with the input kept, because the buffers live outside the loop.
    if (key != fw::kKeyAccept) continue;
    r->cash_ref = cash_ref;
    r->bank = bank;
    const std::string refused = plipst_cash_return_check(items, supplier, cash_book, r);
    if (refused.empty()) {
      accepted = true;
      break;
    }
    fw::allowkey(0);
    fw::fpopmsg(refused.c_str(), r->bank.c_str(), nullptr);
  }
  fw::allowkey(0);
  fw::closform("cash_return");
  return accepted;
}

bool plipst_bank_code_dialog(const std::string& mode, const std::string& invoice,
                             const std::string& our_ref, const std::string& supplier,
                             const std::string& supplier_name, std::string* bank_code) {
  fw::openform("enter_bank_code");
  fw::fkeys(fw::fmsg("key_msg92", nullptr), nullptr);
  char bank[8];
  // The starting code is cut or padded to 2 characters, the width of the input field.
  std::snprintf(bank, sizeof bank, "%-2.2s",
                bank_code->empty() ? syskey_val("PLBANK", "01") : bank_code->c_str());
  char all[4] = "";
  if (!fw::getinitval("enter_bank_code", "all_invoices", all, sizeof all)) std::snprintf(all, sizeof all, "y");
  fw::putfield("enter_bank_code", "invoice_no", invoice.c_str(), "our_ref", our_ref.c_str(),
               "supplier_no", supplier.c_str(), "supplier_name", supplier_name.c_str(), nullptr);
  int banks = plbank_handle(1, fw::kOpenRead);
  for (;;) {
    fw::allowkey(2, fw::kKeyAccept, 0);
    const int key = mode == "B" ? fw::getfield("enter_bank_code", 1, 0, "bank_code", bank, "S2",
                                               "all_invoices", all, "L1", nullptr)
                                : fw::getfield("enter_bank_code", 1, 0, "bank_code", bank, "S2",
                                               nullptr);
    fw::allowkey(0);
    if (key == 2) {
      plbank_browse(banks, bank);
      continue;
    }
    if (key != fw::kKeyAccept) {
      // Only F9 leaves the dialog; an abandoned input (no terminal, keys
      // run out) is answered by the framework.
      continue;
    }
    char found[plbank::kRowLength + 1] = {};
    char k[8];
    // The padding is trimmed for the lookup, and a blank code is not looked up but refused as not
    // found.
    std::snprintf(k, sizeof k, "%s", Trim(bank).c_str());
    if (banks >= 0 && k[0] != '\0' && ARead(banks, fw::kReadDirect, k, 1, 0, found, plbank::kRowLength) >= 0) {
      fw::putfield("enter_bank_code", "bank_name", found + plbank::kName, nullptr);
      break;
    }
    fw::fpopmsg("bank_not_found", bank, nullptr);
  }
  plbank_handle(2, 0);
  fw::closform("enter_bank_code");
  *bank_code = Trim(bank);
  // Outside mode "B" the question is not asked, so the form's default, or "y" without one, decides
  // the answer.
  return all[0] == 'n';
}

void plipst_cb_line(FILE* file, const PlipstCbLine& l) {
  if (file == nullptr) return;
  // The widths add up to 190. The sign is turned: a base of 250 is written as -250.00000,
  // right-aligned in 20 characters.
  std::fprintf(file,
               "%-16.16s%-4.4s%-10.10s%-8.8s%-3.3s%-8.8s%20.5f%20.5f%-10.10s%-10.10s%-10.10s"
               "%-10.10s%-50.50s%c%-10.10s\n",
               l.cb_bank.c_str(), l.year_period.c_str(), l.cash_ref.c_str(),
               l.posting_date.c_str(), "P/L", l.account.c_str(), -l.base, -l.base,
               l.anal[0].c_str(), l.anal[1].c_str(), l.anal[2].c_str(), l.group.c_str(), "", 'R',
               "");
}

}  // namespace tp
