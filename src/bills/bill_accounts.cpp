/*
 * Resolves which account a bill event posts to, and takes payments off the installment schedule of
 * an open item. The account functions read a matrix row by payment type and status. Its cell text
 * goes to CellAccount, which turns a role text into a control account or a bank account, or uses
 * the text as the account itself. Without a row, defaults chosen by status apply. The schedule
 * functions walk the lines of one item through the update slot and share no state with the account
 * lookup. When the currency features are on, cm_jrn_lines also relies on the last loaded currency
 * conversion, so the caller has to load it first.
 */
#include "bills/bill_accounts.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bill_records.h"
#include "bills/bills_tables.h"
#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "posting/control_accounts.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kMatrixTable = 1019;
constexpr int kBankTable = 233;
constexpr int kBankRowLength = 842;
constexpr int kBankExtLength = 199;
constexpr int kBankNominal = 246;
constexpr int kBankPaySuspense = 662;
constexpr int kBankRecSuspense = 680;
constexpr int kKeyBuffer = kMaxKeyLength + 1;

// The message ids of the roles a matrix cell may name, in the order they
// are tried.
constexpr const char* kRoles[11] = {"pt_control",       "pt_ctrl_unaccept",    "pt_ctrl_accept",
                                    "pt_ctrl_dishonour", "pt_bnk_present",      "pt_bnk_honour",
                                    "pt_bnk_loan",       "pt_bnk_discount",     "pt_bnk_dishonour",
                                    "pt_bnk_rec_suspense", "pt_bnk_pay_suspense"};

// Stops at a NUL or at `width`, whichever comes first, so fields without a terminator can be
// passed. Only trailing blanks go; leading ones count in comparisons.
std::string Trim(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool Suspense() { return syskey_yes("CBSUSPENSE", "00") != 0; }

void Control(const char* role, const char* ledger, const char* c1, const char* c2,
             const char* c3, char* account) {
  cont_account(ledger, c1, c2, c3, role, account);
}

// Without suspense posting an honoured bill goes to the bank's own account ("H"). With it the
// ledger decides: "R" takes the receipts suspense account ("X"), any other or null ledger the
// payments one ("Y").
char HonourLetter(const char* ledger) {
  if (!Suspense()) return 'H';
  return ledger != nullptr && ledger[0] == 'R' ? 'X' : 'Y';
}

// REQUIRES: `account` is empty on entry, because an account still empty after the role search is
// what makes the cell text count as a literal account. Both matrix functions clear it before the
// row is read.
int CellAccount(const char* cell, const char* ledger, const char* c1, const char* c2,
                const char* c3, const char* bank, char* account) {
  const std::string text = Trim(cell, 17);
  if (text.empty()) return 0;
  for (int role = 1; role <= 11; ++role) {
    // Roles are recognised by their message text, so the cell has to hold the same wording that
    // fmsg gives at run time. The search does not stop at a match: if two roles share a text, the
    // later one writes over the earlier result.
    if (Trim(fw::fmsg(kRoles[role - 1], nullptr), 200) == text) {
      cm_role_account(role, ledger, c1, c2, c3, bank, account);
    }
  }
  if (account[0] == '\0') std::snprintf(account, 18, "%s", text.c_str());
  return -1;
}

}  // namespace

int cm_matrix_read(const char* paytype, char status, CmMatrixRow* row) {
  char key[kKeyBuffer];
  // The payment type is padded to four characters so that the status sits in the fifth: type "B1"
  // with status 'A' reads "B1  A".
  std::snprintf(key, sizeof key, "%-4.4s%c", paytype != nullptr ? paytype : "", status);
  *row = CmMatrixRow{};
  return file_read(kMatrixTable, 1, 'D', 1, key, 0, row, 0) == 1 ? 1 : 0;
}

// Roles 1 to 4 come from the ledger's control accounts and 5 to 11 from the bank. The order of the
// cases has to match kRoles, since CellAccount passes the position of the matching text as the
// role number.
void cm_role_account(int role, const char* ledger, const char* c1, const char* c2,
                     const char* c3, const char* bank, char* account) {
  switch (role) {
    case 1: Control("CA", ledger, c1, c2, c3, account); break;
    case 2: Control("UC", ledger, c1, c2, c3, account); break;
    case 3: Control("AC", ledger, c1, c2, c3, account); break;
    case 4: Control("DC", ledger, c1, c2, c3, account); break;
    case 5: cm_bank_account(bank, 'P', account); break;
    case 6: cm_bank_account(bank, HonourLetter(ledger), account); break;
    case 7: cm_bank_account(bank, 'L', account); break;
    case 8: cm_bank_account(bank, 'd', account); break;
    case 9: cm_bank_account(bank, 'D', account); break;
    case 10: cm_bank_account(bank, 'X', account); break;
    case 11: cm_bank_account(bank, 'Y', account); break;
    default: break;
  }
}

