/*
 * Turns one row of a described table, held as raw bytes, into a key head and a temporary list of
 * column texts, and runs an interactive screen over them. The centre is audit_show_row: it binds a
 * browse to one shared record and loops on the action numbers that lb_step answers until the user
 * leaves. The functions that take a table name or key text find the description and the row first,
 * then hand over to it or to the table browse. Code that closes the browse's form has to open it
 * again before the list is refreshed.
 */
#include "audit/row_enquiry.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "audit/audit_report.h"
#include "audit/linked_enquiries.h"
#include "audit/row_history.h"
#include "audit/table_browse.h"
#include "foundation/general_helpers.h"
#include "foundation/linkedlist.h"
#include "foundation/list_browse.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/text.h"
#include "table/audit_hook.h"
#include "table/dict_helpers.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Actions of the column browse beyond the list browse's own.
constexpr int kActJoins = 8;
// These numbers are function keys and browse action slots at once. RowKeyReader tests the same
// slots by plain number when it builds the key line, so a change here has to be made there too.
constexpr int kActHistory = 11;
constexpr int kActPageSize = 12;
constexpr int kActNotes = 14;

// An action that leaves the work to the caller's loop.
int LeaveToCaller(lb_browse*) { return 0; }

// The key reader of the column browse: its own key line, keys 1-14, 31 and
// 33-36.
int RowKeyReader(lb_browse* b) {
  // Most legends depend on whether their slot holds an action, so the key line follows what
  // audit_show_row has set up; those for 1, 10 and F14 are fixed. The keys are let through
  // regardless, and the caller's loop ignores an action whose slot is null.
  const LbAction* a = b->actions;
  const char* left = msg_join("1", a[2] ? "f2_search" : "",
                              a[3] && a[6] && a[7] ? "f3_f6_f7_a" : "", a[8] ? "f8_join" : "",
                              a[9] ? "f9_accept" : "", "10", nullptr);
  const char* moving = "";
  // Left and right are announced only when the browse has more than one variant to move between.
  if (a[35] && a[36]) moving = b->variants > 1 ? "up_down_left_right" : "up_down";
  const char* right = msg_join(moving, a[11] ? "f11_row_history" : "",
                               a[12] ? "f12_toggle_page_size" : "", "f14_notes", nullptr);
  fw::fkeys(left, right, nullptr);
  fw::allowkey(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 31, 33, 34, 35, 36, 0);
  fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
  const int key = fw::getkey(1);
  fw::allowkey(0);
  // Keys 31 and 33 to 36 are returned but not stored, so the framework's function-key cell keeps
  // its former value for them.
  if (key >= 1 && key <= 14) *fw::Getfnkey() = key;
  return key;
}

// The primary-key text of `row`.
std::string RowKeyText(const fw::DbDescription& description, const void* row) {
  // The key is taken as one block of bytes: with offset 4 and length 10 it is bytes 4 to 13 of the
  // row. The key columns therefore have to lie together in the row, in key order.
  int offset = 0;
  int length = 0;
  PrimaryKeyProperties(description, &offset, &length, nullptr);
  return std::string(static_cast<const char*>(row) + offset, static_cast<size_t>(length));
}

}  // namespace

// The two calls are paired by scope. A function that declares its hold first lets go last, after
// its other locals are gone, and also on an early return.
AuditTraceHold::AuditTraceHold() { trace_hold(1); }
AuditTraceHold::~AuditTraceHold() { trace_hold(0); }

// The key covers 20 of the name's 21 bytes, leaving out the terminator. Record size and key layout
// are filled in before ll_create is called, and the caller ends the list with ll_close.
void colval_list_create(llist* list) {
  list->record_size = sizeof(ColValEntry);
  list->key0_rule = 'U';
  list->key_count = 1;
  list->key_offset[0] = 0;
  list->key_length[0] = 20;
  ll_create(list);
}

