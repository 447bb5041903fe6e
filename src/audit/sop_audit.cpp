/*
 * Compares order header rows, and the companion rows in the second table, with copies kept from
 * before a change, and writes one audit line for a column whose control row asks for it. A caller
 * saves a row into a slot with sop_audit_save, and a later sop_audit_amend or sop_audit_delete
 * with the same slot works from that copy, while sop_audit_create needs no slot. These three go
 * through sop_audit_compare, which picks the columns, and sop_audit_write, which takes a sequence
 * number, stores the line and, where the control row has a reason type, asks for a reason and
 * stores it under the same sequence. The list of audited columns is loaded once and shared with
 * the row copies in g_state until sop_audit_reset.
 */
#include "audit/sop_audit.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/linkedlist.h"
#include "foundation/narratives.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/sleep.h"
#include "framework/user.h"
#include "table/audit_hook.h"
#include "table/dict_helpers.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr const char* kHeaderName = "sop_order_header";
constexpr const char* kEcName = "sop_header_ec";
// Valid slot numbers run from 0 to 5; the public calls return without doing anything for a slot
// outside that range.
constexpr int kSlots = 6;
constexpr int kWriteSlot = 2;

// One audited column: its control row and its dictionary column. Keyed on
// the first 40 bytes (table and column name).
struct AuditedColumn {
  OrderAuditControl control;
  const fw::DbColumn* column;
};

struct SopAuditState {
  // Set before the load is tried, so a failed load is not repeated and its message appears once;
  // later calls just read failed until a reset.
  bool loaded = false;
  bool failed = false;  // a table could not be described: nothing is audited
  fw::DbDescription* header = nullptr;
  fw::DbDescription* ec = nullptr;
  llist columns;
  std::array<std::vector<char>, kSlots> header_copies;
  std::array<std::vector<char>, kSlots> ec_copies;
};
SopAuditState g_state;

// Keeps the error cell for the length of a call.
class KeepStatus {
 public:
  // Taken on entry, before the audit does any file work of its own, so status() tells how the
  // caller's operation ended and the destructor can put that result back for the caller to test.
  KeepStatus() : status_(*fw::Geterrcode()) {}
  ~KeepStatus() { *fw::Geterrcode() = status_; }
  KeepStatus(const KeepStatus&) = delete;
  KeepStatus& operator=(const KeepStatus&) = delete;
  int status() const { return status_; }

 private:
  int status_;
};

