/*
 * Maps a record type to its side table and row length, fetches that table's handle for the chosen
 * slot and passes the read, write, erase or unlock to the framework. Every operation first asks
 * legal_paper_type() and answers 0 when that is 0, before the record type is even looked at. The
 * framework leaves its status in one shared error cell, which Result() turns into the answer, so
 * nothing may disturb the cell between the database call and that last step.
 */
#include "salesdocs/legal_paper.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/dictionary.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

struct TypeInfo {
  int table;
  int length;
};

// By record type 1-17.
constexpr TypeInfo kTypes[18] = {
    {-1, 0},   {81, 60},  {82, 50},  {87, 41},  {88, 79},  {92, 133},
    {91, 155}, {84, 129}, {90, 511}, {89, 172}, {93, 52},  {83, 156},
    {94, 41},  {95, 63},  {96, 157}, {97, 80},  {98, 157}, {99, 40}};

int Slot(int selector) {
  switch (selector) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return 0;
    default:
      return selector;
  }
}

bool ValidType(int type) {
  if (type >= 1 && type <= 17) return true;
  char number[16];
  std::snprintf(number, sizeof number, "%d", type);
  fw::fpopmsg("unknown_rec_type", number, nullptr);
  return false;
}

// Exactly 0 in the error cell counts as success; a positive value answers 0 just as a negative one
// does.
int Result() { return *fw::Geterrcode() == 0 ? -1 : 0; }

// The text of key 1 of `table` taken from `row`: each part's text up to its
// NUL, blank-padded to the part's width, so that a key of several parts
// (the stock item's warehouse and product) reads the row it came from.
std::string KeyOfRow(int table, const char* row) {
  const fw::DbDescription* description = FileDbt(table);
  std::string key;
  if (description->keys.empty()) return key;
  for (int part : description->keys.front().parts) {
    const fw::DbColumn& column = description->columns[static_cast<size_t>(part)];
    const char* text = row + column.offset;
    // strnlen keeps the scan inside the column when its text has no NUL. A column 3 wide holding
    // "A" gives "A" and two blanks.
    const size_t length = strnlen(text, static_cast<size_t>(column.length));
    key.append(text, length);
    key.append(static_cast<size_t>(column.length) - length, ' ');
  }
  return key;
}

}  // namespace

int lp_table(int type) { return type >= 1 && type <= 17 ? kTypes[type].table : -1; }

int lp_length(int type) { return type >= 1 && type <= 17 ? kTypes[type].length : 0; }

int lp_read(int read_selector, int slot_selector, char* key, int lock, void* row, int type) {
  if (legal_paper_type() == 0) return 0;
  if (!ValidType(type)) return Result();
  if (read_selector < 1 || read_selector > 3) return Result();
  // A handle below 0 ends the call with 0 at once, without asking the error cell. `row` must have
  // room for lp_length(type) bytes.
  int h = file_handle(lp_table(type), Slot(slot_selector));
  if (h < 0) return 0;
  ARead(h, read_selector, key, 1, lock, row, lp_length(type));
  return Result();
}

int lp_unlock(int slot_selector, int type) {
  if (legal_paper_type() == 0) return 0;
  if (!ValidType(type)) return Result();
  // No early return here: a negative handle is itself stored as the error, so Result() answers 0.
  int h = file_handle(lp_table(type), Slot(slot_selector));
  *fw::Geterrcode() = h >= 0 ? fw::dbi_unlock(h, 0) : h;
  return Result();
}

int lp_write(int operation, int slot_selector, void* row, int type) {
  if (legal_paper_type() == 0) return 0;
  if (!ValidType(type)) return Result();
  char* bytes = static_cast<char*>(row);
  const int zero = 0;
  // Copied with memcpy because neither offset is a multiple of 4, so the field can't be addressed
  // as an aligned int.
  if (type == kLpOrderHeader) std::memcpy(bytes + 294, &zero, sizeof zero);
  if (type == kLpOrderLine) std::memcpy(bytes + 147, &zero, sizeof zero);
  const int length = lp_length(type);
  int h = file_handle(lp_table(type), Slot(slot_selector));
  if (h < 0) return 0;
  if (operation == 4) {
    AWrite(h, row, length, 1);
  } else if (operation == 5) {
    std::vector<char> scratch(static_cast<size_t>(length));
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", KeyOfRow(lp_table(type), bytes).c_str());
    if (ARead(h, fw::kReadDirect, key, 1, 1, scratch.data(), length) >= 0) {
      ARewrite(h, row, length, 1);
      // The answer is the rewrite's, not the release's.
      int status = *fw::Geterrcode();
      lp_unlock(1, type);
      *fw::Geterrcode() = status;
    }
  }
  return Result();
}

int lp_delete(int slot_selector, const char* key, int type) {
  if (legal_paper_type() == 0) return 0;
  if (!ValidType(type)) return Result();
  const int slot = Slot(slot_selector);
  int h = file_handle(lp_table(type), slot);
  if (h < 0) return 0;
  if (key && key[0] != '\0') {
    char k[64];
    std::snprintf(k, sizeof k, "%s", key);
    // The framework erases the row last read with a lock.
    std::vector<char> scratch(static_cast<size_t>(lp_length(type)));
    // A failed read must return here, or AErase would go on to a row some earlier read had left
    // locked on this handle.
    if (ARead(h, fw::kReadDirect, k, 1, 1, scratch.data(), lp_length(type)) < 0) return Result();
  }
  AErase(h);
  // Saved before file_close, which could change the error cell and so the answer.
  int status = *fw::Geterrcode();
  if (type == kLpStock) file_close(lp_table(type), slot);
  *fw::Geterrcode() = status;
  return Result();
}

}  // namespace tp
