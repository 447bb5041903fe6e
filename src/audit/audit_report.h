// Audit report: for a range of primary keys of one table, the table's
// current rows, or the audit events recorded for those keys with their saved
// column values and notes, filtered by date, user, program option, audit
// reference, special-event name, event kind and group kind. Spooled through
// the print forms "Aaudit_print_heading", "Aaudit_print_event" and
// "Aaudit_print_column".
#ifndef TP_AUDIT_AUDIT_REPORT_H_
#define TP_AUDIT_AUDIT_REPORT_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace fw {
struct DbDescription;
}  // namespace fw

namespace tp {

struct AuditKeyRecord;
struct AuditEventRecord;

// The selection of a report, filled by the caller. Texts are NUL-terminated;
// the Y/N fields are one letter.
struct AuditSelection {
  char kind[4];  // "E" enquiry, "R" report; selections print for these only
  char table_name[21];
  const fw::DbDescription* description;
  char* record;        // a buffer of the table's record length
  int table_handle;    // open handle of the table, or -1
  int catalogue_number;  // of the audited table, or -1
  char comment[79];
  char decimal_places[3];
  int audit_date;       // from (day number)
  int audit_date_end;   // to (0 = open)
  char audit_user[9];
  char audit_user_end[9];  // empty = open
  char option_name[21];
  char option_name_end[21];
  char audit_reference[13];
  char audit_reference_end[13];
  char event_name[11];
  char event_name_end[11];
  char audit_add[2];
  char audit_change[2];
  char audit_delete[2];
  char audit_batch_delete[2];
  char special_events[2];
  char single_events[2];
  char super_events[2];
  char sub_events[2];
  char show_unchanged_col[2];
  char current[2];
  char report_header[21];
  char run_in_background[2];
};

// Field names and texts, printed or put on a form.
using AuditFields = std::vector<std::pair<std::string, std::string>>;

// Prints the report: between `lower` and `upper` (null: `lower` alone), with
// the force flag admitting events that histories leave out.
void SpoolAuditReport(AuditSelection* selection, const AuditKeyRecord& lower,
                      const AuditKeyRecord* upper, int force, int spool_kind);

// Prints the current rows between two primary-key texts (empty: open) of the
// described table, through `handle` or (-1) the table opened here for
// reading ("cannot_open_file" with the table name when it cannot be).
void audit_report_open(const fw::DbDescription& description, int handle, const char* lower_key,
                       const char* upper_key, int spool_kind, const char* comment,
                       const char* decimals);

// The next key row of key table `key_table` (slot `slot`) between `lower`
// and `upper` into `current`; positions on `lower` first while *first is
// set (and clears it). False at the end of the range.
bool ReadNextAuditKey(int key_table, int slot, const AuditKeyRecord& lower,
                      const AuditKeyRecord& upper, AuditKeyRecord* current, int* first);

// The next row of the table open in `handle` whose key values lie between
// `lower` and `upper`, into `buffer`. False at the end.
bool ReadNextMasterRow(const fw::DbDescription& description, int handle,
                       const AuditKeyRecord& lower, const AuditKeyRecord& upper, char* buffer,
                       int* first);

// Prints `row`: with `key_flag` its key section, then the column head and
// one "column" section per non-key column.
void SpoolRowData(const fw::DbDescription& description, const void* row, const char* decimals,
                  int key_flag);

// Whether `event` passes the selection's ranges and kinds.
bool audit_event_selected(const AuditSelection& selection, const AuditEventRecord& event);

// Sets the eight event-kind selections to `text` ("Y" or "N").
void audit_report_kinds_set(AuditSelection* selection, const char* text);

// The fields of the selections page.
AuditFields audit_report_selections(const AuditSelection& selection);

// The key value fields "<prefix>key_column_value<n>" of the primary-key
// columns: type 8 columns as their date (refreshed from the day number when
// `refresh` is set), others their value (at most 78 characters).
void audit_key_value_fields(AuditKeyRecord* record, const char* prefix,
                            const fw::DbDescription& description, bool refresh,
                            AuditFields* fields);
// The same, put on form `form`.
void audit_key_value_put(const char* form, AuditKeyRecord& record, const char* prefix,
                         const fw::DbDescription& description, bool refresh);
// The captions ("key_column_name<n>", with "range_separator<n>" when asked).
void audit_key_caption_fields(const fw::DbDescription& description, bool separator,
                              AuditFields* fields);

// Starts the three print forms on `spool`; ends them.
void audit_print_forms_start(int spool);
void audit_print_forms_end();
// Prints `section` with `fields` on the print form that holds it.
void audit_print_section(const char* section, const AuditFields& fields);

// Sizes of the user and option selections (with their terminator).
inline constexpr size_t kAuditUserSize = sizeof(AuditSelection::audit_user);
inline constexpr size_t kAuditOptionSize = sizeof(AuditSelection::option_name);

// Pick-lists of the user and option selections: a browse of the framework's
// users (usermast.m) and of its program options (options.m, name and
// description). True when a line is accepted (F9); `buffer` (at least
// kAuditUserSize or kAuditOptionSize bytes) then holds the user name or the
// option name.
bool audit_user_pick(char* buffer);
bool audit_option_pick(char* buffer);

}  // namespace tp

#endif  // TP_AUDIT_AUDIT_REPORT_H_
