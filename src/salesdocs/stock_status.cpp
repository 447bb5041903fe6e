/*
 * Moves each line's quantity between rows keyed by warehouse, product, code type and code, so that
 * the row of a code carries the sum of the lines under it. An update reads the affected row under
 * lock, changes its quantity, rewrites or erases it, and then writes an audit row when the code or
 * held state changed. The three line readers fill one shared current-status block, which the next
 * reading overwrites. Table handles live in file-level cells: the quantity readers and the browse
 * close the quantity table when done, while an update leaves its tables open for the next call.
 */
#include "salesdocs/stock_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/narratives.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "framework/user.h"
#include "salesdocs/stock_settings.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr char kStatusType[] = "062";
constexpr char kHeldType[] = "063";

// Offsets of a ststcode.m row.
constexpr int kCodeOffset = 25;
// The quantity is a raw double at byte 36, the last 8 bytes of the 44-byte row.
constexpr int kQtyOffset = 36;
// 22 characters of line key, 3 of type and 10 of code make 35, plus one byte for the terminator.
constexpr int kKeyLength = 36;

// Offsets of a stquea.m row.
constexpr int kLineStatusCode = 61;
constexpr int kLineHeldFlag = 72;
constexpr int kLineHeldCode = 74;

// A cell holds the handle of an open table, or -1 while it is closed.
int g_status_cell = -1;
int g_status_audit_cell = -1;
int g_held_audit_cell = -1;
StCurrentStatus g_current{};

int Status() { return *fw::Geterrcode(); }

