/*
 * Moves key fields between a caller's record and the fixed-width key text at the start of a stored
 * row. The plain keys functions are a field table plus shared helpers: Split walks the table to
 * fill the record and Build walks it to write the row, so both directions keep the same order and
 * widths. CurrencyKeys and PairKeys add the checks and return values of their groups. KeysSAD and
 * KeysCURRA do more by hand, the first for its number and unpadded last part, the second for a
 * second key text, whose value KeysCURRATail completes afterwards.
 */
#include "extensions/fx_keys.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audit/audit_records.h"
#include "framework/program.h"

namespace tp {

namespace {

[[noreturn]] void Fail(const char* what, const char* function) {
  fw::aborterr((std::string(what) + function).c_str());
}

// Copies `width` characters of `row` from `at` into `field` and ends it.
void TakeText(const char* row, int at, int width, char* field) {
  // `field` needs room for width + 1 characters. Padding is not stripped: a code stored as "AB "
  // comes back with its blank.
  std::memcpy(field, row + at, static_cast<size_t>(width));
  field[width] = '\0';
}

// Writes `field` at `at` in `row` left-justified, blank-padded and cut to
// `width` characters ("%-W.Ws"), without a terminator.
void PutText(char* row, int at, const char* field, int width) {
  // strnlen stops at `width`, so longer text is cut. In width 3, "AB" gives n = 2 and one blank,
  // "ABCD" gives n = 3 and no blank.
  const size_t n = strnlen(field, static_cast<size_t>(width));
  std::memcpy(row + at, field, n);
  std::memset(row + at + n, ' ', static_cast<size_t>(width) - n);
}

// One key field of a key record: its place in the record and its width.
struct KeyField {
  // The offset counts the terminators of the fields before it, the position in the row does not:
  // the second field of kPairFields is at byte 4 of the record but at byte 3 of the row.
  size_t offset;
  int width;
};

// The fields' key text from the start of the row into the record.
void Split(const KeyField* fields, int count, const char* row, void* x) {
  int at = 0;
  for (int i = 0; i < count; ++i) {
    TakeText(row, at, fields[i].width, static_cast<char*>(x) + fields[i].offset);
    at += fields[i].width;
  }
}

// The fields' key text at the start of the row, followed by a NUL.
void Build(const KeyField* fields, int count, char* row, const void* x) {
  int at = 0;
  for (int i = 0; i < count; ++i) {
    PutText(row, at, static_cast<const char*>(x) + fields[i].offset, fields[i].width);
    at += fields[i].width;
  }
  // The row needs one byte more than the sum of the widths: kJoinFields has 20 + 20 + 3, so the
  // NUL lands on byte 43.
  row[at] = '\0';
}

// The currency-conversion set-up tables' keys functions: direction tested,
// key indexes 0 and 1.
char* CurrencyKeys(const char* name, const KeyField* fields, int count, char* row, void* x,
                   char direction, int key_index) {
  if (direction == 'I') {
    Split(fields, count, row, x);
    return nullptr;
  }
  // A wrong direction ends the program before the row is touched; a wrong index is noticed after
  // the key text is written. Splitting looks at neither.
  if (direction != 'O') Fail("Invalid mode for ", name);
  Build(fields, count, row, x);
  if (key_index != 0 && key_index != 1) Fail("Invalid index for ", name);
  return row;
}

// cecuop.m and cecupai.m: neither direction nor index tested.
char* PairKeys(const KeyField* fields, char* row, void* x, char direction) {
  // The row comes back in both cases, so a null result does not mark a split here as it does for
  // the other keys functions.
  if (direction == 'I') {
    Split(fields, 2, row, x);
  } else {
    Build(fields, 2, row, x);
  }
  return row;
}

// The order of the entries is the order in the row: changing it, or a width, changes the stored
// key text.
constexpr KeyField kPairFields[] = {{offsetof(CurrencyPairKey, first), 3},
                                    {offsetof(CurrencyPairKey, second), 3}};
constexpr KeyField kTableFields[] = {{offsetof(CurrencyTableKey, name), 20}};
constexpr KeyField kColumnFields[] = {{offsetof(CurrencyColumnKey, table), 20},
                                      {offsetof(CurrencyColumnKey, column), 20}};
constexpr KeyField kJoinFields[] = {{offsetof(CurrencyJoinKey, first), 20},
                                    {offsetof(CurrencyJoinKey, second), 20},
                                    {offsetof(CurrencyJoinKey, sequence), 3}};
constexpr KeyField kBalanceFields[] = {{offsetof(CurrencyBalanceKey, table), 20},
                                       {offsetof(CurrencyBalanceKey, sequence), 3}};
constexpr KeyField kLetterFields[] = {{offsetof(BillLetterKey, kind), 1},
                                      {offsetof(BillLetterKey, account), 8},
                                      {offsetof(BillLetterKey, letter), 10},
                                      {offsetof(BillLetterKey, sequence), 3}};
// The widths add up to 64, so Build puts its NUL on byte 64 and key text 2 can start at byte 65.
constexpr KeyField kAuditFields[] = {
    {offsetof(CurrencyAuditKey, field1), 1},  {offsetof(CurrencyAuditKey, field2), 1},
    {offsetof(CurrencyAuditKey, field3), 16}, {offsetof(CurrencyAuditKey, field4), 20},
    {offsetof(CurrencyAuditKey, field5), 20}, {offsetof(CurrencyAuditKey, field6), 6}};

// Where cecuraud.m keeps key text 2 and the tail of the value text.
constexpr int kAuditKey2 = 65;
// 65 plus the 20 characters of field4; the tail's 185 is this plus the value's first 100. A change
// to one width has to move the positions after it.
constexpr int kAuditValue = 85;
constexpr int kAuditValueTail = 185;
constexpr int kAuditValueHead = 100;  // characters of the value in key text 2
constexpr int kAuditValueTailWidth = 20;

}  // namespace

// Laid out by hand at bytes 0, 8, 10, 30 and 36, because the field tables hold text fields only
// and would pad the last part.
char* KeysSAD(char* row, void* x, char direction, int key_index) {
  auto* key = static_cast<SalesAnalysisKey*>(x);
  if (direction == 'I') {
    TakeText(row, 0, 8, key->part1);
    TakeText(row, 8, 2, key->part2);
    TakeText(row, 10, 20, key->part3);
    char digits[7];
    TakeText(row, 30, 6, digits);
    // Base 10 keeps the leading zeros from being read as octal: "000042" gives 42. Text without
    // digits gives 0.
    key->number = static_cast<int32_t>(std::strtol(digits, nullptr, 10));
    // Six bytes are copied even when the stored part is shorter; its NUL comes along and ends the
    // text.
    TakeText(row, 36, 6, key->part5);
    return nullptr;
  }
  // Six digits hold 0..999999 only: a wider number would push the key text
  // past its 42 characters into the row's first column.
  if (key->number < 0 || key->number > 999999) Fail("Invalid key for ", "KeysSAD");
  PutText(row, 0, key->part1, 8);
  PutText(row, 8, key->part2, 2);
  PutText(row, 10, key->part3, 20);
  char digits[8];
  // The leading zeros hold part5 at byte 36 and make text order follow number order: "000009"
  // sorts before "000010".
  std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(key->number));
  std::memcpy(row + 30, digits, 6);
  // The NUL moves with the length of part5: "AB" puts it on byte 38, six characters on byte 42.
  const size_t tail = strnlen(key->part5, 6);
  std::memcpy(row + 36, key->part5, tail);
  row[36 + tail] = '\0';
  if (key_index != 0 && key_index != 1) Fail("Invalid index for ", "KeysSAD");
  return row;
}

