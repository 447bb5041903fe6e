// Three additions to audit recording (table/audit_hook.h):
//  - super audits: an operation on a whole table (a clear-down) is recorded
//    as one super event whose reference every row event recorded while it
//    runs carries; per table, and one for the program as a whole (table -1);
//  - special events: named events that are not table operations
//    ("OPCREDOVER"), recorded when the special-events table "ceaucts.m"
//    switches them on;
//  - notes: a narrative code and two lines of text asked of the user right
//    after an audited change whose control row names a notes type, on the
//    form "Aaudit_notes_entry" (application "au"/"tables"), kept in
//    "ceaunot.m".
#ifndef TP_TABLE_AUDIT_NOTES_H_
#define TP_TABLE_AUDIT_NOTES_H_

namespace tp {

struct AuditControlRow;
struct AuditNotesRecord;
struct AuditEventRecord;
struct AuditKeyRecord;

// With a reference: a new super-audit block for `table` (-1: the program)
// holding its first 12 characters, sub-audit notes off. Without: the block
// is freed.
void SetSuperAuditRef(int table, const char* reference);
// The reference of the block, null when there is none.
const char* SuperAuditRef(int table);
// Sets the sub-audit notes flag of an existing block.
void SetSubAuditNotes(int table, int value);
// The flag; 0 without a block.
int SubAuditNotes(int table);

// Ends the table's super-audited operation: when it has a reference, its
// event row in "ceaueve.m" gets a new sequence number in its super_audit_ref
// field ("audit_sequence" when none can be had) and is rewritten; in any
// case the reference is cleared.
void audit_super_end(int table);

// Whether special event `name` is on (cached for the run), with its control
// row copied to `row` when it is: on when "ceaucts.m" has a row for it whose
// level is not "N". The control row's key is the event's table and the row's
// column or "ALL", its write level and notes type the row's.
bool SpecialEventOn(const char* name, AuditControlRow* row);

// The built-in definition of special event `name` (76 bytes: description
// 50 + NUL, table 20 + NUL, level letter + NUL, flag letter + NUL); all empty
// for an unknown name. Only "OPCREDOVER" is defined.
struct AuditSpecialDefinition {
  char description[51];
  char table[21];
  char level[2];
  char flag[2];
};
void audit_special_desc(const char* name, AuditSpecialDefinition* definition);

// Records special event `name` on "ophead.m" (table 44) with `row`.
void audit_order_special(const char* name, const void* row);

// Message ids of the notes forms.
const char* audit_note_msgid(char event, const char* name);
const char* audit_super_msgid(char event, const char* name);

// Asks for the notes of one event on "Aaudit_notes_entry"; true when a note
// was entered into `notes`. Nobody is asked in an unattended run (false).
// A form that cannot be opened shows "aud_fail_form_notes" (false).
bool audit_notes_entry(int table, int super, AuditNotesRecord* notes, const AuditEventRecord* event,
                       const AuditKeyRecord* key, const void* new_row, const void* old_row,
                       const char* column);

// Asks on "Aaudit_notes_sub" whether the row events of a super-audited
// operation get notes; true for "Y". False in an unattended run.
bool audit_notes_sub(const char* name, char event, int table);

// Frees the special-event cache and the program's super-audit block (end of
// the run).
void audit_notes_cleanup();

}  // namespace tp

#endif  // TP_TABLE_AUDIT_NOTES_H_
