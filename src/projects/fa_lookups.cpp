/*
 * Interactive browses and keyed reads over the fixed-asset files, plus the printed sheet of one
 * template. Each browse shows rows from a local buffer and, only when it ends with key 9, hands
 * the chosen code back blank-padded together with a row. Every such code can be fed to the
 * matching read function, which pads to the same width. fa_asset_lookup chains a menu, one of the
 * asset browses and a fresh read of the asset. The print gathers its data through the same reads
 * and falls back to template values wherever no asset row can be used.
 */
#include "projects/fa_lookups.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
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

// These lengths are both the sizes given to the file reads and the sizes copied or cleared in the
// caller's row, so a caller's buffer must be at least that long.
constexpr int kDepLength = 54;
constexpr int kCategoryLength = 352;
// The last field used is the contract number at offset 82, 16 bytes wide, which ends exactly here:
// 82 + 16 = 98.
constexpr int kAssetExtLength = 98;
constexpr int kSupplierLength = 1369;
constexpr int kCustomerLength = 1759;
// Must stay above the longest row browsed through it. The template print also gives its party row
// 2048 bytes, which has to cover the 1759 of a customer.
constexpr int kRowBuffer = 2048;

const char* Msg(const char* id) { return fw::fmsg(id, nullptr); }

// The template browse with its columns; `history` shows used templates only.
int TemplateBrowse(int templates, char* buffer, char* number, int keyno, int keylen, bool full,
                   bool history, bool by_asset) {
  FaApp app;
  std::vector<char> row(kRowBuffer, '\0');
  // The columns keep pointers into this buffer, so it must not be resized before the browse has
  // ended.
  char* r = row.data();
  int c = 0;
  // The counter c numbers the columns and is later passed as their total: eight in the full
  // layout, five in each of the other two. A column added to one layout needs no other change.
  if (full) {
    fw::BrFormat(++c, Msg("template"), 'S', 10, 0, r + fa_tmpl::kNumber);
    fw::BrFormat(++c, Msg("status"), 'S', 10, 0, r + fa_tmpl::kStatus);
    // Replaces the raw status byte by a word, for the column just defined. Both words are
    // literals, so the returned pointer stays valid.
    fw::brfmtfld(c, [](const char* row_in) -> const char* {
      return row_in[fa_tmpl::kStatus] == '0' ? "TEMPLATE" : "HISTORY";
    });
    fw::BrFormat(++c, Msg("invoice"), 'S', 12, 0, r + fa_tmpl::kDocument);
    fw::BrFormat(++c, Msg("fa_num"), 'S', 14, 0, r + fa_tmpl::kAssetNo);
    fw::BrFormat(++c, Msg("desc"), 'S', 21, 0, r + fa_tmpl::kDescription);
    fw::BrFormat(++c, Msg("supp"), 'S', 9, 0, r + fa_tmpl::kAccount);
    fw::BrFormat(++c, Msg("alpha"), 'S', 9, 0, r + fa_tmpl::kAlpha);
    fw::BrFormat(++c, Msg("class"), 'S', 5, 0, r + fa_tmpl::kCategory);
    fw::BrTitle(Msg("browse_template"));
  } else if (by_asset) {
    fw::BrFormat(++c, Msg("fa_num"), 'S', 15, 0, r + fa_tmpl::kAssetNo);
    fw::BrFormat(++c, Msg("invoice"), 'S', 11, 0, r + fa_tmpl::kDocument);
    fw::BrFormat(++c, Msg("template"), 'S', 9, 0, r + fa_tmpl::kNumber);
    fw::BrFormat(++c, Msg("desc"), 'S', 21, 0, r + fa_tmpl::kDescription);
    fw::BrFormat(++c, Msg("supp"), 'S', 9, 0, r + fa_tmpl::kAccount);
  } else {
    fw::BrFormat(++c, Msg("invoice"), 'S', 11, 0, r + fa_tmpl::kDocument);
    fw::BrFormat(++c, Msg("template"), 'S', 9, 0, r + fa_tmpl::kNumber);
    fw::BrFormat(++c, Msg("fa_num"), 'S', 15, 0, r + fa_tmpl::kAssetNo);
    fw::BrFormat(++c, Msg("desc"), 'S', 21, 0, r + fa_tmpl::kDescription);
    fw::BrFormat(++c, Msg("supp"), 'S', 9, 0, r + fa_tmpl::kAccount);
  }
  // Without this filter the browse offers pending and used templates alike.
  if (history) fw::BrSelrec([](const char* row_in) { return row_in[fa_tmpl::kStatus] == '1' ? 1 : 0; });
  char key[kMaxKeyLength + 1] = {};
  // Only the full browse starts at the number passed in. The other two run on the invoice or asset
  // key, where a template number would be no meaningful starting point.
  if (full) std::snprintf(key, sizeof key, "%-8.8s", number);
  // Any result other than 9 leaves number and buffer as the caller had them.
  if (fw::browse(c, templates, key, keylen, keyno, r, kFaTemplateLength) != 9) return 0;
  // Writes eight characters and the terminator, so number must hold 9 bytes.
  std::snprintf(number, 9, "%-8.8s", Field(r, fa_tmpl::kNumber, 10).c_str());
  // The browse row is local, so the chosen template is read again into the caller's buffer. The
  // new number is already in place if this read fails and 0 is returned.
  if (!fa_template_read(templates, number, buffer, 0)) return 0;
  // A lookup only shows the template, so no lock from the read is left on the file.
  fw::dbi_unlock(templates);
  return 1;
}

