/*
 * Holds the state and runs the dialogs behind super audits, special events and user notes.
 * SetSuperAuditRef hangs a small heap block on the table's file entry, or on a program-wide
 * pointer for a negative table; the accessors hand out its reference and notes flag, and
 * audit_super_end stamps the stored event row and drops the block. SpecialEventOn turns a row of
 * the special-events table into a control row and caches the answer per event name. Both dialogs
 * leave at once in an unattended run; otherwise they switch application context, open their form
 * and loop until a key decides.
 */
#include "table/audit_notes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "audit/audit_notes_forms.h"
#include "audit/audit_records.h"
#include "foundation/general_helpers.h"
#include "foundation/narratives.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "table/audit_hook.h"
#include "table/catalogue.h"
#include "table/dict_helpers.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kOrderHeaderTable = 44;
constexpr int kKeyF1 = 1;
constexpr int kKeyF2 = 2;
constexpr int kKeyF9 = 9;

// A super-audit block: the reference and the sub-audit notes flag.
struct SuperBlock {
  char reference[kAuditReferenceWidth + 1];
  int sub_notes;
};
static_assert(sizeof(SuperBlock) == 20);  // 17 bytes of data, padded

SuperBlock* g_program_super = nullptr;

// The special-event cache: on flag and control row per event name.
struct SpecialCacheEntry {
  // Stays false for an event that is switched off, so that a negative answer is cached too and the
  // table is not read again for it.
  bool on = false;
  AuditControlRow row{};
};
std::map<std::string, SpecialCacheEntry>& SpecialCache() {
  static std::map<std::string, SpecialCacheEntry> cache;
  return cache;
}

// Returns a reference to the pointer cell itself, so that SetSuperAuditRef can replace or clear
// the block through it. The table's file entry keeps the pointer under another type, hence the
// cast; both kinds of cell are null while no super audit runs.
SuperBlock*& Block(int table) {
  if (table < 0) return g_program_super;
  return reinterpret_cast<SuperBlock*&>(filedef_entry(table).super_audit_ref);
}

// Reads at most `width` characters, so a fixed-width field without a terminator can be passed.
// Trailing blanks go, leading ones stay.
std::string Trim(const char* text, size_t width) {
  std::string out(text, strnlen(text, width));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The application context of the notes forms, restored on leaving.
class AuditFormContext {
 public:
  AuditFormContext() {
    fw::saveapp();
    fw::setapp("au", "tables");
  }
  ~AuditFormContext() { fw::restapp(); }
  AuditFormContext(const AuditFormContext&) = delete;
  AuditFormContext& operator=(const AuditFormContext&) = delete;
};

}  // namespace

void SetSuperAuditRef(int table, const char* reference) {
  SuperBlock*& block = Block(table);
  // The old block goes first, whether or not a new one follows, so `reference` must not point into
  // it. Any pointer obtained earlier from SuperAuditRef for this table is dead from here on.
  std::free(block);
  block = nullptr;
  if (reference == nullptr) return;
  // Zeroed memory gives the new block sub_notes 0; SetSubAuditNotes therefore has to come after
  // this call, and setting the reference again resets the flag.
  block = static_cast<SuperBlock*>(std::calloc(1, sizeof(SuperBlock)));
  if (block == nullptr) fw::aborterr("out_of_memory SetSuperAuditRef");
  std::snprintf(block->reference, sizeof block->reference, "%.12s", reference);
}

const char* SuperAuditRef(int table) {
  const SuperBlock* block = Block(table);
  return block != nullptr ? block->reference : nullptr;
}

void SetSubAuditNotes(int table, int value) {
  if (SuperBlock* block = Block(table); block != nullptr) block->sub_notes = value;
}

int SubAuditNotes(int table) {
  const SuperBlock* block = Block(table);
  return block != nullptr ? block->sub_notes : 0;
}

void audit_super_end(int table) {
  const char* reference = SuperAuditRef(table);
  if (reference == nullptr) return;
  // The reads, the rewrite and the unlock below may change the error cell; the caller gets back
  // the status of its own operation.
  const int status = *fw::Geterrcode();
  AuditEventRecord event{};
  std::snprintf(event.audit_reference, sizeof event.audit_reference, "%s", reference);
  char key[kAuditReferenceWidth + 1];
  std::snprintf(key, sizeof key, "%s", reference);
  // The event row stays locked from this read until the unlock, so the rewrite puts back the row
  // as it was read with just one field changed. When the row cannot be read, nothing is written
  // and the reference is still cleared.
  if (file_read_lock(kAuditEventTable, 2, key, &event, nullptr, -1, 2)) {
    char sequence[32] = "";
    if (fw::seqno(sequence, 0) != 0) {
      fw::fpopmsg("audit_sequence", nullptr);
    } else {
      // The number is stored with leading zeros to 12 digits: sequence "4711" becomes
      // "000000004711".
      std::snprintf(event.super_audit_ref, sizeof event.super_audit_ref, "%012ld",
                    std::strtol(sequence, nullptr, 10));
      file_rewrite(kAuditEventTable, 2, &event);
    }
    file_unlock(kAuditEventTable, 2);
  }
  // Comes last because `reference` points into the block that this call frees.
  SetSuperAuditRef(table, nullptr);
  *fw::Geterrcode() = status;
}

