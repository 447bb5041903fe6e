// The state of one run of the cash-book payment and receipt module
// (cashbook/cb_module.h), shared by its units: the run's settings, the batch
// being worked on and its bank, and the helpers of the batch table rows.
#ifndef TP_CASHBOOK_CBM_STATE_H_
#define TP_CASHBOOK_CBM_STATE_H_

#include <functional>
#include <string>

namespace tp {

// Catalogue numbers and lengths of the module's tables.
inline constexpr int kCbbatchTable = 200;
inline constexpr int kCbbankTable = 233;
inline constexpr int kCbbataudTable = 697;
inline constexpr int kCbbataudLength = 24;
inline constexpr int kCbbatchKeyLength = 32;
inline constexpr int kCbbankNominal = 51;  // the bank's nominal code, 16 and a NUL
inline constexpr int kCbReadSlot = 1;
inline constexpr int kCbUpdateSlot = 2;

// Batch statuses of the control row.
inline constexpr char kBatchNew = 'n';
inline constexpr char kBatchPosting = 'p';
inline constexpr char kBatchPosted = 'y';

// The settings the module reads at set-up, and what it keeps for the run.
struct CbModuleState {
  char type = 'P';             // "P" payments or "R" receipts
  bool payments() const { return type == 'P'; }
  std::string batch;           // the batch worked on (8 digits), "" when none
  bool reserved = false;       // the control row is held locked
  bool items_added = false;    // an item was added since the batch was opened
  std::string created;         // the batch whose control row this run created
  char pay_type = 'C';         // payments: "C", "M", "T", "P"; receipts "R"
  std::string period;          // the period items go to (CBNEXTPOST), else current
  std::string current_period;  // the cash book's current period
  std::string current_year;    // CBYEAR
  std::string date;            // the batch's date (dd/mm/yy)
  std::string eff_date;        // the batch's default effective date
  std::string period_dates;    // the current period's dates, for the header
  // The bank of the batch.
  std::string bank;
  std::string bank_name;
  std::string bank_code;       // the bank's nominal code
  std::string currency;        // "" for the base currency
  int decimals = 2;
  double rate = 1;
  char rate_op = '*';
  // Rights: access, maintain, delete, post of the run's option.
  bool may_access = true, may_maintain = true, may_delete = true, may_post = true;
  // Settings.
  bool intphase4 = false;
  bool nl_post = false;        // NL_INSTAL and CBNLPOST "YES"
  bool pl_installed = false, sl_installed = false, pr_installed = false;
  bool vl_installed = false;   // VL_INSTAL "YES" and VLDETAIL not "ENHANCED"
  bool next_post = false;      // CBNEXTPOST
  bool da0370 = false;
  std::string cheqrem;         // CBCHEQREM
  std::string work_dir;        // WORKDD
};

// The module's state of this run.
CbModuleState& cbm_state();

// Row fields of cbbatch.m beyond those of the imports (programs/cbpmtif.h
// namespace cbbatch): the ten VAT amounts, the item's rate, the bank
// details of a transfer and the status letter of the control row. Each is a
// column of the table's definition; the item's VAT register and receipt
// type are kept in its extension rows (CbItemExt below).
namespace cbmrow {
inline constexpr int kVatAmounts = 1339;  // 8 x 10 doubles
inline constexpr int kStatus = 749;       // the control row's status letter
inline constexpr int kRegistered = 751;   // "Y" once in the VAT register
inline constexpr int kRate = 1499;        // double: the item's currency rate
// Bank details of a transfer ("T").
inline constexpr int kBankAccount = 346;  // 20 and a NUL
inline constexpr int kSortCode = 367;     // 8 and a NUL
inline constexpr int kBankName = 376;     // 30 and a NUL
inline constexpr int kBankDetails = 407;  // 30 and a NUL
}  // namespace cbmrow

// The item's fields kept in the extension rows of its first row, each in
// the extension table of cbbatch.m whose switch is installed: the VAT
// register and the ten base VAT amounts of its lines in cbbatchg.m
// (DA0370), the receipt type in cbbatchp.m (DA0235), and the item's rate
// and operator in cbbatche.m (DA0659; the rate is kept in the row as well,
// where the posting reads it under every setting).
struct CbItemExt {
  std::string vat_register;  // 3
  std::string receipt_type;  // 10
  double base_vat[10] = {};
  double rate = 0;
  char rate_op = '*';
};

// Reads the extension rows of the cbbatch.m row of key `key` (32
// characters) into *ext; fields of a switch not installed, or of a missing
// extension row, are empty. False when the row itself is missing.
bool cbm_item_ext_read(const std::string& key, CbItemExt* ext);

// Writes (or rewrites) the extension rows of the stored cbbatch.m row of
// key `key` from `ext`, for the switches installed. The row is read with
// lock through the update slot. False when it is missing or a value is too
// long for its column (nothing is written then) or the write fails.
bool cbm_item_ext_write(const std::string& key, const CbItemExt& ext);

// Erases the extension rows of the cbbatch.m row of key `key`.
void cbm_item_ext_erase(const std::string& key);

// Text of `width` bytes at `offset` of `row`, up to its NUL, trailing blanks
// removed.
std::string cbm_text(const char* row, int offset, int width);
// Puts `value` into the `width` bytes at `offset` (cut to width - 1, NUL
// filled).
void cbm_put(char* row, int offset, int width, const std::string& value);
double cbm_double(const char* row, int offset);
void cbm_put_double(char* row, int offset, double value);

// The key "%-8.8s%-10.10s%-8.8s%6d" of an item row; the control row's key is
// the batch padded with blanks to 32 characters.
std::string cbm_item_key(const std::string& batch, const std::string& reference,
                         const std::string& number, int line);
std::string cbm_control_key(const std::string& batch);

// Writes (or rewrites) the audit row of `batch` in cbbataud.m with `event`.
void cbm_audit(const std::string& batch, char event);
// The event letter of the audit row of `batch`, ' ' when it has none.
char cbm_audit_event(const std::string& batch);

// The batch number after `last` (after `max` back to 1) that `in_use`
// does not report, as `width` digits with leading zeros into *number. Every
// number is tried at most once: false when all of 1..max are in use.
bool cbm_next_free(double last, double max, int width,
                   const std::function<bool(const std::string&)>& in_use, std::string* number);

// Text of message `id` of the module's application.
std::string cbm_msg(const char* id, const char* arg1 = nullptr, const char* arg2 = nullptr);

}  // namespace tp

#endif  // TP_CASHBOOK_CBM_STATE_H_
