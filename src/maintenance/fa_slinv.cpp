/*
 * Keeps fixed-asset templates in step with the sales-invoice lines that name them: deleting,
 * saving, restoring or re-amounting them for one document. WalkLines reads the lines with their
 * extension, and the visitors just collect slot data; the templates are changed after the walk has
 * ended. Saving has to come before restoring, since the save table row, keyed by line and slot, is
 * the source a restore writes back. Routines that open a template handle close it again and leave
 * their own status in the error cell.
 */
#include "maintenance/fa_slinv.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/db.h"
#include "framework/globals.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "projects/fa_templates.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kKeySize = 128;
// The document key is the front part of the line key: the first 24 characters select a document's
// lines, and all 28 tell one line from another.
constexpr int kDocumentKeyLength = 24;
constexpr int kLineKeyLength = 28;
constexpr int kTempnoWidth = 10;
constexpr int kFlagWidth = 2;
// Where the extension definition keeps the slots when it cannot be asked.
constexpr int kDefaultFlagOffset = 222;
// The ten flags of 2 bytes come first: 222 + 10 * 2 = 242.
constexpr int kDefaultTempnoOffset = 242;

// The x offset of column `name` of extension table `ext_table` of `table`.
int ColumnOffset(int table, int ext_table, const char* name, int fallback) {
  // The fallback serves both when the table has no definition and when the definition lacks the
  // column.
  const FxContext* context = file_fx(table);
  if (context == nullptr) return fallback;
  for (const FxEntry& entry : context->entries) {
    if (entry.table != ext_table) continue;
    for (const FxColumn& column : entry.columns) {
      if (std::strcmp(column.name, name) == 0) return column.x_offset;
    }
  }
  return fallback;
}

// Takes the larger of the defined size and `at_least`, so a fixed-length copy of the saved
// extension fits even when the definition is missing or shorter.
size_t XSize(int table, size_t at_least) {
  const FxContext* context = file_fx(table);
  const size_t defined = context != nullptr ? static_cast<size_t>(context->x_size) : 0;
  return std::max(defined, at_least) + 16;
}

// A number may fill all 10 bytes without a NUL, so the length is bounded. An empty result means
// the slot names no template. Slots count from 0 here: slot 3 at the default offset starts at 242
// + 30 = 272.
std::string Tempno(const char* x, int slot) {
  const char* field = x + fa_slinv_tempno_offset() + kTempnoWidth * slot;
  std::string s(field, strnlen(field, kTempnoWidth));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

char Flag(const char* x, int slot) { return x[fa_slinv_flag_offset() + kFlagWidth * slot]; }

// Slot 2 is read at 982 + 16 = 998, which need not be aligned for a double, hence the copy.
double LineAmount(const char* row, int slot) {
  double value;
  std::memcpy(&value, row + fa_slinv::kLineAmounts + 8 * slot, sizeof value);
  return value;
}

// The key is always 32 characters: the line's part is padded with blanks to 28 and the slot
// number, counted from 1, is right-aligned in 4. Saving and restoring must build it the same way
// to meet on the same row.
std::string SaveKey(const char* row, int slot) {
  char key[kKeySize];
  std::snprintf(key, sizeof key, "%-28.28s%4d", std::string(row, kLineKeyLength).c_str(),
                slot + 1);
  return key;
}

// Reads the invoice lines of `handle` whose first `length` characters are
// those of `key`, with their fixed-asset extension, and hands each to
// `visit` (row, x).
void WalkLines(int handle, const char* key, int length,
               const std::function<void(char*, char*)>& visit, char* row_buffer = nullptr) {
  std::vector<char> own_row(fa_slinv::kInvoiceLength + 1024, '\0');
  char* row = row_buffer != nullptr ? row_buffer : own_row.data();
  std::vector<char> x(XSize(fa_slinv::kInvoiceTable, 0), '\0');
  // An empty key would match the lines of all documents, so callers must pass a real one.
  const std::string prefix(key, strnlen(key, static_cast<size_t>(length)));
  char position[kKeySize] = {};
  std::snprintf(position, sizeof position, "%s", prefix.c_str());
  file_select_ext(fa_slinv::kInvoiceTable, fa_slinv::kInvoiceExtTable, 0);
  // The direct read catches a line whose key is exactly the prefix; if there is none, the loop
  // goes on to the next key after it.
  bool read = readx(fa_slinv::kInvoiceTable, handle, 'D', 1, position, 0, row, x.data(), 0, 0,
                    0) >= 1;
  for (;;) {
    if (!read) {
      file_select_ext(fa_slinv::kInvoiceTable, fa_slinv::kInvoiceExtTable, 0);
      // Cleared before the read so that slots of the previous line cannot be taken for those of
      // this one.
      std::fill(x.begin(), x.end(), '\0');
      read = readx(fa_slinv::kInvoiceTable, handle, 'N', 1, position, 0, row, x.data(), 0, 0,
                   0) >= 1;
      if (!read) return;
    }
    // Lines come in key order, so the first one with another prefix ends the walk. It has already
    // been read into the row buffer by then.
    if (fw::_scomp(std::string(row, prefix.size()).c_str(), prefix.c_str()) != 0) return;
    visit(row, x.data());
    read = false;
  }
}

}  // namespace

