/*
 * Prints the audited events or the current rows of one table over a range of primary keys, and
 * offers the key captions, key values and pick-lists that go with such a request. SpoolAuditReport
 * drives it: it opens the spool, starts the print forms, prints the headings, then walks either
 * the key table (loading, filtering and printing the event behind a key row) or the audited table
 * itself. Sections can be printed only between audit_print_forms_start and audit_print_forms_end.
 * The AuditSelection carries the filters, the table handle and the row buffer that the reading and
 * printing steps share.
 */
#include "audit/audit_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_notes_forms.h"
#include "audit/audit_records.h"
#include "audit/row_enquiry.h"
#include "audit/row_history.h"
#include "foundation/linkedlist.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "table/audit_hook.h"
#include "table/dict_helpers.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr const char* kHeadingForm = "Aaudit_print_heading";
constexpr const char* kEventForm = "Aaudit_print_event";
constexpr const char* kColumnForm = "Aaudit_print_column";

// The print form that holds `section`.
const char* FormOfSection(const std::string& section) {
  // The two lists must name each section of their forms: a section found in neither is looked for
  // in the column form, so a new heading or event section has to be added here as well.
  for (const char* s : {"report_heading", "audit_report_heading", "key_range", "audit_selections",
                        "page_heading"}) {
    if (section == s) return kHeadingForm;
  }
  for (const char* s : {"key", "super_event", "event", "event_notes", "current"}) {
    if (section == s) return kEventForm;
  }
  return kColumnForm;
}

// Compares the key values of two records over the primary-key columns in key
// order; the first difference decides.
int CompareKeyValues(const fw::DbDescription& description, const AuditKeyRecord& a,
                     const AuditKeyRecord& b) {
  // The values are compared as text, byte by byte, and the table names are not looked at, so
  // callers that read a key table shared by several tables compare the names first. Key columns
  // after the eighth have no slot and do not count.
  const fw::DbKey* primary = PrimaryKeyDef(description, "CompareKeyValues");
  const int count = std::min(primary->nparts(), kAuditKeySlots);
  for (int i = 0; i < count; ++i) {
    const int c = std::strcmp(a.key_values[i], b.key_values[i]);
    if (c != 0) return c;
  }
  return 0;
}

// Whether every slot of `record` lies within the slots of the bounds.
bool WithinBounds(const AuditKeyRecord& record, const AuditKeyRecord& lower,
                  const AuditKeyRecord& upper) {
  // Each slot is tested on its own, which is stricter than key order. With bounds (A, 5) and (B,
  // 7) the key (A, 9) lies between them in key order but fails here, since 9 is above 7. The
  // readers therefore skip such a row and read on, where a key past the upper bound in key order
  // ends their loop. Slots the key does not use are empty in record and bounds and pass.
  for (int i = 0; i < kAuditKeySlots; ++i) {
    if (std::strcmp(record.key_values[i], lower.key_values[i]) < 0) return false;
    if (std::strcmp(record.key_values[i], upper.key_values[i]) > 0) return false;
  }
  return true;
}

// A copy of the upper key whose empty values among the first eight key
// columns (a zero day number for a date column) are the highest characters.
AuditKeyRecord OpenUpperKey(const fw::DbDescription& description, const AuditKeyRecord& upper) {
  // Works on a copy because the caller still holds the upper key as it was given. Slots beyond the
  // table's key columns are filled too, which does no harm: the empty values of a record compare
  // below them.
  AuditKeyRecord open = upper;
  const fw::DbKey* primary = PrimaryKeyDef(description, "SpoolAuditReport");
  for (int i = 0; i < kAuditKeySlots; ++i) {
    bool empty = open.key_values[i][0] == '\0';
    if (i < primary->nparts()) {
      // An unset date column may hold the text "0" and not an empty string, so its number is
      // tested as well. Left at "0", the bound would shut out every real day number.
      const fw::DbColumn& column = description.columns[static_cast<size_t>(primary->parts[i])];
      if (column.type == fw::kTypeDateText && std::atoi(open.key_values[i]) == 0) empty = true;
    }
    if (empty) {
      std::snprintf(open.key_values[i], sizeof open.key_values[i], "%s",
                    fw::HighChar(kAuditKeyValueWidth));
    }
  }
  return open;
}

