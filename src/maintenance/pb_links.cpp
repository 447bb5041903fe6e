/*
 * Reads versioned links, their detail rows and their numbered attached rows, and moves cursors
 * through the tree they form. Every versioned lookup ends in VersionedRead; a cursor keeps its own
 * copies of the rows it stands on, together with the version it was opened for. A caller usually
 * opens a cursor, puts it at one end of its list, steps until 0 comes back and then frees it,
 * while the tree walks do the same recursively through child or parent cursors. Success is mostly
 * -1 and failure 0 or null, with the reason in a global status that all calls share, as they share
 * the links-only switch and the hooks.
 */
#include "maintenance/pb_links.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/globals.h"
#include "framework/memory.h"
#include "maintenance/pb_links_internal.h"
#include "table/rowops.h"

namespace tp {

namespace pbi {

// Pads or cuts text to exactly width characters. snprintf also stores a terminating NUL at
// row[offset + width], so the target needs one byte beyond the field. Null text gives a blank
// field.
void PutField(char* row, int offset, int width, const char* text) {
  std::snprintf(row + offset, static_cast<size_t>(width) + 1, "%-*.*s", width, width,
                text != nullptr ? text : "");
}

// Key fields are compared with memcmp at full width, so a short code must be padded: "AB" becomes
// "AB" and seven spaces. The literal 9 has to agree with kCodeWidth.
std::string Code(const char* code) {
  char buffer[pb::kCodeWidth + 1];
  std::snprintf(buffer, sizeof buffer, "%-9.9s", code != nullptr ? code : "");
  return buffer;
}

// Builds code plus version, the order of the table keys. A null version becomes "~~~", which sorts
// after digits and letters in ASCII, so a read for the greatest key not above it finds the code's
// latest version.
std::string LinkKey(const char* code, const char* version) {
  char buffer[pb::kCodeWidth + pb::kVersionWidth + 1];
  std::snprintf(buffer, sizeof buffer, "%-9.9s%-3.3s", code != nullptr ? code : "",
                version != nullptr ? version : "~~~");
  return buffer;
}

// The key travels in a zero-filled buffer of kKeySize bytes, so anything longer is cut off. The
// result is turned from the file layer's non-zero into a bool.
bool ReadKey(int table, char mode, int key_index, const std::string& key, int lock, void* row) {
  char buffer[kKeySize] = {};
  std::snprintf(buffer, sizeof buffer, "%s", key.c_str());
  return file_read(table, 2, mode, key_index, buffer, lock, row, 0) != 0;
}

bool Read(int table, char mode, const std::string& key, int lock, void* row) {
  return ReadKey(table, mode, 1, key, lock, row);
}

bool Rewrite(int table, const void* row) { return file_rewrite(table, 2, row) != 0; }
bool Write(int table, const void* row) { return file_write(table, 2, row, 0) != 0; }
bool Delete(int table) { return file_delete(table, 2) != 0; }
void Unlock(int table) { file_unlock(table, 2); }

bool ReadWait(int table, const std::string& key, void* row) {
  return file_read_lock(table, 2, key.c_str(), row, nullptr, 4, 0) != 0;
}

}  // namespace pbi

using pbi::Blank;
using pbi::Code;
using pbi::CursorPtr;
using pbi::Field;
using pbi::GetDouble;
using pbi::GetInt;

namespace {

// Reason for the last failure: 1 null or invalid cursor, 2 nothing found or end of list, 3 row
// ended before the wanted version, 4 code starts in a later version, 5 wrong kind of position or
// line, 13 no version row, 15 no complete date range. Most successful calls leave the old value in
// place, so read it only after a failure.
int g_status = 0;
// When non-zero, movement stops only at the links themselves (kind 'D') and passes over their
// attached 'A' and 'B' rows. It applies to all cursors at once.
int g_links_only = 0;
double g_version_total = 0;

PbAmountHook g_hook_amount = nullptr;
PbReassignHook g_hook_reassign = nullptr;
PbExtHook1 g_hook_ext1 = nullptr;
PbExtHook2 g_hook_ext2 = nullptr;
PbExtHook3 g_hook_ext3 = nullptr;
PbExtHook4 g_hook_ext4 = nullptr;
int g_hooks_ext_present = 0;

// A versioned read of `table`: the row with the greatest key not above
// `key` (the wanted code or commitment followed by the version, "~~~" for
// any) whose first `match_length` characters equal `match`, valid in
// `version` by its end version at `end_offset`.
int VersionedRead(int table, const std::string& key, const std::string& match, int end_offset,
                  const char* version, char* row) {
  // The exact key is tried first, then the one before it. With rows "001" (ended "003") and "005",
  // version "002" lands on "001" and is valid, while "004" also lands on "001" but gives status 3.
  // Without a version, only a row with a blank end version counts as valid.
  bool read = pbi::Read(table, 'D', key, 0, row);
  if (!read) read = pbi::Read(table, 'P', key, 0, row);
  if (read && std::memcmp(row, match.data(), match.size()) == 0) {
    const bool valid = version != nullptr ? !pb_version_ended(row + end_offset, version)
                                          : Blank(row, end_offset, pb::kVersionWidth);
    if (valid) return -1;
    // The row stays filled on status 3, and callers depend on that: they take the next or previous
    // pointer from it to get past an ended row.
    g_status = 3;
    return 0;
  }
  g_status = 2;
  if (version != nullptr) {
    // The code may start in a later version: its earliest row follows.
    if (pbi::Read(table, read ? 'N' : 'F', key, 0, row) &&
        std::memcmp(row, match.data(), match.size()) == 0) {
      g_status = 4;
    }
  }
  return 0;
}

const char* Version(const pb_cursor* cursor) { return cursor->version_ptr; }

// version_ptr points into the cursor itself, so a cursor must not be copied byte by byte. With a
// null version the pointer is not set here, which relies on dy_calloc handing out zeroed memory;
// null then means current rows only.
pb_cursor* NewCursor(const char* version) {
  auto* cursor = static_cast<pb_cursor*>(fw::dy_calloc(1, sizeof(pb_cursor)));
  if (version != nullptr) {
    std::snprintf(cursor->version, sizeof cursor->version, "%-3.3s", version);
    cursor->version_ptr = cursor->version;
  }
  return cursor;
}

void SetKind(pb_cursor* cursor, char kind) {
  cursor->kind[0] = kind;
  cursor->kind[1] = '\0';
}

// Follows the previous (`field` kLinkPrev) or next pointers from the
// cursor's link to the end of its list, keeping each link read in the
// cursor (and whether it is valid in the cursor's version).
void FollowToEnd(pb_cursor* cursor, int field, const char* version) {
  // Works from a local copy, since the cursor's link is overwritten on each turn. Only the link
  // moves: the cursor's detail still belongs to the old position until pb_link_find_next reloads
  // it.
  char copy[pb::kLinkLength];
  std::memcpy(copy, cursor->link, sizeof copy);
  while (!Blank(copy, field, pb::kCodeWidth)) {
    const std::string code = Field(copy, field, pb::kCodeWidth);
    char row[pb::kLinkLength] = {};
    if (pb_link_read(code.c_str(), version, row)) {
      cursor->valid = -1;
    } else if (g_status == 2) {
      // On status 2 the row may belong to another code, so its pointers must not be used; the
      // cursor keeps the last link that was found. Status 3 and 4 rows do belong to this list and
      // are followed, only marked as not valid.
      break;
    } else {
      cursor->valid = 0;
    }
    std::memcpy(copy, row, sizeof copy);
    std::memcpy(cursor->link, copy, sizeof copy);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Status, switch, hooks, fillers

int pb_status() { return g_status; }
void pb_status_set(int status) { g_status = status; }

void pb_links_only_on() { g_links_only = -1; }
void pb_links_only_off() { g_links_only = 0; }
int pb_links_only_get() { return g_links_only; }
void pb_links_only_set(int value) { g_links_only = value; }

void pb_hooks_set(PbAmountHook amount, PbReassignHook reassign) {
  g_hook_amount = amount;
  g_hook_reassign = reassign;
}
int pb_hook_amount(const char* project) {
  return g_hook_amount != nullptr ? g_hook_amount(project) : 0;
}
int pb_hook_reassign(const char* id1, const char* id2, const char* text, const char* message_id) {
  return g_hook_reassign != nullptr ? g_hook_reassign(id1, id2, text, message_id) : 0;
}
// The present flag stays set from the first call on, even if null hooks are passed later. A hook
// that is null answers 0 when called.
void pb_hooks_ext_set(PbExtHook1 h1, PbExtHook2 h2, PbExtHook3 h3, PbExtHook4 h4) {
  g_hook_ext1 = h1;
  g_hook_ext2 = h2;
  g_hook_ext3 = h3;
  g_hook_ext4 = h4;
  g_hooks_ext_present = -1;
}
int pb_hooks_ext_present() { return g_hooks_ext_present; }
int pb_hook_ext1(const char* a) { return g_hook_ext1 != nullptr ? g_hook_ext1(a) : 0; }
int pb_hook_ext2(const char* a, const char* b, const char* c) {
  return g_hook_ext2 != nullptr ? g_hook_ext2(a, b, c) : 0;
}
int pb_hook_ext3(const char* a) { return g_hook_ext3 != nullptr ? g_hook_ext3(a) : 0; }
int pb_hook_ext4(const char* a, const char* b) {
  return g_hook_ext4 != nullptr ? g_hook_ext4(a, b) : 0;
}

// The target needs kCodeWidth + 1 bytes, because PutField terminates it.
void pb_blank_code(char* field) { pbi::PutField(field, 0, pb::kCodeWidth, ""); }
void pb_blank_version(char* field) { pbi::PutField(field, 0, pb::kVersionWidth, ""); }

// ---------------------------------------------------------------------------
// Versioned reads

int pb_link_read(const char* code, const char* version, char* row) {
  return VersionedRead(pb::kLinkTable, pbi::LinkKey(code, version), Code(code),
                       pb::kLinkEndVersion, version, row);
}

// Uses the link table's end version offset for detail rows as well, so both row layouts must keep
// that field in the same place.
int pb_ldet_read(const char* code, const char* version, char* row) {
  return VersionedRead(pb::kLdetTable, pbi::LinkKey(code, version), Code(code),
                       pb::kLinkEndVersion, version, row);
}

// Code "AB", kind 'A', number 12 and version "002" give "AB", seven spaces, then "A0012002". The
// match covers everything before the version. "%04d" sets only a minimum width, so a number above
// 9999 would push the version out of its place.
int pb_attcom_read(const char* code, char kind, int number, const char* version, char* row) {
  char key[32];
  std::snprintf(key, sizeof key, "%-9.9s%c%04d%-3.3s", code != nullptr ? code : "", kind, number,
                version != nullptr ? version : "~~~");
  return VersionedRead(pb::kAttcomTable, key, std::string(key, pb::kAttcomVersion),
                       pb::kAttcomEndVersion, version, row);
}

// Positions on the id followed by "~~~", a key above its real versions, and reads the row before
// it, which is the latest version if the id still matches. The caller's version buffer needs
// kVersionWidth + 1 bytes and vers_row, if given, kVersLength. Without a match the version is set
// to "001", yet the call returns 0 with status 13.
int pb_version_current(char* version, const char* id, char* vers_row) {
  char key[pb::kIdWidth + pb::kVersionWidth + 1];
  std::snprintf(key, sizeof key, "%-20.20s~~~", id != nullptr ? id : "");
  char row[pb::kVersLength] = {};
  char position[pbi::kKeySize] = {};
  std::snprintf(position, sizeof position, "%s", key);
  file_findkey(pb::kVersTable, 2, 'D', 1, position);
  if (pbi::Read(pb::kVersTable, 'P', key, 0, row) &&
      std::memcmp(row, key, pb::kIdWidth) == 0) {
    std::snprintf(version, pb::kVersionWidth + 1, "%.3s", row + pb::kVersVersion);
    if (vers_row != nullptr) std::memcpy(vers_row, row, sizeof row);
    return -1;
  }
  std::snprintf(version, pb::kVersionWidth + 1, "001");
  g_status = 13;
  return 0;
}

// The end version is the last one in which the row still holds: with end "003", version "003" is
// valid and "004" is not. A blank end never expires. The text comparison needs versions of equal
// width.
int pb_version_ended(const char* end_version, const char* version) {
  if (Blank(end_version, 0, pb::kVersionWidth)) return 0;
  return std::strncmp(end_version, version, pb::kVersionWidth) < 0 ? -1 : 0;
}

// ---------------------------------------------------------------------------
// Cursors

pb_cursor* pb_link_new(const char* code, const char* version) {
  // A link that has ended or starts later still yields a cursor, marked not valid, because its
  // list may hold links that are valid. pb_link_walk and pb_link_last accept such a cursor,
  // whereas stepping refuses it. The caller owns the result and releases it with pb_free.
  CursorPtr cursor(NewCursor(version));
  if (pb_link_read(code, Version(cursor.get()), cursor->link)) {
    cursor->valid = -1;
  } else if (g_status == 3 || g_status == 4) {
    cursor->valid = 0;
  } else {
    return nullptr;
  }
  return cursor.release();
}

// Stricter than pb_link_new: link and detail must both be valid in the version. A non-zero number
// also places the cursor on that attached row; with 0 the kind argument is ignored and the cursor
// stands on the link.
pb_cursor* pb_link_open(const char* code, int number, char kind, const char* version) {
  CursorPtr cursor(NewCursor(version));
  if (!pb_link_read(code, Version(cursor.get()), cursor->link)) return nullptr;
  if (!pb_ldet_read(code, Version(cursor.get()), cursor->detail)) return nullptr;
  cursor->valid = -1;
  cursor->detail_loaded = -1;
  SetKind(cursor.get(), 'D');
  if (number != 0) {
    if (!pb_attcom_read(code, kind, number, Version(cursor.get()), cursor->attcom)) {
      return nullptr;
    }
    SetKind(cursor.get(), kind);
  }
  return cursor.release();
}

pb_cursor* pb_version_open(const char* id, const char* version) {
  char row[pb::kVersLength] = {};
  // A given version must exist exactly. Without one, the latest version row supplies the root, but
  // the cursor is still opened with a null version, so it sees only rows whose end version is
  // blank.
  if (version != nullptr) {
    char key[pb::kIdWidth + pb::kVersionWidth + 1];
    std::snprintf(key, sizeof key, "%-20.20s%-3.3s", id != nullptr ? id : "", version);
    if (!pbi::Read(pb::kVersTable, 'D', key, 0, row)) {
      g_status = 2;
      return nullptr;
    }
  } else {
    char current[pb::kVersionWidth + 1];
    if (!pb_version_current(current, id, row)) return nullptr;
  }
  const std::string root = Field(row, pb::kVersRoot, pb::kCodeWidth);
  return pb_link_new(root.c_str(), version);
}

pb_cursor* pb_link_load(pb_cursor* cursor) {
  if (cursor == nullptr || !cursor->valid) {
    g_status = 1;
    return nullptr;
  }
  // The cursor's copy may be older than the file, so a blank child is looked up once more under
  // the row's own code and version before giving up.
  if (Blank(cursor->link, pb::kLinkChild, pb::kCodeWidth)) {
    const std::string key(cursor->link, pb::kCodeWidth + pb::kVersionWidth);
    if (!pbi::Read(pb::kLinkTable, 'D', key, 0, cursor->link) ||
        Blank(cursor->link, pb::kLinkChild, pb::kCodeWidth)) {
      g_status = 2;
      return nullptr;
    }
  }
  // The children of a sub-structure line belong to another structure and
  // are read in any version.
  const int status = g_status;
  const char* detail = pb_link_detail(cursor);
  g_status = status;
  const bool sub = detail != nullptr && detail[pb::kLdetLineType] == '5';
  const std::string child = Field(cursor->link, pb::kLinkChild, pb::kCodeWidth);
  return pb_link_new(child.c_str(), sub ? nullptr : Version(cursor));
}

pb_cursor* pb_link_parent(pb_cursor* cursor) {
  if (cursor == nullptr || !cursor->valid) {
    g_status = 1;
    return nullptr;
  }
  if (Blank(cursor->link, pb::kLinkParent, pb::kCodeWidth)) {
    g_status = 2;
    return nullptr;
  }
  const std::string parent = Field(cursor->link, pb::kLinkParent, pb::kCodeWidth);
  // The parent is read without a version, so the new cursor carries none either, whatever version
  // the child had. A parent that has ended gives null with status 3, which pb_walk_up relies on.
  return pb_link_open(parent.c_str(), 0, 'D', nullptr);
}

void pb_free(pb_cursor* cursor) { fw::dy_free(cursor); }

// ---------------------------------------------------------------------------
// Movement

int pb_attcom_walk(pb_cursor* cursor, const char* code, char kind, int number, char direction) {
  char row[pb::kAttcomLength];
  while (number != 0) {
    std::memset(row, 0, sizeof row);
    if (pb_attcom_read(code, kind, number, Version(cursor), row)) {
      SetKind(cursor, kind);
      std::memcpy(cursor->attcom, row, sizeof row);
      return -1;
    }
    if (g_status == 2) return 0;
    number = GetInt(row, direction == 'N' ? pb::kAttcomNext : pb::kAttcomPrev);
  }
  g_status = 2;
  return 0;
}

// Searches from code itself, inclusive, and stops at the first link whose link and detail rows are
// both valid. Rows are collected in local buffers, so a failed search leaves the cursor where it
// was.
int pb_link_find_next(pb_cursor* cursor, const char* code, char direction) {
  std::string current = Code(code);
  char row[pb::kLinkLength];
  char detail[pb::kLdetLength];
  for (;;) {
    if (Blank(current.c_str(), 0, pb::kCodeWidth)) {
      g_status = 2;
      return 0;
    }
    std::memset(row, 0, sizeof row);
    if (pb_link_read(current.c_str(), Version(cursor), row)) {
      if (pb_ldet_read(current.c_str(), Version(cursor), detail)) break;
    } else if (g_status == 2) {
      return 0;
    }
    current = Field(row, direction == 'N' ? pb::kLinkNext : pb::kLinkPrev, pb::kCodeWidth);
  }
  SetKind(cursor, 'D');
  std::memcpy(cursor->link, row, sizeof row);
  std::memcpy(cursor->detail, detail, sizeof detail);
  cursor->valid = -1;
  cursor->detail_loaded = -1;
  if (!g_links_only) {
    const bool forward = direction == 'N';
    // Going forward, a link is entered at its first 'B' row, going backward at its last 'A' row.
    // If no such row is valid the cursor simply stays on the link, which is why the result is not
    // checked.
    const int number = GetInt(detail, forward ? pb::kLdetFirstB : pb::kLdetLastA);
    if (number != 0) pb_attcom_walk(cursor, current.c_str(), forward ? 'B' : 'A', number, direction);
  }
  return -1;
}

// Goes back to the head of the list first, then forward to the first valid link, so it may be
// called from any position, including a cursor that is not valid.
int pb_link_walk(pb_cursor* cursor) {
  if (cursor == nullptr) {
    g_status = 1;
    return 0;
  }
  FollowToEnd(cursor, pb::kLinkPrev, Version(cursor));
  const std::string code = Field(cursor->link, pb::kLinkCode, pb::kCodeWidth);
  return pb_link_find_next(cursor, code.c_str(), 'N');
}

int pb_link_last(pb_cursor* cursor) {
  if (cursor == nullptr) {
    g_status = 1;
    return 0;
  }
  FollowToEnd(cursor, pb::kLinkNext, Version(cursor));
  const std::string code = Field(cursor->link, pb::kLinkCode, pb::kCodeWidth);
  return pb_link_find_next(cursor, code.c_str(), 'P');
}

// Order within a link is its 'B' rows, the link itself, then its 'A' rows. With 'B' rows 1 and 2
// and 'A' row 3, the stops are B1, B2, D, A3, then the next link. At the end it returns 0 with
// status 2 and the cursor stays put.
int pb_link_step(pb_cursor* cursor) {
  if (cursor == nullptr || !cursor->valid) {
    g_status = 1;
    return 0;
  }
  const std::string code = Field(cursor->link, pb::kLinkCode, pb::kCodeWidth);
  const char kind = cursor->kind[0];
  if (kind == 'A' || kind == 'B') {
    const int next = GetInt(cursor->attcom, pb::kAttcomNext);
    if (next != 0 && pb_attcom_walk(cursor, code.c_str(), kind, next, 'N')) return -1;
    // After the last 'B' row comes the link they belong to, already held in the cursor, so only
    // the kind changes. After the last 'A' row control falls through to the next link.
    if (kind == 'B') {
      SetKind(cursor, 'D');
      return -1;
    }
  } else if (!g_links_only) {
    const char* detail = pb_link_detail(cursor);
    if (detail != nullptr) {
      const int first = GetInt(detail, pb::kLdetFirstA);
      if (first != 0 && pb_attcom_walk(cursor, code.c_str(), 'A', first, 'N')) return -1;
    }
  }
  if (Blank(cursor->link, pb::kLinkNext, pb::kCodeWidth)) {
    g_status = 2;
    return 0;
  }
  const std::string next = Field(cursor->link, pb::kLinkNext, pb::kCodeWidth);
  return pb_link_find_next(cursor, next.c_str(), 'N');
}

// Mirror of pb_link_step: 'A' rows backward, the link, 'B' rows backward, then the previous link,
// entered at its last 'A' row.
int pb_link_step_back(pb_cursor* cursor) {
  if (cursor == nullptr || !cursor->valid) {
    g_status = 1;
    return 0;
  }
  const std::string code = Field(cursor->link, pb::kLinkCode, pb::kCodeWidth);
  const char kind = cursor->kind[0];
  if (kind == 'A' || kind == 'B') {
    const int previous = GetInt(cursor->attcom, pb::kAttcomPrev);
    if (previous != 0 && pb_attcom_walk(cursor, code.c_str(), kind, previous, 'P')) return -1;
    if (kind == 'A') {
      SetKind(cursor, 'D');
      return -1;
    }
  } else if (!g_links_only) {
    const char* detail = pb_link_detail(cursor);
    if (detail != nullptr) {
      const int last = GetInt(detail, pb::kLdetLastB);
      if (last != 0 && pb_attcom_walk(cursor, code.c_str(), 'B', last, 'P')) return -1;
    }
  }
  if (Blank(cursor->link, pb::kLinkPrev, pb::kCodeWidth)) {
    g_status = 2;
    return 0;
  }
  const std::string previous = Field(cursor->link, pb::kLinkPrev, pb::kCodeWidth);
  return pb_link_find_next(cursor, previous.c_str(), 'P');
}

// ---------------------------------------------------------------------------
// Accessors

const char* pb_link_kind(pb_cursor* cursor) {
  if (cursor == nullptr) {
    g_status = 1;
    return nullptr;
  }
  return cursor->kind;
}

char* pb_link_row(pb_cursor* cursor) {
  if (cursor == nullptr) {
    g_status = 1;
    return nullptr;
  }
  return cursor->link;
}

char* pb_link_detail(pb_cursor* cursor) {
  if (cursor == nullptr) {
    g_status = 1;
    return nullptr;
  }
  // Returns the cursor's own buffer, so the pointer dies with the cursor and its contents change
  // on the next move. Once a move has loaded the detail, edits made through the pointer are seen
  // by later calls, as pb_leaves_walk needs.
  if (cursor->detail_loaded) return cursor->detail;
  const std::string code = Field(cursor->link, pb::kLinkCode, pb::kCodeWidth);
  if (!pb_ldet_read(code.c_str(), Version(cursor), cursor->detail)) return nullptr;
  return cursor->detail;
}

char* pb_attcom_row(pb_cursor* cursor) {
  if (cursor == nullptr) {
    g_status = 1;
    return nullptr;
  }
  if (cursor->kind[0] != 'A' && cursor->kind[0] != 'B') {
    g_status = 5;
    return nullptr;
  }
  return cursor->attcom;
}

char* pb_unatt_row(pb_cursor* cursor) {
  // One static buffer serves all calls, so a result must be used or copied before the next call.
  // The read is not checked: a non-null pointer does not prove that a row was found.
  static char row[pb::kUnattLength];
  std::memset(row, 0, sizeof row);
  const char* detail = pb_link_detail(cursor);
  if (detail == nullptr) return nullptr;
  if (detail[pb::kLdetLineType] != '7') {
    g_status = 5;
    return nullptr;
  }
  pbi::Read(pb::kUnattTable, 'D', std::string(detail, pb::kCodeWidth + pb::kVersionWidth), 0,
            row);
  return row;
}

// The three values can be handed back to pb_link_open to return to the same place; number 0 stands
// for the link itself. The code buffer needs kCodeWidth + 1 bytes.
int pb_link_position(pb_cursor* cursor, char* code, int* number, char* kind) {
  if (cursor == nullptr) {
    g_status = 1;
    return 0;
  }
  std::snprintf(code, pb::kCodeWidth + 1, "%.9s", cursor->link);
  if (cursor->kind[0] == 'A' || cursor->kind[0] == 'B') {
    *number = pb_attcom_number(cursor->attcom);
    *kind = cursor->kind[0];
  } else {
    *number = 0;
    *kind = 0;
  }
  return -1;
}

int pb_link_is_top(pb_cursor* cursor) {
  if (cursor == nullptr || !cursor->valid) {
    g_status = 1;
    return 0;
  }
  // Clearing the status lets a caller tell "not at the top" (0, status 0) from a bad cursor (0,
  // status 1).
  g_status = 0;
  return Blank(cursor->link, pb::kLinkParent, pb::kCodeWidth) ? 1 : 0;
}

int pb_link_check(pb_cursor* cursor) {
  if (cursor == nullptr || !cursor->valid) {
    g_status = 1;
    return 0;
  }
  g_status = 0;
  if (cursor->kind[0] != 'D' || Blank(cursor->link, pb::kLinkChild, pb::kCodeWidth)) return 0;
  // A child pointer alone is not enough: the child's list must hold at least one valid link. The
  // walk uses a separate cursor, so the caller's position and detail are untouched.
  CursorPtr child(pb_link_load(cursor));
  if (!child) return 0;
  const int saved = g_links_only;
  g_links_only = 0;
  const int result = pb_link_walk(child.get());
  // Restored rather than switched off, because pb_leaves_walk calls this in the middle of a walk
  // that runs with the switch on.
  g_links_only = saved;
  return result;
}

// ---------------------------------------------------------------------------
// Walks

int pb_walk_down(pb_cursor* cursor, int into_sub, int depth, PbVisitor visitor, void* context) {
  // The switch keeps the walk on kind 'D' positions, the only kind pb_walk_down_items accepts. It
  // is off afterwards, whatever it was before the call.
  pb_links_only_on();
  const int result = pb_walk_down_items(cursor, into_sub, depth, visitor, context);
  pb_links_only_off();
  return result;
}

int pb_walk_down_items(pb_cursor* cursor, int into_sub, int depth, PbVisitor visitor,
                       void* context) {
  if (depth == 0) return 0;
  if (cursor == nullptr || !cursor->valid) {
    g_status = 1;
    return -1;
  }
  if (cursor->kind[0] != 'D') {
    g_status = 5;
    return -1;
  }
  if (Blank(cursor->link, pb::kLinkChild, pb::kCodeWidth)) return 0;
  CursorPtr child(pb_link_load(cursor));
  if (!child) return -1;
  if (!pb_link_walk(child.get())) return 0;
  // Depth counts levels below the starting link: 2 visits children and grandchildren, then 0 stops
  // the recursion. A negative depth stays at -1 and means no limit.
  const int next_depth = depth < 0 ? -1 : depth - 1;
  do {
    char* detail = pb_link_detail(child.get());
    if (detail == nullptr) return -1;
    // Each line is visited before its children. A non-zero result ends the whole walk and is
    // passed up unchanged, so a visitor returning -1 looks the same to the caller as a failed
    // read.
    int result = visitor(detail, context, child.get());
    if (result != 0) return result;
    if (detail[pb::kLdetLineType] != '5' || into_sub) {
      result = pb_walk_down_items(child.get(), into_sub, next_depth, visitor, context);
      if (result != 0) return result;
    }
  } while (pb_link_step(child.get()));
  return 0;
}

int pb_walk_up(pb_cursor* cursor, int flag, int depth, PbVisitor visitor, void* context) {
  if (depth == 0) return 0;
  if (cursor == nullptr || !cursor->valid) {
    g_status = 1;
    return -1;
  }
  if (Blank(cursor->link, pb::kLinkParent, pb::kCodeWidth)) return 0;
  CursorPtr parent(pb_link_parent(cursor));
  // A parent that has ended is taken as the natural top of the walk; any other failure is an
  // error.
  if (!parent) return g_status == 3 ? 0 : -1;
  char* detail = pb_link_detail(parent.get());
  if (detail == nullptr) return -1;
  int result = visitor(detail, context, parent.get());
  if (result == 0) result = pb_walk_up(parent.get(), flag, depth < 0 ? -1 : depth - 1, visitor,
                                       context);
  return result;
}

int pb_leaves_walk(pb_cursor* cursor, PbLeafVisitor visitor, const char* start,
                   const char* end) {
  if (!pb_link_walk(cursor)) return 0;
  // Dates pass down the tree: if a list inherits start S and end E, a line with only its own start
  // T is given E as its end, and its children inherit T and E.
  const std::string inherited_start = start != nullptr ? start : "";
  const std::string inherited_end = end != nullptr ? end : "";
  do {
    char* detail = pb_link_detail(cursor);
    if (detail == nullptr) return -1;
    // The dates are filled in the cursor's copy only.
    if (Blank(detail, pb::kLdetStartDate, 8)) {
      pbi::PutField(detail, pb::kLdetStartDate, 8, inherited_start.c_str());
    }
    if (Blank(detail, pb::kLdetEndDate, 8)) {
      pbi::PutField(detail, pb::kLdetEndDate, 8, inherited_end.c_str());
    }
    const char type = detail[pb::kLdetLineType];
    // Lines with a filled child list are entered instead of visited; one whose child list has no
    // valid link counts as a leaf. Type '5' is neither entered nor visited, while '6' and '7' can
    // be entered but are never passed to the visitor.
    if (type != '5' && pb_link_check(cursor)) {
      const std::string own_start = Field(detail, pb::kLdetStartDate, 8);
      const std::string own_end = Field(detail, pb::kLdetEndDate, 8);
      CursorPtr child(pb_link_load(cursor));
      if (!child) return -1;
      const int result = pb_leaves_walk(child.get(), visitor, own_start.c_str(), own_end.c_str());
      if (result != 0) return result;
    } else if (type != '5' && type != '6' && type != '7') {
      const int result = visitor(detail);
      if (result != 0) return result;
    }
  } while (pb_link_step(cursor));
  return 0;
}

int pb_project_leaves(const char* project, PbLeafVisitor visitor) {
  CursorPtr root(pb_version_open(project, nullptr));
  if (!root) return -1;
  std::string start;
  std::string end;
  std::string current = project != nullptr ? project : "";
  char row[pb::kProjectLength];
  // Climbs from the project through its parents until both dates are known, the nearest value
  // winning: if the project has only a start and its parent has both, the start is the project's
  // and the end the parent's. Running out of parents gives status 15.
  while (!Blank(current.c_str(), 0, pb::kIdWidth)) {
    char key[pb::kIdWidth + 1];
    std::snprintf(key, sizeof key, "%-20.20s", current.c_str());
    char buffer[pbi::kKeySize] = {};
    std::snprintf(buffer, sizeof buffer, "%s", key);
    std::memset(row, 0, sizeof row);
    if (!file_read(pb::kProjectTable, 1, 'D', 1, buffer, 0, row, 0)) {
      g_status = 2;
      return -1;
    }
    if (Blank(start.c_str(), 0, 8)) start = Field(row, pb::kProjectStart, 8);
    if (Blank(end.c_str(), 0, 8)) end = Field(row, pb::kProjectEnd, 8);
    if (!Blank(start.c_str(), 0, 8) && !Blank(end.c_str(), 0, 8)) {
      pb_links_only_on();
      const int result = pb_leaves_walk(root.get(), visitor, start.c_str(), end.c_str());
      root.reset();
      pb_links_only_off();
      return result;
    }
    current = Field(row, pb::kProjectParent, pb::kIdWidth);
  }
  g_status = 15;
  return -1;
}

double pb_version_total(const char* vers_row) {
  // Reset first, so pb_version_total_value also reports 0 when there is no root or it cannot be
  // opened.
  g_version_total = 0;
  if (Blank(vers_row, pb::kVersRoot, pb::kCodeWidth)) return g_version_total;
  const std::string root = Field(vers_row, pb::kVersRoot, pb::kCodeWidth);
  // Adds up only the list the root link belongs to, without going into children. The null version
  // limits it to lines whose end version is blank.
  CursorPtr cursor(pb_link_new(root.c_str(), nullptr));
  if (!cursor) return g_version_total;
  pb_links_only_on();
  if (pb_link_walk(cursor.get())) {
    do {
      // In a do-while loop, continue jumps to the condition, so the cursor still steps on.
      if (cursor->kind[0] != 'D') continue;
      const char* detail = pb_link_detail(cursor.get());
      if (detail != nullptr) g_version_total += GetDouble(detail, pb::kLdetAmount1);
    } while (pb_link_step(cursor.get()));
  }
  pb_links_only_off();
  return g_version_total;
}

double pb_version_total_value() { return g_version_total; }

}  // namespace tp