// The asset row of an extension row's asset number (for the column texts).
const char* AssetColumn(const char* ext_row, int offset, int width) {
  // Static, because the browse uses the pointer after this function has returned. The next call
  // overwrites it, so the text of one row can't be kept while another is formatted.
  static std::string text;
  std::vector<char> a(kFaAssetRowLength + 16, '\0');
  const int h = file_handle(kFaAssetTable, 1);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-14.14s", Field(ext_row, 0, 16).c_str());
  // Cleared before the read so that an extension row without an asset shows a blank and not the
  // text of the row before it.
  text.clear();
  if (h >= 0 && ARead(h, fw::kReadDirect, key, 1, 0, a.data(), kFaAssetRowLength) >= 0) {
    text = Field(a.data(), offset, width);
  }
  return text.c_str();
}

// A browse of famast.m's extension rows by key `keyno`.
int ExtBrowse(char* row, char* code, int keyno, int keylen, int kind) {
  FaApp app;
  const int h = file_handle(kFaAssetExtTable, 1);
  if (h < 0) return 0;
  std::vector<char> r(kRowBuffer, '\0');
  int c = 0;
  // The kind selects the leading columns: 0 for model and serial, 1 for system number, 2 for
  // contract number. The column total follows from it: three for kind 0, five for kind 1 and six
  // for kind 2.
  if (kind == 0) {
    fw::BrFormat(++c, "Model No  Serial No", 'S', 31, 0, r.data() + 16);
  } else if (kind == 2) {
    fw::BrFormat(++c, "Contract Number", 'S', 15, 0, r.data() + 82);
    // Rows without a contract number are left out, as they would have nothing in the column the
    // browse is ordered by.
    fw::BrSelrec([](const char* row_in) { return Field(row_in, 82, 16).empty() ? 0 : 1; });
  }
  if (kind != 0) fw::BrFormat(++c, "System Number", 'S', 11, 0, r.data() + 58);
  fw::BrFormat(++c, Msg("key"), 'S', 15, 0, r.data());
  // The extension row carries no description of its own here. The column points at the asset
  // number merely as a placeholder, and the formatter below fetches the text from the asset file
  // for each row shown.
  fw::BrFormat(++c, "Description", 'S', 21, 0, r.data());
  fw::brfmtfld(c, [](const char* row_in) { return AssetColumn(row_in, fa_asset::kDescription, 22); });
  if (kind != 0) {
    fw::BrFormat(++c, "Model Number", 'S', 11, 0, r.data() + 16);
    // Model and serial lie side by side, ten bytes each from 16 and 26, so the formatter cuts out
    // its own ten. Each formatter has its own static string, which keeps the two columns from
    // overwriting each other.
    fw::brfmtfld(c, [](const char* row_in) -> const char* {
      static std::string t;
      t = Field(row_in, 16, 10);
      return t.c_str();
    });
    fw::BrFormat(++c, "Serial Number", 'S', 21, 0, r.data() + 26);
    fw::brfmtfld(c, [](const char* row_in) -> const char* {
      static std::string t;
      t = Field(row_in, 26, 10);
      return t.c_str();
    });
  }
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", code);
  if (fw::browse(c, h, key, keylen, keyno, r.data(), kAssetExtLength) != 9) return 0;
  // The caller gets the 98-byte extension row, not an asset row. To reach the asset, use the
  // number returned in code, which needs 15 bytes.
  std::memcpy(row, r.data(), kAssetExtLength);
  std::snprintf(code, 15, "%-14.14s", Field(r.data(), 0, 16).c_str());
  return 1;
}

