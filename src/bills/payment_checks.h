// Checks and lookups around the payment tables: forbidden-date codes,
// whether a category takes its terms from the terms lines, whether the
// payment types of a terms set are allowed for a ledger, the terms check of
// a sales document header, the spreading of a terms class into cells, the
// default enquiry date of the sales ledger.
#ifndef TP_BILLS_PAYMENT_CHECKS_H_
#define TP_BILLS_PAYMENT_CHECKS_H_

namespace tp {

// Browse of payment methods or categories of `handle` into `code`.
int cm_paymeth_browse(int handle, char* code);
// Browse of the terms sets (lines "001"): category, class (8) and sales
// type (2) of the chosen set. 1 when chosen.
int cm_payterm_browse(int handle, char* category, char* terms_class, char* sales_type);
// Browse of the payment types: "%-4.4s" code and "%20.20s" description.
int cm_paytype_browse(int handle, char* code, char* description);

// 1 when forbidden-date code `code` exists (for `ledger`'s year when both
// `ledger` and `third` are set), else 0 after "forbid_code_missing".
int cm_forbid_check(const char* code, const char* ledger, const char* third);
// Browse of the forbidden-date calendars; F9 copies the chosen code (2).
int cm_forbid_browse(char* code);
// -1 when the category (taken from the party when empty; `ledger` "AR" the
// customer, else the supplier) has terms flag "Y", else 0.
int cm_terms_by_table(char* category, const char* party, const char* ledger);
// -1 when each of the first `count` terms lines from the set's key has a
// payment type allowed for `ledger` (or none), else 0 after
// "invalid_term_ledger".
int cm_term_ledger_check(const char* ledger, const char* category, const char* terms_class,
                         const char* sales_type, int count);
// 0 when payment type `paytype` exists with a ledger other than `ledger`,
// else -1.
int cm_paytype_ledger_ok(const char* paytype, const char* ledger);
// The terms check of a sales document header: the class in eight 2-byte
// cells at `class_cells`, the sales type `sales_type` (2), the document type
// (2) `doc_type`, the payment category of its extension. -1 valid, 0 not.
int cm_doc_terms_check(const char* class_cells, const char* sales_type, const char* doc_type,
                       const char* category);
// The default enquiry date of the sales ledger into `date` (9 bytes): -1
// when a rule of SLENQDATE set it, else 0 with today.
int sl_enquiry_date(char* date);
// Writes up to 8 characters of `text` into 2-byte cells (character, NUL).
void cm_spread_chars(char* cells, const char* text);

}  // namespace tp

#endif  // TP_BILLS_PAYMENT_CHECKS_H_
