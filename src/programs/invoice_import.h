// What the invoice imports ("pl:plinvif" and "sl:slinvif", and the
// staging-table imports "pl:plinvsql" and "sl:slinvsql" built on them) share
// on top of the import skeleton: the run held as one transaction, the number checks
// of values, the document currency and exchange rate, the base values and
// totals of the lines, the check of a finished document's totals, the pages
// of a document in its batch table (found, erased, made final), the VAT
// calculation over a work table of pages, and the analysis records of the
// lines.
//
// A batch table holds one row per page of up to ten lines, keyed by the
// document key (24 characters: prefix 2, batch 4, party 8, invoice 10), "/"
// and the page number in three digits.
#ifndef TP_PROGRAMS_INVOICE_IMPORT_H_
#define TP_PROGRAMS_INVOICE_IMPORT_H_

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/currency.h"
#include "posting/vat_lines.h"
#include "programs/import_skeleton.h"
#include "programs/posting_queue.h"

namespace tp {

inline constexpr int kInvDocKeyLength = 24;
inline constexpr int kInvPageKeyLength = 28;
inline constexpr int kInvSlots = 10;
// Offsets shared by both invoice batch tables: party (8), invoice (10),
// posting indicator ("N": unposted).
inline constexpr int kInvParty = 6;
inline constexpr int kInvInvoice = 14;
inline constexpr int kInvPostingInd = 1080;

// The key of a document: the two letters of `type`, then the batch, the
// party and the invoice number, "%.2s%-4.4s%-8.8s%-10.10s", into
// `destination` (25 bytes).
void inv_doc_key_make(char* destination, const char* type, const char* batch, const char* party,
                      const char* invoice);
// The key of page `page` of document `doc_key` (24 characters):
// "%-24.24s/%03d" into `destination` (29 bytes).
void inv_line_key_make(char* destination, const char* doc_key, int page);
// The document key of a page key (first 24 characters) into `destination`.
void inv_line_key_copy(const char* page_key, char* destination);
// The page number of a page key (the number from character 26); stored in
// *number as well when given.
int inv_line_key_seq(const char* page_key, int* number);

// One analysis record of a document line: key party ("%-10.10s"), invoice
// ("%-10.10s") and line number ("%4d"), then codes A, B and C.
struct InvAnalysisRecord {
  char key[25];
  char codes[3][11];
};
static_assert(sizeof(InvAnalysisRecord) == 58);

// The batch table of an invoice import and where its rows keep the lines.
struct InvoiceTable {
  int table;           // catalogue number of the batch table
  int row_length;      // a page row
  int line_values;     // ten doubles: line values
  int line_base;       // ten doubles: line base values
  const char* prefix;  // "PI", "SI": the work table of the VAT calculation
};

class InvoiceImport : public ImportSkeleton {
 public:
  InvoiceImport(const ImportNames& names, const InvoiceTable& table, int argc, char** argv);

 protected:
  // The document's page in key positions 26-28 ("/001" ends the key of its
  // first row).
  bool first_row_of_document(const char* row) const override {
    return std::memcmp(row + 25, "001", 3) == 0;
  }
  // One transaction holds the whole run: begun before the first file and
  // committed before the trial question and before any file moves.
  void before_file(const std::string& name) override;
  void after_file_loop() override;