void ShowRowHead(const fw::DbDescription& description, const AuditKeyRecord& key,
                 const char* comment) {
  fw::openform("Arow_head");
  fw::useform("Arow_head");
  fw::clearsub("Arow_head", "table_name");
  fw::putfield("Arow_head", "table_name", description.name.c_str(), "table_description",
               description.description.c_str(), "comment", comment ? comment : "", nullptr);
  // The captions come from the table's primary key and the values from `key`, so the caller must
  // have split the key text into `key` with AudExtractPrimaryKey beforehand.
  const fw::DbKey* primary = PrimaryKeyDef(description, "ShowRowHead");
  char captions[kKeyColumnLines][kKeyColumnCaption];
  key_columns_put("Arow_head", captions, *primary, description, false);
  // A copy is handed over, so whatever the call does to its argument cannot reach the caller's
  // record, which is used again for later redraws.
  AuditKeyRecord shown = key;
  audit_key_value_put("Arow_head", shown, "", description, true);
}

void BuildColValsFromRow(const fw::DbDescription& description, const void* row, llist* list,
                         const char* decimals) {
  const fw::DbKey* primary = PrimaryKeyDef(description, "BuildColValsFromRow");
  const char* bytes = static_cast<const char*>(row);
  for (const fw::DbColumn& column : description.columns) {
    // Key columns already stand in the head, so they are left out here. A table whose columns are
    // all in the primary key gives an empty list, which audit_show_row has to cope with.
    if (KeyHasColumn(column.name.c_str(), *primary, description)) continue;
    ColValEntry entry{};
    std::snprintf(entry.column_name, sizeof entry.column_name, "%s", column.name.c_str());
    const int unit = rb_unit_column(description.name.c_str(), column.name.c_str()) ? 1 : 0;
    // The limit of 80 characters leaves room for the terminator in the 81-byte value. An empty
    // decimals text is passed on as null, the same as none given.
    DbValToExternal(entry.value, bytes + column.offset, column.type, unit, column.length,
                    decimals != nullptr && decimals[0] != '\0' ? decimals : nullptr, 80, 1);
    // The list is unique on the name, so if two names agree in their first 20 characters the first
    // one stays and the second is not added.
    ll_write_if_new(list, &entry);
  }
}

