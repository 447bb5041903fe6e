// Audit shadow tables: one table beside each audited table that records row
// images, whose rows are the audited rows prefixed by the audit reference
// (12 characters), the image letter (the event letter, "P" for the previous
// row of a change, and a zero byte) and two zero bytes. The shadow is defined
// in the data dictionary from the audited table's own definition, with the
// three prefix columns, the unique index "i_audit_reference" and two joins
// (to the event table and back to the audited table), and its database table
// is created the first time it is needed.
#ifndef TP_AUDIT_AUDIT_SHADOW_H_
#define TP_AUDIT_AUDIT_SHADOW_H_

namespace tp {

// Width of the prefix of a shadow row.
inline constexpr int kAuditImagePrefix = 16;

// The shadow name of `name`: trailing blanks dropped; with `append` set an
// "a" after the last character, otherwise the last character replaced by
// "a"; the "a" never beyond the 18th character (the name is cut to 17
// first). In one static buffer of 21 bytes that the next call overwrites.
const char* audit_table_name(const char* name, int append);

// True (-1) when the dictionary defines the shadow of `name` (dictionary name,
// blank-padded or not); a definition that is not of kind "S" or whose file
// name does not end in "a" shows "audit_row_bad_def" (still true). 0 when not.
int audit_table_defined(const char* name);

// Defines the shadow of `name` in the dictionary unless it is defined: 1
// when it is defined at the end, else 0 after "audit_create_failed" (no
// dictionary row of the audited table, a failed write, or an audited table
// without a key 1: the shadow is then stored without the join back).
int audit_table_create(const char* name);

// True (-1) when the shadow's database table exists or has just been
// created; false (0) after "audit_row_bad_def" (no usable definition) or
// "audit_row_failed" (it can neither be opened nor created). A table held
// by another user (-6) counts as existing.
int audit_table_open_create(const char* name);

}  // namespace tp

#endif  // TP_AUDIT_AUDIT_SHADOW_H_
