#include "table/extension_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "extensions/fx_definition.h"
#include "foundation/linkedlist.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "table/audit_hook.h"
#include "table/catalogue.h"
#include "table/dict_helpers.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// The extension table that never rolls into its main table ("stquea.m").
constexpr int kNeverRolledTable = 448;
// Characters of the main key text shown with "write_ext_failed".
constexpr int kFailedKeyShown = 50;
// The slot extension rows are read and written through, and the one used
// for whole-table work (pending clear-down).
constexpr int kExtensionSlot = 2;
constexpr int kWholeTableSlot = 0;

// The contexts built this run, owned here; the catalogue entries point at
// them.
std::vector<std::unique_ptr<FxContext>>& Contexts() {
  static std::vector<std::unique_ptr<FxContext>> contexts;
  return contexts;
}

void FreeContexts() {
  for (const std::unique_ptr<FxContext>& context : Contexts()) {
    filedef& entry = filedef_entry(context->table);
    if (entry.fxi == context.get()) entry.fxi = nullptr;
  }
  Contexts().clear();
}

// The offset and length of the table's primary key in its rows.
void PrimaryKeySpan(int table, int* offset, int* length) {
  PrimaryKeyProperties(*FileDbt(table), offset, length, nullptr);
}

[[noreturn]] void AbortWithName(const char* text, int table) {
  fw::aborterr((std::string(text) + FileName(table)).c_str());
}

bool IsRowkeyFirst(const FxContext& context, const FxEntry& entry) {
  return context.rowkey != 0 && &entry == &context.entries.front();
}

// The size checks of the three x operations, made when the first entry
// that needs the x struct is handled.
class XSizeCheck {
 public:
  XSizeCheck(const FxContext& context, int x_size, const char* operation)
      : context_(context), x_size_(x_size), operation_(operation) {}
  void Check() {
    if (checked_) return;
    checked_ = true;
    if (x_size_ != 0 && x_size_ != context_.x_size) {
      AbortWithName(
          (std::string(operation_) + " : size of x struct differs from definition for ").c_str(),
          context_.table);
    }
  }

 private:
  const FxContext& context_;
  int x_size_;
  const char* operation_;
  bool checked_ = false;
};

// Copies `length` bytes from `outer` to `inner` for direction 'I', from
// `inner` to `outer` for 'O'.
void MoveBytes(char direction, char* inner, char* outer, size_t length) {
  if (direction == 'I') {
    std::memcpy(inner, outer, length);
  } else {
    std::memcpy(outer, inner, length);
  }
}

// Copies the entry's roll columns: 'I' from a full main disk row into the
// entry's row buffer, 'O' from the row buffer into the full disk row.
void RollCopy(FxEntry& entry, char direction, char* disk_row) {
  for (const FxRollColumn& column : entry.roll_columns) {
    MoveBytes(direction, entry.row_buffer.data() + column.row_offset, disk_row + column.main_offset,
              static_cast<size_t>(column.length));
  }
}

// Moves an entry's columns between its row buffer and the x struct ('I'
// into the x struct, 'O' out of it); on 'O' an entry that is not rolled gets
// the main key text of `record` at its key offset. The ROWKEY first entry
// then copies the whole row (with the copy flag) and runs the keys function;
// last the entry's transfer hook.
void Transfer(const FxContext& context, FxEntry& entry, void* x, char direction,
              const void* record) {
  char* row = entry.row_buffer.data();
  char* block = static_cast<char*>(x);
  for (const FxColumn& column : entry.columns) {
    MoveBytes(direction, block + column.x_offset, row + column.row_offset,
              static_cast<size_t>(column.length));
  }
  if (direction == 'O' && entry.rolled == 0 && record != nullptr) {
    char key[kFxKeyTextSize];
    fx_main_key_text(context, record, key);
    const size_t room = entry.row_buffer.size() - static_cast<size_t>(entry.key_offset);
    std::memcpy(row + entry.key_offset, key, std::min(std::strlen(key), room));
  }
  if (IsRowkeyFirst(context, entry)) {
    if (context.copy_flag != 0) {
      MoveBytes(direction, block, row, static_cast<size_t>(context.main_length));
    }
    if (context.keys_function != nullptr) context.keys_function(row, x, direction, 0);
  }
  if (entry.transfer_hook != nullptr) entry.transfer_hook(row, x, direction);
}

