// The run state of sales-ledger cash posting, shared by its three units:
// the run itself (sl_cash_post.cpp), the documents and their allocations
// (sl_cash_docs.cpp) and the posting-file lines (sl_cash_lines.cpp). No
// other unit includes this header.
#ifndef TP_CASHBOOK_SLC_ENGINE_H_
#define TP_CASHBOOK_SLC_ENGINE_H_

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cashbook/sl_cash_post.h"
#include "cashbook/sl_cheque_print.h"
#include "cashbook/sla_conlists.h"
#include "foundation/currency.h"
#include "foundation/linkedlist.h"
#include "posting/control_accounts.h"
#include "posting/posting_totals.h"
#include "posting/split_files.h"
#include "posting/vat_cash.h"
#include "table/cash_layouts.h"

namespace tp {

// Fields of a sales-ledger cash row (full layout, slcash.m and slrefd.m)
// that the posting reads and writes, beyond the shared offsets of
// table/cash_layouts.h.
namespace slcrow {
inline constexpr int kRowLength = slcash::kFullLength;
inline constexpr int kCashDate = 30;        // 10
inline constexpr int kBank = 40;            // 4
inline constexpr int kName = 44;            // 34
inline constexpr int kCurrency = 88;        // 4
inline constexpr int kCheque = 92;          // 12: the cheque number
inline constexpr int kMethod = 104;         // 2: payment method "C", "P", ...
inline constexpr int kAmount = 106;         // double: the receipt or refund
inline constexpr int kUnallocated = 122;    // double
inline constexpr int kDiscount = 138;       // double: the discount total
inline constexpr int kExchDiff = 146;       // double: the exchange difference
inline constexpr int kRate = 154;           // double
inline constexpr int kAllocRef = 162;       // 12 x 31, slot n at + 12 n
inline constexpr int kAllocAmount = 534;    // 8 x 31
inline constexpr int kClawFlag = 782;       // 2 x 31: "Y" lowers the item's clawback
inline constexpr int kPostFlag = 844;       // "N" / "Y"
inline constexpr int kCodes = 846;          // 3 x 11 analysis codes
inline constexpr int kCategory = 1467;      // 4: control category
inline constexpr int kEffDate = 1471;       // 9
inline constexpr int kPeriod = 1480;        // 3
inline constexpr int kYear = 1483;          // 5
inline constexpr int kDocClawFlag = 1488;   // 1: "Y" the row's clawback is posted
inline constexpr int kDocClawAmount = 1489; // double
inline constexpr int kDiscKind = 1497;      // 2 x 31: "A" allowed, else unallowed
inline constexpr int kDiscAmount = 1559;    // 8 x 31
inline constexpr int kControl = 1807;       // 17: the document's control account
inline constexpr int kSlots = 30;
}  // namespace slcrow

// Item fields the cash posting sets beyond posting/slitem.h.
namespace slcitem {
inline constexpr int kCategory = 220;  // 4: control category
inline constexpr int kBillStatus = 97; // 1: the status of the item's bill
inline constexpr int kClawback = 88;   // the first of four clawback amounts: the VAT,
inline constexpr int kClawback2 = 267; // then three at 267, 275, 283
}  // namespace slcitem

// A totals entry of a document, kept apart until the document is accepted.
using SlcEntries = std::vector<SumcurrEntry>;

struct SlcEngine {
  // Arguments.
  std::string batch;  // 6 characters
  bool refund = false;
  bool unattended = false;
  int passed_handle = -1;