void audit_special_desc(const char* name, AuditSpecialDefinition* definition) {
  // Clearing first makes "unknown name" visible to callers as an empty table name, which is what
  // SpecialEventOn tests before it looks up a column.
  std::memset(definition, 0, sizeof *definition);
  if (name == nullptr || std::strcmp(name, "OPCREDOVER") != 0) return;
  const std::string text = fw::fmsg((std::string("auddesc_") + name).c_str(), nullptr);
  std::snprintf(definition->description, sizeof definition->description, "%.50s", text.c_str());
  std::snprintf(definition->table, sizeof definition->table, "%s", "sop_order_header");
  definition->level[0] = 'N';
  definition->flag[0] = 'Y';
}

// The first call for a name reads the special-events table and builds the cache entry; later calls
// answer from the cache, so a change to the table shows only after audit_notes_cleanup has emptied
// it. `row` may be null when just the answer is wanted, and is left untouched when the event is
// off.
bool SpecialEventOn(const char* name, AuditControlRow* row) {
  // Names are compared by their first 10 characters without trailing blanks, the width of the key
  // field; "OPCREDOVER" fills it exactly. A null name is looked up as an empty one.
  const std::string event = name != nullptr ? Trim(name, 10) : "";
  auto& cache = SpecialCache();
  auto found = cache.find(event);
  if (found == cache.end()) {
    const int status = *fw::Geterrcode();
    SpecialCacheEntry entry;
    struct {
      char event_name[11];
      char level[2];
      char column_name[21];
      char notes_type[4];
    } stored{};
    // The struct is read straight from the disk row, so its layout must match byte for byte: 11 +
    // 2 + 21 + 4 = 38, with char members only and therefore no padding.
    static_assert(sizeof stored == 38);
    char key[16];
    std::snprintf(key, sizeof key, "%s", event.c_str());
    if (file_read(kAuditSpecialTable, 1, 'D', 1, key, 0, &stored, 0) == 1 &&
        stored.level[0] != 'N' && stored.level[0] != '\0') {
      AuditSpecialDefinition definition;
      audit_special_desc(event.c_str(), &definition);
      entry.on = true;
      const std::string column = Trim(stored.column_name, 20);
      entry.row.column_index = -1;
      // A column is resolved only at level "C" and when the definition names a table. In the other
      // cases column_index stays -1, though a column name still goes into the key below.
      if (stored.level[0] == 'C' && definition.table[0] != '\0' && !column.empty()) {
        DescriptionPtr description = DescribeTable(definition.table, "SpecialEventOn");
        int index = -1;
        // An unknown column switches the event off. As that result is cached, the message appears
        // once and not at every event.
        if (!find_column(*description, column.c_str(), nullptr, &index)) {
          fw::fpopmsg("audit_unknown_column", event.c_str(), column.c_str(), nullptr);
          entry.on = false;
        }
        entry.row.column_index = index;
      }
      // Without a column the key is built with "ALL", the form that stands for the whole row.
      std::memcpy(entry.row.key,
                  audit_tabcol_key(definition.table, column.empty() ? "ALL" : column.c_str()),
                  sizeof entry.row.key);
      // Level and notes type go into the first slot of their arrays, the one for writes; the other
      // slots keep their zeros.
      entry.row.level[0][0] = stored.level[0];
      std::snprintf(entry.row.notes[0], sizeof entry.row.notes[0], "%.3s", stored.notes_type);
    }
    found = cache.emplace(event, entry).first;
    *fw::Geterrcode() = status;
  }
  if (found->second.on && row != nullptr) *row = found->second.row;
  return found->second.on;
}

void audit_order_special(const char* name, const void* row) {
  // Handle -1 marks an operation that is not tied to an open row handle.
  FileAudit(name, 'S', 0, kOrderHeaderTable, -1, row);
}