// An empty `from` lets everything through, as no text sorts below it; an empty `to` needs its own
// test, because everything else sorts above it. From "B" to "" accepts "B" and "C" and refuses
// "A".
bool InTextRange(const char* from, const char* to, const char* value) {
  if (std::strcmp(value, from) < 0) return false;
  return to[0] == '\0' || std::strcmp(value, to) <= 0;
}

// The current row of `key`, printed after its events (current rows asked
// for and the table open).
void ReportCurrent(const AuditSelection& selection, const AuditKeyRecord& key) {
  if (selection.current[0] != 'Y' || selection.table_handle < 0) return;
  const fw::DbDescription& description = *selection.description;
  std::vector<char> key_text(static_cast<size_t>(description.reclen) + kMaxKeyLength + 1, '\0');
  AudEncodePrimaryKey(&description, &key, key_text.data());
  // The row is looked up by its exact key. When the read fails, for instance because the row has
  // since been deleted, nothing is printed for the key, not even the heading of the current
  // section.
  if (fw::dbi_read(selection.table_handle, fw::kReadDirect, key_text.data(), 1, 0,
                   selection.record, description.reclen) != 1) {
    return;
  }
  char date[16];
  char time[16];
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  std::snprintf(date, sizeof date, "%s", fw::Getsysdate());
  std::snprintf(time, sizeof time, "%s", fw::Getsystime());
  audit_print_section("current", {{"current_date", date}, {"current_time", time}});
  // Key flag 0, because ReportEvent has already printed the key section above the events of this
  // key.
  SpoolRowData(description, selection.record, selection.decimal_places, 0);
}

// Prints section `section` of the notes of an event ("") or of a column
// ("col_").
void PrintNotes(const char* section, const AuditNotesRecord* notes, const char* prefix) {
  // The notes fields are declared by audit_notes_show_fields and not bound one by one as in
  // audit_print_section. Declarations are cleared before, so that none left from earlier printing
  // are counted in, and again after, so that none reach the next section.
  fw::useprint(FormOfSection(section), 0);
  fw::clear_declarations();
  const int count = audit_notes_show_fields(notes, 0, prefix);
  fw::newprintout(section, count);
  fw::clear_declarations();
  fw::print_unbind_fields();
}

// Prints one event: the key when it changed, the event, its notes and its
// values.
void ReportEvent(const AuditSelection& selection, const AuditKeyRecord& key,
                 AuditKeyRecord* last, bool* have_last, const AuditEventView& view,
                 llist* values) {
  const fw::DbDescription& description = *selection.description;
  // The table name is part of the test because CompareKeyValues ignores it. Without `have_last`
  // the first event would be compared with an empty record.
  const bool new_key = !*have_last || std::strcmp(key.table_name, last->table_name) != 0 ||
                       CompareKeyValues(description, key, *last) != 0;
  // An event outside the history, which SpoolAuditReport lets through when `force` is set, prints
  // without a key section and leaves `last` unchanged, so it does not start a new group.
  if (new_key && audit_event_in_history(view.event)) {
    // A change of key is the first sign that the events of the previous key are finished, so its
    // current row is printed here. The final key has no successor; SpoolAuditReport prints its row
    // after the loop.
    if (*have_last) ReportCurrent(selection, *last);
    AuditFields fields;
    audit_key_caption_fields(description, false, &fields);
    // audit_key_value_fields writes the display dates into the record it is given, and `key` is
    // const, so it gets a copy.
    AuditKeyRecord shown = key;
    audit_key_value_fields(&shown, "", description, true, &fields);
    audit_print_section("key", fields);
    *last = key;
    *have_last = true;
  }
  audit_print_section(audit_event_is_super(view.event) ? "super_event" : "event",
                      audit_event_fields(view));
  // The flag alone is not enough: the notes record must also carry a reference, otherwise there is
  // nothing to print.
  if (view.event.maybe_notes == 'Y' && view.notes.audit_reference[0] != '\0') {
    PrintNotes("event_notes", &view.notes, "");
  }
  if (values->record_count == 0) return;
  const bool change = view.event.audit_event == 'C';
  const bool all = selection.show_unchanged_col[0] == 'Y';
  audit_print_section(change ? "column_head_change" : "column_head", {});
  AudValEntry entry{};
  for (int found = ll_read(values, 'F', 0, nullptr, &entry); found;
       found = ll_read(values, 'N', 0, nullptr, &entry)) {
    // Only change events drop unmarked columns. Of three columns with one marked '*', a change
    // prints one line, or three when unchanged columns are asked for; for the other events the
    // mark is not looked at.
    if (change && !all && entry.changed[0] != '*') continue;
    AuditFields fields = {{"column_name", entry.column_name},
                          {"column_value", entry.value},
                          {"prev_column_value", entry.prev_value}};
    if (all) fields.push_back({"value_changed", entry.changed});
    audit_print_section("column", fields);
    if (entry.notes != nullptr) PrintNotes("column_notes", entry.notes, "col_");
  }
}

}  // namespace