void audit_show_row(const fw::DbDescription& description, const void* row, int head_flag,
                    const char* history, const char* comment, const char* decimals) {
  // Declared before anything else so that the hold covers the table reads below and ends only
  // after the application has been restored.
  AuditTraceHold hold;
  fw::saveapp();
  fw::setapp("au", "tables");
  // The same key text serves twice: split into `key` for the head, and passed whole to the row
  // history when F11 is pressed.
  const std::string key_text = RowKeyText(description, row);
  AuditKeyRecord key{};
  std::snprintf(key.table_name, sizeof key.table_name, "%s", description.name.c_str());
  AudExtractPrimaryKey(description, &key, key_text.c_str());
  if (head_flag) ShowRowHead(description, key, comment);

  llist list;
  colval_list_create(&list);
  BuildColValsFromRow(description, row, &list, decimals);

  const fw::DbKey* primary = PrimaryKeyDef(description, "audit_show_row");
  ColValEntry record{};
  lb_browse browse;
  // The browse works through the addresses inside `record`, so the record must live as long as the
  // browse; the cases below read the chosen line from it. A primary key of up to four columns
  // starts on the big form, one of five or more on the small form.
  lb_init(&browse, &list, &record, primary->nparts() < 5 ? "Abig_row" : "Arow", "column_name");
  lb_add(&browse, record.column_name, "column_name");
  lb_add(&browse, record.value, "column_value");
  lb_set_action(&browse, 0, RowKeyReader, nullptr);
  if (list.record_count == 0) {
    // With no lines there is nothing to search, move through or accept, so those slots are emptied
    // and F12 is not offered either. Printing, joins, history and notes work from the row itself
    // and stay.
    for (int slot : {kLbSearch, kLbTop, kLbNextPage, kLbPrevPage, kLbAccept, kLbReturn, kLbUp,
                     kLbDown, kLbLeft, kLbRight}) {
      lb_clear_action(&browse, slot);
    }
  } else {
    lb_set_action(&browse, kActPageSize, LeaveToCaller, nullptr);
  }
  if (syskey_yes("AUJOIN", "00")) lb_set_action(&browse, kActJoins, LeaveToCaller, nullptr);
  // LeaveToCaller does nothing by itself; setting it makes the slot non-null, which is what the
  // key line and the loop below test for.
  lb_set_action(&browse, kLbPrint, LeaveToCaller, nullptr);
  int table_number = -1;
  // The table check comes last and runs without pop-ups. It also fills table_number, which the
  // history case uses, and that case can be reached only when this whole condition held.
  if (history != nullptr && history[0] == 'Y' && audit_on() &&
      audit_table_check(description.name.c_str(), 0, &table_number, 0)) {
    lb_set_action(&browse, kActHistory, LeaveToCaller, nullptr);
  }
  lb_set_action(&browse, kActNotes, LeaveToCaller, nullptr);

  lb_position(&browse, nullptr, 1);
  for (;;) {
    const int action = lb_step(&browse);
    if (action == kLbAbandon) break;
    if (browse.actions[action] == nullptr) continue;
    switch (action) {
      case kActJoins:
        ShowRelatedRows(description, row, comment, &browse, decimals, "", 0);
        break;
      case kLbAccept:
        // The pop-up uses a form of its own, so the list's form has to be made current again
        // before the refresh.
        audit_column_popup(record.column_name, record.value, nullptr);
        fw::useform(browse.current_form);
        lb_refresh(&browse);
        break;
      case kLbPrint:
        audit_row_print(description, row, fw::kSpoolReport, comment, decimals);
        break;
      case kActHistory:
        // The history draws on the same screen area of forms, so the list's form is closed first.
        // Head flag 2 leaves "Arow_head" open, and "N" keeps the current row, already on show
        // here, out of the event list.
        fw::closform(browse.current_form);
        audit_row_history(description, table_number, key_text.c_str(), 2, "N", decimals);
        // The history draws the head with an empty comment, so it is drawn again with this row's
        // comment before the list's form is reopened.
        ShowRowHead(description, key, comment);
        audit_browse_reopen(&browse);
        lb_refresh(&browse);
        break;
      case kActPageSize:
        audit_page_size_toggle(&browse);
        break;
      case kActNotes:
        fw::fpopmsg("not_available_CS", nullptr);
        break;
      default:
        break;
    }
  }
  // The browse is closed before the list it reads from. The head stays open for flag 2, whose
  // caller draws on it again.
  lb_close(&browse);
  fw::fkeys(nullptr);
  ll_close(&list);
  if (head_flag == 1) fw::closform("Arow_head");
  fw::restapp();
}

int audit_row_read_show(const fw::DbDescription& description, int key_index, const char* key_text,
                        int head_flag, const char* history, const char* decimals,
                        int message_choice, int test_only) {
  // The buffer is zeroed and one byte longer than the row, so the byte after the last column is a
  // terminator.
  std::vector<char> row(static_cast<size_t>(description.reclen) + 1, '\0');
  bool found = false;
  const int handle = fw::dbi_genopen(description.path.c_str(), description.name.c_str(),
                                     fw::kOpenRead);
  if (handle >= 0) {
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%s", key_text != nullptr ? key_text : "");
    found = fw::dbi_read(handle, fw::kReadDirect, key, key_index, 0, row.data(),
                         description.reclen) == 1;
    // The table is closed before any screen is shown, so no handle stays open while the user looks
    // at the row.
    fw::dbi_close(handle);
  }
  // A table that cannot be opened counts as a missing row, both in this answer and in the message
  // below.
  if (test_only) return found ? -1 : 0;
  if (!found) {
    fw::fpopmsg(message_choice == 1 ? "no_current_row" : "no_data_found", nullptr);
    return 0;
  }
  audit_show_row(description, row.data(), head_flag, history, "", decimals);
  return -1;
}

