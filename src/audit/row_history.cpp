/*
 * Collects the audit events recorded for one row, lists them, and opens a chosen event as a head
 * with the column values it saved. Control runs from audit_row_history through audit_event_view,
 * which has audit_event_load gather event, notes and values into a view and a list, to
 * audit_event_columns, which browses them. Values come either from whole row images or from
 * separate value records, and both end up as the same kind of list entry. Such an entry may own a
 * block of notes, so a value list has to be ended with audit_values_free. Another part builds the
 * texts and named fields that screens and reports show for an event.
 */
#include "audit/row_history.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audit/archive_runs.h"
#include "audit/audit_notes_forms.h"
#include "audit/audit_records.h"
#include "audit/audit_report.h"
#include "audit/row_enquiry.h"
#include "foundation/base_helpers.h"
#include "foundation/general_helpers.h"
#include "foundation/linkedlist.h"
#include "foundation/list_browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "table/audit_hook.h"
#include "table/audit_notes.h"
#include "table/catalogue.h"
#include "table/dict_helpers.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Slots of the event's column browse, equal to the function keys that trigger them;
// ColumnKeyReader tests them by plain number. The event list shares only the page-size slot. Notes
// are on F4 here, whereas the row enquiry has them on F14.
constexpr int kActNotes = 4;
constexpr int kActShowAll = 5;
constexpr int kActArchive = 11;
constexpr int kActPageSize = 12;

// A placeholder that makes a slot non-null: the key readers then show its legend and the browse
// loops do the work themselves.
int LeaveToCaller(lb_browse*) { return 0; }

// The key line of the event list and of the event's columns: the legends
// given, keys 1-14, 31, 33-36.
int ReadBrowseKey(lb_browse* b, const char* left, const char* right) {
  // The caller has already chosen the legends. The set of keys is the same for both browses, so a
  // key without a legend can still come back; the loops drop it when its slot is null.
  fw::fkeys(left, right, nullptr);
  fw::allowkey(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 31, 33, 34, 35, 36, 0);
  fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
  const int key = fw::getkey(1);
  fw::allowkey(0);
  // Cursor and other keys above 14 are returned without touching the framework's function-key
  // cell.
  if (key >= 1 && key <= 14) *fw::Getfnkey() = key;
  (void)b;
  return key;
}

// No movement is announced once the up and down slots have been cleared, as happens for an event
// without columns.
const char* MovingLegend(const lb_browse* b) {
  if (!(b->actions[35] && b->actions[36])) return "";
  return b->variants > 1 ? "up_down_left_right" : "up_down";
}

// The event list has no search, notes or archive, so this line names fewer keys than
// ColumnKeyReader does.
int EventKeyReader(lb_browse* b) {
  const LbAction* a = b->actions;
  const char* left = msg_join("1", a[3] && a[6] && a[7] ? "f3_f6_f7_a" : "",
                              a[9] ? "f9_accept" : "", "10", nullptr);
  const char* right =
      msg_join(MovingLegend(b), a[12] ? "f12_toggle_page_size" : "", nullptr);
  return ReadBrowseKey(b, left, right);
}

// Legends for notes, show all and archive appear only for events where audit_event_columns has set
// those slots, so the line differs from event to event.
int ColumnKeyReader(lb_browse* b) {
  const LbAction* a = b->actions;
  const char* left = msg_join("1", a[2] ? "f2_search" : "",
                              a[3] && a[6] && a[7] ? "f3_f6_f7_a" : "", a[9] ? "f9_accept" : "",
                              nullptr);
  const char* right = msg_join(MovingLegend(b), a[4] ? "f4_audit_notes" : "",
                               a[5] ? "f5_show_all" : "", a[11] ? "f11_archive" : "",
                               a[12] ? "f12_toggle_page_size" : "", nullptr);
  return ReadBrowseKey(b, left, right);
}

// Column formatters of the event list.
const char* LetterText(const void* value, void*) {
  // The buffer is static and shared by the columns that use this formatter, so the text holds only
  // until the next call. A blank letter is shown as empty text.
  static char text[2];
  text[0] = *static_cast<const char*>(value);
  text[1] = '\0';
  if (text[0] == ' ') text[0] = '\0';
  return text;
}
// Gets the whole record and not one field, because the description may depend on the event letter,
// the special event's name and both references.
const char* EventDescText(const void* value, void*) {
  return audit_event_desc(*static_cast<const AuditEventRecord*>(value));
}
// The browse hands back the data pointer given to lb_add_ex; here it is the id of the message to
// show.
const char* EventWordText(const void* value, void* data) {
  return audit_event_word(*static_cast<const AuditEventRecord*>(value),
                          static_cast<const char*>(data));
}
const char* DateText(const void* value, void*) {
  // The static string keeps the text alive after the return; the next call replaces it, so a
  // caller must use or copy it before then.
  static std::string text;
  int day;
  std::memcpy(&day, value, sizeof day);
  text = audit_date_text(day);
  return text.c_str();
}
const char* TimeText(const void* value, void*) {
  // Works like DateText, with a string of its own, so a date and a time formatted for the same
  // line do not overwrite each other.
  static std::string text;
  int time;
  std::memcpy(&time, value, sizeof time);
  text = audit_time_text(time);
  return text.c_str();
}

