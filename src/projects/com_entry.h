// The entry points through which the purchase module's requisition and
// order processing records, moves and withdraws commitments. Each takes a
// requisition or order (and sometimes one line), opens the commitment
// tables for it, does its work and closes what it opened; the interface
// programs of this package do not call them. Header rows: requisitions
// 1,083 bytes (poreq.m), orders 1,613 bytes (pohead.m).
#ifndef TP_PROJECTS_COM_ENTRY_H_
#define TP_PROJECTS_COM_ENTRY_H_

namespace tp {

// Records the commitments of every "P" and "S" line of the requisition;
// `kind` "R" its own commitments, "O" those of the order being made from
// it, whose lines are numbered from `first_order_line` ("P", "S" and "C"
// lines count, "C" lines with "dr" at position 17 do not). The header is
// stamped with `stamp`.
void com_post_requisition(const char* kind, char* header, int first_order_line,
                          const char* stamp, int recommit);
// Removes a document's history rows (both forms and the vote ledger) and
// its project commitments.
void com_withdraw_requisition(const char* header);
void com_withdraw_order(const char* header);
// The same for one order line (`line_reference`: order number 10, line 4).
void com_withdraw_order_line(const char* header, const char* line_reference);
// 1 after "ord_in_nlcom_file" when the order has currency history rows in
// its company, else 0.
int com_order_in_history(const char* header);
// Moves the order's currency history from `previous_company` into the
// header's company: 0 when that company already holds it, else 1.
int com_move_order_company(const char* header, const char* previous_company);
// Records the commitments of one order line.
void com_post_order_line(const char* header, const char* line, const char* link, int recommit,
                         char* conversion_text);
// Writes the requisition's NL commitment lines into nlpocom.m (and the vote
// ledger's), with values negated when `sign` is 0; rows are never
// overwritten: each takes the first free sequence.
void com_requisition_nl_lines(char* header, int sign, const char* stamp);
// Goods received under `receipt` on an order line made from requisitions:
// per cross-referenced requisition line the received value is spread over
// that line's splits as "G" rows of the order's currency commitments, then
// the line's outstanding values are recalculated.
void com_goods_received(const char* receipt, const char* header, const char* line,
                        const char* link, const char* ignored, int decimals, const char* ext);

}  // namespace tp

#endif  // TP_PROJECTS_COM_ENTRY_H_