// The offset is looked up once and kept for the life of the process, so the extension definition
// should be available before the first call; otherwise the default stays in use.
int fa_slinv_flag_offset() {
  static const int offset = ColumnOffset(fa_slinv::kInvoiceTable, fa_slinv::kInvoiceExtTable,
                                         "det_fa_flag", kDefaultFlagOffset);
  return offset;
}

int fa_slinv_tempno_offset() {
  static const int offset = ColumnOffset(fa_slinv::kInvoiceTable, fa_slinv::kInvoiceExtTable,
                                         "det_fa_tempno", kDefaultTempnoOffset);
  return offset;
}

int fa_slinv_delete(int inv_handle, char* row, const char* key, const char* company,
                    int key_length, int mode, int save_handle, int inv_handle2) {
  std::vector<std::string> doomed;
  WalkLines(
      inv_handle, key, key_length,
      [&](char* line, char* x) {
        // Lines with another asset letter keep their templates, whatever their flags say.
        if (std::toupper(static_cast<unsigned char>(line[fa_slinv::kAssetLetter])) != 'N') return;
        for (int slot = 0; slot < fa_slinv::kSlots; ++slot) {
          const std::string number = Tempno(x, slot);
          if (mode == 0 ? !number.empty() : Flag(x, slot) == 'y') doomed.push_back(number);
        }
      },
      row);
  for (const std::string& number : doomed) fa_template_delete(number.c_str(), company, 0);
  if (mode == -1 && save_handle > 0) {
    // Runs after the deletes, so a template number that is flagged "y" in one slot and "c" in
    // another ends up restored. The restore selects lines by the 24-character document key, not by
    // `key_length`.
    fa_slinv_restore(company, key, save_handle, inv_handle2);
  }
  return *fw::Geterrcode();
}

int fa_slinv_restore(const char* company, const char* key, int save_handle, int inv_handle) {
  int templates = -1;
  if (!fa_template_handle(&templates, 1, company, 1)) return *fw::Geterrcode();
  struct Restore {
    std::string number;
    std::vector<char> saved;
  };
  std::vector<Restore> work;
  WalkLines(inv_handle, key, kDocumentKeyLength, [&](char* line, char* x) {
    for (int slot = 0; slot < fa_slinv::kSlots; ++slot) {
      if (Flag(x, slot) != 'c') continue;
      std::vector<char> saved(fa_slinv::kSaveLength, '\0');
      std::string save_key = SaveKey(line, slot);
      // A slot without a saved copy is passed over, and its template stays as it is.
      if (ARead(save_handle, fw::kReadDirect, save_key.data(), 1, 0, saved.data(),
                fa_slinv::kSaveLength) >= 0) {
        work.push_back({Tempno(x, slot), std::move(saved)});
      }
    }
  });
  for (Restore& r : work) {
    std::vector<char> current(kFaTemplateLength + 1024, '\0');
    std::vector<char> x(XSize(kFaTemplateTable, fa_slinv::kSaveExtensionLength), '\0');
    // The saved extension goes into a larger zeroed buffer, because the table layer works with the
    // size in the definition, which may exceed the 116 bytes saved.
    std::memcpy(x.data(), r.saved.data() + fa_slinv::kSaveExtension,
                fa_slinv::kSaveExtensionLength);
    const char* templ = r.saved.data() + fa_slinv::kSaveTemplate;
    file_select_ext(kFaTemplateTable, fa_slinv::kTemplateExtTable, 0);
    // The row read into `current` is not used; the read decides between rewriting an existing
    // template and writing a deleted one anew.
    if (fa_template_read(templates, r.number.c_str(), current.data(), 1)) {
      file_select_ext(kFaTemplateTable, fa_slinv::kTemplateExtTable, 0);
      file_rewritex(kFaTemplateTable, 0, templates, templ, x.data(), nullptr, 0, 0);
    } else {
      file_select_ext(kFaTemplateTable, fa_slinv::kTemplateExtTable, 0);
      file_writex(kFaTemplateTable, 0, templates, templ, x.data(), 0, 0, 0);
    }
  }
  // Taken before the handle is closed and put back afterwards, so that closing cannot replace the
  // status the caller sees.
  const int status = *fw::Geterrcode();
  fa_close_handle(&templates);
  *fw::Geterrcode() = status;
  return status;
}

