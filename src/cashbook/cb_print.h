// The stationery of the cash-book payment and receipt module: remittance
// advices, cheques (the amount in words, or one word per digit), PG payment
// forms and giro transfers, printed during a batch's posting run, with the
// alignment print before the run and the reprint question after it.
//
// The posting run owns a CbPrintRun for the run: it asks whether remittances
// are printed (print_rems), opens the outputs (spool_open), prints each item
// of the batch in key order (L20100) and closes the outputs (cb_print_close).
// The items are handed over as CbPrintItem records the caller fills from its
// batch rows, so the stationery does not depend on the row layout.
//
// Settings are read when the outputs are decided (prints_or_not): CBCHEQREM
// ("C" cheques without remittances, "B" cheques and remittances, "R"
// remittances), CHEQLANG ("YES": cheques carry the amount in words),
// CBSPLITCHQ ("YES": the whole and fractional parts in fields of their own),
// CBREMPRINT ("YES": the remittance heads carry COMPADDR1..COMPADDR6) and
// BASECURR (the currency printed when an item has none).
//
// Print forms (report definitions of the current application): 
// "remittance_header" and "remittance_form" on the remittance output,
// "cheque_form", "cheque_form2" or "pmgo_cheque" on the cheque output and
// "giro_form" on the giro output. A remittance page holds the number of
// detail lines given by the width of field "detail_lines" on
// "remittance_form" (kRemittanceLinesDefault when the form does not say).
#ifndef TP_CASHBOOK_CB_PRINT_H_
#define TP_CASHBOOK_CB_PRINT_H_

#include <string>
#include <vector>

namespace tp {

inline constexpr int kRemittanceLinesDefault = 30;
// Ten digit words of up to 8 characters.
inline constexpr int kDigitWords = 10;
inline constexpr int kDigitWordSize = 9;

// One line of a remittance: a nominal line of the item.
struct CbPrintLine {
  std::string date;       // the item's date as printed
  std::string type;       // "PMT" or "REC"
  std::string item;       // item number (payee or payer number)
  std::string reference;  // the item reference
  double amount = 0;
};

// One item of a batch as its stationery needs it.
struct CbPrintItem {
  std::string batch;      // batch number
  std::string reference;  // item reference
  std::string payee;      // payee number (the addressee's account)
  std::string name;       // payee name
  std::string name2;      // second name line of the cheque
  std::string address[4];
  std::string date;       // payment date, dd/mm/yyyy (or dd/mm/yy)
  double amount = 0;      // the item total, in the item's currency
  int decimals = 2;       // the currency's decimals
  std::string currency;   // the bank's currency code ("" or "LOCAL": base)
  std::string language;   // the currency's cheque language
  std::string cheque_no;  // the cheque number as printed ("" when none)
  std::string account;    // the paying bank account ("by_order_of")
  // Bank details of a transfer.
  std::string bank_account;
  std::string sort_code;
  std::string bank_name;
  std::string branch;
  std::string town;
  std::vector<CbPrintLine> lines;
};

// The state of one posting run's stationery.
struct CbPrintRun {
  char type = 'C';           // payment type: 'C', 'M', 'T', 'P'; 'R' receipts
  char rem_answer = 'Y';     // the answer to "rem_print"
  // Settings (prints_or_not).
  char cheqrem = 'B';
  bool cheqlang = false;
  bool splitchq = false;
  std::string company_lines[7];  // company name, then COMPADDR1..6 with CBREMPRINT
  std::string base_currency;
  // What is printed.
  bool cheques = false;      // a cheque output (cheques and PG payments)
  bool remittances = false;  // the remittance output
  bool giros = false;        // the giro output
  // Outputs (-1: not open).
  int cheque_spool = -1, cheque_out = -1;
  int rem_spool = -1, rem_out = -1;
  int giro_spool = -1, giro_out = -1;
  int detail_lines = kRemittanceLinesDefault;  // detail lines per remittance page
  int page = 0;              // page of the current remittance
  int lines_on_page = 0;     // detail lines on the current page
  int items = 0;             // items printed
  int voided = 0;            // cheques voided by remittance pages
  int errors = 0;            // cheques whose words could not be written
};

// Asks the field "rem_print" (S1, "Y" by default, upper-cased, heading
// "remittance_print") on the current form until it holds "Y" or "N" and
// keeps the answer in the run. Payments only, and not when CBCHEQREM is "C".
// Returns 1, or 0 when the user abandoned with function key 1.
int print_rems(CbPrintRun* run);

// Reads the settings and decides the outputs from CBCHEQREM, the payment
// type and the answer to "rem_print": a cheque output for cheques and PG
// payments unless CBCHEQREM is "R"; the remittance output with "B" or "R"
// when the answer is "Y" (payments only); the giro output for transfers.
void prints_or_not(CbPrintRun* run);

// Opens the outputs prints_or_not decided, with their forms taken into use.
// Returns 1, or 0 when an output cannot be opened (the others are closed).
int spool_open(CbPrintRun* run);

// Closes every open output of the run.
void cb_print_close(CbPrintRun* run);

// The remittance, cheque or giro of one item: the remittance pages (head,
// one detail line per nominal line, a total per page; every page but the
// last voids a cheque) and the item's cheque or giro.
void L20100(CbPrintRun* run, const CbPrintItem& item);

// The head of a remittance page: company lines, the addressee and today's date.
void L20140(CbPrintRun* run, const CbPrintItem& item);

// The detail lines of an item, breaking pages when a page is full.
void L20150(CbPrintRun* run, const CbPrintItem& item);

// The total line of a remittance page: page number ("%6d"), cheque number,
// `amount` rounded to the item's decimals, and the currency.
void L20160(CbPrintRun* run, const CbPrintItem& item, double amount);

// The cheque (or PG payment form) of an item, or for transfers its giro.
// With CHEQLANG "YES" and words that cannot be written (no language file,
// words that do not fit) the lines are asterisks and syslog_error records
// the batch, payee, amount, language and account.
void L20170(CbPrintRun* run, const CbPrintItem& item);

// A voided cheque: every amount, word and digit field, the payee and the
// date filled with asterisks to their widths.
void L20180(CbPrintRun* run);

// The ten digit words of `amount` at `decimals`: its ten integer digits
// (leading zeros; a blank counts as 0) from the thousand-millions digit to
// the units, each the text of message "word_0".."word_9" cut to 8
// characters. Any other character counts as 0 too.
void cheq_digit_words(double amount, int decimals, char words[kDigitWords][kDigitWordSize]);

// The cheque amount fields: "cheque_amount" (the amount in figures, the
// decimal point as "-" for PG payments), the digit fields
// "thousand_millions".."units" and "pence" from `words` and `pence`.
// For PG payments "ten_millions".."units" are filled to their widths
// (line numbers 1 to 8); for cheques nothing is filled. Appends pairs of
// field name and value to `fields`.
void money_fields(const CbPrintRun& run, const char* amount, const char words[kDigitWords][kDigitWordSize],
                  const char* pence, std::vector<std::pair<std::string, std::string>>* fields);

// The alignment print before a run: a sample of each stationery of the run
// with every field filled with asterisks (for PG payments filled to the
// fields' widths with the cheque fill text). Each output is closed after
// its sample. Returns 1, or 0 when an output cannot be opened.
int test_print(CbPrintRun* run);

// After a run: shows "check_prints" and waits for a key. Returns the key.
int repeat_print(CbPrintRun* run);

}  // namespace tp

#endif  // TP_CASHBOOK_CB_PRINT_H_
