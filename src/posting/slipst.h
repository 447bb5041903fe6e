// The sales-invoice posting engine: posts the unposted documents of one
// batch of the sales-invoice batch table slinv.m (or one invoice of it for
// order processing) into the sales ledger - open items in slitem.m, the
// customers' turnover, the VAT register - and, through posting files, into
// the nominal ledger, job costing and projects, all inside one framework
// transaction of its own that also covers the hand-offs, committed at the
// end. Warnings of a customer credit check go to the run log. It prints its
// report on the run log and closes every table before it returns.
//
// A nominal posting that fails is never reported as success: the
// transaction is aborted (nothing of the run stays posted, the batch rows
// keep posting indicator "N" for a later run) and the run log says
// "nl_post_failed" with the batch.
#ifndef TP_POSTING_SLIPST_H_
#define TP_POSTING_SLIPST_H_

#include <string>

#include "cashbook/posting_steps.h"

namespace tp {

class SlCreditItems;

// Batch rows of slinv.m (1376 bytes): the fields the engine reads or sets.
namespace slinvpost {
inline constexpr int kRowLength = 1376;
inline constexpr int kDocKey = 24;
inline constexpr int kRowKey = 28;
inline constexpr int kCustomer = 6;       // 8
inline constexpr int kItem = 14;          // 10
inline constexpr int kReference = 30;     // 11: credit notes begin "CN"
inline constexpr int kInvoiceDate = 42;   // 9
inline constexpr int kDueDate = 52;       // 9
inline constexpr int kDescription = 62;   // 33: the customer's name
inline constexpr int kCurrency = 106;     // 4
inline constexpr int kRate = 110;         // double
inline constexpr int kValue = 118;        // double: below 0 for a credit note
inline constexpr int kBaseValue = 126;    // double
inline constexpr int kVatTotal = 134;     // double: set at posting
inline constexpr int kCodes = 142;        // 18 x 10
inline constexpr int kTexts = 322;        // 32 x 10
inline constexpr int kJobs = 662;         // 12 x 10
inline constexpr int kExpenses = 782;     // 12 x 10
inline constexpr int kLineValues = 902;   // 8 x 10
inline constexpr int kLineBase = 982;     // 8 x 10
inline constexpr int kSettAmount = 1062;  // double
inline constexpr int kSettDate = 1070;    // 10
inline constexpr int kPostingInd = 1080;  // 2: "N", "Y" once posted
inline constexpr int kAnalysis = 1082;    // 11 x 3
inline constexpr int kUser = 1115;        // 11
inline constexpr int kLineTypes = 1145;   // 2 x 10: "G", "V", "T"
inline constexpr int kVatCodes = 1165;    // 4 x 10
inline constexpr int kPayMethod = 1212;   // 3: payment method (without the bills module)
inline constexpr int kSalesType = 1215;   // 3
inline constexpr int kShortName = 1240;   // 4
inline constexpr int kCompany = 1261;     // 3: company/ledger code
inline constexpr int kPostingDate = 1297; // 9
inline constexpr int kPeriod = 1306;      // 3
inline constexpr int kYear = 1309;        // 5
inline constexpr int kControl = 1314;     // 17: set at posting
inline constexpr int kSlots = 10;
}  // namespace slinvpost

// Posts batch `batch` ("SI" and the batch number; its first 6 characters
// are used). `unattended` is "y" for a run without forms and pop-ups, or in
// single-invoice mode (`mode` -1) the invoice's item number; `ledger` is the
// calling ledger ("sl", "op"); `end_of_run` is -1 for the imports. Closes
// every table before it returns. 0, or -1 when the run was rolled back
// because a posting step failed (the nominal, project or job-costing
// posting; slipst_last_totals().failed_step names it). Settings that do not allow posting
// (JCR, the nominal accounts, the control account) end the program with
// status 1.
int slipst(const char* batch, const char* unattended, int mode, const char* ledger, int end_of_run);

// The module: the arguments of slipst and a batch-table handle (-1: the
// engine opens slinv.m itself).
int slipst_main(const char* batch, const char* unattended, int mode, const char* ledger,
                int end_of_run, int handle);

// What the last run did (tests).
struct SlipstTotals {
  int documents = 0;      // documents counted
  int posted = 0;         // documents posted
  int errors = 0;         // refused documents
  int missing = 0;        // customer updates that failed
  int nl_lines = 0;       // nominal distribution lines
  int credit_warnings = 0;  // "credit_limit" and "bad_debtor" lines
  int credit_reads = 0;     // customers' open items the credit check read from the ledger
  double total_amount = 0, total_vat = 0, total_tax = 0;
  bool nl_failed = false;  // the nominal posting failed: the run was aborted
  PostStep failed_step = PostStep::kNone;  // the posting step that failed: the run was aborted
  bool ec_sale = false;    // the batch held an EC sale
  std::string nl_text;     // the nominal files posted, with slipst_keep_text
  std::string jc_text;     // the job-costing file, with slipst_keep_text
  std::string nl_listed;   // the consolidation lists posted, with slipst_keep_text
};
const SlipstTotals& slipst_last_totals();
// Tests: keep the text of the posting files in the totals (off by default).
void slipst_keep_text(bool keep);
// The open items the credit check keeps, for the runs from now on to share
// (nullptr, the default: each run keeps its own from its first check of a
// customer). A caller that runs the engine once a document keeps them so
// that a document's check does not read the customer's whole ledger again.
// A run that does not keep items, is rolled back or refuses a document
// forgets them; so must the caller whenever items may have changed other
// than through the runs (its own commit that failed, a wait between passes
// in which other programs post).
void slipst_keep_credit_items(SlCreditItems* items);
// The one document (its key, kDocKey characters) that the runs from now on
// post of their batch where the batch's unposted rows can be listed by SQL,
// for a caller that knows the batch holds no other unposted document: its
// rows alone are listed instead of the whole batch's. Empty (the default):
// every unposted document of the batch; so is a key of another batch.
void slipst_only_document(const std::string& doc_key);

}  // namespace tp

#endif  // TP_POSTING_SLIPST_H_
