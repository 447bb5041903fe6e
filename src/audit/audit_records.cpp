/*
 * Moves audit records and archive run records to and from the fixed-position rows of their files.
 * Key functions and row hooks share one convention: direction 'I' takes a row apart into the
 * record, 'O' builds the row, and a key function then returns where the key chosen by key_index
 * starts. Key functions place the key fields and hooks place what lies behind them, so key classes
 * 7 and 8 and the value rows need both for a full record. Both kinds can be found by name. The
 * remaining routines pack and unpack a table's primary key text and the names in a control row.
 */
#include "audit/audit_records.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/dictionary.h"
#include "framework/program.h"
#include "table/catalogue.h"
#include "table/dict_helpers.h"

namespace tp {

namespace {

// Line key_class - 1 holds the widths of the key values that follow the table name; unused places
// are zero. The widths of classes 4 to 8 each add up to 88, which puts their audit reference at 20
// + 88 = 108.
constexpr int kClassWidths[8][6] = {
    {30},
    {30, 22},
    {22, 22, 22},
    {22, 22, 22, 22},
    {18, 20, 20, 20, 10},
    {20, 20, 20, 10, 10, 8},
    {20, 20, 18, 10, 10, 10},
    {20, 20, 10, 10, 18, 10},
};
// Classes 7 and 8 count only six values here, because the others lie behind the reference and are
// moved by RowCEAUK7 and RowCEAUK8.
constexpr int kClassCounts[8] = {1, 2, 3, 4, 5, 6, 6, 6};
constexpr int kTableNameWidth = 20;
constexpr int kColumnNameWidth = 20;
// Where classes 7 and 8 keep their seventh and eighth key values.
constexpr int kSeventhValueAt = 121;
// The seventh value takes 22 characters and a NUL from 121, so the eighth starts at 144. These
// places are fixed while the reference offset is summed from the widths, so a changed width in
// class 7 or 8 means changing them too.
constexpr int kEighthValueAt = 144;
constexpr int kExtraValueWidth = 22;

// Relies on fw::aborterr not returning; coming back from a [[noreturn]] function is undefined
// behaviour.
[[noreturn]] void Fail(const char* text, const char* name) {
  fw::aborterr((std::string(text) + name).c_str());
}

// Writes `text` left-aligned in exactly `width` characters at `out`.
void PutLeft(char* out, const char* text, int width) {
  // Longer text is cut and no NUL is written, so the caller must terminate the row itself. "AB" in
  // width 5 becomes "AB" and three blanks.
  const size_t length = strnlen(text, static_cast<size_t>(width));
  std::memcpy(out, text, length);
  std::memset(out + length, ' ', static_cast<size_t>(width) - length);
}

// Copies `width` characters at `in` into `out` (size > width), trailing
// blanks dropped, stopping at a NUL.
void TakeTrimmed(char* out, const char* in, int width) {
  // Leading and inner blanks stay; a field of blanks only gives an empty text.
  size_t length = strnlen(in, static_cast<size_t>(width));
  while (length > 0 && in[length - 1] == ' ') --length;
  std::memcpy(out, in, length);
  out[length] = '\0';
}

// Copies a text of at most `width` characters and its NUL.
void CopyText(char* out, const char* in, int width) {
  // Unlike TakeTrimmed this keeps trailing blanks. `out` needs `width` + 1 bytes, and those behind
  // the NUL keep their old content.
  const size_t length = strnlen(in, static_cast<size_t>(width));
  std::memcpy(out, in, length);
  out[length] = '\0';
}

// Serves all eight classes from the width tables: table name, key values end to end, audit
// reference, NUL. Class 2 has its values at 20 and 50 and its reference at 72. On 'I', record
// values beyond the class's count are left as they were.
char* KeysClass(int key_class, char* row, void* x, char direction, int key_index) {
  auto* record = static_cast<AuditKeyRecord*>(x);
  const int* widths = kClassWidths[key_class - 1];
  const int count = kClassCounts[key_class - 1];
  const int reference_at = audit_key_reference_offset(key_class);
  if (direction == 'I') {
    TakeTrimmed(record->table_name, row, kTableNameWidth);
    int at = kTableNameWidth;
    for (int i = 0; i < count; ++i) {
      TakeTrimmed(record->key_values[i], row + at, widths[i]);
      at += widths[i];
    }
    TakeTrimmed(record->audit_reference, row + reference_at, kAuditReferenceWidth);
    return nullptr;
  }
  // Only building a row uses the index, so reading accepts any value for it.
  if (key_index < 0 || key_index > 2) {
    Fail("Invalid index for ", ("KeysCEAUK" + std::to_string(key_class)).c_str());
  }
  PutLeft(row, record->table_name, kTableNameWidth);
  int at = kTableNameWidth;
  for (int i = 0; i < count; ++i) {
    PutLeft(row + at, record->key_values[i], widths[i]);
    at += widths[i];
  }
  PutLeft(row + reference_at, record->audit_reference, kAuditReferenceWidth);
  row[reference_at + kAuditReferenceWidth] = '\0';
  // Indexes 0 and 1 both give the key that starts with the table name; 2 gives the reference
  // alone. Both run to the same NUL.
  return key_index == 2 ? row + reference_at : row;
}

// These values are stored as terminated texts, not blank-filled like the first six, so their
// trailing blanks survive. A direction other than 'I' or 'O' moves nothing.
void MoveExtraValue(char* row, char* value, char direction) {
  if (direction == 'I') {
    CopyText(value, row, kExtraValueWidth);
  } else if (direction == 'O') {
    CopyText(row, value, kExtraValueWidth);
  }
}

template <typename T>
void Put(char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}
template <typename T>
T Get(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Moves a value of `size` bytes between the record's two value fields and
// the row's places `new_at` / `prev_at`.
void MoveValues(char* row, AuditValueRecord* record, char direction, int new_at, int prev_at,
                int size) {
  // Copying bytes lets a binary value contain zeros and lie at an unaligned place in the row.
  if (direction == 'I') {
    std::memcpy(record->new_value, row + new_at, static_cast<size_t>(size));
    std::memcpy(record->prev_value, row + prev_at, static_cast<size_t>(size));
  } else {
    std::memcpy(row + new_at, record->new_value, static_cast<size_t>(size));
    std::memcpy(row + prev_at, record->prev_value, static_cast<size_t>(size));
  }
}

// Moves two texts of `width` characters (terminated in the row).
void MoveTexts(char* row, AuditValueRecord* record, char direction, int new_at, int prev_at,
               int width) {
  // Each text takes `width` + 1 bytes in the row, so `prev_at` must be at least `new_at` + `width`
  // + 1.
  if (direction == 'I') {
    CopyText(record->new_value, row + new_at, width);
    CopyText(record->prev_value, row + prev_at, width);
  } else {
    CopyText(row + new_at, record->new_value, width);
    CopyText(row + prev_at, record->prev_value, width);
  }
}

// The type code field of ceauvc.m and ceauvo.m: right-aligned in 4 at 33.
constexpr int kTypeCodeAt = 33;
// On 'I' the type is read from the row into the record; otherwise it is written from the record,
// type 7 as three blanks and "7". The NUL falls at 37, so values start at 38. The returned type
// tells the caller which places to move.
int TypeCode(char* row, AuditValueRecord* record, char direction) {
  if (direction == 'I') {
    char text[5];
    CopyText(text, row + kTypeCodeAt, 4);
    record->column_type = std::atoi(text);
    record->value_kind = 0;
  } else {
    char text[8];
    std::snprintf(text, sizeof text, "%4d", static_cast<int>(record->column_type));
    CopyText(row + kTypeCodeAt, text, 4);
  }
  return record->column_type;
}

}  // namespace

// A class outside 1 to 8 gives 0 and leaves `*widths` unset; pass null for `widths` to get the
// count alone.
int audit_key_widths(int key_class, const int** widths) {
  if (key_class < 1 || key_class > 8) return 0;
  if (widths != nullptr) *widths = kClassWidths[key_class - 1];
  return kClassCounts[key_class - 1];
}

// The class is not checked here and must be 1 to 8, as it indexes the tables directly. Class 3
// gives 20 + 3 * 22 = 86.
int audit_key_reference_offset(int key_class) {
  int at = kTableNameWidth;
  for (int i = 0; i < kClassCounts[key_class - 1]; ++i) at += kClassWidths[key_class - 1][i];
  return at;
}

int audit_key_row_length(int key_class) {
  // The seventh value and its NUL end just before the eighth's place, so that offset is also the
  // length of a class 7 row. Class 8 adds 22 + 1 and comes to 167.
  if (key_class == 7) return kEighthValueAt;
  if (key_class == 8) return kEighthValueAt + kExtraValueWidth + 1;
  return audit_key_reference_offset(key_class) + kAuditReferenceWidth + 1;
}

char* KeysCEAUK1(char* r, void* x, char d, int k) { return KeysClass(1, r, x, d, k); }
char* KeysCEAUK2(char* r, void* x, char d, int k) { return KeysClass(2, r, x, d, k); }
char* KeysCEAUK3(char* r, void* x, char d, int k) { return KeysClass(3, r, x, d, k); }
char* KeysCEAUK4(char* r, void* x, char d, int k) { return KeysClass(4, r, x, d, k); }
char* KeysCEAUK5(char* r, void* x, char d, int k) { return KeysClass(5, r, x, d, k); }
char* KeysCEAUK6(char* r, void* x, char d, int k) { return KeysClass(6, r, x, d, k); }
char* KeysCEAUK7(char* r, void* x, char d, int k) { return KeysClass(7, r, x, d, k); }
char* KeysCEAUK8(char* r, void* x, char d, int k) { return KeysClass(8, r, x, d, k); }

// Completes KeysCEAUK7, which moves only the first six key values and the reference.
void RowCEAUK7(char* row, void* x, char direction) {
  auto* record = static_cast<AuditKeyRecord*>(x);
  MoveExtraValue(row + kSeventhValueAt, record->key_values[6], direction);
}

void RowCEAUK8(char* row, void* x, char direction) {
  auto* record = static_cast<AuditKeyRecord*>(x);
  MoveExtraValue(row + kSeventhValueAt, record->key_values[6], direction);
  MoveExtraValue(row + kEighthValueAt, record->key_values[7], direction);
}

// Shared by the value and notes rows: the reference in 12 characters, the column name in 20, a NUL
// at 32. What a value row holds besides its key therefore starts at 33. Indexes 0 and 1 return the
// same whole key.
char* AudRefColNameKey(char* row, char* reference, char* column, char direction, int key_index) {
  if (direction == 'I') {
    TakeTrimmed(reference, row, kAuditReferenceWidth);
    TakeTrimmed(column, row + kAuditReferenceWidth, kColumnNameWidth);
    return nullptr;
  }
  if (key_index != 0 && key_index != 1) fw::aborterr("Invalid index in AudRefColNameKey");
  PutLeft(row, reference, kAuditReferenceWidth);
  PutLeft(row + kAuditReferenceWidth, column, kColumnNameWidth);
  row[kAuditReferenceWidth + kColumnNameWidth] = '\0';
  return row;
}

namespace {
char* ValueKey(char* row, void* x, char direction, int key_index) {
  auto* record = static_cast<AuditValueRecord*>(x);
  return AudRefColNameKey(row, record->audit_reference, record->column_name, direction, key_index);
}
}  // namespace

char* KeysCEAUVF(char* r, void* x, char d, int k) { return ValueKey(r, x, d, k); }
char* KeysCEAUVM(char* r, void* x, char d, int k) { return ValueKey(r, x, d, k); }
char* KeysCEAUVC(char* r, void* x, char d, int k) { return ValueKey(r, x, d, k); }
char* KeysCEAUVO(char* r, void* x, char d, int k) { return ValueKey(r, x, d, k); }

char* KeysCEAUNOT(char* row, void* x, char direction, int key_index) {
  auto* record = static_cast<AuditNotesRecord*>(x);
  return AudRefColNameKey(row, record->audit_reference, record->column_name, direction, key_index);
}

// The new text and its NUL fill 33 to 65, so the previous one starts at 66. The row stores no
// type, so reading sets type 1 and kind 'F'.
void RowCEAUVF(char* row, void* x, char direction) {
  auto* record = static_cast<AuditValueRecord*>(x);
  MoveTexts(row, record, direction, 33, 66, 32);
  if (direction == 'I') {
    record->column_type = 1;
    record->value_kind = 'F';
  }
}

// Same scheme with 80 characters: 33 + 80 + 1 = 114. Both text rows read as type 1, so only the
// kind 'M' tells this one from RowCEAUVF.
void RowCEAUVM(char* row, void* x, char direction) {
  auto* record = static_cast<AuditValueRecord*>(x);
  MoveTexts(row, record, direction, 33, 114, 80);
  if (direction == 'I') {
    record->column_type = 1;
    record->value_kind = 'M';
  }
}

// Each type has its own pair of places, and only the pair of the record's type is moved; the rest
// of the row, or the record's values for an unlisted type, stay as they were. TypeCode has to run
// first, since on 'I' it sets the type switched on.
void RowCEAUVC(char* row, void* x, char direction) {
  auto* record = static_cast<AuditValueRecord*>(x);
  switch (TypeCode(row, record, direction)) {
    case 53:
      MoveTexts(row, record, direction, 38, 49, 10);
      break;
    case 7:
      MoveValues(row, record, direction, 60, 64, 4);
      break;
    case 52:
      MoveValues(row, record, direction, 68, 72, 4);
      break;
    case 3:
      MoveValues(row, record, direction, 76, 80, 4);
      break;
    case 5:
      MoveValues(row, record, direction, 84, 92, 8);
      break;
    default:
      break;
  }
}

// Works like RowCEAUVC for other types. The pairs lie end to end: type 4 fills 38 to 46 and 47 to
// 55, so type 8 starts at 56, and the last pair ends at 119. Widening one shifts every place
// behind it.
void RowCEAUVO(char* row, void* x, char direction) {
  auto* record = static_cast<AuditValueRecord*>(x);
  switch (TypeCode(row, record, direction)) {
    case 4:
      MoveTexts(row, record, direction, 38, 47, 8);
      break;
    case 8:
      MoveTexts(row, record, direction, 56, 63, 6);
      break;
    case 10:
      MoveTexts(row, record, direction, 70, 76, 5);
      break;
    case 2:
      MoveValues(row, record, direction, 82, 83, 1);
      break;
    case 51:
      MoveValues(row, record, direction, 84, 86, 2);
      break;
    case 9:
      MoveValues(row, record, direction, 88, 92, 4);
      break;
    case 59:
      MoveValues(row, record, direction, 96, 100, 4);
      break;
    case 11:
      MoveValues(row, record, direction, 104, 108, 4);
      break;
    case 58:
      MoveValues(row, record, direction, 112, 116, 4);
      break;
    default:
      break;
  }
}

char* KeysCEAH(char* row, void* x, char direction, int key_index) {
  // Tested before the direction, so reading a row needs a valid index too.
  if (key_index < 0 || key_index > 5) fw::aborterr("Invalid index for KeysCEAH");
  auto* record = static_cast<ArchiveRunRecord*>(x);
  if (direction == 'I') {
    TakeTrimmed(record->archive_set, row, 8);
    TakeTrimmed(record->set_instance, row + 8, 6);
    char number[7];
    TakeTrimmed(number, row + 14, 6);
    // The number is stored right-aligned, so its leading blanks are skipped: four blanks and "42"
    // give "42". The reference below is treated the same way.
    const char* digits = number + std::strspn(number, " ");
    CopyText(record->archive_number, digits, 6);
    TakeTrimmed(record->table_name, row + 21, kTableNameWidth);
    char date[7];
    CopyText(date, row + 41, 6);
    record->archive_date = std::atoi(date);
    char reference[13];
    CopyText(reference, row + 48, kAuditReferenceWidth);
    CopyText(record->audit_reference, reference + std::strspn(reference, " "),
             kAuditReferenceWidth);
    TakeTrimmed(record->archive_file, row + 61, 8);
    return nullptr;
  }
  char text[32];
  PutLeft(row, record->archive_set, 8);
  PutLeft(row + 8, record->set_instance, 6);
  // Right-aligning makes text order follow number order: a padded "9" sorts before a padded "10",
  // which left-aligned digits would not do.
  std::snprintf(text, sizeof text, "%6.6s", record->archive_number);
  std::memcpy(row + 14, text, 6);
  row[20] = '\0';
  PutLeft(row + 21, record->table_name, kTableNameWidth);
  // Leading zeros keep dates in order when compared as text, and the remainder limits a
  // non-negative one to six digits: 45123 gives "045123".
  std::snprintf(text, sizeof text, "%06d", static_cast<int>(record->archive_date) % 1000000);
  std::memcpy(row + 41, text, 6);
  row[47] = '\0';
  std::snprintf(text, sizeof text, "%12.12s", record->audit_reference);
  std::memcpy(row + 48, text, 12);
  row[60] = '\0';
  PutLeft(row + 61, record->archive_file, 8);
  row[69] = '\0';
  // Each key runs from its start to the next NUL: 2 is set, instance and number, 3 is table and
  // date, 4 the reference, 5 the file. Indexes 0 and 1 give the number alone. The NULs at 20, 47,
  // 60 and 69 keep the keys apart.
  switch (key_index) {
    case 2:
      return row;
    case 3:
      return row + 21;
    case 4:
      return row + 48;
    case 5:
      return row + 61;
    default:
      return row + 14;
  }
}

// Gives the bytes of the record a key function works on, or -1 for a null or unknown name. The
// prefix tests cover the key classes and the value files together.
int audit_key_block_size(const char* name) {
  if (name == nullptr) return -1;
  if (std::strncmp(name, "KeysCEAUK", 9) == 0) return sizeof(AuditKeyRecord);
  if (std::strcmp(name, "KeysCEAUNOT") == 0) {
    // Counts the bytes declared before notes_type, so the reference and column name must stay
    // ahead of it in the record. The archive run case depends in the same way on archive_path.
    return offsetof(AuditNotesRecord, notes_type);
  }
  if (std::strncmp(name, "KeysCEAUV", 9) == 0) return sizeof(AuditValueRecord);
  if (std::strcmp(name, "KeysCEAH") == 0) return offsetof(ArchiveRunRecord, archive_path);
  return -1;
}

// Names must match exactly, including case; null or an unlisted name gives null, so test the
// result before calling it.
AuditKeysFunction audit_keys_function(const char* name) {
  struct Named {
    const char* name;
    AuditKeysFunction function;
  };
  static constexpr Named kNamed[] = {
      {"KeysCEAUK1", KeysCEAUK1},   {"KeysCEAUK2", KeysCEAUK2}, {"KeysCEAUK3", KeysCEAUK3},
      {"KeysCEAUK4", KeysCEAUK4},   {"KeysCEAUK5", KeysCEAUK5}, {"KeysCEAUK6", KeysCEAUK6},
      {"KeysCEAUK7", KeysCEAUK7},   {"KeysCEAUK8", KeysCEAUK8}, {"KeysCEAUVF", KeysCEAUVF},
      {"KeysCEAUVM", KeysCEAUVM},   {"KeysCEAUVC", KeysCEAUVC}, {"KeysCEAUVO", KeysCEAUVO},
      {"KeysCEAUNOT", KeysCEAUNOT}, {"KeysCEAH", KeysCEAH},
  };
  if (name == nullptr) return nullptr;
  for (const Named& n : kNamed) {
    if (std::strcmp(n.name, name) == 0) return n.function;
  }
  return nullptr;
}

// Null is a normal answer here: key classes 1 to 6, for example, have no hook because their key
// function already moves the whole row.
AuditRowHook audit_row_hook(const char* name) {
  struct Named {
    const char* name;
    AuditRowHook hook;
  };
  static constexpr Named kNamed[] = {
      {"RowCEAUK7", RowCEAUK7}, {"RowCEAUK8", RowCEAUK8}, {"RowCEAUVF", RowCEAUVF},
      {"RowCEAUVM", RowCEAUVM}, {"RowCEAUVC", RowCEAUVC}, {"RowCEAUVO", RowCEAUVO},
  };
  if (name == nullptr) return nullptr;
  for (const Named& n : kNamed) {
    if (std::strcmp(n.name, name) == 0) return n.hook;
  }
  return nullptr;
}

// Lays the key values out in the column lengths of the table's primary key. Lengths 8 and 6 with
// "AB" and "7" put "AB" at 0, "7" at 8 and the NUL at 14. `output` must hold the sum of the
// lengths plus one. With a null description the table is looked up by the name in the record.
void AudEncodePrimaryKey(const fw::DbDescription* description, const AuditKeyRecord* record,
                         char* output) {
  if (description == nullptr) {
    char name[21];
    TakeTrimmed(name, record->table_name, kTableNameWidth);
    const int table = TableFile(name, 1);
    description = FileDbt(table);
  }
  const fw::DbKey* key = PrimaryKeyDef(*description, "AudEncodePrimaryKey");
  int at = 0;
  for (int i = 0; i < key->nparts(); ++i) {
    const fw::DbColumn& column = description->columns[static_cast<size_t>(key->parts[i])];
    // Key parts beyond the record's slots are written as blanks, so the text keeps its full
    // length.
    const char* value = i < kAuditKeySlots ? record->key_values[i] : "";
    PutLeft(output + at, value, column.length);
    at += column.length;
  }
  output[at] = '\0';
}

// The reverse of AudEncodePrimaryKey. Record slots beyond the number of key parts are not touched.
void AudExtractPrimaryKey(const fw::DbDescription& description, AuditKeyRecord* record,
                          const char* key_text) {
  const fw::DbKey* key = PrimaryKeyDef(description, "AudExtractPrimaryKey");
  const size_t text_length = std::strlen(key_text);
  size_t at = 0;
  for (int i = 0; i < key->nparts() && i < kAuditKeySlots; ++i) {
    const fw::DbColumn& column = description.columns[static_cast<size_t>(key->parts[i])];
    const size_t length = static_cast<size_t>(column.length);
    // A key text may stop early; parts that would start at or behind its end become empty instead
    // of being read past the NUL.
    if (at < text_length) {
      TakeTrimmed(record->key_values[i], key_text + at,
                  std::min(kAuditKeyValueWidth, column.length));
    } else {
      record->key_values[i][0] = '\0';
    }
    // Advances by the full column length even when the value was cut to the slot width, so the
    // next part is still found at its place.
    at += length;
  }
}

// Builds a 40 character key, table name then column name, each blank-filled to 20; null counts as
// blank. The buffer is static, so the next call overwrites the result.
const char* audit_tabcol_key(const char* table, const char* column) {
  static char key[41];
  PutLeft(key, table != nullptr ? table : "", kTableNameWidth);
  PutLeft(key + kTableNameWidth, column != nullptr ? column : "", kColumnNameWidth);
  key[40] = '\0';
  return key;
}

// The name is returned in a static buffer that the next call overwrites. It is emptied first, so a
// wrong table number never yields the name from an earlier call.
const char* ExtractAuditTableName(const void* control_row, int table) {
  static char name[21];
  name[0] = '\0';
  if (table != kAuditControlTable) {
    file_not_defined("ExtractAuditTableName", table, name);
    return name;
  }
  TakeTrimmed(name, static_cast<const char*>(control_row), kTableNameWidth);
  return name;
}

const char* ExtractAuditColumnName(const void* control_row, int table) {
  static char name[21];
  name[0] = '\0';
  if (table != kAuditControlTable) {
    file_not_defined("ExtractAuditColumnName", table, name);
    return name;
  }
  // The column name follows the 20 characters of the table name, the same layout that
  // audit_tabcol_key builds.
  TakeTrimmed(name, static_cast<const char*>(control_row) + kTableNameWidth, kColumnNameWidth);
  return name;
}

}  // namespace tp