// The text of one saved value (new or previous) by its column type.
std::string SavedValueText(const AuditValueRecord& value, bool previous, const char* decimals) {
  const char* field = previous ? value.prev_value : value.new_value;
  char out[81] = {};
  const int length = audit_value_length(field, value.column_type);
  // These two kinds hold text ready to show and are returned as they stand. The length is limited
  // to 80 because the field need not have a terminator within that space.
  if (value.value_kind == 'F' || value.value_kind == 'M') {
    return std::string(field, strnlen(field, 80));
  }
  // Other kinds hold the column's stored form, so they are converted by column type, with the
  // length that audit_value_length works out for the field.
  DbValToExternal(out, field, value.column_type, 0, length,
                  decimals != nullptr && decimals[0] != '\0' ? decimals : nullptr, 80, 1);
  return out;
}

// Reads the notes of `reference` for `column` ("ALL" for the event).
bool ReadNotes(const char* reference, const char* column, AuditNotesRecord* notes) {
  *notes = AuditNotesRecord{};
  // Reference and column name together make the key, so both must be in the record before the key
  // text is built from it.
  std::snprintf(notes->audit_reference, sizeof notes->audit_reference, "%s", reference);
  std::snprintf(notes->column_name, sizeof notes->column_name, "%s", column);
  char key[kFxKeyTextSize] = {};
  if (!fx_rowkey_key_text(kAuditNotesTable, notes, 1, key)) return false;
  const bool found = file_read(kAuditNotesTable, 1, 'D', 1, key, 0, notes, 0) == 1;
  // After a failed read the record is emptied again. Callers can therefore test audit_reference
  // for an empty text instead of keeping the answer, as the event screens do.
  if (!found) *notes = AuditNotesRecord{};
  return found;
}

// Links a copy of the column's notes to `entry` when the event has notes.
void AttachAudValNotes(const AuditEventRecord& event, const char* column, AudValEntry* entry) {
  entry->notes = nullptr;
  // The event's flag spares a read for every column when the event has no notes.
  if (event.maybe_notes != 'Y') return;
  AuditNotesRecord notes;
  if (!ReadNotes(event.audit_reference, column, &notes)) return;
  // The block belongs to the entry from here on. It is freed by audit_values_free, or by the code
  // that built the entry when the list does not take it.
  auto* copy = static_cast<AuditNotesRecord*>(std::malloc(sizeof(AuditNotesRecord)));
  if (copy == nullptr) fw::aborterr(fw::fmsg("out_of_memory", "AttachAudValNotes", nullptr));
  *copy = notes;
  entry->notes = copy;
}

void BuildAudValsFromRow(const fw::DbDescription& description, const AuditEventRecord& event,
                         const char* image, const char* previous, llist* list,
                         const char* decimals) {
  const fw::DbKey* primary = PrimaryKeyDef(description, "BuildAudValsFromRow");
  const char* precision = decimals != nullptr && decimals[0] != '\0' ? decimals : nullptr;
  for (size_t i = 0; i < description.columns.size(); ++i) {
    const fw::DbColumn& column = description.columns[i];
    // The key columns are shown in the event's head and are not repeated among the values.
    if (KeyHasColumn(column.name.c_str(), *primary, description)) continue;
    AudValEntry entry{};
    std::snprintf(entry.column_name, sizeof entry.column_name, "%s", column.name.c_str());
    const int unit = rb_unit_column(description.name.c_str(), column.name.c_str()) ? 1 : 0;
    DbValToExternal(entry.value, image + column.offset, column.type, unit, column.length,
                    precision, 80, 1);
    // Previous values exist only for a change, and only when the caller could read the earlier
    // image; otherwise the field stays empty and no line is marked.
    if (event.audit_event == 'C' && previous != nullptr) {
      DbValToExternal(entry.prev_value, previous + column.offset, column.type, unit,
                      column.length, precision, 80, 1);
      // The comparison is given the two row images and the column's index, not the display texts,
      // so the mark does not depend on how many decimals or characters are shown.
      if (RecordsDiffer(description, static_cast<int>(i), image, previous)) {
        std::snprintf(entry.changed, sizeof entry.changed, "*");
      }
    }
    AttachAudValNotes(event, entry.column_name, &entry);
    // An entry that the unique list refuses would leave its notes without an owner, so they are
    // freed at once. Freeing a null pointer does nothing.
    if (!ll_write_if_new(list, &entry)) std::free(entry.notes);
  }
}