char* KeysCMILT(char* row, void* x, char direction, int key_index) {
  if (direction == 'I') {
    Split(kLetterFields, 4, row, x);
    return nullptr;
  }
  Build(kLetterFields, 4, row, x);
  if (key_index != 0 && key_index != 1) Fail("Invalid index for ", "KeysCMILT");
  return row;
}

char* KeysCURRTB(char* row, void* x, char direction, int key_index) {
  return CurrencyKeys("KeysCURRTB", kTableFields, 1, row, x, direction, key_index);
}

char* KeysCURRC(char* row, void* x, char direction, int key_index) {
  return CurrencyKeys("KeysCURRC", kColumnFields, 2, row, x, direction, key_index);
}

char* KeysCURRJ(char* row, void* x, char direction, int key_index) {
  return CurrencyKeys("KeysCURRJ", kJoinFields, 3, row, x, direction, key_index);
}

// Shares kJoinFields with KeysCURRJ and KeysCURRBD, so a change to that table alters the stored
// keys of all three.
char* KeysCURRF(char* row, void* x, char direction, int key_index) {
  return CurrencyKeys("KeysCURRF", kJoinFields, 3, row, x, direction, key_index);
}

char* KeysCURRD(char* row, void* x, char direction, int key_index) {
  return CurrencyKeys("KeysCURRD", kTableFields, 1, row, x, direction, key_index);
}

char* KeysCURRBH(char* row, void* x, char direction, int key_index) {
  return CurrencyKeys("KeysCURRBH", kBalanceFields, 2, row, x, direction, key_index);
}

