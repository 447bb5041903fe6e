// The run state shared by the detailed vote-ledger postings (documents,
// apportionment, cash-book batches and journals): the ledger, the settings,
// the table handles and the open posting files of one posting run. Only the
// vote-ledger posting units include this header.
#ifndef TP_CASHBOOK_VLD_STATE_H_
#define TP_CASHBOOK_VLD_STATE_H_

#include <cstdio>
#include <string>

namespace tp::vld {

// Offsets of the invoice batch rows (plinv.m, slinv.m) that the postings read.
struct InvoiceLayout {
  int length;
  int second_date;
  int line_type;
  int vat_code;
};
inline constexpr int kInvKeyLength = 24;     // batch (6) + party (8) + reference (10)
inline constexpr int kInvRowKeyLength = 28;  // the document key, "/" and the page
inline constexpr int kInvDate = 42;
inline constexpr int kInvDescription = 62;  // 34
inline constexpr int kInvTotal = 118;       // double
inline constexpr int kInvAccount = 142;     // 18 x 10
inline constexpr int kInvJob = 662;         // 12 x 10
inline constexpr int kInvExpense = 782;     // 12 x 10
inline constexpr int kInvAmount = 902;      // double x 10
inline constexpr int kInvPostingInd = 1080;
inline constexpr int kInvLines = 10;
inline constexpr InvoiceLayout kPlinv{1393, 1261, 1188, 1208};
inline constexpr InvoiceLayout kSlinv{1376, 1244, 1145, 1165};

// The vote-ledger extension row of an invoice row (plvlex.m, slvlex.m).
inline constexpr int kVlexLength = 118;
inline constexpr int kVlexKeyLength = 30;
inline constexpr int kVlexPosted = 30;  // double: the document's amount posted
inline constexpr int kVlexLine = 38;    // double x 10: each line's amount posted

struct State {
  int ledger = 0;          // 0 purchases, 1 sales
  std::string type;        // the two-letter posting type
  std::string ledger_dir;  // PLFILESDD, SLFILESDD, CBFILESDD or NLFILESDD
  std::string work_dir;    // WORKDD
  std::string cb_curr_type = "1";
  std::string curr_type;  // PLCURRTYPE / SLCURRTYPE
  int dec = 2;            // LOCALDEC
  bool job_link = false;  // JCVOTE "YES"
  std::string jc_def_job, jc_def_exp, jc_def_rev, jc_dir;
  std::string period;          // the posting period
  std::string vl_period;       // NLPERIOD of the vote-ledger company
  bool emu = false;            // DA0659: " EMU" lines
  bool posting_dates = false;  // DA0789: the caller's posting date in 140-147
  int journal_lines = 10;
  // Handles (-1 when not open).
  int currency = -1;
  int item = -1, inv = -1, vlex = -1, cash = -1, cash_detail = -1, cbbatch = -1, nljrn = -1;
  bool refund = false;    // "SP": the refunds stand in the place of the cash rows
  bool no_goods = false;  // the batch's allocations reach no goods line
  FILE* file = nullptr;
  FILE* job_file = nullptr;
  std::string file_name, job_file_name;
  int lines_written = 0;
};

State& state();

// Invoice-row layout of the state's ledger.
const InvoiceLayout& invoice_layout();

// A number rounded to LOCALDEC.
double round_local(double value);

// Writes one detail line of a document of the purchase or sales ledger (and
// its " EMU" line under DA0659) to the posting file.
void write_line(const std::string& vote, const std::string& reference, const std::string& date,
                const std::string& description, double amount, const std::string& vat_code,
                const std::string& line_class, const std::string& posting_date);

// The vote of the party's control account for control category `category`
// (the default vote when the party or its control account is not found).
std::string party_control_account(const std::string& party, const std::string& category);

// Reads the settings of posting type `type` and opens its tables; closes
// them.
void vl_settings(const std::string& type);
void vl_close_tables();

// Opens the run's posting file (and, with `job_file` and the job-costing
// link on, for the purchase and sales ledgers, the job-vote file) and
// writes its HEADER; `year_ind` is column 46 for journal runs.
void vl_period_file(bool job_file, const std::string& year_ind);

// The text of a slot: up to `width` bytes or its end mark, trailing blanks
// dropped.
std::string field(const char* row, int offset, int width);

}  // namespace tp::vld

#endif  // TP_CASHBOOK_VLD_STATE_H_