// Adds the values that value table `table` saved for the event.
void audit_saved_values_read(const AuditEventRecord& event, llist* list, int table, char flag,
                             const char* decimals) {
  // The event records for each value table whether anything was saved there, so tables without
  // values are not read.
  if (flag != 'Y') return;
  AuditValueRecord value{};
  std::snprintf(value.audit_reference, sizeof value.audit_reference, "%s",
                event.audit_reference);
  char key[kFxKeyTextSize] = {};
  if (!fx_rowkey_key_text(table, &value, 1, key)) return;
  // The column name is still empty in this key, so the read only sets the starting point and its
  // answer is not used. The rows themselves come from the reads for the next key in the loop.
  file_read(table, 1, 'D', 1, key, 0, &value, 0);
  for (;;) {
    AuditValueRecord row{};
    if (!file_read(table, 1, 'N', 1, key, 0, &row, 0)) break;
    // The next-key read runs on into the following event, so the first row with another reference
    // ends the loop.
    if (std::strcmp(row.audit_reference, event.audit_reference) != 0) break;
    AudValEntry entry{};
    std::snprintf(entry.column_name, sizeof entry.column_name, "%s", row.column_name);
    std::snprintf(entry.value, sizeof entry.value, "%s",
                  SavedValueText(row, false, decimals).c_str());
    if (event.audit_event == 'C') {
      std::snprintf(entry.prev_value, sizeof entry.prev_value, "%s",
                    SavedValueText(row, true, decimals).c_str());
    }
    // Every value read here gets the mark; no comparison is made, unlike for row images.
    std::snprintf(entry.changed, sizeof entry.changed, "*");
    AttachAudValNotes(event, entry.column_name, &entry);
    if (!ll_write_if_new(list, &entry)) std::free(entry.notes);
  }
}

// Loads the saved values of the event.
void audit_event_values(int table, const AuditEventView& view, llist* list, const char* decimals,
                        int popup) {
  const AuditEventRecord& event = view.event;
  const fw::DbDescription* description = FileDbt(table);
  // 'R' means that the event saved whole rows and 'C' that it saved single column values. With any
  // other letter the list stays empty, and the event is shown without columns.
  if (event.audit_saved == 'R') {
    const int handle = AuditRowHandle(table, popup ? "failed_open_row" : nullptr);
    if (handle < 0) return;
    std::vector<char> image(static_cast<size_t>(description->reclen) + 1, '\0');
    std::vector<char> previous(static_cast<size_t>(description->reclen) + 1, '\0');
    bool read = ReadAuditRow(*description, handle, event, event.audit_event, image.data(), popup);
    const bool change = event.audit_event == 'C';
    // A change needs both images: the one under the event's own letter and the previous one under
    // 'P'. If either is missing nothing is listed, rather than a change with half its values.
    if (read && change) {
      read = ReadAuditRow(*description, handle, event, 'P', previous.data(), popup);
    }
    if (read) {
      BuildAudValsFromRow(*description, event, image.data(), change ? previous.data() : nullptr,
                          list, decimals);
    }
    // Reached whether or not the images could be read, so a handle once opened is given back in
    // both cases.
    CloseAuditRowHandle(table);
  } else if (event.audit_saved == 'C') {
    audit_saved_values_read(event, list, kAuditValueFewTable, event.saved_few_char, decimals);
    audit_saved_values_read(event, list, kAuditValueManyTable, event.saved_many_char, decimals);
    audit_saved_values_read(event, list, kAuditValueCommonTable, event.saved_common, decimals);
    audit_saved_values_read(event, list, kAuditValueOtherTable, event.saved_other, decimals);
  }
}

// The notes pop-up of an event (and of a column).
void audit_notes_popup(const AuditNotesRecord* event_notes, const AuditNotesRecord* column_notes) {
  // Event notes count as present only when their reference is filled, since ReadNotes empties the
  // record when it finds none. Column notes are judged by the pointer alone.
  const bool have_event = event_notes != nullptr && event_notes->audit_reference[0] != '\0';
  if (!have_event && column_notes == nullptr) {
    fw::fpopmsg("no_audit_notes", nullptr);
    return;
  }
  fw::openform("Aaudit_notes");
  fw::useform("Aaudit_notes");
  fw::clear_declarations();
  int count = 0;
  if (have_event) count = audit_notes_show_fields(event_notes, count, "");
  // The second call continues from the count the first one returned, so both sets of fields go out
  // in one newput. The "col_" prefix keeps the column's fields apart from the event's.
  if (column_notes != nullptr) count = audit_notes_show_fields(column_notes, count, "col_");
  fw::newput(count);
  fw::clear_declarations();
  fw::print_unbind_fields();
  fw::fkeys(msg_join("f9_continue", nullptr), nullptr);
  fw::allowkey(9, 0);
  fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
  fw::getkey(1);
  fw::allowkey(0);
  fw::closform("Aaudit_notes");
}

