// Table browse by key: a browse over the rows of any table that the data
// dictionary describes, in the order of a chosen key, with its columns laid
// out from the dictionary. F8 (and F9 when only viewing) shows the row in
// the row enquiry; F2 asks for a key to start from.
#ifndef TP_AUDIT_TABLE_BROWSE_H_
#define TP_AUDIT_TABLE_BROWSE_H_

namespace fw {
struct DbDescription;
}  // namespace fw

namespace tp {

struct lb_browse;
struct AuditKeyRecord;

// Options of a browse; every field may be left empty.
struct TableBrowseOptions {
  char title[80];        // blank: "browse_rows_title" with table name and description
  char row_heading[80];  // the comment handed to the row display
  const char* decimals;  // decimals of double columns (digits; default 2)
  int (*row_filter)(const char* row);  // non-zero shows the row
  int (*empty_browse)();  // run when nothing is there to show; non-zero leaves
  const char* range_low;   // key range, used when both ends are given
  const char* range_high;
  int no_row_display;  // non-zero: F8 and F9 show no row
  // The related-rows context: the caller's browse, its table and row, and
  // the comment of its head, redrawn (audit_row_redraw) after each row shown.
  lb_browse* related_browse;
  const fw::DbDescription* related_description;
  const void* related_row;
  const char* related_comment;
};

// Browse modes.
inline constexpr int kBrowseView = 0;
inline constexpr int kBrowseSelect = 1;

// Browses the described table by key `key_number` (0: the user picks the key
// unless the table has only one) through `handle` (-1: opened here for
// reading and closed at the end), from `start_key` (key length; may be null)
// or else the key of `start_row` (may be null). Mode 0 views rows, 1 selects
// one, 2 or more lets the user mark up to that many. Returns 1 when a row was
// chosen: its key goes to `start_key` and the row to `start_row` when they
// are given. Pop-ups "file_not_available", "browse_invalid_index",
// "invalid_dbkey" end it with 0.
int table_browse_by_key(const fw::DbDescription& description, int handle, int key_number,
                        char* start_key, char* start_row, int mode,
                        const TableBrowseOptions* options);

// Browses the key values the audit trail recorded for the described table
// (its audit key table), from the key in `record`: one column per
// primary-key column; only keys whose event exists and does not open a group,
// each key once where the key table holds the whole primary key. 1 when one
// was chosen with F9: `record` then holds its table name and key values, its
// audit reference cleared. Pop-up "file_not_available" when the table has no
// audit key table that can be read.
int BrowseAuditKey(const fw::DbDescription& description, AuditKeyRecord* record);

// Views table `name` by a key the user picks; "table_not_described" when the
// dictionary has no such table.
void table_browse_by_name(const char* name);

}  // namespace tp

#endif  // TP_AUDIT_TABLE_BROWSE_H_
