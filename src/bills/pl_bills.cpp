/*
 * Prints a payment letter for each usable bill in a list, and closes a single bill with an audit
 * row when its ledger item is settled. Printing walks the list, reads the bill, its supplier and
 * its paying bank, gathers everything as named text values, then binds them to the form
 * "letter_form" and prints one section per bill. Closing locks the bill row, marks it "C" and
 * records two opposite amounts. Table rows are handled as raw bytes at fixed offsets, with added
 * columns looked up by name in a separate extension block.
 */
#include "bills/pl_bills.h"

#include <cmath>
#include <deque>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bank_details.h"
#include "bills/bills_tables.h"
#include "cashbook/cheque_words.h"
#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "foundation/closeall.h"
#include "posting/plipst.h"
#include "framework/report.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kKeyBuffer = kMaxKeyLength + 1;
constexpr int kPlSuppTable = 19;
constexpr int kPlSuppRowLength = 1369;
constexpr int kCbBankTable = 233;
constexpr int kCbBankRowLength = 842;

// Reads at most `width` bytes, so a fixed-width cell without a NUL is fine. Only trailing blanks
// go; leading ones stay, and null gives an empty text.
std::string Trim(const char* text, size_t width) {
  if (text == nullptr) return "";
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// An unknown column, or one that starts past the end of the block, gives an empty text, so the
// form shows a blank instead of failing.
std::string Ext(const std::vector<char>& block, int table, const char* column, int width) {
  const int at = fx_x_offset(table, column);
  if (at < 0 || static_cast<size_t>(at) >= block.size()) return "";
  return Trim(block.data() + at, static_cast<size_t>(width));
}

// A table without an extension definition counts as 0 bytes; callers add 1, so their block is
// never empty and ends in a zero byte.
int XSize(int table) {
  const FxDefinitionData* def = fx_definition_data(table);
  return def != nullptr ? fx_x_size(*def) : 0;
}

// The paying bank of a bill: the cash-book bank of system key CBBANK
// followed by the bill's bank code, with its extension columns. False when
// the table cannot be opened or the bank is missing.
bool PayingBank(const CmPlLetter& bill, std::vector<char>* row, std::vector<char>* ext) {
  const std::string path = bills_path("CBFILESDD", "cbbank.m");
  const int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (h < 0) return false;
  char key[kKeyBuffer];
  // The two parts are joined without padding: a CBBANK value of "01" and bank code "B1" give
  // "01B1".
  std::snprintf(key, sizeof key, "%s%s", Trim(syskey_val("CBBANK", "00"), 16).c_str(),
                Trim(bill.bank, 2).c_str());
  row->assign(kCbBankRowLength + 1, '\0');
  ext->assign(static_cast<size_t>(XSize(kCbBankTable)) + 1, '\0');
  file_select_ext(kCbBankTable, -1, 0);
  const bool found = readx(kCbBankTable, h, 'D', 1, key, 0, row->data(), ext->data(), 1,
                           kCbBankRowLength, static_cast<int>(ext->size()) - 1) >= 1;
  fw::dbi_close(h, 0);
  return found;
}

}  // namespace

