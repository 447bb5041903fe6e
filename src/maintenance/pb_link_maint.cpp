// Changes to the link structure: creating and placing links, commitments,
// amending and ending items, and rolling the six amounts of each change up
// to every ancestor. Rows are rewritten right after a locked read of their
// own, because a slot holds one row lock at a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/closeall.h"
#include "foundation/features.h"
#include "foundation/linkedlist.h"
#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "maintenance/pb_links.h"
#include "maintenance/pb_links_internal.h"
#include "table/catalogue.h"
#include "table/rowops.h"

namespace tp {

using pbi::Blank;
using pbi::CursorPtr;
using pbi::Field;
using pbi::GetDouble;
using pbi::GetInt;
using pbi::PutDouble;
using pbi::PutField;
using pbi::PutInt;

namespace {

// Seconds between the reads of a "prun.m" row locked elsewhere.
constexpr int kPrunRetrySeconds = 10;
// Link and detail rows open with the same 12 characters, nine of code and three of version, and
// these are their key.
constexpr int kKey12 = pb::kCodeWidth + pb::kVersionWidth;
// One mark, the 12-character key and a NUL make 14; the list key is the mark and the 12
// characters, 13.
constexpr int kChangeRecordSize = 14;
constexpr int kChangeKeyLength = 13;

// One list serves the whole module: pb_change_list_open fills it, pb_rollup reads it,
// pb_change_list_close empties it. Opening discards an older list, so two changes cannot be
// nested.
llist g_changes;
bool g_changes_active = false;
bool g_changes_first = false;
double g_change_total = 0;
int g_reassign_log = -1;
int g_value_decimals = -1;

std::string Key12(const char* row) { return std::string(row, kKey12); }

// The first three characters count, read as a number. "004" gives "003", and "001" gives "000".
std::string VersionBefore(const char* version) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", std::atoi(std::string(version, 3).c_str()) - 1);
  return text;
}

// Rewrites `row` of `table` after taking the lock of its stored row (key 1
// = its first `key_length` characters). True when rewritten.
bool RewriteLocked(int table, const char* row, int key_length) {
  // The stored row is read for its lock alone and its contents are dropped: what the caller holds
  // in `row` wins. A caller must therefore pass a row it has read recently, or it writes old
  // pointers and amounts back.
  std::vector<char> stored(static_cast<size_t>(file_reclen(table)) + 1, '\0');
  if (!pbi::ReadWait(table, std::string(row, static_cast<size_t>(key_length)), stored.data())) {
    return false;
  }
  return pbi::Rewrite(table, row);
}

// Deletes the row of `table` keyed by `key`.
bool DeleteRow(int table, const std::string& key) {
  std::vector<char> stored(static_cast<size_t>(file_reclen(table)) + 1, '\0');
  if (!pbi::ReadWait(table, key, stored.data())) return false;
  return pbi::Delete(table);
}

// The primary keys of the rows of `table` on key `key_index` from `start`
// while `keep` says so, read without locks.
template <typename Keep>
std::vector<std::string> CollectKeys(int table, int key_index, const std::string& start,
                                     int key_length, Keep keep) {
  // The keys are gathered in full before the caller touches a row, so that its locked reads and
  // rewrites do not fall in the middle of the walk.
  std::vector<std::string> keys;
  std::vector<char> row(static_cast<size_t>(file_reclen(table)) + 1, '\0');
  bool read = pbi::ReadKey(table, 'D', key_index, start, 0, row.data());
  if (!read) read = pbi::ReadKey(table, 'N', key_index, start, 0, row.data());
  while (read) {
    if (!keep(row.data())) break;
    keys.emplace_back(row.data(), strnlen(row.data(), static_cast<size_t>(key_length)));
    read = pbi::ReadKey(table, 'N', key_index, start, 0, row.data());
  }
  return keys;
}

bool Amount1Changed(const char* a, const char* b) {
  return GetDouble(a, pb::kLdetAmount1) != GetDouble(b, pb::kLdetAmount1);
}

void DeleteLinkRow(const char* link_row) { DeleteRow(pb::kLinkTable, Key12(link_row)); }

// The commitment key "%-9.9s%c%04d%-3.3s" of a row (its first 17 bytes).
std::string AttcomKey(const char* row) { return std::string(row, pb::kAttcomKeyLength); }

}  // namespace

// ---------------------------------------------------------------------------
// Creating and placing links

int pb_link_number_new(char* row, const char* version) {
  // Draws the next number from system key PBLASTLINK and writes a link row with blank pointers and
  // status "C", standing alone until a caller places it. Status 7 says no number was had, 8 that
  // the row could not be written.
  char number[pb::kCodeWidth + 1] = {};
  if (!syskey_next("PBLASTLINK", number, pb::kCodeWidth)) {
    pb_status_set(7);
    return 0;
  }
  std::memset(row, 0, pb::kLinkLength);
  std::snprintf(row, kKey12 + 1, "%-9.9s%-3.3s", number, version != nullptr ? version : "001");
  PutField(row, pb::kLinkEndVersion, pb::kVersionWidth, "");
  PutField(row, pb::kLinkStatus, 1, "C");
  PutField(row, pb::kLinkNext, pb::kCodeWidth, "");
  PutField(row, pb::kLinkPrev, pb::kCodeWidth, "");
  PutField(row, pb::kLinkChild, pb::kCodeWidth, "");
  PutField(row, pb::kLinkParent, pb::kCodeWidth, "");
  if (!pbi::Write(pb::kLinkTable, row)) {
    pb_status_set(8);
    return 0;
  }
  return -1;
}

// Builds the link first and hangs the detail on it, since the detail takes its key from the link
// row. Without a detail the cursor comes back on a bare link. A failure while adding the detail
// gives null with the reason in pb_status.
pb_cursor* pb_link_create(char* detail, char* unatt, const char* version) {
  char row[pb::kLinkLength];
  if (!pb_link_number_new(row, version)) return nullptr;
  const std::string code = Field(row, pb::kLinkCode, pb::kCodeWidth);
  if (detail == nullptr) return pb_link_new(code.c_str(), nullptr);
  if ((detail[pb::kLdetLineType] == '5' && !pb_reassign_add(row, detail)) ||
      !pb_ldet_write(row, detail, unatt)) {
    // The status is saved round the delete so that the caller learns the first failure and not one
    // from the clean-up.
    const int status = pb_status();
    DeleteLinkRow(row);
    pb_status_set(status);
    return nullptr;
  }
  return pb_link_open(code.c_str(), 0, 'D', nullptr);
}

