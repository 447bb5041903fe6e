/*
 * Lists the ways from one table row to related rows and follows those the user picks.
 * ShowRelatedRows reads the join dictionary twice, once for joins that start at the table and once
 * for joins that lead to it, and join_key_build turns a usable join into a key number and key text
 * taken from the row. The results wait in a linked list that a browse shows, headed by a line for
 * stored enquiries when the table has some. Picking a line shows a single row, a range of rows or
 * the enquiries, after which the list is put back on the screen.
 */
#include "audit/linked_enquiries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "audit/row_enquiry.h"
#include "audit/stored_enquiries.h"
#include "audit/table_browse.h"
#include "foundation/linkedlist.h"
#include "foundation/list_browse.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "table/catalogue.h"
#include "table/dict_helpers.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr const char* kJoinsForm = "Ajoins";
// Key numbers of the join dictionary: by from table, by related table.
constexpr int kJoinsByTable = 1;
constexpr int kJoinsByRelated = 2;
// Catalogue number of the stored enquiry headers.
constexpr int kEnquiryHeaders = 53;

void CopyText(char* out, size_t size, const std::string& text) {
  std::snprintf(out, size, "%s", text.c_str());
}

// Reads at most `width` bytes, so a field that fills its column without a terminator is handled
// too.
std::string Trimmed(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Decides whether a join that cannot be used is reported or dropped from the list in silence.
bool PopUps() { return syskey_yes("AUJOINPOP", "00") != 0; }

// The fields of a join dictionary row.
struct JoinRowLayout {
  // Owned here; the column pointers below point into it and are good only as long as this object
  // lives.
  fw::DbDescription* description = nullptr;
  const fw::DbColumn* table = nullptr;
  const fw::DbColumn* name = nullptr;
  const fw::DbColumn* join_table = nullptr;
  const fw::DbColumn* columns = nullptr;
  const fw::DbColumn* kind = nullptr;
  ~JoinRowLayout() {
    if (description != nullptr) fw::db_undescribe(description);
  }
  // False when the join dictionary is not described or lacks one of the five columns. The
  // destructor releases the description in either case.
  bool Load() {
    description = fw::db_describe(fw::dbjoinname());
    if (description == nullptr) return false;
    return find_column(*description, "table_name", &table, nullptr) &&
           find_column(*description, "join_name", &name, nullptr) &&
           find_column(*description, "join_table", &join_table, nullptr) &&
           find_column(*description, "join_columns", &columns, nullptr) &&
           find_column(*description, "join_kind", &kind, nullptr);
  }
  std::string Text(const std::vector<char>& row, const fw::DbColumn* column) const {
    return Trimmed(row.data() + column->offset, static_cast<size_t>(column->length));
  }
};

// Fills the dictionary part of `entry` from a join row; false for the rows
// that hold money and unit information rather than joins.
bool EntryFromRow(const JoinRowLayout& layout, const std::vector<char>& row, JoinEntry* entry) {
  const std::string join_table = layout.Text(row, layout.join_table);
  if (join_table.empty() || join_table[0] == '*') return false;
  *entry = JoinEntry{};
  CopyText(entry->from_table, sizeof entry->from_table, layout.Text(row, layout.table));
  CopyText(entry->join_name, sizeof entry->join_name, layout.Text(row, layout.name));
  CopyText(entry->join_table, sizeof entry->join_table, join_table);
  std::string kind = layout.Text(row, layout.kind);
  // "MO" stands in for a kind that is not two letters long: followed forwards it leads to one row,
  // backwards to a range.
  CopyText(entry->kind, sizeof entry->kind, kind.size() == 2 ? kind : "MO");
  const std::string pairs = layout.Text(row, layout.columns);
  size_t at = 0;
  // Splits text such as "cust=id,branch=br" into from columns "cust" and "branch" and to columns
  // "id" and "br". After the last pair `at` lies beyond the text, which ends the loop; pairs
  // beyond kJoinColumns are ignored.
  for (int i = 0; i < kJoinColumns && at < pairs.size(); ++i) {
    size_t end = pairs.find(',', at);
    if (end == std::string::npos) end = pairs.size();
    const std::string pair = pairs.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      CopyText(entry->from_columns[i], sizeof entry->from_columns[i], pair.substr(0, eq));
      CopyText(entry->to_columns[i], sizeof entry->to_columns[i], pair.substr(eq + 1));
    }
    at = end + 1;
  }
  return true;
}

// Adds `entry` to the list under the next sequence number.
void AddEntry(llist* list, JoinEntry* entry) {
  // Blank padding to three places keeps text order equal to number order, as "  9" sorts before "
  // 10"; the list is keyed on three bytes.
  std::snprintf(entry->sequence, sizeof entry->sequence, "%3d", list->record_count);
  ll_write(list, entry);
}