// Ties the three forms to one spool. Later calls of useprint pass 0 in place of the spool and just
// switch between the forms, so this has to run before the first section.
void audit_print_forms_start(int spool) {
  fw::useprint(kHeadingForm, spool);
  fw::useprint(kEventForm, spool);
  fw::useprint(kColumnForm, spool);
}

// Ends the forms in the reverse of the order in which they were started; SpoolAuditReport calls it
// before it closes the spool.
void audit_print_forms_end() {
  fw::endprint(kColumnForm);
  fw::endprint(kEventForm);
  fw::endprint(kHeadingForm);
}

void audit_print_section(const char* section, const AuditFields& fields) {
  // Fields are bound at positions 1 to n and printout is told the same n. They are unbound
  // afterwards so that a section with fewer fields does not pick up values of this one. `fields`
  // must stay unchanged until printout has returned, since its strings are passed as plain
  // pointers.
  fw::useprint(FormOfSection(section), 0);
  int n = 0;
  for (const auto& field : fields) {
    ++n;
    fw::print_bind_field(n, field.first.c_str(), field.second.c_str());
  }
  fw::printout(section, n);
  fw::print_unbind_fields();
}

void audit_key_caption_fields(const fw::DbDescription& description, bool separator,
                              AuditFields* fields) {
  const fw::DbKey* primary = PrimaryKeyDef(description, "audit_key_caption_fields");
  // Runs over all caption lines of the form, not just the key's columns: lines past the key get
  // empty texts, so a table with two key columns still supplies every caption field.
  for (int i = 0; i < kKeyColumnLines; ++i) {
    std::string caption;
    if (i < primary->nparts()) {
      char text[kKeyColumnCaption];
      // The name is cut or padded to 18 characters before " :", so the colons line up: "user_name"
      // is followed by nine blanks and then " :".
      std::snprintf(text, sizeof text, "%-18.18s :",
                    description.columns[static_cast<size_t>(primary->parts[i])].name.c_str());
      caption = text;
    }
    fields->push_back({"key_column_name" + std::to_string(i + 1), caption});
    if (separator) {
      fields->push_back(
          {"range_separator" + std::to_string(i + 1), i < primary->nparts() ? "-" : ""});
    }
  }
}

