/*
 * Keeps a project version's lines as linked lists in the database: each link row carries next,
 * previous, child and parent codes, and a detail row under the same 12-character key holds the
 * line's figures. Reads go through one versioned lookup, and a cursor holds copies of the link and
 * detail rows it stands on. New lines are numbered and written first, then hooked to their
 * neighbours by rewriting pointers, so a cursor taken earlier can hold old pointers. Failing
 * operations leave their reason in one shared status, which several functions read straight after
 * a lookup to tell a missing link from an ended one.
 */
#include "projects/pb_link_standin.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "projects/com_rows.h"
#include "table/rowops.h"

namespace tp {
namespace {

using comrow::Blank;
using comrow::GetD;
using comrow::GetT;
using comrow::Pad;
using comrow::PutD;
using comrow::PutT;

// Not cleared by a successful call, so it means something only straight after a failure;
// pb_link_check is the one function here that resets it.
int g_status = 0;

// Returns 0 so that a caller can record the status and leave in one statement.
int Fail(int status) {
  g_status = status;
  return 0;
}

// Pointer fields of a link row.
constexpr int kNext = 19;
constexpr int kPrev = 29;
constexpr int kChild = 39;
constexpr int kParent = 49;

// Pads to exactly 9 characters, because both the keys and the prefix comparisons rely on that
// width.
std::string Code(const char* text) { return Pad(std::string(text, strnlen(text, 9)), 9); }

// The versioned read of a link or detail table.
int VersionedRead(int table, const char* code, const char* version, char* row) {
  // Tries the exact key first, then the nearest one before it, so a line stored under version 001
  // is found when version 003 is asked for. A null version searches from "~~~", which sorts after
  // numeric versions and so yields the newest row.
  const std::string c = Code(code);
  char key[64];
  std::snprintf(key, sizeof key, "%s%-3.3s", c.c_str(), version != nullptr ? version : "~~~");
  bool got = file_read(table, 2, 'D', 1, key, 0, row, 0) == 1;
  if (!got) got = file_read(table, 2, 'P', 1, key, 0, row, 0) == 1;
  // The preceding row may belong to another code, hence the prefix check.
  if (got && std::strncmp(row, c.c_str(), 9) == 0) {
    const std::string end = GetT(row, 13, 3);
    // A line still counts in its end version: end 002 is accepted for version 002 and ended for
    // 003. With no version given, a set end version is enough to make it ended.
    const bool ended = version != nullptr ? !Blank(end) && end < std::string(version, 3)
                                          : !Blank(end);
    if (!ended) return -1;
    // Status 3 leaves `row` filled with the ended row, so callers can still follow its pointers;
    // status 2 means no row of the code was found.
    return Fail(3);
  }
  return Fail(2);
}

// Writes a new link row with the next PBLASTLINK number.
bool NewLink(char* row, const char* version) {
  char number[16];
  // Fail returns 0, so the comparison gives false while the status is set.
  if (syskey_next("PBLASTLINK", number, 9) == 0) return Fail(7) != 0;
  std::memset(row, 0, kPbLinkRowLength);
  char key[16];
  std::snprintf(key, sizeof key, "%-9.9s%-3.3s", number, version != nullptr ? version : "001");
  PutT(row, 0, 13, key);
  PutT(row, 17, 2, "C");
  // The row is stored with blank pointers; linking it into a list is a separate, later step.
  if (file_write(kPblinkTable, 2, row, 1) != 1) return Fail(8) != 0;
  return true;
}

// Rewrites the pointer at `field` of every version row of link `code`.
void SetPointer(const std::string& code, int field, const std::string& value) {
  char key[64];
  // Three blanks as version sort before the code's own versions, so the loop starts at its first
  // row.
  std::snprintf(key, sizeof key, "%s", (Code(code.c_str()) + "   ").c_str());
  char row[kPbLinkRowLength];
  int got = file_read(kPblinkTable, 2, 'D', 1, key, 1, row, 0);
  if (got != 1) got = file_read(kPblinkTable, 2, 'N', 1, key, 1, row, 0);
  // Every version row is changed because the pointers of a code must agree whichever version a
  // reader picks. The loop ends at the first row of another code.
  while (got == 1 && std::strncmp(row, Code(code.c_str()).c_str(), 9) == 0) {
    PutT(row, field, 10, value);
    file_rewrite(kPblinkTable, 2, row);
    got = file_read(kPblinkTable, 2, 'N', 1, key, 1, row, 0);
  }
  file_unlock(kPblinkTable, 2);
}

// Writes `detail` as the detail of the link row `link`.
bool WriteDetail(const char* link, const char* detail) {
  char row[kPbDetailRowLength];
  std::memcpy(row, detail, sizeof row);
  // The first 19 bytes, which include the code and version, come from the link, so both rows share
  // one key whatever the caller's detail held there.
  std::memcpy(row, link, 19);
  return file_write(kPbldetTable, 2, row, 1) == 1 || Fail(8) != 0;
}

// Makes the cursor stand on `link`. With a detail the kind becomes "D" and the detail counts as
// loaded; without one it becomes "E".
void Position(pb_cursor* c, const char* link, const char* detail) {
  std::memcpy(c->link, link, kPbLinkRowLength);
  c->valid = -1;
  if (detail != nullptr) {
    std::memcpy(c->detail, detail, kPbDetailRowLength);
    std::memcpy(c->detail, link, 19);
    c->detail_loaded = -1;
    std::snprintf(c->kind, sizeof c->kind, "D");
  } else {
    c->detail_loaded = 0;
    std::snprintf(c->kind, sizeof c->kind, "E");
  }
}

// Moves along next pointers from the cursor's link to the first link with
// a detail in the cursor's version.
int FindNext(pb_cursor* c, std::string code) {
  // The guard ends the search even if the pointers form a circle.
  for (int guard = 0; guard < 100000 && !Blank(code); ++guard) {
    char link[kPbLinkRowLength];
    const int r = VersionedRead(kPblinkTable, code.c_str(), c->version_ptr, link);
    // A missing link breaks the chain, but an ended one (status 3) is passed over through its next
    // pointer.
    if (r == 0 && g_status == 2) return 0;
    char detail[kPbDetailRowLength];
    if (r && pb_ldet_read(code.c_str(), c->version_ptr, detail)) {
      Position(c, link, detail);
      return -1;
    }
    code = GetT(link, kNext, 9);
  }
  return Fail(2);
}

}  // namespace

int* pb_status() { return &g_status; }

int pb_link_read(const char* code, const char* version, char* row) {
  return VersionedRead(kPblinkTable, code, version, row);
}

int pb_ldet_read(const char* code, const char* version, char* row) {
  return VersionedRead(kPbldetTable, code, version, row);
}

int pb_version_current(char* version, const char* id, char* row) {
  char key[64];
  std::snprintf(key, sizeof key, "%-20.20s~~~", id);
  char r[kPbVersionRowLength];
  // Positions after every real version of the id, so the 'P' read that follows lands on its
  // highest one.
  file_findkey(kPbversTable, 2, 'D', 1, key);
  if (file_read(kPbversTable, 2, 'P', 1, key, 0, r, 0) == 1 &&
      std::strncmp(r, Pad(id, 20).c_str(), 20) == 0) {
    std::snprintf(version, 4, "%.3s", r + 20);
    if (row != nullptr) std::memcpy(row, r, sizeof r);
    return -1;
  }
  // The caller still gets a usable version text, though the result is 0 and `row` is left
  // untouched.
  std::snprintf(version, 4, "001");
  return Fail(13);
}

int pb_version_set_root(char* version_row, const char* code) {
  char key[64];
  std::snprintf(key, sizeof key, "%.23s", version_row);
  char r[kPbVersionRowLength];
  // Reads the row again under lock, so that only the root field changes and other stored fields
  // keep their latest values; the caller's copy is refreshed at the end.
  if (file_read(kPbversTable, 2, 'D', 1, key, 1, r, 0) != 1) {
    return Fail(*fw::Geterrcode() == -8 ? 12 : 2);
  }
  PutT(r, 98, 10, Code(code));
  file_rewrite(kPbversTable, 2, r);
  file_unlock(kPbversTable, 2);
  std::memcpy(version_row, r, sizeof r);
  return -1;
}

pb_cursor* pb_link_new(const char* code, const char* version) {
  auto c = std::make_unique<pb_cursor>();
  std::memset(c.get(), 0, sizeof(pb_cursor));
  if (version != nullptr) {
    std::snprintf(c->version, sizeof c->version, "%.3s", version);
    // Points into the cursor itself, so a cursor must not be copied by value.
    c->version_ptr = c->version;
  }
  const int r = VersionedRead(kPblinkTable, code, c->version_ptr, c->link);
  // An ended link still gives a cursor, with `valid` 0 and its row filled. The caller owns the
  // result and releases it with pb_free.
  if (r == 0 && g_status == 2) return nullptr;
  c->valid = r;
  return c.release();
}

pb_cursor* pb_link_open(const char* code, int /*number*/, const char* /*kind*/,
                        const char* version) {
  pb_cursor* c = pb_link_new(code, version);
  if (c == nullptr) return nullptr;
  char detail[kPbDetailRowLength];
  if (!c->valid || !pb_ldet_read(code, version, detail)) {
    pb_free(c);
    return nullptr;
  }
  Position(c, c->link, detail);
  return c;
}

// Opens a separate cursor on the first child in the same version; the parent cursor does not move
// and both must be freed.
pb_cursor* pb_link_load(pb_cursor* cursor) {
  if (cursor == nullptr || !cursor->valid) return Fail(1), nullptr;
  const std::string child = GetT(cursor->link, kChild, 9);
  if (Blank(child)) return Fail(2), nullptr;
  return pb_link_new(child.c_str(), cursor->version_ptr);
}

void pb_free(pb_cursor* cursor) { std::unique_ptr<pb_cursor> owned(cursor); }

// Runs back to the head of the list, then forward to the first link with a detail, so leading
// links without one are skipped.
int pb_link_walk(pb_cursor* cursor) {
  if (cursor == nullptr) return Fail(1);
  for (int guard = 0; guard < 100000; ++guard) {
    const std::string prev = GetT(cursor->link, kPrev, 9);
    if (Blank(prev)) break;
    char row[kPbLinkRowLength];
    const int r = VersionedRead(kPblinkTable, prev.c_str(), cursor->version_ptr, row);
    if (r == 0 && g_status == 2) break;
    std::memcpy(cursor->link, row, sizeof row);
  }
  return FindNext(cursor, GetT(cursor->link, 0, 9));
}

int pb_link_last(pb_cursor* cursor) {
  if (cursor == nullptr) return Fail(1);
  for (int guard = 0; guard < 100000; ++guard) {
    const std::string next = GetT(cursor->link, kNext, 9);
    if (Blank(next)) break;
    char row[kPbLinkRowLength];
    const int r = VersionedRead(kPblinkTable, next.c_str(), cursor->version_ptr, row);
    if (r == 0 && g_status == 2) break;
    std::memcpy(cursor->link, row, sizeof row);
  }
  // Back to the last link that has a detail.
  std::string code = GetT(cursor->link, 0, 9);
  for (int guard = 0; guard < 100000 && !Blank(code); ++guard) {
    char link[kPbLinkRowLength];
    char detail[kPbDetailRowLength];
    if (VersionedRead(kPblinkTable, code.c_str(), cursor->version_ptr, link) &&
        pb_ldet_read(code.c_str(), cursor->version_ptr, detail)) {
      Position(cursor, link, detail);
      return -1;
    }
    code = GetT(link, kPrev, 9);
  }
  return Fail(2);
}

// On failure at the end of the list the cursor stays where it was.
int pb_link_step(pb_cursor* cursor) {
  if (cursor == nullptr || !cursor->valid) return Fail(1);
  const std::string next = GetT(cursor->link, kNext, 9);
  if (Blank(next)) return Fail(2);
  return FindNext(cursor, next);
}

const char* pb_link_kind(pb_cursor* cursor) {
  if (cursor == nullptr) return Fail(1), nullptr;
  return cursor->kind;
}

char* pb_link_row(pb_cursor* cursor) {
  if (cursor == nullptr || !cursor->valid) return Fail(1), nullptr;
  return cursor->link;
}

char* pb_link_detail(pb_cursor* cursor) {
  if (cursor == nullptr || !cursor->valid) return Fail(1), nullptr;
  if (!cursor->detail_loaded &&
      !pb_ldet_read(GetT(cursor->link, 0, 9).c_str(), cursor->version_ptr, cursor->detail)) {
    return nullptr;
  }
  return cursor->detail;
}

int pb_link_check(pb_cursor* cursor) {
  if (cursor == nullptr || !cursor->valid) return Fail(1);
  // Clearing the status lets a caller tell "no children" (result 0, status 0) from a failed
  // lookup.
  g_status = 0;
  if (std::strcmp(cursor->kind, "D") != 0 || Blank(GetT(cursor->link, kChild, 9))) return 0;
  pb_cursor* child = pb_link_load(cursor);
  if (child == nullptr) return 0;
  const int r = pb_link_walk(child);
  pb_free(child);
  return r;
}

int pb_link_insert_after(pb_cursor* cursor, const char* detail, const char* /*unatt*/,
                         const char* version) {
  if (cursor == nullptr || !cursor->valid) return Fail(1);
  const std::string current = GetT(cursor->link, 0, 9);
  const std::string neighbour = GetT(cursor->link, kNext, 9);
  char row[kPbLinkRowLength];
  if (!NewLink(row, version)) return 0;
  if (detail != nullptr && !WriteDetail(row, detail)) return 0;
  // The new row gets its own pointers before the neighbours are changed. Inserting B between A and
  // C stores B with previous A and next C, then sets A's next and C's previous to B.
  PutT(row, kParent, 10, GetT(cursor->link, kParent, 9));
  PutT(row, kPrev, 10, current);
  PutT(row, kNext, 10, neighbour);
  char key[32];
  std::snprintf(key, sizeof key, "%.12s", row);
  char stored[kPbLinkRowLength];
  if (file_read(kPblinkTable, 2, 'D', 1, key, 1, stored, 0) == 1) {
    file_rewrite(kPblinkTable, 2, row);
    file_unlock(kPblinkTable, 2);
  }
  const std::string code = GetT(row, 0, 9);
  SetPointer(current, kNext, code);
  if (!Blank(neighbour)) SetPointer(neighbour, kPrev, code);
  Position(cursor, row, detail);
  return -1;
}

int pb_link_append(pb_cursor* cursor, const char* detail, const char* unatt,
                   const char* version) {
  if (cursor == nullptr) return Fail(1);
  for (int guard = 0; guard < 100000; ++guard) {
    const std::string next = GetT(cursor->link, kNext, 9);
    if (Blank(next)) break;
    char row[kPbLinkRowLength];
    // Reads without a version so that the walk also passes links ended in the cursor's version and
    // reaches the true end of the list.
    if (!VersionedRead(kPblinkTable, next.c_str(), nullptr, row) && g_status == 2) break;
    std::memcpy(cursor->link, row, sizeof row);
    // An ended link may be the last one; marking the cursor valid lets pb_link_insert_after accept
    // it.
    cursor->valid = -1;
  }
  return pb_link_insert_after(cursor, detail, unatt, version);
}

pb_cursor* pb_link_create(const char* detail, const char* /*unatt*/, const char* version) {
  char row[kPbLinkRowLength];
  if (!NewLink(row, version)) return nullptr;
  if (detail != nullptr && !WriteDetail(row, detail)) {
    char key[32];
    std::snprintf(key, sizeof key, "%.12s", row);
    // Takes the link row away again, so that no link is left without the detail it was meant to
    // have.
    if (file_read(kPblinkTable, 2, 'D', 1, key, 1, row, 0) == 1) file_delete(kPblinkTable, 2);
    return nullptr;
  }
  // The new link stands alone: the caller must attach it, for instance as a child or as the
  // version's root.
  pb_cursor* c = pb_link_new(GetT(row, 0, 9).c_str(), nullptr);
  if (c != nullptr && detail != nullptr) Position(c, row, detail);
  return c;
}

int pb_link_add_child(pb_cursor* cursor, const char* detail, const char* unatt,
                      const char* version) {
  if (cursor == nullptr || std::strcmp(cursor->kind, "D") != 0) return Fail(9);
  pb_cursor* child = pb_link_create(detail, unatt, version);
  if (child == nullptr) return 0;
  const std::string code = GetT(child->link, 0, 9);
  pb_free(child);
  // Starts a child list with one line. The parent's child pointer is overwritten, so this is for a
  // parent without children; further lines belong in the existing list.
  SetPointer(code, kParent, GetT(cursor->link, 0, 9));
  SetPointer(GetT(cursor->link, 0, 9), kChild, code);
  // Keeps the cursor's copy in step with the stored parent row.
  PutT(cursor->link, kChild, 10, code);
  return -1;
}

void prun_add(const char* project, const char* code, double amount) {
  char key[64];
  std::snprintf(key, sizeof key, "%-20.20s%-10.10s", project, code);
  char row[39] = {};
  for (;;) {
    char k[64];
    // Each attempt uses a fresh copy, which keeps `key` intact for the message, the retry and the
    // new row.
    std::snprintf(k, sizeof k, "%s", key);
    if (file_read(kPrunTable, 2, 'D', 1, k, 1, row, 0) == 1) {
      PutD(row, 31, GetD(row, 31) + amount);
      file_rewrite(kPrunTable, 2, row);
      file_unlock(kPrunTable, 2);
      return;
    }
    // Only a locked row (-8) is tried again; other read failures go on to write a new row.
    if (*fw::Geterrcode() != -8) break;
    fw::fpopmsg("record_locked", key, nullptr);
  }
  std::memset(row, 0, sizeof row);
  PutT(row, 0, 31, key);
  PutD(row, 31, amount);
  file_write(kPrunTable, 2, row, 1);
}

}  // namespace tp
