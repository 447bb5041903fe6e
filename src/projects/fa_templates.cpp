/*
 * Reads, stores, copies, deletes and numbers fixed-asset templates, and keeps them in step with
 * the ten template lines of the purchase rows. The functions for one template open a handle, read
 * the row by its key, change it and close. Those for an invoice walk the purchase rows through
 * InvoiceRows, collect what they need, and write or delete after the walk. Copies in the work file
 * have two kinds of key: "temp" with the template number, or the purchase key with the line index.
 * A copy is found again only through the same kind, and a later save does not replace it.
 */
#include "projects/fa_templates.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "projects/fa_assets.h"
#include "projects/fa_common.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

using namespace fa_detail;

namespace {

// Where each extension column lies in the x struct of fatemp.m.
struct ExtColumn {
  const char* name;
  // Offset handed to XOffset together with the name. The fallbacks in the table are running sums
  // of the widths: 0 + 4 = 4, 4 + 16 = 20, and so on up to 114 + 2 = 116, the minimum size used in
  // NewX.
  int fallback;
  size_t member;
  // Bytes copied raw in both directions, so it must not exceed the size of the struct member.
  size_t width;
};

// A new extension column needs a row here to be carried both ways, since ExtFromX and XFromExt
// loop over this table and nothing else.
const ExtColumn kExtColumns[] = {
    {"fat_module", 0, offsetof(FaTemplateExt, module), 4},
    {"fat_orderkey", 4, offsetof(FaTemplateExt, orderkey), 16},
    {"fat_approved", 20, offsetof(FaTemplateExt, approved), 2},
    {"fat_disp_date", 22, offsetof(FaTemplateExt, disp_date), 10},
    {"fat_proceeds", 32, offsetof(FaTemplateExt, proceeds), 8},
    {"fat_contract", 40, offsetof(FaTemplateExt, contract), 16},
    {"fat_system", 56, offsetof(FaTemplateExt, system), 12},
    {"fat_component", 68, offsetof(FaTemplateExt, component), 12},
    {"fat_model_no", 80, offsetof(FaTemplateExt, model_no), 12},
    {"fat_serial_no", 92, offsetof(FaTemplateExt, serial_no), 22},
    {"fat_template_type", 114, offsetof(FaTemplateExt, template_type), 2},
};

// Clears the struct first, so a column that has no offset, or would run past the end of x, reads
// as zero bytes instead of keeping an old value.
void ExtFromX(const std::vector<char>& x, FaTemplateExt* ext) {
  *ext = FaTemplateExt{};
  for (const ExtColumn& c : kExtColumns) {
    const int at = XOffset(kFaTemplateTable, c.name, c.fallback);
    if (at < 0 || static_cast<size_t>(at) + c.width > x.size()) continue;
    std::memcpy(reinterpret_cast<char*>(ext) + c.member, x.data() + at, c.width);
  }
}

// Mirror of ExtFromX. Columns without a usable offset are skipped and leave the bytes of x as they
// were.
void XFromExt(const FaTemplateExt& ext, std::vector<char>* x) {
  for (const ExtColumn& c : kExtColumns) {
    const int at = XOffset(kFaTemplateTable, c.name, c.fallback);
    if (at < 0 || static_cast<size_t>(at) + c.width > x->size()) continue;
    std::memcpy(x->data() + at, reinterpret_cast<const char*>(&ext) + c.member, c.width);
  }
}

// A zeroed buffer of at least 116 bytes, the end of the last fallback column, even when XSize
// reports less; 16 spare bytes follow.
std::vector<char> NewX() { return std::vector<char>(std::max<size_t>(XSize(kFaTemplateTable), 116) + 16, '\0'); }

// Reads work row `key` of `save` (534 bytes). 1 found.
int ReadSaved(int save, const std::string& key, std::vector<char>* saved) {
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  saved->assign(kFaTemplateSaveLength + 16, '\0');
  return ARead(save, fw::kReadDirect, k, 1, 0, saved->data(), kFaTemplateSaveLength) >= 0;
}

// Builds the 12-character key of a single saved template: "temp", then the number padded to 8.
// fa_template_save and fa_template_restore must both use it, or the copy is not found.
std::string SaveKey(const char* number) {
  char key[32];
  std::snprintf(key, sizeof key, "%-4s%-8s", "temp", TemplateKey(number).c_str());
  return key;
}

}  // namespace

