// The cash-book payments import "cb:cbpmtif", and the part it shares with the
// receipts import "cb:cbrecif" (programs/cbrecif.h): the checks of a
// document's header and detail lines and the batch rows they become in
// "cbbatch.m".
//
// A payment (a header line followed by its detail lines) becomes one batch
// row per ten detail lines, keyed "%-8.8s%-10.10s%-8.8s%6d" (batch,
// document number, party, row number from 1). When the document ends it is
// decided as a whole: with at least one line, no failed line and a line
// total equal to the header value its rows get the rounded total as their
// value and it is committed and reported; otherwise nothing of it remains.
#ifndef TP_PROGRAMS_CBPMTIF_H_
#define TP_PROGRAMS_CBPMTIF_H_

#include <array>
#include <map>
#include <string>

#include "framework/globals.h"
#include "programs/import_skeleton.h"

namespace tp {

// Batch row of "cbbatch.m": offsets and widths of its fields.
namespace cbbatch {
inline constexpr int kRowLength = 1632;
inline constexpr int kKey = 0;  // 33: "%-8.8s%-10.10s%-8.8s%6d", NUL
inline constexpr int kRecordType = 34;
inline constexpr int kBank = 36;
inline constexpr int kName = 54;
inline constexpr int kAddress[4] = {86, 151, 216, 281};
inline constexpr int kAddressWidth = 65;
inline constexpr int kPayDate = 739;
inline constexpr int kPostState = 749;
inline constexpr int kBlank = 751;
inline constexpr int kPayType = 753;
inline constexpr int kText1 = 755;
inline constexpr int kText2 = 787;
inline constexpr int kHeaderCode = 819;
inline constexpr int kHeaderRef = 829;
inline constexpr int kValue = 851;          // double
inline constexpr int kCodes = 859;          // 18 x 10
inline constexpr int kDescriptions = 1039;  // 22 x 10
inline constexpr int kLineValues = 1259;    // 8 x 10 doubles
inline constexpr int kLineFlags = 1519;     // 2 x 10
inline constexpr int kVatCodes = 1539;      // 4 x 10
inline constexpr int kPeriod = 1579;
inline constexpr int kAnalysis[3] = {1582, 1593, 1604};  // 11 each
inline constexpr int kEffDate = 1615;
inline constexpr int kYear = 1627;
inline constexpr int kSlots = 10;
}  // namespace cbbatch

// The words that tell payments and receipts apart.
struct CashBookWords {
  char record_type;              // 'P' or 'R'
  const char* blank_document;    // "blank_payment_no"
  const char* in_this_batch;     // "pmt_in_this_batch"
  const char* other_kind_batch;  // "receipt_batch"
  const char* invalid_date;      // "invalid_payment_date"
  const char* invalid_value;     // "invalid_pmt_val"
  const char* accepted;          // "payment_accepted"
  const char* created;           // "payment_created"
};

// The shared cash-book document handling.
class CashBookImport : public ImportSkeleton {
 public:
  CashBookImport(const ImportNames& names, const CashBookWords& words, int argc, char** argv);

 protected:
  void read_ledger_keys(int sysdir) override;
  void open_tables() override;
  bool batch_in_use(const char* number) override;
  void validate_hdr() override;
  void create_hdr() override;
  void validate_det() override;
  void create_det() override;
  void end_of_document() override;

  // Decimals of a document's value (payments 2; receipts LOCALDEC).
  virtual int value_decimals() const { return 2; }
  // The payment-type byte of a row.
  virtual char payment_type() const { return ' '; }
  // After the header's batch number passed: the payment number may be made
  // here (customer layout).
  virtual void number_document() {}
  // After a row was written, inside the document's transaction.
  virtual void row_stored(const char* row) { (void)row; }
  bool customer_layout() const;
  // A write of the document failed with `status`: the document is refused,
  // unless the database stayed locked by another program (-6), which ends the
  // run instead of refusing every document that follows.
  void write_failed(int status) {
    if (status == fw::kStatusTableLocked) database_failure("database_busy");
    write_failed_ = true;
  }

  const CashBookWords& words_;
  std::array<char, cbbatch::kRowLength> row_{};
  double header_value_ = 0;
  bool write_failed_ = false;
  int cevat_handle_ = -1;
  int bank_handle_ = -1;

  // Header fields of the current line.
  char h_batch_[10] = {}, h_bank_[18] = {}, h_name_[32] = {}, h_address_[4][32] = {};
  char h_date_[10] = {}, h_text1_[32] = {}, h_text2_[32] = {}, h_code_[10] = {};
  char h_ref_[22] = {}, h_value_[14] = {}, h_eff_[10] = {}, h_reason_[62] = {};
  // The valid detail line waiting for create_det.
  char line_code_[18] = {}, line_desc_[22] = {}, line_flag_[2] = {}, line_vat_[4] = {};
  char line_anal_[3][11] = {};
  double line_value_ = 0;

 private:
  void take_header_fields();
  void format_key();
  void clear_slots();
  // Lookups of master rows that do not change during a run, asked once per
  // value for the run: whether bank `bank` / VAT code `code` exists.
  bool bank_exists(const std::string& bank);
  bool vat_code_exists(const std::string& code);

  std::map<std::string, bool> known_banks_;
  std::map<std::string, bool> known_vat_codes_;
  // The ledger period key, read at the first document for the run.
  std::string run_period_;
  bool run_period_read_ = false;
};

// Entry of "cb:cbpmtif": parameters file name or pattern, batch, file type.
// Ends through fw::finish; never returns normally.
int cbpmtif(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_CBPMTIF_H_
