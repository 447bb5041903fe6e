// The purchase-invoice staging-table import "pl:plinvsql": documents that
// another system writes into the staging tables plisqlh.m (headers) and
// plisqld.m (lines) become purchase invoices and credit notes in plinv.m,
// validated and built exactly as the file import "pl:plinvif" does, and the
// run's batch is posted at the end of every pass that accepted a document.
//
// The run is attended: the form asks whether to post. System key PLGENINV
// chooses one pass ("ONCE") or polling: the program writes "IN PROGRESS"
// into it and makes a pass every 5 seconds until another program changes
// the key. Each document is committed on its own together with the processed
// flag of its header row ("Y" accepted, "F" rejected): a document is either
// written and flagged, or neither. A rejected document leaves nothing in
// plinv.m.
#ifndef TP_PROGRAMS_PLINVSQL_H_
#define TP_PROGRAMS_PLINVSQL_H_

#include <array>
#include <string>

#include "programs/interface_files.h"
#include "programs/plinvif.h"

namespace tp {

// Header row of plisqlh.m: offsets (0-based) and slot widths; texts are
// NUL-terminated within their slots, amounts 8-byte doubles.
namespace plisqlh {
inline constexpr int kRowLength = 234;
inline constexpr int kInvoice = 0;       // 12: 11 characters link the lines, 10 are imported
inline constexpr int kSupplier = 12;     // 10
inline constexpr int kSecondRef = 22;    // 12
inline constexpr int kInvoiceDate = 34;  // 10
inline constexpr int kDueDate = 44;      // 10
inline constexpr int kEffDate = 54;      // 10
inline constexpr int kAnalysis = 64;     // 3 x 12
inline constexpr int kShortName = 100;   // 4
inline constexpr int kFlag = 104;        // 2: empty to do, "Y" accepted, "F" rejected
inline constexpr int kSettDate = 106;    // 10
inline constexpr int kOurRef = 116;      // 12
inline constexpr int kRegFlag = 128;     // 2: empty or blank, "r" registered, "c" coded
inline constexpr int kValue = 130;       // double
inline constexpr int kDiscount = 138;    // double
inline constexpr int kLocal = 146;       // double
}  // namespace plisqlh

// Detail row of plisqld.m.
namespace plisqld {
inline constexpr int kRowLength = 100;
inline constexpr int kInvoice = 0;       // 12: the header's invoice number
inline constexpr int kCode = 12;         // 18
inline constexpr int kDescription = 30;  // 22
inline constexpr int kVat = 52;          // 4
inline constexpr int kType = 56;         // 2
inline constexpr int kProject = 58;      // 12
inline constexpr int kExpense = 70;      // 12
inline constexpr int kValue = 84;        // double
inline constexpr int kLocal = 92;        // double
}  // namespace plisqld

// The program.
class PlInvSqlImport : public PlInvImport {
 public:
  // Parameter: the batch number (first 5 characters kept; empty: the next
  // batch number of PLLASTINV).
  PlInvSqlImport(int argc, char** argv);

  // Runs the import; ends through fw::finish (or fw::aborterr).
  int run_staging();

 protected:
  void read_own_keys(int sysdir) override;
  void open_tables() override;
  void take_header_fields() override;
  void take_detail_fields() override;
  bool write_page(int handle) override;
  void after_log_line() override;
  void gl_code_replaced(const char* text) override;
  void print_gl_code_line(const char* text) override { print_message_line(text); }
  void key_missing(const char* key) override;
  void print_message_line(const char* reason) override;
  // Each staged document is a commit group of its own: it takes the one
  // number it hands out, and none goes back to the counter.
  int our_refs_ahead() const override { return 1; }
  std::string total_value() const override { return ""; }

 private:
  void staging_body();
  void open_staging(bool create);
  void pass_end();
  void post_pass();
  void reopen_after_posting();
  void daily_log(const char* text2);

  std::array<char, plisqlh::kRowLength> stage_h_{};
  std::array<char, plisqld::kRowLength> stage_d_{};
  // The header table is scanned through header_table_ and its processed
  // flags are rewritten through flag_table_, a second handle, so that the
  // rewrite never disturbs the scan's position or the rows it fetched ahead.
  int header_table_ = -1;
  int flag_table_ = -1;
  int detail_table_ = -1;
  int project_table_ = -1;
  bool pass_created_ = false;
  bool last_coded_header_ = false;
  std::string last_supplier_;
  // The daily interface log: an entry for every document.
  DailyLog day_log_;
};

// Entry of "pl:plinvsql": parameter the batch number. Ends through
// fw::finish; never returns normally.
int plinvsql(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_PLINVSQL_H_