char* KeysCURRBD(char* row, void* x, char direction, int key_index) {
  return CurrencyKeys("KeysCURRBD", kJoinFields, 3, row, x, direction, key_index);
}

char* KeysCURRA(char* row, void* x, char direction, int key_index) {
  auto* key = static_cast<CurrencyAuditKey*>(x);
  if (direction == 'I') {
    Split(kAuditFields, 6, row, x);
    // Reads 120 characters across the boundary at byte 185, so the row must be readable up to byte
    // 204. KeysCURRATail then sets the proper end of the value.
    TakeText(row, kAuditValue, kAuditValueHead + kAuditValueTailWidth, key->value);
    return nullptr;
  }
  if (direction != 'O') Fail("Invalid mode for ", "KeysCURRA");
  Build(kAuditFields, 6, row, x);
  // field4 is stored a second time to lead key text 2; splitting takes it from key text 1.
  PutText(row, kAuditKey2, key->field4, 20);
  PutText(row, kAuditValue, key->value, kAuditValueHead);
  // Ends key text 2 for now. KeysCURRATail writes from this same byte, so it has to run after this
  // function: run before, its tail would be cut off by this NUL.
  row[kAuditValueTail] = '\0';
  if (key_index == 0 || key_index == 1) return row;
  if (key_index == 2) return row + kAuditKey2;
  Fail("Invalid index for ", "KeysCURRA");
}

void KeysCURRATail(char* row, void* x, char direction) {
  auto* key = static_cast<CurrencyAuditKey*>(x);
  char* rest = key->value + kAuditValueHead;
  if (direction == 'I') {
    // At most 20 characters, so the NUL set below lands at index 120 at the latest, the last byte
    // of `value`.
    const size_t n = strnlen(row + kAuditValueTail, kAuditValueTailWidth);
    std::memcpy(rest, row + kAuditValueTail, n);
    rest[n] = '\0';
  } else if (direction == 'O') {
    // The value's first 100 characters went into key text 2; a shorter
    // value has no tail.
    const size_t length = strnlen(key->value, sizeof key->value - 1);
    // The comparison comes first because the unsigned subtraction would wrap for a short value. A
    // value of 107 characters gives n = 7: bytes 185 to 191, with the NUL on 192. A full tail puts
    // the NUL on byte 205.
    const size_t n = length > kAuditValueHead
                         ? std::min<size_t>(length - kAuditValueHead, kAuditValueTailWidth)
                         : 0;
    std::memcpy(row + kAuditValueTail, rest, n);
    row[kAuditValueTail + n] = '\0';
  }
}

char* KeysCUOP(char* row, void* x, char direction, int /*key_index*/) {
  return PairKeys(kPairFields, row, x, direction);
}

char* KeysCUPAI(char* row, void* x, char direction, int /*key_index*/) {
  return PairKeys(kPairFields, row, x, direction);
}

const char* NltranExtensionKey(const char* main_row) {
  // Static so that the pointer outlives the call; a caller that needs two keys at once must copy
  // the first.
  static char key[41];
  PutText(key, 0, main_row, 20);
  PutText(key, 20, main_row + 371, 10);
  PutText(key, 30, main_row + 381, 10);
  key[40] = '\0';
  return key;
}

// Sizes cover the whole struct with its terminators, for example 21 + 21 + 4 = 46 for KeysCURRJ.
// The column layout starts the declared columns at this offset.
int fx_key_block_size(const char* name) {
  struct Block {
    const char* name;
    int size;
  };
  static constexpr Block kBlocks[] = {
      {"KeysSAD", sizeof(SalesAnalysisKey)},    {"KeysCMILT", sizeof(BillLetterKey)},
      {"KeysCURRTB", sizeof(CurrencyTableKey)}, {"KeysCURRC", sizeof(CurrencyColumnKey)},
      {"KeysCURRJ", sizeof(CurrencyJoinKey)},   {"KeysCURRF", sizeof(CurrencyJoinKey)},
      {"KeysCURRD", sizeof(CurrencyTableKey)},  {"KeysCURRBH", sizeof(CurrencyBalanceKey)},
      {"KeysCURRBD", sizeof(CurrencyJoinKey)},  {"KeysCURRA", sizeof(CurrencyAuditKey)},
      {"KeysCUOP", sizeof(CurrencyPairKey)},    {"KeysCUPAI", sizeof(CurrencyPairKey)},
  };
  if (name == nullptr) return -1;
  for (const Block& b : kBlocks) {
    if (std::strcmp(b.name, name) == 0) return b.size;
  }
  // Names not listed above are put to the audit tables' lookup and its answer is returned
  // unchanged, so a new keys function here needs its own entry.
  return audit_key_block_size(name);
}

}  // namespace tp
