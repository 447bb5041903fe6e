/*
 * Runs scrolling browses over the rows of a described table, or over the key values its audit key
 * table holds, and hands the picked row or key back to the caller. Both kinds fill the shared
 * g_columns before they register one formatter per column, and the formatters read it while the
 * framework draws, so only one layout can be current. The general browse works in a loop: a
 * function key ends the framework browse, is handled outside it, and the layout is declared afresh
 * for the next pass. The audit browse makes a single pass, confined by a key range and a row
 * filter.
 */
#include "audit/table_browse.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audit/audit_records.h"
#include "audit/linked_enquiries.h"
#include "audit/row_enquiry.h"
#include "audit/row_history.h"
#include "foundation/base_helpers.h"
#include "foundation/general_helpers.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "table/audit_hook.h"
#include "table/catalogue.h"
#include "table/dict_helpers.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Most columns a browse shows.
constexpr int kMaxBrowseColumns = 19;
// Longest text a key-part column shows.
constexpr int kKeyPartShown = 77;

// What the column formatters of the browse running now draw: per column its
// offset in the row, type, length and decimals.
struct BrowseColumnSpec {
  int offset = 0;
  int type = 0;
  int length = 0;
  int decimals = 0;
  bool key_part = false;
};
// Shared by both kinds of browse and refilled by each before it starts; the formatters get no
// other context, so a browse started from inside a running one would replace its layout.
std::vector<BrowseColumnSpec> g_columns;

// Returns one static buffer that the next call overwrites, so the text must be used or copied
// before another column is drawn. An index beyond the declared columns gives an empty text.
const char* FormatColumn(int index, const char* row) {
  static char text[128];
  text[0] = '\0';
  if (index >= static_cast<int>(g_columns.size())) return text;
  const BrowseColumnSpec& c = g_columns[static_cast<size_t>(index)];
  const char* value = row + c.offset;
  if (c.key_part) {
    const int shown = std::min(c.length, kKeyPartShown);
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(strnlen(value, shown)), value);
    // The raw key text is already in place, so a date that DbValToExternal cannot convert is still
    // shown as stored.
    if (c.type == fw::kTypeDateText) {
      char date[64] = "";
      if (DbValToExternal(date, value, c.type, 0, c.length, nullptr, 40, 0)) {
        std::snprintf(text, sizeof text, "%s", date);
      }
    }
    return text;
  }
  switch (c.type) {
    case fw::kTypeText:
    case fw::kTypeText4:
      // The cap of 120 keeps the text within the 128-byte buffer, and strnlen stops at the
      // column's end when the field has no terminator.
      std::snprintf(text, sizeof text, "%.*s",
                    static_cast<int>(strnlen(value, std::min(c.length, 120))), value);
      break;
    case fw::kTypeLong:
    case fw::kTypeInt: {
      int32_t v;
      // Copied out byte by byte because a column may start at an offset that is not aligned for
      // its type.
      std::memcpy(&v, value, sizeof v);
      std::snprintf(text, sizeof text, "%d", v);
      break;
    }
    case fw::kTypeShort: {
      int16_t v;
      std::memcpy(&v, value, sizeof v);
      std::snprintf(text, sizeof text, "%d", v);
      break;
    }
    case fw::kTypeDouble: {
      double v;
      std::memcpy(&v, value, sizeof v);
      std::snprintf(text, sizeof text, "%.*f", c.decimals, v);
      break;
    }
    case fw::kTypeDayNumber: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      char date[16] = "";
      // Zero and negative day numbers leave the date empty, so the column shows blank.
      if (v > 0) fw::datconv(date, v);
      std::snprintf(text, sizeof text, "%s", date);
      break;
    }
    default:
      break;
  }
  return text;
}

// The framework hands a formatter only the row, so the column index is fixed at compile time: one
// function exists for each possible column.
template <int N>
const char* ColumnFormatter(const char* row) {
  return FormatColumn(N, row);
}

template <int... N>
constexpr std::array<fw::BrFormatter, sizeof...(N)> MakeFormatters(
    std::integer_sequence<int, N...>) {
  return {ColumnFormatter<N>...};
}
// Entry i draws column i + 1 of the browse. The table has kMaxBrowseColumns entries, which is why
// the loops that declare columns stop at that number.
constexpr auto kFormatters = MakeFormatters(std::make_integer_sequence<int, kMaxBrowseColumns>());