  // A number check: at most 2 decimals (else message `first` with the text),
  // then the document's decimals (else `second` with the decimals "%2.2d").
  // False after a refusal.
  bool check_number(const char* text, double* value, const char* first, const char* second);
  // True when a settlement discount fits the value: it has the value's sign
  // and is not larger (a discount above zero not above the value, one below
  // zero not below it).
  static bool discount_fits(double discount, double value);
  // The header checks both invoice files share: invoice date (blank: today),
  // due date, value, local value (when the file carries local values; it
  // sets the document's rate), settlement discount and its date (blank: the
  // invoice date; cleared without a discount). False after a refusal.
  bool check_header_amounts(char* invoice_date, const char* due_date, const char* value,
                            const char* local, bool local_values, const char* discount,
                            char* sett_date, size_t sett_size);
  // Settles the document currency from the party's currency code (empty:
  // the base currency): currency_, doc_dec_, doc_rate_ and conv_; refuses with
  // "invalid_currency" or "rate_not_found". Uses doc_year4_, period_ and
  // doc_eff_date_ of the current document.
  void get_currency(const char* currency);
  // The first rate of the document's conversion record (DA0659) when the
  // header gives the local value `local` of its value `value`, rounded to 9
  // decimals: currency units per base unit (value / local) when the
  // record's operator divides, base units per currency unit (local / value)
  // when it multiplies, so that the record turns `value` into `local`.
  double local_conv_rate(double value, double local) const;
  // The base value of a line of value `value` and local value `local`,
  // rounded to the document's decimals; adds both to the document's totals
  // (and a "G" line's value to the goods total).
  double add_line(char type, double value, double local);
  // The base value of the page being written.
  double page_base_value() const;
  // At the end of a document, unless its VAT is calculated: refuses it with
  // "total_not_equal" or "loc_total_not_equal" when its totals do not match
  // the header. True when refused.
  bool totals_refused();
  // Reads the page of the current document (doc_key_) that follows `key` in
  // `handle` and locks it: the next row is found without a lock and locked
  // by its own key, so that the first page of the next document (maybe
  // another run's) is never held. `key` (kMaxKeyLength + 1 bytes) is left at
  // the page read. False at the end of the document or when the page cannot
  // be locked.
  bool next_document_page(int handle, char* key, char* row);
  // Erases every page of the current document (doc_key_) in `handle`, with
  // their extension rows when `extensions` is set.
  void delete_document_pages(int handle, bool extensions);
  // The VAT calculation of a finished document: copies its pages with their
  // extension records into a work table "<prefix><batch>.tmp" of rows
  // `vat_row_length` long, runs the shared VAT routine with `hooks` and
  // copies the rows back. False when a goods line's VAT code cannot be read
  // (the caller refuses the document).
  bool calculate_vat(int handle, int vat_row_length, const InvoiceLineHooks& hooks);
  // The extension record a program keeps in memory for the page whose key
  // is the first 28 characters of `page_key`, instead of in the extension
  // tables, or null (the default): the VAT calculation reads and updates
  // such a record in place of the page's extension rows.
  virtual std::vector<char>* kept_page_ext(const char* page_key) {
    (void)page_key;
    return nullptr;
  }
  // The document's analysis records whose party and invoice are `party` and
  // `invoice` written to table `path` (opened through the table layer); a
  // failed write is recorded with message `error_id` and the record's key.
  void write_analysis(const std::vector<InvAnalysisRecord>& list, const char* path,
                      const char* party, const char* invoice, const char* error_id);

  // ---- Posting through the posting queue (programs/posting_queue.h).
  // Opens the run's posting queue in the ledger directory (once).
  void open_posting_queue();
  // Queues posting reference `reference` ("PI"/"SI" and the batch, or "REG"
  // and a document key) when the run posts and is no trial.
  void queue_for_posting(const char* reference, bool posting);
  // Posts every reference of the posting queue - references an earlier run
  // with post left unposted first, then this run's `own` references, each
  // once - by calling `engine` (nonzero: the engine run was aborted) for a
  // reference that holds an unposted document of batch table `table_file`
  // (in the ledger directory). A reference is taken off the queue once it
  // holds no unposted document; one of an earlier run posted now is named in
  // the logs ("posted_late"), and each document still unposted is named
  // ("left_unposted") and stays queued for the next run with post. Returns
  // false when a document was left unposted; sets *engine_failed when an
  // engine run was aborted.
  bool post_queued(const std::vector<std::string>& own, const char* table_file,
                   const std::function<int(const std::string&)>& engine, bool* engine_failed);
  // The unposted documents ("invoice (party)") of posting reference
  // `reference` in the batch table at `path`; with `only` (a document key of
  // the reference's batch) that document's alone.
  std::vector<std::string> unposted_documents(const std::string& path,
                                              const std::string& reference,
                                              const std::string& only = "") const;
  // The one document (its key) that this run's own references hold
  // unposted, for post_queued to list instead of their whole batch, when
  // the caller knows the batch holds no other (empty: the whole batch).
  std::string only_document_;
  // True when batch row `row`, whose posting indicator is "N", belongs to a
  // document that was posted and waits for a later posting of its own (a
  // registered purchase invoice waiting for approval): it is not left
  // unposted by a batch's posting (a coded document's own reference posts
  // the approval). The default: never.
  virtual bool posted_awaiting_approval(const char* row) const {
    (void)row;
    return false;
  }
  // A filter of the batch table's rows (fw::DBFilter) that passes every row
  // whose posting indicator is "N" or "n", so that the look for unposted
  // documents skips posted rows in the database (and lists the keys of the
  // others alone, unposted_keys). The default: none.
  virtual const char* unposted_rows_filter() const { return ""; }
  // An SQL condition passing every row for which posted_awaiting_approval
  // may be true (it needs a look elsewhere). The default: none may.
  virtual const char* awaiting_approval_condition() const { return ""; }
  // The keys (key 1) of the unposted rows whose key begins with `prefix`
  // (a batch's), in key order, into *keys, by a listing through the key's
  // index that reads no row; false when the table cannot be listed by SQL
  // or a row of the batch may be awaiting approval, and the rows must be
  // read.
  bool unposted_keys(int handle, const std::string& prefix, std::vector<std::string>* keys) const;
  // Writes the text of message `id` of the program's own application (with
  // up to two arguments) to the run log and the system log.
  void posting_note(const char* id, const char* first, const char* second);