const char* audit_note_msgid(char event, const char* name) {
  // The result lives in a static buffer that the next call overwrites: use or copy it before
  // asking for another id. Event 'C' gives "audnote_C".
  static char id[32];
  if (event == 'S') {
    std::snprintf(id, sizeof id, "auddesc_%s", name != nullptr ? name : "");
  } else {
    std::snprintf(id, sizeof id, "audnote_%c", event);
  }
  return id;
}

// Outside special events the letter plays no part: the id is the one for a drop or clear. The
// buffer is static, as in audit_note_msgid, but a separate one.
const char* audit_super_msgid(char event, const char* name) {
  static char id[32];
  if (event == 'S') {
    std::snprintf(id, sizeof id, "auddesc_%s", name != nullptr ? name : "");
  } else {
    std::snprintf(id, sizeof id, "audnote_B_S");
  }
  return id;
}

// The display text of the new or previous value of `column` in `row`.
std::string NotesValueText(const char* table_name, const fw::DbColumn& column, const char* row) {
  // Goes through a temporary value record so that the form shows a value as the value tables would
  // keep it, cut to the same width. The text is built in the new_value field for previous values
  // as well; the caller decides which it is by the row it passes. A null row leaves the field
  // zeroed.
  AuditValueRecord value{};
  std::snprintf(value.column_name, sizeof value.column_name, "%s", column.name.c_str());
  value.column_type = column.type;
  int kind = 0;
  audit_value_table(column, &kind, nullptr, nullptr);
  value.value_kind = kind;
  audit_copy_value(value.new_value, column, kind, row);
  char text[kAuditValueTextWidth + 1] = "";
  audit_notes_value_text(table_name, value, value.new_value, nullptr, text);
  return text;
}

bool audit_notes_entry(int table, int super, AuditNotesRecord* notes, const AuditEventRecord* event,
                       const AuditKeyRecord* key, const void* new_row, const void* old_row,
                       const char* column) {
  // Nobody can be asked for a note in an unattended run.
  if (fw::is_unattended()) return false;
  // Built before the form is opened, so its destructor restores the caller's application on every
  // return below, a failed open included.
  AuditFormContext context;
  const char* form = "Aaudit_notes_entry";
  const fw::DbDescription& description = *FileDbt(table);
  const std::string table_name = description.name;
  if (fw::openform(form) != 0) {
    fw::fpopmsg("aud_fail_form_notes", table_name.c_str(), nullptr);
    return false;
  }
  std::string heading;
  if (super) {
    const std::string inner = fw::fmsg(audit_super_msgid(event->audit_event, event->special_event),
                                       table_name.c_str(), nullptr);
    heading = fw::fmsg("audnote_super_start", inner.c_str(), nullptr);
  } else {
    heading = fw::fmsg(audit_note_msgid(event->audit_event, event->special_event),
                       table_name.c_str(), nullptr);
  }
  fw::putfield(form, "notes_event_desc", heading.c_str(), nullptr);
  // A row event inside a running super audit gets a second heading that names the enclosing
  // operation.
  if (!super && SuperAuditRef(table) != nullptr) {
    const std::string inner =
        fw::fmsg(audit_super_msgid(event->audit_event, event->special_event), nullptr);
    const std::string text = fw::fmsg("audnote_super_sub", inner.c_str(), nullptr);
    fw::putfield(form, "notes_super_desc", text.c_str(), nullptr);
  }
  // When notes are forced, key 1 is left out of the options shown and is also refused in the loop,
  // so the two places must agree.
  const bool forced = syskey_yes("AUFORCENOT", "00") != 0;
  const char* options =
      forced ? msg_join("2", "f9_accept", nullptr) : msg_join("1", "2", "f9_accept", nullptr);
  const char letter[2] = {event->audit_event, '\0'};
  fw::putfield(form, "table_name", table_name.c_str(), "audit_reference", event->audit_reference,
               "audit_event", letter, "options", options, nullptr);
  if (key != nullptr) {
    // The key's date columns are shown from their day numbers.
    AuditKeyRecord shown = *key;
    audit_notes_key_fields(form, &shown, "", description, true);
  }
  const char* notes_for = column != nullptr ? "notes_for_column"
                          : super           ? "notes_for_super"
                                            : "notes_for_row";
  fw::putfield(form, "notes_for", std::string(fw::fmsg(notes_for, column, nullptr)).c_str(),
               nullptr);
  const fw::DbColumn* changed = nullptr;
  if (column != nullptr && find_column(description, column, &changed, nullptr)) {
    const std::string value =
        NotesValueText(table_name.c_str(), *changed, static_cast<const char*>(new_row));
    fw::putfield(form, "column_value_:", std::string(fw::fmsg("column_value_:", nullptr)).c_str(),
                 "column_value", value.c_str(), nullptr);
    // Only a rewrite has a previous value to show beside the new one.
    if (event->audit_event == 'C' && old_row != nullptr) {
      const std::string previous =
          NotesValueText(table_name.c_str(), *changed, static_cast<const char*>(old_row));
      fw::putfield(form, "prev_column_value_:",
                   std::string(fw::fmsg("prev_column_value_:", nullptr)).c_str(),
                   "prev_column_value", previous.c_str(), nullptr);
    }
  }
  // Copied before the loop because audit_notes_get is given the whole record to fill; the code
  // checks below keep using the type the caller set.
  const std::string type = notes->notes_type;
  bool entered = false;
  for (;;) {
    // Repainted from `notes` on every pass, which is how a code picked with F2 reaches the form.
    audit_notes_head_fields(form, *notes, "");
    fw::allowkey(kKeyF1, kKeyF2, kKeyF9, 0);
    const int pressed = audit_notes_get(form, 1, 0, notes);
    fw::allowkey(0);
    if (pressed == kKeyF1) {
      if (forced) {
        fw::fpopmsg("invalid_fkey", nullptr);
        continue;
      }
      break;
    }
    if (pressed == kKeyF2) {
      // The selection works on a copy, and the record takes the code only when one was chosen.
      char code[11];
      std::snprintf(code, sizeof code, "%s", notes->notes_code);
      if (nacode_select(type.c_str(), code, nullptr)) {
        std::snprintf(notes->notes_code, sizeof notes->notes_code, "%s", code);
      }
      continue;
    }
    if (pressed == kKeyF9) {
      const std::string code = Trim(notes->notes_code, 10);
      // One of the three fields is enough to count as a note. Text without a code passes here and
      // is left to nacode_check to accept or refuse.
      if (code.empty() && Trim(notes->notes_text1, 60).empty() &&
          Trim(notes->notes_text2, 60).empty()) {
        fw::fpopmsg("blank_notes", nullptr);
        continue;
      }
      if (nacode_check(type.c_str(), notes->notes_code, 1, 1)) {
        entered = true;
        break;
      }
      continue;
    }
  }
  // Shared exit for abandon and accept. After an abandon `notes` may still hold what was typed, so
  // the caller must go by the result.
  fw::closform(form);
  fw::scrflush(1);
  return entered;
}