// Whether a column of this type is shown, with its width.
bool ShownType(const fw::DbColumn& column, int* width) {
  switch (column.type) {
    case fw::kTypeText:
    case fw::kTypeText4:
      *width = std::min(column.length, kKeyPartShown);
      return true;
    case fw::kTypeLong:
    case fw::kTypeInt:
      *width = 11;
      return true;
    case fw::kTypeDouble:
      *width = 15;
      return true;
    case fw::kTypeDayNumber:
      *width = 8;
      return true;
    case fw::kTypeShort:
      *width = 6;
      return true;
    // Other types, date text among them, are left out here and leave the width unset; a date text
    // column appears only as part of the key.
    default:
      return false;
  }
}

std::string Heading(const std::string& name) {
  const char* caption = col_caption(name.c_str());
  // A caption that is missing, reported as not found or starting with "c_" is passed over, and the
  // column name serves as heading.
  if (caption == nullptr || !caption_found(caption) || std::strncmp(caption, "c_", 2) == 0) {
    return name;
  }
  return caption;
}

int BellOnly() {
  fw::bell();
  return 0;
}

// Declares the columns and runs one framework browse; returns its key.
int table_browse_setup(const fw::DbDescription& description, const fw::DbKey& key, int handle,
                       int key_number, char* key_buffer, char* row, int mode,
                       const TableBrowseOptions& options) {
  g_columns.clear();
  std::vector<std::string> headings;
  std::vector<int> widths;
  // Uses parts[0] as an index without a test; table_browse_by_key has checked by then that the key
  // has parts and that the first one is a valid column.
  const int key_offset = description.columns[static_cast<size_t>(key.parts[0])].offset;
  int at = key_offset;
  for (int part : key.parts) {
    if (static_cast<int>(g_columns.size()) >= kMaxBrowseColumns) break;
    const fw::DbColumn& column = description.columns[static_cast<size_t>(part)];
    BrowseColumnSpec spec;
    // Key parts are read one after another from the first part's column, not each from its own
    // column offset: a first part at offset 20 with length 3 puts the second at 23.
    spec.offset = at;
    spec.type = column.type;
    spec.length = column.length;
    spec.key_part = true;
    g_columns.push_back(spec);
    headings.push_back(Heading(column.name));
    widths.push_back(column.type == fw::kTypeDateText ? 8 : std::min(column.length, kKeyPartShown));
    at += column.length;
  }
  // The text "3" gives three decimals; a null or empty text gives two.
  const int decimals =
      options.decimals != nullptr && options.decimals[0] != '\0' ? std::atoi(options.decimals) : 2;
  for (size_t i = 0; i < description.columns.size(); ++i) {
    if (static_cast<int>(g_columns.size()) >= kMaxBrowseColumns) break;
    // Columns of the key already stand at the left, so they are not shown a second time.
    if (std::find(key.parts.begin(), key.parts.end(), static_cast<int>(i)) != key.parts.end()) {
      continue;
    }
    const fw::DbColumn& column = description.columns[i];
    int width = 0;
    if (!ShownType(column, &width)) continue;
    BrowseColumnSpec spec;
    spec.offset = column.offset;
    spec.type = column.type;
    spec.length = column.length;
    spec.decimals = decimals;
    g_columns.push_back(spec);
    headings.push_back(Heading(column.name));
    widths.push_back(width);
  }
  for (size_t i = 0; i < g_columns.size(); ++i) {
    fw::BrFormat(static_cast<int>(i) + 1, headings[i].c_str(), 'S', widths[i], 0, nullptr);
    fw::brfmtfld(static_cast<int>(i) + 1, kFormatters[i]);
  }
  const bool display = options.no_row_display == 0;
  // F2 ends the framework browse, so that table_browse_by_key sees the key pressed and asks for
  // the search key outside it.
  fw::brfunc(2, fw::brexit);
  // A view that may not show rows has nothing to do on F9, so the key only sounds the bell and its
  // message is changed to match.
  if (mode == kBrowseView && !display) {
    fw::brfunc(9, BellOnly);
    fw::brmsg(1, fw::fmsg("browse_no_accept", nullptr));
  }
  if (display) fw::brfunc(8, fw::brexit);
  if (mode == kBrowseSelect && display) fw::brmsg(2, fw::fmsg("browse_disp_row", nullptr));
  if (mode >= 2) fw::BrSelect(0, mode, 0, 0);
  if (options.title[0] != '\0') {
    fw::BrTitle(options.title);
  } else {
    fw::BrTitle(fw::fmsg("browse_rows_title", description.name.c_str(),
                         description.description.c_str(), nullptr));
  }
  if (options.row_filter != nullptr) fw::BrSelrec(options.row_filter);
  if (options.empty_browse != nullptr) fw::BrEmpty(options.empty_browse);
  if (options.range_low != nullptr && options.range_high != nullptr) {
    fw::brrange(options.range_low, options.range_high);
  }
  // The key buffer gives the starting position and comes back with the current key; its size is
  // passed with one byte for the terminator.
  return fw::browse(static_cast<int>(g_columns.size()), handle, key_buffer, key.length + 1,
                    key_number, row, description.reclen);
}

