// The field-level routines of the audit notes screens and printed sections:
// a row's key values, the head of a notes record (column, type, code), the
// input of a notes record, the display text of a saved value, and a notes
// record declared as display fields for the next screen output or printed
// section.
//
// Field names are a prefix ("" for the notes of an event and on the entry
// form, "col_" for the notes of one column) followed by fixed stems; the
// column caption and name ("notes_column_name_:", "notes_column_name") carry
// no prefix. Every routine works on the forms of the application current at
// the call (the callers set "au"/"tables").
#ifndef TP_AUDIT_AUDIT_NOTES_FORMS_H_
#define TP_AUDIT_AUDIT_NOTES_FORMS_H_

#include "audit/audit_records.h"

namespace fw {
struct DbDescription;
}  // namespace fw

namespace tp {

// Width of a value's display text (without its terminator).
inline constexpr int kAuditValueTextWidth = 80;

// Puts the value of each primary-key column of `description` from `key` into
// "<prefix>key_column_value<n>" of `form` (n from 1). A date column of type
// 8 shows the record's date slot; with `refresh` the slot is first filled
// from the day number (empty for a day number of 0 or less).
void audit_notes_key_fields(const char* form, AuditKeyRecord* key, const char* prefix,
                            const fw::DbDescription& description, bool refresh);

// Puts the head of `notes` on `form`: the column caption and name only when
// the notes belong to one column (not "ALL"), "<prefix>notes_type" with its
// title in "<prefix>notes_type_desc", the caption "<prefix>notes_code_:" and
// the code's description in "<prefix>notes_code_desc" (empty for no code).
void audit_notes_head_fields(const char* form, const AuditNotesRecord& notes, const char* prefix);

// Takes the input of "notes_code" (under the picture of the notes type's
// format), "notes_text1" and "notes_text2" (60 characters each) on `form`
// into `notes`, from field `first_field`; records the source location
// "GETFIELD" first. Returns the key that ended the input.
int audit_notes_get(const char* form, int first_field, int flag, AuditNotesRecord* notes);

// `field` when a saved value of column type `type` can be shown (types 1-5,
// 7-11, 51-53, 58, 59); null otherwise.
const char* audit_value_ptr(const char* field, int type);

// How many bytes of a saved value `field` of column type `type` hold the
// value: 8 for the eight-byte numbers (double, money, unit), 2 for a short,
// the text's length (at most kAuditValueTextWidth) for the text types, else 4.
int audit_value_length(const char* field, int type);

// Writes the display text (at most 80 characters) of `field`, the new or the
// previous value of `value`, into `output`: formatted by the value's column
// type with the decimals `precision` (null or "": the framework's), the text
// of "unknown_value" for a type that cannot be shown, and the unit's text
// for a period-unit column of table `table`.
// REQUIRES: `output` holds kAuditValueTextWidth + 1 bytes.
void audit_notes_value_text(const char* table, const AuditValueRecord& value, const char* field,
                            const char* precision, char* output);

// Declares the fields of `notes` as display fields numbered from
// `counter` + 1, for the next screen output (newput) or printed section
// (newprintout): the column caption and name (not for "ALL"),
// "<prefix>notes_type", "<prefix>notes_type_desc", "<prefix>notes_code_:",
// "<prefix>free_text_:", "<prefix>notes_code_desc", then "<prefix>notes_code"
// under the type's picture and "<prefix>notes_text1", "<prefix>notes_text2".
// Returns the last number declared. The texts stay valid until the next call
// with the same prefix; the notes record must outlive the output.
int audit_notes_show_fields(const AuditNotesRecord* notes, int counter, const char* prefix);

}  // namespace tp

#endif  // TP_AUDIT_AUDIT_NOTES_FORMS_H_
