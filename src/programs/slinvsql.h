// The sales-invoice staging-table import "sl:slinvsql": documents that
// another system writes into the staging tables slisqlh.m (headers) and
// slisqld.m (lines) become sales invoices and credit notes in slinv.m,
// validated and built exactly as the file import "sl:slinvif" does, and,
// when asked, the batch is posted after every document whose header was
// valid.
//
// The run is attended. System key SLISQLPOST fixes whether to post ("YES",
// "NO"), otherwise the form asks. System key SLGENINV chooses one pass
// ("ONCE") or polling: the program writes "IN PROGRESS" into it and makes a
// pass every 5 seconds until another program changes the key. Each document
// is committed on its own together with the processed flag of its header row
// ("Y" created, "F" failed): a document is either written and flagged, or
// neither. A failed document leaves nothing in slinv.m.
#ifndef TP_PROGRAMS_SLINVSQL_H_
#define TP_PROGRAMS_SLINVSQL_H_

#include <array>
#include <string>

#include "posting/sl_credit_check.h"
#include "programs/slinvif.h"

namespace tp {

// Header row of slisqlh.m: offsets (0-based) and slot widths; texts are
// NUL-terminated within their slots, amounts 8-byte doubles.
namespace slisqlh {
inline constexpr int kRowLength = 220;
inline constexpr int kInvoice = 0;       // 12
inline constexpr int kCustomer = 12;     // 10
inline constexpr int kReference = 22;    // 12
inline constexpr int kInvoiceDate = 34;  // 10
inline constexpr int kDueDate = 44;      // 10
inline constexpr int kEffDate = 54;      // 10
inline constexpr int kAnalysis = 64;     // 3 x 12
inline constexpr int kShortName = 100;   // 4
inline constexpr int kFlag = 104;        // 2: empty to do, "Y" created, "F" failed
inline constexpr int kSettDate = 106;    // 10
inline constexpr int kValue = 116;       // double
inline constexpr int kDiscount = 124;    // double
inline constexpr int kLocal = 132;       // double
inline constexpr int kOwn = 140;         // 80: the feeding system's, kept as they are
}  // namespace slisqlh

// Detail row of slisqld.m.
namespace slisqld {
inline constexpr int kRowLength = 133;
inline constexpr int kInvoice = 0;       // 12: the header's invoice number
inline constexpr int kCode = 12;         // 18
inline constexpr int kDescription = 30;  // 22
inline constexpr int kVat = 52;          // 4
inline constexpr int kType = 56;         // 2
inline constexpr int kJob = 58;          // 12
inline constexpr int kExpense = 70;      // 14
inline constexpr int kValue = 84;        // double
inline constexpr int kLocal = 92;        // double
inline constexpr int kAnalysis = 100;    // 3 x 11
}  // namespace slisqld

// The credit-category due date of a sales document: `rule` "I" gives the
// invoice date `invoice_date` ("dd/mm/yy") plus `days`, "E" the first day of
// the following month plus `days` less one; any other rule, a date that is
// not valid or a result on day number 0 gives "". Into `due` (at least 9
// bytes).
void sl_credit_due_date(char rule, int days, const char* invoice_date, char* due);

// The program.
class SlInvSqlImport : public SlInvImport {
 public:
  // Parameter: the batch number (first 5 characters kept; documents are
  // keyed by its first 4). Empty: every header fails "blank_batch_no".
  SlInvSqlImport(int argc, char** argv);

  // Runs the import; ends through fw::finish (or fw::aborterr).
  int run_staging();

 protected:
  void read_own_keys(int sysdir) override;
  void open_tables() override;
  void take_header_fields() override;
  void take_detail_fields() override;
  void DUEDATE(char* due) override;
  void after_log_line() override;
  const char* totals_section() const override { return "sql_totals"; }

 private:
  void staging_body();
  void open_staging(bool create);
  // After a document: when the batch is to be posted (asked, and the header
  // was valid), every table closed, the batch posted and the tables opened
  // again. Otherwise the tables stay open as they are.
  void after_document(bool header_valid);

  std::array<char, slisqlh::kRowLength> stage_h_{};
  std::array<char, slisqld::kRowLength> stage_d_{};
  int header_table_ = -1;
  int detail_table_ = -1;
  char post_setting_[32] = {};  // SLISQLPOST
  // The customers' open items the credit check of each document's posting
  // keeps for the next one within a pass (the posting engine keeps them up
  // to date with the items it writes), so that a document's check does not
  // read its customer's whole ledger again. Forgotten between passes and
  // after a posting that did not end with everything posted.
  SlCreditItems credit_items_;
  // Every posting of the pass so far posted all it found: the batch holds
  // no unposted document but the ones imported since, and a document's
  // posting lists its own rows alone instead of the whole batch's.
  bool batch_posted_ = false;
};

// Entry of "sl:slinvsql": parameter the batch number. Ends through
// fw::finish; never returns normally.
int slinvsql(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_SLINVSQL_H_
