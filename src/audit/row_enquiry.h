// Row enquiry: one row of any table that the data dictionary describes,
// shown as a head (table name, description, a comment, the primary-key
// columns and values) over a paged list of its other columns with their
// values as text. From the list the user looks at one value in full, prints
// the row, follows the table's joins, and opens the row's audit history.
//
// Every screen here runs under module "au", application "tables", and gives
// the caller's application back when it returns.
#ifndef TP_AUDIT_ROW_ENQUIRY_H_
#define TP_AUDIT_ROW_ENQUIRY_H_

namespace fw {
struct DbDescription;
}  // namespace fw

namespace tp {

struct llist;
struct lb_browse;
struct AuditKeyRecord;

// Holds the table layer's trace window back for its life: the enquiry's
// screens read the audit tables as the enquiry, not as the traced program.
class AuditTraceHold {
 public:
  AuditTraceHold();
  ~AuditTraceHold();
  AuditTraceHold(const AuditTraceHold&) = delete;
  AuditTraceHold& operator=(const AuditTraceHold&) = delete;
};

// One column of the column list: name, value text. 102 bytes, keyed
// (unique) on the name.
struct ColValEntry {
  char column_name[21];
  char value[81];
};
static_assert(sizeof(ColValEntry) == 102);

// Sets up `list` (not yet created) as an empty column list.
void colval_list_create(llist* list);

// Shows `row` of the described table. With `head_flag` set the head is drawn
// first; with 1 the head form "Arow_head" is closed on leaving (2 leaves it
// to the caller). `history` "Y" offers F11 (row history) when auditing is on
// and the table is auditable. `decimals` (may be null or "") is the decimal
// places text numbers are shown with.
void audit_show_row(const fw::DbDescription& description, const void* row, int head_flag,
                    const char* history, const char* comment, const char* decimals);

// Opens "Arow_head" and shows the table, its description, `comment` and the
// key captions and key values of `key`.
void ShowRowHead(const fw::DbDescription& description, const AuditKeyRecord& key,
                 const char* comment);

// Fills `list` with every column that is not in the primary key: its name
// and its display text (80 characters; the "unknown_value" text when its
// type cannot be shown; period units of the resource tables as their text).
void BuildColValsFromRow(const fw::DbDescription& description, const void* row, llist* list,
                         const char* decimals);

// Reads the row of key `key_text` on key `key_index` (the table opened
// through the dictionary for reading, no lock, closed again). With
// `test_only` set answers whether it exists (-1 / 0). Otherwise shows it with
// audit_show_row (empty comment) or, when missing, pops up "no_current_row"
// (message choice 1) or "no_data_found" (any other); the answer is then
// whether it was shown.
int audit_row_read_show(const fw::DbDescription& description, int key_index, const char* key_text,
                        int head_flag, const char* history, const char* decimals,
                        int message_choice, int test_only);

// True when `name` is in the list of auditable tables; *table_number (may be
// null) gets its catalogue number. With `popup` -1 an empty name shows
// "blank_auditable_tab", a name not in the list "table_not_auditable". The
// list marks no table excluded, so `accept` changes nothing.
bool audit_table_check(const char* name, int accept, int* table_number, int popup);

// Describes table `name` and shows `row` with head and history allowed;
// "table_not_described" (name) when the dictionary has no such table.
void audit_show_row_by_name(const char* name, const void* row);

// The enquiry by table name: without a described table the user picks
// tables to browse until none is picked; a whole key 1 shows the single row;
// otherwise the table is browsed by the key (number text `key_number`,
// limited to the rows that begin with `key_text` when one is given).
void table_enquiry_by_key(const char* table, const char* key_text, const char* key_number);

// One column in full on "Aaudit_column" (with its previous value when one is
// given); waits for F9.
void audit_column_popup(const char* column, const char* value, const char* previous);

// Switches the browse between its small form and its big form
// ("Arow" <-> "Abig_row", "Aaudit_events" <-> "Abig_audit_events") and
// redraws it.
void audit_page_size_toggle(lb_browse* browse);
// Opens the browse's current form again (after another screen covered it).
void audit_browse_reopen(lb_browse* browse);
// The other form of `form` (see audit_page_size_toggle), into `out` (21 bytes).
void audit_toggle_form_name(const char* form, char* out);

// Prints the row on a new spool of kind `spool_kind`: the heading, the key
// and every other column.
void audit_row_print(const fw::DbDescription& description, const void* row, int spool_kind,
                     const char* comment, const char* decimals);

}  // namespace tp

#endif  // TP_AUDIT_ROW_ENQUIRY_H_