// Returns the number of letters printed, 0 for a null list or a spool that does not open. A
// positive `channel` is the caller's spool and stays open; otherwise the function opens its own
// and closes it. Both handle parameters are ignored, because the tables are opened here.
int cm_pl_letter_print(llist* bills, int /*letters_handle*/, int /*supplier_handle*/,
                       int channel) {
  if (bills == nullptr) return 0;
  // Every return from here on must pass through restapp, or the caller would continue under the
  // application set below.
  fw::saveapp();
  fw::setapp("cm", "cm_pl_letter_spool", 10);
  int spool = channel, output = -1;
  bool own = false;
  if (spool <= 0) {
    if (fw::spoolopn(fw::kSpoolList, nullptr, &spool, &output, "") != 0) {
      fw::restapp();
      return 0;
    }
    own = true;
  }
  fw::useprint("letter_form", spool);
  ScopedHolder letters(cm_pllet_handle, fw::kOpenRead);
  const std::string path = bills_path("PLFILESDD", "plsupp.m");
  // A failed open does not end the run: `supplier_ok` then stays false, each bill is skipped and
  // the result is 0, while the form and spool are still closed normally.
  const int suppliers = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  std::vector<char> supplier(kPlSuppRowLength + 1, '\0');
  std::vector<char> supplier_ext(static_cast<size_t>(XSize(kPlSuppTable)) + 1, '\0');
  std::string last_supplier;
  bool supplier_ok = false;
  int printed = 0;
  char entry[kCmPlListRecord + 1] = {};
  // 'F' fetches the first entry and 'N' the following ones. A `continue` still switches the mode
  // to 'N', so a skipped bill cannot restart the list.
  for (char mode = 'F'; ll_read_k0(bills, mode, entry) == -1; mode = 'N') {
    CmPlLetter bill{};
    char number[kKeyBuffer];
    // The bill number starts at byte 8 of the list entry and is padded or cut to six characters,
    // so "123" is looked up as "123" plus three blanks.
    std::snprintf(number, sizeof number, "%-6.6s", entry + 8);
    if (letters.handle() < 0 || !cm_pllet_read(number, 1, 0, &bill, nullptr)) continue;
    const std::string code = Trim(bill.supp_doc, 8);
    // Consecutive bills of one supplier share a single read. After a failed read the next bill
    // tries again, even for the same code.
    if (code != last_supplier || !supplier_ok) {
      last_supplier = code;
      supplier_ok = suppliers >= 0 &&
                    cm_supp_read(code.c_str(), supplier.data(), supplier_ext.data(), suppliers);
    }
    if (!supplier_ok) continue;
    const char* s = supplier.data();
    // The field values, kept alive until the section is printed.
    std::vector<std::pair<const char*, std::string>> fields;
    // `fields` keeps bare pointers to these names. A deque does not move its elements on
    // push_back, whereas a growing vector would and could leave the pointers dangling.
    std::deque<std::string> names;  // stable addresses for numbered names
    auto field = [&fields](const char* name, const std::string& value) {
      fields.emplace_back(name, value);
    };
    char amount[48];
    // The sign is dropped: -1250.5 becomes "1250.50", right-aligned in 20 columns. The same text
    // is later spelled out in words.
    std::snprintf(amount, sizeof amount, "%20.2f", std::fabs(bill.amount2));
    field("letter_number", Trim(bill.letter_no, 7));
    field("supplier_name", Trim(s + 20, 34));
    field("letter_amount", amount);
    // Grouped lines carry their line number in the field name.
    const int address[6] = {54, 119, 184, 249, 314, 923};
    // The first five lines lie 65 bytes apart; the sixth sits on its own at byte 923.
    for (int i = 0; i < 6; ++i) {
      names.push_back("supplier_address" + std::to_string(i + 1));
      field(names.back().c_str(), Trim(s + address[i], 65));
    }
    field("fax_number", Trim(s + 988, 31));
    field("telex_number", Trim(s + 1019, 31));
    field("btx_number", Trim(s + 1050, 31));
    field("bank_account", Trim(s + 666, 22));
    field("bank_code", Trim(s + 688, 22));
    field("bank_name", Trim(s + 710, 32));
    field("bank_branch", Trim(s + 742, 32));
    field("bank_control", Ext(supplier_ext, kPlSuppTable, "control_digit", 3));
    field("bank_country", Ext(supplier_ext, kPlSuppTable, "bank_country", 4));
    field("payment_method", Trim(bill.payment_cat, 5));
    field("payment_type", Trim(bill.payment_type, 5));
    char words[kChequeLines][kChequeLineSize] = {};
    cheque_words(words, "LOC", amount, "letter_form", 1);
    field("line1", Trim(words[0], kChequeLineSize));
    field("line2", Trim(words[1], kChequeLineSize));
    for (int i = 1; i <= 6; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "COMPADDR%1d", i);
      names.push_back("company_details" + std::to_string(i));
      field(names.back().c_str(), syskey_val(key, "01"));
    }
    field("raised_date", Trim(bill.raise_date, 10));
    field("due_date", Trim(bill.due_date, 10));
    std::vector<char> bank, bank_ext;
    // Without a paying bank the letter is still printed, just without the pres_bank fields.
    if (PayingBank(bill, &bank, &bank_ext)) {
      field("pres_bank_name", Trim(bank.data() + 16, 31));
      field("pres_bank_account", Trim(bank.data() + 224, 22));
      field("pres_bank_sort_code", Trim(bank.data() + 210, 14));
      field("pres_bank_branch", Ext(bank_ext, kCbBankTable, "branch_code", 9));
      const int lines[4] = {51, 82, 114, 146};
      for (int i = 0; i < 4; ++i) {
        names.push_back("pres_bank_address" + std::to_string(i + 1));
        field(names.back().c_str(), Trim(bank.data() + lines[i], 31));
      }
      field("pres_bank_cntrl_dig", Ext(bank_ext, kCbBankTable, "control_digit", 3));
    }
    if (using_da0659()) {
      std::string currcode = Trim(s + 642, 4);
      if (currcode.empty()) currcode = syskey_val("BASECURR", "00");
      field("currcode", currcode);
      field("alt_currcode", Ext(supplier_ext, kPlSuppTable, "alt_currcode", 4));
    }
    // Bindings are numbered from 1 for each letter and point into `fields`, so they are cleared
    // again before those strings go out of scope.
    fw::print_unbind_fields();
    int n = 0;
    for (const auto& [name, value] : fields) fw::print_bind_field(++n, name, value.c_str());
    fw::printout("letter_form", n);
    fw::print_unbind_fields();
    ++printed;
  }
  if (suppliers >= 0) fw::dbi_close(suppliers, 0);
  fw::endprint("letter_form");
  if (own) fw::spoolcl(spool, output);
  fw::restapp();
  return printed;
}