void audit_key_value_fields(AuditKeyRecord* record, const char* prefix,
                            const fw::DbDescription& description, bool refresh,
                            AuditFields* fields) {
  const fw::DbKey* primary = PrimaryKeyDef(description, "audit_key_value_fields");
  const int count = std::min(primary->nparts(), kAuditKeySlots);
  for (int i = 0; i < count; ++i) {
    const fw::DbColumn& column = description.columns[static_cast<size_t>(primary->parts[i])];
    // The prefix goes straight before the name: "to" gives "tokey_column_value1", which keeps the
    // upper bound apart from the lower one in the same section.
    const std::string name = std::string(prefix) + "key_column_value" + std::to_string(i + 1);
    if (column.type == fw::kTypeDateText) {
      // With `refresh` the slot's day number is turned into a display date and stored in
      // key_dates, which is why the record is not const; a day of zero or less gives an empty
      // date. Without it, key_dates is shown as the caller left it, so the caller must have filled
      // it.
      if (refresh) {
        const int day = std::atoi(record->key_values[i]);
        char date[16] = "";
        if (day > 0) fw::datconv(date, day);
        std::snprintf(record->key_dates[i], sizeof record->key_dates[i], "%s", date);
      }
      fields->push_back({name, record->key_dates[i]});
    } else {
      const int width = std::min(column.length, kAuditKeyValueWidth);
      fields->push_back({name, std::string(record->key_values[i],
                                           strnlen(record->key_values[i],
                                                   static_cast<size_t>(width)))});
    }
  }
}

void audit_key_value_put(const char* form, AuditKeyRecord& record, const char* prefix,
                         const fw::DbDescription& description, bool refresh) {
  AuditFields fields;
  audit_key_value_fields(&record, prefix, description, refresh, &fields);
  for (const auto& field : fields) {
    fw::putfield(form, field.first.c_str(), field.second.c_str(), nullptr);
  }
}

void SpoolRowData(const fw::DbDescription& description, const void* row, const char* decimals,
                  int key_flag) {
  int offset = 0;
  int length = 0;
  PrimaryKeyProperties(description, &offset, &length, nullptr);
  // The key is taken from the row as one run of bytes. The copy gives it the closing NUL that the
  // field in the row need not have.
  const std::string key_text(static_cast<const char*>(row) + offset, static_cast<size_t>(length));
  AuditKeyRecord key{};
  std::snprintf(key.table_name, sizeof key.table_name, "%s", description.name.c_str());
  AudExtractPrimaryKey(description, &key, key_text.c_str());
  AuditFields key_fields;
  audit_key_caption_fields(description, false, &key_fields);
  audit_key_value_fields(&key, "", description, true, &key_fields);
  if (key_flag) audit_print_section("key", key_fields);
  llist list;
  colval_list_create(&list);
  BuildColValsFromRow(description, row, &list, decimals);
  if (list.record_count > 0) {
    audit_print_section("column_head", {});
    ColValEntry entry{};
    for (int found = ll_read(&list, 'F', 0, nullptr, &entry); found;
         found = ll_read(&list, 'N', 0, nullptr, &entry)) {
      // Each column line repeats the key captions and values, so the form can show them beside the
      // column; the copy keeps one line's own fields out of the next.
      AuditFields fields = key_fields;
      fields.push_back({"name_or_event", fw::fmsg("event_current", nullptr)});
      fields.push_back({"column_name", entry.column_name});
      fields.push_back({"column_value", entry.value});
      audit_print_section("column", fields);
    }
  }
  ll_close(&list);
}

// Finds the next key row inside the bounds. `first` must be 1 on the first call and is cleared
// here. Later calls pass an empty key text and rely on the position that the table and slot keep,
// so nothing else may read through that pair while the walk lasts. After a false result `current`
// may hold a row beyond the range.
bool ReadNextAuditKey(int key_table, int slot, const AuditKeyRecord& lower,
                      const AuditKeyRecord& upper, AuditKeyRecord* current, int* first) {
  char key[kFxKeyTextSize] = {};
  if (*first) {
    *current = lower;
    // A blank reference sorts before the references of real events, so the direct read merely
    // places the file ahead of the first event of the lower key. Its result is not used, and
    // `current` is set back to the lower key in case the read changed it.
    current->audit_reference[0] = '\0';
    if (fx_rowkey_key_text(key_table, current, 1, key)) {
      file_read(key_table, slot, 'D', 1, key, 0, current, 0);
    }
    *first = 0;
    *current = lower;
  }
  fw::DbDescription* description = fw::db_describe(lower.table_name);
  bool result = false;
  for (;;) {
    AuditKeyRecord next{};
    if (!file_read(key_table, slot, 'N', 1, key, 0, &next, 0)) break;
    *current = next;
    // Rows come in order of table name and then key, so a row past the upper table or key ends the
    // search, while one that is merely outside a slot's bounds is skipped. Without a description
    // the key order test is left out and the slot bounds alone decide. The loop is left by break
    // so that the description is released below.
    if (std::strcmp(next.table_name, upper.table_name) > 0) break;
    if (std::strcmp(next.table_name, upper.table_name) == 0 && description != nullptr &&
        CompareKeyValues(*description, next, upper) > 0) {
      break;
    }
    if (std::strcmp(next.table_name, lower.table_name) < 0) continue;
    if (!WithinBounds(next, lower, upper)) continue;
    result = true;
    break;
  }
  if (description != nullptr) fw::db_undescribe(description);
  return result;
}

