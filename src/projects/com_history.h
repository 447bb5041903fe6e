// Commitment history maintenance: the fields and keys of new commitment
// history rows (currency form nlcohis.m, gross form nlcohisg.m) and project
// commitment rows, finding and checking existing rows, moving or withdrawing
// a document's rows, recomputing an order line's outstanding values, the
// vote ledger's copies, and the invoice commitment rows (nlintcom.m) that the
// release at purchase-invoice posting consumes. The posting bodies decide
// which rows to write; these routines fix how each row looks.
//
// Documents and lines travel as records: one kind byte ("R" requisition,
// "O" order) followed by the header row or the line row. Everything runs in
// the caller's transaction.
#ifndef TP_PROJECTS_COM_HISTORY_H_
#define TP_PROJECTS_COM_HISTORY_H_

#include <string>

#include "foundation/currency.h"

namespace tp {

// Catalogue numbers of the purchase module's tables read here.
inline constexpr int kPonlcodeTable = 27;
inline constexpr int kPonlextTable = 365;
inline constexpr int kPoreqTable = 70;

// NL code split row (ponlcode.m, 85 bytes) and its project row (ponlext.m,
// 77 bytes, keyed like the split).
namespace splitrow {
inline constexpr int kRowLength = 85;
inline constexpr int kKind = 0;       // "R" or "O"
inline constexpr int kLineRef = 1;    // document number 10, line 4
inline constexpr int kSplit = 23;     // split number, 6 digits
inline constexpr int kNlCode = 30;    // 16, NUL-terminated
inline constexpr int kValue = 69;     // committed value (double)
inline constexpr int kValue2 = 77;    // second value (double)
inline constexpr int kExtLength = 55;  // split extension record
inline constexpr int kXNonRecovVat = 15;
inline constexpr int kProjectRowLength = 77;
inline constexpr int kProject = 30;
inline constexpr int kExpense = 51;
}  // namespace splitrow

// Header fields of new history rows for each selected form: the gross row
// when DA0585 and NLCOMMGRS hold and `form` is "G"; the currency row when
// DA0585 is off, or NLCOMMCURR holds and `form` is "C" (each only when
// given). `type` 1 "C", 2 "G", 3 "A", other "R". `period` is the commitment
// period (four digits: year, period).
void com_history_header(int type, const char* document, const char* line, char* currency_row,
                        const char* period, char* gross_row, const char* form);

// Amount fields of new history rows (forms as above): fulfilled " ",
// grninvno blank, transvalue the split's committed value (+ non-recoverable
// VAT under DA0361 with DA0370), its base value (DA0659 through `conv`,
// else by the row's exrate at `decimals`), and the outstanding values: less
// `amount_done` (never below 0) when `use_amount_done` is set and it is not
// 0.
void com_history_amounts(const char* split, char* currency_row, int decimals,
                         const char* split_ext, cur_conv* conv, char* gross_row, const char* form,
                         double amount_done, int use_amount_done);

// Keys 2-4 of new history rows (first key set) of each selected form;
// `kind` "R" a requisition line, else an order line whose requisition line
// reference is in `link` (at 15: requisition number 10, line 4).
void com_history_alt_keys(const char* kind, const char* line, const char* link,
                          char* currency_row, char* gross_row, const char* form);

// The commitment key of a new commitment of `nl_code` for `split` with the
// next sequence in the table of `handle`. The buffer is overwritten by the
// next call.
const char* com_history_new_key(const char* kind, int handle, const char* nl_code,
                                const char* split, const char* form);

// Project commitment rows (308 bytes): header and amount fields.
void com_project_header(int type, const char* document, const char* line, const char* split,
                        char* project_row, const char* period);
void com_project_amounts(const char* split, const char* split_ext, char* project_row,
                         int decimals, cur_conv* conv, double amount_done, int use_amount_done);

// Reads the row after the handle's position; when its first 31 characters
// equal `prefix` it is read again with lock (and its extension into `x`)
// into `row` and the answer is 1. Otherwise the "commitment_missing" box
// and 0.
int com_history_read_prefix(char* row, int handle, const char* prefix, char* x);

// 1 after "req_in_nlcom_file" / "ord_in_nlcom_file" when the history of
// `handle` holds rows of the document (for a requisition its own rows,
// stage digit "1"), else 0.
int com_doc_in_history(const char* kind, const char* document_number, int handle);

// 1 when the split has a project row with project and expense code.
int com_split_project(const char* split, char* ext_row);

// The split of the order line `prefix` ("O" and the 14-character line
// reference) whose NL code is `nl_code`, into `out`; unchanged when none.
void com_find_order_split(char* out, const char* prefix, const char* nl_code);

// Erases the document's rows from the history of `handle` (a requisition:
// only its own rows).
void com_remove_doc_rows(const char* document, int handle, const char* form);
// Copies the document's rows from `source` into `target`, then erases them
// from `source`.
void com_move_doc_rows(const char* document, int target, int source);

// Recomputes the outstanding values of the rows of one order line (the
// 14-character reference) from its "C", "A" and "G" rows, per NL code; the
// vote ledger follows when its handle is open and NLCOMMCURR is not "YES".
void com_recompute_order_os(int currency_handle, int vote_handle, const char* line_reference,
                            int decimals, int base_decimals, cur_conv* conv);

// The same for the order line row `line` (reference its first 14
// characters); the vote ledger takes each group's last row whenever its
// handle is open.
void com_recalc_outstanding(int* currency_handle, int* vote_handle, const char* line, int decimals,
                            int base_decimals, cur_conv* conv);

// Copies the outstanding values of `row` into its vote-ledger twin: by the
// full key, or (first) the first row of its commitment.
void com_vl_copy_os(const char* row, int vote_handle);
void com_vl_copy_os_first(const char* row, int vote_handle);

// Writes the invoice commitment row of one order-invoice line and
// commitment, filled from the currency image (form "C") or the gross image;
// an existing row is left as it is.
void com_invoice_commit_write(const char* batch_prefix, const char* invoice_line,
                              const char* currency_image, const char* gross_image,
                              const char* project, const char* expense,
                              const char* project_period, const char* requisition_ref,
                              int decimals, const char* form);
// Adds `amount` to the transvalue of that row (rounded to `decimals`).
void com_invoice_commit_add(const char* batch_prefix, const char* invoice_line,
                            const char* commitment_key, double amount, int decimals);

// The decimals of base values: NLBASECURR's decimals (with DA0848 from the
// currency services, else from cencur.m).
int com_base_decimals();

// Sets `record` to convert from `currency` (BASECURR when blank) into the NL
// base currency with the given rates and operators and today's date; the
// shared conversion record of the currency services is left as it was.
void com_conv_from(cur_conv* record, const std::string& currency, double rate1, const char* op1,
                   double rate2, const char* op2);

}  // namespace tp

namespace tp {

// Reads the requisition `number` in poreq.m (through `slot`, no lock) with
// its extension columns and puts the text of extension column `name`
// ("act_comm_year", "consolidated", ...) into `out`; false when the
// requisition is missing.
bool com_requisition_column(const char* number, int slot, const char* name, std::string* out);

}  // namespace tp

#endif  // TP_PROJECTS_COM_HISTORY_H_