// Reads the joins of the dictionary whose end `key_number` names `table`
// and adds those that can be followed from the row.
void AddJoins(int handle, const JoinRowLayout& layout, int key_number,
              const fw::DbDescription& description, const void* row, llist* list) {
  // Direction 0 follows a join from its from table, -1 follows it back from the related table. A
  // join of a table to itself can match in both passes and so be listed once for each direction.
  const int direction = key_number == kJoinsByTable ? 0 : -1;
  const fw::DbColumn* end = key_number == kJoinsByTable ? layout.table : layout.join_table;
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", description.name.c_str());
  std::vector<char> record(static_cast<size_t>(layout.description->reclen) + 1, '\0');
  // A direct read finds the first row when the key is whole (key 2) and
  // positions before it when it is not (key 1).
  const int length = layout.description->reclen;
  int found = fw::dbi_read(handle, fw::kReadDirect, key, key_number, 0, record.data(), length);
  if (!found)
    found = fw::dbi_read(handle, fw::kReadNext, key, key_number, 0, record.data(), length);
  for (; found;
       found = fw::dbi_read(handle, fw::kReadNext, key, key_number, 0, record.data(), length)) {
    // Rows arrive in key order, so the first one naming another table ends the group.
    if (layout.Text(record, end) != description.name) break;
    JoinEntry entry;
    if (!EntryFromRow(layout, record, &entry)) continue;
    entry.direction = direction;
    // Joins without a fitting key in the other table are left out, so that a listed join already
    // has its key.
    if (!join_key_build(description, row, &entry)) continue;
    // Forwards the line shows the join's own name; backwards it shows the table the join comes
    // from.
    CopyText(entry.join_or_table, sizeof entry.join_or_table,
             direction == 0 ? entry.join_name : entry.from_table);
    AddEntry(list, &entry);
  }
}

// Whether the stored enquiry headers hold an enquiry about `table`.
bool HasEnquiries(const std::string& table) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", table.c_str());
  std::vector<char> row(static_cast<size_t>(file_reclen(kEnquiryHeaders)) + 1, '\0');
  return file_read(kEnquiryHeaders, 1, 'D', 2, key, 0, row.data(), 0) == 1;
}

void ShowTableName(const fw::DbDescription& description) {
  fw::putfield(kJoinsForm, "table_name", description.name.c_str(), nullptr);
}

// Runs the stored enquiries the user picks for the row, one after another.
void RunLinkedEnquiries(const fw::DbDescription& description, const void* row, const char* comment,
                        lb_browse* caller) {
  char name[21] = {};
  const std::string title = fw::fmsg("browse_enquiry_calls", nullptr);
  // Runs until nothing is chosen. The call block is built afresh for each run, so nothing carries
  // over from the enquiry before, and it borrows `row`, which has to stay valid meanwhile.
  while (enq_choose(name, title.c_str(), description.name.c_str(), 0, nullptr)) {
    EnqCall call{};
    CopyText(call.enquiry_name, sizeof call.enquiry_name, name);
    call.caller_row = static_cast<const char*>(row);
    CopyText(call.table_name, sizeof call.table_name, description.name);
    call.mode = 'E';
    call.lock = -1;
    call.notice_kind = 1;
    enq_run(&call);
    audit_row_redraw(caller, description, row, comment);
  }
}

// Follows one join of the list.
void FollowJoin(const fw::DbDescription& description, const void* row, const char* comment,
                lb_browse* caller, const char* decimals, JoinEntry* entry) {
  DescriptionPtr other = DescribeTable(entry->related_table, "ShowRelatedRows");
  // One row needs only its key and the caller's screen is redrawn here. For a range, the caller,
  // its description, row and comment go into the options instead, and no redraw is made in this
  // function.
  if (join_is_one_to_one(*entry)) {
    audit_row_read_show(*other, entry->key_index, entry->key, 1, "Y", decimals, 2, 0);
    audit_row_redraw(caller, description, row, comment);
    return;
  }
  TableBrowseOptions options{};
  if (decimals != nullptr && decimals[0] != '\0') options.decimals = decimals;
  options.empty_browse = audit_no_data;
  // The limits point into `entry`, which must therefore outlive the browse.
  options.range_low = entry->key;
  options.range_high = entry->upper_key;
  options.related_browse = caller;
  options.related_description = &description;
  options.related_row = row;
  options.related_comment = comment;
  // The browse gets its own copy of the key to work on, so that a change to that buffer leaves the
  // lower limit alone.
  std::snprintf(entry->key_buffer, sizeof entry->key_buffer, "%s", entry->key);
  table_browse_by_key(*other, -1, entry->key_index, entry->key_buffer, nullptr, kBrowseView,
                      &options);
}

}  // namespace