// Stamps the link's identity on the detail before writing it: the 12-character key, then the
// fields from the end version up to the next pointer. A line of type '7' gets a second row under
// the same key in the unatt table; when that write fails, the detail just written is deleted
// again.
int pb_ldet_write(const char* link_row, char* detail, char* unatt) {
  if (detail == nullptr) return -1;
  std::memcpy(detail, link_row, kKey12);
  detail[kKey12] = '\0';
  std::memcpy(detail + pb::kLinkEndVersion, link_row + pb::kLinkEndVersion,
              pb::kLinkNext - pb::kLinkEndVersion);
  if (!pbi::Write(pb::kLdetTable, detail)) {
    pb_status_set(8);
    return 0;
  }
  if (detail[pb::kLdetLineType] == '7' && unatt != nullptr) {
    std::memcpy(unatt, link_row, kKey12);
    unatt[kKey12] = '\0';
    if (!pbi::Write(pb::kUnattTable, unatt)) {
      DeleteRow(pb::kLdetTable, Key12(detail));
      pb_status_set(8);
      return 0;
    }
  }
  if (using_da0556() && GetDouble(detail, pb::kLdetAmount1) != 0) {
    pb_hook_amount(Field(detail, pb::kLdetProject, pb::kIdWidth).c_str());
  }
  return -1;
}

// For a line that stands for another project: the root link of that project's current version
// becomes the child of this link. A project without a current version or root is accepted and just
// not attached.
int pb_reassign_add(const char* link_row, const char* detail) {
  const std::string sub = Field(detail, pb::kLdetReference, pb::kIdWidth);
  char version[pb::kVersionWidth + 1];
  char vers_row[pb::kVersLength] = {};
  const int status = pb_status();
  if (pb_version_current(version, sub.c_str(), vers_row) &&
      !Blank(vers_row, pb::kVersRoot, pb::kCodeWidth)) {
    const std::string root = Field(vers_row, pb::kVersRoot, pb::kCodeWidth);
    if (!pb_link_attach(Field(link_row, pb::kLinkCode, pb::kCodeWidth).c_str(), root.c_str())) {
      return 0;
    }
  } else {
    pb_status_set(status);
  }
  if (g_reassign_log) {
    pb_hook_reassign(sub.c_str(), Field(detail, pb::kLdetProject, pb::kIdWidth).c_str(), "",
                     "proj_reassign_add");
  }
  return -1;
}

int pb_link_attach(const char* link, const char* root) {
  if (!pb_link_set_parent(link, root)) return 0;
  pb_link_set_pointers(link, nullptr, nullptr, root);
  return -1;
}

// The parent comes first and the link second, so pb_link_attach passes its own link as `parent`.
// Siblings carry the same parent code, which is why the change is repeated along the chain in both
// directions.
int pb_link_set_parent(const char* parent, const char* link) {
  char row[pb::kLinkLength] = {};
  if (!pb_link_read(link, nullptr, row) && pb_status() == 2) return 0;
  // The row read must be had again with its lock; when it cannot be, the
  // parent was not set and the caller hears so.
  if (!pbi::Read(pb::kLinkTable, 'D', Key12(row), 1, row)) {
    pb_status_set(2);
    return 0;
  }
  PutField(row, pb::kLinkParent, pb::kCodeWidth, parent);
  pbi::Rewrite(pb::kLinkTable, row);
  for (const int pointer : {pb::kLinkNext, pb::kLinkPrev}) {
    char other[pb::kLinkLength];
    std::memcpy(other, row, sizeof other);
    while (!Blank(other, pointer, pb::kCodeWidth)) {
      const std::string code = Field(other, pointer, pb::kCodeWidth);
      if (pb_link_read(code.c_str(), nullptr, other)) {
        PutField(other, pb::kLinkParent, pb::kCodeWidth, parent);
        RewriteLocked(pb::kLinkTable, other, kKey12);
      } else if (pb_status() == 2) {
        break;
      }
    }
  }
  return -1;
}

// Sets the given pointers in the stored versions of a link, reading from version "001" on. A null
// argument leaves its pointer as it is. A version that cannot be locked gives status 12 and one
// that cannot be rewritten 8; the others are still done and the result is 0.
int pb_link_set_pointers(const char* code, const char* next, const char* previous,
                         const char* child) {
  const std::string wanted = pbi::Code(code);
  const std::vector<std::string> keys = CollectKeys(
      pb::kLinkTable, 1, pbi::LinkKey(code, "001"), kKey12,
      [&](const char* row) { return std::memcmp(row, wanted.data(), pb::kCodeWidth) == 0; });
  int result = -1;
  for (const std::string& key : keys) {
    char row[pb::kLinkLength] = {};
    if (!pbi::ReadWait(pb::kLinkTable, key, row)) {
      pb_status_set(12);
      result = 0;
      continue;
    }
    if (next != nullptr) PutField(row, pb::kLinkNext, pb::kCodeWidth, next);
    if (previous != nullptr) PutField(row, pb::kLinkPrev, pb::kCodeWidth, previous);
    if (child != nullptr) PutField(row, pb::kLinkChild, pb::kCodeWidth, child);
    if (!pbi::Rewrite(pb::kLinkTable, row)) {
      pb_status_set(8);
      result = 0;
    }
  }
  return result;
}

// Around a link the items stand in the order B commitments, the link, A commitments. For operation
// 'D' the answer is whether a new link may go after ('A') or before ('B') the cursor without
// parting a link from its commitments. Other operations answer -1 and use `kind_out` to say which
// kind fits there.
int pb_insert_allowed(pb_cursor* cursor, char operation, char kind, char* kind_out) {
  if (cursor == nullptr) {
    pb_status_set(1);
    return 0;
  }
  // Looking moves the cursor; it is put back afterwards.
  pb_cursor saved;
  std::memcpy(&saved, cursor, sizeof saved);
  auto restore = [&] { std::memcpy(cursor, &saved, sizeof saved); };
  const char own = cursor->kind[0];
  if (operation == 'D') {
    int result = -1;
    if (kind == 'A') {
      // Refused after a B item, which must stay next to its link, and refused where an A item
      // follows, since that belongs to the link in front.
      if (own == 'B' || (pb_link_step(cursor) && cursor->kind[0] == 'A')) result = 0;
    } else if (kind == 'B') {
      if (own == 'A' || (pb_link_step_back(cursor) && cursor->kind[0] == 'B')) result = 0;
    } else {
      result = 0;
    }
    restore();
    return result;
  }
  auto kind_before = [&] {
    const char before = pb_link_step_back(cursor) ? cursor->kind[0] : ' ';
    restore();
    return before;
  };
  // With kind 'A' the item before the cursor is tested against the cursor's own, with 'B' the
  // other way round. Kind 'A' on a B item behind a link gives tested D and other B, so `kind_out`
  // becomes "B".
  char tested;
  char other;
  if (kind == 'A') {
    tested = kind_before();
    other = own;
  } else if (kind == 'B') {
    tested = own;
    other = kind_before();
  } else {
    return -1;
  }
  if (kind_out != nullptr) {
    if (tested == ' ' || tested == '\0' || tested == 'A') {
      std::strcpy(kind_out, "A");
    } else if (tested == 'B' || tested == 'D') {
      std::strcpy(kind_out, (other == 'B' || other == ' ' || other == '\0') ? "B" : " ");
    }
  }
  return -1;
}

