// The sales-invoice import "sl:slinvif": sales invoices and credit notes
// from text files (fixed columns or comma-separated) into the sales-invoice
// batch table slinv.m, as pages of up to ten lines with their extension
// rows, project rows (prsi.m) and analysis rows (slanal.m); the batches
// written are then posted through the sales-invoice posting engine when
// asked.
//
// The whole run is one transaction, committed before any file moves to the
// done directory. A document is counted as created only once all its pages
// are written; a refused document leaves nothing behind.
#ifndef TP_PROGRAMS_SLINVIF_H_
#define TP_PROGRAMS_SLINVIF_H_

#include <array>
#include <string>
#include <vector>

#include "programs/invoice_import.h"

namespace tp {

// Page row of slinv.m: offsets (0-based) of its fields.
namespace slinvrow {
inline constexpr int kTable = 156;
inline constexpr int kRowLength = 1376;
inline constexpr int kKey = 0;  // 28: "SI", batch 4, customer 8, invoice 10, "/", page 3
inline constexpr int kBatch = 2;
inline constexpr int kCustomer = 6;
inline constexpr int kInvoice = 14;
inline constexpr int kPageNo = 25;
inline constexpr int kReference = 30;       // 11
inline constexpr int kInvoiceDate = 42;     // 9
inline constexpr int kDueDate = 52;         // 9
inline constexpr int kCustName = 62;        // 33
inline constexpr int kCustAlpha = 96;       // 9
inline constexpr int kCurrency = 106;       // 4
inline constexpr int kRate = 110;           // double
inline constexpr int kValue = 118;          // double
inline constexpr int kBaseValue = 126;      // double
inline constexpr int kSpare134 = 134;       // double
inline constexpr int kCodes = 142;          // 18 x 10
inline constexpr int kDescriptions = 322;   // 32 x 10
inline constexpr int kJobs = 662;           // 12 x 10
inline constexpr int kExpenses = 782;       // 12 x 10
inline constexpr int kLineValues = 902;     // 8 x 10 doubles
inline constexpr int kLineBase = 982;       // 8 x 10 doubles
inline constexpr int kDiscount = 1062;      // double
inline constexpr int kSettDate = 1070;      // 10
inline constexpr int kPostingInd = 1080;    // 2: "N"
inline constexpr int kAnalysis = 1082;      // 11 x 3
inline constexpr int kUser = 1115;          // 11
inline constexpr int kEntryDate = 1126;     // 9
inline constexpr int kEntryTime = 1135;     // 9
inline constexpr int kCustFlag = 1144;      // 1
inline constexpr int kLineTypes = 1145;     // 2 x 10
inline constexpr int kVatCodes = 1165;      // 4 x 10
inline constexpr int kDueRuleField = 1208;  // 2, left empty
inline constexpr int kShortName = 1240;     // 4
inline constexpr int kConvDate = 1244;      // 9, left empty
inline constexpr int kCustCode794 = 1261;   // 3
inline constexpr int kDiscount2 = 1264;     // double
inline constexpr int kSpare1272 = 1272;     // double
inline constexpr int kSpare1280 = 1280;     // double
inline constexpr int kSettDate2 = 1288;     // 9
inline constexpr int kLineCount = 1332;     // int
inline constexpr int kLineSeq = 1336;       // 4 x 10 ints
inline constexpr int kSlots = 10;
}  // namespace slinvrow
static_assert(slinvrow::kPostingInd == kInvPostingInd && slinvrow::kCustomer == kInvParty &&
              slinvrow::kInvoice == kInvInvoice);

// Customer row of slcust.m: the fields the import reads.
namespace slcustrow {
inline constexpr int kTable = 18;
inline constexpr int kRowLength = 1807;
inline constexpr int kAlpha = 10;        // 10
inline constexpr int kName = 20;         // 34
inline constexpr int kCurrency = 652;    // 4
inline constexpr int kAnalysis = 730;    // 12 x 3
inline constexpr int kCode794 = 794;     // 2
inline constexpr int kFlag873 = 873;     // 1
inline constexpr int kPayDays = 1143;    // 3 x 3
inline constexpr int kCategory = 1164;   // 2
inline constexpr int kTerms = 1167;      // 8
inline constexpr int kSalesType = 1176;  // 2
}  // namespace slcustrow

// Project row of prsi.m: the page key, then the project and expense codes
// of the page's ten lines.
namespace prsirow {
inline constexpr int kRowLength = 449;
inline constexpr int kProjects = 29;   // 21 x 10
inline constexpr int kExpenses = 239;  // 21 x 10
}  // namespace prsirow

// The invoice-line record that the hooks hand to the VAT routine.
using SliLineRecord = InvLinePage;

// Length of a row of the VAT work table: a page of slinv.m and its
// extension record.
int sli_vat_row_length();

// A VAT work-table row (page and extension record) into a line record.
void sli_line_from_rec(const char* row, SliLineRecord* record);
// A line record laid over a VAT work-table row.
void sli_line_to_rec(const SliLineRecord* record, char* row);
// The hooks on the VAT work table (handle), with SliLineRecord records.
int sli_line_next(int handle, void* record);
int sli_line_rewrite(int handle, void* record);
int sli_line_write(int handle, void* record, const char* pattern_key);
void sli_line_key_make(char* destination, const char* doc_key, int page);
void sli_line_key_copy(const char* page_key, char* destination);
int sli_line_key_seq(const char* page_key, int* number);

// The import program.
class SlInvImport : public InvoiceImport {
 public:
  SlInvImport(int argc, char** argv);