// The key is used as given, so callers must pad it to the width of the file's key first. A
// negative handle counts as not found, which lets callers pass on a failed open untested.
bool ReadPlain(int handle, const std::string& key_text, char* row, int length) {
  if (handle < 0) return false;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", key_text.c_str());
  return ARead(handle, fw::kReadDirect, key, 1, 0, row, length) >= 0;
}

// Opens the file just for this one read, as it lies in another ledger's directory and is not among
// the handles passed around. A null code is looked up as eight blanks.
int PartyRead(const std::string& dir, const char* table, int length, const char* code, char* row) {
  // Cleared before the open, so a file that can't be opened leaves an empty row. The template
  // print ignores the result and relies on this for blank address lines.
  std::memset(row, 0, static_cast<size_t>(length));
  const int h = AOpen(fw::evalpath(dir, table).c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (h < 0) return 0;
  char key[16];
  std::snprintf(key, sizeof key, "%-*.*s", 8, 8, code != nullptr ? code : "");
  const int found = ReadPlain(h, key, row, length) ? 1 : 0;
  fw::dbi_close(h);
  return found;
}

}  // namespace

// The key length matches the width of the field it runs on: 12 for the document, 16 for the asset
// number in the next function, 10 for the template number in the two after it.
int fa_template_browse_invoice(int templates, char* buffer, char* number) {
  return TemplateBrowse(templates, buffer, number, 2, 12, false, false, false);
}
int fa_template_browse_asset(int templates, char* buffer, char* number) {
  return TemplateBrowse(templates, buffer, number, 3, 16, false, false, true);
}
int fa_template_browse(int templates, char* buffer, char* number) {
  return TemplateBrowse(templates, buffer, number, 1, 10, true, false, false);
}
int fa_template_browse_history(int templates, char* buffer, char* number) {
  return TemplateBrowse(templates, buffer, number, 1, 10, true, true, false);
}

// Browses the asset file itself through the caller's handle, so row receives a full asset row,
// unlike the three extension browses below. The browse starts at the incoming code.
int fa_asset_browse_key(int assets, char* row, char* code) {
  FaApp app;
  std::vector<char> r(kRowBuffer, '\0');
  fw::BrFormat(1, Msg("key"), 'S', 15, 0, r.data());
  fw::BrFormat(2, Msg("alpha"), 'S', 9, 0, r.data() + fa_asset::kAlpha);
  fw::BrFormat(3, Msg("desc"), 'S', 21, 0, r.data() + fa_asset::kDescription);
  fw::BrFormat(4, Msg("code"), 'S', 3, 0, r.data() + fa_asset::kDepCode);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", code);
  if (fw::browse(4, assets, key, 16, 1, r.data(), kFaAssetRowLength) != 9) return 0;
  std::memcpy(row, r.data(), kFaAssetRowLength);
  std::snprintf(code, 15, "%-14.14s", Field(r.data(), 0, 16).c_str());
  return 1;
}