// Places a new link beside the cursor's link and leaves the cursor on it. Mode 'A' puts it after,
// 'B' before; 'R' also puts it after but skips the placement checks, for pb_link_append.
// Neighbours are read and the ancestors listed before a row is written, so failures up to there
// leave the tables unchanged. Then come the link row, the detail, the pointers on both sides and
// last the roll-up of the detail's amounts.
int pb_link_insert(pb_cursor* cursor, char* detail, char* unatt, const char* version, char mode) {
  if (cursor == nullptr) {
    pb_status_set(1);
    return 0;
  }
  if (mode != 'R') {
    if (!pb_insert_allowed(cursor, 'D', mode, nullptr)) {
      pb_status_set(9);
      return 0;
    }
    if (!cursor->valid) {
      pb_status_set(1);
      return 0;
    }
  }
  char current[pb::kLinkLength] = {};
  const std::string current_code = Field(cursor->link, pb::kLinkCode, pb::kCodeWidth);
  if (!pb_link_read(current_code.c_str(), nullptr, current) && pb_status() == 2) return 0;
  const std::string neighbour =
      Field(current, mode == 'B' ? pb::kLinkPrev : pb::kLinkNext, pb::kCodeWidth);
  const bool has_neighbour = !Blank(neighbour.c_str(), 0, pb::kCodeWidth);
  if (has_neighbour) {
    char other[pb::kLinkLength] = {};
    if (!pb_link_read(neighbour.c_str(), nullptr, other) && pb_status() == 2) return 0;
  }
  if (!pb_change_list_open(cursor, 0)) return 0;
  char row[pb::kLinkLength];
  if (!pb_link_number_new(row, version)) {
    pb_change_list_close();
    return 0;
  }
  const std::string code = Field(row, pb::kLinkCode, pb::kCodeWidth);
  if (detail != nullptr && ((detail[pb::kLdetLineType] == '5' && !pb_reassign_add(row, detail)) ||
                            !pb_ldet_write(row, detail, unatt))) {
    const int status = pb_status();
    pb_change_list_close();
    DeleteLinkRow(row);
    pb_status_set(status);
    return 0;
  }
  // Read again rather than reused: for a type '5' line pb_reassign_add may have put a child
  // pointer into the stored row, and the copy in `row` lacks it.
  if (!pbi::ReadWait(pb::kLinkTable, Key12(row), row)) {
    pb_change_list_close();
    pb_status_set(8);
    return 0;
  }
  PutField(row, pb::kLinkParent, pb::kCodeWidth,
           Field(current, pb::kLinkParent, pb::kCodeWidth).c_str());
  // With 1 and 2 in a chain, a link 3 placed after 1 or before 2 gets next 2 and previous 1 either
  // way.
  const std::string new_next = mode == 'B' ? current_code : neighbour;
  const std::string new_prev = mode == 'B' ? neighbour : current_code;
  PutField(row, pb::kLinkNext, pb::kCodeWidth, new_next.c_str());
  PutField(row, pb::kLinkPrev, pb::kCodeWidth, new_prev.c_str());
  pbi::Rewrite(pb::kLinkTable, row);
  if (mode == 'B') {
    pb_link_set_pointers(current_code.c_str(), nullptr, code.c_str(), nullptr);
    if (has_neighbour) pb_link_set_pointers(neighbour.c_str(), code.c_str(), nullptr, nullptr);
  } else {
    pb_link_set_pointers(current_code.c_str(), code.c_str(), nullptr, nullptr);
    if (has_neighbour) pb_link_set_pointers(neighbour.c_str(), nullptr, code.c_str(), nullptr);
  }
  cursor->valid = -1;
  std::memcpy(cursor->link, row, sizeof row);
  if (detail != nullptr) {
    cursor->detail_loaded = -1;
    std::strcpy(cursor->kind, "D");
    std::memcpy(cursor->detail, detail, pb::kLdetLength);
  } else {
    cursor->detail_loaded = 0;
    std::strcpy(cursor->kind, "E");
  }
  const int rolled = pb_rollup_add(detail);
  pb_change_list_close();
  return rolled;
}

int pb_link_insert_after(pb_cursor* cursor, char* detail, char* unatt, const char* version) {
  return pb_link_insert(cursor, detail, unatt, version, 'A');
}

int pb_link_insert_before(pb_cursor* cursor, char* detail, char* unatt, const char* version) {
  return pb_link_insert(cursor, detail, unatt, version, 'B');
}

// Moves the cursor along the next pointers to the end of the chain and inserts there in mode 'R'.
// A next pointer whose link gives status 2 ends the walk at the link before it.
int pb_link_append(pb_cursor* cursor, char* detail, char* unatt, const char* version) {
  if (cursor == nullptr) {
    pb_status_set(1);
    return 0;
  }
  char copy[pb::kLinkLength];
  std::memcpy(copy, cursor->link, sizeof copy);
  while (!Blank(copy, pb::kLinkNext, pb::kCodeWidth)) {
    const std::string next = Field(copy, pb::kLinkNext, pb::kCodeWidth);
    char row[pb::kLinkLength] = {};
    if (pb_link_read(next.c_str(), nullptr, row)) {
      cursor->valid = -1;
    } else if (pb_status() == 2) {
      break;
    } else {
      cursor->valid = 0;
    }
    std::memcpy(copy, row, sizeof copy);
    std::memcpy(cursor->link, copy, sizeof copy);
  }
  return pb_link_insert(cursor, detail, unatt, version, 'R');
}