bool ReadNextMasterRow(const fw::DbDescription& description, int handle,
                       const AuditKeyRecord& lower, const AuditKeyRecord& upper, char* buffer,
                       int* first) {
  int offset = 0;
  int length = 0;
  PrimaryKeyProperties(description, &offset, &length, nullptr);
  std::vector<char> key(static_cast<size_t>(std::max(length, kMaxKeyLength)) + 1, '\0');
  bool have = false;
  // Unlike the key table walk, the direct read may hit a wanted row: the row that has exactly the
  // lower key. `have` makes the loop test that row before it reads on; if there is none, the walk
  // goes on with the next row. The position afterwards belongs to the handle, so the handle must
  // not be used for other reads in between.
  if (*first) {
    AudEncodePrimaryKey(&description, &lower, key.data());
    have = fw::dbi_read(handle, fw::kReadDirect, key.data(), 1, 0, buffer, description.reclen) == 1;
    *first = 0;
  }
  for (;;) {
    if (!have &&
        fw::dbi_read(handle, fw::kReadNext, key.data(), 1, 0, buffer, description.reclen) != 1) {
      return false;
    }
    have = false;
    AuditKeyRecord values{};
    std::snprintf(values.table_name, sizeof values.table_name, "%s", description.name.c_str());
    const std::string key_text(buffer + offset, static_cast<size_t>(length));
    AudExtractPrimaryKey(description, &values, key_text.c_str());
    // Past the upper key in key order no later row can qualify, so the walk ends; a row that only
    // fails a slot's bounds is passed over.
    if (CompareKeyValues(description, values, upper) > 0) return false;
    if (WithinBounds(values, lower, upper)) return true;
  }
}

bool audit_event_selected(const AuditSelection& s, const AuditEventRecord& event) {
  if (event.audit_date < s.audit_date) return false;
  // An end date of 0 leaves the range open. A start date of 0 needs no such test, as no ordinary
  // date lies below it.
  if (s.audit_date_end != 0 && event.audit_date > s.audit_date_end) return false;
  if (!InTextRange(s.audit_user, s.audit_user_end, event.audit_user)) return false;
  if (!InTextRange(s.option_name, s.option_name_end, event.prog_name)) return false;
  if (!InTextRange(s.audit_reference, s.audit_reference_end, event.audit_reference)) return false;
  if (!InTextRange(s.event_name, s.event_name_end, event.special_event)) return false;
  // An event must pass two switches: one for its kind and one for its place among related events.
  // A change that is neither single nor super needs both audit_change and sub_events at 'Y'. Event
  // codes not listed are refused.
  const char* kind = nullptr;
  switch (event.audit_event) {
    case 'A':
      kind = s.audit_add;
      break;
    case 'B':
      kind = s.audit_batch_delete;
      break;
    case 'C':
      kind = s.audit_change;
      break;
    case 'D':
      kind = s.audit_delete;
      break;
    case 'S':
      kind = s.special_events;
      break;
    default:
      return false;
  }
  if (kind[0] != 'Y') return false;
  if (audit_event_is_single(event)) return s.single_events[0] == 'Y';
  if (audit_event_is_super(event)) return s.super_events[0] == 'Y';
  return s.sub_events[0] == 'Y';
}