// An empty directory gives the bare file name; adding the slash there would point at the root
// directory. A directory that already ends in a slash gets no second one.
std::string Path(const char* name) {
  std::string path = st_settings_dir();
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// Opens a table once and keeps its handle in the cell. The mode counts only when the table is
// really opened: with a cell already filled, the existing handle comes back whatever mode is asked
// for. That is why the readers, which open with mode 0, close their cell before an update asks for
// mode 1.
int OpenCell(int* cell, const char* name, int mode, const char* failure) {
  if (*cell >= 0) return *cell;
  const int handle = AOpen(Path(name).c_str(), nullptr, mode, cell, 0, 1);
  if (handle < 0) {
    *cell = -1;
    fw::fpopmsg(failure, nullptr);
    return handle;
  }
  *cell = handle;
  return handle;
}

// Resetting the cell makes the next OpenCell open the table again instead of handing out a dead
// handle; a cell already at -1 is left closed.
void CloseCell(int* cell) {
  if (*cell >= 0) fw::dbi_close(*cell);
  *cell = -1;
}

double QtyOf(const char* row) {
  double q;
  // Offset 36 is no multiple of 8, so the double is copied out bytewise rather than read through a
  // cast pointer.
  std::memcpy(&q, row + kQtyOffset, sizeof q);
  return q;
}
void SetQty(char* row, double q) { std::memcpy(row + kQtyOffset, &q, sizeof q); }

// Adding and subtracting doubles leaves residues such as 0.1 + 0.2 - 0.3, which is not exactly 0.
// The tests that erase a row at zero depend on the sum having been rounded here first.
double Round(double q) { return fw::veskround(q, st_settings_qty_dec(), 0); }

// The key of a ststcode.m row: the 22-character line key (blank-padded),
// the code type and the code (blank-padded to 10).
std::string CodeKey(const char* line_key, const char* type, const char* code) {
  char key[kKeyLength + 8];
  std::snprintf(key, sizeof key, "%-22.22s%-3.3s%-10.10s", line_key, type, code);
  return key;
}

// A new ststcode.m row.
void NewRow(char* row, const char* line_key, const char* type, const char* code, double qty) {
  // Clearing first leaves zeros behind a code shorter than 10 characters, so no stack bytes reach
  // the table.
  std::memset(row, 0, kStatusCodeRowLength);
  char text[kKeyLength + 8];
  std::snprintf(text, sizeof text, "%-22.22s%-3.3s", line_key, type);
  // Exactly 25 bytes are copied, without the terminator, because the code follows directly at byte
  // 25.
  std::memcpy(row, text, 25);
  std::snprintf(row + kCodeOffset, 11, "%.10s", code);
  SetQty(row, qty);
}

// Reads the row of `key` with lock, reading again while another session
// holds it. Returns 1 when found.
int ReadLocked(int handle, const std::string& key, char* row) {
  // Error -8 means that the row is locked elsewhere, and the loop has no limit or pause: the call
  // waits for as long as the other session keeps the row. Any other error ends it with 0. The key
  // buffer is filled again on each pass, since ARead receives it as writable memory.
  for (;;) {
    char k[kKeyLength + 8];
    std::snprintf(k, sizeof k, "%s", key.c_str());
    if (ARead(handle, 1, k, 1, 1, row, kStatusCodeRowLength) >= 0) return 1;
    if (Status() != -8) return 0;
  }
}

// Reads without a lock, to find out whether the row exists; a row that is to be changed must be
// read again through ReadLocked.
int ReadPlain(int handle, const std::string& key, char* row) {
  char k[kKeyLength + 8];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  return ARead(handle, 1, k, 1, 0, row, kStatusCodeRowLength) >= 0 ? 1 : 0;
}

// The day number text and the time text of an audit row, and its key.
struct AuditStamp {
  char date[8];
  char key[46];
};

// The date is always six digits, 0 padded, and "000000" when the system date does not convert to a
// positive day number. The key joins at most 31 characters of reference, 6 of date and 8 of time,
// 45 in all, which fills the 46 bytes with the terminator.
AuditStamp Stamp(const char* reference, const char* time) {
  AuditStamp s{};
  const int day = fw::datchk(fw::Getsysdate());
  std::snprintf(s.date, sizeof s.date, "%6.6d", day > 0 ? day % 1000000 : 0);
  std::snprintf(s.key, sizeof s.key, "%s%s%s", reference, s.date, time);
  return s;
}

// Resets the shared block before reading, so a missing row leaves empty codes and flag 'n' instead
// of the values of the line read before.
void ReadLine(const char* key) {
  g_current = StCurrentStatus{};
  g_current.held_flag = 'n';
  char k[48];
  std::snprintf(k, sizeof k, "%s", key);
  char row[kLineStatusRowLength];
  if (file_read(kLineStatusTable, 1, 'D', 1, k, 0, row, 0) == 0) return;
  g_current.held_flag = row[kLineHeldFlag];
  std::snprintf(g_current.status_code, sizeof g_current.status_code, "%.10s",
                row + kLineStatusCode);
  std::snprintf(g_current.held_code, sizeof g_current.held_code, "%.10s", row + kLineHeldCode);
  std::string status = g_current.status_code;
  while (!status.empty() && status.back() == ' ') status.pop_back();
  // The description stays empty for a blank code or one that has no narrative.
  if (!status.empty() && nacode_check(kStatusType, g_current.status_code, 0, 0) != 0) {
    std::snprintf(g_current.status_desc, sizeof g_current.status_desc, "%.30s",
                  nacode_desc(kStatusType, g_current.status_code));
  }
  if (g_current.held_flag == 'y' && nacode_check(kHeldType, g_current.held_code, 0, 0) != 0) {
    std::snprintf(g_current.held_desc, sizeof g_current.held_desc, "%.30s",
                  nacode_desc(kHeldType, g_current.held_code));
    // Leaving here keeps the held code and its description; the lines below are for lines that are
    // not held or whose code has no narrative.
    return;
  }
  // A held code left in the row of a line that is not held is dropped, and a flag other than 'y'
  // or 'n' is then read as 'n'. The code is tested before the flag is changed, but both tests
  // treat such a flag as not held.
  if (g_current.held_flag != 'y') g_current.held_code[0] = '\0';
  g_current.held_desc[0] = '\0';
  if (g_current.held_flag != 'y' && g_current.held_flag != 'n') g_current.held_flag = 'n';
}

// An empty text counts as blank too.
bool BlankCode(const char* code) {
  for (const char* p = code; *p != '\0'; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

// Browse state.
std::string g_browse_key;
// The browse callbacks receive nothing but a row, so the line key and code type to match are
// passed to them through these two variables.
std::string g_browse_type;

// Returns a static buffer that the next call overwrites. A held row with a blank code is shown as
// "HELD", the same word st_held_get gives.
const char* BrowseCodeColumn(const char* row) {
  static char text[16];
  std::snprintf(text, sizeof text, "%.10s", row + kCodeOffset);
  if (g_browse_type == kHeldType && BlankCode(text)) std::snprintf(text, sizeof text, "HELD");
  return text;
}

const char* BrowseQtyColumn(const char* row) {
  static char text[32];
  std::snprintf(text, sizeof text, "%8.*f", st_settings_qty_dec(), QtyOf(row));
  return text;
}

// Compares raw bytes, so the browse key must be padded to 22 characters and the type must have 3.
int BrowseFilter(const char* row) {
  return std::memcmp(row, g_browse_key.data(), 22) == 0 &&
                 std::memcmp(row + 22, g_browse_type.data(), 3) == 0
             ? 1
             : 0;
}

}  // namespace

// Returns a reference to the shared block, not a copy: its contents change with the next of the
// three readers.
const StCurrentStatus& st_current_status() { return g_current; }

int st_status_open(int open_mode) {
  return OpenCell(&g_status_cell, "ststcode.m", open_mode, "stcode_file_failure");
}
int st_status_audit_open(int open_mode) {
  return OpenCell(&g_status_audit_cell, "ststataud.m", open_mode, "saud_file_failure");
}
int st_held_audit_open(int open_mode) {
  return OpenCell(&g_held_audit_cell, "stheldaud.m", open_mode, "haud_file_failure");
}

// Leaves a blank held code blank in the shared block, unlike the two readers below, which put
// "HELD" there.
char st_status_get(char* held_flag, const char* key) {
  ReadLine(key);
  if (held_flag != nullptr) *held_flag = g_current.held_flag;
  return g_current.held_flag;
}

const char* st_held_get(char* held_code, const char* key) {
  ReadLine(key);
  // A held line without a held code is held all the same.
  if (g_current.held_flag == 'y' && BlankCode(g_current.held_code)) {
    std::snprintf(g_current.held_code, sizeof g_current.held_code, "HELD");
  }
  std::snprintf(held_code, 11, "%s", g_current.held_code);
  return held_code;
}

// Fills in the held code as well, so that a caller who goes on to st_current_status finds "HELD"
// for a held line without a code.
const char* st_status_code_get(char* status_code, const char* key) {
  ReadLine(key);
  if (g_current.held_flag == 'y' && BlankCode(g_current.held_code)) {
    std::snprintf(g_current.held_code, sizeof g_current.held_code, "HELD");
    g_current.held_desc[0] = '\0';
  }
  std::snprintf(status_code, 11, "%s", g_current.status_code);
  return status_code;
}

// Starts at the first row of the line key and held type and reads on until the first 25 bytes
// differ, which relies on the rows coming in key order. A table that does not open gives 0, the
// same as no held quantity.
double st_status_qty_by_rows(const char* line_key) {
  const int handle = st_status_open(0);
  if (handle < 0) return 0;
  // Cutting the key to 25 characters removes the code, so that rows of every held code follow it.
  const std::string prefix = CodeKey(line_key, kHeldType, "").substr(0, 25);
  char key[kKeyLength + 8];
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  char row[kStatusCodeRowLength];
  int status = ARead(handle, 1, key, 1, 0, row, kStatusCodeRowLength);
  // Error -2 is the usual outcome here, as a key without a code seldom equals a row's key; reading
  // on from it finds the first row behind it.
  if (status < 0 && Status() == -2) status = ARead(handle, 2, key, 1, 0, row, kStatusCodeRowLength);
  double sum = 0;
  while (status >= 0 && std::memcmp(row, prefix.data(), 25) == 0) {
    sum += QtyOf(row);
    status = ARead(handle, 2, key, 1, 0, row, kStatusCodeRowLength);
  }
  CloseCell(&g_status_cell);
  return Round(sum);
}

double st_status_qty(const char* line_key) {
  const int handle = st_status_open(0);
  if (handle < 0) return 0;
  // The row reader gets the handle just opened from the cell, and closes it.
  if (fw::DBIsTablefd(handle) == 0) return st_status_qty_by_rows(line_key);
  char padded[24];
  // Padding to 22 characters makes both parts full width: the first 2 are the warehouse and the 20
  // from position 2 the product.
  std::snprintf(padded, sizeof padded, "%-22.22s", line_key);
  // Values reach the condition only quoted: a quote in a product code sums
  // that product's own rows.
  const std::string condition = "warehouse = '" + fw::DBStringToSQL(padded, 2) +
                                "' AND product = '" + fw::DBStringToSQL(padded + 2, 20) +
                                "' AND code_type = '" + kHeldType + "'";
  double sum = 0;
  fw::DBSumCol(handle, "status_qty", condition.c_str(), &sum);
  CloseCell(&g_status_cell);
  // Quantities round to the quantity decimals on both paths.
  return Round(sum);
}

// Turns the clock text into seconds since midnight, so 13:05:09 becomes 47109, and lets numtim
// format that. Parts that cannot be read stay 0.
char* st_time_text(char* out, int seconds) {
  fw::gettime(nullptr, nullptr, nullptr);
  int h = 0, m = 0, s = 0;
  std::sscanf(fw::Getsystime(), "%d:%d:%d", &h, &m, &s);
  return fw::numtim(out, h * 3600L + m * 60L + s, seconds != 0 ? ":9y" : ":9n");
}

// Works in two halves, held rows first and status rows second, each adding to the new code's row
// before taking from the old one's. For a held line that goes from 10 under code A to 7 under code
// B, B gains 7 and A loses 10.
int st_status_update(const StStatusChange& c) {
  const int handle = st_status_open(1);
  if (handle < 0) return handle;
  char time[16];
  st_time_text(time, 1);
  const bool new_line = c.new_line != 0;
  const bool held = c.held_flag[0] == 'y';
  // The texts are compared as they stand, so "A" and "A " count as a change. CodeKey pads both to
  // the same row, which then gains the new quantity and loses the old one.
  const bool held_code_changed = std::strcmp(c.old_held_code, c.held_code) != 0;
  const bool held_flag_changed = c.old_held_flag != c.held_flag[0];
  const double new_qty = c.qty;
  const double old_qty = c.old_qty;
  char row[kStatusCodeRowLength];

  // The held row of the new code.
  if (held) {
    const std::string key = CodeKey(c.line_key, kHeldType, c.held_code);
    // The first line under a code creates its row with the full new quantity.
    if (ReadPlain(handle, key, row) == 0) {
      NewRow(row, c.line_key, kHeldType, c.held_code, Round(new_qty));
      AWrite(handle, row, kStatusCodeRowLength, 1);
    } else if (ReadLocked(handle, key, row) != 0) {
      double q = QtyOf(row);
      if (new_line || held_code_changed) {
        // A new line or a new code adds the whole quantity, as this row has not counted the line
        // before.
        q += new_qty;
      } else if (new_qty != old_qty) {
        // Under the same code only the difference is added: a row of 25 with a line going from 10
        // to 7 becomes 22.
        q += new_qty - old_qty;
      } else if (c.add_anyway != 0) {
        q += new_qty;
      }
      q = Round(q);
      if (q <= 0) {
        // AErase and ARewrite name no key and work on the row just read with lock, so no other
        // read on this handle may come between. Held rows vanish at zero or below.
        AErase(handle);
      } else {
        SetQty(row, q);
        ARewrite(handle, row, kStatusCodeRowLength, 1);
      }
    }
  }
  // The held row of the old code, which held the line's old quantity only
  // while the line was held.
  if (c.old_held_flag == 'y' &&
      ((!new_line && held_code_changed) || (c.old_held_flag == 'y' && !held))) {
    const std::string key = CodeKey(c.line_key, kHeldType, c.old_held_code);
    if (ReadLocked(handle, key, row) != 0) {
      // The old quantity is taken off, not the new one, because that is what the line had added to
      // this row.
      const double q = Round(QtyOf(row) - old_qty);
      if (q <= 0) {
        AErase(handle);
      } else {
        SetQty(row, q);
        ARewrite(handle, row, kStatusCodeRowLength, 1);
      }
    }
  }
  fw::dbi_unlock(handle);

  // A new line is recorded only when it starts held; an existing one when its held code or flag
  // changes. A change of quantity alone leaves no held audit row.
  if ((new_line && held) || (!new_line && (held_code_changed || held_flag_changed))) {
    const int audit = st_held_audit_open(1);
    if (audit >= 0) {
      const AuditStamp s = Stamp(c.reference, time);
      char arow[86] = {};
      // Row layout: key at 0, date at 45, second reference at 52, held flag at 63, held code at 65
      // and user at 76, 86 bytes in all. The date is copied after the key because it starts on the
      // byte where the terminator of a full-length key stands.
      std::snprintf(arow, 46, "%s", s.key);
      std::memcpy(arow + 45, s.date, 7);
      std::snprintf(arow + 52, 11, "%.10s", c.reference2);
      std::snprintf(arow + 63, 2, "%.1s", c.held_flag);
      std::snprintf(arow + 65, 11, "%.10s", c.held_code);
      std::snprintf(arow + 76, 10, "%.9s", fw::ch_getuser());
      AWrite(audit, arow, sizeof arow, 1);
    }
  }

  const bool status_changed = std::strcmp(c.old_status_code, c.status_code) != 0;
  const bool qty_changed = new_qty != old_qty;
  const bool both_empty = BlankCode(c.old_status_code) && BlankCode(c.status_code);
  // The held rows are unlocked by now and no status row is locked yet, so leaving here holds
  // nothing. An existing line stops when neither its status code nor its quantity changed, or when
  // it had no status code and still has none. A new line goes on even with a blank code.
  if (!new_line && ((!status_changed && !qty_changed) || both_empty)) return 0;

  const std::string key = CodeKey(c.line_key, kStatusType, c.status_code);
  if (ReadPlain(handle, key, row) == 0) {
    NewRow(row, c.line_key, kStatusType, c.status_code, Round(new_qty));
    AWrite(handle, row, kStatusCodeRowLength, 1);
  } else if (ReadLocked(handle, key, row) != 0) {
    double q = QtyOf(row);
    // With the code unchanged, a row of 40 and a line going from 10 to 7 becomes 37; with a new
    // code the full 7 is added.
    q += (new_line || status_changed || !qty_changed) ? new_qty : new_qty - old_qty;
    SetQty(row, Round(q));
    ARewrite(handle, row, kStatusCodeRowLength, 1);
  }
  if (!new_line && status_changed) {
    const std::string old_key = CodeKey(c.line_key, kStatusType, c.old_status_code);
    if (ReadLocked(handle, old_key, row) != 0) {
      const double q = Round(QtyOf(row) - old_qty);
      // Only an exact zero after rounding erases the row, unlike the held rows.
      if (q == 0) {
        AErase(handle);
      } else {
        // A status quantity below zero stays, so that the imbalance shows.
        SetQty(row, q);
        ARewrite(handle, row, kStatusCodeRowLength, 1);
      }
    }
  }
  fw::dbi_unlock(handle);
  if (new_line || status_changed) {
    const int audit = st_status_audit_open(1);
    if (audit >= 0) {
      const AuditStamp s = Stamp(c.reference, time);
      // The same layout as the held audit row up to byte 63, where the status code follows
      // directly and the user stands at 74, 84 bytes in all.
      char arow[84] = {};
      std::snprintf(arow, 46, "%s", s.key);
      std::memcpy(arow + 45, s.date, 7);
      std::snprintf(arow + 52, 11, "%.10s", c.reference2);
      std::snprintf(arow + 63, 11, "%.10s", c.status_code);
      std::snprintf(arow + 74, 10, "%.9s", fw::ch_getuser());
      AWrite(audit, arow, sizeof arow, 1);
    }
  }
  return 0;
}

int st_status_browse(const char* line_key, const char* code_type) {
  const int handle = st_status_open(0);
  if (handle < 0) return 0;
  char padded[24];
  std::snprintf(padded, sizeof padded, "%-22.22s", line_key);
  g_browse_key = padded;
  g_browse_type = code_type;
  static char row[kStatusCodeRowLength];
  std::memset(row, 0, sizeof row);
  const std::string first =
      fw::fmsg(g_browse_type == kHeldType ? "held_msg" : "status_msg", nullptr);
  const std::string second = fw::fmsg("status_qty_msg", nullptr);
  fw::BrFormat(1, first.c_str(), 'S', 10, 0, row);
  fw::brfmtfld(1, BrowseCodeColumn);
  fw::BrFormat(2, second.c_str(), 'S', 8, 0, row);
  fw::brfmtfld(2, BrowseQtyColumn);
  fw::BrSelrec(BrowseFilter);
  char key[kKeyLength + 8];
  // The start key ends after the code type, so the browse begins at the line's first code.
  std::snprintf(key, sizeof key, "%s", CodeKey(line_key, code_type, "").substr(0, 25).c_str());
  const int result = fw::browse(2, handle, key, kKeyLength, 1, row, kStatusCodeRowLength);
  CloseCell(&g_status_cell);
  return result;
}

}  // namespace tp