void ShowEventHead(const fw::DbDescription& description, AuditEventView* view) {
  // The form is closed before it is opened because this function also serves as the redraw after
  // the archive screen.
  fw::closform("Aaudit_event");
  fw::openform("Aaudit_event");
  fw::useform("Aaudit_event");
  fw::putfield("Aaudit_event", "table_name", view->key.table_name, "table_description",
               description.description.c_str(), nullptr);
  // Events that stay out of a row's history, such as the superior event of a batch delete, get no
  // key captions or values in the head.
  if (audit_event_in_history(view->event)) {
    AuditFields keys;
    audit_key_caption_fields(description, false, &keys);
    audit_key_value_fields(&view->key, "", description, true, &keys);
    for (const auto& f : keys) {
      // Captions are elements of a form array. The prefix is 15 characters long, so for
      // "key_column_name3" the number read from position 15 is 3. The other fields are put under
      // their own names.
      if (f.first.rfind("key_column_name", 0) == 0) {
        fw::putarray("Aaudit_event", "key_column_name", std::atoi(f.first.c_str() + 15),
                     f.second.c_str());
      } else {
        fw::putfield("Aaudit_event", f.first.c_str(), f.second.c_str(), nullptr);
      }
    }
  }
  for (const auto& f : audit_event_fields(*view)) {
    fw::putfield("Aaudit_event", f.first.c_str(), f.second.c_str(), nullptr);
  }
  // An empty reference means that ReadNotes found nothing or was not called, and the notes part of
  // the head is then left alone.
  if (view->notes.audit_reference[0] != '\0') {
    for (const auto& f : audit_notes_fields(&view->notes, "")) {
      fw::putfield("Aaudit_event", f.first.c_str(), f.second.c_str(), nullptr);
    }
  }
}

// The filter of a change saved as row images: only changed lines until F5.
struct ColumnFilter {
  // Switched by F5 and read by both ChangedOnly and ChangedMark, so the choice of lines and the
  // marks change together.
  bool show_all = false;
};
// Serves as the browse's filter: true keeps the line. Only the first character of `changed`
// counts, which is "*" for a changed column and a terminator otherwise.
int ChangedOnly(lb_browse*, void* record, void* data) {
  const auto* filter = static_cast<ColumnFilter*>(data);
  return filter->show_all || static_cast<AudValEntry*>(record)->changed[0] == '*';
}
// While only changed lines are listed every line would carry the mark, so it is suppressed; with
// F5 it appears and tells changed lines from the rest. Without a filter the stored mark is shown
// as it is.
const char* ChangedMark(const void* value, void* data) {
  const auto* filter = static_cast<ColumnFilter*>(data);
  if (filter != nullptr && !filter->show_all) return "";
  return static_cast<const char*>(value);
}

void audit_event_columns(const fw::DbDescription& description, AuditEventView* view,
                         llist* list) {
  const bool change = view->event.audit_event == 'C';
  AudValEntry record{};
  lb_browse browse;
  lb_init(&browse, list, &record, change ? "Aaudit_row" : "Arow", "column_name");
  ColumnFilter filter;
  // Filtering makes sense only for a change saved as row images, because only that case lists
  // unchanged columns too. Separately saved values all carry the mark.
  const bool filtered = change && view->event.audit_saved == 'R' && list->record_count > 0;
  lb_add(&browse, record.column_name, "column_name");
  // As in the row enquiry, the browse is tied to the fields of `record`, and the actions below
  // read the chosen line from there.
  lb_add(&browse, record.value, "column_value");
  lb_add(&browse, record.prev_value, "prev_column_value");
  lb_add_ex(&browse, record.changed, "value_changed", ChangedMark, filtered ? &filter : nullptr);
  lb_set_action(&browse, 0, ColumnKeyReader, nullptr);
  const bool empty = list->record_count == 0;
  // A column-less event still opens the browse, because its head, notes or archive run may be of
  // interest; only the slots that need a line are emptied.
  if (empty) {
    for (int slot : {kLbSearch, kLbTop, kLbNextPage, kLbPrevPage, kLbAccept, kLbReturn, kLbUp,
                     kLbDown, kLbLeft, kLbRight}) {
      lb_clear_action(&browse, slot);
    }
  } else {
    lb_set_action(&browse, kActPageSize, LeaveToCaller, nullptr);
  }
  const bool event_notes = view->notes.audit_reference[0] != '\0';
  // The flag alone is not enough: there must be event notes to show or at least one line whose own
  // notes could be asked for.
  if (view->event.maybe_notes == 'Y' && (event_notes || !empty)) {
    lb_set_action(&browse, kActNotes, LeaveToCaller, nullptr);
  }
  lb_clear_action(&browse, kLbPrint);
  ArchiveRunRecord run{};
  // Only the superior event of a batch delete can lead to an archive run. Its reference, set to 12
  // characters, is looked up on key 4 of the run table, and F11 is offered only when a run is
  // found.
  if (view->event.audit_event == 'B' && audit_event_is_super(view->event)) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%12.12s", view->event.audit_reference);
    if (file_read(kArchiveRunTable, 1, 'D', 4, key, 0, &run, 0) == 1) {
      lb_set_action(&browse, kActArchive, LeaveToCaller, nullptr);
    }
  }
  if (filtered) {
    lb_set_filter(&browse, ChangedOnly, &filter);
    lb_set_action(&browse, kActShowAll, LeaveToCaller, nullptr);
  }
  lb_position(&browse, nullptr, 1);
  for (;;) {
    const int action = lb_step(&browse);
    if (action == kLbAbandon) break;
    // The range is tested before the slot is read, so an action number outside the table cannot
    // index past it.
    if (action < 1 || action >= kLbSlots || browse.actions[action] == nullptr) continue;
    switch (action) {
      case kActNotes:
        // The current line is accepted first so that `record`, and with it record.notes, belongs
        // to the line the user is on. An event without lines has no column notes to pass.
        if (!empty) lb_act_accept(&browse);
        audit_notes_popup(event_notes ? &view->notes : nullptr, empty ? nullptr : record.notes);
        fw::useform(browse.current_form);
        lb_refresh(&browse);
        break;
      case kActShowAll:
        filter.show_all = !filter.show_all;
        // The line the user was on may drop out when the filter changes, so the list starts again
        // from the top.
        lb_act_top(&browse);
        break;
      case kLbAccept:
        audit_column_popup(record.column_name, record.value, change ? record.prev_value : nullptr);
        fw::useform(browse.current_form);
        lb_refresh(&browse);
        break;
      case kActArchive:
        fw::closform(browse.current_form);
        // Both the list's form and the event head make way for the archive screen, and they come
        // back in the order head, list, refresh.
        fw::closform("Aaudit_event");
        ShowArchiveHistory(run);
        ShowEventHead(description, view);
        audit_browse_reopen(&browse);
        lb_refresh(&browse);
        break;
      case kActPageSize:
        audit_page_size_toggle(&browse);
        break;
      default:
        break;
    }
  }
  // The list itself is not closed here; it belongs to the caller, which also has to free the notes
  // in its entries.
  lb_close(&browse);
  fw::fkeys(nullptr);
}