// Fills the entry's row buffer with its defaults. False when it has none.
bool FillDefaults(FxEntry& entry) {
  if (entry.defaults == nullptr) return false;
  std::fill(entry.row_buffer.begin(), entry.row_buffer.end(), '\0');
  entry.defaults(entry.row_buffer.data());
  return true;
}

// How many bytes of the caller's main row travel in the roll buffer: the
// definition's main length, never more than the roll buffer nor than a
// main size the caller gives (a ROWKEY record is the first entry's buffer).
size_t CallersPart(const FxContext& context, int main_size) {
  size_t length = std::min(static_cast<size_t>(context.main_length), context.roll_buffer.size());
  if (context.rowkey == 0 && main_size > 0)
    length = std::min(length, static_cast<size_t>(main_size));
  return length;
}

// The buffers of one x operation on a main table.
//  - record: the caller's main row, or the ROWKEY first entry's buffer;
//  - disk: the row handed to the framework: the roll buffer when there is
//    one, else the record; a caller's row shorter than the record length is
//    padded in a copy, so that the layer never reads or writes past it;
//  - length: the caller's main size when given and there is no roll buffer,
//    else the record length.
class MainRow {
 public:
  MainRow(FxContext& context, const void* main_row, int main_size)
      : context_(context), reclen_(file_reclen(context.table)), main_size_(main_size) {
    record_ = context.rowkey != 0 ? context.entries.front().row_buffer.data()
                                  : static_cast<char*>(const_cast<void*>(main_row));
    const bool rolled = !context.roll_buffer.empty();
    caller_length_ = main_size > 0 && !rolled ? main_size : reclen_;
    if (rolled) {
      disk_ = context.roll_buffer.data();
    } else if (caller_length_ < reclen_) {
      padded_.assign(static_cast<size_t>(reclen_), '\0');
      if (record_ != nullptr)
        std::memcpy(padded_.data(), record_, static_cast<size_t>(caller_length_));
      disk_ = padded_.data();
    } else {
      disk_ = record_;
    }
  }
  char* record() const { return record_; }
  char* disk() const { return disk_; }
  int length() const { return std::max(caller_length_, reclen_); }
  // After a read: hands the caller's part of the disk row to the record.
  void Deliver() {
    if (record_ == nullptr) return;
    if (!context_.roll_buffer.empty()) {
      std::memcpy(record_, disk_, CallersPart(context_, main_size_));
    } else if (disk_ != record_) {
      std::memcpy(record_, disk_, static_cast<size_t>(caller_length_));
    }
  }

 private:
  FxContext& context_;
  int reclen_;
  int main_size_;
  int caller_length_;
  char* record_;
  char* disk_;
  std::vector<char> padded_;
};

// Prepares the rolled entries before a write (`rewrite` false) or rewrite:
// the roll buffer starts from the caller's main row; selected entries take
// their columns from the x struct; the others their defaults (write) or the
// values of the handle's current-row copy (rewrite).
void PrepareRolled(FxContext& context, int handle, const void* main_row, const void* x,
                   int main_size, bool rewrite) {
  std::vector<char>& roll = context.roll_buffer;
  if (!roll.empty()) {
    std::fill(roll.begin(), roll.end(), '\0');
    if (context.rowkey == 0 && main_row != nullptr) {
      std::memcpy(roll.data(), main_row, CallersPart(context, main_size));
    }
  }
  const void* record = context.rowkey != 0 ? context.entries.front().row_buffer.data() : main_row;
  for (FxEntry& entry : context.entries) {
    if (entry.rolled == 0 || entry.row_buffer.empty()) continue;
    if (x != nullptr && entry.selected != 0) {
      Transfer(context, entry, const_cast<void*>(x), 'O', record);
    } else if (!rewrite) {
      if (!FillDefaults(entry)) continue;
    } else {
      char* current = handle_current_row(handle, nullptr);
      if (current == nullptr)
        fw::aborterr(fw::fmsg("fx_no_row_rewrite", FileName(context.table), nullptr));
      RollCopy(entry, 'I', current);
    }
    if (roll.empty()) continue;
    RollCopy(entry, 'O', roll.data());
    if (IsRowkeyFirst(context, entry)) {
      std::memcpy(roll.data(), entry.row_buffer.data(),
                  std::min({static_cast<size_t>(context.main_length), roll.size(),
                            entry.row_buffer.size()}));
    }
  }
}