// The handle is ignored in these three, because ExtBrowse gets its own handle on the extension
// file. The row they fill is an extension row.
int fa_asset_browse_serial(int, char* row, char* code) { return ExtBrowse(row, code, 2, 32, 0); }
int fa_asset_browse_system(int, char* row, char* code) { return ExtBrowse(row, code, 4, 12, 1); }
int fa_asset_browse_contract(int, char* row, char* code) { return ExtBrowse(row, code, 6, 16, 2); }

int fa_class_browse(int cats, char* row, char* code) {
  FaApp app;
  std::vector<char> r(kRowBuffer, '\0');
  fw::BrFormat(1, Msg("class"), 'S', 5, 0, r.data());
  fw::BrFormat(2, Msg("desc"), 'S', 21, 0, r.data() + 6);
  // Categories only: the 2-character group rows are not offered.
  fw::BrSelrec([](const char* row_in) { return Field(row_in, 0, 6).size() > 2 ? 1 : 0; });
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", code);
  if (fw::browse(2, cats, key, 6, 1, r.data(), kCategoryLength) != 9) return 0;
  std::memcpy(row, r.data(), kCategoryLength);
  // Four characters and the terminator, so code must hold 5 bytes. The padded form is the key that
  // fa_category_desc and fa_category_check build.
  std::snprintf(code, 5, "%-4.4s", Field(r.data(), 0, 6).c_str());
  return 1;
}

// The code lies at 0, the description at 4 and the method at 36. The figure that goes with the
// method follows at 40 and is read by fa_life_text.
int fa_dep_browse(int deps, char* row, char* code) {
  FaApp app;
  std::vector<char> r(kRowBuffer, '\0');
  fw::BrFormat(1, "Code", 'S', 3, 0, r.data());
  fw::BrFormat(2, Msg("desc"), 'S', 31, 0, r.data() + 4);
  fw::BrFormat(3, Msg("type"), 'S', 3, 0, r.data() + 36);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", code);
  if (fw::browse(3, deps, key, 4, 1, r.data(), kDepLength) != 9) return 0;
  std::memcpy(row, r.data(), kDepLength);
  std::snprintf(code, 4, "%-3.3s", Field(r.data(), 0, 4).c_str());
  return 1;
}