// Prints the row's audit report: every event of the row and its current row.
void PrintRowReport(const fw::DbDescription& description, int table, const AuditKeyRecord& key,
                    const char* decimals) {
  // The selection only points to this buffer and to the description, so both must outlive the
  // report. That holds because the report is set to run in the foreground.
  std::vector<char> record(static_cast<size_t>(description.reclen) + 1, '\0');
  AuditSelection selection{};
  std::snprintf(selection.kind, sizeof selection.kind, "R");
  std::snprintf(selection.table_name, sizeof selection.table_name, "%s",
                description.name.c_str());
  selection.description = &description;
  selection.record = record.data();
  selection.table_handle =
      fw::dbi_genopen(description.path.c_str(), description.name.c_str(), fw::kOpenRead);
  // A failed open is reduced to the single value -1, which the close at the end tests for, so the
  // report goes ahead without an open table.
  if (selection.table_handle < 0) selection.table_handle = -1;
  selection.catalogue_number = table;
  std::snprintf(selection.decimal_places, sizeof selection.decimal_places, "%s",
                decimals ? decimals : "");
  // A negative table number means that there is no audit catalogue entry to report from, so the
  // kinds are set with "N".
  audit_report_kinds_set(&selection, table >= 0 ? "Y" : "N");
  std::snprintf(selection.show_unchanged_col, 2, "N");
  std::snprintf(selection.current, 2, "Y");
  std::snprintf(selection.run_in_background, 2, "N");
  SpoolAuditReport(&selection, key, nullptr, 0, fw::kSpoolReport);
  if (selection.table_handle >= 0) fw::dbi_close(selection.table_handle);
}

}  // namespace

// A superior event points forward, to a later reference: with reference 000000000010 and
// super_audit_ref 000000000015 it is superior. The text comparison agrees with numeric order only
// while references have equal width.
bool audit_event_is_super(const AuditEventRecord& event) {
  return event.super_audit_ref[0] != '\0' &&
         std::strcmp(event.audit_reference, event.super_audit_ref) < 0;
}

// The reverse case: a subordinate event points back. With reference 000000000012 and
// super_audit_ref 000000000010 it belongs to event 10. If both are equal, this and
// audit_event_is_super are both false.
bool audit_event_is_sub(const AuditEventRecord& event) {
  return event.super_audit_ref[0] != '\0' &&
         std::strcmp(event.super_audit_ref, event.audit_reference) < 0;
}

// An event with no superior reference stands alone; it is neither superior nor subordinate.
bool audit_event_is_single(const AuditEventRecord& event) {
  return event.super_audit_ref[0] == '\0';
}

bool audit_event_in_history(const AuditEventRecord& event) {
  // A superior event stands for a group and not for one row, so it is ruled out before the event
  // letter is looked at.
  if (audit_event_is_super(event)) return false;
  if (event.audit_event == 'S') {
    // The definition starts zeroed, so a special event counts only if the lookup sets its flag to
    // 'Y'. Other letters always belong to the history.
    AuditSpecialDefinition definition{};
    audit_special_desc(event.special_event, &definition);
    return definition.flag[0] == 'Y';
  }
  return true;
}

