// The purchase-invoice posting engine: posts the unposted rows of one batch
// ("PI" and the batch), of one coded document ("REG" and its 24-character
// document key), of one document ("I" and its key) or of the documents
// selected for posting ("S") from plinv.m into open items (plitem.m),
// supplier balances (plsupp.m), the supplier dated bands (plcit.m) and,
// through nominal posting files, the nominal ledger - all in one framework
// transaction of its own that also covers the nominal posting, committed at
// the end. It prints its report on the run log and closes every table before
// it returns.
//
// A posting step that fails (the nominal posting, or the project,
// vote-ledger, cash-book or job-costing posting after it, or the
// VAT-register lines of a posted document) is never reported
// as success: no later step runs, the transaction is aborted (nothing of the
// run stays posted, the batch rows keep posting indicator "N" for a later
// run), the run log says "nl_post_failed" or "post_step_failed" with the
// batch and the step, plipst_last_totals().failed_step names the step, and
// the result is -1.
#ifndef TP_POSTING_PLIPST_H_
#define TP_POSTING_PLIPST_H_

#include <string>

#include "cashbook/posting_steps.h"

namespace tp {

// Open-item row of "plitem.m" (428 bytes): offsets of the fields written.
namespace plitemrow {
inline constexpr int kRowLength = 428;
inline constexpr int kSupplier = 0;      // 8
inline constexpr int kItem = 8;          // 10
inline constexpr int kItemDate = 20;     // 9: the invoice date
inline constexpr int kDueDate = 29;      // 9
inline constexpr int kType = 38;         // 4: "INV", "CRN", "EXD", "REC", ...
inline constexpr int kBase = 42;         // double
inline constexpr int kTrans = 50;        // double
inline constexpr int kOsBase = 58;       // double: outstanding base amount
inline constexpr int kOsTrans = 66;      // double: outstanding transaction amount
inline constexpr int kVat = 74;          // double
inline constexpr int kStatus = 82;       // 2: "O", "C", "R"
inline constexpr int kHold = 84;         // 2
inline constexpr int kCurrency = 86;     // 4
inline constexpr int kRate = 90;         // double
inline constexpr int kRateOp = 98;       // 2
inline constexpr int kAnalysisA = 100;   // 11
inline constexpr int kAnalysisB = 111;   // 11
inline constexpr int kAnalysisC = 122;   // 11
inline constexpr int kOurRef = 133;      // 11
inline constexpr int kSupplier2 = 144;   // 9
inline constexpr int kDayNumber = 153;   // 9: "%8d"
inline constexpr int kGroupNo = 162;     // 11
inline constexpr int kRegistered = 173;  // 2: "y" registration, else "n"
inline constexpr int kAuthoriser = 175;  // 12
inline constexpr int kTaxYear = 187;     // 5
inline constexpr int kTaxPeriod = 192;   // 3
inline constexpr int kPostingDate = 195; // 9
inline constexpr int kControl = 204;     // 17: control account
inline constexpr int kControlCode = 221; // 4
inline constexpr int kBatch = 225;       // 7
inline constexpr int kClawback = 244;    // 3 doubles: the VAT clawback amounts
inline constexpr int kFixedRate = 268;   // 2: "F" when the item's rate is fixed (DA0659)
}  // namespace plitemrow

// Supplier balance fields of "plsupp.m" that posting raises.
namespace plsuppbal {
inline constexpr int kLastInvoiceDate = 774;  // 12
inline constexpr int kHold = 650;             // 2: the supplier's hold status
inline constexpr int kBalance1 = 836;         // double
inline constexpr int kBalance2 = 844;         // double
inline constexpr int kControlClass = 1102;    // 4
inline constexpr int kCertFlag = 1109;        // 2
}  // namespace plsuppbal

// Entry of the interface programs. `batch`: the posting-list row ("PI" and
// the batch number, "REG" and a document key); `period`: not used;
// `year_flag`: "", " " or "N", put into column 46 of the single nominal
// file's HEADER line; `authoriser`: in selection mode only documents of this
// authoriser; `application`: "pl" or "pr"; `unattended`: "y" for no forms
// and no pop-ups. 0 when the run reached its commit, -1 when it was aborted
// (a posting step failed; see above).
int plipst(const char* batch, const char* period, const char* year_flag, const char* authoriser,
           const char* application, const char* unattended);

// The module: the arguments of plipst, a batch-table handle (-1: the engine
// opens plinv.m itself) and the unattended flag.
int plipst_main(const char* selection, const char* year, const char* year_flag,
                const char* authoriser, const char* application, int handle, int unattended);

// What the last run did (tests and the caller's report).
struct PlipstTotals {
  int documents = 0;       // documents taken (rows starting a document)
  int posted = 0;          // documents posted
  int errors = 0;          // refused documents (duplicate, control account, ...)
  int missing = 0;         // suppliers not found
  int nl_lines = 0;        // nominal distribution lines written
  double total_inv = 0, total_vat = 0, total_amount = 0;
  bool nl_failed = false;  // the nominal posting failed: the run was aborted
  PostStep failed_step = PostStep::kNone;  // the posting step that failed: the run was aborted
  bool fa_refused = false; // the fixed-asset checks refused the batch: nothing posted
  int assets = 0;          // fixed assets created
  std::string nl_files;    // the nominal files posted, one per line
  std::string nl_text;     // their contents, with plipst_keep_text (tests)
  std::string nl_listed;   // the consolidation lists posted, with plipst_keep_text (tests)
  std::string pr_text;     // the project posting file, with plipst_keep_text (tests)
  std::string cb_text;     // the cash-book posting file, with plipst_keep_text (tests)
};
const PlipstTotals& plipst_last_totals();
// Tests: keep the text of the nominal files in the totals (off by default).
void plipst_keep_text(bool keep);

}  // namespace tp

#endif  // TP_POSTING_PLIPST_H_