  // What runs with post accepted and have not yet seen posted.
  std::unique_ptr<PostingQueue> queue_;
  // The last post_queued left a document unposted (a staging run then ends
  // with "run_left_unposted").
  bool posting_left_ = false;

  // ---- The staging-table imports (staging rows: programs/staging_poll.h).
  // The staging tables of a run and the rows being read.
  struct StagingTables {
    int header = -1;             // header table handle
    int detail = -1;             // detail table handle
    char* header_row = nullptr;  // the current header row
    int header_length = 0;
    int flag_offset = 0;         // the header's processed flag (2 bytes)
    char* detail_row = nullptr;  // the current detail row
    int detail_length = 0;
  };
  // The post question of form "main": field "post" ("y" or "n" into `post`,
  // 2 bytes) until F9 or F1; F9 with another value pops up "invalid_post".
  // With `preset` the value stands and one key (F9 or F1) answers. False
  // after F1.
  bool staging_post_question(char* post, bool preset);
  // The start of a staging run after the post question: the notice
  // "Scanning for Invoices . . .", the report with its "top_header", the run
  // log's "sys_head", the counters set to 0.
  void staging_run_start();
  // One staged document (header row tables.header_row as the scan read it,
  // flag empty): takes the header again with lock (staging_take) and goes on
  // only while it is still to do, from the row as it stands now, which is
  // left in tables.header_row; counts it, validates the header, reads its
  // lines (the detail rows whose invoice number, 11 characters, equals the
  // header's), closes it, and commits it together with the header's
  // processed flag: "Y" when it was reported created, else "F" with nothing
  // of it kept. Returns true when "Y". `tables.header` is the handle the
  // flag is rewritten through; the caller's scan of the header table may use
  // another. *header_valid tells whether its header was valid, *taken
  // (when given) whether the header was taken at all.
  bool staging_document(const StagingTables& tables, bool* header_valid, bool* taken = nullptr);
  // True once staging_document ran: a staged header without rows is flagged
  // refused ("F") without a report line, where a file's header without lines
  // is reported "no_detail_lines".
  bool staging_run_ = false;
  // True for a run over one file (cleared by the staged imports, which may
  // poll for hours): the lines' posting codes are read through the run's
  // memory of posting codes and short codes (nl_valid_ctx::remember).
  bool remember_codes_ = true;
  // Reads the row of VAT code `key` through `handle` into `row` (`length`
  // bytes, kVatCodeRowLength at most) as ARead does; true when it is there.
  // With remember_codes_ a code found is read once per run (nothing a run
  // does writes the VAT codes; a code another program changes meanwhile is
  // not seen, as the posting codes are not); a code not found is read again.
  bool read_vat_code(int handle, const char* key, char* row, int length);
  static constexpr int kVatCodeRowLength = 258;
  std::unordered_map<std::string, std::string> vat_code_rows_;
  // The nominal validation context opened again after close_all.
  void staging_reopen_nominal();
  // The end of a staging run: commit, counters, totals, the notice taken
  // down, every table closed, the run finished. `daily_log_end` (when not
  // null) is the daily log's end entry, written after the totals with the
  // counters. A posting that failed during the run (post_failure_) ends it
  // with that text and exit status 1.
  [[noreturn]] void staging_run_end(const char* daily_log_end);
  // The text of the first posting of the run that failed (post_failed_text),
  // or empty.
  std::string post_failure_;

  const InvoiceTable table_;

  // Keys of the run.
  int local_dec_ = 2;
  bool exch_round_ = true;

  // Document state.
  char doc_key_[32] = {};
  char currency_[8] = {};
  int doc_dec_ = 2;
  double doc_rate_ = 0;
  cur_conv conv_{};
  char period_[4] = {};
  double header_value_ = 0;
  double header_local_ = 0;
  double discount_ = 0;
  bool has_local_ = false;  // a line carried a local value
  int page_no_ = 1;
  double line_total_ = 0;
  double base_total1_ = 0;  // compared with the header's local value
  double base_total2_ = 0;
  // The goods lines' total, for the VAT calculation: kept only with calc_vat_.
  double goods_total_ = 0;
  // The VAT lines are worked out here (PLICALCVAT, SLICALCVAT), read once per
  // run (read_own_keys) rather than per line.
  bool calc_vat_ = false;
  int seq_ = 0;  // the document's line counter
  bool write_failed_ = false;
  bool pages_written_ = false;
  std::vector<char> ext_;  // the page's extension record
  // The line waiting for create_det.
  double line_value_ = 0;
  double line_local_ = 0;

 private:
  void copy_to_temp(int handle, int vat_row_length);
  void copy_from_temp(int handle, int vat_row_length);

  bool run_open_ = false;
  std::string vat_path_;
  int vat_handle_ = -1;
};

}  // namespace tp

#endif  // TP_PROGRAMS_INVOICE_IMPORT_H_