bool audit_notes_sub(const char* name, char event, int table) {
  if (fw::is_unattended()) return false;
  AuditFormContext context;
  const char* form = "Aaudit_notes_sub";
  if (fw::openform(form) != 0) {
    fw::fpopmsg("aud_fail_form_notes", table >= 0 ? FileDbt(table)->name.c_str() : "", nullptr);
    return false;
  }
  // For the program-wide super audit (negative table) there is no dictionary name, so the
  // description and the table name stay empty.
  std::string description;
  if (table >= 0) {
    const std::string table_name = FileDbt(table)->name;
    const std::string inner = fw::fmsg(audit_super_msgid(event, name), table_name.c_str(), nullptr);
    description = fw::fmsg("audnote_super_start", inner.c_str(), nullptr);
    fw::putfield(form, "table_name", table_name.c_str(), nullptr);
  }
  const char letter[2] = {event, '\0'};
  const char* reference = SuperAuditRef(table);
  fw::putfield(form, "notes_super_desc", description.c_str(), "audit_event", letter,
               "super_audit_ref", reference != nullptr ? reference : "", "options",
               msg_join("f1_abandon", "f9_accept", nullptr), nullptr);
  // Starts at "N", so accepting at once means no notes for the row events.
  char answer[2] = "N";
  bool chosen = false;
  for (;;) {
    fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
    fw::allowkey(kKeyF1, kKeyF9, 0);
    const int pressed = fw::getfield(form, 1, 0, "sub_audit_notes", answer, "Y1", nullptr);
    fw::allowkey(0);
    if (pressed == kKeyF1) break;
    // F9 with any other answer asks again; F1 leaves `chosen` false. The answer is just returned,
    // not stored in the super-audit block.
    if (pressed == kKeyF9 &&
        (answer[0] == 'Y' || answer[0] == 'N' || answer[0] == 'y' || answer[0] == 'n')) {
      chosen = answer[0] == 'Y' || answer[0] == 'y';
      break;
    }
  }
  fw::closform(form);
  fw::scrflush(1);
  return chosen;
}

// Blocks hung on table entries are not released here but by SetSuperAuditRef with null or
// audit_super_end.
void audit_notes_cleanup() {
  SpecialCache().clear();
  std::free(g_program_super);
  g_program_super = nullptr;
}

}  // namespace tp
