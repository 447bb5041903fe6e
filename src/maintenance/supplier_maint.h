// The supplier maintenance of the purchase ledger (application "pl" /
// "supplier_maintenance"): the number prompt, the two supplier pages with
// their fields, defaults and validation, the function keys and sub-screens
// (tax certificates, contacts, free text, tax codes, allowed currencies,
// copy, address, deletion), and the change-log lines of the run log.
//
// One supplier is maintained inside one framework transaction; a new
// supplier's first row is committed at once so that the sub-screens can
// write rows of their own beside it.
#ifndef TP_MAINTENANCE_SUPPLIER_MAINT_H_
#define TP_MAINTENANCE_SUPPLIER_MAINT_H_

#include <string>

namespace tp {

// Places in the supplier row (1369 bytes) beyond those of plsupp.h.
namespace srow {
inline constexpr int kCode = 0;
inline constexpr int kAlpha = 10;
inline constexpr int kName = 20;
inline constexpr int kAdd1 = 54;  // lines 1-5 every 65 bytes
inline constexpr int kAdd5 = 314;
inline constexpr int kCurrency = 642;
inline constexpr int kLetter = 646;
inline constexpr int kPayInd = 650;
inline constexpr int kPayTerm = 652;
inline constexpr int kPayType = 664;
inline constexpr int kBankAccount = 666;
inline constexpr int kSortCode = 688;
inline constexpr int kBankName = 710;
inline constexpr int kBankBranch = 742;
inline constexpr int kSecondDate = 774;
inline constexpr int kCreated = 786;
inline constexpr int kAnalA = 798;  // A-C every 12 bytes
inline constexpr int kBforward = 834;
inline constexpr int kYtd = 836;
inline constexpr int kCum = 844;
inline constexpr int kPayRef = 852;
inline constexpr int kAnalD = 862;  // D-F every 11 bytes
inline constexpr int kVatType = 895;
inline constexpr int kVatRegNo = 906;
inline constexpr int kAdd6 = 923;
inline constexpr int kFax = 988;
inline constexpr int kTelex = 1019;
inline constexpr int kBtx = 1050;
inline constexpr int kPriceList = 1081;
inline constexpr int kSpecialPrice = 1085;
inline constexpr int kDiscount = 1089;
inline constexpr int kSuppCat = 1096;
inline constexpr int kEdi = 1100;
inline constexpr int kAccountType = 1102;
inline constexpr int kSettCat = 1106;
inline constexpr int kCertFlag = 1109;
}  // namespace srow

// The run's state of the supplier maintenance.
struct SupplierContext {
  int found = 0;               // -1 read, 0 new
  int created_here = 0;        // -1 once this screen wrote the new supplier
  int currency_amendable = 0;  // -1 when the currency may be edited
  int currency_mode = 0;       // -1 when the run's mode text is "C"
  int stock_installed = 0;
  int orders_installed = 0;
  int output_format_value = 0;
  int decimals = 2;
  int turnover_editable = 0;
  int supplier_handle = -1;
  int item_handle = -1;
  int currency_handle = -1;
  std::string ce_dir, bc_dir, pl_dir, st_dir, po_dir, work_dir;
  std::string default_payment_type;
  std::string bc_installed;
  char ytd_text[24] = {};
  char cum_text[24] = {};
  char amount_format[16] = {};
  char amount_picture[16] = {};
  std::string bforward;
  char maint_restrict[2] = "1";
  char entry_restrict[2] = "1";
  char delete_restrict[2] = "1";
  char vat_desc[64] = {};
  char number[10] = {};
  std::string payterms_switch;
  int currency_field = 0;
  int anal_fields[6] = {};
};

// The legal-paper record of a supplier (52 bytes, table "plsuppl.m").
namespace lprec {
inline constexpr int kLength = 52;
inline constexpr int kState = 9;    // 3
inline constexpr int kFedId = 12;   // 19
inline constexpr int kStateId = 31; // 21
inline constexpr int kType = 10;    // legal-paper record type of suppliers
}  // namespace lprec

// The extension record's field `name` (a column of the supplier's extension
// definition); null when there is none.
char* supplier_x_field(void* x, const char* name);

// Shows message `id` (with at most one argument) in a pop-up that any key
// acknowledges: the screen's own keys are set again by its next input.
int supplier_msg(const char* id, const char* arg = nullptr, const char* unused = nullptr);

// --- change log (run log, print form "sys_form")
// One "create" line for a new supplier, else one "amend" line.
void supplier_log_saved(const SupplierContext* ctx, const char* row);
// With turnover editable: logs changes of the edited purchase figures and
// stores them into the row.
void supplier_log_purchases(SupplierContext* ctx, char* row);
// One "delete" line.
void supplier_log_deleted(const char* row);

// --- tax codes, currencies and payment days
int taxcode_form_edit(char* row, void* x, int view);
int taxcode_browse(char* code_row);
int wtaxcode_browse(char* code_row);
// The working record: six codes of 4 bytes (three tax codes, three
// withholding-tax codes).
void taxcode_show_descs(const char* work);
int taxcode_check(char* work, int* field);
int currency_tax_check(char mode, char* currency, void* x);
int payday_check(const char* row, const void* x);
// The allowed-currency work table of the supplier on the screen.
int apcs_open(const char* work_dir);
void apcs_close_drop();
void apcs_load(const char* code);
// Replaces the supplier's allowed currencies with the work table's; 0 when a
// row could not be written (the rows after it are not written).
int apcs_store(const char* code);
void apcs_delete(const char* code);
void apcs_list();
int apcs_add(char* code);
int apcs_browse(char* code);
int apcs_remove(const char* code, char* removed);
int apcs_next_row(const char* code, char* row, int* first, int slot);
// True while the work table exists.
bool apcs_active();

// --- tax certificates
void cit_maint(char* row, int decimals);
void cit_show(const char* band, int decimals, int mode);
void cit_entry(int handle, char* band, char* row, int mode, int decimals);
void cit_delete(int handle, char* band);
int cit_browse(const char* row, int handle, char* key);
const char* cit_licence_column(const char* band);
const char* cit_expiry_column(const char* band);
void cit_log_change(const char* band, const char* field, const char* old_value,
                    const char* new_value, int* header_written);

// --- page fields, defaults and validation
int supplier_page_fields(SupplierContext* ctx, char* row, char* lp, int page, void* x);
void supplier_new_defaults(SupplierContext* ctx, char* row, void* x);
int supplier_validate(SupplierContext* ctx, char* row, char* lp, int* field, int page, void* x);
int lp_party_check(const char* lp, int* field, int message);

// --- function keys, copy and deletion
void supplier_fkey_action(int supplier_handle, int currency_handle, char* row,
                          int currency_browse, int decimals, const char* pl_dir,
                          int currency_field, void* x, int parent_field);
int supplier_delete(SupplierContext* ctx, char* row, char* lp, int* apcs_flag);
int supplier_delete_checks(const char* pl_dir, const char* code, const char* po_dir,
                           const char* st_dir, int orders_installed, int stock_installed);
int supplier_usage_checks(const char* code, const char* pl_dir, const char* po_dir,
                          const char* st_dir, int orders_installed, int stock_installed);
void plcit_delete_supplier(const char* code, const char* pl_dir);
void supplier_fkey_legend(int mode);

// --- the screens
// The module's entry: `mode` "C" lets the currency be amended; a non-empty
// `number` maintains that one supplier only.
void supplier_maintenance(const char* mode, const char* number);
void supplier_maint_run(const char* mode, const char* number);
void supplier_maint_setup(SupplierContext* ctx, const char* mode, const char* number);
void supplier_number_prompt(SupplierContext* ctx, char* row, char* lp, void* x,
                            const char* number);
int supplier_maint(SupplierContext* ctx, char* row, char* lp, int numbered, void* x);
int supplier_page2(SupplierContext* ctx, char* row, char* lp, void* x);
void supplier_page_legend(int mode);
void supplier_page2_legend();

}  // namespace tp

#endif  // TP_MAINTENANCE_SUPPLIER_MAINT_H_