void audit_report_kinds_set(AuditSelection* s, const char* text) {
  // Sets the eight switches that audit_event_selected tests. Size 2 keeps one character and the
  // NUL, so only the first character of `text` counts. The switch for current rows is not among
  // them.
  for (char* field : {s->audit_add, s->audit_change, s->audit_delete, s->audit_batch_delete,
                      s->special_events, s->single_events, s->super_events, s->sub_events}) {
    std::snprintf(field, 2, "%s", text);
  }
}

AuditFields audit_report_selections(const AuditSelection& s) {
  AuditFields fields = {{"table_name", s.table_name}, {"decimal_places", s.decimal_places}};
  // Requests of other kinds have no event filters, so they show just the table and the decimals.
  if (s.kind[0] != 'E' && s.kind[0] != 'R') return fields;
  fields.push_back({"audit_date", audit_date_text(s.audit_date)});
  fields.push_back({"audit_date_end", audit_date_text(s.audit_date_end)});
  fields.push_back({"audit_user", s.audit_user});
  fields.push_back({"audit_user_end", s.audit_user_end});
  fields.push_back({"option_name", s.option_name});
  fields.push_back({"option_name_end", s.option_name_end});
  fields.push_back({"audit_reference", s.audit_reference});
  fields.push_back({"audit_reference_end", s.audit_reference_end});
  fields.push_back({"event_name", s.event_name});
  fields.push_back({"event_name_end", s.event_name_end});
  fields.push_back({"audit_add", s.audit_add});
  fields.push_back({"audit_change", s.audit_change});
  fields.push_back({"audit_delete", s.audit_delete});
  fields.push_back({"audit_batch_delete", s.audit_batch_delete});
  fields.push_back({"special_events", s.special_events});
  fields.push_back({"single_events", s.single_events});
  fields.push_back({"super_events", s.super_events});
  fields.push_back({"sub_events", s.sub_events});
  if (s.kind[0] == 'R') {
    fields.push_back({"show_unchanged_col", s.show_unchanged_col});
    fields.push_back({"current", s.current});
    fields.push_back({"report_header", s.report_header});
    fields.push_back({"run_in_background", s.run_in_background});
  }
  return fields;
}