bool audit_table_check(const char* name, int accept, int* table_number, int popup) {
  (void)accept;  // the list marks no table excluded
  char wanted[21];
  std::snprintf(wanted, sizeof wanted, "%s", name != nullptr ? name : "");
  fw::s_rspace(wanted);
  if (wanted[0] == '\0') {
    if (popup == -1) fw::fpopmsg("blank_auditable_tab", nullptr);
    return false;
  }
  llist* list = auditable_tables();
  char record[88];
  for (int found = ll_read(list, 'F', 0, nullptr, record); found;
       found = ll_read(list, 'N', 0, nullptr, record)) {
    // The name is the first 20 bytes of the list record and may be blank-padded, so it is copied
    // and trimmed like the wanted name before the two are compared.
    char entry_name[21];
    std::snprintf(entry_name, sizeof entry_name, "%.20s", record);
    fw::s_rspace(entry_name);
    if (std::strcmp(entry_name, wanted) != 0) continue;
    // The number lies at byte 82, which is not a multiple of four, so it is copied out rather than
    // read through an int pointer.
    if (table_number != nullptr) std::memcpy(table_number, record + 82, sizeof(int));
    return true;
  }
  if (popup == -1) fw::fpopmsg("table_not_auditable", wanted, nullptr);
  return false;
}

void audit_show_row_by_name(const char* name, const void* row) {
  fw::DbDescription* description = fw::db_describe(name);
  if (description == nullptr) {
    fw::fpopmsg("table_not_described", name, nullptr);
    return;
  }
  audit_show_row(*description, row, 1, "Y", "", "");
  // The description belongs to this function and is given back only after the screen has ended,
  // since the screen works from it throughout.
  fw::db_undescribe(description);
}

void table_enquiry_by_key(const char* table, const char* key_text, const char* key_number) {
  fw::DbDescription* description =
      table != nullptr && table[0] != '\0' ? fw::db_describe(table) : nullptr;
  if (description == nullptr) {
    char name[fw::kDictNameLength + 1] = {};
    // Each picked table is browsed without a key and its description released before the next
    // pick. The key arguments play no part here, and a pick that cannot be described leads
    // straight back to the list.
    while (BrowseTables(name, "SAU")) {
      fw::DbDescription* picked = fw::db_describe(name);
      if (picked == nullptr) continue;
      table_browse_by_key(*picked, -1, 0, nullptr, nullptr, 0, nullptr);
      fw::db_undescribe(picked);
    }
    return;
  }
  const char* text = key_text != nullptr ? key_text : "";
  const int text_length = static_cast<int>(std::strlen(text));
  int number = key_number != nullptr ? std::atoi(key_number) : 0;
  // A missing or out-of-range key number becomes key 1 when there is key text to look up,
  // otherwise 0, which browses without a key.
  if (number < 1 || number > static_cast<int>(description->keys.size())) {
    number = text_length > 0 ? 1 : 0;
  }
  int rest = 0;
  int key_length = 0;
  if (number > 0) {
    // This can still be true after the correction above: a table without keys gets number 1 when
    // key text was given.
    if (number > static_cast<int>(description->keys.size())) {
      fw::aborterr("can't find index");
    }
    const fw::DbKey& key = description->keys[static_cast<size_t>(number - 1)];
    key_length = key.length;
    int sum = 0;
    for (int part : key.parts) {
      if (part < 0 || part >= static_cast<int>(description->columns.size())) {
        fw::aborterr("can't find key column");
      }
      const int length = description->columns[static_cast<size_t>(part)].length;
      // Only columns that the text covers in full are counted. For parts of 6 and 4 bytes, a text
      // of 8 gives sum 6 and rest 4, so the table is browsed; a text of 10 gives rest 0, and on
      // key 1 the single row is shown.
      if (sum + length > text_length) break;
      sum += length;
    }
    rest = key.length - sum;
  }
  // Descriptions here carry no open-through-the-dictionary flag (every table
  // opens that way), so a whole first key always shows its single row.
  if (number == 1 && text_length > 0 && rest == 0) {
    audit_row_read_show(*description, 1, text, 1, "Y", "", 2, 0);
  } else {
    TableBrowseOptions options{};
    std::string low;
    std::string high;
    char start[kMaxKeyLength + 1] = {};
    if (number > 0 && text_length > 0) {
      low.assign(text, static_cast<size_t>(std::min(text_length, key_length)));
      // The upper end is the text filled up to the key's length with the highest character, so the
      // range takes in the keys that begin with the text. A 6-byte text on a 10-byte key gets 4
      // such characters.
      high = low + std::string(fw::HighChar(key_length - static_cast<int>(low.size())));
      options.range_low = low.c_str();
      options.range_high = high.c_str();
      std::snprintf(start, sizeof start, "%s", low.c_str());
    }
    table_browse_by_key(*description, -1, number, number > 0 ? start : nullptr, nullptr, 0,
                        &options);
  }
  fw::db_undescribe(description);
}

