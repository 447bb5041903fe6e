// The purchase-invoice tax lines: the VAT-register lines of a posted purchase
// invoice, one register record per used line slot (net amount of goods
// lines, VAT amount of VAT lines), summed by the VAT-register list and
// written when the document is done.
#ifndef TP_POSTING_TAX_LINES_H_
#define TP_POSTING_TAX_LINES_H_

#include <vector>

namespace tp {

// Writes the register lines of document `doc_key` (24 characters) read from
// the purchase-invoice batch through `batch` (an open handle of "plinv.m"),
// with VAT year and period `year` and `period`. `number_mode` 1 files the
// lines under our reference (indicator "O"), else under the supplier's
// invoice number ("I"). `reverse` set writes the reverse-charge types
// ("RI0", "RC0") with the amounts negated. `protno` and `protno2` are the
// document's protocol numbers of its register and its normal register
// (switch DA0370). With `from_history` set the rows are those of the
// document's latest registration in the register history ("plreghst.m",
// with its extension rows) instead of the batch (`batch` is then not used):
// a changed registration's lines are taken back with `reverse` set. Under
// switch DA0370 with `split` set the lines are split over the invoice's
// bills (vatreg_pl_bill_split, with `bill1` and `bill2` as the base and
// transaction decimals) before they are written. Returns -1 when every line
// was written, 0 when a line failed or the document cannot be read.
//
// `held` (may be null) are the document's batch rows as the caller read them
// in this transaction, in key order, each of the batch row length: when
// given (and `from_history` is 0) the lines are taken from them instead of
// reading the batch again, unless the lines need the rows' extension
// columns (switch DA0370 with extension columns defined for the batch),
// which only a read of the batch gives.
int cevat_pl_lines(const char* doc_key, const char* year, const char* period, int multi_company,
                   int batch, int number_mode, int reverse, const char* protno,
                   const char* protno2, int from_history, int split, int bill1, int bill2,
                   const std::vector<std::vector<char>>* held = nullptr);

// The protocol numbers of document `doc_key` of the purchase-invoice batch
// (`batch`, an open handle of "plinv.m") under switch DA0370: a document
// that names no VAT register takes none (1, numbers empty); a register of
// type "C" with a second, different register numbers both together; any
// other register numbers the first (the second number of a "C" document
// naming one register twice equals the first). `check_date` refuses a
// document dated before a register's last date. `protno` and `protno2` (11
// bytes each) receive the numbers, `reg` and `reg2` (4 bytes each) the
// registers. 1, or 0 when a number was refused.
int cevat_pl_protocols(int batch, const char* doc_key, const char* date, int check_date,
                       char* protno, char* protno2, char* reg, char* reg2);

}  // namespace tp

#endif  // TP_POSTING_TAX_LINES_H_
