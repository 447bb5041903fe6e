/*
 * Generates the typed accessor functions by expanding the accessor lists through macros, so that
 * each generated function is a thin call to a shared helper with its table number fixed. Plain
 * groups go straight to the row operations, while selecting groups first select their extension
 * tables and then move the whole record through the x operations. The switched groups choose
 * between the two kinds of operation on each call, according to a feature predicate. The extension
 * selection is kept by the table layer and not passed as an argument, so the select call has to
 * come before the operation that depends on it. Rewrites and deletes work on the slot's current
 * row, which makes a preceding read on the same slot part of the protocol.
 */
#include "table/accessors.h"

#include <cstring>

#include "foundation/features.h"
#include "foundation/narratives.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// How a group's read, rewrite and write treat the table's extension tables.
enum GroupSelection { kPlainGroup, kSelectingGroup };

// The operation code of <p>_handle that returns the handle.
constexpr int kHandleOp = 3;
// Where a narrative description goes in the caller's row.
constexpr int kNarrativeDescriptionOffset = 11;

// Modes travel as int through the accessor signatures; the mask keeps the low byte, so 'N' passed
// as an int arrives as the letter 'N'.
char ModeLetter(int mode) { return static_cast<char>(mode & 0xff); }

// For a plain group this does nothing, leaving whatever selection the table already has.
void SelectFor(int table, GroupSelection selection) {
  if (selection == kSelectingGroup) file_select_ext(table, -1, 0);
}

// The members of every group, written once with the table as an argument.

int GroupHandle(int table, int op, int slot) {
  return op == kHandleOp ? file_handle(table, slot) : -1;
}

int GroupDelete(int table, int slot) { return file_delete(table, slot); }

int GroupFindkey(int table, char* key, int slot, int mode, int key_index) {
  return file_findkey(table, slot, ModeLetter(mode), key_index, key);
}

// A selecting group's record is the table's whole record with its extension
// columns: on a ROWKEY table (all selecting groups) the x struct, moved by
// the x operations; the plain row operations move the table's own record
// only.
bool WholeRecord(int table, GroupSelection selection) {
  // Tables of plain groups are turned away before their definition is looked up. A selecting table
  // with no definition, or one without a row key, falls back to the plain row operations in the
  // callers.
  if (selection != kSelectingGroup) return false;
  const FxContext* fx = file_fx(table);
  return fx != nullptr && fx->rowkey != 0;
}

// The selection is made before the branch, so it is in place whichever operation is used. In the
// whole-record case the caller's buffer is passed in the x position and the main-row argument is
// null, which means `row` must have room for accessor_row_length bytes and not just the table's
// own columns.
int GroupRead(int table, GroupSelection selection, void* row, int lock, int slot, int mode,
              int key_index, char* key) {
  SelectFor(table, selection);
  if (WholeRecord(table, selection)) {
    return file_readx(table, slot, -1, ModeLetter(mode), key_index, key, lock, nullptr, row, 0, 0,
                      0);
  }
  return file_read(table, slot, ModeLetter(mode), key_index, key, lock, row, 0);
}

// The caller may have changed key fields in `row`, so the key for finding the extension rows is
// built from the slot's current row instead. Taking it from `row` would look for them under the
// new key and miss those stored under the old one.
int GroupRewrite(int table, GroupSelection selection, const void* row, int slot) {
  SelectFor(table, selection);
  if (WholeRecord(table, selection)) {
    // The extension rows are found under the key the row was read with.
    const int handle = file_handle(table, slot);
    // Declared outside the if block because `lookup` may point into it until file_rewritex has
    // returned.
    char old_key[kFxKeyTextSize];
    const char* lookup = nullptr;
    const char* current = handle_current_row(handle, nullptr);
    // With no current row, or no active extension table, `lookup` stays null and the rewrite is
    // called without an old key.
    if (current != nullptr && fx_active_count(table) > 0) {
      lookup = fx_main_key_text(*file_fx(table), current, old_key);
    }
    return file_rewritex(table, slot, handle, nullptr, row, lookup, 0, 0);
  }
  return file_rewrite(table, slot, row);
}

int GroupUnlock(int table, int slot) {
  *fw::Geterrcode() = fw::dbi_unlock(file_handle(table, slot), 0);
  // The raw status stays in the error cell, so a caller that gets 0 can still read the reason
  // there.
  return *fw::Geterrcode() >= 0 ? 1 : 0;
}

// Follows GroupRead in selecting first and in passing the whole record in the x position; no old
// key is involved because the row is new.
int GroupWrite(int table, GroupSelection selection, const void* row, int slot, int flag) {
  SelectFor(table, selection);
  if (WholeRecord(table, selection)) return file_writex(table, slot, -1, nullptr, row, flag, 0, 0);
  return file_write(table, slot, row, flag);
}