  // Settings.
  int local_dec = 2;
  double sign = 1;       // posting sign: receipts +1, refunds -1
  double item_sign = -1; // item sign: receipts -1, refunds +1
  bool phase4 = false;   // INTPHASE "4"
  bool nl_post = false, cb_post = false, multi = false, claw = false, bills = false;
  bool vote = false, vote_enhanced = false, schedules = false, suspense = false;
  bool per_item = false, per_transaction = false, item_controls = false;
  bool da0167 = false, da0331 = false, wht = false, wht_diff = false;
  bool cheq_lang = false;
  bool advance = false;  // a batch of advance receipts (sla_advances.h)
  // VAT on cash (DA0370) and VAT clawback (OPCLAWVAT): the run's lines and
  // the document's, which join them only when the document is accepted.
  bool da0370 = false, prot_seq = false;
  std::string vat_part, vat_round, pend_vat;
  VatCashLines vat_lines, doc_vat_lines;
  ClawLines claw_lines, doc_claw_lines;
  std::string sl_dir, work_dir, sl_period, sl_year, sl_curr_type, base_curr, nl_base_curr;
  std::string nl_period, nl_year, cb_period, cont_post, company, claw_account, wht_diff_account;
  std::string p4_control, p4_discount, p4_exchange;  // INTPHASE "4" accounts
  char year_ind = ' ';

  // Tables and files.
  int cash = -1, items = -1, customers = -1, index = -1, cecont = -1, nlmast = -1;
  int cash_detail = -1, vote_table = -1, log = -1;
  int pay_amounts = -1;  // slcashx.m (payment-currency mode)
  std::string vote_path;
  PostfileSet split_files;
  SplitConlists conlists;  // the split files' lines on the master database
  std::string base_name, nl_name, cb_name;
  FILE* nl_file = nullptr;  // INTPHASE "4"
  FILE* cb_file = nullptr;
  SumcurrList totals;
  bool totals_made = false;
  std::string group_no;

  // The run.
  std::string batch_date, batch_bank, nl_bank, cb_bank, last_period, last_bank;
  int documents = 0, errors = 0, posted = 0;
  double run_cash = 0, run_discount = 0, run_exch = 0, run_tax = 0, run_tax_diff = 0;
  // Payment-currency mode: the bank side of every bank entry ("1") of the
  // accepted documents, in base currency and in the payment currency.
  double run_bank_base = 0, run_bank_pay = 0;
  double batch_doc_amounts = 0;  // the document amounts as they stand (batch line)
  SlcpstTotals* totals_out = nullptr;

  // Refund printing: the print run of remittances and cheques, and what the
  // run's log carries of it.
  RefundPrintRun print;
  char method = ' ';        // the payment method of the batch's first row
  std::string first_cheque, last_cheque;  // method "C": first entered, last printed
  struct Scheduled {
    std::string date, cheque, key, name;
    double amount;
  };
  std::vector<Scheduled> scheduled;  // refunds of method "P" (payment schedule)

  // The document in hand.
  std::string customer, doc_ref, currency, nominal_ref, year, period, eff_date, category;
  std::string anal[3];
  std::vector<char> customer_row;
  char cont[cecont::kRowLength] = {};
  char cont_ext[cecont::kExtLength] = {};
  bool foreign = false;
  int dec = 2;
  double rate = 1;
  std::string doc_control;  // the first settled item's control account
  std::vector<std::vector<char>> rows;  // the document's rows, in key order
  std::vector<char> first_x;            // the extension record of its first row
  double allowed = 0, unallowed = 0, net = 0, doc_exch = 0, bank_res = 0, disc_res = 0;
  double line_claw = 0;  // the line clawbacks of all its rows
  std::map<std::string, double> allocated;  // item key: allocated so far by the document
  double wht_sum = 0, wht_sum_f = 0, wht_diff_sum = 0;
  // Set when the run must end rolled back: the message id that says why.
  std::string run_abort;