// An extension row that a write could not store.
void ShowWriteFailed(const FxEntry& entry, const char* key) {
  const std::string shown(key, strnlen(key, kFailedKeyShown));
  fw::fpopmsg("write_ext_failed", FileName(entry.table), shown.c_str(), nullptr);
}

// Reads one entry's extension row into the x struct (see readx).
void ReadEntry(FxContext& context, FxEntry& entry, void* x, const char* record,
               int pending_clrdwn) {
  bool found = true;
  if (IsRowkeyFirst(context, entry)) {
    // The main read filled its buffer.
  } else if (entry.rolled != 0) {
    RollCopy(entry, 'I', context.roll_buffer.data());
  } else {
    char key[kFxKeyTextSize];
    fx_main_key_text(context, record, key);
    const int slot = pending_clrdwn ? kWholeTableSlot : kExtensionSlot;
    found = FileReadDisk(entry.table, file_handle(entry.table, slot), 'D', 1, key, 0,
                         entry.row_buffer.data(), static_cast<int>(entry.row_buffer.size()),
                         pending_clrdwn != 0 && entry.active != 0) != 0;
    if (!found) found = FillDefaults(entry);
  }
  if (found) Transfer(context, entry, x, 'I', record);
}

// Stores one entry's extension row after a write (`rewrite` false: a new
// row) or a rewrite (the row found under `lookup_key`, else a new row).
// Returns 0 when stored, else the failed write's status.
int StoreEntry(FxContext& context, FxEntry& entry, const void* x, const void* record, bool rewrite,
                int write_flag, const char* lookup_key) {
  std::fill(entry.row_buffer.begin(), entry.row_buffer.end(), '\0');
  Transfer(context, entry, const_cast<void*>(x), 'O', record);
  const int handle = file_handle(entry.table, kExtensionSlot);
  const int length = static_cast<int>(entry.row_buffer.size());
  char key[kFxKeyTextSize];
  fx_main_key_text(context, record, key);
  bool stored;
  int status = 0;
  if (!rewrite) {
    stored = file_write_disk(entry.table, handle, entry.row_buffer.data(), length, write_flag);
    status = *fw::Geterrcode();
  } else {
    // The framework rewrites only a row read with lock.
    char found_key[kFxKeyTextSize];
    std::snprintf(found_key, sizeof found_key, "%s", lookup_key != nullptr ? lookup_key : key);
    std::vector<char> existing(entry.row_buffer.size());
    if (FileReadDisk(entry.table, handle, 'D', 1, found_key, 1, existing.data(), length, 0)) {
      stored = file_rewrite_disk(entry.table, handle, entry.row_buffer.data(), length);
      status = *fw::Geterrcode();
      if (!stored) fw::dbi_unlock(handle, 0);
    } else {
      stored = file_write_disk(entry.table, handle, entry.row_buffer.data(), length, 1);
      status = *fw::Geterrcode();
    }
  }
  if (stored) return 0;
  ShowWriteFailed(entry, key);
  return status < 0 ? status : fw::kStatusError;
}

// writex and rewritex (see their contracts).
int WriteMain(int table, int handle, const void* main_row, const void* x, int write_flag,
              const char* old_key, int main_size, int x_size, bool rewrite) {
  FxContext& context = *Fxi(table);
  if (context.rowkey != 0) {
    std::vector<char>& first = context.entries.front().row_buffer;
    std::fill(first.begin(), first.end(), '\0');
  }
  PrepareRolled(context, handle, main_row, x, main_size, rewrite);
  MainRow main(context, main_row, main_size);
  int result = rewrite
                   ? file_rewrite_disk(table, handle, main.disk(), main.length())
                   : file_write_disk(table, handle, main.disk(), main.length(), write_flag);
  int status = *fw::Geterrcode();
  if (x != nullptr && (result != 0 || rewrite)) {
    XSizeCheck size_check(context, x_size, rewrite ? "rewritex" : "writex");
    for (FxEntry& entry : context.entries) {
      if (entry.selected == 0 || entry.rolled != 0 || entry.row_buffer.empty()) continue;
      size_check.Check();
      const int failed = StoreEntry(context, entry, x, main.record(), rewrite, write_flag, old_key);
      // A row whose extension columns were not stored is not written as
      // asked: the caller learns it (and rolls its transaction back) instead
      // of going on with the columns another row left under the key.
      if (failed != 0 && result != 0) {
        result = 0;
        status = failed;
      }
    }
  }
  *fw::Geterrcode() = status;
  fx_clear_selections(table);
  audit_new_record_end();
  return result;
}