// The first letter of the kind describes the from side, the second the related side, and the one
// at the far end counts. "MO" gives one row forwards (second letter "O") and a range backwards
// (first letter "M").
bool join_is_one_to_one(const JoinEntry& entry) {
  const char letter = entry.direction == 0 ? entry.kind[1] : entry.kind[0];
  return letter == 'O';
}

// Builds the key text by joining the row's values in join order, each fitted to the width of its
// column in the other table. For a range it also sets an upper limit. False when a column fails
// its check or the text exceeds kMaxKeyLength; `entry` is then left unchanged.
bool join_key_values(const fw::DbDescription& description, const void* row, JoinEntry* entry,
                     const JoinColumns& mine, const fw::DbDescription& other, const fw::DbKey& key,
                     const JoinColumns& others) {
  const bool show = PopUps();
  std::string text;
  const char* bytes = static_cast<const char*>(row);
  for (int i = 0; i < kJoinColumns && mine[i][0] != '\0'; ++i) {
    const fw::DbColumn* column = nullptr;
    const fw::DbColumn* other_column = nullptr;
    if (!CheckColumn(description, mine[i], ' ', show, &column, nullptr)) return false;
    if (!CheckColumn(other, others[i], ' ', show, &other_column, nullptr)) return false;
    const size_t width = static_cast<size_t>(other_column->length);
    std::string value(bytes + column->offset, static_cast<size_t>(column->length));
    if (column->type == fw::kTypeText || column->type == fw::kTypeText4 ||
        column->type == fw::kTypeDateText || column->type == fw::kTypeDateText10) {
      // Text ends at its first zero byte; cutting there lets the padding below replace whatever
      // follows it with blanks.
      value.resize(strnlen(value.c_str(), value.size()));
    }
    // The other column's width counts: "A1" for a column of 6 becomes "A1" and four blanks, while
    // a longer value is cut. Without this the next value would start at the wrong place in the
    // key.
    value.resize(width, ' ');
    text += value;
  }
  if (text.size() > static_cast<size_t>(kMaxKeyLength)) return false;
  std::snprintf(entry->key, sizeof entry->key, "%s", text.c_str());
  entry->upper_key[0] = '\0';
  if (!join_is_one_to_one(*entry)) {
    // Filling the rest of the key with high characters takes in the rows that share the leading
    // values. With a key of 14 and a text of 12, two are added; with nothing left over, both
    // limits are the same.
    const int rest = key.length - static_cast<int>(text.size());
    std::snprintf(entry->upper_key, sizeof entry->upper_key, "%s%s", text.c_str(),
                  rest > 0 ? fw::HighChar(std::min(rest, kMaxKeyLength)) : "");
  }
  return true;
}

// Looks through the related table's keys in order and takes the first whose leading parts are the
// join columns in the same sequence. The names are swapped by direction first, so that `mine`
// belongs to the given row and `others` to the table being looked up. Its description is released
// before returning; the entry keeps only the key number and texts.
bool join_key_build(const fw::DbDescription& description, const void* row, JoinEntry* entry) {
  const JoinColumns& mine = entry->direction == 0 ? entry->from_columns : entry->to_columns;
  const JoinColumns& others = entry->direction == 0 ? entry->to_columns : entry->from_columns;
  const char* other_name = entry->direction == 0 ? entry->join_table : entry->from_table;
  CopyText(entry->related_table, sizeof entry->related_table, Trimmed(other_name, 20));
  CopyText(entry->first_column, sizeof entry->first_column, mine[0]);
  fw::DbDescription* other = fw::db_describe(entry->related_table);
  if (other == nullptr) {
    if (PopUps()) fw::fpopmsg("table_not_described", entry->related_table, nullptr);
    return false;
  }
  bool accepted = false;
  const bool one_to_one = join_is_one_to_one(*entry);
  for (size_t k = 0; k < other->keys.size(); ++k) {
    const fw::DbKey& key = other->keys[k];
    const int n = key.nparts();
    if (n < 1) continue;
    // The key must have room for the whole join. With join columns a and b, a key on a alone is
    // refused because b is left over, and a key on b and a fails the comparison below. A key on a,
    // b and c passes, since the join may fill just its first parts.
    bool usable = n >= kJoinColumns || others[n][0] == '\0';
    for (int i = 0; usable && i < n && i < kJoinColumns; ++i) {
      if (others[i][0] == '\0') continue;
      const std::string& part =
          other->columns[static_cast<size_t>(key.parts[static_cast<size_t>(i)])].name;
      if (part != others[i]) usable = false;
    }
    // A single row needs the whole key, so here the key on a, b and c is refused and one on a and
    // b is needed. Testing the size first keeps the index inside the array.
    if (usable && one_to_one && (n > kJoinColumns || others[n - 1][0] == '\0')) usable = false;
    if (!usable) continue;
    // Key numbers start at 1 while the vector starts at 0.
    entry->key_index = static_cast<int>(k) + 1;
    accepted = join_key_values(description, row, entry, mine, *other, key, others);
    // Later keys are not tried, even when the values were refused for this one.
    break;
  }
  fw::db_undescribe(other);
  return accepted;
}