  // Currency conversion records (DA0659) and payment-currency mode (DA0814
  // with DA0659). The document's record converts its amounts (in the
  // payment currency in payment-currency mode) into the base currency; in
  // payment-currency mode a second record converts the row's currency into
  // the payment currency. The conversion of each totals entry travels with
  // it to its nominal line (by the entry's key in the totals list).
  bool conversion = false, pay_mode = false;
  cur_conv doc_conv{}, acc_conv{};
  std::string pay_curr;     // payment-currency mode: blank for the base currency
  int pay_dec = 2;
  std::string cheque_lang;  // the cheque language of the payment currency
  std::map<std::string, cur_conv> entry_conv, doc_entry_conv;
  // Payment-currency mode: the cash-book amounts per payment currency
  // (base amount, payment-currency amount).
  std::map<std::string, std::pair<double, double>> cb_currencies;
  // The extension records of the document's rows (in the order of `rows`).
  std::vector<std::vector<char>> rows_x;
  // Payment-currency mode: the document's exchange difference in the
  // payment currency and in the row's currency, and its clawback amount in
  // the payment currency (slcashx.m; `pay_claw_given` false when its first
  // row has none there).
  double pay_exch_trn = 0, pay_exch_acc = 0, pay_claw = 0;
  bool pay_claw_given = false;
  bool ext_handles_open = false;

  // ---- sl_cash_post.cpp
  int Run();
  bool SetUp();
  void DocumentLoop();
  void EndOfRun();
  // A message for the user: a pop-up when attended, the run log otherwise.
  void Tell(const char* id, const char* arg = nullptr);
  void Refuse();
  std::string Key(const char* name) const;
  bool Yes(const char* name) const;

  // ---- sl_cash_docs.cpp
  // The document whose first row is `first`: checks, allocations and, when
  // nothing refused it, its posting. False when it was refused.
  bool Document(const char* first);
  bool Checks(const char* first);
  bool ReadRows(const char* first);
  bool FirstPass(const char* row, SlcEntries* entries);
  bool VatOnCash(const char* row, const char* item, const std::string& ref, double a);
  void ClawLinesOf(const char* row, const char* item, const std::string& ref, double claw);
  void WriteVatLines();
  bool SecondPass(const char* row, SlcEntries* entries);
  void ClawEntries(const char* row, SlcEntries* entries);
  bool WriteOwnItems(const char* first);
  int WriteOwnItem(const char* row, const std::string& closed_on, std::vector<char>* x,
                   const std::vector<int>& selected);
  int RewriteSettledItem(const char* row, const std::string& closed_on,
                         const std::vector<char>* mc = nullptr);
  void DocumentEntries(const char* first, SlcEntries* entries);
  bool UpdatePass(SlcEntries* entries);
  SumcurrEntry Entry(const char* kind, const std::string& currency, double value, double trans,
                     double rate, const std::string& account) const;
  double Base(double amount) const;
  double ItemRatio(const char* item_row) const;
  cur_conv ItemConv(const char* item_row) const;
  double AllocBase(const char* item_row, double allocation) const;
  std::string CustomerLevel() const;
  // Currency conversion (sl_cash_docs.cpp).
  void Conversions(const char* first);
  void PayAmounts(const char* first);
  double PayBase(double pay_amount) const;
  double ToPay(double amount) const;
  double XD(const char* name, int slot = 0) const;
  // Allocation `slot` of a row in the payment currency (its extension).
  double PayAlloc(const char* row, int slot) const;
  bool HeldInPayCurrency(const char* key, std::vector<char>* x) const;
  double T(double amount) const;
  std::string EntryCurrency() const;
  std::string XText(const char* name, int width) const;
  void KeepConv(const SumcurrEntry& e, const cur_conv& conv);
  std::string EmuLine(const SumcurrEntry& e) const;
  void CashBookEmu(FILE* file, const std::string& currency, double base, double amount);
  bool BankCurrencyMatches(const char* x, const std::string& bank_currency) const;

  // ---- sla_advances.cpp
  int WriteAdvanceItem(const char* r, const std::string& closed_on, std::vector<char>* x,
                       const std::vector<int>& selected);

  // ---- sl_cash_lines.cpp
  void CashBookDocument(const char* first);
  void CashBookBatch();
  void WriteNominal();
  void NlLine(const SumcurrEntry& e, char rate_kind);
  std::string Header(char year_ind_flag, bool single) const;
};

}  // namespace tp

#endif  // TP_CASHBOOK_SLC_ENGINE_H_