// The members of the feature-switched groups that move an extension row.

bool SwitchOn(int table, int extension) {
  // The predicate is tested before the selection, so with the feature off the table's selection is
  // left untouched. The result tells the caller which path to take: true means the extension table
  // is selected and an x operation must follow.
  if (!using_da0789()) return false;
  file_select_ext(table, extension, 0);
  return true;
}

// `key` matters just on the x path, where it identifies the extension row; the plain delete relies
// on the slot's current row alone.
int SwitchedDelete(int table, int extension, int slot, const char* key) {
  if (!SwitchOn(table, extension)) return file_delete(table, slot);
  return file_erasex(table, slot, -1, key, -1);
}

int SwitchedRead(int table, int extension, void* row, int lock, int slot, int mode, int key_index,
                 char* key, void* x) {
  // With the feature off `x` is not written, so a caller must not expect extension columns in it
  // after a successful read.
  if (!SwitchOn(table, extension)) {
    return GroupRead(table, kPlainGroup, row, lock, slot, mode, key_index, key);
  }
  return file_readx(table, slot, -1, ModeLetter(mode), key_index, key, lock, row, x, 0, 0, 0);
}

// Here the main row and the extension columns are separate buffers, unlike the selecting groups,
// which pass null and one whole record. No old key is supplied for the extension row.
int SwitchedRewrite(int table, int extension, const void* row, int slot, const void* x) {
  if (!SwitchOn(table, extension)) return file_rewrite(table, slot, row);
  return file_rewritex(table, slot, -1, row, x, nullptr, 0, 0);
}

int SwitchedWrite(int table, int extension, const void* row, int slot, int flag, const void* x) {
  if (!SwitchOn(table, extension)) return file_write(table, slot, row, flag);
  return file_writex(table, slot, -1, row, x, flag, 0, 0);
}

// The narrative-code check without pop-up, blanks not specially allowed:
// -1 when valid, else 0.
int NarrativeCodeValid(const char* type, const char* code) {
  return nacode_check(type, code, 0, 0);
}
const char* NarrativeCodeDescription(const char* type, const char* code) {
  return nacode_desc(type, code);
}

// Imitates a table read for a code check. Success is the nonzero result of the check, not the 1
// that table reads give, so callers should test for nonzero instead of comparing with 1.
int NarrativeRead(const char* type, void* row, const char* key) {
  const int valid = NarrativeCodeValid(type, key);
  if (!valid) {
    *fw::Geterrcode() = fw::kStatusMissing;
    return 0;
  }
  const char* description = NarrativeCodeDescription(type, key);
  // The copy includes the terminator, so `row` needs 11 + length + 1 bytes: a description of 30
  // characters fills offsets 11 to 41.
  std::memcpy(static_cast<char*>(row) + kNarrativeDescriptionOffset, description,
              std::strlen(description) + 1);
  return valid;
}

// The prbh.m extension-row set and its extension table.
constexpr int kPrbh = 333;
constexpr int kPrbhx = 1138;

}  // namespace

// Token pasting builds the names: the entry X(prad, 329, kPlainGroup) yields prad_handle,
// prad_delete and the rest, each with 329 built in. The signatures must stay identical to those of
// the declaring macro in the header; a differing parameter list would define a separate overload
// and leave the declared function without a body.
#define TP_DEFINE_ACCESSOR_GROUP(p, table, selection)                                              \
  int p##_handle(int op, int slot) { return GroupHandle(table, op, slot); }                        \
  int p##_delete(int slot) { return GroupDelete(table, slot); }                                    \
  int p##_findkey(char* key, int slot, int mode, int key_index) {                                  \
    return GroupFindkey(table, key, slot, mode, key_index);                                        \
  }                                                                                                \
  int p##_read(void* row, int lock, int slot, int mode, int key_index, char* key) {                \
    return GroupRead(table, selection, row, lock, slot, mode, key_index, key);                     \
  }                                                                                                \
  int p##_rewrite(const void* row, int slot) { return GroupRewrite(table, selection, row, slot); } \
  int p##_unlock(int slot) { return GroupUnlock(table, slot); }                                    \
  int p##_write(const void* row, int slot, int flag) {                                             \
    return GroupWrite(table, selection, row, slot, flag);                                          \
  }
TP_ACCESSOR_GROUPS(TP_DEFINE_ACCESSOR_GROUP)
#undef TP_DEFINE_ACCESSOR_GROUP

