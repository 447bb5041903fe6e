// Stored enquiries: named, data-driven screen dialogues over tables that the
// data dictionary describes. A definition is a header row (ceenqh.m), one row
// per window (ceenqw.m) and one row per selection column (ceenqc.m). A window
// pairs a selection form, where the user types selection values for columns
// of the window's table, with a browse form, where the matching rows are
// paged through. Windows are visited in sequence order; a later window can be
// restricted by the current row of an earlier one, and windows can call
// further windows or other enquiries.
//
// A definition is loaded and checked whole before anything is shown, lives
// for one run and is freed when the run ends; nothing of a run is written
// back to the definition tables.
#ifndef TP_AUDIT_STORED_ENQUIRIES_H_
#define TP_AUDIT_STORED_ENQUIRIES_H_

namespace tp {

// Longest selection text.
inline constexpr int kEnqSelectionLength = 78;

// The call of an enquiry. Callers clear it and fill what they use.
struct EnqCall {
  char enquiry_name[21];
  const char* caller_row;  // a row of the enquiry's related table, or null
  char table_name[21];     // the table the enquiry's related table must be
  char mode;               // 'E' normal, 'T' load and check only, 'S' selections unchecked
  int lock;                // non-zero: the header is read with lock while loading
  int notice_kind;         // 1 "enq_please_wait", 2 "searching", other none
  char return_table[21];   // the window of this table accepts a row with F9
  char* accepted_row;      // receives the accepted row (may be null)
  char* value1;            // value 1 text (79 bytes; may be null)
  char position_column1[21];
  char return_column1[21];
  char* value2;  // value 2 text (79 bytes; may be null)
  char column2[21];
  int no_rows_suppressed;  // non-zero: no "no_records" on an empty accepting window
};

// Runs the enquiry of `call`. 0 when it was not run (its message has been
// shown); otherwise 1, except that with a return table and no row accepted
// the answer is 0. Pop-ups "enquiry_blank", "enquiry_locked",
// "enquiry_missing", "passed_wrong_table", and the definition error pop-up.
int enq_run(EnqCall* call);

// Lets the user pick an enquiry: `excluded` (may be null) is never offered;
// an enquiry without a related table only with `include_unrelated`; else one
// whose related table is `table` (null: any). 1 with the name in `name`
// (21 bytes) on F9, 0 when abandoned.
int enq_choose(char* name, const char* title, const char* table, int include_unrelated,
               const char* excluded);

}  // namespace tp

#endif  // TP_AUDIT_STORED_ENQUIRIES_H_
