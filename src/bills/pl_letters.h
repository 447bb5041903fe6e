// Bills of exchange of the purchase ledger: the bills the company owes its
// suppliers, raised while purchase invoices are posted.
//
// When the payment category of an invoice asks for bills (its terms flag is
// "Y" and the supplier does not refuse bills), cm_pl_letters turns the
// invoice's installment lines (polttrm.m, or the category's payment-terms
// lines) into bills (cmpllet.m), each with its own open item ("CP" and the
// bill number), its creation audit row (cmpltaud.m) and, written by the
// posting engine afterwards, a cross-reference pair. An invoice whose
// category asks for no bills gets its installment schedule instead
// (cm_pl_letter_gen, cmilett.m with ledger "P").
//
// Purchase bills differ from sales bills on purpose: the last installment
// takes no remainder (three lines of 33.33 % of 100.00 give 99.99), open
// items carry the bill amounts negated (the ledger's sign of a debt), a
// payment type of nature "D" gives positive items with nothing open, and a
// bill number is used up even when its bill cannot be written.
#ifndef TP_BILLS_PL_LETTERS_H_
#define TP_BILLS_PL_LETTERS_H_

#include "bills/bill_records.h"
#include "bills/payment_terms.h"
#include "foundation/linkedlist.h"

namespace tp {

#pragma pack(push, 1)
// A purchase bill (cmpllet.m, 266 bytes).
struct CmPlLetter {
  char letter_no[7];      // six digits of counter CMPLLETTNO; index 1
  char supp_doc[19];      // "%-8.8s%-10.10s": supplier and invoice; index 2
  char reference[12];     // the invoice's own reference, else its number
  char series_no[4];      // "%03d" over all bills of the invoice
  char invoice_date[10];
  char due_date[10];
  char raise_date[10];
  char status[2];
  char bank_code[22];     // the supplier's bank (sort) code
  char bank_account[22];
  char bank_name[32];
  char bank_branch[32];
  char currency[4];
  char control[3];        // the supplier's bank control digits
  char nl_group[11];
  char doc_code[4];
  char doc_date[9];
  char period[3];
  char year[5];
  char payment_type[5];
  char payment_cat[5];
  double amount;          // as created: the creation event books it
  double amount2;         // printed and carried by the bill's open item
  double base_amount;
  double rate;
  char bank[3];           // the paying bank
};
static_assert(sizeof(CmPlLetter) == 266);

// The extension block of a purchase bill (41 bytes): cmplltr.m, cmpllete.m.
struct CmPlLetterExt {
  char supplier_ref[21];
  double exrate1;
  double exrate2;
  char exop1[2];
  char exop2[2];
};
static_assert(sizeof(CmPlLetterExt) == 41);

// An installment line of a purchase document (polttrm.m, 49 bytes); a
// payment-terms line is handed over in the same layout.
struct CmPlInstallment {
  char key[22];  // supplier (8), document (10), line "%03d"
  char days[4];
  char balance_ind[2];  // "B": takes what the other lines leave
  char payment_type[5];
  double percent;
  double amount;
};
static_assert(sizeof(CmPlInstallment) == 49);
#pragma pack(pop)

// Table numbers.
inline constexpr int kCmPlLetTable = 579;
inline constexpr int kPolttrmTable = 699;
// One entry of the run's bill list: supplier (8) and bill number (6).
inline constexpr int kCmPlListRecord = 15;

// Holders (1 open with open mode `value`, 2 close when open, 3 get, 4 set;
// -1 while closed), all in CMFILESDD. The audit holder's cell also takes
// the status of a failed open.
int cm_pllet_handle(int op, int value);
int cm_pltaud_handle(int op, int value);
int cm_polttrm_handle(int op, int value);

// Creates the run's bill list (15-byte records, unique 14-byte key).
void cm_pl_letter_list_create(llist* list);

// ---------------------------------------------------------------------------
// Readers: 1 found, 0 not. REQUIRES: the holder is open (cm_supp_read and
// cm_plitem_read take a handle).

// The bill of `key` on `index` (1 number, 2 supplier and invoice), with its
// extension block when `ext` is given.
int cm_pllet_read(const char* key, int index, int lock, CmPlLetter* row, CmPlLetterExt* ext);
// The bill after `row` on `index` (1 by its number, 2 by supplier and
// invoice); at the end the table is positioned at its start again.
int cm_pllet_next(int lock, int index, CmPlLetter* row, CmPlLetterExt* ext);
// Positions the bills at `key` on `index` without reading a row.
int cm_pllet_find(const char* key, int index);
// Writes a new bill with its extension rows; 1 when written.
int cm_pllet_write(const CmPlLetter* row, const CmPlLetterExt* ext);
// Rewrites the bill last read with lock; 1 when rewritten.
int cm_pllet_rewrite(const CmPlLetter* row, const CmPlLetterExt* ext);

int cm_pltaud_read(const char* key, int index, int lock, CmLetterAudit* row);
// The audit row after `row` on index 1; at the end the table is positioned
// at its start again.
int cm_pltaud_next(int lock, CmLetterAudit* row);
int cm_pltaud_find(const char* key, int index);
// Opens the audit table when it is closed, writes `row`, and closes it again
// when it opened it. 1 when written.
int cm_pltaud_write(const CmLetterAudit* row);

// The open item of `key` (supplier and item, 18 characters) from the
// purchase ledger's plitem.m through `handle` (428 bytes).
int cm_plitem_read(int handle, const char* key, int index, int lock, char* row);
// The supplier `key` (plsupp.m through `handle`, 1369 bytes) with its
// extension block (305 bytes; may be null).
int cm_supp_read(const char* key, char* row, char* ext, int handle);

// ---------------------------------------------------------------------------
// Generation

// Whether the invoice raises bills. `source` "PO" (either case) takes the
// payment category of the purchase-order invoice header of supplier and
// `document`; otherwise `category_code` (in and out, 5 bytes) when it names
// an existing category, else the supplier's category. 1 when the category's
// terms flag is "Y" and the supplier extension's bill refusal flag is not
// "Y" (the category used is copied back into `category_code`), else 0.
// `category` receives the category row. The handles are not used: the
// routine opens what it reads.
int cm_pl_needs_letters(const char* source, const char* supplier_row, CmPayCategory* category,
                        const char* document, int paycat_handle, int poinvh_handle,
                        char* category_code, const char* supplier_ext);

// The next installment line of a document: from polttrm.m (`source` "PO",
// by `document_key`, 18 characters) or from the payment-terms lines of
// `terms_key` (14 characters). `line` (in and out) holds the last line's key
// (empty before the first). `status` receives a terms line's status (empty
// for a document line). 1 when a line was read.
int cm_pl_installment_next(const char* source, int polttrm_handle, int terms_handle,
                           CmPlInstallment* line, const char* document_key,
                           const char* terms_key, char* status);

// What cm_pl_letters takes from the posting engine besides the rows.
struct CmPlLetterInput {
  const char* invoice_row = nullptr;   // the invoice's first batch row (1393 bytes)
  const char* invoice_ext = nullptr;   // its extension block (plinv.m), or null
  const char* supplier_row = nullptr;  // 1369 bytes
  const char* supplier_ext = nullptr;  // 305 bytes, or null
  const CmPayCategory* category = nullptr;
  const char* category_code = "";
  double total = 0;             // the negated open amount of the invoice's item
  int items_handle = -1;        // plitem.m
  const char* hold = "";        // the item's hold status when the supplier has none
  const char* control = "";     // the control account
  const char* nl_group = "";    // the run's NL group number
  char item_flag = ' ';         // not kept: the item row has no place for it
  llist* bills = nullptr;       // the run's bill list
  int decimals = 2;
  const char* bank = "";        // the paying bank
  const char* vat_register = "";  // DA0370: register and type of the invoice
  const char* vat_type = "";
  const char* vat_protocol = "";
  const char* supplier_ref = "";
  const char* raise_date = "";  // empty: today
};

// Raises the bills of one invoice (see the file comment). Returns the
// number of bills written.
int cm_pl_letters(const CmPlLetterInput& in);

// Writes the installment schedule of a purchase open item (cmilett.m,
// ledger `ledger`): `item` is the new open item (plitem.m row), `item_ext`
// its extension block (payment category), `invoice_row`/`invoice_ext` the
// invoice's first batch row and extension block. A payment type that does
// not exist ends the run through the abort path ("payment_type_missing").
// Returns the number of lines written.
int cm_pl_letter_gen(const char* ledger, int decimals, const char* supplier_row,
                     const char* supplier_ext, const char* item, const char* item_ext,
                     const char* invoice_row, const char* invoice_ext);

// Writes the cross-reference pair of a bill and its invoice into plxref.m
// through `xref_handle`: invoice to bill ("INV") and bill to invoice
// ("COP"), both with `amount`. 1 when both were written.
int cm_pl_letter_xref_write(const CmPlLetter* bill, int xref_handle, const char* date,
                            double amount, const char* invoice_ref);
// The pair with `type` on both rows and the amount of the invoice's open
// item (the bill's amount when the item is missing).
int cm_pl_letter_xref_write2(const CmPlLetter* bill, int xref_handle, const char* type);
// The pair with `type` and `amount`.
int cm_pl_letter_xref_write3(const CmPlLetter* bill, int xref_handle, const char* type,
                             double amount);

// Erases every polttrm.m line whose first 18 characters equal `key`.
void cm_pl_order_installments_erase(const char* key, int handle);

// The status text (first 20 characters of its message) of the bill's status
// into `output` (21 bytes): "A", "U", "H", "D", "I", "C"; any other letter
// "not_yet_posted". Returns `output`.
char* cm_pl_letter_status(char* output, const CmPlLetter* row);

// Sets system key CMPLLTPOST to `value` (creating it when missing); while
// its row is locked "CMPLLTPOST_locked" pops up and the read is repeated (a
// bounded number of times in a run that cannot answer).
void cm_plltpost_next(const char* value);

}  // namespace tp

#endif  // TP_BILLS_PL_LETTERS_H_
