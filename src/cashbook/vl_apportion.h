// Apportionment of payments over the votes of the invoices they pay: each
// allocation is spread over the invoice's distribution lines, its tax lines
// by the VAT method of their VAT code and its deduction, what was already
// posted to the vote ledger is remembered per invoice line (plvlex.m,
// slvlex.m) so a later part payment spreads only the rest, and a part
// payment can be re-apportioned by hand (vote_apportion).
//
// Works inside a vote-ledger posting run (vl_documents.h): the ledger, the
// open tables and the posting files are the run's.
#ifndef TP_CASHBOOK_VL_APPORTION_H_
#define TP_CASHBOOK_VL_APPORTION_H_

#include <string>
#include <vector>

namespace tp {

// One line of the apportionment of an allocation.
struct VlWorkRow {
  std::string vote;     // vote account
  std::string account;  // the invoice line's ledger account
  std::string job, expense;
  std::string invoice_key;  // the invoice row's key (document key, "/", page)
  std::string description;  // the invoice's description
  std::string vat_code;
  std::string line_class;  // "G", "V" or blank
  int line = 0;            // 0-9
  int kind = 0;            // 0 share, 0-3 VAT method of a tax row, -1 deduction
  bool tax = false;        // a tax row
  double amount = 0;       // as the user may change it
  double computed = 0;     // as computed
  double limit = 0;        // the largest amount allowed (absolute value)
};

// The apportionment of one allocation, rows in sequence.
struct VlWorkTable {
  std::vector<VlWorkRow> rows;
};

// Before the first allocation of cash batch `batch`: the deduction left to
// spread and the goods total of the allocations that pay invoices found,
// over the rows listed in the posted-document table `posted_table` (a
// handle). Sets the run's no-goods flag when no goods line is reached.
void vl_cash_totals(const char* batch, double* deduction_left_out, double* goods_left_out,
                    int posted_table);

// Spreads `amount` (with deduction `deduction`) paid on invoice `reference`
// of `party` over its lines and writes the lines; `deduction_left` and
// `goods_left` are the batch figures, updated in place.
void vl_post_lines(const char* reference, double amount, double deduction, const char* party,
                   const char* batch, const char* date, const char* type, int job_link,
                   double* deduction_left, double* goods_left, const char* posting_date);

// 1 when the invoice table holds a row of `reference` and `party`, else 0;
// with `add_up` the amounts of all such rows are added up, goods lines
// (class "G") into *goods_out and the others into *tax_out (both start at 0).
int vl_find_invoice(const char* party, const char* reference, double* goods_out, double* tax_out,
                    int add_up);

// Offers the system's apportionment of `table` for change ("accept_system",
// F4 change, F9 accept). F4 opens form "apportion": each vote line's amount
// may be changed within its limit while the lines keep their total; the
// computed amounts come back unless the changes are accepted. An unattended
// run (or one that no one can answer) takes the system's apportionment. The
// last key.
int vote_apportion(VlWorkTable* table);

// The sum of the amounts of `table`'s rows.
double vl_work_total(const VlWorkTable& table);

}  // namespace tp

#endif  // TP_CASHBOOK_VL_APPORTION_H_