// Reads a template with its extension through the table slot. `row` and `ext` may be null: the row
// then goes to a local buffer and the extension is dropped. When nothing is found, both outputs
// are cleared and 0 is returned, so callers never see values of an earlier template.
int fa_template_read_ext(const char* number, char* row, FaTemplateExt* ext, int lock, int slot) {
  FaApp app;
  std::vector<char> own(kFaTemplateLength + 16, '\0');
  char* r = row != nullptr ? row : own.data();
  std::vector<char> x = NewX();
  for (;;) {
    // Rebuilt on each try, because the read is given a writable key buffer.
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", TemplateKey(number).c_str());
    file_select_ext(kFaTemplateTable, kFaTemplateExtTable, 0);
    const int result = file_readx(kFaTemplateTable, slot, -1, 'D', 1, key, lock, r, x.data(), 0,
                                  kFaTemplateLength, 0);
    if (result >= 1) break;
    // A locked row is reported and read again, without a limit on the tries; any other failure
    // counts as not found.
    if (*fw::Geterrcode() == fw::kStatusRowLocked) {
      fw::fpopmsg("template_locked", TemplateKey(number).c_str(), nullptr);
      continue;
    }
    std::memset(r, 0, kFaTemplateLength);
    if (ext != nullptr) *ext = FaTemplateExt{};
    return 0;
  }
  if (ext != nullptr) ExtFromX(x, ext);
  return 1;
}

// Adds the row when `write` is set, else rewrites it. Without `ext`, or with the feature off, the
// base row goes out alone and the result of the file call is passed on unchanged; with the
// extension the result is reduced to 1 or 0.
int fa_template_store(const char* row, const FaTemplateExt* ext, int slot, int write) {
  if (ext == nullptr || !using_da0476()) {
    return write ? file_write(kFaTemplateTable, slot, row, 0)
                 : file_rewrite(kFaTemplateTable, slot, row);
  }
  // The extension record is built from zeros and `ext`, not merged with the stored one, so on a
  // rewrite `ext` must hold the full set of values and not just the changed ones.
  std::vector<char> x = NewX();
  XFromExt(*ext, &x);
  file_select_ext(kFaTemplateTable, kFaTemplateExtTable, 0);
  const int result =
      write ? file_writex(kFaTemplateTable, slot, -1, row, x.data(), 0, kFaTemplateLength, 0)
            : file_rewritex(kFaTemplateTable, slot, -1, row, x.data(), nullptr, kFaTemplateLength,
                            0);
  return result >= 1 ? 1 : 0;
}

// Steps to the template after `number` and wraps to the first one at the end. The row comes back
// locked; the next call releases it before moving on. `number` must hold 9 bytes, as it receives
// the new number padded to 8 plus the terminator.
int fa_template_next(int handle, char* number, char* row, FaTemplateExt* ext) {
  fw::dbi_unlock(handle);
  std::vector<char> x = NewX();
  char key[kMaxKeyLength + 1] = {};
  // A blank number leaves the key empty, so the walk starts at the beginning.
  if (fw::clplen(number) > 0) std::snprintf(key, sizeof key, "%s", TemplateKey(number).c_str());
  for (int pass = 0; pass < 2; ++pass) {
    file_select_ext(kFaTemplateTable, kFaTemplateExtTable, 0);
    // The second pass is reached when nothing follows the key. Reading with an empty key moves the
    // index back to the start, and its result is ignored because only the position matters. If
    // this pass finds nothing either, 0 is returned.
    if (pass == 1) {
      key[0] = '\0';
      ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
    }
    if (readx(kFaTemplateTable, handle, 'N', 1, key, 1, row, x.data(), 0, kFaTemplateLength, 0) >=
        1) {
      if (ext != nullptr) ExtFromX(x, ext);
      std::snprintf(number, 9, "%-8.8s", Field(row, fa_tmpl::kNumber, 10).c_str());
      return 1;
    }
  }
  return 0;
}

// Adds the base row only; no extension record is written here.
int fa_template_write(int handle, const char* row) {
  return AWrite(handle, row, kFaTemplateLength, 0) >= 0 ? 1 : 0;
}