int accessor_row_length(int table) {
  // The selection kind exists just in the accessor list, so the list is expanded again into one if
  // statement per entry. For 385 the prco entry sets the flag; for 329 the entry is plain and the
  // flag stays false, as it does for a table that is not listed. The definition can be
  // dereferenced afterwards because WholeRecord has already ruled out a null one.
  bool selecting = false;
#define TP_SELECTING_GROUP(p, number, selection) \
  if ((number) == table && (selection) == kSelectingGroup) selecting = true;
  TP_ACCESSOR_GROUPS(TP_SELECTING_GROUP)
#undef TP_SELECTING_GROUP
  if (WholeRecord(table, selecting ? kSelectingGroup : kPlainGroup)) return file_fx(table)->x_size;
  return file_record_length(table);
}

// Handle, findkey and unlock share the helpers of the ordinary groups, since they move no row
// data; the other four pass the extension table's number along, for example 1111 for rlth.
#define TP_DEFINE_SWITCHED_GROUP(p, table, extension)                                        \
  int p##_handle(int op, int slot) { return GroupHandle(table, op, slot); }                  \
  int p##_delete(int slot, const char* key) {                                                \
    return SwitchedDelete(table, extension, slot, key);                                      \
  }                                                                                          \
  int p##_findkey(char* key, int slot, int mode, int key_index) {                            \
    return GroupFindkey(table, key, slot, mode, key_index);                                  \
  }                                                                                          \
  int p##_read(void* row, int lock, int slot, int mode, int key_index, char* key, void* x) { \
    return SwitchedRead(table, extension, row, lock, slot, mode, key_index, key, x);         \
  }                                                                                          \
  int p##_rewrite(const void* row, int slot, const void* x) {                                \
    return SwitchedRewrite(table, extension, row, slot, x);                                  \
  }                                                                                          \
  int p##_unlock(int slot) { return GroupUnlock(table, slot); }                              \
  int p##_write(const void* row, int slot, int flag, const void* x) {                        \
    return SwitchedWrite(table, extension, row, slot, flag, x);                              \
  }
TP_SWITCHED_ACCESSOR_GROUPS(TP_DEFINE_SWITCHED_GROUP)
#undef TP_DEFINE_SWITCHED_GROUP

int rljx_read(void* row, int lock, int slot, int mode, int key_index, char* key) {
  // Passing kPlainGroup means that no extension table is selected for this read.
  return GroupRead(847, kPlainGroup, row, lock, slot, mode, key_index, key);
}
int rljx_findkey(char* key, int slot, int mode, int key_index) {
  return GroupFindkey(847, key, slot, mode, key_index);
}
int rljx_delete(int slot) { return GroupDelete(847, slot); }

// Unlike the switched groups, this set asks no feature predicate: the extension table is selected
// on every call. The ordinary prbh members from the list are plain and leave the extension row
// alone, so a caller has to choose the set that matches the data it moves.
int prbh_erasex(int slot, const char* key) {
  file_select_ext(kPrbh, kPrbhx, 0);
  return file_erasex(kPrbh, slot, -1, key, -1);
}

int prbh_readx(void* row, void* x, int lock, int slot, int mode, int key_index, char* key) {
  file_select_ext(kPrbh, kPrbhx, 0);
  return file_readx(kPrbh, slot, -1, ModeLetter(mode), key_index, key, lock, row, x, 0, 0, 0);
}

// The null argument is the old key, so none is handed over here, in contrast to GroupRewrite,
// which derives one from the current row.
int prbh_rewritex(const void* row, const void* x, int slot) {
  file_select_ext(kPrbh, kPrbhx, 0);
  return file_rewritex(kPrbh, slot, -1, row, x, nullptr, 0, 0);
}

int prbh_writex(const void* row, const void* x, int slot, int flag) {
  file_select_ext(kPrbh, kPrbhx, 0);
  return file_writex(kPrbh, slot, -1, row, x, flag, 0, 0);
}

// The type is used just for pasting and stringizing, so the token 048 becomes the text "048" with
// its leading zero. It must not be used as a number: a leading zero marks an octal constant, in
// which the digit 8 is invalid. The unnamed parameters keep the signature in line with the read
// member of the ordinary groups.
#define TP_DEFINE_NARRATIVE_READ(type)                                                             \
  int nacode_##type##_read(void* row, int /*lock*/, int /*slot*/, int /*mode*/, int /*key_index*/, \
                           char* key) {                                                            \
    return NarrativeRead(#type, row, key);                                                         \
  }
TP_NARRATIVE_READS(TP_DEFINE_NARRATIVE_READ)
#undef TP_DEFINE_NARRATIVE_READ

}  // namespace tp