// Status 'D' takes the bank's dishonoured account here, whereas role 4 gives the ledger's "DC"
// control account. A status outside the list leaves the account empty.
void cm_status_account(char status, const char* ledger, const char* c1, const char* c2,
                       const char* c3, const char* bank, char* account) {
  account[0] = '\0';
  switch (status) {
    case 'A': Control("AC", ledger, c1, c2, c3, account); break;
    case 'U': Control("UC", ledger, c1, c2, c3, account); break;
    case 'D': cm_bank_account(bank, 'D', account); break;
    case 'H': cm_bank_account(bank, HonourLetter(ledger), account); break;
    case 'L': cm_bank_account(bank, 'L', account); break;
    case 'P': cm_bank_account(bank, 'P', account); break;
    case 'd': cm_bank_account(bank, 'd', account); break;
    default: break;
  }
}

// Finds the bank record in two steps: system key "CBBANK" plus the bank's two characters gives the
// key into cbbank.m, and the letter then picks a field of that row. The early returns leave
// `account` as it was; once the row is read it is written in every case, with an empty text when
// the field is blank or the letter unknown.
int cm_bank_account(const char* bank, char letter, char* account) {
  char name[16];
  std::snprintf(name, sizeof name, "CBBANK%.2s", bank != nullptr ? bank : "");
  if (!syskey_exists(name)) {
    fw::fpopmsg("syskey_not_found", name, nullptr);
    return 0;
  }
  const std::string bank_key = syskey_val(name, "00");
  const std::string path = fw::evalpath(syskey_val("CBFILESDD", "01"), "cbbank.m");
  int handle = -1;
  AOpen(path.c_str(), nullptr, fw::kOpenRead, &handle, 1, 0);
  if (handle < 0) return 0;
  // One byte more than the record, so that the last field stays terminated after a read of full
  // length.
  std::vector<char> row(kBankRowLength + 1, '\0');
  std::vector<char> ext(kBankExtLength + 1, '\0');
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%s", bank_key.c_str());
  file_select_ext(kBankTable, -1, 0);
  if (readx(kBankTable, handle, 'D', 1, key, 0, row.data(), ext.data(), 0, kBankRowLength,
            kBankExtLength) < 1) {
    fw::fpopmsg("cannot_find_bank", bank_key.c_str(), nullptr);
    fw::dbi_close(handle, 0);
    return 0;
  }
  // The file can be closed already here: the fields below are taken from the two buffers.
  fw::dbi_close(handle, 0);
  auto ext_col = [&](const char* column) -> std::string {
    // The extension columns are located by name; a column that the layout does not have gives a
    // negative offset and counts as an empty account.
    const int at = fx_x_offset(kBankTable, column);
    return at >= 0 ? Trim(ext.data() + at, 17) : std::string();
  };
  std::string found;
  switch (letter) {
    case 'P': found = ext_col("presented_acc"); break;
    case 'D': found = ext_col("dishon_code"); break;
    case 'L': found = ext_col("loan_code"); break;
    case 'd': found = ext_col("discount_code"); break;
    case 'X': found = Trim(row.data() + kBankRecSuspense, 17); break;
    case 'Y': found = Trim(row.data() + kBankPaySuspense, 17); break;
    // HonourLetter passes 'H' only while suspense posting is off, which leads to the nominal
    // account. The suspense branch serves callers that pass 'H' themselves; they get the receipts
    // suspense account if the bank has one, whatever the ledger.
    case 'H': {
      const std::string suspense = Trim(row.data() + kBankRecSuspense, 17);
      found = Suspense() && !suspense.empty() ? suspense : Trim(row.data() + kBankNominal, 17);
      break;
    }
    default: break;
  }
  std::snprintf(account, 18, "%s", found.c_str());
  return found.empty() ? 0 : 1;
}

