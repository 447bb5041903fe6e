/*
 * Fills, reads and declares the fields that show audit notes and saved values on screens and in
 * printed sections. One path puts captions, titles and descriptions straight on a named form; the
 * other, audit_notes_show_fields, declares display fields over buffers that must still exist when
 * the output is made. Those buffers are a static store with one entry per prefix, plus the
 * caller's own notes record. A saved value passes audit_value_ptr, then audit_value_length, before
 * it is formatted. The notes type must be set before the head, input or display routines run,
 * because titles, code descriptions and the picture are looked up from it.
 */
#include "audit/audit_notes_forms.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "audit/audit_report.h"
#include "foundation/narratives.h"
#include "framework/dictionary.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "table/dict_helpers.h"

namespace tp {

namespace {

// The column every column's notes are kept under.
bool ForAllColumns(const AuditNotesRecord& notes) {
  return std::strcmp(notes.column_name, "ALL") == 0;
}

// A null prefix counts as an empty one, so the stem alone is then the field name; "col_" and
// "notes_type" give "col_notes_type".
std::string Named(const char* prefix, const char* stem) {
  return std::string(prefix != nullptr ? prefix : "") + stem;
}

// The texts of a notes record declared for display, one set per prefix, so
// that the notes of an event and of a column can be shown together.
struct ShowTexts {
  // Each size counts the terminator, and Copy cuts longer texts to fit. The notes type, code and
  // two free texts have no place here, since they are declared straight over the notes record.
  char column_caption[41];
  char column_name[21];
  char type_desc[41];
  char code_caption[41];
  char free_text_caption[41];
  char code_desc[61];
  char picture[16];
};

// A std::map never moves its entries when others are added, so buffers declared for one prefix
// stay in place while another prefix is filled. A container that relocates its elements would
// leave the declared fields pointing at freed memory.
std::map<std::string, ShowTexts>& ShowStore() {
  static std::map<std::string, ShowTexts> store;
  return store;
}

// Cuts the text to `size` - 1 characters and terminates it; a null text gives an empty one.
void Copy(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

// Declares field `n` as a display field over `buffer`.
void Display(int n, const std::string& field, const char* picture, char* buffer) {
  fw::AccessScreen(fw::kAccessDisplay, nullptr, picture, n, field.c_str(), 0, 0, buffer, 0, 0);
}

}  // namespace

void audit_notes_key_fields(const char* form, AuditKeyRecord* key, const char* prefix,
                            const fw::DbDescription& description, bool refresh) {
  // `key` is dereferenced untested, so it must not be null; it is not const because a refresh
  // fills its date slots.
  audit_key_value_put(form, *key, prefix != nullptr ? prefix : "", description, refresh);
}

void audit_notes_head_fields(const char* form, const AuditNotesRecord& notes, const char* prefix) {
  if (!ForAllColumns(notes)) {
    const std::string caption = fw::fmsg("notes_column_name_:", nullptr);
    fw::putfield(form, "notes_column_name_:", caption.c_str(), "notes_column_name",
                 notes.column_name, nullptr);
  }
  // The texts are held in local strings, so the pointers handed to putfield stay valid until it
  // returns.
  const std::string code_caption = fw::fmsg("notes_code_:", nullptr);
  const std::string type_title = natype_title(notes.notes_type);
  const std::string code_desc =
      notes.notes_code[0] != '\0' ? nacode_desc(notes.notes_type, notes.notes_code) : "";
  fw::putfield(form, Named(prefix, "notes_type").c_str(), notes.notes_type,
               Named(prefix, "notes_type_desc").c_str(), type_title.c_str(),
               Named(prefix, "notes_code_:").c_str(), code_caption.c_str(),
               Named(prefix, "notes_code_desc").c_str(), code_desc.c_str(), nullptr);
}

int audit_notes_get(const char* form, int first_field, int flag, AuditNotesRecord* notes) {
  char picture[16];
  // The local picture keeps at most 15 characters of the format and lives until getfield returns.
  Copy(picture, sizeof picture, natype_format(notes->notes_type));
  fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
  return fw::getfield(form, first_field, flag, "notes_code", notes->notes_code, picture,
                      "notes_text1", notes->notes_text1, "S60", "notes_text2", notes->notes_text2,
                      "S60", nullptr);
}

// The cases match the types the value rows carry: 1 from RowCEAUVF and RowCEAUVM, the others from
// RowCEAUVC and RowCEAUVO. A type added there needs a case here, or its values show as
// "unknown_value".
const char* audit_value_ptr(const char* field, int type) {
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 51:
    case 52:
    case 53:
    case 58:
    case 59:
      return field;
    default:
      return nullptr;
  }
}

int audit_value_length(const char* field, int type) {
  switch (type) {
    case fw::kTypeDouble:
    case fw::kTypeMoney:
    case fw::kTypeUnit:
      return 8;
    case fw::kTypeShort:
      return 2;
    case fw::kTypeText:
    case fw::kTypeText4:
    case fw::kTypeDateText:
    case fw::kTypeTimeText:
    case fw::kTypeDateText10:
    case fw::kTypeYesNo:
      // An unterminated text is read no further than the display width; an empty one gives 0.
      return static_cast<int>(strnlen(field, kAuditValueTextWidth));
    default:
      return 4;
  }
}

void audit_notes_value_text(const char* table, const AuditValueRecord& value, const char* field,
                            const char* precision, char* output) {
  const char* shown = audit_value_ptr(field, value.column_type);
  if (shown == nullptr) {
    Copy(output, kAuditValueTextWidth + 1, fw::fmsg("unknown_value", nullptr));
    return;
  }
  const int length = audit_value_length(shown, value.column_type);
  // Without a table name the column is not looked up and the value is formatted as an ordinary
  // one.
  const int unit = table != nullptr && rb_unit_column(table, value.column_name) ? 1 : 0;
  DbValToExternal(output, shown, value.column_type, unit, length,
                  precision != nullptr && precision[0] != '\0' ? precision : nullptr,
                  kAuditValueTextWidth, 1);
}

int audit_notes_show_fields(const AuditNotesRecord* notes, int counter, const char* prefix) {
  if (notes == nullptr) return counter;
  const std::string p = prefix != nullptr ? prefix : "";
  ShowTexts& t = ShowStore()[p];
  // The entry is cleared and refilled in place, so fields declared earlier with the same prefix
  // now lie over the new texts.
  t = ShowTexts{};
  Copy(t.column_name, sizeof t.column_name, notes->column_name);
  Copy(t.column_caption, sizeof t.column_caption, fw::fmsg("notes_column_name_:", nullptr));
  Copy(t.type_desc, sizeof t.type_desc, natype_title(notes->notes_type));
  Copy(t.code_caption, sizeof t.code_caption, fw::fmsg("notes_code_:", nullptr));
  Copy(t.free_text_caption, sizeof t.free_text_caption, fw::fmsg("free_text_:", nullptr));
  Copy(t.code_desc, sizeof t.code_desc,
       notes->notes_code[0] != '\0' ? nacode_desc(notes->notes_type, notes->notes_code) : "");
  Copy(t.picture, sizeof t.picture, natype_format(notes->notes_type));
  // The notes record is shown as it stands; the declarations only read it.
  char* record_type = const_cast<char*>(notes->notes_type);
  char* record_code = const_cast<char*>(notes->notes_code);
  char* record_text1 = const_cast<char*>(notes->notes_text1);
  char* record_text2 = const_cast<char*>(notes->notes_text2);
  int n = counter;
  auto declare = [&](const std::string& field, const char* picture, char* buffer) {
    // The number is raised before use, so `n` ends as the last one declared. From counter 0, notes
    // for "ALL" take 1 to 8, and notes of one column take 1 to 10.
    Display(++n, field, picture, buffer);
  };
  // The head.
  if (!ForAllColumns(*notes)) {
    declare("notes_column_name_:", nullptr, t.column_caption);
    declare("notes_column_name", nullptr, t.column_name);
  }
  declare(p + "notes_type", nullptr, record_type);
  declare(p + "notes_type_desc", nullptr, t.type_desc);
  declare(p + "notes_code_:", nullptr, t.code_caption);
  declare(p + "free_text_:", nullptr, t.free_text_caption);
  declare(p + "notes_code_desc", nullptr, t.code_desc);
  // The text.
  declare(p + "notes_code", t.picture, record_code);
  declare(p + "notes_text1", "S60", record_text1);
  declare(p + "notes_text2", "S60", record_text2);
  return n;
}

}  // namespace tp