// Reads without a lock the asset named in the template. The asset key is 14 characters padded with
// blanks, so "A100" is looked up with ten blanks behind it.
int fa_template_asset(const char* row, int assets, char* asset) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-14.14s", Field(row, fa_tmpl::kAssetNo, 16).c_str());
  return ARead(assets, fw::kReadDirect, key, 1, 0, asset, kFaAssetRowLength) >= 0 ? 1 : 0;
}

// Deletes the template through the caller's open handle, which stays open. The row is read with a
// lock first, because the delete acts on the current row of the handle. Only `confirm` -1 asks the
// user; other values delete at once.
int fa_template_erase(const char* number, int* cell, int confirm) {
  FaApp app;
  const std::string key_text = TemplateKey(number);
  std::vector<char> row(kFaTemplateLength + 16, '\0');
  for (;;) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", key_text.c_str());
    const int status = ARead(*cell, fw::kReadDirect, key, 1, 1, row.data(), kFaTemplateLength);
    if (status >= 0) break;
    if (status == fw::kStatusRowLocked) {
      // Only keys 1 and 9 are let through while the message shows: 1 gives up, 9 tries the read
      // again.
      fw::allowkey(1, 9, 0);
      const int answer = fw::fpopmsg("template_locked", key_text.c_str(), nullptr);
      fw::allowkey(0);
      if (answer == 1) return 0;
      continue;
    }
    fw::fpopmsg("read_err_temp", key_text.c_str(), nullptr);
    return 0;
  }
  if (confirm == -1 && !file_confirm_delete(*cell, 1, row.data())) {
    // A refused delete must free the row locked by the read above.
    fw::dbi_unlock(*cell);
    return 0;
  }
  // With the feature on, the extension rows have to go together with the base row, so the erase is
  // done by key over both.
  if (using_da0476()) {
    return erasex_rows(kFaTemplateTable, *cell, key_text.c_str(), 1) >= 0 ? 1 : 0;
  }
  return AErase(*cell) >= 0 ? 1 : 0;
}

// Opens and closes its own handle around fa_template_erase. A null or blank number is refused with
// a message before any file is opened.
int fa_template_delete(const char* number, const char* directory, int confirm) {
  FaApp app;
  if (number == nullptr || fw::clplen(number) == 0) {
    fw::fpopmsg("fa_no_delete", nullptr);
    return 0;
  }
  int cell = -1;
  if (!fa_template_handle(&cell, fw::kOpenUpdate, directory, 1)) return 0;
  const int result = fa_template_erase(number, &cell, confirm);
  fa_close_handle(&cell);
  return result;
}

// Copies the template to the work file under its "temp" key. A missing template is not an error of
// its own: nothing is copied and the status of the last file call is returned.
int fa_template_save(const char* directory, const char* number, int save) {
  int cell = -1;
  if (!fa_template_handle(&cell, fw::kOpenUpdate, directory, 1)) return *fw::Geterrcode();
  std::vector<char> row(kFaTemplateLength + 16, '\0');
  if (fa_template_read(cell, number, row.data(), 1)) {
    fw::dbi_unlock(cell);
    std::vector<char> saved;
    const std::string key = SaveKey(number);
    // An existing copy is kept, so after several saves the work file still holds the earliest
    // state, which is the one a restore must bring back.
    if (!ReadSaved(save, key, &saved)) {
      std::vector<char> out(kFaTemplateSaveLength, '\0');
      std::memcpy(out.data(), key.data(), key.size());
      std::memcpy(out.data() + kFaTemplateSaveRow, row.data(), kFaTemplateLength);
      AWrite(save, out.data(), kFaTemplateSaveLength, 0);
    }
  }
  // Taken before the handle is closed, so that the close cannot replace it.
  const int status = *fw::Geterrcode();
  fa_close_handle(&cell);
  return status;
}

