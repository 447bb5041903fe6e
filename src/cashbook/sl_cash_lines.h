// Sales-ledger cash posting: the lines it writes into its posting files -
// nominal detail lines from the posting-totals entries (origin "SC" for
// receipts, "SR" for refunds) with their HEADER lines, and the cash-book
// lines ("S/L") of each document or of the whole batch.
#ifndef TP_CASHBOOK_SL_CASH_LINES_H_
#define TP_CASHBOOK_SL_CASH_LINES_H_

#include <cstdio>
#include <string>

#include "cashbook/cb_posting.h"

namespace tp {

// Writes one cash-book posting-file line (and nothing when `file` is null).
void slcash_cb_line(FILE* file, const CbPostingLine& line);

// The HEADER line of a nominal posting file: "HEADER", `reference` (10),
// `date` (8), `description` (20), the flags "N", `year_flag`, "Y" and
// blank, and the NL group number (10).
std::string slcash_header_line(const std::string& reference, const std::string& date,
                               const std::string& description, char year_flag,
                               const std::string& group_no);

}  // namespace tp

#endif  // TP_CASHBOOK_SL_CASH_LINES_H_