int cm_matrix_account(const char* paytype, char status, const char* ledger, const char* c1,
                      const char* c2, const char* c3, const char* bank, char* account) {
  account[0] = '\0';
  CmMatrixRow row;
  if (!cm_matrix_read(paytype, status, &row)) {
    cm_status_account(status, ledger, c1, c2, c3, bank, account);
    return -1;
  }
  return CellAccount(row.account1, ledger, c1, c2, c3, bank, account);
}

// The second cell has a default for 'A' and 'H' only. cm_matrix_has_second applies the same rule,
// so the two must be changed together.
int cm_matrix_account2(const char* paytype, char status, const char* ledger, const char* c1,
                       const char* c2, const char* c3, const char* bank, char* account) {
  account[0] = '\0';
  CmMatrixRow row;
  if (!cm_matrix_read(paytype, status, &row)) {
    if (status != 'A' && status != 'H') return 0;
    cm_bank_account(bank, 'D', account);
    return -1;
  }
  return CellAccount(row.account2, ledger, c1, c2, c3, bank, account);
}

// Only a lower-case "n" forbids; a missing row or any other value permits.
int cm_matrix_flag(const char* paytype, char status) {
  CmMatrixRow row;
  return cm_matrix_read(paytype, status, &row) && row.permission[0] == 'n' ? 0 : -1;
}

// Answers from the row alone, without resolving the account, so no bank message can pop up.
int cm_matrix_has_second(const char* paytype, char status) {
  CmMatrixRow row;
  if (!cm_matrix_read(paytype, status, &row)) return status == 'A' || status == 'H' ? -1 : 0;
  return Trim(row.account2, 17).empty() ? 0 : -1;
}

// The result lives in one static buffer that the next call overwrites; copy it if two types are
// needed at once.
const char* cm_matrix_xref_type(const char* paytype, char status) {
  static char type[4];
  CmMatrixRow row;
  const bool cop = cm_matrix_read(paytype, status, &row) && row.xref_flag[0] == 'C';
  std::snprintf(type, sizeof type, "%s", cop ? "COP" : "INV");
  return type;
}

namespace {

// Lock-wait mode of file_read_lock: note the wait in the run log, read again
// at once and then every ten seconds until the other user lets go.
constexpr int kWaitLogged = 4;

bool SameItem(const CmScheduleLine& a, const CmScheduleLine& b) {
  return a.ledger[0] == b.ledger[0] && Trim(a.account, sizeof a.account) ==
                                           Trim(b.account, sizeof b.account) &&
         Trim(a.item, sizeof a.item) == Trim(b.item, sizeof b.item);
}

// The schedule of an open item, read line by line in key order through the
// update slot: positioned before its first installment ("000"), so numbers
// need not run 1, 2, ... without gaps.
class ScheduleLines {
 public:
  ScheduleLines(char ledger, const char* key) {
    item_.ledger[0] = ledger;
    std::snprintf(item_.account, sizeof item_.account, "%-8.8s", key);
    // The item number starts at the ninth character of the key. A key of eight characters or fewer
    // has none, and the length test keeps the read inside the string.
    std::snprintf(item_.item, sizeof item_.item, "%-10.10s", std::strlen(key) > 8 ? key + 8 : "");
    std::snprintf(item_.installment, sizeof item_.installment, "000");
    // The positioning read works on a copy, because item_ must keep the wanted item for the
    // comparison in Next.
    CmScheduleLine position = item_;
    file_select_ext(kCmIlettTable, -1, 0);
    file_read(kCmIlettTable, 2, 'D', 1, nullptr, 0, &position, 0);
  }
  // The next line of the item into `line`; false at the end of the table or
  // at a line of another item.
  // The line is read with its currency columns (cmilette.m): a plain read
  // gives the record alone, and rewriting that would blank them.
  bool Next(CmScheduleLine* line) {
    *line = CmScheduleLine{};
    file_select_ext(kCmIlettTable, -1, 0);
    return file_readx(kCmIlettTable, 2, -1, 'N', 1, nullptr, 0, nullptr, line, 0, 0, 0) == 1 &&
           SameItem(*line, item_);
  }

 private:
  CmScheduleLine item_{};
};

}  // namespace

int cm_item_has_letter(const char* key, const char* ledger) {
  ScheduleLines lines(ledger != nullptr && ledger[0] ? ledger[0] : 'R', key);
  CmScheduleLine line;
  return lines.Next(&line) ? -1 : 0;
}