 protected:
  // A program built on this one with names of its own (the staging-table
  // import); the parameters are left to it.
  SlInvImport(const ImportNames& names, int argc, char** argv);

  void read_ledger_keys(int sysdir) override;
  void read_own_keys(int sysdir) override;
  void open_tables() override;
  bool batch_in_use(const char* number) override;
  void validate_hdr() override;
  void create_hdr() override;
  void validate_det() override;
  void create_det() override;
  void end_of_document() override;
  const char* end_of_document_name() const override { return "EndOfInvoice"; }
  void own_fields(int* n) override;
  const char* own_check(const char** field) override;
  const char* unposted_rows_filter() const override { return "( fa_letter in ('n','N') )"; }
  void before_renames() override;
  void before_finish() override;
  void store_trial_row(const char* row) override;

 protected:
  struct Header {
    char batch[8], customer[12], invoice[12], reference[12], invoice_date[12], due_date[12];
    char value[24], discount[24], sett_date[12], eff_date[12], analysis[3][12], short_name[8];
    char local[24], subst[8];
  };
  struct Detail {
    char code[20], description[24], vat[8], type[4], job[12], expense[12], value[24];
    char local[24], analysis[3][12];
  };

  // Cut the current input record into h_ / d_ (trailing blanks removed) and
  // set the report line's document and party.
  virtual void take_header_fields();
  virtual void take_detail_fields();
  bool read_customer(const char* code);
  bool ValidPR();
  // The due date of a document that gives none (SLICALCDUE "YES").
  virtual void DUEDATE(char* due);
  void register_fields();
  void put_ext(const char* name, const void* value, size_t n);
  void init_lines();
  void page_key(int page);
  bool write_page(int handle, bool with_totals = false);
  void batch_list_row();
  void final_pass(int handle);
  void erase_project_rows();
  void WriteSLANALM(const std::vector<InvAnalysisRecord>& list);
  void report_success();
  void post_batches();
  void set_text(int offset, int width, const char* text);
  void set_double(int offset, double value);

  std::array<char, slinvrow::kRowLength> page_{};
  std::array<char, prsirow::kRowLength> project_row_{};
  std::array<char, slcustrow::kRowLength> customer_{};
  std::vector<char> customer_ext_;
  Header h_{};
  Detail d_{};

  // Keys and switches of the run.
  char post_[2] = "n";
  char default_customer_[9] = {};
  char credit_terms_[32] = {};  // SLCREDCAT
  char jc_dir_[32] = {};
  bool jc_post_ = false;
  bool pr_installed_ = false;
  bool local_values_ = false;
  bool calc_due_ = false;
  bool detail_analysis_ = false;
  // False: no customer substitution (SLICUST keys) and no default customer.
  bool substitute_customer_ = true;
  // Message of an expense code missing from the job-costing expense table.
  const char* jc_expense_msg_ = "invalid_revenue";

  // Tables of the run.
  int customer_handle_ = -1;
  int cevat_handle_ = -1;
  int project_handle_ = -1;
  int batch_list_handle_ = -1;
  std::string batch_list_path_;

  std::vector<InvAnalysisRecord> analysis_;
  // The analysis records of the documents a trial run accepted, written when
  // the trial is converted.
  std::vector<InvAnalysisRecord> trial_analysis_;
};

// Entry of "sl:slinvif": parameters file name or pattern, batch, post, file
// type. Ends through fw::finish; never returns normally.
int slinvif(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_SLINVIF_H_
