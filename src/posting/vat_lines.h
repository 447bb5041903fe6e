// The invoice-line VAT analysis shared by the invoice imports: before an
// imported invoice goes into its batch table, its VAT lines are replaced by
// lines computed from its goods lines, one per VAT code, with the code's
// account and rate and the VAT summed per code (rounded once per code, never
// the sum of rounded lines).
//
// The routine does not know the caller's tables: the caller keeps the
// document's lines in a work table of its own, in pages of ten line slots,
// and hands over six operations with which the routine reads, rewrites and
// adds pages (InvoiceLineHooks). One document at a time; not re-entrant.
#ifndef TP_POSTING_VAT_LINES_H_
#define TP_POSTING_VAT_LINES_H_

#include "foundation/currency.h"

namespace tp {

// One page of a document's lines as the hooks exchange it. A slot is in use
// when its account is not blank.
struct InvLinePage {
  char page_key[33];           // document key (24), "/", page number (3)
  char currency[4];            // document currency; blank: base currency
  char codes[10][18];          // nominal account of each slot
  char descriptions[10][32];
  char types[10][2];           // "G" goods, "V" VAT, "D"/"C" VAT transfer lines
  char vat_codes[10][4];
  char projects[10][12];       // job code of each line
  char expenses[10][12];       // expense code of each line
  double values[10];           // amount in the document currency
  double base_values[10];      // amount in the base currency
  double rate;                 // the document's rate; 0 counts as 1
  double vat_rates[10];        // VAT rate of a VAT line
  double non_rec_trans[10];    // non-recoverable VAT (DA0370)
  double non_rec_loc[10];      // the same in the base currency (DA0370)
  double vat_basis[10];        // VAT basis of a code of VAT type "C" (DA0483)
  cur_conv conv;               // the document's conversion record (DA0659)
};

// The six invoice-line hooks, in this order; `page` is an InvLinePage.
struct InvoiceLineHooks {
  // Reads the next page of the document; 1, or 0 at the end.
  int (*next)(int handle, void* page);
  // Stores the page under its page key (a key not found stores nothing).
  int (*rewrite)(int handle, void* page);
  // Adds the page as a new row, taking the rest of the row from the row of
  // `pattern_key`.
  int (*write)(int handle, void* page, const char* pattern_key);
  // "%-24.24s/%03d" of a document key and a page number.
  void (*key_make)(char* destination, const char* doc_key, int page);
  // The document key (first 24 characters) of a page key.
  void (*key_copy)(const char* page_key, char* destination);
  // The page number of a page key, also stored in *number.
  int (*key_seq)(const char* page_key, int* number);
};

// Replaces the VAT lines of document `doc_key` in the work table
// `vat_table` (positioned with a direct read of the document key) by one
// line per VAT code of its goods lines: account (its first character
// replaced by `account_letter` when given), type "V", the code, R(sum of
// amount x rate / 100) at `decimals` places, the rate, and the base amount.
// Free slots are filled first; new pages follow the last one. Old "V", "C"
// and "D" lines are cleared. With discount flag "NO" and a goods total, each
// amount is first reduced by discount / goods total x amount.
// `charge_nonrec`, `round_arg`, `round_mode`, `contra_mode` and
// `default_account` work under switch DA0370 ("C" adds contra lines, "P"
// posts VAT lines to the pending account).
// Returns 0; -1 when a VAT code of a goods line is not in "cevat.m" (its VAT
// counts at rate 0 and the caller refuses the document).
int vat_write_lines(int vat_table, int decimals, int cevat, const char* account_letter,
                    const char* doc_key, double goods_total, double discount,
                    const char* discount_flag, int charge_nonrec, int round_arg,
                    const char* round_mode, const char* contra_mode, const char* default_account,
                    const InvoiceLineHooks* hooks);

// The same analysis in check mode: sums the VAT lines entered per code,
// compares them with the VAT computed from the goods lines and pops up each
// difference ("vat_check_incorrect", "contra_vat_incorrect",
// "non_rec_check_fail"), or "vat_check_success". Returns 0; -1 as above.
// When `differences` is given it receives 1 when a difference was shown,
// else 0.
int vat_check_totals(int vat_table, int decimals, int cevat, const char* doc_key,
                     double goods_total, double discount, const char* discount_flag,
                     int charge_nonrec, int round_arg, const char* round_mode,
                     const char* contra_mode, const char* default_account,
                     const InvoiceLineHooks* hooks, int* differences = nullptr);

}  // namespace tp

#endif  // TP_POSTING_VAT_LINES_H_