// Asks for a key to start from; true with the text in `key` on F9.
bool AskSearchKey(int key_length, std::vector<char>* key) {
  // The entry field takes at most 78 characters: a key length of 12 gives the picture "S12", one
  // of 200 gives "S78".
  const int width = std::min(key_length, 78);
  char picture[16];
  std::snprintf(picture, sizeof picture, "S%d", width);
  std::vector<char> text(static_cast<size_t>(width) + 1, '\0');
  fw::openform("Asearch_key");
  fw::useform("Asearch_key");
  fw::usefield(1, "search_key", 0, text.data(), picture);
  fw::allowkey(1, 9, 0);
  fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
  const int pressed = fw::get(1, 1, 0);
  fw::allowkey(0);
  fw::closform("Asearch_key");
  // Leaving without F9 keeps the key as it was, so the browse resumes where it stood.
  if (pressed != 9) return false;
  // The whole buffer is cleared first; otherwise the tail of a longer old key would remain behind
  // a shorter new one.
  std::fill(key->begin(), key->end(), '\0');
  std::memcpy(key->data(), text.data(), std::strlen(text.data()));
  return true;
}

// Shows the browsed row in the row enquiry, then redraws the caller that the
// options name.
void ShowRowAndRedraw(const fw::DbDescription& description, const char* row,
                      const TableBrowseOptions& options) {
  audit_show_row(description, row, 1, "Y", options.row_heading, options.decimals);
  if (options.related_browse != nullptr && options.related_description != nullptr &&
      options.related_row != nullptr) {
    audit_row_redraw(options.related_browse, *options.related_description, options.related_row,
                     options.related_comment);
  }
}

// The key class of the audit key table the browse of audit keys runs on.
int g_audit_key_class = 0;

// Shows a key row of an audit key table only when its event exists and does
// not open a group.
int AuditKeyRowShown(const char* row) {
  const int at = audit_key_reference_offset(g_audit_key_class);
  // One byte longer than the reference and zeroed, so the copied reference is terminated.
  char reference[kAuditReferenceWidth + 1] = {};
  std::memcpy(reference, row + at, kAuditReferenceWidth);
  AuditEventRecord event{};
  if (!file_read(kAuditEventTable, 1, 'D', 1, reference, 0, &event, 0)) return 0;
  return audit_event_is_super(event) ? 0 : 1;
}

}  // namespace