// `q` is what remains to be taken off the open amounts and `b` its counterpart in base currency.
// Lines are used up in key order until `q` is nil. Lines rewritten before a return of 0 keep their
// new amounts; nothing is put back here.
int cm_jrn_lines(const char* key, double paid, int decimals, const char* source,
                 double base_amount, const char* currency) {
  const std::string src = source != nullptr ? source : "";
  const char ledger = src == "RJ" ? 'R' : src == "PJ" ? 'P' : (src.empty() ? 'R' : src[0]);
  const bool newer = using_da0417() && using_da0659() && using_da0766();
  const bool has_currency = currency != nullptr && !Trim(currency, 4).empty();
  // For the journals "RJ" and "PJ" without their own currency amounts `paid` is in base currency,
  // and `q` is converted back from it. With own amounts `paid` is in the item's currency and the
  // caller supplies the base amount. For other sources `b` is computed from `paid`.
  double q = paid, b = paid;
  if (newer) {
    const bool r_own = using_da0814_and_0659() != 0, p_own = using_da0813_and_0659() != 0;
    if ((src == "RJ" && r_own) || (src == "PJ" && p_own)) {
      b = base_amount;
    } else if (src == "RJ" || src == "PJ") {
      b = paid;
      if (has_currency) q = cur_convert_back(b, cur_conv_last(), -1);
    } else if ((!src.empty() && src[0] == 'R' && r_own) || (!src.empty() && src[0] == 'P' && p_own)) {
      b = base_amount;
    } else {
      b = has_currency ? cur_convert(paid, cur_conv_last(), -1) : paid;
    }
  }
  const int base_decimals = curr_decimals("");
  ScheduleLines lines(ledger, key);
  while (std::fabs(q) > 1e-9) {
    CmScheduleLine line;
    if (!lines.Next(&line)) return 0;
    // Read it again under its lock, waiting while another user holds it: a
    // line skipped here would leave part of the payment unallocated.
    char line_key[kFxKeyTextSize];
    if (!fx_rowkey_key_text(kCmIlettTable, &line, 1, line_key)) return 0;
    file_select_ext(kCmIlettTable, -1, 0);
    if (!file_read_lock(kCmIlettTable, 2, line_key, nullptr, &line, kWaitLogged, 0)) {
      if (*fw::Geterrcode() == fw::kStatusMissing) continue;  // deleted meanwhile
      return 0;
    }
    // A line already settled takes nothing, but its lock must be released before going on.
    if (std::fabs(line.open_amount) < 1e-12) {
      file_unlock(kCmIlettTable, 2);
      continue;
    }
    const double open = line.open_amount;
    const bool line_currency = !Trim(line.currency_code, 4).empty();
    // The line is larger than the rest and stays partly open. Paying 100 on lines of 60 and 60:
    // the first is cleared and leaves `q` at 40, the second keeps 20 open. The second half of the
    // test does the same for negative payments.
    if ((q > 0 && open > q) || (q < 0 && open < q)) {
      line.open_amount = fw::veskround(open - q, decimals);
      if (newer) {
        // A line without a currency code is kept in base currency, so `q` itself comes off its
        // base amount.
        line.base_open_amt =
            fw::veskround(line.base_open_amt - (line_currency ? b : q), base_decimals);
      }
      q = 0;
    } else {
      // Subtracting with the sign lets a credit line add to the rest: `q` 100 against an open
      // amount of -30 clears the line and leaves 130. Rounding removes the binary residue that
      // would otherwise keep the loop running on a settled payment.
      q = fw::veskround(q - open, decimals);
      line.open_amount = 0;
      if (newer) {
        if (line_currency) b = fw::veskround(b - line.base_open_amt, base_decimals);
        line.base_open_amt = 0;
      }
    }
    file_select_ext(kCmIlettTable, -1, 0);
    file_rewritex(kCmIlettTable, 2, -1, nullptr, &line, nullptr, 0, 0);
    file_unlock(kCmIlettTable, 2);
  }
  return -1;
}

void cm_lettpost_next() {
  if (using_da0417()) {
    sysdir_handle(2, 0);
    sysdir_handle(1, 1);
  }
  syskey_set_asking("CMLETTPOST", "YES", "CMLETTPOST_locked");
}

}  // namespace tp
