// Project actuals posting to pb lines: the project postings hand a posting's
// quantity and value to pb_actuals_post, which adds them to one pb line of
// the project's current version: the line the posting names when it may take
// actuals, else an automatic line for the posting's source ("PBPOST" +
// source), found or created under a parent line or the version's root list.
// Failures are logged through pb_post_log and answered 0; nothing already
// written is undone. Everything runs inside the caller's transaction.
#ifndef TP_PROJECTS_PB_ACTUALS_H_
#define TP_PROJECTS_PB_ACTUALS_H_

namespace tp {

// pb line detail row (pbldet.m) fields this unit reads or writes.
namespace pbdetrow {
inline constexpr int kRowLength = 662;
inline constexpr int kStatus = 17;
inline constexpr int kProject = 19;
inline constexpr int kLineType = 40;
inline constexpr int kReference = 42;
inline constexpr int kDescription = 76;
inline constexpr int kExpGroup = 186;
inline constexpr int kExpCode = 197;
inline constexpr int kExpPrefix = 218;
inline constexpr int kUnitCode = 261;
inline constexpr int kPurpose = 358;
inline constexpr int kAutoValue = 518;
inline constexpr int kAutoQty = 526;
inline constexpr int kActualValue = 582;
inline constexpr int kActualQty = 590;
}  // namespace pbdetrow

// Posts `quantity` and `value` of a posting to `project` with
// expense/revenue code `code` and `source` (2 characters): to the line
// `named` (9) when pb_line_is_target, else to the automatic line under
// `parent` (9) or the version's root list. -1 posted, 0 not posted (a
// project without a pb version is neither posted nor logged).
int pb_actuals_post(const char* project, const char* code, const char* source, const char* named,
                    const char* parent, double quantity, double value);
// The code (9) of the line the last posting chose.
const char* pb_actuals_last_code();
// True when `line` may take the current posting directly.
bool pb_line_is_target(const char* line);
// -1 when the detail's actual value or quantity (8 decimals) is not zero;
// otherwise 1 when prtrpb.m holds a transaction of the line, else 0.
int pb_line_has_actuals(const char* detail);
// Adds the posting to the line (its detail row read with lock; a locked row
// is not waited for). -1 posted, 0 after logging the failure.
int pb_line_post(const char* line);
// Finds or creates the automatic line of the posting's source (purpose:
// the first 22 characters of "PBPOST" + source) under the parent line
// `parent` (when it may take one) or in the root list `root` (9) of the
// version row, and posts to it.
int pb_auto_line_post(const char* parent, const char* root, char* version_row);
// Logs one failure of the current posting in the run log.
void pb_post_log(const char* message_id, const char* argument);

// The start date of period "yypp" in the calendar FINPERCAL into `date`
// (9 bytes); -1 when found, else 0.
int finper_to_date(const char* period, char* date);

// pb order operations on the pb line behind an order row: `kind` "P", "W"
// or "R"; `order_key` the order number (10) followed by the order line
// number as text (blank is 0). Operations: 0 ordered value + amount; 1
// delete the order row, then (unless kind "W" with a line number) ordered
// value - amount, order flag "n", order text cleared; 2 *amount := ordering
// base amount - ordered value; 3 actual value + amount; 4 actual quantity +
// amount; 5 `order_key` receives the line's code and version (12); 9
// committed value + amount; 6-8 nothing. -1 when the order row and its pb
// line were found and the operation done, else 0.
int pb_order_line_op(const char* kind, char* order_key, double* amount, int operation);
// Operation 2.
int pb_order_remaining(const char* kind, char* order_key, double* amount);
// Operation 9, kind "P": the commitment change of an order line.
int pb_order_read(const char* order_key, double* amount);
// A purchase-order line as its pb line's actuals take it: the caller (the
// order programs) fills it from its own order line row, whose layout this
// package does not keep.
struct PbOrderLine {
  char order[11];     // the order number
  char line[5];       // the order line number as text
  double quantity;    // the line's first order quantity
  double unit_price;  // its unit price
};
// Adds the order line's quantity (operation 4) and, when its order row was
// found, quantity x unit price as value (operation 3); kind "P", key the
// order number (10) and the line number (4). -1 when both were added.
int pb_order_qty_price_add(const PbOrderLine* line);
// A works order as its pb line's actuals take it: the caller (the works
// order programs) fills it from its own order row.
struct PbWorkOrder {
  char order[11];   // the order number
  double quantity;  // the quantity made
  double costs[4];  // the order's four cost amounts
};
// Adds the order's quantity (operation 4) and, when its order row was found,
// the sum of its four costs as value (operation 3); kind "W", key the order
// number followed by four blanks (no line number). -1 when both were added.
int pb_order_cost_add(const PbWorkOrder* order);
// Moves the first order row of kind "R" under `requisition` to order
// `order`, kind "P" (a row locked elsewhere shows "pb_order_locked" and is
// read again). -1 when moved.
int pb_order_requisition_to_po(const char* requisition, const char* order);
// The code (9, into `line`) of the first pb line with `reference`, line type
// "4", class "C" and `project`. -1 when found.
int pb_line_find_by_ref(const char* project, const char* reference, char* line);
// The posting that pb_line_add_actuals_by_ref adds.
struct PbActuals {
  char project[21];
  double quantity;
  double value;
};
// Adds the posting's value and quantity to the actual value and quantity of
// the first line whose reference is `reference` (22), of line type "4" and
// the posting's project. -1 when a line took it, else 0.
int pb_line_add_actuals_by_ref(const char* reference, const PbActuals* posting);

// An invoice line as its pb posting link takes it: the caller (the order
// invoice entry) fills it from its own line.
struct PbInvoiceLine {
  char project[21];
  char expense[21];    // expense/revenue code
  char order[11];      // the order number of the line's order line
  char order_line[5];  // that order line's number as text (blank is 0)
  double amount;
};
// Writes the pbpost.m row "PI%-4.4s%-18.18s/%03d%04d" of `text`,
// `reference`, `page` and `line` for an invoice line whose project is set,
// whose expense/revenue code exists and is not of type "R", and whose
// project has a pb version: the pb line of its order line (kind "P") and the
// line's amount. The write's result (1 / 0); 0 when a condition fails.
int pb_post_write_pi(const char* text, const char* reference, int page, int line,
                     const PbInvoiceLine* invoice_line);
// Writes the pbpost.m row keyed by the key (32) of stock movement row
// `movement` (stprtr.m: type at 34, project at 104, expense/revenue code at
// 126) under the same conditions. A movement of type "F" records the pb line
// of the order line `order_key` (kind "W") at 34; types "F" and "Z" the pb
// line of the order's row without line number at 44; other types no pb
// line. The write's result (1 / 0); 0 when a condition fails.
int pb_post_write(const char* movement, const char* order_key);

// Stores in the pbpost.m row of `key` the journal line that carries it:
// "%-10.10s%4.4s%04d" (journal, blanks, line) on the first page, else
// "%-10.10s/%03d%04d" (journal, page, line), page = (line - 1) / lines per
// page (10 with the SQL row layout, 30 with the native one). The write's
// result (1 / 0).
int pb_post_set_journal_line(const char* key, const char* journal, int line);

// Resets the module state (a new run).
void pb_actuals_reset();

}  // namespace tp

#endif  // TP_PROJECTS_PB_ACTUALS_H_