// Builds a start key from the caller's record, lays out one text column per primary-key part and
// reads the picked row back into a record. The early exit comes before saveapp, so it needs no
// restapp; the code after that runs through to the one at the end.
int BrowseAuditKey(const fw::DbDescription& description, AuditKeyRecord* record) {
  const int key_table = AuditKeyFileByName(description.name.c_str());
  // Classes count from 1, so the first audit key table is class 1; a table number outside the
  // audit key tables fails the range test below.
  const int key_class = key_table - kAuditKeyTableFirst + 1;
  const fw::DbDescription* stored = FileDbt(key_table);
  const int handle = file_handle(key_table, 1);
  if (key_class < 1 || key_class > kAuditKeySlots || stored == nullptr || handle < 0) {
    fw::fpopmsg("file_not_available", description.name.c_str(), nullptr);
    return 0;
  }
  AuditTraceHold hold;
  fw::saveapp();
  fw::setapp("au", "tables");
  const int reclen = stored->reclen;
  std::vector<char> row(static_cast<size_t>(reclen) + 1, '\0');
  char key[kFxKeyTextSize] = {};
  AuditKeyRecord start = *record;
  std::snprintf(start.table_name, sizeof start.table_name, "%s", description.name.c_str());
  // With the reference blank, the start key carries just the table name and key values and is not
  // tied to one event.
  start.audit_reference[0] = '\0';
  fx_rowkey_key_text(key_table, &start, 1, key);
  const int reference_at = audit_key_reference_offset(key_class);
  const int key_length = reference_at + kAuditReferenceWidth;

  // One column per primary-key column: the values in the key text, then the
  // seventh and eighth values of the tables that keep them beyond it.
  const fw::DbKey* primary = PrimaryKeyDef(description, "BrowseAuditKey");
  const int* widths = nullptr;
  const int in_key = audit_key_widths(key_class, &widths);
  g_columns.clear();
  std::vector<std::string> headings;
  // The key text begins with the table name, so the first value follows it; each width then moves
  // the next value on, and a width of 5 puts the second part 5 bytes further.
  int at = fw::kDictNameLength;
  for (int i = 0; i < primary->nparts() && static_cast<int>(g_columns.size()) < kMaxBrowseColumns;
       ++i) {
    BrowseColumnSpec spec;
    spec.type = fw::kTypeText;
    spec.key_part = true;
    if (i < in_key) {
      spec.offset = at;
      spec.length = widths[i];
      at += widths[i];
    } else {
      const fw::DbColumn* extra = nullptr;
      // Without the extra column in the stored table the layout ends here, with the columns found
      // so far.
      if (!find_column(*stored, i == in_key ? "key_value7" : "key_value8", &extra, nullptr)) break;
      spec.offset = extra->offset;
      spec.length = extra->length;
    }
    g_columns.push_back(spec);
    headings.push_back(
        description.columns[static_cast<size_t>(primary->parts[static_cast<size_t>(i)])].name);
  }
  for (size_t i = 0; i < g_columns.size(); ++i) {
    fw::BrFormat(static_cast<int>(i) + 1, headings[i].c_str(), 'S',
                 std::min(g_columns[i].length, kKeyPartShown), 0, nullptr);
    fw::brfmtfld(static_cast<int>(i) + 1, kFormatters[i]);
  }
  char table_name[fw::kDictNameLength + 1];
  // The blanks after the name are part of the range: a table "ORDER" does not let in the keys of
  // "ORDERLINE", because a blank and an "L" differ in the sixth place.
  std::snprintf(table_name, sizeof table_name, "%-20.20s", description.name.c_str());
  const std::string low = table_name;
  const std::string high = low + fw::HighChar(key_length - fw::kDictNameLength);
  fw::brrange(low.c_str(), high.c_str());
  g_audit_key_class = key_class;
  fw::BrSelrec(AuditKeyRowShown);
  // Duplicates are judged on the key up to the reference. When some key values lie outside the key
  // text, different primary keys could look equal there, so they are then not suppressed.
  if (in_key == primary->nparts()) fw::BrNodupl(reference_at);
  fw::BrSearchPrefix(table_name);
  fw::BrTitle(fw::fmsg("browse_audit_title", description.name.c_str(),
                       description.description.c_str(), nullptr));
  const int pressed = fw::browse(static_cast<int>(g_columns.size()), handle, key, key_length + 1, 1,
                                 row.data(), reclen);
  int chosen = 0;
  if (pressed == 9) {
    // Indexed by class less one, so it needs an entry for each class up to kAuditKeySlots, in
    // class order.
    static constexpr AuditKeysFunction kKeys[] = {KeysCEAUK1, KeysCEAUK2, KeysCEAUK3, KeysCEAUK4,
                                                  KeysCEAUK5, KeysCEAUK6, KeysCEAUK7, KeysCEAUK8};
    AuditKeyRecord picked{};
    kKeys[key_class - 1](row.data(), &picked, 'I', 1);
    if (key_class == 7) RowCEAUK7(row.data(), &picked, 'I');
    if (key_class == 8) RowCEAUK8(row.data(), &picked, 'I');
    // Only the table name and the key values are replaced and the reference cleared; the other
    // fields of the caller's record keep their contents.
    std::memcpy(record->table_name, picked.table_name, sizeof record->table_name);
    std::memcpy(record->key_values, picked.key_values, sizeof record->key_values);
    record->audit_reference[0] = '\0';
    chosen = 1;
  }
  fw::restapp();
  return chosen;
}

