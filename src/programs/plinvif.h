// The purchase-invoice import "pl:plinvif": supplier invoices and credit
// notes from text files (fixed columns or comma-separated) into the
// purchase-invoice batch table plinv.m, as pages of up to ten lines, with
// their analysis and long-text rows; the batches written are then posted
// when asked.
//
// The whole run is one transaction: a file is imported whole or not at all,
// and the transaction is committed before any file moves to the done
// directory. A document is counted as created only once all its pages are
// written; a refused document leaves nothing behind.
#ifndef TP_PROGRAMS_PLINVIF_H_
#define TP_PROGRAMS_PLINVIF_H_

#include <array>
#include <map>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "posting/vat_lines.h"
#include "programs/invoice_import.h"

namespace tp {

// Page row of plinv.m: offsets (0-based) and widths of its fields.
namespace plinvrow {
inline constexpr int kTable = 208;
inline constexpr int kRowLength = 1393;
inline constexpr int kKey = 0;  // 28: "PI", batch 4, supplier 8, invoice 10, "/", page 3
inline constexpr int kDocKeyLength = 24;
inline constexpr int kPageKeyLength = 28;
inline constexpr int kBatch = 2;
inline constexpr int kSupplier = 6;
inline constexpr int kInvoice = 14;
inline constexpr int kPageNo = 25;
inline constexpr int kSecondRef = 30;  // 12
inline constexpr int kInvoiceDate = 42;  // 10
inline constexpr int kDueDate = 52;      // 10
inline constexpr int kSuppName = 62;     // 34
inline constexpr int kSuppField = 96;    // 10
inline constexpr int kCurrency = 106;    // 4
inline constexpr int kRate = 110;        // double
inline constexpr int kValue = 118;       // double
inline constexpr int kBaseValue = 126;   // double
inline constexpr int kCodes = 142;       // 18 x 10
inline constexpr int kDescriptions = 322;  // 32 x 10
inline constexpr int kProjects = 662;      // 12 x 10
inline constexpr int kExpenses = 782;      // 12 x 10
inline constexpr int kLineValues = 902;    // 8 x 10 doubles
inline constexpr int kLineBase = 982;      // 8 x 10 doubles
inline constexpr int kDiscount = 1062;     // double
inline constexpr int kSettDate = 1070;     // 10
inline constexpr int kPostingInd = 1080;   // 2
inline constexpr int kAuthoriser = 1082;   // 12
inline constexpr int kAuthDate = 1094;     // 10
inline constexpr int kFlag1105 = 1104;     // 2
inline constexpr int kAnalysis = 1106;     // 11 x 3
inline constexpr int kUser = 1139;         // 11
inline constexpr int kEntryDate = 1150;    // 9
inline constexpr int kEntryTime = 1159;    // 9
inline constexpr int kOurRef = 1176;       // 12
inline constexpr int kLineTypes = 1188;    // 2 x 10
inline constexpr int kVatCodes = 1208;     // 4 x 10
inline constexpr int kFlag1249 = 1248;     // 2
inline constexpr int kBlank1251 = 1250;    // 2
inline constexpr int kBlank1253 = 1252;    // 3
inline constexpr int kRegistered = 1255;   // 1
inline constexpr int kShortName = 1257;    // 4
inline constexpr int kEffDate = 1261;      // 9
inline constexpr int kPeriod = 1270;       // 3
inline constexpr int kYear = 1273;         // 5
inline constexpr int kSettCat = 1278;      // 3
inline constexpr int kDiscValues = 1281;   // 3 doubles
inline constexpr int kDiscDates = 1305;    // 9 x 3
inline constexpr int kBlank1333 = 1332;    // 17
inline constexpr int kLineCount = 1349;    // int
inline constexpr int kLineSeq = 1353;      // 4 x 10 ints
inline constexpr int kSlots = 10;
}  // namespace plinvrow
static_assert(plinvrow::kPostingInd == kInvPostingInd && plinvrow::kSupplier == kInvParty &&
              plinvrow::kInvoice == kInvInvoice);

// Supplier row of plsupp.m: the fields the import reads.
namespace plsupprow {
inline constexpr int kRowLength = 1369;
inline constexpr int kAlpha = 10;      // 10
inline constexpr int kName = 20;       // 34
inline constexpr int kCurrency = 642;  // 4
inline constexpr int kTerms = 652;     // 12
inline constexpr int kAnalysis = 862;  // 11 x 3
inline constexpr int kSettCat = 1106;  // 3
}  // namespace plsupprow

// One analysis record of a document line: key supplier ("%-10.10s"),
// invoice ("%-10.10s") and line number ("%4d"), then codes A, B and C.
using PlAnalysisRecord = InvAnalysisRecord;

// Length of a row of the VAT work table: a page and its extension record.
inline constexpr int kPliExtLength = 757;
inline constexpr int kPliVatRowLength = plinvrow::kRowLength + kPliExtLength;

// The invoice-line record that the hooks hand to the VAT routine: its page
// record.
using PliLineRecord = InvLinePage;

// A VAT work-table row (page and extension record) into a line record.
void pli_line_from_rec(const char* row, PliLineRecord* record);
// A line record laid over a VAT work-table row.
void pli_line_to_rec(const PliLineRecord* record, char* row);
// The hooks on the VAT work table (handle), with PliLineRecord records.
int pli_line_next(int handle, void* record);
int pli_line_rewrite(int handle, void* record);
int pli_line_write(int handle, void* record, const char* pattern_key);

// The key of a page of document `doc_key` (24 characters) and page `page`:
// "%-24.24s/%03d" into `destination` (29 bytes).
void pli_line_key_make(char* destination, const char* doc_key, int page);
// The document key of a page key (first 24 characters) into `destination`.
void pli_line_key_copy(const char* page_key, char* destination);
// The page number of a page key (the number from character 26); stored in
// *number as well.
int pli_line_key_seq(const char* page_key, int* number);

// The period text and year flag handed to the posting engine: two blanks
// and an empty flag, except when the nominal ledger is installed and its
// period NLPERIOD differs from the purchase ledger's PLPERIOD: then PLPERIOD
// and "N" when NLPERIOD is the greater (as text), else a blank.
void plinv_post_period(bool nl_installed, const std::string& nl_period,
                       const std::string& pl_period, std::string* period, std::string* flag);

// The import program.
class PlInvImport : public InvoiceImport {
 public:
  PlInvImport(int argc, char** argv);