// The fields are fixed width and may fill up without a terminating NUL, hence the bounded length.
// Only trailing blanks are cut; leading ones stay.
std::string Trimmed(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Doubles as the test for an audited table: a null result makes the public calls return at once.
const char* TableNameOf(int table) {
  if (table == kOrderHeaderTable) return kHeaderName;
  if (table == kOrderHeaderEcTable) return kEcName;
  return nullptr;
}

// Any table other than the header gets the second table's length, so callers must have passed the
// table through TableNameOf first.
int RowLengthOf(int table) {
  return table == kOrderHeaderTable ? kOrderHeaderLength : kOrderHeaderEcLength;
}

// Buffers are allocated on first use, filled with zeros. An amend on a slot that was never saved
// is therefore compared with an all-zero row.
std::vector<char>& SlotCopy(int table, int slot) {
  auto& copies = table == kOrderHeaderTable ? g_state.header_copies : g_state.ec_copies;
  auto& copy = copies[static_cast<size_t>(slot)];
  if (copy.empty()) copy.assign(static_cast<size_t>(RowLengthOf(table)), '\0');
  return copy;
}

// Loads the audited columns on the first call of the run; false when nothing
// can be audited.
bool sop_audit_columns() {
  if (g_state.loaded) return !g_state.failed;
  g_state.loaded = true;
  g_state.header = fw::db_describe("ophead.m");
  g_state.ec = fw::db_describe("opheade.m");
  if (g_state.header == nullptr || g_state.ec == nullptr) {
    fw::fpopmsg("aud_db_desc_failed", nullptr);
    g_state.failed = true;
    return false;
  }
  g_state.columns.record_size = sizeof(AuditedColumn);
  // Unique on the 40-byte key, 20 bytes of table name followed by 20 of column name, so the
  // entries of one table lie together and can be walked as a group.
  g_state.columns.key0_rule = 'U';
  g_state.columns.key_count = 1;
  g_state.columns.key_offset[0] = 0;
  g_state.columns.key_length[0] = 40;
  ll_create(&g_state.columns);
  char key[kMaxKeyLength + 1] = {};
  OrderAuditControl row{};
  for (int found = file_read(kOrderAuditControlTable, 1, 'F', 1, key, 0, &row, 0); found;
       found = file_read(kOrderAuditControlTable, 1, 'N', 1, key, 0, &row, 0)) {
    const std::string table = Trimmed(row.table_name, sizeof row.table_name);
    const std::string column = Trimmed(row.column_name, sizeof row.column_name);
    const fw::DbDescription& description = table == kHeaderName ? *g_state.header : *g_state.ec;
    const fw::DbColumn* found_column = nullptr;
    // A control row whose column CheckColumn does not accept is left out, and the rest of the load
    // carries on.
    if (!CheckColumn(description, column.c_str(), 'A', true, &found_column, nullptr)) continue;
    AuditedColumn entry{};
    entry.control = row;
    // The key: the table name as the audit lines carry it, and the column.
    const char* name = table == kHeaderName ? kHeaderName : kEcName;
    // Both names are rewritten padded with blanks because sop_audit_compare looks them up that
    // way: "sop_order_header" has 16 characters and is followed by 4 blanks to fill its 20 bytes.
    std::memset(entry.control.table_name, ' ', sizeof entry.control.table_name);
    std::memcpy(entry.control.table_name, name, std::strlen(name));
    std::memset(entry.control.column_name, ' ', sizeof entry.control.column_name);
    std::memcpy(entry.control.column_name, column.data(),
                std::min(column.size(), sizeof entry.control.column_name));
    entry.column = found_column;
    ll_write_if_new(&g_state.columns, &entry);
    row = OrderAuditControl{};
  }
  return true;
}

// The field suffix of the reason form by column type.
const char* ValueSuffix(int type) {
  // The suffix completes a field name, so a double is shown in "new_value_dbl". The empty suffix
  // does not reach the form, since sop_audit_write returns for such types before it asks for a
  // reason.
  switch (type) {
    case fw::kTypeText:
      return "char";
    case fw::kTypeDayNumber:
    case fw::kTypeDateText10:
      return "date";
    case fw::kTypeDouble:
      return "dbl";
    case fw::kTypeLong:
      return "int";
    default:
      return "";
  }
}

// Asks for the reason of an audited change on "audit_reason_input". The form
// can only be left with a code valid for the reason type.
void sop_audit_reason(const AuditedColumn& entry, OrderAuditReason* reason,
                      const OrderAuditLine& line, const void* old_value, const void* new_value) {
  bool switched = false;
  // When the form does not open in the current application, the application is saved and switched
  // to the one used for audit reasons, then restored after the form closes.
  if (fw::openform("audit_reason_input") != 0) {
    fw::saveapp();
    fw::setapp("op", "audit_reason");
    switched = true;
    fw::openform("audit_reason_input");
  }
  fw::useform("audit_reason_input");
  const fw::DbColumn& column = *entry.column;
  const std::string suffix = ValueSuffix(column.type);
  char table[21];
  std::snprintf(table, sizeof table, "%.20s", line.table_name);
  char key[23];
  // Takes 22 characters because the order key (10) and the sequence (12) lie next to each other in
  // the line's head as sop_audit_write fills it.
  std::snprintf(key, sizeof key, "%.22s", line.order_key);
  char value[201] = "";
  DbValToEdit(column, value, new_value, 6);
  fw::putfield("audit_reason_input", "table_name", table, "table_key", key, "event", line.event,
               "column_name", line.column_name, ("new_value_" + suffix).c_str(), value, nullptr);
  // Only an amend has an old value to show; create and delete pass null.
  if (line.event[0] == 'A' && old_value != nullptr) {
    char old_text[201] = "";
    DbValToEdit(column, old_text, old_value, 6);
    fw::putfield("audit_reason_input", "old_value_:", fw::fmsg("old_value_:", nullptr),
                 ("old_value_" + suffix).c_str(), old_text, nullptr);
  }
  char type[4];
  std::snprintf(type, sizeof type, "%s", reason->reason_type);
  for (;;) {
    // The fields are set up again on each pass, so what was entered so far is offered again after
    // a refused code or a selection.
    fw::usefield(1, "reason", 0, reason->reason_code, "S10");
    fw::usefield(2, "notes1", 0, reason->notes1, "S60");
    fw::usefield(3, "notes2", 0, reason->notes2, "S60");
    fw::allowkey(2, 9, 0);
    fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
    const int pressed = fw::get(3, 1, 0);
    fw::allowkey(0);
    // Key 2 picks a code from the list for this reason type and returns to the form; it does not
    // accept the entry. Only key 9 with a code that passes nacode_check leaves the loop.
    if (pressed == 2) {
      char description[61] = "";
      if (nacode_select(type, reason->reason_code, description)) {
        fw::putfield("audit_reason_input", "reason_description", description, nullptr);
      }
      continue;
    }
    if (pressed == 9) {
      if (nacode_check(type, reason->reason_code, 1, 1)) break;
      fw::putfield("audit_reason_input", "reason_description", "", nullptr);
      continue;
    }
    // Any other way out is refused; with nobody left to answer the run ends
    // rather than asking for ever.
    if (fw::input_ended()) fw::aborterr(fw::fmsg("audit_reason_needed", nullptr));
  }
  fw::closform("audit_reason_input");
  if (switched) fw::restapp();
}

// Writes the audit line of one column (and its reason).
void sop_audit_write(const char* table_name, const void* key_row, char event,
                     const AuditedColumn& entry, const void* old_value, const void* new_value) {
  const fw::DbColumn& column = *entry.column;
  OrderAuditLine line{};
  const char* value = static_cast<const char*>(new_value);
  // The value goes into the field of the line that matches the column type; the old value is not
  // stored. This comes before the sequence is taken, so a type with no field here uses up no
  // number. Text is cut at 40 characters and measured with a bound, as a full column need not end
  // in NUL.
  switch (column.type) {
    case fw::kTypeText:
      std::snprintf(line.char_value, sizeof line.char_value, "%.*s",
                    static_cast<int>(strnlen(value, static_cast<size_t>(std::min(column.length, 40)))),
                    value);
      break;
    case fw::kTypeLong:
      std::memcpy(&line.long_value, value, sizeof line.long_value);
      break;
    case fw::kTypeDouble:
      std::memcpy(&line.double_value, value, sizeof line.double_value);
      break;
    case fw::kTypeDayNumber:
      std::memcpy(&line.date_value, value, sizeof line.date_value);
      break;
    case fw::kTypeDateText10:
      std::snprintf(line.ddmmyy_value, sizeof line.ddmmyy_value, "%.*s",
                    static_cast<int>(strnlen(value, static_cast<size_t>(std::min(column.length, 8)))),
                    value);
      break;
    default:
      return;
  }
  char sequence[13];
  // Without a sequence the line would have no complete key, so nothing is written for this column;
  // the caller still goes on to the next one.
  if (!audit_seqno(sequence)) {
    fw::fpopmsg("audit_sequence", nullptr);
    return;
  }
  char head[43];
  std::snprintf(head, sizeof head, "%-20.20s%-10.10s%12.12s", table_name,
                static_cast<const char*>(key_row), sequence);
  // One copy fills the adjoining key fields: table name in bytes 0 to 19, the first 10 bytes of
  // the row as order key in 20 to 29, sequence in 30 to 41.
  std::memcpy(line.table_name, head, 42);
  line.event[0] = event;
  std::snprintf(line.column_name, sizeof line.column_name, "%s", column.name.c_str());
  line.column_type = column.type;
  // Refreshes the system date and time cells that the next lines read, so it has to come first.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  line.audit_date = fw::datchk(fw::Getsyspdate());
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  std::sscanf(fw::Getsystime(), "%d:%d:%d", &hours, &minutes, &seconds);
  // Seconds since midnight: 14:05:09 gives 50400 + 300 + 9 = 50709.
  line.audit_time = hours * 3600 + minutes * 60 + seconds;
  std::snprintf(line.audit_user, sizeof line.audit_user, "%s", fw::ch_getuser());
  std::snprintf(line.audit_program, sizeof line.audit_program, "%s", fw::getprog());
  if (file_write(kOrderAuditTable, kWriteSlot, &line, 0) != 1) {
    fw::fpopmsg("audit_write_failed", head, nullptr);
    return;
  }
  const std::string reason_type =
      Trimmed(entry.control.reason_type, sizeof entry.control.reason_type);
  // A control row with a blank reason type wants the line alone, and the user is not asked.
  if (reason_type.empty()) return;
  OrderAuditReason reason{};
  // The shared sequence is what ties the reason to its line. The line is already stored by now, so
  // a failed reason write leaves it in place and only shows a message.
  std::snprintf(reason.sequence, sizeof reason.sequence, "%s", sequence);
  std::snprintf(reason.reason_type, sizeof reason.reason_type, "%s", reason_type.c_str());
  sop_audit_reason(entry, &reason, line, old_value, new_value);
  if (file_write(kOrderAuditReasonTable, kWriteSlot, &reason, 0) != 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %s", reason.sequence, reason.reason_type,
                  reason.reason_code);
    fw::fpopmsg("reason_write_failed", text, nullptr);
  }
}

}  // namespace

