// Helpers of the purchase-invoice posting engine that work on one batch row
// or one open item: the analysis codes of a distribution line, the currency
// conversion a batch row carries in its extension row, and the currency
// extension row of a new open item.
#ifndef TP_POSTING_PLIPST_SUPPORT_H_
#define TP_POSTING_PLIPST_SUPPORT_H_

#include <set>
#include <string>

#include "foundation/currency.h"

namespace tp {

// The number of distribution line `slot` (0-9) of batch row `row_number`
// (1 for "/001") within its document: 10 x (row - 1) + slot, the numbering
// under which the purchase-invoice import keeps the lines' analysis codes
// (0 for the first line of a document).
int plipst_line_number(int row_number, int slot);

// The keys (kAnalKeyLength characters) of the line analysis rows of one
// document, `part1` and `part2` as anal_key takes them, in the current
// ledger's analysis table: read in one pass over the document's part of the
// table, since most documents have none and a line without a row then needs
// no read of its own. Empty when the table is not open. Both invoice
// posting engines use it.
std::set<std::string> anal_document_keys(const std::string& part1, const std::string& part2);

// The analysis codes of line `line` of the document of `supplier` and
// `invoice`: the codes the purchase ledger's analysis table keeps for the
// line, each blank one replaced by the document's header code. `keys` are
// the document's analysis row keys (anal_document_keys): a line whose key is
// not among them has no row and takes the header codes unread.
// REQUIRES: the purchase ledger's analysis table is the current one
// (anal_table("pl", 1, ...)).
void plipst_line_anal(const std::string& supplier, const std::string& invoice, int line,
                      const std::set<std::string>& keys, const std::string header[3],
                      std::string codes[3]);

// The purchase ledger's analysis table made the current one: operation 1
// opens it (open mode `argument`), 3 selects it. Returns its handle.
int plipst_anal_table(int operation, int argument);

// Fills `conv` with the conversion of batch row `row` (1393 bytes, its key
// first) into `base_currency`: the two rates and operators of the row's
// extension row in "plinve.m" (read through `plinve`, an open handle), the
// row's currency and its posting date. A row without a currency, or without
// an extension row, clears the record. True when the record was filled.
bool plipst_row_conversion(int plinve, const char* row, const std::string& base_currency,
                           cur_conv* conv);

// Writes the currency extension row of open item `item_key` (18 characters)
// into "pliteme.m" through `pliteme` (open for update): the rates and
// operators of `conv`; an existing row is rewritten. False when neither
// succeeds.
bool plipst_item_conversion_write(int pliteme, const char* item_key, const cur_conv& conv);

// Writes (or rewrites) the currency details row of open item `item_key`
// into "plitemmc.m" through `plitemmc` (open for update): the item's
// currency, its transaction and outstanding transaction amounts, and the
// fixed-rate flag ("F" when the rate between the base currency and the
// item's currency is fixed at `date`, else " "). False when neither the
// write nor the rewrite succeeds.
bool plipst_item_currency_write(int plitemmc, const char* item_key, const std::string& currency,
                                double trans, double os_trans, const std::string& base_currency,
                                const std::string& date);

// The currency details of an advance `item_key` that keeps `os_trans` of
// its transaction amount `trans` outstanding: when its "plitemmc.m" row has
// the currency flag "Y", the outstanding amount in the item's own currency
// becomes the same share of its own-currency amount, rounded to that
// currency's decimals (0 when nothing stays outstanding). A row without the
// flag, or no row, is left alone (true). False when the row cannot be
// rewritten.
bool plipst_item_currency_os(int plitemmc, const char* item_key, double os_trans, double trans);

}  // namespace tp

#endif  // TP_POSTING_PLIPST_SUPPORT_H_