const char* audit_event_desc(const AuditEventRecord& event) {
  // An unknown letter is shown as itself from this static buffer, which the next such call
  // overwrites. For 'S' the answer points into the event, so it holds only as long as the event
  // does.
  static char letter[2];
  switch (event.audit_event) {
    case 'A':
      return fw::fmsg("event_add", nullptr);
    case 'B':
      return fw::fmsg(audit_event_is_super(event) ? "event_batch_delete_s" : "event_batch_delete",
                      nullptr);
    case 'C':
      return fw::fmsg("event_change", nullptr);
    case 'D':
      return fw::fmsg("event_delete", nullptr);
    case 'S':
      return event.special_event;
    // 'Z' is the entry that audit_row_history makes up for the row as it stands now.
    case 'Z':
      return fw::fmsg("event_current", nullptr);
    default:
      letter[0] = event.audit_event;
      letter[1] = '\0';
      return letter;
  }
}

std::string audit_date_text(int day_number) {
  // Day 0 means no date, as in the entry for the current row, and gives an empty text.
  if (day_number == 0) return "";
  char text[16] = "";
  fw::datconv(text, day_number);
  return text;
}

std::string audit_time_text(int time) {
  // Zero is a valid time and is formatted, so "no time" has to be a negative number;
  // audit_row_history uses -1 for the current row.
  if (time < 0) return "";
  char text[41] = "";
  DbValToExternal(text, &time, fw::kTypeTime, 0, 4, nullptr, 40, 0);
  return text;
}

const char* audit_event_word(const AuditEventRecord& event, const char* message_id) {
  // The current row's entry has no user and no program, so the linking words "by" and "in" would
  // stand alone on its line.
  if (event.audit_event == 'Z') return "";
  return fw::fmsg(message_id, nullptr);
}

// Unique on the first 20 characters of the column name, like the row enquiry's list, but its
// entries can own memory. It therefore needs audit_values_free at the end and not a plain
// ll_close.
void audit_values_create(llist* list) {
  list->record_size = sizeof(AudValEntry);
  list->key0_rule = 'U';
  list->key_count = 1;
  list->key_offset[0] = 0;
  list->key_length[0] = 20;
  ll_create(list);
}

void audit_values_free(llist* list) {
  AudValEntry entry{};
  // The notes are freed in a pass over the whole list before it is closed, as the entries hold the
  // only pointers to them. The list must have been created, but it may be empty.
  for (int found = ll_read(list, 'F', 0, nullptr, &entry); found;
       found = ll_read(list, 'N', 0, nullptr, &entry)) {
    std::free(entry.notes);
  }
  ll_close(list);
}

bool ReadAuditRow(const fw::DbDescription& description, int handle,
                  const AuditEventRecord& event, char image, char* row, int popup) {
  char key[kMaxKeyLength + 1] = {};
  // The image letter follows the reference, which is padded or cut to 12 characters: reference
  // 000000000123 with image 'P' gives the key 000000000123P.
  std::snprintf(key, sizeof key, "%-12.12s%c", event.audit_reference, image);
  std::vector<char> buffer(static_cast<size_t>(description.reclen) + 16, '\0');
  if (fw::dbi_read(handle, fw::kReadDirect, key, 1, 0, buffer.data(),
                   static_cast<int>(buffer.size())) != 1) {
    if (popup) fw::fpopmsg("failed_read_row", event.audit_reference, nullptr);
    return false;
  }
  // The stored record carries 16 bytes ahead of the row image, hence the larger buffer and the
  // offset. `row` must have room for the description's record length, and it is left unchanged
  // when the read fails.
  std::memcpy(row, buffer.data() + 16, static_cast<size_t>(description.reclen));
  return true;
}

bool audit_event_load(int table, const AuditKeyRecord& key, AuditEventView* view, llist* list,
                      const char* decimals, int popup) {
  *view = AuditEventView{};
  view->key = key;
  char reference[kAuditReferenceWidth + 1];
  std::snprintf(reference, sizeof reference, "%s", key.audit_reference);
  // Only a missing event makes the load fail. Missing notes or values still give true, with the
  // notes or the list empty.
  if (file_read(kAuditEventTable, 1, 'D', 1, reference, 0, &view->event, 0) != 1) return false;
  std::snprintf(view->time_text, sizeof view->time_text, "%s",
                audit_time_text(view->event.audit_time).c_str());
  const fw::DbDescription* description = FileDbt(table);
  const fw::DbKey* primary = PrimaryKeyDef(*description, "audit_event_load");
  for (int i = 0; i < primary->nparts() && i < 8; ++i) {
    // The name is padded or cut to 18 characters and followed by " :", so captions are always 20
    // characters and their colons line up. At most eight key columns are captioned.
    std::snprintf(view->key_captions[i], sizeof view->key_captions[i], "%-18.18s :",
                  description->columns[static_cast<size_t>(primary->parts[i])].name.c_str());
  }
  if (view->event.maybe_notes == 'Y') ReadNotes(view->event.audit_reference, "ALL", &view->notes);
  audit_event_values(table, *view, list, decimals, popup);
  return true;
}

