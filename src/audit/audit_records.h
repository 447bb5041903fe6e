// The records of the audit trail and the keys functions that turn them into
// the stored rows of the audit tables and back.
//
// The audit tables (events, the eight key tables, the four value tables, the
// notes and the archive runs) live in the directory of system key AUFILESDD.
// Except for the events, each is a ROWKEY table (table/extension_rows.h): the
// program works with one of the fixed records below, and the stored row
// begins with a key text that the table's keys function builds from the
// record (direction 'O') or splits into it (direction 'I'); a row hook moves
// what lies beyond the key text. The key texts are left-aligned, blank-padded
// and cut to their widths unless said otherwise.
//
// Keys functions follow the layer's contract: (row, record, direction, key
// index) → where the requested key text begins ('O'), null ('I'). A key index
// the table does not have ends the program (fw::aborterr) with "Invalid index
// for <function>" ("Invalid index in AudRefColNameKey" for that one).
#ifndef TP_AUDIT_AUDIT_RECORDS_H_
#define TP_AUDIT_AUDIT_RECORDS_H_

#include <cstdint>

namespace fw {
struct DbDescription;
}  // namespace fw

namespace tp {

// Table numbers of the audit trail.
inline constexpr int kAuditControlTable = 160;
inline constexpr int kAuditEventTable = 164;
inline constexpr int kAuditKeyTableFirst = 165;  // class 1; class n is 164 + n
inline constexpr int kAuditValueFewTable = 173;
inline constexpr int kAuditValueManyTable = 174;
inline constexpr int kAuditValueCommonTable = 175;
inline constexpr int kAuditValueOtherTable = 176;
inline constexpr int kAuditNotesTable = 177;
inline constexpr int kAuditSpecialTable = 184;
inline constexpr int kArchiveRunTable = 187;

inline constexpr int kAuditReferenceWidth = 12;
inline constexpr int kAuditKeySlots = 8;
inline constexpr int kAuditKeyValueWidth = 78;

#pragma pack(push, 1)

// One audited event's key row: the audited table, its primary-key values
// (text, key order) and the event's reference. 738 bytes.
struct AuditKeyRecord {
  char table_name[21];
  char key_values[kAuditKeySlots][kAuditKeyValueWidth + 1];
  char key_dates[kAuditKeySlots][9];  // display dates, filled by screens only
  char audit_reference[kAuditReferenceWidth + 1];
};
static_assert(sizeof(AuditKeyRecord) == 738);

// One saved column value of an event. 204 bytes. Values are held in the
// column's own representation at the start of their field.
struct AuditValueRecord {
  char audit_reference[kAuditReferenceWidth + 1];
  char column_name[21];
  int32_t column_type;
  int32_t value_kind;  // 'F' (ceauvf.m), 'M' (ceauvm.m), 0 otherwise
  char new_value[81];
  char prev_value[81];
};
static_assert(sizeof(AuditValueRecord) == 204);

// Notes of an event (column "ALL") or of one column. 171 bytes.
struct AuditNotesRecord {
  char audit_reference[kAuditReferenceWidth + 1];
  char column_name[21];
  char notes_type[4];
  char notes_code[11];
  char notes_text1[61];
  char notes_text2[61];
};
static_assert(sizeof(AuditNotesRecord) == 171);

// One audit event (ceaueve.m, memory and disk alike). 116 bytes.
struct AuditEventRecord {
  char audit_reference[kAuditReferenceWidth + 1];
  char audit_event;
  char audit_user[9];
  char audit_program[33];
  int32_t audit_date;
  int32_t audit_time;
  char audit_key_table;
  char audit_saved;
  char saved_few_char;
  char saved_many_char;
  char saved_common;
  char saved_other;
  char maybe_notes;
  char super_audit_ref[kAuditReferenceWidth + 1];
  char prog_name[21];
  char special_event[11];
};
static_assert(sizeof(AuditEventRecord) == 116);

// One archive run (cearc.m, memory and disk alike). 124 bytes.
struct ArchiveRunRecord {
  char archive_set[9];
  char set_instance[7];
  char archive_number[7];
  char table_name[21];
  int32_t archive_date;
  char audit_reference[kAuditReferenceWidth + 1];
  char archive_file[9];
  char archive_path[31];
  char archive_user[9];
  int32_t archive_time;
  char completed[2];
  int32_t rows_written;
  int32_t rows_missed;
};
static_assert(sizeof(ArchiveRunRecord) == 124);

// One audit control row as the layer keeps it: 65 bytes stored, 73 in memory.
struct AuditControlRow {
  char key[40];  // table name (20) + column name (20, "ALL" for every column)
  char nul;
  char level[4][2];  // write (and special), rewrite, delete, drop/clear
  char notes[4][4];  // notes types, same order
  int32_t selected;
  int32_t column_index;  // in the table's description, -1 for "ALL"
};
static_assert(sizeof(AuditControlRow) == 73);
inline constexpr int kAuditControlStored = 65;

#pragma pack(pop)

// Key value widths of key class `n` (1-8) in key 1, and their count (at most
// six: classes 7 and 8 keep their further values beyond the key text).
int audit_key_widths(int key_class, const int** widths);
// Where the reference begins in the key text of class `n`; the disk row
// length of its key table.
int audit_key_reference_offset(int key_class);
int audit_key_row_length(int key_class);

// The keys functions of the eight key tables (record: AuditKeyRecord).
// Key index 0 and 1: key 1 (row start); 2: the reference part.
char* KeysCEAUK1(char* row, void* record, char direction, int key_index);
char* KeysCEAUK2(char* row, void* record, char direction, int key_index);
char* KeysCEAUK3(char* row, void* record, char direction, int key_index);
char* KeysCEAUK4(char* row, void* record, char direction, int key_index);
char* KeysCEAUK5(char* row, void* record, char direction, int key_index);
char* KeysCEAUK6(char* row, void* record, char direction, int key_index);
char* KeysCEAUK7(char* row, void* record, char direction, int key_index);
char* KeysCEAUK8(char* row, void* record, char direction, int key_index);

// Row hooks of ceaukse.m (seventh key value at row byte 121) and ceaukei.m
// (seventh at 121, eighth at 144), at most 22 characters each.
void RowCEAUK7(char* row, void* record, char direction);
void RowCEAUK8(char* row, void* record, char direction);

// The key text of the value and notes tables: reference (12) and column name
// (20), 32 characters and a NUL at the row's start. Key index 0 and 1 only.
char* AudRefColNameKey(char* row, char* reference, char* column, char direction, int key_index);

// The keys functions of the four value tables (record: AuditValueRecord) and
// of ceaunot.m (record: AuditNotesRecord), through AudRefColNameKey.
char* KeysCEAUVF(char* row, void* record, char direction, int key_index);
char* KeysCEAUVM(char* row, void* record, char direction, int key_index);
char* KeysCEAUVC(char* row, void* record, char direction, int key_index);
char* KeysCEAUVO(char* row, void* record, char direction, int key_index);
char* KeysCEAUNOT(char* row, void* record, char direction, int key_index);

// Row hooks of the value tables: the two values and (ceauvc.m, ceauvo.m) the
// type code. Reading ceauvf.m / ceauvm.m sets type 1 and kind 'F' / 'M';
// reading the others takes the type from the row, kind 0, and leaves the
// values as they were for a type the table does not hold.
void RowCEAUVF(char* row, void* record, char direction);
void RowCEAUVM(char* row, void* record, char direction);
void RowCEAUVC(char* row, void* record, char direction);
void RowCEAUVO(char* row, void* record, char direction);

// The keys function of cearc.m (record: ArchiveRunRecord). Key text parts:
// bytes 0-19 set (8) + instance (6) + number (6, right-aligned); 21-46 table
// name (20) + date as six digits; 48-59 reference right-aligned in 12; 61-68
// archive file. Index 0 and 1 give key 1 (the number), 2-5 the four parts;
// the index is checked in both directions.
char* KeysCEAH(char* row, void* record, char direction, int key_index);

// The size of the record part a keys function of this unit reads and writes
// at the start of its record (before any declared columns); -1 for a name
// that is none of them.
int audit_key_block_size(const char* name);
// The keys function or row hook of this unit by name; null for another name.
using AuditKeysFunction = char* (*)(char* row, void* record, char direction, int key_index);
using AuditRowHook = void (*)(char* row, void* record, char direction);
AuditKeysFunction audit_keys_function(const char* name);
AuditRowHook audit_row_hook(const char* name);

// The audited table's primary-key text from the record's slots: each primary
// key column's slot cut or blank-padded to the column's length. Without a
// description the table named in the record is described (a name that the
// catalogue does not hold ends the program). `output` holds the key length
// + 1 bytes.
void AudEncodePrimaryKey(const fw::DbDescription* description, const AuditKeyRecord* record,
                         char* output);

// Splits a primary-key text into the record's slots: each column takes its
// full length in the text, of which at most 78 characters go into its slot
// (trailing blanks dropped). Table name and reference are left as they are.
void AudExtractPrimaryKey(const fw::DbDescription& description, AuditKeyRecord* record,
                          const char* key_text);

// The 40-character audit control key of table `table` (20) and column
// `column` (20), in a static buffer.
const char* audit_tabcol_key(const char* table, const char* column);

// Characters 1-20 and 21-40 of a control row (trailing blanks dropped), in
// static buffers of their own. For a table number other than 160 they show
// "File not defined" (file_not_defined) and give "".
const char* ExtractAuditTableName(const void* control_row, int table);
const char* ExtractAuditColumnName(const void* control_row, int table);

}  // namespace tp

#endif  // TP_AUDIT_AUDIT_RECORDS_H_