// Restores the caller's screen after another one was shown: the primary key is taken from the row
// again for the head, then the browse is reopened and refreshed. Without a caller there is nothing
// to restore.
void audit_row_redraw(lb_browse* caller, const fw::DbDescription& description, const void* row,
                      const char* comment) {
  if (caller == nullptr) return;
  int offset = 0;
  int length = 0;
  PrimaryKeyProperties(description, &offset, &length, nullptr);
  const std::string key_text(static_cast<const char*>(row) + offset, static_cast<size_t>(length));
  AuditKeyRecord key{};
  std::snprintf(key.table_name, sizeof key.table_name, "%s", description.name.c_str());
  AudExtractPrimaryKey(description, &key, key_text.c_str());
  ShowRowHead(description, key, comment != nullptr ? comment : "");
  audit_browse_reopen(caller);
  lb_refresh(caller);
}

// Handed to the table browse as its handler for an empty range.
int audit_no_data() {
  fw::fpopmsg("no_data_found", nullptr);
  return 0;
}

void ShowRelatedRows(const fw::DbDescription& description, const void* row, const char* comment,
                     lb_browse* caller, const char* decimals, const char*, int) {
  AuditTraceHold hold;
  JoinRowLayout layout;
  const int handle = OpenDictTable(kDictJoins, 0);
  // Paired with restapp on both ways out, the early return for an empty list included.
  fw::saveapp();
  fw::setapp("au", "tables");
  fw::popup(fw::fmsg("search_joins", nullptr), nullptr);

  llist list;
  list.record_size = sizeof(JoinEntry);
  list.key0_rule = 'U';
  list.key_count = 1;
  list.key_offset[0] = 0;
  list.key_length[0] = 3;
  ll_create(&list);

  // Added before the joins, so it gets the lowest sequence number.
  if (HasEnquiries(description.name)) {
    JoinEntry entry{};
    CopyText(entry.join_or_table, sizeof entry.join_or_table, kLinkedEnquiriesLine);
    AddEntry(&list, &entry);
  }
  // Without the join dictionary the list can still hold the enquiries line, so this is not the end
  // of the function.
  if (handle >= 0 && layout.Load()) {
    AddJoins(handle, layout, kJoinsByTable, description, row, &list);
    AddJoins(handle, layout, kJoinsByRelated, description, row, &list);
  }
  if (handle >= 0) fw::dbi_close(handle);
  fw::popdown();

  if (list.record_count == 0) {
    fw::fpopmsg("no_joins", nullptr);
    ll_close(&list);
    fw::restapp();
    return;
  }
  // A setting can name another field for the line; a blank one falls back to "join_or_table".
  std::string line_field = Trimmed(syskey_val("AUJOINHI", "00"), 20);
  if (line_field.empty()) line_field = "join_or_table";
  // The fields added below point into this one record, through which the browse hands over its
  // current line; it has to outlive the browse.
  JoinEntry record{};
  lb_browse browse;
  lb_init(&browse, &list, &record, kJoinsForm, line_field.c_str());
  lb_add(&browse, record.join_or_table, "join_or_table");
  lb_add(&browse, record.join_name, "join_name");
  lb_add(&browse, record.related_table, "related_table");
  lb_add(&browse, record.first_column, "first_column");
  lb_add(&browse, record.key, "key");
  lb_clear_action(&browse, kLbSearch);
  lb_clear_action(&browse, kLbPrint);
  ShowTableName(description);
  lb_position(&browse, nullptr, 1);
  for (;;) {
    const int action = lb_step(&browse);
    if (action == kLbAbandon) break;
    // Accepting with no line shown leaves `record` without a choice, so it is passed over.
    if (action != kLbAccept || browse.shown == 0) continue;
    // Works on a copy, because `record` belongs to the browse and the range limits of FollowJoin
    // point into the entry.
    JoinEntry chosen = record;
    fw::closform(browse.current_form);
    if (std::strcmp(chosen.join_or_table, kLinkedEnquiriesLine) == 0) {
      RunLinkedEnquiries(description, row, comment, caller);
    } else {
      FollowJoin(description, row, comment, caller, decimals, &chosen);
    }
    // The form was closed before the choice was followed, so it is reopened first, then the table
    // name is put on it and the lines are drawn.
    audit_browse_reopen(&browse);
    ShowTableName(description);
    lb_refresh(&browse);
  }
  // The browse works on the list and is closed before it.
  lb_close(&browse);
  fw::fkeys(nullptr);
  ll_close(&list);
  fw::restapp();
}

}  // namespace tp