void SpoolAuditReport(AuditSelection* selection, const AuditKeyRecord& lower,
                      const AuditKeyRecord* upper, int force, int spool_kind) {
  const fw::DbDescription& description = *selection->description;
  const AuditSelection& s = *selection;
  // Current rows with all eight event switches off means that the audit trail is not read at all:
  // the audited table is walked instead. One switch at 'Y' is enough to choose the event report.
  const bool current_only =
      s.current[0] == 'Y' && s.audit_add[0] != 'Y' && s.audit_change[0] != 'Y' &&
      s.audit_delete[0] != 'Y' && s.audit_batch_delete[0] != 'Y' &&
      s.special_events[0] != 'Y' && s.single_events[0] != 'Y' && s.super_events[0] != 'Y' &&
      s.sub_events[0] != 'Y';
  if (s.run_in_background[0] == 'Y') {
    fw::fpopmsg("run_in_background", nullptr);
  } else {
    fw::popup(fw::fmsg("printing_in_progress", nullptr), nullptr);
  }
  int spool = -1;
  int output = -1;
  // In the foreground a progress popup is already up at this point, so it must be taken down on
  // this way out as well as at the end. A background run shows a message instead and has nothing
  // to take down.
  if (fw::spoolopn(spool_kind, nullptr, &spool, &output, "") != 0) {
    if (s.run_in_background[0] != 'Y') fw::popdown();
    return;
  }
  fw::printspc(spool, s.report_header);
  audit_print_forms_start(spool);
  audit_print_section(current_only ? "report_heading" : "audit_report_heading",
                      {{"table_name", s.table_name},
                       {"table_description", description.description},
                       {"comment", s.comment}});
  AuditKeyRecord low = lower;
  // Without an upper key the lower one serves as both bounds, giving a report on a single key.
  // Both are copies because the display dates are written into them.
  AuditKeyRecord high_given = upper != nullptr ? *upper : lower;
  AuditFields range;
  audit_key_caption_fields(description, true, &range);
  audit_key_value_fields(&low, "", description, true, &range);
  audit_key_value_fields(&high_given, "to", description, true, &range);
  audit_print_section("key_range", range);
  if (!current_only) {
    audit_print_section("audit_selections", audit_report_selections(s));
    fw::print_new_page(spool);
    audit_print_section("page_heading", {});
  }
  // Opened only after the key range has been printed, so that the heading shows an empty upper
  // value as blank and not as a row of highest characters.
  const AuditKeyRecord high = OpenUpperKey(description, high_given);
  if (current_only) {
    if (s.table_handle >= 0) {
      int first = 1;
      while (ReadNextMasterRow(description, s.table_handle, lower, high, s.record, &first)) {
        SpoolRowData(description, s.record, s.decimal_places, 1);
      }
    }
  } else if (s.catalogue_number >= 0) {
    // The key table is read through slot 1 for the whole loop. The events are read from another
    // table, so these reads do not move its position.
    const int key_table = AuditKeyFileByName(description.name.c_str());
    AuditKeyRecord current{};
    AuditKeyRecord last{};
    bool have_last = false;
    int first = 1;
    while (ReadNextAuditKey(key_table, 1, lower, high, &current, &first)) {
      AuditEventRecord event{};
      char reference[kAuditReferenceWidth + 1];
      std::snprintf(reference, sizeof reference, "%s", current.audit_reference);
      // A key row whose event cannot be read is passed over, and the report goes on with the next
      // one.
      if (!file_read(kAuditEventTable, 1, 'D', 1, reference, 0, &event, 0)) continue;
      if (!force && !audit_event_in_history(event)) continue;
      if (!audit_event_selected(s, event)) continue;
      AuditEventView view{};
      llist values;
      // A fresh list for each event, freed whether or not the event could be loaded; leaving the
      // loop body between the two calls would leak it.
      audit_values_create(&values);
      if (audit_event_load(s.catalogue_number, current, &view, &values, s.decimal_places, 0)) {
        ReportEvent(s, current, &last, &have_last, view, &values);
      }
      audit_values_free(&values);
    }
    if (have_last) ReportCurrent(s, last);
  }
  audit_print_forms_end();
  if (s.run_in_background[0] != 'Y') fw::popdown();
  fw::spoolcl(spool, output);
}

void audit_report_open(const fw::DbDescription& description, int handle, const char* lower_key,
                       const char* upper_key, int spool_kind, const char* comment,
                       const char* decimals) {
  int table_handle = handle;
  // A negative handle means the caller has not opened the table: it is then opened here and closed
  // at the end. A handle that was passed in stays open for its owner.
  if (table_handle < 0) {
    table_handle = fw::dbi_genopen(description.path.c_str(), description.name.c_str(),
                                   fw::kOpenRead);
    if (table_handle < 0) {
      fw::fpopmsg("cannot_open_file", description.name.c_str(), nullptr);
      return;
    }
  }
  std::vector<char> record(static_cast<size_t>(description.reclen) + 1, '\0');
  AuditSelection selection{};
  std::snprintf(selection.kind, sizeof selection.kind, "R");
  std::snprintf(selection.table_name, sizeof selection.table_name, "%s",
                description.name.c_str());
  selection.description = &description;
  selection.record = record.data();
  selection.table_handle = table_handle;
  // No catalogue is needed: with every event switch "N" and `current` "Y", SpoolAuditReport takes
  // the branch that reads only the table itself.
  selection.catalogue_number = -1;
  std::snprintf(selection.comment, sizeof selection.comment, "%s", comment ? comment : "");
  std::snprintf(selection.decimal_places, sizeof selection.decimal_places, "%s",
                decimals ? decimals : "");
  std::snprintf(selection.show_unchanged_col, 2, "N");
  audit_report_kinds_set(&selection, "N");
  std::snprintf(selection.current, 2, "Y");
  std::snprintf(selection.run_in_background, 2, "N");
  AuditKeyRecord lower{};
  AuditKeyRecord upper{};
  std::snprintf(lower.table_name, sizeof lower.table_name, "%s", description.name.c_str());
  std::snprintf(upper.table_name, sizeof upper.table_name, "%s", description.name.c_str());
  // A null key is treated as empty text. An empty lower bound excludes nothing and
  // SpoolAuditReport opens an empty upper one, so two null keys report the whole table.
  AudExtractPrimaryKey(description, &lower, lower_key != nullptr ? lower_key : "");
  AudExtractPrimaryKey(description, &upper, upper_key != nullptr ? upper_key : "");
  SpoolAuditReport(&selection, lower, &upper, 0, spool_kind);
  if (handle < 0) fw::dbi_close(table_handle);
}

