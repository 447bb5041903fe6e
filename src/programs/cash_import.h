// What the ledger cash imports ("pl:plcshif" payments to suppliers and
// "sl:slcshif" receipts from customers) share on top of the import skeleton:
// their three input layouts (fixed columns "F", comma-separated "C" and the
// staging table "S", whose rows are marked processed once their document is
// kept), the cash header and allocation fields, the bank and cash-book bank
// check, the document's currency and exchange rate, and the switches both
// read under their ledger's prefix ("<L>CIMPBAT", "<L>CIMPEFF", "<L>CSHCALC",
// "<L>IFCSHFL", CB_INSTAL, EXCHROUND, LOCALDEC).
//
// A cash document is a header line followed by its allocation lines; the
// programs keep the document rows, their checks and their end-of-document
// rules.
#ifndef TP_PROGRAMS_CASH_IMPORT_H_
#define TP_PROGRAMS_CASH_IMPORT_H_

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "programs/cash_staging.h"
#include "programs/import_skeleton.h"

namespace tp {

// Row field helpers of the cash rows.
namespace cashrow {
// A text field: at most width - 1 characters, NUL-terminated.
void Put(char* row, int offset, int width, const char* text);
void PutDouble(char* row, int offset, double value);
double GetDouble(const char* row, int offset);
// A staging-row text field (at most `width` characters, trailing blanks
// removed).
std::string Stage(const char* row, int offset, int width);
// The place of extension column `name` in the extension record of base
// table `table`; ends the run when the definition lacks it.
int ExtOffset(int table, const char* name);
}  // namespace cashrow

// The header fields of a cash document, as read (trailing blanks removed).
struct CashHeader {
  char party[12], date[12], reference[14], bank[8], cash[14], unalloc[14];
  char codes[3][14], batch[8], eff[12], short_code[6];
};

// The "total_not_equal" refusal of a document whose lines do not add up to
// its cash value less the unallocated amount.
std::string total_not_equal_text(double total, double cash, double unallocated);

class CashImport : public ImportSkeleton {
 public:
  using StageRow = std::array<char, cashstg::kRowLength>;

  // `type` is the run's input type ("F", "C" or "S"); `stage_dict` the
  // dictionary name of the staging table; `prefix` the ledger's key prefix
  // ("PL", "SL").
  CashImport(const ImportNames& names, int argc, char** argv, char type, const char* stage_dict,
             const char* prefix);

 protected:
  // The document's page in key positions 26-28 ("/001" ends the key of its
  // first row).
  bool first_row_of_document(const char* row) const override {
    return std::memcmp(row + 25, "001", 3) == 0;
  }
  // The currency code of the document's party (blank: base currency).
  virtual std::string party_currency() const = 0;
  // True when the ledger's documents are kept in their own currency (the
  // ledger's multi-currency feature switch with the newer currency scheme):
  // the row's rate then starts at 0 and the amounts of the extension record
  // are in the document's currency.
  virtual bool multi_currency() const = 0;

  // Reads the switches both programs share (see the file comment).
  void read_cash_keys();

  bool valid_type(char type) const override { return type == 'F' || type == 'C' || type == 'S'; }
  // Type "S": opens the staging table named by the file name in the import
  // directory; a table that cannot be opened ends an unattended run.
  int list_files() override;
  // The files, or one pass over the staging table, into the trial table
  // during a trial run.
  void file_loop() override;

  // Cuts the header fields of the current line or staging row into hdr_.
  void take_header();
  // Cuts the item reference and amount of an allocation line.
  void take_detail(char* ref, int ref_size, char* value, int value_size);

  // The bank check of a header: false (after refusing the document) when
  // `bank` is not in the ledger's bank table `bank_handle` or, with the cash
  // book installed, its "CBBANK" key is missing; cb_bank_ takes the first 16
  // characters of that key's value (blank without the cash book). Each
  // bank's key is read once per run.
  bool check_bank(int bank_handle);
  // True when `key` is in `handle` (a direct read).
  static bool key_exists(int handle, const char* key);

  // After get_calendar: the period and 4-digit year of the effective date.
  void effective_period();

  // Subroutine "get_currency": currency_, decimals_, exch_rate_ and the
  // conversion's rates and operators from the party's currency. A currency
  // or rate that is not found refuses the document (currency_failed_).
  void get_currency();
  // Reports a message without counting an error.
  void note(const char* text);
  // True when the document's currency is not the base currency.
  bool foreign() const;

  // Marks the staging rows of the accepted document as imported, inside its
  // transaction (a trial run only remembers them for its conversion): false
  // when a row could not be rewritten.
  bool mark_staging_rows(const std::string& document);
  // Marks the staging rows of a converted trial document: false when a row
  // could not be rewritten (it would be imported again by the next run).
  bool mark_trial_staging_rows(const std::string& document);

  char prefix_[4] = {};
  const char* stage_dict_;
  CashHeader hdr_{};
  StageRow stage_row_{};
  std::vector<StageRow> doc_stage_rows_;
  std::map<std::string, std::vector<StageRow>> trial_stage_rows_;
  int stage_handle_ = -1;

  char currency_[8] = {};
  char period_[4] = {};
  char cb_bank_[20] = {};
  // The "CBBANK" keys read this run, by bank code: the value, or nothing
  // for a missing key. Set-up keys that a run does not change.
  std::map<std::string, std::optional<std::string>> cb_bank_keys_;
  char op1_[2] = "*", op2_[2] = " ";
  double rate1_ = 1, rate2_ = 0, exch_rate_ = 1;
  int decimals_ = 2, local_dec_ = 2;
  bool cb_installed_ = false, calc_cash_ = false, exch_round_ = true;
  bool currency_failed_ = false;

 private:
  void stage_loop();
  bool mark_staging_row(const char* stage_row);
};

}  // namespace tp

#endif  // TP_PROGRAMS_CASH_IMPORT_H_
