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

// Adds `*amount` to the committed value of the pb line behind order line
// `order_key` (order number 10 and line number). Stand-in until the pb order
// table is built: finds no order row and answers 0.
int pb_order_read(const char* order_key, double* amount);

// Resets the module state (a new run).
void pb_actuals_reset();

}  // namespace tp

#endif  // TP_PROJECTS_PB_ACTUALS_H_