// Puts a new link under the cursor's link, which must have a detail (kind D, else status 9). The
// cursor stays on the parent, with its child pointer updated in memory.
int pb_link_add_child(pb_cursor* cursor, char* detail, char* unatt, const char* version) {
  if (cursor == nullptr || cursor->kind[0] != 'D') {
    pb_status_set(9);
    return 0;
  }
  const std::string parent = Field(cursor->link, pb::kLinkCode, pb::kCodeWidth);
  char parent_row[pb::kLinkLength] = {};
  if (!pb_link_read(parent.c_str(), nullptr, parent_row)) return 0;
  CursorPtr child(pb_link_create(detail, unatt, version));
  if (!child) return 0;
  char row[pb::kLinkLength] = {};
  if (!pbi::ReadWait(pb::kLinkTable, Key12(child->link), row)) {
    pb_status_set(12);
    return 0;
  }
  PutField(row, pb::kLinkParent, pb::kCodeWidth, parent.c_str());
  pbi::Rewrite(pb::kLinkTable, row);
  std::memcpy(child->link, row, sizeof row);
  const std::string code = Field(row, pb::kLinkCode, pb::kCodeWidth);
  pb_link_set_pointers(parent.c_str(), nullptr, nullptr, code.c_str());
  PutField(cursor->link, pb::kLinkChild, pb::kCodeWidth, code.c_str());
  // The -1 has the nearest listed ancestor marked 'S': its own amounts give way to those of the
  // child instead of growing by them, as pb_rollup does it.
  if (!pb_change_list_open(child.get(), -1)) return 0;
  const int rolled = pb_rollup_add(detail);
  pb_change_list_close();
  return rolled;
}