// old_row may be null, as it is for create and delete; new_row must not be, since its values are
// the ones written. For a delete the caller passes the saved copy as new_row.
void sop_audit_compare(const char* table_name, const void* old_row, const void* new_row,
                       const void* key_row, char event) {
  if (!sop_audit_columns()) return;
  char key[41];
  std::snprintf(key, sizeof key, "%-20.20s", table_name);
  AuditedColumn entry{};
  int found = ll_read(&g_state.columns, 'D', 0, key, &entry);
  // The search key holds a table name and no column name, so the direct read is not expected to
  // hit; the next read then gives the first column of that table.
  if (!found) found = ll_read(&g_state.columns, 'N', 0, nullptr, &entry);
  for (; found; found = ll_read(&g_state.columns, 'N', 0, nullptr, &entry)) {
    // The list also holds the other table's columns, so the walk ends at the first entry with a
    // different table name.
    if (std::strncmp(entry.control.table_name, key, 20) != 0) break;
    const char flag = event == 'C'   ? entry.control.on_create
                      : event == 'A' ? entry.control.on_amend
                                     : entry.control.on_delete;
    if (flag != 'Y') continue;
    const fw::DbColumn& column = *entry.column;
    const char* new_value = static_cast<const char*>(new_row) + column.offset;
    const char* old_value =
        old_row != nullptr ? static_cast<const char*>(old_row) + column.offset : nullptr;
    // An amend writes only columns whose value differs. Create and delete have no old value to
    // compare with, so they write every flagged column of a type that sop_audit_write can store.
    if (event == 'A' && old_value != nullptr &&
        CompareDbVal(column, old_value, new_value, 6, true) == 0) {
      continue;
    }
    sop_audit_write(table_name, key_row, event, entry, old_value, new_value);
  }
}

