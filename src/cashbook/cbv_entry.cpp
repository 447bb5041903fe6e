#include "cashbook/cbv_entry.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cb_batch_entry.h"
#include "cashbook/cbm_state.h"
#include "cashbook/vote_ledger.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "posting/vat_lines.h"
#include "programs/cbpmtif.h"
#include "projects/cbproj.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kRowLength = 1632;
constexpr int kLines = 10;
constexpr int kItemKeyLength = 26;
// The slot through which the VAT analysis reads and writes the item's rows
// (an update slot the entry screens do not use).
constexpr int kVatSlot = 4;

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  const size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// The item the VAT analysis works on. The analysis starts a pass with an
// empty page; the item's key is put into it, so that the line hook reads
// the rows of this item only.
std::string g_item_key;

int ReadNextOfItem(int handle, void* page) {
  auto* p = static_cast<InvLinePage*>(page);
  if (p->page_key[0] == '\0') {
    std::snprintf(p->page_key, sizeof p->page_key, "%-26.26s", g_item_key.c_str());
  }
  return cb_line_read_next(handle, page);
}

// The cash book's line hooks, reading the rows of the current item.
const InvoiceLineHooks& ItemHooks() {
  static const InvoiceLineHooks hooks = [] {
    InvoiceLineHooks h = cb_line_hooks();
    h.next = ReadNextOfItem;
    return h;
  }();
  return hooks;
}

// The rows of the item, in key order.
std::vector<std::string> ItemRows(const std::string& item_key) {
  std::vector<std::string> rows;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-26.26s", item_key.c_str());
  std::vector<char> row(kRowLength + 1, '\0');
  int read = file_read(kCbbatchTable, kVatSlot, 'D', 1, key, 0, row.data(), 0);
  if (read != 1) read = file_read(kCbbatchTable, kVatSlot, 'N', 1, key, 0, row.data(), 0);
  while (read == 1 && std::strncmp(row.data(), item_key.c_str(), kItemKeyLength) == 0) {
    rows.emplace_back(row.data(), kRowLength);
    read = file_read(kCbbatchTable, kVatSlot, 'N', 1, key, 0, row.data(), 0);
  }
  return rows;
}

}  // namespace

std::string cb_vat_round_mode() {
  const std::string mode = Trim(syskey_val("CEVATROUND", "00"));
  return mode == "BASE" || mode == "TRANSACTION" ? mode : "NONE";
}

void cb_vat_line_round(const std::string& vat_code, double* amount, double rate, char rate_op) {
  const CbModuleState& st = cbm_state();
  if (!st.da0370 || vat_code.empty()) return;
  cerrule_row rule{};
  if (vat_round_rule(vat_code.c_str(), &rule, 0) != 1) return;
  const std::string code = Trim(std::string(rule.rule, strnlen(rule.rule, sizeof rule.rule)));
  double base = 0;
  // The item's base amount is its amount times a "*" rate, or divided by a
  // "/" one: the rule divides by the rate it is given. The item's rate is
  // one rate, so no conversion record is needed for it.
  if (rate <= 0) rate = 1;
  const double divisor = rate_op == '/' ? rate : 1 / rate;
  round_by_rule(amount, &base, code.c_str(), divisor, local_dec(), st.decimals,
                cb_vat_round_mode().c_str(), st.currency.c_str(), nullptr);
}