 protected:
  // A program built on this one with names of its own (the staging-table
  // import); the parameters are left to it.
  PlInvImport(const ImportNames& names, int argc, char** argv);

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
  void before_file(const std::string& name) override;
  void after_file(const std::string& name) override;
  void own_fields(int* n) override;
  const char* own_check(const char** field) override;
  // The posting indicator's first byte, as the look for unposted rows
  // tests it: a posted batch is passed over in the database.
  const char* unposted_rows_filter() const override {
    return "( substr(posting_ind, 1, 1) in ('n','N') )";
  }
  const char* awaiting_approval_condition() const override {
    return "( substr(registered, 1, 1) = 'y' ) and ( substr(flag_1249, 1, 1) = '1' )";
  }
  void before_renames() override;
  void before_finish() override;
  void store_trial_row(const char* row) override;
  std::string total_value() const override;
  // A registration (status "1") whose rows the register history holds: it
  // was posted and waits for its approval.
  bool posted_awaiting_approval(const char* row) const override;

 protected:
  // Header and detail fields of the current line.
  struct Header {
    char batch[8], supplier[12], invoice[12], second_ref[12], invoice_date[12], due_date[12];
    char value[24], discount[24], sett_date[12], eff_date[12], analysis[3][12], short_name[8];
    char our_ref[12], reg_flag[4], local[24], text[6][32];
  };
  struct Detail {
    char code[20], description[24], vat[8], type[4], project[12], expense[12], value[24];
    char local[24], analysis[3][12], long_text[52];
  };

