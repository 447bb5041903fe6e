// Row audit history: every recorded event of one row of an audited table
// (adds, changes, deletes, clear-downs, marked special events) in the order
// of their audit references, with who, where and when; one event opened
// shows its head, its notes and the columns it saved with their new and
// previous values, taken from the shadow table's row images or from the
// value tables, whichever the event recorded.
#ifndef TP_AUDIT_ROW_HISTORY_H_
#define TP_AUDIT_ROW_HISTORY_H_

#include <string>

#include "audit/audit_records.h"
#include "audit/audit_report.h"

namespace fw {
struct DbDescription;
}  // namespace fw

namespace tp {

struct llist;

// One event as loaded for display.
struct AuditEventView {
  char key_captions[8][21];
  AuditKeyRecord key;
  AuditEventRecord event;
  char time_text[41];
  AuditNotesRecord notes;  // the event's notes for "ALL"; zero when none
};

// One saved column value (keyed, unique, on the column name).
struct AudValEntry {
  char column_name[21];
  char value[81];
  char prev_value[81];
  char changed[2];          // "*" or ""
  AuditNotesRecord* notes;  // the column's notes, owned by the list
};

// Event tests.
bool audit_event_is_super(const AuditEventRecord& event);
bool audit_event_is_sub(const AuditEventRecord& event);
bool audit_event_is_single(const AuditEventRecord& event);
bool audit_event_in_history(const AuditEventRecord& event);

// Display texts (static buffers or message texts; use at once).
const char* audit_event_desc(const AuditEventRecord& event);
std::string audit_date_text(int day_number);
std::string audit_time_text(int time);
const char* audit_event_word(const AuditEventRecord& event, const char* message_id);

// The history screen of the row of primary-key text `key_text`. `table` is
// the catalogue number (-1: no events); `current` "Y" adds the current row
// when it exists. Head flag as audit_show_row's.
void audit_row_history(const fw::DbDescription& description, int table, const char* key_text,
                       int head_flag, const char* current, const char* decimals);

// Shows one event of catalogue table `table` by its reference.
void audit_event_view(int table, const AuditEventRecord& event, const char* decimals);

// Sets up `list` (not yet created) as an empty value list.
void audit_values_create(llist* list);
// Loads the event of key row `key` into `view` and its values into `list`;
// false when the event record is missing.
bool audit_event_load(int table, const AuditKeyRecord& key, AuditEventView* view, llist* list,
                      const char* decimals, int popup);
// Frees the notes copies of the list's entries and closes the list.
void audit_values_free(llist* list);

// The event fields of the event screen and of the report.
AuditFields audit_event_fields(const AuditEventView& view);
// The notes fields (prefix "" or "col_").
AuditFields audit_notes_fields(const AuditNotesRecord* notes, const char* prefix);

// Reads the row image of `event` under `image` ('A', 'C', 'D', 'P', ...)
// from the shadow table open in `handle` into `row`. False (with
// "failed_read_row" when `popup` is set) when it is missing.
bool ReadAuditRow(const fw::DbDescription& description, int handle,
                  const AuditEventRecord& event, char image, char* row, int popup);

}  // namespace tp

#endif  // TP_AUDIT_ROW_HISTORY_H_