AuditFields audit_event_fields(const AuditEventView& view) {
  const AuditEventRecord& e = view.event;
  // Gives a text of one character, or an empty one when the letter is blank or zero, so an unset
  // flag does not put a stray character on the form.
  auto letter = [](char c) { return std::string(c != '\0' && c != ' ' ? 1 : 0, c); };
  AuditFields fields = {{"audit_reference", e.audit_reference},
                        {"audit_event", letter(e.audit_event)},
                        {"audit_user", e.audit_user},
                        {"audit_program", e.audit_program},
                        {"audit_date", audit_date_text(e.audit_date)},
                        {"audit_time", view.time_text},
                        {"audit_key_table", letter(e.audit_key_table)},
                        {"audit_saved", letter(e.audit_saved)},
                        {"saved_few_char", letter(e.saved_few_char)},
                        {"saved_many_char", letter(e.saved_many_char)},
                        {"saved_common", letter(e.saved_common)},
                        {"saved_other", letter(e.saved_other)},
                        {"maybe_notes", letter(e.maybe_notes)}};
  if (e.super_audit_ref[0] != '\0') {
    // The same reference means different things: for a superior event it is the end of its group,
    // for another it is the superior event. The caption is chosen to match.
    fields.push_back({"super_audit_ref_:",
                      fw::fmsg(audit_event_is_super(e) ? "end_audit_ref_:" : "super_audit_ref_:",
                               nullptr)});
    fields.push_back({"super_audit_ref", e.super_audit_ref});
  }
  fields.push_back({"option_name", e.prog_name});
  fields.push_back({"option_description", prog_name_desc(e.prog_name)});
  fields.push_back({"event_name", e.special_event});
  if (e.special_event[0] != '\0') {
    // The message id is made from the event's name: a special event "X" looks up "auddesc_X".
    // Without a name the field is not added at all.
    fields.push_back({"event_name_desc",
                      fw::fmsg((std::string("auddesc_") + e.special_event).c_str(), nullptr)});
  }
  fields.push_back({"name_or_event", audit_event_desc(e)});
  return fields;
}

AuditFields audit_notes_fields(const AuditNotesRecord* notes, const char* prefix) {
  AuditFields fields;
  if (notes == nullptr) return fields;
  // The prefix lets one set of names serve two places: with "col_" the first text becomes
  // "col_notes_text1", with an empty prefix it stays "notes_text1".
  const std::string p = prefix;
  fields.push_back({p + "notes_type", notes->notes_type});
  fields.push_back({p + "notes_code", notes->notes_code});
  fields.push_back({p + "notes_text1", notes->notes_text1});
  fields.push_back({p + "notes_text2", notes->notes_text2});
  return fields;
}

void audit_event_view(int table, const AuditEventRecord& event, const char* decimals) {
  const fw::DbDescription* description = FileDbt(table);
  const int key_table = AuditKeyFileByName(description->name.c_str());
  AuditKeyRecord key{};
  char reference[kMaxKeyLength + 1];
  std::snprintf(reference, sizeof reference, "%s", event.audit_reference);
  AuditEventView view{};
  llist values;
  audit_values_create(&values);
  // The key record is found by reference, on key 2 of the table's key file, and must be read first
  // because audit_event_load copies it into the view.
  if (file_read(key_table, 1, 'D', 2, reference, 0, &key, 0) == 1 &&
      audit_event_load(table, key, &view, &values, decimals, 1)) {
    ShowEventHead(*description, &view);
    audit_event_columns(*description, &view, &values);
    audit_values_free(&values);
    fw::closform("Aaudit_event");
    return;
  }
  // The value list was created before the reads, so it is released on this path as well, before
  // the message appears.
  audit_values_free(&values);
  fw::fpopmsg("no_audit_data", nullptr);
}