// Works in three steps: a menu picks the search order, a browse picks the asset, and a keyed read
// fills row. Until an asset is chosen, number and row stay untouched.
int fa_asset_lookup(int assets, char* row, char* number) {
  FaApp app;
  if (fw::openform("fa_asset_browse") != 0) return 0;
  const bool rb = std::strcmp(syskey_val("RB_INSTAL", "00"), "YES") == 0;
  char options[4][32] = {};
  std::snprintf(options[0], sizeof options[0], "Model/Serial Number");
  std::snprintf(options[1], sizeof options[1], "Asset Number");
  std::snprintf(options[2], sizeof options[2], "System Number");
  if (rb) std::snprintf(options[3], sizeof options[3], "Contract Number");
  // All four option lines are set up even when the last has no text, and the menu below also runs
  // over four.
  for (int i = 0; i < 4; ++i) fw::usefield(i + 1, "option", i + 1, options[i], "S30");
  fw::allowkey(1, 9, 0);
  fw::fkeys(msg_join("1", "9", nullptr), nullptr);
  fw::WRecordSourceLocation("MENU", "fa_lookups.cpp", __LINE__);
  const int key = fw::menu(4, 1, 0);
  fw::allowkey(0);
  // The choice is taken while the menu's form is still open.
  const int choice = fw::Getfieldnum();
  fw::closform("fa_asset_browse");
  if (key != 9) return 0;
  // The browses write to this copy, so leaving one of them doesn't disturb what the user had typed
  // in number.
  char code[24] = {};
  std::snprintf(code, sizeof code, "%s", number);
  std::vector<char> r(kRowBuffer, '\0');
  int chosen = 0;
  switch (choice) {
    case 1: chosen = fa_asset_browse_serial(assets, r.data(), code); break;
    // The typed text is dropped here, so the asset number browse doesn't start from it as the
    // other browses do.
    case 2: code[0] = '\0'; chosen = fa_asset_browse_key(assets, r.data(), code); break;
    case 3: chosen = fa_asset_browse_system(assets, r.data(), code); break;
    // The fourth line can be picked even when it is blank, so the switch is tested again here and
    // the pick then counts as no choice.
    case 4: chosen = rb ? fa_asset_browse_contract(assets, r.data(), code) : 0; break;
    default: break;
  }
  if (!chosen) return 0;
  std::snprintf(number, 15, "%-14.14s", code);
  // The browse row can't be used for the result, since after choices 1, 3 and 4 it holds an
  // extension row. The asset is therefore read by its number in every case.
  std::memset(row, 0, kFaAssetRowLength);
  std::vector<char> x(XSize(kFaAssetTable) + 160, '\0');
  char key_text[kMaxKeyLength + 1];
  std::snprintf(key_text, sizeof key_text, "%-14.14s", code);
  // Has to come before the read, which fills the asset row and the extension buffer x together.
  // Only the asset row is passed on.
  file_select_ext(kFaAssetTable, kFaAssetExtTable, 0);
  // When the read finds nothing, row is zeroed but the function still returns 1 with number set. A
  // caller that needs the asset itself must look at the row, not just at the result.
  if (file_readx(kFaAssetTable, 1, -1, 'D', 1, key_text, 0, row, x.data(), 0, kFaAssetRowLength,
                 0) < 1) {
    std::memset(row, 0, kFaAssetRowLength);
  }
  return 1;
}

// The number is padded to 14 characters to match the stored key, so "PC100" is looked up with nine
// blanks behind it.
int fa_asset_read(const char* number, char* row, const FaHandles& h) {
  char key[32];
  std::snprintf(key, sizeof key, "%-14.14s", number);
  return ReadPlain(h.assets, key, row, kFaAssetRowLength) ? 1 : 0;
}

int fa_dep_read(const char* code, char* row, const FaHandles& h) {
  char key[16];
  std::snprintf(key, sizeof key, "%-3.3s", code);
  return ReadPlain(h.deps, key, row, kDepLength) ? 1 : 0;
}

// The row must hold the full 1369 bytes, because it is cleared to that length even when no
// supplier is found. The customer read below needs 1759 bytes for the same reason.
int fa_supplier_read(const char* code, char* row, const fa_settings_rec* s) {
  return PartyRead(s->pl_dir, "plsupp.m", kSupplierLength, code, row);
}

int fa_customer_read(const char* code, char* row, const fa_settings_rec* s) {
  return PartyRead(s->sl_dir, "slcust.m", kCustomerLength, code, row);
}

int fa_life_text(const FaHandles& h, const char* templ, const char* form, char* text) {
  FaApp app;
  std::vector<char> dep(kDepLength + 16, '\0');
  // An unknown code returns 0 with text and form unchanged, so a caller that reuses its buffer
  // should empty it first.
  if (!fa_dep_read(Field(templ, fa_tmpl::kDepCode, 4).c_str(), dep.data(), h)) return 0;
  const std::string method = Field(dep.data(), 36, 4);
  char value[32];
  std::string out;
  // These two methods state a life as a whole number and the others a percentage with two
  // decimals. A value of 60 under "SLL" appears as 60, while 12.5 under another method appears as
  // 12.50.
  if (method == "SLL" || method == "RBL") {
    std::snprintf(value, sizeof value, "%.0f", GetD(dep.data(), 40));
    out = fw::fmsg("period_life", method.c_str(), value, nullptr);
  } else {
    std::snprintf(value, sizeof value, "%.2f", GetD(dep.data(), 40));
    out = fw::fmsg("percent_life", method.c_str(), value, nullptr);
  }
  // Cut to 78 characters, so text must hold 79 bytes including the terminator.
  out = out.substr(0, 78);
  std::snprintf(text, 79, "%s", out.c_str());
  // A null or empty form name means the text is only returned. The template print uses it that
  // way.
  if (form != nullptr && *form != '\0') fw::putfield(form, "life", text, nullptr);
  return 1;
}