void sop_audit_save(int slot, int table, const void* row) {
  KeepStatus keep;
  // A negative status means the caller's operation failed, so the row is not taken and the slot
  // keeps its earlier copy.
  if (keep.status() < 0 || slot < 0 || slot >= kSlots || TableNameOf(table) == nullptr) return;
  std::memcpy(SlotCopy(table, slot).data(), row, static_cast<size_t>(RowLengthOf(table)));
}

void sop_audit_create(int table, const void* row) {
  KeepStatus keep;
  const char* name = TableNameOf(table);
  if (keep.status() < 0 || name == nullptr) return;
  sop_audit_compare(name, nullptr, row, row, 'C');
}

void sop_audit_amend(int slot, int table, const void* row) {
  KeepStatus keep;
  const char* name = TableNameOf(table);
  if (slot < 0 || slot >= kSlots || name == nullptr) return;
  std::vector<char>& copy = SlotCopy(table, slot);
  sop_audit_compare(name, copy.data(), row, row, 'A');
  // The slot moves on to the new row, so a second amend is measured from the first: going from 5
  // to 7 and then to 9 compares 5 with 7, then 7 with 9.
  std::memcpy(copy.data(), row, static_cast<size_t>(RowLengthOf(table)));
}

void sop_audit_delete(int slot, int table) {
  KeepStatus keep;
  const char* name = TableNameOf(table);
  if (slot < 0 || slot >= kSlots || name == nullptr) return;
  const std::vector<char>& copy = SlotCopy(table, slot);
  // The row itself is not passed in, so both the values and the order key come from the copy saved
  // in the slot.
  sop_audit_compare(name, nullptr, copy.data(), copy.data(), 'D');
}