void audit_row_history(const fw::DbDescription& description, int table, const char* key_text,
                       int head_flag, const char* current, const char* decimals) {
  AuditTraceHold hold;
  fw::saveapp();
  fw::setapp("au", "tables");
  AuditKeyRecord key{};
  std::snprintf(key.table_name, sizeof key.table_name, "%s", description.name.c_str());
  // The split key is used both as the range for reading the audit keys and for drawing the head.
  AudExtractPrimaryKey(description, &key, key_text);

  llist events;
  events.record_size = sizeof(AuditEventRecord);
  events.key0_rule = 'U';
  events.key_count = 1;
  events.key_offset[0] = 0;
  events.key_length[0] = kAuditReferenceWidth;
  ll_create(&events);
  // A negative number means that the table has no audit data to read; the list can then hold the
  // current row at most.
  if (table >= 0) {
    const int key_table = AuditKeyFileByName(description.name.c_str());
    AuditKeyRecord row{};
    int first = 1;
    // Passing the same key as lower and upper end limits the reads to this one row's events.
    // `first` starts at 1 for the opening read and is handed back to each later one.
    while (ReadNextAuditKey(key_table, 1, key, key, &row, &first)) {
      AuditEventRecord event{};
      char reference[kAuditReferenceWidth + 1];
      std::snprintf(reference, sizeof reference, "%s", row.audit_reference);
      // An audit key whose event record cannot be read is passed over, and the remaining events
      // are still listed.
      if (file_read(kAuditEventTable, 1, 'D', 1, reference, 0, &event, 0) != 1) continue;
      if (audit_event_in_history(event)) ll_write_if_new(&events, &event);
    }
  }
  if (current != nullptr && current[0] == 'Y' &&
      audit_row_read_show(description, 1, key_text, 0, "N", decimals, 1, 1)) {
    AuditEventRecord entry{};
    // The "*" gives the entry a reference of its own in the unique list. The zero date and the
    // time of -1 are both shown as blank.
    entry.audit_reference[0] = '*';
    entry.audit_event = 'Z';
    entry.audit_time = -1;
    ll_write_if_new(&events, &entry);
  }
  // Nothing has been drawn yet at this point, so ending needs only the list and the application;
  // the trace hold goes with the return.
  if (events.record_count == 0) {
    fw::fpopmsg("no_row_history", nullptr);
    ll_close(&events);
    fw::restapp();
    return;
  }
  if (head_flag) ShowRowHead(description, key, "");

  const fw::DbKey* primary = PrimaryKeyDef(description, "audit_row_history");
  AuditEventRecord record{};
  lb_browse browse;
  lb_init(&browse, &events, &record, primary->nparts() < 5 ? "Abig_audit_events" : "Aaudit_events",
          "name_or_event");
  lb_add_ex(&browse, record.audit_reference, "audit_reference", nullptr, nullptr);
  lb_add_ex(&browse, &record.audit_event, "audit_event", LetterText, nullptr);
  lb_add_ex(&browse, &record, "name_or_event", EventDescText, nullptr);
  // The cast only fits the untyped data parameter. EventWordText reads the word as constant text
  // and never writes to it.
  lb_add_ex(&browse, &record, "by", EventWordText, const_cast<char*>("by"));
  lb_add(&browse, record.audit_user, "audit_user");
  lb_add_ex(&browse, &record, "in", EventWordText, const_cast<char*>("in"));
  lb_add(&browse, record.audit_program, "audit_program");
  lb_add_ex(&browse, &record.audit_date, "audit_date", DateText, nullptr);
  lb_add_ex(&browse, &record.audit_time, "audit_time", TimeText, nullptr);
  lb_add_ex(&browse, &record.audit_key_table, "audit_key_table", LetterText, nullptr);
  lb_add_ex(&browse, &record.audit_saved, "audit_saved", LetterText, nullptr);
  lb_add_ex(&browse, &record.saved_few_char, "saved_few_char", LetterText, nullptr);
  lb_add_ex(&browse, &record.saved_many_char, "saved_many_char", LetterText, nullptr);
  lb_add_ex(&browse, &record.saved_common, "saved_common", LetterText, nullptr);
  lb_add_ex(&browse, &record.saved_other, "saved_other", LetterText, nullptr);
  lb_add_ex(&browse, &record.maybe_notes, "maybe_notes", LetterText, nullptr);
  lb_add(&browse, record.super_audit_ref, "super_audit_ref");
  lb_set_action(&browse, 0, EventKeyReader, nullptr);
  // The list offers no search, and EventKeyReader has no legend for it either.
  lb_clear_action(&browse, kLbSearch);
  lb_set_action(&browse, kLbPrint, LeaveToCaller, nullptr);
  lb_set_action(&browse, kActPageSize, LeaveToCaller, nullptr);
  lb_position(&browse, nullptr, 1);
  for (;;) {
    const int action = lb_step(&browse);
    if (action == kLbAbandon) break;
    if (action < 1 || action >= kLbSlots || browse.actions[action] == nullptr) continue;
    switch (action) {
      case kLbAccept:
        // The row or the event takes the screen; head and list come back.
        fw::closform(browse.current_form);
        fw::closform("Arow_head");
        // The current row is read afresh by its key and shown with history "N", so the user cannot
        // open this history again from inside itself. Flag 2 leaves the head open for the redraw
        // below.
        if (record.audit_event == 'Z') {
          audit_row_read_show(description, 1, key_text, 2, "N", decimals, 1, 0);
        } else {
          audit_event_view(table, record, decimals);
        }
        // An event shows a head of its own and a row redraws this one, so the row head is put back
        // first, then the list's form, then its lines.
        ShowRowHead(description, key, "");
        audit_browse_reopen(&browse);
        lb_refresh(&browse);
        break;
      case kLbPrint:
        PrintRowReport(description, table, key, decimals);
        break;
      case kActPageSize:
        audit_page_size_toggle(&browse);
        break;
      default:
        break;
    }
  }
  lb_close(&browse);
  fw::fkeys(nullptr);
  // With flag 2 the head stays on the screen for the caller, and with 0 it was never drawn at the
  // start.
  if (head_flag == 1) fw::closform("Arow_head");
  ll_close(&events);
  fw::restapp();
}

}  // namespace tp