int fa_category_desc(const FaHandles& h, const char* templ, const fa_settings_rec* s,
                     const char* form) {
  // Here 0 also covers an installation without this ledger, whereas fa_category_check returns 1 in
  // that case.
  if (!s->nl_installed) return 0;
  const std::string code = Field(templ, fa_tmpl::kCategory, 6);
  // A code under three characters is at most a group, so it gets -1 to set it apart from a
  // complete code that isn't on file. "AB" gives -1, while "AB1" is padded to four and looked up.
  if (code.size() < 3) return -1;
  std::vector<char> cat(kCategoryLength + 16, '\0');
  char key[16];
  std::snprintf(key, sizeof key, "%-4.4s", code.c_str());
  if (!ReadPlain(h.cats, key, cat.data(), kCategoryLength)) return 0;
  if (form != nullptr && *form != '\0') {
    fw::putfield(form, "nldesc", Field(cat.data(), 6, 22).c_str(), nullptr);
  }
  return 1;
}

int fa_category_check(const FaHandles& h, const char* templ, const fa_settings_rec* s) {
  // With the ledger not installed there is nothing to check against, so any category passes, even
  // a blank one.
  if (!s->nl_installed) return 1;
  const std::string code = Field(templ, fa_tmpl::kCategory, 6);
  if (code.size() < 3) return 0;
  std::vector<char> cat(kCategoryLength + 16, '\0');
  char key[16];
  std::snprintf(key, sizeof key, "%-4.4s", code.c_str());
  return ReadPlain(h.cats, key, cat.data(), kCategoryLength) ? 1 : 0;
}