int fa_slinv_save(const char* company, int inv_handle, int save_handle, const char* key) {
  int templates = -1;
  if (!fa_template_handle(&templates, 1, company, 1)) return *fw::Geterrcode();
  std::vector<std::pair<std::string, std::string>> wanted;  // save key, template number
  WalkLines(inv_handle, key, kDocumentKeyLength, [&](char* line, char* x) {
    for (int slot = 0; slot < fa_slinv::kSlots; ++slot) {
      const std::string number = Tempno(x, slot);
      if (!number.empty()) wanted.emplace_back(SaveKey(line, slot), number);
    }
  });
  for (auto& [save_key, number] : wanted) {
    std::vector<char> templ(kFaTemplateLength + 1024, '\0');
    // A number whose template no longer exists has nothing to save.
    if (!fa_template_read(templates, number.c_str(), templ.data(), 1)) continue;
    std::vector<char> x(XSize(kFaTemplateTable, fa_slinv::kSaveExtensionLength), '\0');
    char template_key[kKeySize];
    // The template key uses the first 8 characters of the number, although the slot field is 10
    // wide.
    std::snprintf(template_key, sizeof template_key, "%-8.8s", number.c_str());
    file_select_ext(kFaTemplateTable, fa_slinv::kTemplateExtTable, 0);
    // Reads the template again, this time with its extension, so that both parts can be saved. The
    // lock from the first read is released right after, as nothing is changed here.
    file_readx(kFaTemplateTable, 0, templates, 'D', 1, template_key, 0, templ.data(), x.data(), 0,
               0, 0);
    fw::dbi_unlock(templates);
    std::vector<char> saved(fa_slinv::kSaveLength, '\0');
    // The read gets a copy of the key, as save_key is still needed to build the row.
    std::string probe = save_key;
    if (ARead(save_handle, fw::kReadDirect, probe.data(), 1, 0, saved.data(),
              fa_slinv::kSaveLength) >= 0) {
      // An existing copy is kept, so saving twice does not replace the earlier state with a
      // template changed in between.
      continue;
    }
    std::fill(saved.begin(), saved.end(), '\0');
    std::memcpy(saved.data(), save_key.c_str(), save_key.size());
    // The template has the 500 bytes from 34 up to 534; the extension follows with 116 and ends at
    // the row length of 650.
    std::memcpy(saved.data() + fa_slinv::kSaveTemplate, templ.data(), kFaTemplateLength);
    std::memcpy(saved.data() + fa_slinv::kSaveExtension, x.data(),
                fa_slinv::kSaveExtensionLength);
    AWrite(save_handle, saved.data(), fa_slinv::kSaveLength, 0);
  }
  const int status = *fw::Geterrcode();
  fa_close_handle(&templates);
  *fw::Geterrcode() = status;
  return status;
}

int fa_slinv_amounts(const char* company, int inv_handle, int save_handle, const char* key) {
  int templates = -1;
  if (!fa_template_handle(&templates, 1, company, 1)) return *fw::Geterrcode();
  std::vector<std::pair<std::string, double>> wanted;  // template number, line amount
  WalkLines(inv_handle, key, kDocumentKeyLength, [&](char* line, char* x) {
    for (int slot = 0; slot < fa_slinv::kSlots; ++slot) {
      const std::string number = Tempno(x, slot);
      if (!number.empty()) wanted.emplace_back(number, LineAmount(line, slot));
    }
  });
  // The status of the first template that could not be rewritten or restored
  // wins over the last operation's: a later success must not hide it.
  int failed = 0;
  // Amounts are applied in line and slot order, so a number named by two slots ends with the
  // amount of the later one.
  for (const auto& [number, amount] : wanted) {
    std::vector<char> templ(kFaTemplateLength + 1024, '\0');
    if (fa_template_read(templates, number.c_str(), templ.data(), 1)) {
      double current;
      std::memcpy(&current, templ.data() + kFaTemplateAmount, sizeof current);
      // An unchanged amount is not rewritten, but the lock taken by the read must then be released
      // explicitly.
      if (current != amount) {
        std::memcpy(templ.data() + kFaTemplateAmount, &amount, sizeof amount);
        const int rewritten = ARewrite(templates, templ.data(), kFaTemplateLength, 0);
        if (rewritten < 0 && failed == 0) failed = rewritten;
      } else {
        fw::dbi_unlock(templates);
      }
    } else if (*fw::Geterrcode() == fw::kStatusMissing && save_handle > 0) {
      const int restored = fa_template_restore(company, number.c_str(), save_handle);
      if (restored < 0 && failed == 0) failed = restored;
    }
  }
  const int status = failed < 0 ? failed : *fw::Geterrcode();
  fa_close_handle(&templates);
  *fw::Geterrcode() = status;
  return status;
}

void fa_tempno_show(const char* form, const char* x) {
  for (int slot = 0; slot < fa_slinv::kSlots; ++slot) {
    // Empty slots are put as well, which clears numbers left on the form by the line shown before.
    fw::putarray(form, "fa_tempno", slot + 1, Tempno(x, slot).c_str());
  }
}

void fa_tempno_cell(char* text) {
  // One remembered number is shared by all callers. Until a non-blank text has been seen it is
  // empty, and a blank text then becomes empty too.
  static char cell[kTempnoWidth + 1] = "";
  if (fw::clplen(text) != 0) {
    std::snprintf(cell, sizeof cell, "%s", text);
  } else {
    std::snprintf(text, kTempnoWidth + 1, "%s", cell);
  }
}

}  // namespace tp