namespace {

// A column of a pick-list: its dictionary name and its width on screen.
struct PickColumn {
  const char* name;
  int width;
};

// Browses table `table` by key 1 with `columns`; on F9 copies the first
// column's value (trailing blanks dropped, at most `size` - 1 characters)
// into `buffer`. False when the table is not described or cannot be opened,
// or nothing was chosen.
bool PickFromTable(const char* table, const std::vector<PickColumn>& columns, char* buffer,
                   size_t size) {
  fw::DbDescription* description = fw::db_describe(table);
  if (description == nullptr) return false;
  const int handle =
      fw::dbi_genopen(description->path.c_str(), description->name.c_str(), fw::kOpenRead);
  // A table without keys cannot be browsed by key 1. The handle may be open in that case, so it is
  // closed before the description is released.
  if (handle < 0 || description->keys.empty()) {
    if (handle >= 0) fw::dbi_close(handle);
    fw::db_undescribe(description);
    return false;
  }
  std::vector<char> row(static_cast<size_t>(description->reclen) + 1, '\0');
  std::vector<char> key(static_cast<size_t>(description->keys[0].length) + 2, '\0');
  int first_offset = -1;
  int first_length = 0;
  int shown = 0;
  for (const PickColumn& pick : columns) {
    for (const fw::DbColumn& column : description->columns) {
      if (column.name != pick.name) continue;
      // -1 stands for no column found yet. The value handed back comes from the first listed
      // column that the table really has; names it does not have are skipped without leaving a gap
      // in the numbering.
      if (first_offset < 0) {
        first_offset = column.offset;
        first_length = column.length;
      }
      ++shown;
      // The browse columns point into `row`, so the vector must not be resized before the browse
      // has ended.
      fw::BrFormat(shown, pick.name, 'S',
                   std::min(pick.width, column.length), 0, row.data() + column.offset);
      break;
    }
  }
  bool chosen = false;
  if (shown > 0) {
    const int pressed = fw::browse(shown, handle, key.data(), description->keys[0].length + 1, 1,
                                   row.data(), description->reclen);
    if (pressed == 9) {
      // A value that fills its column may have no NUL, so the search for its end stops at the
      // column length.
      std::string value(row.data() + first_offset,
                        strnlen(row.data() + first_offset, static_cast<size_t>(first_length)));
      while (!value.empty() && value.back() == ' ') value.pop_back();
      std::snprintf(buffer, size, "%s", value.c_str());
      chosen = true;
    }
  }
  fw::dbi_close(handle);
  fw::db_undescribe(description);
  return chosen;
}

}  // namespace

// `buffer` must hold kAuditUserSize bytes; it is left untouched when nothing is chosen.
bool audit_user_pick(char* buffer) {
  return PickFromTable("usermast", {{"user_name", 9}}, buffer, kAuditUserSize);
}

// The description is there to help the choice; the option name, listed first, is what goes into
// `buffer`, which must hold kAuditOptionSize bytes.
bool audit_option_pick(char* buffer) {
  return PickFromTable("options", {{"option_name", 21}, {"description", 33}}, buffer,
                       kAuditOptionSize);
}

}  // namespace tp