int fa_template_print(const char* form, const char* templ, const FaTemplateExt* ext,
                      const fa_settings_rec* s, const FaHandles& h) {
  FaApp app;
  (void)form;
  std::vector<char> asset(kFaAssetRowLength + 16, '\0');
  // True only when the template is used and its asset can be read. If the asset is missing, the
  // figures come from the template, although the heading still says history because it tests the
  // status alone.
  const bool history = templ[fa_tmpl::kStatus] == '1' &&
                       fa_asset_read(Field(templ, fa_tmpl::kAssetNo, 16).c_str(), asset.data(), h);
  const std::string module = ext != nullptr ? Field(ext->module, 0, 4) : "";
  // With DA0476 off the account is always looked up as a supplier, whatever module the extension
  // names. Without an extension the module is blank, which also leads to the supplier.
  const bool sales = using_da0476() && (module == "op" || module == "sl");
  std::vector<char> party(2048, '\0');
  const std::string account = Field(templ, fa_tmpl::kAccount, 10);
  if (sales) {
    fa_customer_read(account.c_str(), party.data(), s);
  } else {
    fa_supplier_read(account.c_str(), party.data(), s);
  }
  std::vector<char> cat(kCategoryLength + 16, '\0');
  // For a used template the category comes from the asset, which may have been changed since. The
  // description below follows the same choice.
  const std::string category = history ? Field(asset.data(), fa_asset::kCategory, 6)
                                       : Field(templ, fa_tmpl::kCategory, 6);
  char cat_key[16];
  std::snprintf(cat_key, sizeof cat_key, "%-4.4s", category.c_str());
  const std::string cat_desc = ReadPlain(h.cats, cat_key, cat.data(), kCategoryLength)
                                   ? Field(cat.data(), 6, 22)
                                   : "";
  int spool = -1, output = -1;
  // Nothing has been started yet at this point, so the early return has no popup or print form to
  // close. It returns 1 just as a completed print does.
  if (fw::spoolopn(fw::kSpoolReport, nullptr, &spool, &output, "") != 0) return 1;
  fw::popup(Msg("printing_in_progress"), nullptr);
  // Sets the shared date and time once, before both headings read them, so they carry the same
  // stamp.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  const std::string number = Field(templ, fa_tmpl::kNumber, 10);
  const std::string status = templ[fa_tmpl::kStatus] == '0' ? "TEMPLATE PENDING" : "TEMPLATE HISTORY";
  fw::useprint("template_details", spool);
  if (!sales) {
    // Names and values go in pairs and the list must end with nullptr. The temporary strings
    // behind c_str() live until the call is over, so they can be built inside the list.
    fw::printfld("td_sub1", "tempno", number.c_str(), "date", fw::Getsysdate(), "time",
                 fw::Getsystime(), "status", status.c_str(), "type",
                 templ[fa_tmpl::kOrigin] == '0' ? "     P/L Invoice Header" : "     P/L Invoice Detail",
                 "batch", Field(templ, fa_tmpl::kBatch, 8).c_str(), "invoice",
                 Field(templ, fa_tmpl::kDocument, 12).c_str(), "supp", account.c_str(), "ref",
                 Field(templ, fa_tmpl::kReference, 12).c_str(), "supp_ln1",
                 Field(party.data(), 20, 30).c_str(), "supp_ln2", Field(party.data(), 54, 30).c_str(),
                 "supp_ln3", Field(party.data(), 119, 30).c_str(), "batch_p", Msg("batch_no"),
                 "supplier_p", Msg("supp_no"), "invoice_p", Msg("plinv_no"), nullptr);
  } else {
    const bool op = module == "op";
    // The order key holds the order number in its first 10 bytes and the line number in the next
    // 4.
    const std::string order = ext != nullptr ? Field(ext->orderkey, 0, 10) : "";
    const std::string line = ext != nullptr ? Field(ext->orderkey, 10, 4) : "";
    const bool disposal = ext != nullptr && ext->template_type[0] == 'D';
    char proceeds[32] = {};
    // Set only for a disposal, so other template types print a blank and not 0.00. Proceeds of 250
    // print as 250.00, right-aligned in ten places.
    if (disposal) std::snprintf(proceeds, sizeof proceeds, "%10.2f", ext->proceeds);
    // For an order the invoice and batch fields carry the order number and its line, and their
    // captions change with them. For a sales invoice they keep the template's document and batch.
    fw::printfld("td_sub1", "tempno", number.c_str(), "date", fw::Getsysdate(), "time",
                 fw::Getsystime(), "status", status.c_str(), "type",
                 Msg(op ? "sales_order_det" : "slinv_det"), "temp_type",
                 fa_type_text(ext != nullptr ? ext->template_type : ""), "supp", account.c_str(),
                 "ref", Field(templ, fa_tmpl::kReference, 12).c_str(), "supp_ln1",
                 Field(party.data(), 20, 30).c_str(), "supp_ln2", Field(party.data(), 54, 30).c_str(),
                 "supp_ln3", Field(party.data(), 119, 30).c_str(), "supplier_p", Msg("cust_no"),
                 "invoice", op ? order.c_str() : Field(templ, fa_tmpl::kDocument, 12).c_str(),
                 "batch", op ? line.c_str() : Field(templ, fa_tmpl::kBatch, 8).c_str(),
                 "invoice_p", Msg(op ? "order_no" : "slinv_no"), "batch_p",
                 Msg(op ? "order_line_no" : "batch_no"), "proceeds", proceeds, "disp_date",
                 disposal ? Field(ext->disp_date, 0, 10).c_str() : "", "proceeds_p",
                 disposal ? Msg("proceeds_p") : "", "dispdate_p", disposal ? Msg("dispdate_p") : "",
                 nullptr);
  }
  fw::useprint("F10_print", spool);
  // Formats every amount with the format from the settings. It returns a string of its own because
  // the character buffer ends with the call.
  auto money = [s](double v) {
    char text[40];
    std::snprintf(text, sizeof text, s->val_format, v);
    return std::string(text);
  };
  const char* a = asset.data();
  const std::string key = Field(templ, fa_tmpl::kAssetNo, 16);
  char life[80] = {};
  // The result isn't tested: if the depreciation code is unknown, life stays empty and prints
  // blank.
  fa_life_text(h, templ, "", life);
  char periods[32] = {};
  if (history) std::snprintf(periods, sizeof periods, "%.0f", GetD(a, fa_asset::kPeriodsDep));
  // The depreciation amounts exist only on the asset, so a pending template prints them blank.
  // Cost, insured value and revaluation have a template value to fall back on.
  fw::printfld("sub1", "date", fw::Getsysdate(), "time", fw::Getsystime(), "key",
               key.empty() ? Msg("not_allocated") : key.c_str(), "description",
               Field(templ, fa_tmpl::kDescription, 22).c_str(), "alpha",
               Field(templ, fa_tmpl::kAlpha, 10).c_str(), "cap",
               money(history ? GetD(a, fa_asset::kCost) : GetD(templ, fa_tmpl::kCost)).c_str(),
               "tdat", Field(templ, fa_tmpl::kTranDate, 10).c_str(), "tper",
               Field(templ, fa_tmpl::kTranPeriod, 6).c_str(), "depp",
               history ? money(GetD(a, fa_asset::kDepPeriod)).c_str() : "", "depy",
               history ? money(GetD(a, fa_asset::kDepYear)).c_str() : "", nullptr);
  // The offset of 16 bytes skips two 8-byte amounts, so the third one from kWdvAdj is printed.
  fw::printfld("sub2", "depc", history ? money(GetD(a, fa_asset::kDepToDate)).c_str() : "",
               "depdisp", "", "wdv_str", Msg("final"), "code",
               Field(templ, fa_tmpl::kDepCode, 4).c_str(), "life", life, "wdv",
               history ? money(GetD(a, fa_asset::kWdv)).c_str() : "", "nlcat", category.c_str(),
               "nlcat_desc", cat_desc.c_str(), "insure",
               money(history ? GetD(a, fa_asset::kInsured) : GetD(templ, fa_tmpl::kInsured)).c_str(),
               "wdva", history ? money(GetD(a, fa_asset::kWdvAdj + 16)).c_str() : "", "rval",
               money(history ? GetD(a, fa_asset::kRevaluation) : GetD(templ, fa_tmpl::kRevaluation)).c_str(),
               "periods", periods, nullptr);
  // The first five analysis fields share their lines with the five memo lines. Analysis fields lie
  // 12 bytes apart and memos 40, so the last pass reads at offsets 48 and 160.
  for (int i = 0; i < 5; ++i) {
    const std::string field = history ? Field(a, fa_asset::kAnalysis + 12 * i, 12)
                                      : Field(templ, fa_tmpl::kAnalysis + 12 * i, 12);
    const std::string memo = history ? Field(a, fa_asset::kMemo + 40 * i, 40)
                                     : Field(templ, fa_tmpl::kMemo + 40 * i, 40);
    fw::printfld("sub5", "anal_title", s->anal_titles[i], "anal_field", field.c_str(), "memo",
                 memo.c_str(), nullptr);
  }
  // The remaining four analysis fields have no memo beside them and use their own line layout. The
  // last one, i = 8, lies at offset 96.
  for (int i = 5; i < 9; ++i) {
    const std::string field = history ? Field(a, fa_asset::kAnalysis + 12 * i, 12)
                                      : Field(templ, fa_tmpl::kAnalysis + 12 * i, 12);
    fw::printfld("sub6", "anal_title1", s->anal_titles[i], "anal_field1", field.c_str(), nullptr);
  }
  fw::popdown();
  // The two print forms are ended in the reverse order of their start, and both before the spool
  // they write to is closed.
  fw::endprint("F10_print");
  fw::endprint("template_details");
  fw::spoolcl(spool, output);
  // No key of the print is left for the caller's screen to act on.
  *fw::Getgotkey() = 0;
  return 1;
}

}  // namespace tp