// Brings back the copy made by fa_template_save. Without a copy no template is touched.
int fa_template_restore(const char* directory, const char* number, int save) {
  std::vector<char> saved;
  if (!ReadSaved(save, SaveKey(number), &saved)) return *fw::Geterrcode();
  int cell = -1;
  if (!fa_template_handle(&cell, fw::kOpenUpdate, directory, 1)) return *fw::Geterrcode();
  const char* templ = saved.data() + kFaTemplateSaveRow;
  std::vector<char> row(kFaTemplateLength + 16, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", TemplateKey(number).c_str());
  // The current row is read only to lock it and to learn whether it exists: if so it is
  // overwritten with the copy, and if it has been deleted the copy is added again.
  if (ARead(cell, fw::kReadDirect, key, 1, 1, row.data(), kFaTemplateLength) >= 0) {
    ARewrite(cell, templ, kFaTemplateLength, 0);
  } else {
    AWrite(cell, templ, kFaTemplateLength, 0);
  }
  const int status = *fw::Geterrcode();
  fa_close_handle(&cell);
  return status;
}

// Sets the template's cost to `amount`. The result is 1 only when a row was rewritten; a missing
// template and a cost that already agrees both give 0.
int fa_template_cost_sync(const char* number, double amount) {
  int cell = -1;
  if (!fa_template_handle(&cell, fw::kOpenUpdate, "", 1)) return 0;
  std::vector<char> row(kFaTemplateLength + 16, '\0');
  int result = 0;
  if (fa_template_read(cell, number, row.data(), 0)) {
    if (GetD(row.data(), fa_tmpl::kCost) != amount) {
      PutD(row.data(), fa_tmpl::kCost, amount);
      result = ARewrite(cell, row.data(), kFaTemplateLength, 0) >= 0 ? 1 : 0;
    } else {
      // Nothing is written here, so the lock is released explicitly.
      fw::dbi_unlock(cell);
    }
  }
  fa_close_handle(&cell);
  return result;
}

// Returns the text for type A, D or N, without trailing blanks, and "" for a null or other type.
// The pointer refers to a static string and is valid until the next call.
const char* fa_type_text(const char* type) {
  static std::string text;
  FaApp app;
  const char letter = type != nullptr ? type[0] : '\0';
  const char* id = letter == 'A' ? "adjustment" : letter == 'D' ? "disposal" : letter == 'N' ? "addition" : nullptr;
  text = id != nullptr ? fw::fmsg(id, nullptr) : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.c_str();
}

// Replaces each lower-case x in `code`, in place, by the next character of one analysis field of
// the template. With field "045", the code "10xx5x" becomes "100455". The system key FADEPTNO
// picks the field; outside 1 to 9 the code stays as it is.
void fa_dept_substitute(const char* number, char* code) {
  const int n = std::atoi(syskey_val("FADEPTNO", "00"));
  if (n <= 0 || n > 9) return;
  int cell = -1;
  if (!fa_template_handle(&cell, fw::kOpenRead, syskey_val("FAFILESDD", "00"), 0)) return;
  std::vector<char> row(kFaTemplateLength + 16, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", TemplateKey(number).c_str());
  if (ARead(cell, fw::kReadDirect, key, 1, 0, row.data(), kFaTemplateLength) >= 0) {
    // Analysis fields lie 12 bytes apart and up to 10 characters of each are used; FADEPTNO 3
    // starts at offset 24.
    const std::string field(row.data() + fa_tmpl::kAnalysis + 12 * (n - 1),
                            strnlen(row.data() + fa_tmpl::kAnalysis + 12 * (n - 1), 10));
    size_t next = 0;
    for (char* c = code; *c != '\0'; ++c) {
      if (*c != 'x') continue;
      // When the field is used up, the remaining x characters stay in the code.
      if (next >= field.size()) break;
      *c = field[next++];
    }
  }
  fa_close_handle(&cell);
}

// Reads the extension row with a lock so that the delete acts on it. The unlock runs in both
// cases, found or not.
void fa_asset_ext_delete(const char* asset) {
  std::vector<char> row(256, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-14.14s", asset);
  if (file_read(kFaAssetExtTable, 2, 'D', 1, key, 1, row.data(), 0) >= 1) {
    file_delete(kFaAssetExtTable, 2);
  }
  file_unlock(kFaAssetExtTable, 2);
}

// Returns 1 when a template whose status is not '1' refers to the asset. With `compare` 1 the
// template in `templ` itself does not count, so a template being edited does not block itself.
int fa_asset_pending(const char* templ, int compare, const char* asset, const char* directory) {
  int cell = -1;
  if (!fa_template_handle(&cell, fw::kOpenRead, directory, 0)) return 0;
  const std::string wanted = Pad(asset != nullptr ? asset : "", 14);
  const std::string own = templ != nullptr ? Field(templ, fa_tmpl::kNumber, 10) : "";
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", wanted.c_str());
  std::vector<char> row(kFaTemplateLength + 16, '\0');
  int found = 0;
  // Walks index 3, which is ordered by asset number: the first read is direct, the following ones
  // go to the next row. The walk ends at the first row of another asset.
  for (int mode = fw::kReadDirect;
       ARead(cell, mode, key, 3, 0, row.data(), kFaTemplateLength) >= 0; mode = fw::kReadNext) {
    if (Pad(Field(row.data(), fa_tmpl::kAssetNo, 16), 14) != wanted) break;
    if (row[fa_tmpl::kStatus] == '1') continue;
    if (compare == 1 && Field(row.data(), fa_tmpl::kNumber, 10) == own) continue;
    found = 1;
    break;
  }
  fa_close_handle(&cell);
  return found;
}

// Returns -1 when another template for the asset, with a status other than '1', is of type D, else
// 0. The type lies in the extension, which the plain reads of this walk do not deliver, so the
// numbers are gathered first and read again with fa_template_read_ext.
int fa_disposal_pending(const char* templ, const char* asset) {
  int cell = -1;
  if (!fa_template_handle(&cell, fw::kOpenRead, "", 0)) return 0;
  const std::string wanted = Pad(asset != nullptr ? asset : "", 14);
  const std::string own = templ != nullptr ? Field(templ, fa_tmpl::kNumber, 10) : "";
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", wanted.c_str());
  std::vector<char> row(kFaTemplateLength + 16, '\0');
  std::vector<std::string> numbers;
  for (int mode = fw::kReadDirect;
       ARead(cell, mode, key, 3, 0, row.data(), kFaTemplateLength) >= 0; mode = fw::kReadNext) {
    if (Pad(Field(row.data(), fa_tmpl::kAssetNo, 16), 14) != wanted) break;
    if (row[fa_tmpl::kStatus] == '1') continue;
    const std::string number = Field(row.data(), fa_tmpl::kNumber, 10);
    if (number != own) numbers.push_back(number);
  }
  fa_close_handle(&cell);
  for (const std::string& number : numbers) {
    FaTemplateExt ext{};
    if (fa_template_read_ext(number.c_str(), nullptr, &ext, 0, 3) &&
        std::toupper(static_cast<unsigned char>(ext.template_type[0])) == 'D') {
      return -1;
    }
  }
  return 0;
}

// Draws the next free number from the system key FATEMPLATE. A stored 41 becomes "00042" and gives
// "T00042". `number` must hold 9 bytes; a negative `handle` skips the test whether the number is
// in use.
int fa_template_next_number(char* number, int handle) {
  FaApp app;
  for (;;) {
    // Reading and raising the counter form one transaction, so that two users do not draw the same
    // number. It is committed before any message or template read, which keeps the counter from
    // being held meanwhile.
    fw::dbi_discrete_beginx();
    char sysrow[128] = {};
    int missing = 0;
    const char* value = sysdir_read_upd("FATEMPLATE", sysrow, &missing);
    if (missing) {
      fw::dbi_discrete_commitx();
      fw::fpopmsg("syskey_not_found", "FATEMPLATE", nullptr);
      return 0;
    }
    int n = std::atoi(value) + 1;
    // After 99999 the counter starts again at 1, which is why a number may already be in use and
    // the loop has to test it.
    if (n > 99999) n = 1;
    char text[16];
    std::snprintf(text, sizeof text, "%05d", n);
    syskey_put("FATEMPLATE", text);
    fw::dbi_discrete_commitx();
    char made[24];
    std::snprintf(made, sizeof made, "T%05d", n % 100000);
    std::snprintf(number, 9, "%.8s", made);
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", TemplateKey(number).c_str());
    std::vector<char> row(kFaTemplateLength + 16, '\0');
    // A failed read means that no such template was found and the number is taken; otherwise the
    // loop draws another.
    if (handle < 0 || ARead(handle, fw::kReadDirect, key, 1, 0, row.data(), kFaTemplateLength) < 0) {
      return 1;
    }
  }
}

namespace {

constexpr int kPlinvTable = 208;
constexpr int kPlinvExtTable = 469;
constexpr int kPlinvLength = 1393;
// Start of ten 8-byte amounts, one for each line; the line with index 2 is at 902 + 16 = 918.
constexpr int kLineAmounts = 902;
constexpr int kPostingInd = 1080;

// The purchase rows whose first `length` characters are `key`, each with
// its extension record.
template <typename Visit>
void InvoiceRows(int batch, const char* key_text, int length, Visit visit) {
  const std::string prefix = Pad(key_text != nullptr ? key_text : "", length);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  // Only positions the index at the prefix; the result is ignored because a prefix shorter than
  // the full key need not match a row exactly.
  ARead(batch, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> row(kPlinvLength + 16, '\0');
  std::vector<char> x(XSize(kPlinvTable) + 16, '\0');
  for (;;) {
    // Cleared for each row, so that template numbers and flags of the previous row cannot show up
    // in this one.
    std::fill(x.begin(), x.end(), '\0');
    file_select_ext(kPlinvTable, kPlinvExtTable, 0);
    if (readx(kPlinvTable, batch, 'N', 1, key, 0, row.data(), x.data(), 0, kPlinvLength, 0) < 1) {
      break;
    }
    if (std::strncmp(row.data(), prefix.c_str(), static_cast<size_t>(length)) != 0) break;
    visit(row.data(), x.data());
  }
}

// Work key of one purchase line: 28 characters of the row, then the line index from 0 to 9
// right-aligned in 4, 32 in all. fa_templates_save and fa_templates_restore must build it alike.
std::string LineKey(const char* row, int line) {
  char key[40];
  std::snprintf(key, sizeof key, "%-28.28s%4d", std::string(row, 28).c_str(), line);
  return key;
}

// Puts a saved template (work row `key`) back.
void PutBack(int work, const std::string& key) {
  std::vector<char> saved;
  if (!ReadSaved(work, key, &saved)) return;
  const char* templ = saved.data() + kFaTemplateSaveRow;
  int cell = -1;
  if (!fa_template_handle(&cell, fw::kOpenUpdate, "", 0)) return;
  std::vector<char> current(kFaTemplateLength + 16, '\0');
  char k[kMaxKeyLength + 1];
  // The template number comes from the saved row itself, since the work key names a purchase line
  // and not a template.
  std::snprintf(k, sizeof k, "%s", TemplateKey(Field(templ, fa_tmpl::kNumber, 10).c_str()).c_str());
  if (ARead(cell, fw::kReadDirect, k, 1, 1, current.data(), kFaTemplateLength) >= 0) {
    ARewrite(cell, templ, kFaTemplateLength, 0);
  } else {
    AWrite(cell, templ, kFaTemplateLength, 0);
  }
  fa_close_handle(&cell);
}

}  // namespace

// Deletes the templates of the purchase rows matching `key`. Mode 0 takes every line with a
// number; other modes take only lines flagged y. Mode -1 with a work file then puts back the
// templates of the lines flagged c in `second`.
void fa_invoice_templates_delete(int batch, char* row, const char* key, const char* directory,
                                 int length, int mode, int work, int second) {
  std::vector<std::string> doomed;
  const int flag_at = fa_flag_offset(kPlinvTable), tempno_at = fa_tempno_offset(kPlinvTable);
  InvoiceRows(batch, key, length, [&](const char* r, const char* x) {
    // The caller's `row` ends up holding the last matching purchase row, including one that the
    // posting test below skips.
    std::memcpy(row, r, kPlinvLength);
    if (std::toupper(static_cast<unsigned char>(r[kPostingInd])) != 'N') return;
    for (int i = 0; i < 10; ++i) {
      const std::string number = Field(x, tempno_at + 10 * i, 10);
      if (mode == 0 ? !number.empty() : Lower(x, flag_at + 2 * i) == 'y') {
        if (!number.empty()) doomed.push_back(number);
      }
    }
  });
  // Runs after the walk, so no template is deleted while the purchase rows are still being read; 0
  // suppresses the confirmation.
  for (const std::string& number : doomed) fa_template_delete(number.c_str(), directory, 0);
  if (work >= 0 && mode == -1) fa_templates_restore(directory, key, work, second);
}

// Copies the templates of the matching purchase lines to the work file, for fa_templates_restore
// to bring back. Lines without a number, or whose template cannot be read, are skipped.
void fa_templates_save(const char* directory, int batch, int work, const char* key) {
  int cell = -1;
  if (!fa_template_handle(&cell, fw::kOpenUpdate, directory, 1)) return;
  const int tempno_at = fa_tempno_offset(kPlinvTable);
  struct Save {
    std::string key;
    std::vector<char> templ;
  };
  std::vector<Save> saves;
  InvoiceRows(batch, key, 24, [&](const char* r, const char* x) {
    for (int i = 0; i < 10; ++i) {
      const std::string number = Field(x, tempno_at + 10 * i, 10);
      if (number.empty()) continue;
      std::vector<char> templ(kFaTemplateLength + 16, '\0');
      if (!fa_template_read(cell, number.c_str(), templ.data(), 1)) continue;
      // Released at once, since the copy in memory is enough and the walk goes on to other
      // templates.
      fw::dbi_unlock(cell);
      saves.push_back({LineKey(r, i), std::move(templ)});
    }
  });
  for (const Save& save : saves) {
    std::vector<char> existing;
    // A line saved before keeps its first copy, so repeated calls do not replace the earliest
    // state.
    if (ReadSaved(work, save.key, &existing)) continue;
    std::vector<char> out(kFaTemplateSaveLength, '\0');
    // The key is cut at the start of the template area, so it can never run into the saved row.
    std::memcpy(out.data(), save.key.data(), std::min<size_t>(save.key.size(), kFaTemplateSaveRow));
    std::memcpy(out.data() + kFaTemplateSaveRow, save.templ.data(), kFaTemplateLength);
    AWrite(work, out.data(), kFaTemplateSaveLength, 0);
  }
  fa_close_handle(&cell);
}

// Puts back the saved templates of the lines flagged c. A line without a copy in the work file is
// passed over by PutBack.
void fa_templates_restore(const char* /*directory*/, const char* key, int work, int batch) {
  const int flag_at = fa_flag_offset(kPlinvTable);
  std::vector<std::string> keys;
  InvoiceRows(batch, key, 24, [&](const char* r, const char* x) {
    for (int i = 0; i < 10; ++i) {
      if (Lower(x, flag_at + 2 * i) == 'c') keys.push_back(LineKey(r, i));
    }
  });
  for (const std::string& k : keys) PutBack(work, k);
}

// Brings each template's cost in line with the amount of its purchase line. A template that no
// longer exists is restored from its "temp" copy instead, provided a work file is given.
void fa_templates_cost_sync(const char* directory, int batch, int work, const char* key) {
  const int tempno_at = fa_tempno_offset(kPlinvTable);
  struct Line {
    std::string number;
    double amount;
  };
  std::vector<Line> lines;
  InvoiceRows(batch, key, 24, [&](const char* r, const char* x) {
    for (int i = 0; i < 10; ++i) {
      const std::string number = Field(x, tempno_at + 10 * i, 10);
      if (!number.empty()) lines.push_back({number, GetD(r, kLineAmounts + 8 * i)});
    }
  });
  for (const Line& line : lines) {
    int cell = -1;
    if (!fa_template_handle(&cell, fw::kOpenRead, directory, 0)) return;
    std::vector<char> row(kFaTemplateLength + 16, '\0');
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", TemplateKey(line.number.c_str()).c_str());
    const bool present = ARead(cell, fw::kReadDirect, k, 1, 0, row.data(), kFaTemplateLength) >= 0;
    // Closed before the calls below, which open handles of their own.
    fa_close_handle(&cell);
    if (present) {
      fa_template_cost_sync(line.number.c_str(), line.amount);
    } else if (work >= 0) {
      fa_template_restore(directory, line.number.c_str(), work);
    }
  }
}

void fa_show_template_nos(const char* form, const char* x) {
  const int tempno_at = fa_tempno_offset(kPlinvTable);
  for (int i = 0; i < 10; ++i) {
    fw::putarray(form, "fa_tempno", i + 1, Field(x, tempno_at + 10 * i, 10).c_str());
  }
}

void fa_line_of_field(int* index) {
  static const char* const kLineFields[] = {"nl_code",      "vat_code", "amount",
                                            "gorv",         "project_code",
                                            "expense_code"};
  const int current = fw::Getfieldnum();
  *index = 10;
  if (current <= 0) return;
  for (int i = 1; i <= 10; ++i) {
    for (const char* field : kLineFields) {
      if (fw::getfieldno(field, i) == current) {
        *index = i - 1;
        return;
      }
    }
  }
}

// Checks a purchase line against its template: first the ledger code against the account of the
// category, then the amount against the cost. 0 means that the template could not be read or the
// code was refused. The row stays locked through the questions, so the rewrite acts on the values
// that were compared.
int fa_template_line_check(const fa_settings_rec* s, const char* number, const char* code,
                           double* amount) {
  FaApp app;
  int cell = -1;
  if (!fa_template_handle(&cell, fw::kOpenUpdate, s->fa_dir, 1)) return 0;
  std::vector<char> row(kFaTemplateLength + 16, '\0');
  if (!fa_template_read(cell, number, row.data(), 1)) {
    fa_close_handle(&cell);
    return 0;
  }
  int result = 1;
  const std::string category = Field(row.data(), fa_tmpl::kCategory, 6);
  const std::string line_code = Field(code, 0, static_cast<int>(std::strlen(code)));
  std::string account;
  bool matched = false;
  const int cats = AOpen(fw::evalpath(FaDir(s->fa_dir), "fanlcat.m").c_str(), nullptr,
                         fw::kOpenRead, nullptr, 1, 0);
  if (cats >= 0) {
    std::vector<char> cat(352 + 16, '\0');
    char k[kMaxKeyLength + 1];
    // The category is looked up by its first 4 characters and, if that row is absent or its
    // account does not match, by the first 2: "AB12", then "AB". fa_code_match gives 0 for a
    // match.
    std::snprintf(k, sizeof k, "%-4.4s", category.c_str());
    bool found = ARead(cats, fw::kReadDirect, k, 1, 0, cat.data(), 352) >= 0;
    if (found) {
      account = Field(cat.data(), 154, 18);
      matched = fa_code_match(line_code.c_str(), account.c_str()) == 0;
    }
    if (!matched) {
      std::snprintf(k, sizeof k, "%-2.2s", category.c_str());
      found = ARead(cats, fw::kReadDirect, k, 1, 0, cat.data(), 352) >= 0;
      if (found) {
        account = Field(cat.data(), 154, 18);
        matched = fa_code_match(line_code.c_str(), account.c_str()) == 0;
      }
    }
    fw::dbi_close(cats);
  }
  const std::string n = TemplateKey(number);
  if (!matched) {
    // With `gl_transfer` 1 the user may accept a different code with F9; otherwise the mismatch is
    // final. If no category row was found, the account in the message is empty.
    if (s->gl_transfer == 1) {
      fw::allowkey(1, 9, 0);
      const int key = fw::poplist(fw::fmsg("fa_glcode_match", n.c_str(), line_code.c_str(),
                                           account.c_str(), nullptr),
                                  fw::fmsg("F9F1_confirm", nullptr), nullptr);
      fw::allowkey(0);
      if (key != 9) result = 0;
    } else {
      fw::fpopmsg("fa_glcode_match", n.c_str(), line_code.c_str(), account.c_str(), nullptr);
      result = 0;
    }
  }
  const double cost = GetD(row.data(), fa_tmpl::kCost);
  // A difference in the amount never changes the result. Without F9 the caller's amount is set
  // back to the template's cost; with F9 a positive amount becomes the new cost, while zero or
  // less only brings a message.
  if (*amount != cost) {
    fw::allowkey(1, 9, 0);
    const int key = fw::poplist(fw::fmsg("fa_value_wrong", n.c_str(), nullptr),
                                fw::fmsg("F9accept_F1reject", nullptr), nullptr);
    fw::allowkey(0);
    if (key != 9) {
      *amount = cost;
    } else if (*amount <= 0) {
      fw::fpopmsg("invalid_ccost", nullptr);
    } else {
      PutD(row.data(), fa_tmpl::kCost, *amount);
      ARewrite(cell, row.data(), kFaTemplateLength, 0);
    }
  }
  fw::dbi_unlock(cell);
  fa_close_handle(&cell);
  return result;
}

}  // namespace tp