int SlotOrHandle(int table, int slot, int handle) {
  return handle == -1 ? file_handle(table, slot) : handle;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration

FxEntry* FXInit(FxContext* context, int x_size, int main_length, llist* column_list) {
  context->x_size = x_size;
  context->main_length = main_length;
  context->entries.assign(static_cast<size_t>(std::max(context->entry_count, 0)), FxEntry{});
  *column_list = llist{.record_size = kFxColumnRecordSize,
                       .key0_rule = 'U',
                       .key_count = 1,
                       .key_offset = {0},
                       .key_length = {kFxColumnNameLength}};
  ll_create(column_list);
  return context->entries.empty() ? nullptr : context->entries.data();
}

void fx_set_rowkey(FxContext* context, int copy_flag, FxKeysFunction keys_function) {
  context->rowkey = -1;
  context->copy_flag = copy_flag;
  context->keys_function = keys_function;
  if (context->entries.empty()) return;
  FxEntry& first = context->entries.front();
  first.sticky = 1;
  first.selected = 1;
  first.rolled = -1;
}

void FXDisk(FxContext* context, FxEntry* entry, int table, int active) {
  entry->table = table;
  entry->active = active;
  if (active == 0 && !syskey_yes("FILEXROLL", "00")) return;
  if (IsRowkeyFirst(*context, *entry)) {
    // The disk row of the main table; never shorter than its record, which
    // the framework reads and writes whole.
    const int length = std::max(context->main_length, file_reclen(context->table));
    entry->row_buffer.assign(static_cast<size_t>(length), '\0');
    return;
  }
  int key_length = 0;
  PrimaryKeySpan(table, &entry->key_offset, &key_length);
  if (table != kNeverRolledTable) {
    const fw::DbDescription& extension = *FileDbt(table);
    const fw::DbDescription& main = *FileDbt(context->table);
    const fw::DbKey* primary = PrimaryKeyDef(extension, "FXDisk");
    std::vector<FxRollColumn> rolls;
    for (size_t i = 0; i < extension.columns.size(); ++i) {
      const fw::DbColumn& column = extension.columns[i];
      if (KeyHasColumn(column.name.c_str(), *primary, extension)) continue;
      const fw::DbColumn* in_main = nullptr;
      if (!find_column(main, column.name.c_str(), &in_main, nullptr)) {
        if (rolls.empty()) continue;
        fw::aborterr(
            fw::fmsg("fx_roll_incomplete", FileName(context->table), FileName(table), nullptr));
      }
      rolls.push_back(
          FxRollColumn{std::min(column.length, in_main->length), column.offset, in_main->offset});
    }
    if (!rolls.empty()) {
      entry->rolled = -1;
      entry->roll_columns = std::move(rolls);
      if (context->roll_buffer.empty()) {
        context->roll_buffer.assign(static_cast<size_t>(file_reclen(context->table)), '\0');
      }
    }
  }
  if (active != 0 || entry->rolled != 0) {
    entry->row_buffer.assign(static_cast<size_t>(file_reclen(table)), '\0');
  }
}

void fx_add_column(llist* column_list, const char* name, const void* x_member, const void* x_struct,
                   const void* row_member, const void* row, int length, int table) {
  char record[kFxColumnRecordSize] = {};
  std::snprintf(record, kFxColumnNameLength + 1, "%s", name);
  const int offsets[3] = {
      length,
      static_cast<int>(static_cast<const char*>(x_member) - static_cast<const char*>(x_struct)),
      static_cast<int>(static_cast<const char*>(row_member) - static_cast<const char*>(row))};
  std::memcpy(record + kFxColumnNameLength + 1, offsets, sizeof offsets);
  if (!ll_write_if_new(column_list, record)) {
    char text[96];
    std::snprintf(text, sizeof text, "Extension file %d : duplicate column name %s", table, record);
    fw::aborterr(text);
  }
}

void TransferFXCols(FxEntry* entry, llist* column_list) {
  entry->columns.clear();
  char record[kFxColumnRecordSize];
  for (int found = ll_read_k0(column_list, 'F', record); found;
       found = ll_read_k0(column_list, 'N', record)) {
    FxColumn column;
    std::memcpy(column.name, record, sizeof column.name);
    int values[3];
    std::memcpy(values, record + kFxColumnNameLength + 1, sizeof values);
    column.length = values[0];
    column.x_offset = values[1];
    column.row_offset = values[2];
    entry->columns.push_back(column);
  }
  ll_clear(column_list);
}

// ---------------------------------------------------------------------------
// Contexts and selections

FxContext* Fxi(int table) {
  filedef& entry = filedef_entry(table);
  if (entry.fxi != nullptr) return static_cast<FxContext*>(entry.fxi);
  const int status = *fw::Geterrcode();
  if (Contexts().empty()) fw::onfinish(1, FreeContexts);
  Contexts().push_back(std::make_unique<FxContext>());
  FxContext* context = Contexts().back().get();
  context->table = table;
  FXDefinition(table, context);
  if ((context->rowkey == 0 && context->active_count > 0) || context->active_count > 1) {
    PrimaryKeySpan(table, &context->key_offset, &context->key_length);
  }
  entry.fxi = context;
  *fw::Geterrcode() = status;
  return context;
}

FxContext* file_fx(int table) { return FileExtensionsDefined(table) ? Fxi(table) : nullptr; }

int fx_active_count(int table) {
  const FxContext* context = file_fx(table);
  if (context == nullptr) return 0;
  return context->active_count - (context->rowkey != 0 ? 1 : 0);
}

int file_open_ext_handles(int table) {
  FxContext* fx = file_fx(table);
  if (fx == nullptr) return 0;
  int failed = 0;
  for (const FxEntry& entry : fx->entries) {
    if (entry.active == 0 || entry.rolled != 0) continue;
    if (file_handle(entry.table, kExtensionSlot) < 0) ++failed;
  }
  return failed;
}

int file_select_ext(int table, int ext_table, int /*unused*/) {
  if (FxContext* context = file_fx(table)) {
    for (FxEntry& entry : context->entries) {
      if (entry.active != 0 && (ext_table == -1 || entry.table == ext_table)) entry.selected = 1;
    }
  }
  return 1;
}

void fx_clear_selections(int table) {
  FxContext* context = static_cast<FxContext*>(filedef_entry(table).fxi);
  if (context == nullptr) return;
  for (FxEntry& entry : context->entries) {
    if (entry.sticky == 0) entry.selected = 0;
  }
}

void SaveSelected(int table, FxSelection* copy) {
  copy->clear();
  if (const FxContext* context = file_fx(table)) {
    for (const FxEntry& entry : context->entries) copy->push_back(entry.selected);
  }
}

void restore_selected(int table, const FxSelection& copy) {
  FxContext* context = file_fx(table);
  if (context == nullptr) return;
  const size_t count = std::min(copy.size(), context->entries.size());
  for (size_t i = 0; i < count; ++i) context->entries[i].selected = copy[i];
}

char* fx_main_key_text(const FxContext& context, const void* main_row, char* output) {
  output[0] = '\0';
  if (main_row == nullptr) return output;
  if (context.main_key_function != nullptr) {
    std::snprintf(output, kFxKeyTextSize, "%s",
                  context.main_key_function(static_cast<const char*>(main_row)));
    return output;
  }
  const size_t length = std::min(static_cast<size_t>(std::max(context.key_length, 0)),
                                 static_cast<size_t>(kFxKeyTextSize - 1));
  std::memcpy(output, static_cast<const char*>(main_row) + context.key_offset, length);
  output[length] = '\0';
  return output;
}

// ---------------------------------------------------------------------------
// Row operations

int readx(int table, int handle, char mode, int key_index, char* key, int lock, void* main_row,
          void* x, int pending_clrdwn, int main_size, int x_size) {
  FxContext& context = *Fxi(table);
  MainRow main(context, main_row, main_size);
  char local_key[kFxKeyTextSize] = {};
  if (key != nullptr) {
    std::snprintf(local_key, kMaxKeyLength + 1, "%s", key);
  } else if (context.rowkey != 0 && mode == 'D' && x != nullptr) {
    // A ROWKEY record read without a key: the key its keys function builds
    // from the record.
    if (context.keys_function == nullptr) fw::aborterr("Read with ROWKEY but no keysfunc");
    fx_rowkey_key_text(table, x, key_index, local_key);
  }
  const int result = FileReadDisk(table, handle, mode, key_index, local_key, lock, main.disk(),
                                  main.length(), pending_clrdwn);
  const int status = *fw::Geterrcode();
  if (result != 0) {
    main.Deliver();
    if (x != nullptr) {
      const int size = x_size != 0 ? x_size : context.x_size;
      std::memset(x, 0, static_cast<size_t>(std::max(size, 0)));
      XSizeCheck size_check(context, x_size, "readx");
      for (FxEntry& entry : context.entries) {
        const bool wanted = entry.selected != 0 || (pending_clrdwn != 0 && entry.active != 0);
        if (!wanted || entry.row_buffer.empty()) continue;
        size_check.Check();
        ReadEntry(context, entry, x, main.record(), pending_clrdwn);
      }
    }
    if (mode != 'D' && key != nullptr) {
      const fw::DbDescription* description = FileDbt(table);
      const size_t index = static_cast<size_t>(std::max(key_index, 1) - 1);
      const size_t length = index < description->keys.size()
                                ? static_cast<size_t>(description->keys[index].length)
                                : std::strlen(local_key);
      std::memcpy(key, local_key, std::min(length, sizeof local_key - 1));
      key[std::min(length, sizeof local_key - 1)] = '\0';
    }
  }
  *fw::Geterrcode() = status;
  fx_clear_selections(table);
  return result;
}

int rewritex(int table, int handle, const void* main_row, const void* x, const char* old_key,
             int main_size, int x_size) {
  return WriteMain(table, handle, main_row, x, 0, old_key, main_size, x_size, true);
}

int writex(int table, int handle, const void* main_row, const void* x, int write_flag,
           int main_size, int x_size) {
  return WriteMain(table, handle, main_row, x, write_flag, nullptr, main_size, x_size, false);
}

int erasex_rows(int table, int handle, const char* key, int delete_main) {
  FxContext& context = *Fxi(table);
  const int result = delete_main != 0 ? file_erase_disk(table, handle) : 0;
  const int status = *fw::Geterrcode();
  if (delete_main != 0 && result == 0) {
    // The main row stays: so do its extension rows.
  } else if (key == nullptr) {
    fw::fpopmsg("fx_no_key_erase", FileName(table), nullptr);
  } else {
    for (FxEntry& entry : context.entries) {
      if (entry.active == 0 || entry.rolled != 0 || entry.row_buffer.empty()) continue;
      const int ext_handle = file_handle(entry.table, kExtensionSlot);
      char lookup[kFxKeyTextSize];
      std::snprintf(lookup, sizeof lookup, "%s", key);
      if (FileReadDisk(entry.table, ext_handle, 'D', 1, lookup, 1, entry.row_buffer.data(),
                       static_cast<int>(entry.row_buffer.size()), 0)) {
        file_erase_disk(entry.table, ext_handle);
      }
    }
  }
  *fw::Geterrcode() = status;
  fx_clear_selections(table);
  audit_new_record_end();
  return result;
}

int file_readx(int table, int slot, int handle, char mode, int key_index, char* key, int lock,
               void* main_row, void* x, int pending_clrdwn, int main_size, int x_size) {
  return readx(table, SlotOrHandle(table, slot, handle), mode, key_index, key, lock, main_row, x,
               pending_clrdwn, main_size, x_size);
}

int file_rewritex(int table, int slot, int handle, const void* main_row, const void* x,
                  const char* old_key, int main_size, int x_size) {
  return rewritex(table, SlotOrHandle(table, slot, handle), main_row, x, old_key, main_size,
                  x_size);
}

int file_writex(int table, int slot, int handle, const void* main_row, const void* x,
                int write_flag, int main_size, int x_size) {
  return writex(table, SlotOrHandle(table, slot, handle), main_row, x, write_flag, main_size,
                x_size);
}

int file_erasex(int table, int slot, int handle, const char* key, int delete_main) {
  return erasex_rows(table, SlotOrHandle(table, slot, handle), key, delete_main);
}

// ---------------------------------------------------------------------------
// The catalogue path of the row operations

bool fx_row_path(int table) {
  const FxContext* context = file_fx(table);
  return context != nullptr && (context->rowkey != 0 || !context->roll_buffer.empty());
}

int fx_record_length(const FxContext& context) {
  if (context.rowkey != 0) {
    return context.record_length > 0 ? std::min(context.record_length, context.x_size)
                                     : context.x_size;
  }
  return static_cast<int>(CallersPart(context, 0));
}

int fx_read_row(int table, int handle, char mode, int key_index, char* key, int lock, void* row,
                int pending_clrdwn) {
  const FxContext& context = *Fxi(table);
  if (context.rowkey == 0) {
    return readx(table, handle, mode, key_index, key, lock, row, nullptr, pending_clrdwn, 0, 0);
  }
  if (key == nullptr && context.keys_function == nullptr) {
    fw::aborterr("Read with ROWKEY but no keysfunc");
  }
  // The whole x struct is read into a block of its own; the caller's record
  // is its leading part, without the further extension tables' columns.
  std::vector<char> x(static_cast<size_t>(std::max(context.x_size, 1)), '\0');
  if (key == nullptr && mode == 'D') {
    std::memcpy(x.data(), row, static_cast<size_t>(fx_record_length(context)));
  }
  const int result =
      readx(table, handle, mode, key_index, key, lock, nullptr, x.data(), pending_clrdwn, 0, 0);
  if (result != 0) std::memcpy(row, x.data(), static_cast<size_t>(fx_record_length(context)));
  return result;
}

namespace {

// The caller's ROWKEY record as a whole x struct (the further extension
// tables' columns zero), with only the table itself selected: the plain
// writes move the record and never the extension rows.
std::vector<char> RecordAsX(int table, const FxContext& context, const void* row) {
  std::vector<char> x(static_cast<size_t>(std::max(context.x_size, 1)), '\0');
  std::memcpy(x.data(), row, static_cast<size_t>(fx_record_length(context)));
  fx_clear_selections(table);
  return x;
}

}  // namespace

int fx_rewrite_row(int table, int handle, const void* row) {
  const FxContext& context = *Fxi(table);
  char old_key[kFxKeyTextSize];
  const char* lookup = nullptr;
  const char* current = handle_current_row(handle, nullptr);
  if (current != nullptr && fx_active_count(table) > 0) {
    lookup = fx_main_key_text(context, current, old_key);
  }
  if (context.rowkey != 0) {
    const std::vector<char> x = RecordAsX(table, context, row);
    return rewritex(table, handle, nullptr, x.data(), lookup, 0, 0);
  }
  return rewritex(table, handle, row, nullptr, lookup, 0, 0);
}

int fx_write_row(int table, int handle, const void* row, int write_flag) {
  const FxContext& context = *Fxi(table);
  if (context.rowkey != 0) {
    const std::vector<char> x = RecordAsX(table, context, row);
    return writex(table, handle, nullptr, x.data(), write_flag, 0, 0);
  }
  return writex(table, handle, row, nullptr, write_flag, 0, 0);
}

int fx_delete_row(int table, int handle) {
  char key[kFxKeyTextSize];
  const char* current = handle_current_row(handle, nullptr);
  const char* lookup = current != nullptr ? fx_main_key_text(*Fxi(table), current, key) : nullptr;
  return erasex_rows(table, handle, lookup, -1);
}

bool fx_rowkey_key_text(int table, const void* row, int key_index, char* output) {
  const FxContext* context = file_fx(table);
  if (context == nullptr || context->rowkey == 0 || context->keys_function == nullptr) {
    return false;
  }
  const fw::DbDescription* description = FileDbt(table);
  std::vector<char> disk(static_cast<size_t>(std::max(context->main_length, file_reclen(table))),
                         '\0');
  const char* text = context->keys_function(disk.data(), const_cast<void*>(row), 'O', key_index);
  if (text == nullptr) text = disk.data();
  const size_t index = static_cast<size_t>(std::max(key_index, 1) - 1);
  size_t length = index < description->keys.size()
                      ? static_cast<size_t>(description->keys[index].length)
                      : std::strlen(text);
  const std::less<const char*> before;
  const bool in_row = !before(text, disk.data()) && before(text, disk.data() + disk.size());
  const size_t room = in_row ? disk.size() - static_cast<size_t>(text - disk.data())
                             : strnlen(text, kFxKeyTextSize - 1);
  length = std::min({length, static_cast<size_t>(kFxKeyTextSize - 1), room});
  std::memcpy(output, text, length);
  output[length] = '\0';
  return true;
}

}  // namespace tp
