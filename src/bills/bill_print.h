// Printing of the bills a run raised, and amounts in words.
//
// Each new bill is entered in the run's pap table ("pap%d.t", a work table
// in the directory of OPFILESDD for sales invoices and orders, RBFILESDD for
// contract charges, SBFILESDD for service charges) under one of fifteen
// print jobs; after the run every job is printed with its letter form
// ("print_letter0" for job 00, "print_letter1" for 01-12, "print_letter2"
// for 13, "print_letter3" for 14), one filled form per bill, and the table
// is dropped.
#ifndef TP_BILLS_BILL_PRINT_H_
#define TP_BILLS_BILL_PRINT_H_

#include <functional>
#include <string>

#include "bills/sl_letters.h"

namespace tp {

#pragma pack(push, 1)
// A pap row (16 bytes).
struct CmPapRow {
  char job[2];        // "%02d", "00".."14"
  char letter_no[10]; // the bill number
  char zero[2];
  char medium;        // the payment type's medium flag ("R": magnetic tape)
  char end;
};
static_assert(sizeof(CmPapRow) == 16);
#pragma pack(pop)

// Pap holders of kind "S"/"I" (op), "R" (rb) and "B" (sb): operation 1
// opens table `name` with `mode` (mode 2: waits through "papfile_locked"
// while another user holds it), 2 closes, 3 returns, 4 sets.
int cm_pap_op_handle(const char* name, int op, int mode);
int cm_pap_rb_handle(const char* name, int op, int mode);
int cm_pap_sb_handle(const char* name, int op, int mode);
// Creates or drops the pap table `name` of the kind.
int cm_pap_create(char kind, const char* name);
int cm_pap_drop(char kind, const char* name);
// The holder of the kind.
int cm_pap_handle(char kind, const char* name, int op, int mode);
// Reads the row of `key` (job and bill number). 1 found.
int cm_pap_read(char kind, const char* key, int lock, CmPapRow* row);
// The next row of job `job`. 1 while it belongs to the job.
int cm_pap_next(char kind, const char* job, int lock, CmPapRow* row);
// "1" writes, "2" rewrites when the stored row differs, "3" erases the
// current row. 1 on success.
int cm_pap_write(char kind, const CmPapRow* row, const char* operation);

// Fills `header` with the fields of sales order `order_no` that a printed
// bill shows (the order entry keeps the order header's layout, so the
// program that prints bills of orders supplies them). False when it has
// none for the order.
using CmOrderHeaderSource =
    std::function<bool(const std::string& order_no, CmOrderHeader* header)>;

// Prints the bills of pap table `name` of kind `kind`, each job into its
// own spool (or, with the bills module, a caller's spool `spool` >= 0 and
// CMSEPLETT "NO", into that one); drops the table. -1 when the table was
// processed, 0 when the name is blank or it cannot be opened. `orders`
// (kind "I", may be null) supplies the orders' fields.
int cm_letters_spool(const char* name, const char* kind, int spool,
                     const CmOrderHeaderSource* orders = nullptr);
// Prints one bill of `row` for job `job` on `spool`. -1 printed, 0 when the
// bill (or, for kind "I", its order) does not exist. Without the bills
// module a bill of an order (kind "I") takes the order's charges text and
// payment method from `orders` (blank without it).
int cm_letter_print(const char* job, const char* kind, const CmPapRow* row, int spool,
                    int callers_spool, const CmOrderHeaderSource* orders = nullptr);
// The letter form of a job.
const char* cm_letter_form(const char* job);
// Starts the job's letter form and its "_cont" form on `spool` (the first
// letter form of the process also prints "header_details"); `form` (at
// least 16 bytes) receives the form's name.
void cm_letter_forms_open(const char* job, int spool, char* form);
// Ends both forms of the job.
void cm_letter_forms_close(const char* job);

// The values one letter form receives.
struct CmLetterValues {
  std::string letter_no, city, amount_text, invoice_date, due_date;
  std::string words[2];
  std::string cust_code;
  // Newer currency tables (DA0659): the customer's currency (the base
  // currency when blank and the customer asks for it) and alternative one.
  bool currencies = false;
  std::string currcode, alt_currcode;
  // Bank name, two address lines, bank code, branch, account, control digit.
  std::string bank[7];
  std::string document;
  std::string customer[5];
  std::string company[5];
  bool show_charges = false;
  std::string charges;
  std::string raise_date, reference, status;
  char medium = '\0';
  // Fiscal values, declared while a legal-paper type is set; the order's
  // (and the fiscal records') stay blank unless the bill is for an order.
  bool legal_paper = false;
  std::string series_no, cust_pay_meth, ord_pay_meth;
  std::string transit_code, use_code, mode_of_tran, del_state;
  std::string fed_gov_id, state_gov_id;
  std::string nature_of_op, desc_of_op;
};
// Declares the print fields of `v` (numbered from 1; a field whose
// condition does not hold is left out). Returns the number declared.
// REQUIRES: `v` stays alive until the fields are printed.
int cm_letter_fields(const CmLetterValues& v);

// `amount` in words from message texts (at most 118 characters) into
// `output` (119 bytes). Amounts outside 0 .. 999,999,999.99 give asterisks.
char* cm_amount_words(double amount, char* output);
// The words of one three-digit group (hundreds, tens, units parts).
void cm_words_group(const char* group, std::string parts[3]);

// The number of bills printed by the last cm_letters_spool per job (tests).
int cm_letters_spool_count(int job);

}  // namespace tp

#endif  // TP_BILLS_BILL_PRINT_H_