// Returns 1 once the bill is rewritten as closed, and 0 when the number is empty, the table does
// not open, the bill cannot be read or the rewrite fails. The audit row is written only after a
// successful rewrite.
int cm_pl_letter_close(const char* item, const char* ca_account) {
  // The bill number is the item reference after its "CP".
  const std::string number = Trim(item + plitemrow::kItem + 2, 8);
  if (number.empty()) return 0;
  ScopedHolder letters(cm_pllet_handle, fw::kOpenUpdate);
  if (letters.handle() < 0) return 0;
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%-6.6s", number.c_str());
  CmPlLetter bill{};
  CmPlLetterExt ext{};
  bool found = false;
  // Only error -8, a row locked elsewhere, is retried, up to 30 times with a second between tries;
  // any other error ends the loop at once. The message is shown only when someone is at the
  // screen.
  for (int tries = 0; tries < 30; ++tries) {
    found = cm_pllet_read(key, 1, 1, &bill, &ext) != 0;
    if (found || *fw::Geterrcode() != -8) break;
    if (!fw::is_unattended()) fw::fpopmsg("letter_locked", number.c_str(), nullptr);
    sleep_seconds(1);
  }
  if (!found) return 0;
  bill.status[0] = 'C';
  bill.status[1] = '\0';
  const bool closed = cm_pllet_rewrite(&bill, &ext) != 0;
  // Unlocking comes before the result is tested, so a failed rewrite does not leave the row
  // locked.
  fw::dbi_unlock(letters.handle());
  if (!closed) return 0;
  CmLetterAudit a{};
  // The key is the letter number padded to ten characters plus the status: "000123" gives
  // "000123", four blanks and "C".
  std::snprintf(a.key, sizeof a.key, "%-10.10s%c", bill.letter_no, 'C');
  bills_set(a.cust_doc, sizeof a.cust_doc, bill.supp_doc);
  bills_set(a.reference, sizeof a.reference, bill.reference);
  bills_set(a.invoice_date, sizeof a.invoice_date, bill.invoice_date);
  bills_set(a.due_date, sizeof a.due_date, bill.due_date);
  bills_set(a.accounts[0], sizeof a.accounts[0], Trim(item + plitemrow::kControl, 17).c_str());
  // The two amounts cancel out: a bill of 500.00 puts -500.00 on the item's control account and
  // 500.00 on `ca_account`.
  a.amounts[0] = -bill.amount;
  bills_set(a.accounts[1], sizeof a.accounts[1], Trim(ca_account, 17).c_str());
  a.amounts[1] = bill.amount;
  bills_set(a.bank_code, sizeof a.bank_code, bill.bank);
  bills_set(a.nl_group, sizeof a.nl_group, bill.nl_group);
  cm_pltaud_write(&a);
  cm_plltpost_next("YES");
  return 1;
}

int cm_pl_currency_check(const char* currency) {
  // A null currency is checked as an empty text; others are cut to three characters without
  // trailing blanks.
  return cm_ledger_currency_check(currency != nullptr ? Trim(currency, 3) : "", true);
}

}  // namespace tp