  // Cut the current input record into h_ / d_ (trailing blanks removed) and
  // set the report line's document and party.
  virtual void take_header_fields();
  virtual void take_detail_fields();
  void validate_coded();
  bool check_pifile_ordinary();
  bool check_pifile_coded();
  // The currency, rate and conversion record of the registered document in
  // page_ (and ext_) become the document's.
  void registered_currency();
  bool ValidPR();
  void our_reference();
  void due_date();
  void L3000(char* due);
  void init_lines();
  void page_key(int page);
  // Writes the page being built (page_) with its extension record; false
  // when the write failed.
  virtual bool write_page(int handle);
  void posting_list_row();
  void final_pass(int handle);
  // The document's totals (value, base value, line count) into a page.
  void document_totals(char* row) const;
  // What follows a page taking its totals: it becomes the page in hand, and
  // its analysis and long-text rows and the file total are written.
  void page_finished(const char* row);
  void replace_registered();
  void WritePLANALM(const std::vector<PlAnalysisRecord>& list);
  void WriteLGTEXT(const std::map<std::string, std::string>& list);
  // With switch DA0370: the supplier's retention code and VAT register, and
  // the register's type and normal register, into the page's extension
  // record.
  void retention_and_register();
  // Puts `n` bytes of `value` into extension column `name` of the page.
  void put_ext(const char* name, const void* value, size_t n);
  void post_invoice();
  void document_texts();
  void check_pr();
  bool our_ref_in_use(const char* ref);
  // The next number of counter key `counter` in the layout of format key
  // `format` into `ref` (10 characters and a NUL), as syskey_next_fmt gives
  // it; 0 when there is none.
  int next_our_ref(const char* counter, const char* format, char* ref);
  // How many our-reference numbers a commit group takes from a counter at
  // its first step: those it does not hand out go back at its end.
  virtual int our_refs_ahead() const;
  void document_started() override;
  void document_undone() override;
  void group_ending() override;
  void report_success();
  void set_text(int offset, int width, const char* text);
  void set_double(int offset, double value);

  std::array<char, plinvrow::kRowLength> page_{};
  std::array<char, plsupprow::kRowLength> supplier_{};
  Header h_{};
  Detail d_{};

  // Keys and switches of the run.
  char post_[2] = "n";
  char goods_susp_[17] = {};
  char default_supplier_[9] = {};
  char pay_terms_[32] = {};
  char nl_period_[8] = {};
  bool jc_post_ = false;
  bool pr_installed_ = false;
  bool match_by_our_ref_ = false;
  bool our_ref_from_file_ = false;
  // Our-reference numbers taken ahead, per counter key, in the open commit
  // group: the last number handed out (as the counter would hold it), how
  // many of the numbers taken from the counter are still to hand out, and
  // the field of the format that is stepped.
  struct HeldNumbers {
    std::string last;
    int left = 0;
    int start = 1;
    int length = 0;
  };
  std::map<std::string, HeldNumbers> held_refs_;
  // held_refs_ as the open document found them: a document rolled back gives
  // its numbers back, as the counter's own steps are rolled back with it.
  std::map<std::string, HeldNumbers> held_refs_at_start_;
  bool local_values_ = false;
  bool calc_due_ = false;
  bool detail_analysis_ = false;
  bool long_texts_ = false;
  // Switches read once per run (read_own_keys) rather than per document or
  // line: PLINVTEXT, PLAUTH, and PLIMPLGTXT for the file layout (a long-text
  // field on each detail line, whether or not long_texts_ writes the texts);
  // PLICALCVAT sets calc_vat_.
  bool invoice_texts_ = false;
  bool auth_date_ = false;
  bool long_text_field_ = false;
  // False: the input carries no document texts (no plitemext.m rows).
  bool document_texts_on_ = true;
  char jc_dir_[32] = {};

  // Tables of the run.
  int supplier_handle_ = -1;
  int items_handle_ = -1;  // plitem.m, read only
  bool totals_in_page_ = false;  // write_page puts the document's totals in
  int cevat_handle_ = -1;
  int post_list_handle_ = -1;
  std::string post_list_path_;

  // Document state.
  char reg_flag_ = ' ';
  bool coded_ = false;
  bool last_coded_ = false;
  char registered_batch_[8] = {};
  double file_total_ = 0;
  double run_total_ = 0;
  std::vector<PlAnalysisRecord> analysis_;
  std::map<std::string, std::string> long_text_;  // page key + place -> text
  std::string last_planal_text_;
  // The analysis and long-text records of the documents a trial run
  // accepted, written when the trial is converted.
  std::vector<PlAnalysisRecord> trial_analysis_;
  std::map<std::string, std::string> trial_long_text_;
  // The extension records of a coded document's pages, by page key. Its
  // pages carry the keys of the registered document's pages, whose
  // extension rows must stay as they are until the coded document replaces
  // them: the records are kept here and written with the pages that replace
  // the registered ones (live, or when a trial is converted).
  std::map<std::string, std::vector<char>> coded_ext_;
  std::vector<char>* kept_page_ext(const char* page_key) override;
  // Writes `row` into plinv.m with its kept extension record, or without one
  // when none is kept; false when the write failed.
  bool write_replacing_page(const char* row);
  // Drops the kept extension records of the current document (doc_key_).
  void forget_coded_ext();
};

// Entry of "pl:plinvif": parameters file name or pattern, batch, post,
// file type. Ends through fw::finish; never returns normally.
int plinvif(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_PLINVIF_H_