// The output needs 13 bytes: the number right-aligned in 12 characters, plus the NUL. It is left
// empty whenever false is returned. The number comes from the counter kept under the system key,
// or from fw::seqno when that key does not exist or holds "SEQNO".
bool audit_seqno(char* output) {
  output[0] = '\0';
  std::string value;
  const bool counter = syskey_exists("CEAUSEQNO") != 0;
  if (counter) value = Trimmed(syskey_val("CEAUSEQNO", "00"), 200);
  if (counter && value != "SEQNO") {
    audit_close_tables();
    file_discrete_begin();
    const int handle = sysdir_handle(1, fw::kOpenUpdate);
    bool produced = false;
    if (handle >= 0) {
      char row[kSysdirRowLength + 1] = {};
      char key[kMaxKeyLength + 1] = {};
      int status;
      // The key is set again before each try. A locked row is retried every second with no limit;
      // any other status ends the loop.
      for (;;) {
        std::snprintf(key, sizeof key, "CEAUSEQNO");
        status = ARead(handle, fw::kReadDirect, key, 1, 1, row, kSysdirRowLength);
        if (status != fw::kStatusRowLocked) break;
        fw::sleep_seconds(1);
      }
      if (status >= 0) {
        char current[kSysdirRowLength] = {};
        // The counter's text starts at byte 12 of the row, and blanks on either side are removed
        // before it is read as a number.
        std::snprintf(current, sizeof current, "%.*s", kSysdirRowLength - 12, row + 12);
        std::string text = current;
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        size_t b = text.find_first_not_of(' ');
        text = b == std::string::npos ? "" : text.substr(b);
        char number[32] = {};
        // A stored "41" becomes "42", which is both written back and handed out. A blank counter
        // is started from fw::seqno, and later calls count on from there.
        if (!text.empty()) {
          std::snprintf(number, sizeof number, "%ld", std::strtol(text.c_str(), nullptr, 10) + 1);
          produced = true;
        } else {
          produced = fw::seqno(number) == 0;
        }
        if (produced) {
          // Clears the whole value area first, so nothing of the previous text remains behind the
          // new number.
          std::memset(row + 12, 0, kSysdirRowLength - 12);
          std::snprintf(row + 12, kSysdirRowLength - 12, "%s", number);
          // A number whose rewrite failed stays with the key: handing it out
          // would give the next caller the same number again.
          produced = ARewrite(handle, row, kSysdirRowLength, 1) >= 0;
          if (produced) std::snprintf(output, 13, "%12.12s", number);
        }
      }
      sysdir_handle(2, 0);
    }
    // Reached on failure as well, so the discrete transaction begun above is closed on every path
    // through this branch.
    file_discrete_commit();
    return produced;
  }
  char number[32] = {};
  if (fw::seqno(number) != 0) return false;
  std::snprintf(output, 13, "%12.12s", number);
  return true;
}

// Drops the descriptions, the column list and the row copies together, because the list entries
// point to columns found through those descriptions. The next compare loads everything again,
// which also picks up changed control rows.
void sop_audit_reset() {
  if (g_state.header != nullptr) fw::db_undescribe(g_state.header);
  if (g_state.ec != nullptr) fw::db_undescribe(g_state.ec);
  ll_close(&g_state.columns);
  g_state = SopAuditState();
}

}  // namespace tp