int cb_item_vat(const std::string& item_key, double total, int decimals, char* first_row) {
  const std::string key26 = item_key.substr(0, kItemKeyLength);
  std::vector<std::string> rows = ItemRows(key26);
  if (rows.empty()) return -1;
  double goods = 0;
  bool vat_entered = false;
  std::string no_account;  // a goods line's VAT code that names no VAT account
  for (const std::string& r : rows) {
    for (int i = 0; i < kLines; ++i) {
      if (cbm_text(r.data(), cbbatch::kCodes + 18 * i, 17).empty()) continue;
      const std::string flag = cbm_text(r.data(), cbbatch::kLineFlags + 2 * i, 2);
      if (flag == "V") vat_entered = true;
      if (flag != "G") continue;
      goods += cbm_double(r.data(), cbbatch::kLineValues + 8 * i);
      const std::string code = cbm_text(r.data(), cbbatch::kVatCodes + 4 * i, 4);
      char account[kVatAccountSize] = {};
      if (!code.empty() && no_account.empty() &&
          Trim(vat_code_account(code.c_str(), account, 0)).empty()) {
        no_account = code;
      }
    }
  }
  if (!vat_entered) return -1;
  g_item_key = key26;
  const int handle = file_handle(kCbbatchTable, kVatSlot);
  const std::string mode = cb_vat_round_mode();
  int differences = 0;
  vat_check_totals(handle, decimals, -1, key26.c_str(), goods, 0, "NO", 0, 0, mode.c_str(), "",
                   "", &ItemHooks(), &differences);
  if (!differences) return -1;
  if (fw::pop_a(fw::fmsg("confirm_vat_calc", nullptr), nullptr) != 1) return -1;
  // A VAT line is written on its code's VAT account: without one the VAT
  // of that code would have no line, so the VAT stays as entered.
  if (!no_account.empty()) {
    fw::fpopmsg("vat_calc_no_account", no_account.c_str(), nullptr);
    return -1;
  }
  vat_write_lines(handle, decimals, -1, "", key26.c_str(), goods, 0, "NO", 0, 0, mode.c_str(), "",
                  "", &ItemHooks());
  rows = ItemRows(key26);
  if (rows.empty()) return -1;
  std::vector<double> amounts;
  for (const std::string& r : rows) {
    for (int i = 0; i < kLines; ++i) {
      amounts.push_back(cbm_double(r.data(), cbbatch::kLineValues + 8 * i));
    }
  }
  if (cb_item_balanced(total, amounts.data(), static_cast<int>(amounts.size()), decimals)) {
    return -1;
  }
  std::memcpy(first_row, rows.front().data(), kRowLength);
  return 0;
}

bool cb_projects_in_use() {
  return std::strcmp(syskey_val("PR_INSTAL", "00"), "YES") == 0 &&
         std::strcmp(syskey_val("NL_INSTAL", "00"), "YES") == 0;
}

std::string cb_vote_bank() {
  const CbModuleState& st = cbm_state();
  char number[4] = {};
  if (cb_bank_ledger(st.bank.c_str(), number)) return number;
  return st.bank;
}

int cb_item_projects(char* row, int decimals, const std::string& year) {
  if (!cb_projects_in_use()) return -1;
  const CbModuleState& st = cbm_state();
  std::vector<char> prcb(prcbrow::kLength + 64, '\0');
  char yy[3];
  std::snprintf(yy, sizeof yy, "%-2.2s", year.c_str());
  for (int i = 0; i < kLines; ++i) {
    if (cbm_text(row, cbbatch::kCodes + 18 * i, 17).empty()) continue;
    if (cbm_text(row, cbbatch::kLineFlags + 2 * i, 2) != "G") continue;
    int line = i;
    double amount = 0;
    const int key = cbproj_detail_entry(st.payments() ? 1 : 0, &line, "", yy, row, nullptr,
                                        prcb.data(), &amount, 1, decimals);
    // The detail screen closes the held "sysdir.m" handle after its code
    // checks; the module reads its keys through it.
    if (sysdir_handle(3, 0) < 0) sysdir_handle(1, fw::kOpenRead);
    if (key == 1) return 0;
    if (line >= 0 && line < kLines) {
      cbm_put_double(row, cbbatch::kLineValues + 8 * line, amount);
    }
    // A line chosen from the list further on continues from there.
    if (line > i) i = line;
  }
  return -1;
}

}  // namespace tp