void audit_column_popup(const char* column, const char* value, const char* previous) {
  fw::openform("Aaudit_column");
  fw::useform("Aaudit_column");
  fw::putfield("Aaudit_column", "column_name", column, "column_value", value, nullptr);
  // The caption is written together with the value, so a column without a previous value shows
  // neither.
  if (previous != nullptr) {
    fw::putfield("Aaudit_column", "prev_column_value_:", fw::fmsg("prev_column_value_:", nullptr),
                 "prev_column_value", previous, nullptr);
  }
  fw::fkeys(msg_join("f9_continue", nullptr), nullptr);
  fw::allowkey(9, 0);
  fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
  fw::getkey(1);
  fw::allowkey(0);
  fw::closform("Aaudit_column");
}

void audit_toggle_form_name(const char* form, char* out) {
  // "Abig_row" loses its first five characters and gets "A" back, giving "Arow"; "Arow" loses its
  // "A" and gets "Abig_", giving "Abig_row". Applying it twice returns the first name, provided
  // the form name begins with "A" and fits in 20 characters.
  if (std::strncmp(form, "Abig_", 5) == 0) {
    std::snprintf(out, 21, "A%s", form + 5);
  } else {
    std::snprintf(out, 21, "Abig_%s", form[0] != '\0' ? form + 1 : form);
  }
}

void audit_browse_reopen(lb_browse* browse) {
  char form[21];
  // The name is copied first so that lb_set_form is not given a pointer into the very browse it
  // changes.
  std::snprintf(form, sizeof form, "%s", browse->current_form);
  lb_set_form(browse, form, nullptr, -1);
}

void audit_page_size_toggle(lb_browse* browse) {
  char other[21];
  audit_toggle_form_name(browse->current_form, other);
  // The old form is closed while current_form still names it; after lb_set_form the browse names
  // the other one.
  fw::closform(browse->current_form);
  lb_set_form(browse, other, nullptr, -1);
  lb_refresh(browse);
}

void audit_row_print(const fw::DbDescription& description, const void* row, int spool_kind,
                     const char* comment, const char* decimals) {
  fw::saveapp();
  fw::setapp("au", "tables");
  fw::popup(fw::fmsg("printing_in_progress", nullptr), nullptr);
  int spool = -1;
  int output = -1;
  // When the spool cannot be opened nothing is printed, but the progress pop-up is still taken
  // down and the application restored below.
  if (fw::spoolopn(spool_kind, nullptr, &spool, &output, "") == 0) {
    audit_print_forms_start(spool);
    audit_print_section("report_heading", {{"table_name", description.name},
                                           {"table_description", description.description},
                                           {"comment", comment ? comment : ""}});
    // The row's data goes out between the start and the end of the print forms, and the spool is
    // closed only after the forms have ended.
    SpoolRowData(description, row, decimals, 1);
    audit_print_forms_end();
    fw::spoolcl(spool, output);
  }
  fw::popdown();
  fw::restapp();
}

}  // namespace tp