// Makes `code` the root link of the version and, when the project has a parent project, ties that
// root to the parent's line for this project. The caller's `vers_row` is refreshed from the stored
// row. A project without a parent is done after the first step.
int pb_version_set_root(char* vers_row, const char* code) {
  char row[pb::kVersLength] = {};
  const std::string key(vers_row, pb::kIdWidth + pb::kVersionWidth);
  if (!pbi::Read(pb::kVersTable, 'D', key, 1, row)) {
    pb_status_set(*fw::Geterrcode() == fw::kStatusRowLocked ? 12 : 2);
    return 0;
  }
  PutField(row, pb::kVersRoot, pb::kCodeWidth, code);
  if (!pbi::Rewrite(pb::kVersTable, row)) {
    pb_status_set(8);
    return 0;
  }
  std::memcpy(vers_row, row, sizeof row);
  const std::string project = Field(row, 0, pb::kIdWidth);
  char project_row[pb::kProjectLength] = {};
  char project_key[pbi::kKeySize] = {};
  std::snprintf(project_key, sizeof project_key, "%-20.20s", project.c_str());
  if (!file_read(pb::kProjectTable, 1, 'D', 1, project_key, 0, project_row, 0) ||
      Blank(project_row, pb::kProjectParent, pb::kIdWidth)) {
    return -1;
  }
  // The parent project's sub-structure line that names this project.
  const std::string parent = Field(project_row, pb::kProjectParent, pb::kIdWidth);
  char start[pb::kIdWidth + 1];
  std::snprintf(start, sizeof start, "%-20.20s", parent.c_str());
  char detail[pb::kLdetLength] = {};
  bool found = false;
  bool read = pbi::ReadKey(pb::kLdetTable, 'D', 2, start, 0, detail);
  if (!read) read = pbi::ReadKey(pb::kLdetTable, 'N', 2, start, 0, detail);
  while (read && std::memcmp(detail + pb::kLdetProject, start, pb::kIdWidth) == 0) {
    if (detail[pb::kLinkStatus] == 'C' && detail[pb::kLdetLineType] == '5' &&
        fw::_scomp(Field(detail, pb::kLdetReference, pb::kIdWidth).c_str(), project.c_str()) == 0) {
      found = true;
      break;
    }
    read = pbi::ReadKey(pb::kLdetTable, 'N', 2, start, 0, detail);
  }
  if (!found) {
    pb_status_set(2);
    return 0;
  }
  const std::string line = Field(detail, pb::kLinkCode, pb::kCodeWidth);
  char root_row[pb::kLinkLength] = {};
  char line_row[pb::kLinkLength] = {};
  if (pb_link_read(code, nullptr, root_row) && pb_link_read(line.c_str(), nullptr, line_row)) {
    PutField(root_row, pb::kLinkParent, pb::kCodeWidth, line.c_str());
    RewriteLocked(pb::kLinkTable, root_row, kKey12);
    PutField(line_row, pb::kLinkChild, pb::kCodeWidth, pbi::Code(code).c_str());
    RewriteLocked(pb::kLinkTable, line_row, kKey12);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Commitments

int pb_attcom_number(const char* row) {
  return std::atoi(std::string(row + pb::kAttcomNumber, 4).c_str());
}

int pb_attcom_new(char* row, const char* kind, const char* code, const char* version) {
  std::memset(row, 0, pb::kAttcomLength);
  const char letter = kind != nullptr ? kind[0] : ' ';
  char key[32];
  // The probe sorts behind the keys of this code and letter: 9999 is the top number and "~~~" lies
  // behind digits. Reading the row before it gives the highest number used.
  std::snprintf(key, sizeof key, "%-9.9s%c%04d~~~", code, letter, 9999);
  char position[pbi::kKeySize] = {};
  std::snprintf(position, sizeof position, "%s", key);
  file_findkey(pb::kAttcomTable, 2, 'D', 1, position);
  char last[pb::kAttcomLength] = {};
  int number = 1;
  if (pbi::Read(pb::kAttcomTable, 'P', key, 0, last) &&
      std::memcmp(last, key, pb::kCodeWidth + 1) == 0) {
    // Each letter of a link counts for itself. After 0007 the new key carries 0008; after 9999 the
    // four digits are used up and status 11 is set.
    number = pb_attcom_number(last) + 1;
    if (number > 9999) {
      pb_status_set(11);
      return 0;
    }
  }
  char new_key[32];
  std::snprintf(new_key, sizeof new_key, "%-9.9s%c%04d%-3.3s", code, letter, number,
                version != nullptr ? version : "001");
  std::memcpy(row, new_key, pb::kAttcomKeyLength + 1);
  PutField(row, pb::kAttcomEndVersion, pb::kVersionWidth, "");
  PutField(row, pb::kAttcomStatus, 1, "C");
  if (!pbi::Write(pb::kAttcomTable, row)) {
    pb_status_set(8);
    return 0;
  }
  return -1;
}

// Puts a commitment of kind A or B into the chain its link keeps for that letter. The chain's ends
// are in the detail row, and its middle is in the next and previous numbers of the commitment
// rows, with 0 for no neighbour. On success the cursor stands on the new commitment.
int pb_attcom_insert(pb_cursor* cursor, const char* templ, const char* kind, const char* version,
                     char position) {
  if (cursor == nullptr || kind == nullptr) {
    pb_status_set(1);
    return 0;
  }
  const char letter = kind[0];
  char own = cursor->kind[0];
  // An A item cannot directly follow a B item, nor a B item directly precede an A item: a link has
  // to lie between them.
  if ((letter == 'A' && position == 'A' && own == 'B') ||
      (letter == 'B' && position == 'B' && own == 'A')) {
    pb_status_set(9);
    return 0;
  }
  // Restates the place in terms of the neighbour: an A item asked for before a link becomes one
  // after the item in front, which must not be a B item. The next branch does the same for B
  // items, stepping forwards.
  if (letter == 'A' && position == 'B' && own != 'A') {
    if (!pb_link_step_back(cursor)) return 0;
    if (cursor->kind[0] == 'B') {
      pb_status_set(9);
      return 0;
    }
    position = 'A';
  } else if (letter == 'B' && position == 'A' && own != 'B') {
    if (!pb_link_step(cursor)) return 0;
    if (cursor->kind[0] == 'A') {
      pb_status_set(9);
      return 0;
    }
    position = 'B';
  }
  own = cursor->kind[0];
  const char* cursor_detail = pb_link_detail(cursor);
  if (cursor_detail == nullptr) return 0;
  char detail[pb::kLdetLength];
  if (!pbi::ReadWait(pb::kLdetTable, Key12(cursor_detail), detail)) {
    pb_status_set(12);
    return 0;
  }
  const std::string code = Field(detail, pb::kLinkCode, pb::kCodeWidth);
  int previous;
  int next;
  // On a commitment the neighbours come from its own number and pointers. On a link an A item
  // becomes the first of its chain and a B item the last, since B items run up to the link.
  if (own == 'A' || own == 'B') {
    const int number = pb_attcom_number(cursor->attcom);
    previous = position == 'B' ? GetInt(cursor->attcom, pb::kAttcomPrev) : number;
    next = position == 'B' ? number : GetInt(cursor->attcom, pb::kAttcomNext);
  } else if (position == 'B') {
    previous = GetInt(detail, pb::kLdetLastB);
    next = 0;
  } else {
    previous = 0;
    next = GetInt(detail, pb::kLdetFirstA);
  }
  char previous_row[pb::kAttcomLength] = {};
  char next_row[pb::kAttcomLength] = {};
  // Both neighbours are read before the new row is written, so that a missing one (status 2) stops
  // the insertion with just the detail's lock to give back.
  for (const auto& [number, neighbour] : {std::pair{previous, previous_row}, {next, next_row}}) {
    if (number != 0 && !pb_attcom_read(code.c_str(), letter, number, nullptr, neighbour) &&
        pb_status() == 2) {
      pbi::Unlock(pb::kLdetTable);
      return 0;
    }
  }
  char row[pb::kAttcomLength];
  if (!pb_attcom_new(row, kind, code.c_str(), version)) {
    pbi::Unlock(pb::kLdetTable);
    return 0;
  }
  const int number = pb_attcom_number(row);
  if (!pbi::ReadWait(pb::kAttcomTable, AttcomKey(row), row)) {
    pbi::Unlock(pb::kLdetTable);
    pb_status_set(8);
    return 0;
  }
  // A template gives its contents; key, end version, status and chain numbers stay those of the
  // new row.
  if (templ != nullptr) {
    PutField(row, pb::kAttcomField, 6, Field(templ, pb::kAttcomField, 6).c_str());
    PutField(row, pb::kAttcomText, 40, Field(templ, pb::kAttcomText, 40).c_str());
    std::memcpy(row + pb::kAttcomData, templ + pb::kAttcomData, pb::kAttcomDataSize);
    PutField(row, pb::kAttcomFlag, 1, Field(templ, pb::kAttcomFlag, 1).c_str());
  }
  PutInt(row, pb::kAttcomNext, next);
  PutInt(row, pb::kAttcomPrev, previous);
  pbi::Rewrite(pb::kAttcomTable, row);
  const bool after = letter == 'A';
  // With commitments 1 and 2 in the A chain, a new 3 after 1 has previous 1 and next 2: row 1 gets
  // next 3, row 2 gets previous 3, and the ends in the detail stay 1 and 2. A 0 on either side
  // makes the new number that end of the chain.
  if (previous == 0) {
    PutInt(detail, after ? pb::kLdetFirstA : pb::kLdetFirstB, number);
  } else {
    PutInt(previous_row, pb::kAttcomNext, number);
    if (!RewriteLocked(pb::kAttcomTable, previous_row, pb::kAttcomKeyLength)) pb_status_set(12);
  }
  if (next == 0) {
    PutInt(detail, after ? pb::kLdetLastA : pb::kLdetLastB, number);
  } else {
    PutInt(next_row, pb::kAttcomPrev, number);
    if (!RewriteLocked(pb::kAttcomTable, next_row, pb::kAttcomKeyLength)) pb_status_set(12);
  }
  RewriteLocked(pb::kLdetTable, detail, kKey12);
  cursor->detail_loaded = -1;
  cursor->kind[0] = letter;
  cursor->kind[1] = '\0';
  std::memcpy(cursor->detail, detail, sizeof detail);
  std::memcpy(cursor->attcom, row, sizeof row);
  if (pb_link_read(code.c_str(), nullptr, cursor->link)) {
    cursor->valid = -1;
    return -1;
  }
  cursor->valid = 0;
  return 0;
}

int pb_attcom_insert_after(pb_cursor* cursor, const char* templ, const char* kind,
                           const char* version) {
  return pb_attcom_insert(cursor, templ, kind, version, 'A');
}

int pb_attcom_insert_before(pb_cursor* cursor, const char* templ, const char* kind,
                            const char* version) {
  return pb_attcom_insert(cursor, templ, kind, version, 'B');
}

// The caller may change what lies from kAttcomField on; the key and the fields between the end
// version and that point are put back from the stored row, in `row` as well. Status 2 means that
// the cursor has no commitment or that its row could not be had.
int pb_attcom_amend(pb_cursor* cursor, char* row) {
  const char* current = pb_attcom_row(cursor);
  char stored[pb::kAttcomLength];
  if (current == nullptr || !pbi::ReadWait(pb::kAttcomTable, AttcomKey(current), stored)) {
    pb_status_set(2);
    return 0;
  }
  std::memcpy(row, stored, pb::kAttcomKeyLength + 1);
  std::memcpy(row + pb::kAttcomEndVersion, stored + pb::kAttcomEndVersion,
              pb::kAttcomField - pb::kAttcomEndVersion);
  if (!pbi::Rewrite(pb::kAttcomTable, row)) {
    pb_status_set(8);
    return 0;
  }
  std::memcpy(cursor->attcom, row, pb::kAttcomLength);
  return -1;
}

// ---------------------------------------------------------------------------
// Amending and ending

int pb_ldet_amend(pb_cursor* cursor, char* detail, char* unatt, const char* version) {
  // Replaces a detail and carries the difference up. When a compared value or the project changes
  // in a later version, the old row is ended and a new one begins, so the old values stay on
  // record; otherwise the row is changed in place. `detail` comes back with its key and the fields
  // from the end version up to the project taken from the table's row.
  const char* current = pb_link_detail(cursor);
  char old_row[pb::kLdetLength];
  if (current == nullptr || !pbi::ReadWait(pb::kLdetTable, Key12(current), old_row)) {
    pb_status_set(2);
    return 0;
  }
  if (!pb_change_list_open(cursor, 0)) {
    pbi::Unlock(pb::kLdetTable);
    return 0;
  }
  const bool changed =
      GetDouble(detail, pb::kLdetQuantity) != GetDouble(old_row, pb::kLdetQuantity) ||
      GetDouble(detail, pb::kLdetAmount2Unit) != GetDouble(old_row, pb::kLdetAmount2Unit) ||
      Amount1Changed(detail, old_row) ||
      Field(detail, pb::kLdetProject, pb::kIdWidth) != Field(old_row, pb::kLdetProject, pb::kIdWidth);
  char base[pb::kLdetLength];
  std::memcpy(base, old_row, sizeof base);
  // Versions are three digits with leading zeros, so comparing them as text orders them like
  // numbers. Version "003" over a row of "001" ends the old row at "002" with status "A".
  if (changed && version != nullptr &&
      std::strncmp(version, old_row + pb::kLinkVersion, pb::kVersionWidth) > 0) {
    // The old row ends in the version before; a copy starts in this one.
    char ended[pb::kLdetLength];
    std::memcpy(ended, old_row, sizeof ended);
    PutField(ended, pb::kLinkEndVersion, pb::kVersionWidth, VersionBefore(version).c_str());
    PutField(ended, pb::kLinkStatus, 1, "A");
    if (!RewriteLocked(pb::kLdetTable, ended, kKey12)) {
      pb_status_set(8);
      pb_change_list_close();
      return 0;
    }
    std::snprintf(base + pb::kLinkVersion, pb::kVersionWidth + 1, "%-3.3s", version);
    PutField(base, pb::kLinkEndVersion, pb::kVersionWidth, "");
    PutField(base, pb::kLinkStatus, 1, "C");
    if (!pbi::Write(pb::kLdetTable, base)) {
      pb_status_set(8);
      pb_change_list_close();
      return 0;
    }
  }
  std::memcpy(detail, base, kKey12 + 1);
  std::memcpy(detail + pb::kLinkEndVersion, base + pb::kLinkEndVersion,
              pb::kLdetProject - pb::kLinkEndVersion);
  if (!RewriteLocked(pb::kLdetTable, detail, kKey12)) {
    pb_status_set(8);
    pb_change_list_close();
    return 0;
  }
  if (using_da0556() && Amount1Changed(detail, old_row)) {
    pb_hook_amount(Field(detail, pb::kLdetProject, pb::kIdWidth).c_str());
  }
  if (detail[pb::kLdetLineType] == '7' && unatt != nullptr) {
    std::memcpy(unatt, detail, kKey12);
    unatt[kKey12] = '\0';
    char stored[pb::kUnattLength];
    if (pbi::ReadWait(pb::kUnattTable, Key12(unatt), stored)) {
      pbi::Rewrite(pb::kUnattTable, unatt);
    } else {
      pbi::Write(pb::kUnattTable, unatt);
    }
  }
  std::memcpy(cursor->detail, detail, pb::kLdetLength);
  cursor->detail_loaded = -1;
  // Ancestors gain the new amounts and lose the old: 130 in place of 100 raises a listed ancestor
  // by 30.
  const int rolled = pb_rollup(detail, old_row);
  pb_change_list_close();
  return rolled;
}

// Ends a link with its detail and its open commitments by marking the rows; what is deleted is the
// link's own bookmarks. The letter tells how it ended: "D" for the item deleted itself, "d" for
// one ended because it lay below. A failed rewrite does not stop the rest; the result is then 0.
int pb_link_end(char* link_row, char* detail, const char* end_version, const char* letter) {
  PutField(link_row, pb::kLinkEndVersion, pb::kVersionWidth, end_version);
  PutField(link_row, pb::kLinkStatus, 1, letter);
  PutField(detail, pb::kLinkEndVersion, pb::kVersionWidth, end_version);
  PutField(detail, pb::kLinkStatus, 1, letter);
  PutDouble(detail, pb::kLdetEnded1, 0);
  PutDouble(detail, pb::kLdetEnded2, 0);
  int result = -1;
  if (!RewriteLocked(pb::kLinkTable, link_row, kKey12)) result = 0;
  if (!RewriteLocked(pb::kLdetTable, detail, kKey12)) result = 0;
  if (g_reassign_log && detail[pb::kLdetLineType] == '5') {
    pb_hook_reassign(Field(detail, pb::kLdetReference, pb::kIdWidth).c_str(), "",
                     Field(detail, pb::kLdetProject, pb::kIdWidth).c_str(), "proj_reassign_del");
  }
  const std::string code = Field(link_row, pb::kLinkCode, pb::kCodeWidth);
  const std::vector<std::string> keys = CollectKeys(
      pb::kAttcomTable, 1, code, pb::kAttcomKeyLength,
      [&](const char* row) { return std::memcmp(row, code.data(), pb::kCodeWidth) == 0; });
  for (const std::string& key : keys) {
    char row[pb::kAttcomLength];
    if (!pbi::ReadWait(pb::kAttcomTable, key, row)) continue;
    if (row[pb::kAttcomStatus] != 'C') {
      pbi::Unlock(pb::kAttcomTable);
      continue;
    }
    PutField(row, pb::kAttcomEndVersion, pb::kVersionWidth, end_version);
    PutField(row, pb::kAttcomStatus, 1, "D");
    pbi::Rewrite(pb::kAttcomTable, row);
  }
  pb_bookmark_purge(code.c_str(), 0, ' ');
  if (!result) pb_status_set(8);
  return result;
}

int pb_link_end_cb(char* detail, void* end_version, pb_cursor* cursor) {
  pb_link_end(cursor->link, detail, static_cast<const char*>(end_version), "d");
  return 0;
}

// On a link the part below it is ended too, and its amounts leave the ancestors. On a commitment
// just that row is ended and no amounts move. The end version is the one before `version`, so an
// item deleted in "004" was last present in "003".
int pb_item_delete(pb_cursor* cursor, const char* version) {
  const std::string end_version = VersionBefore(version != nullptr ? version : "001");
  const char* current = pb_link_detail(cursor);
  char detail[pb::kLdetLength];
  if (current == nullptr || !pbi::ReadWait(pb::kLdetTable, Key12(current), detail)) {
    pb_status_set(2);
    return 0;
  }
  const bool on_link = cursor->kind[0] == 'D';
  if (on_link) {
    char link_row[pb::kLinkLength];
    if (!pbi::ReadWait(pb::kLinkTable, Key12(cursor->link), link_row)) {
      pbi::Unlock(pb::kLdetTable);
      pb_status_set(2);
      return 0;
    }
    if (!pb_change_list_open(cursor, 0)) {
      pbi::Unlock(pb::kLinkTable);
      pbi::Unlock(pb::kLdetTable);
      return 0;
    }
    // Below a type '5' line hangs the root of another project, attached by pb_reassign_add; its
    // links belong to that project and are not ended with the line.
    if (detail[pb::kLdetLineType] != '5') {
      std::string end_text = end_version;
      if (pb_walk_down(cursor, 0, -1, pb_link_end_cb, end_text.data()) != 0) {
        pb_change_list_close();
        pbi::Unlock(pb::kLinkTable);
        pbi::Unlock(pb::kLdetTable);
        return 0;
      }
    }
    if (using_da0556() && GetDouble(detail, pb::kLdetAmount1) != 0) {
      pb_hook_amount(Field(detail, pb::kLdetProject, pb::kIdWidth).c_str());
    }
    pb_link_end(link_row, detail, end_version.c_str(), "D");
    std::memcpy(cursor->link, link_row, sizeof link_row);
    std::memcpy(cursor->detail, detail, sizeof detail);
  } else {
    const char* current_com = pb_attcom_row(cursor);
    char row[pb::kAttcomLength];
    if (current_com == nullptr || !pbi::ReadWait(pb::kAttcomTable, AttcomKey(current_com), row)) {
      pbi::Unlock(pb::kLdetTable);
      pb_status_set(2);
      return 0;
    }
    pb_bookmark_purge(Field(row, pb::kLinkCode, pb::kCodeWidth).c_str(), pb_attcom_number(row),
                      row[pb::kAttcomKind]);
    PutField(row, pb::kAttcomEndVersion, pb::kVersionWidth, end_version.c_str());
    PutField(row, pb::kAttcomStatus, 1, "D");
    RewriteLocked(pb::kAttcomTable, row, pb::kAttcomKeyLength);
    std::memcpy(cursor->attcom, row, sizeof row);
  }
  pbi::Unlock(pb::kLdetTable);
  if (on_link) {
    const int rolled = pb_rollup_remove(detail);
    pb_change_list_close();
    return rolled;
  }
  return -1;
}

// Number 0 stands for the link itself, where the kind plays no part. A commitment needs both
// number and kind, because A and B items of one link are numbered separately and can share a
// number. The keys are gathered before the first delete, which keeps the deletes out of the walk.
void pb_bookmark_purge(const char* code, int number, char kind) {
  const std::string wanted = pbi::Code(code);
  std::vector<std::string> keys;
  char row[pb::kBookmarkLength + 1];
  bool read = pbi::ReadKey(pb::kBookmarkTable, 'D', 2, wanted, 0, row);
  if (!read) read = pbi::ReadKey(pb::kBookmarkTable, 'N', 2, wanted, 0, row);
  while (read && std::memcmp(row + pb::kBookmarkLink, wanted.data(), pb::kCodeWidth) == 0) {
    if (GetInt(row, pb::kBookmarkNumber) == number &&
        (number == 0 || row[pb::kBookmarkKind] == kind)) {
      keys.emplace_back(row, strnlen(row, pb::kBookmarkLink));
    }
    read = pbi::ReadKey(pb::kBookmarkTable, 'N', 2, wanted, 0, row);
  }
  for (const std::string& key : keys) DeleteRow(pb::kBookmarkTable, key);
}

void pb_reassign_log_on() { g_reassign_log = -1; }
void pb_reassign_log_off() { g_reassign_log = 0; }

// ---------------------------------------------------------------------------
// Roll-up

int pb_change_list_open(pb_cursor* cursor, int first) {
  // Collects the details above the cursor for the next roll-up. A caller pairs a successful open
  // with pb_change_list_close on its ways out; a failed walk closes the list itself and gives 0. A
  // non-zero `first` has the nearest listed row marked 'S'.
  ll_close(&g_changes);
  g_changes.record_size = kChangeRecordSize;
  g_changes.key0_rule = 'U';
  g_changes.key_count = 1;
  g_changes.key_offset[0] = 0;
  g_changes.key_length[0] = kChangeKeyLength;
  ll_create(&g_changes);
  g_changes_active = true;
  g_changes_first = first != 0;
  if (pb_walk_up(cursor, 0, -1, pb_change_list_add, nullptr) == 0) return -1;
  pb_change_list_close();
  return 0;
}

void pb_change_list_close() {
  ll_close(&g_changes);
  g_changes_active = false;
}

int pb_change_list_add(char* detail, void* /*context*/, pb_cursor* /*cursor*/) {
  if (!g_changes_active) return 1;
  // Type '7' lines are not listed, so a roll-up leaves their amounts alone. A pending 'S' mark
  // then waits for the next row up.
  if (detail[pb::kLdetLineType] == '7') return 0;
  char record[kChangeRecordSize] = {};
  record[0] = g_changes_first ? 'S' : 'X';
  std::memcpy(record + 1, detail, kKey12);
  ll_write_if_new(&g_changes, record);
  g_changes_first = false;
  return 0;
}

// Carries a change through the listed ancestors: `new_detail` is added, `old_detail` subtracted,
// and either may be null. Example of the 'S' case: a parent of 100 gets a first child of 30 and
// becomes 30; from there on 30 is added and 100 subtracted, so a grandparent of 500 becomes 430.
int pb_rollup(const char* new_detail, const char* old_detail) {
  int result = -1;
  char new_copy[pb::kLdetLength];
  char old_copy[pb::kLdetLength];
  const char* added = new_detail;
  const char* removed = old_detail;
  if (g_changes_active) {
    char record[kChangeRecordSize];
    for (int found = ll_read_k0(&g_changes, 'F', record); found;
         found = ll_read_k0(&g_changes, 'N', record)) {
      char row[pb::kLdetLength];
      if (!pbi::ReadWait(pb::kLdetTable, std::string(record + 1, kKey12), row)) continue;
      const double amount_before = GetDouble(row, pb::kLdetAmount1);
      // The swap of `added` and `removed` works for the rows that follow, so the 'S' record has to
      // be read first; 'S' sorts before 'X' at the head of the list key.
      if (record[0] == 'S' && added != nullptr) {
        // The first ancestor takes the amounts; those above it change by
        // its difference.
        std::memcpy(old_copy, row, sizeof row);
        pb_amounts_copy(row, added);
        pb_ldet_recompute(row);
        std::memcpy(new_copy, row, sizeof row);
        added = new_copy;
        removed = old_copy;
      } else {
        if (added != nullptr) pb_amounts_add(row, added);
        if (removed != nullptr) pb_amounts_subtract(row, removed);
        pb_ldet_recompute(row);
      }
      if (!pbi::Rewrite(pb::kLdetTable, row)) {
        // This ancestor no longer sums its children: the operation fails.
        pbi::Unlock(pb::kLdetTable);
        pb_status_set(8);
        result = 0;
        continue;
      }
      if (using_da0556() && GetDouble(row, pb::kLdetAmount1) != amount_before) {
        pb_hook_amount(Field(row, pb::kLdetProject, pb::kIdWidth).c_str());
      }
    }
  }
  // After an 'S' record these are the ancestor's copies, so in the example the total moves by 30 -
  // 100 = -70 and not by 30.
  if (added != nullptr) g_change_total += GetDouble(added, pb::kLdetAmount1);
  if (removed != nullptr) g_change_total -= GetDouble(removed, pb::kLdetAmount1);
  return result;
}

int pb_rollup_add(const char* detail) { return pb_rollup(detail, nullptr); }
int pb_rollup_remove(const char* detail) { return pb_rollup(nullptr, detail); }

// The three amount helpers work on the offsets in kRolledAmounts, so a further amount is rolled by
// listing it there.
void pb_amounts_copy(char* target, const char* source) {
  for (const int offset : pb::kRolledAmounts) PutDouble(target, offset, GetDouble(source, offset));
}

void pb_amounts_add(char* target, const char* source) {
  for (const int offset : pb::kRolledAmounts) {
    PutDouble(target, offset, GetDouble(target, offset) + GetDouble(source, offset));
  }
}

void pb_amounts_subtract(char* target, const char* source) {
  for (const int offset : pb::kRolledAmounts) {
    PutDouble(target, offset, GetDouble(target, offset) - GetDouble(source, offset));
  }
}

// Brings the derived values back in line after the amounts changed. Rounding goes first, so margin
// and unit values come from rounded figures. Amount 1 of 80, amount 3 of 100 and quantity 4 give
// margin 20, a third unit amount of 25 and a margin percentage of 20. A zero quantity or zero
// third amount gives 0 instead of a division.
void pb_ldet_recompute(char* row) {
  for (const int offset : {pb::kLdetAmount1, pb::kLdetAmount2, pb::kLdetAmount3, pb::kLdetAmount4}) {
    PutDouble(row, offset, st_value_round(GetDouble(row, offset)));
  }
  const double amount1 = GetDouble(row, pb::kLdetAmount1);
  const double amount3 = GetDouble(row, pb::kLdetAmount3);
  const double quantity = GetDouble(row, pb::kLdetQuantity);
  PutDouble(row, pb::kLdetMargin, st_value_round(amount3 - amount1));
  PutDouble(row, pb::kLdetAmount2Unit,
            quantity != 0 ? st_value_round(GetDouble(row, pb::kLdetAmount2) / quantity) : 0);
  PutDouble(row, pb::kLdetAmount3Unit, quantity != 0 ? st_value_round(amount3 / quantity) : 0);
  PutDouble(row, pb::kLdetMarginPct,
            amount3 != 0 ? fw::veskround((amount3 - amount1) / amount3 * 100, 2) : 0);
}

double pb_change_total() { return g_change_total; }

int st_value_decimals() {
  if (g_value_decimals < 0) g_value_decimals = syskey_int("STVALDEC", "00");
  return g_value_decimals;
}

double st_value_round(double value) { return fw::veskround(value, st_value_decimals()); }

// ---------------------------------------------------------------------------
// Project amounts

int prun_add(const char* project, const char* code, double amount) {
  // Adds `amount` to the stored sum for project and code, creating the row when there is none. The
  // loop starts over after a lock or a lost race and has no limit on its rounds; -1 means stored,
  // 0 failed.
  char key[pb::kIdWidth + 10 + 1];
  std::snprintf(key, sizeof key, "%-20.20s%-10.10s", project != nullptr ? project : "",
                code != nullptr ? code : "");
  for (;;) {
    char row[pb::kPrunLength] = {};
    if (pbi::Read(pb::kPrunTable, 'D', key, 1, row)) {
      PutDouble(row, pb::kPrunAmount, GetDouble(row, pb::kPrunAmount) + amount);
      return pbi::Rewrite(pb::kPrunTable, row) ? -1 : 0;
    }
    const int status = *fw::Geterrcode();
    if (status == fw::kStatusRowLocked) {
      // Another user holds the row: say so and read it again a while later.
      fw::fpopmsg("record_locked", key, nullptr);
      sleep_seconds(kPrunRetrySeconds);
      continue;
    }
    pbi::Unlock(pb::kPrunTable);
    if (status != fw::kStatusMissing) return 0;
    std::memcpy(row, key, sizeof key);
    PutDouble(row, pb::kPrunAmount, amount);
    // When two users add 50 and 20 to a missing row, one write meets a duplicate; that user goes
    // round again, reads the other's amount and stores 70.
    if (pbi::Write(pb::kPrunTable, row)) return -1;
    // Another user wrote the row meanwhile: add to theirs.
    if (*fw::Geterrcode() != fw::kStatusDuplicate) return 0;
  }
}

}  // namespace tp