int table_browse_by_key(const fw::DbDescription& description, int handle, int key_number,
                        char* start_key, char* start_row, int mode,
                        const TableBrowseOptions* given) {
  AuditTraceHold hold;
  fw::saveapp();
  fw::setapp("au", "tables");
  TableBrowseOptions options{};
  if (given != nullptr) options = *given;
  int table_handle = handle;
  if (table_handle < 0) {
    table_handle =
        fw::dbi_genopen(description.path.c_str(), description.name.c_str(), fw::kOpenRead);
    if (table_handle < 0) {
      fw::fpopmsg("file_not_available", description.name.c_str(), nullptr);
      fw::restapp();
      return 0;
    }
  }
  // Exits after the table is open go through here, which closes the handle only if it was opened
  // in this call; one passed in stays open for its owner.
  auto leave = [&](int result) {
    if (handle < 0) fw::dbi_close(table_handle);
    fw::restapp();
    return result;
  };
  if (key_number == 0) {
    if (description.keys.size() == 1) {
      key_number = 1;
    } else {
      char number[8] = "";
      if (!BrowseKeys(number, description.name.c_str(), "select_browse_key")) return leave(0);
      // A text that is not a number becomes 0 and is turned away by the range test that follows.
      key_number = std::atoi(number);
    }
  }
  if (key_number < 1 || key_number > static_cast<int>(description.keys.size())) {
    fw::fpopmsg("browse_invalid_index", nullptr);
    return leave(0);
  }
  const fw::DbKey& key = description.keys[static_cast<size_t>(key_number - 1)];
  if (key.parts.empty() || key.parts[0] < 0 ||
      key.parts[0] >= static_cast<int>(description.columns.size())) {
    fw::fpopmsg("invalid_dbkey", nullptr);
    return leave(0);
  }
  std::vector<char> row(static_cast<size_t>(description.reclen) + 1, '\0');
  std::vector<char> key_buffer(static_cast<size_t>(key.length) + 2, '\0');
  const int key_offset = description.columns[static_cast<size_t>(key.parts[0])].offset;
  if (start_key != nullptr) {
    std::memcpy(key_buffer.data(), start_key, strnlen(start_key, static_cast<size_t>(key.length)));
  } else if (start_row != nullptr) {
    // Cut off at the end of the record: with a record of 100 bytes, a key at offset 95 and a key
    // length of 10, only 5 bytes are copied.
    const int length = std::min(key.length, description.reclen - key_offset);
    if (length > 0)
      std::memcpy(key_buffer.data(), start_row + key_offset, static_cast<size_t>(length));
  }
  const bool display = options.no_row_display == 0;
  int chosen = 0;
  // The key buffer lives across passes, so after a search or a row display the browse opens again
  // at the key it holds. Keys not handled in the loop end it with nothing chosen.
  for (;;) {
    const int pressed = table_browse_setup(description, key, table_handle, key_number,
                                           key_buffer.data(), row.data(), mode, options);
    if (pressed == 2) {
      AskSearchKey(key.length, &key_buffer);
      continue;
    }
    if (pressed == 8 && display) {
      ShowRowAndRedraw(description, row.data(), options);
      continue;
    }
    if (pressed == 9) {
      // Viewing never chooses a row: F9 shows it, if allowed, and the browse goes on.
      if (mode == kBrowseView) {
        if (display) ShowRowAndRedraw(description, row.data(), options);
        continue;
      }
      chosen = 1;
    }
    break;
  }
  // The caller's buffers are written only after a choice, so a cancelled browse leaves them
  // untouched.
  if (chosen) {
    if (start_key != nullptr) {
      std::memcpy(start_key, key_buffer.data(), static_cast<size_t>(key.length));
      // The terminator goes behind the key, so `start_key` needs room for the key length plus one
      // byte.
      start_key[key.length] = '\0';
    }
    if (start_row != nullptr) {
      std::memcpy(start_row, row.data(), static_cast<size_t>(description.reclen));
    }
  }
  return leave(chosen);
}

void table_browse_by_name(const char* name) {
  fw::DbDescription* description = fw::db_describe(name);
  if (description == nullptr) {
    fw::fpopmsg("table_not_described", name, nullptr);
    return;
  }
  table_browse_by_key(*description, -1, 0, nullptr, nullptr, kBrowseView, nullptr);
  // Released only after the browse has ended, because the browse works on a reference to the
  // description throughout.
  fw::db_undescribe(description);
}

}  // namespace tp
