/*
 * Runs the forms on which a fixed-asset template is entered, changed or viewed, and saves it.
 * fa_template_entry_run fills an Entry from the stored template or from the document, then loops:
 * Show and Declare set up the form, the user's key is read, and the page's check must pass before
 * the page changes or the template is saved. Typing changes only the Entry's buffers; Load fills
 * them from the row and Store writes them back, so the row lags behind until Store runs. Every way
 * out of the loop passes through the same unlocking and closing code.
 */
#include "projects/fa_entry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/files.h"
#include "framework/text.h"
#include "framework/user.h"
#include "table/handles.h"
#include "maintenance/app_utils.h"
#include "projects/fa_assets.h"
#include "projects/fa_common.h"
#include "projects/fa_lookups.h"
#include "projects/fa_templates.h"
#include "table/rowops.h"

namespace tp {

using namespace fa_detail;

namespace {

constexpr const char* kSource = "fa_entry.cpp";
// Bytes read from a row of fadep.m, fanlcat.m, plsupp.m and slcust.m, in that order. The row
// buffers are made 16 bytes longer and zeroed.
constexpr int kDepLength = 54;
constexpr int kCategoryLength = 352;
constexpr int kSupplierLength = 1369;
constexpr int kCustomerLength = 1759;

// The editable state of the template on the forms.
struct Entry {
  std::vector<char> row = std::vector<char>(kFaTemplateLength + 16, '\0');
  FaTemplateExt ext{};
  bool existing = false;
  bool view = false;     // status "1": shown, not changed
  bool checked = false;  // the first page passed once
  // Worked out again by each check of the first page or the disposal form. Declare offers the
  // depreciation code and category only while it is 0.
  int add_on = 0;        // 0 new, 1 add-on, 2 disposal, 3 adjustment
  // 'N' new, 'A' adjustment, 'D' disposal. It stays 'N' unless using_da0476() is on.
  char kind = 'N';
  // Field buffers.
  char key[16] = {}, suffix[8] = {}, description[24] = {}, alpha[12] = {}, tdat[12] = {};
  char code[8] = {}, nlcat[8] = {}, post[4] = {}, tper[8] = {}, disp_date[12] = {};
  char anal[9][12] = {}, memo[5][40] = {};
  double cost = 0, rval = 0, insure = 0, proceeds = 0;
};

bool Da0476() { return using_da0476() != 0; }

std::string Trim(const char* text) { return Field(text, 0, static_cast<int>(std::strlen(text))); }

// Cuts the value to size - 1 characters and always terminates it, so `size` must be at least 1. A
// 24-byte buffer keeps at most 23 characters.
void Copy(char* out, size_t size, const std::string& value) {
  const size_t n = std::min(value.size(), size - 1);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
}

// Buffers from the template row and back.
void Load(Entry* e) {
  const char* r = e->row.data();
  // The row holds number and suffix as one text: ten characters of number, then up to four of
  // suffix. "00000000420003" splits into 0000000042 and 0003.
  const std::string asset = Field(r, fa_tmpl::kAssetNo, 16);
  Copy(e->key, sizeof e->key, asset.substr(0, 10));
  Copy(e->suffix, sizeof e->suffix, asset.size() > 10 ? asset.substr(10, 4) : "");
  Copy(e->description, sizeof e->description, Field(r, fa_tmpl::kDescription, 22));
  Copy(e->alpha, sizeof e->alpha, Field(r, fa_tmpl::kAlpha, 10));
  Copy(e->tdat, sizeof e->tdat, Field(r, fa_tmpl::kTranDate, 10));
  Copy(e->tper, sizeof e->tper, Field(r, fa_tmpl::kTranPeriod, 6));
  Copy(e->code, sizeof e->code, Field(r, fa_tmpl::kDepCode, 4));
  Copy(e->nlcat, sizeof e->nlcat, Field(r, fa_tmpl::kCategory, 6));
  Copy(e->post, sizeof e->post, Field(r, fa_tmpl::kNlPost, 2));
  for (int i = 0; i < 9; ++i) Copy(e->anal[i], sizeof e->anal[i], Field(r, fa_tmpl::kAnalysis + 12 * i, 12));
  for (int i = 0; i < 5; ++i) Copy(e->memo[i], sizeof e->memo[i], Field(r, fa_tmpl::kMemo + 40 * i, 40));
  e->cost = GetD(r, fa_tmpl::kCost);
  e->rval = GetD(r, fa_tmpl::kRevaluation);
  e->insure = GetD(r, fa_tmpl::kInsured);
  e->add_on = GetI(r, fa_tmpl::kAddOn);
  // Proceeds and disposal date live in the extension record, not in the row.
  e->proceeds = e->ext.proceeds;
  Copy(e->disp_date, sizeof e->disp_date, Field(e->ext.disp_date, 0, 10));
}

// Must run before the row is saved or handed to a routine that reads it. Fields without a buffer,
// such as the template number, the written-down value and the document references, stay as they
// are in the row.
void Store(Entry* e) {
  char* r = e->row.data();
  std::string asset = Trim(e->key);
  // The number is padded so that the suffix starts at position 10: "123" with suffix "0002"
  // becomes 123, seven blanks, 0002. A suffix without a number is not stored.
  if (!asset.empty() && Da0476() && !Trim(e->suffix).empty()) asset = Pad(asset, 10) + Trim(e->suffix);
  PutT(r, fa_tmpl::kAssetNo, 16, asset);
  PutT(r, fa_tmpl::kDescription, 22, Trim(e->description));
  PutT(r, fa_tmpl::kAlpha, 10, Trim(e->alpha));
  PutT(r, fa_tmpl::kTranDate, 10, Trim(e->tdat));
  PutT(r, fa_tmpl::kTranPeriod, 6, Trim(e->tper));
  PutT(r, fa_tmpl::kDepCode, 4, Trim(e->code));
  PutT(r, fa_tmpl::kCategory, 6, Trim(e->nlcat));
  PutT(r, fa_tmpl::kNlPost, 2, Trim(e->post));
  for (int i = 0; i < 9; ++i) PutT(r, fa_tmpl::kAnalysis + 12 * i, 12, Trim(e->anal[i]));
  for (int i = 0; i < 5; ++i) PutT(r, fa_tmpl::kMemo + 40 * i, 40, Trim(e->memo[i]));
  PutD(r, fa_tmpl::kCost, e->cost);
  PutD(r, fa_tmpl::kRevaluation, e->rval);
  PutD(r, fa_tmpl::kInsured, e->insure);
  PutI(r, fa_tmpl::kAddOn, e->add_on);
  e->ext.proceeds = e->proceeds;
  Copy(e->ext.disp_date, sizeof e->ext.disp_date, Trim(e->disp_date));
  e->ext.template_type[0] = e->kind;
}

// Reads asset `number` (plain). True when found.
bool ReadAsset(const fa_settings_rec& s, const std::string& number, std::vector<char>* asset) {
  int cell = -1;
  if (!fa_asset_handle(&cell, fw::kOpenRead, s.fa_dir, 0)) return false;
  // Sized and zeroed before the read, so the vector is not empty after a miss. Test the result,
  // not the vector; CheckPage1 later reads amounts from it.
  asset->assign(kFaAssetRowLength + 16, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-14.14s", number.c_str());
  const bool found = ARead(cell, fw::kReadDirect, key, 1, 0, asset->data(), kFaAssetRowLength) >= 0;
  fa_close_handle(&cell);
  return found;
}

// `key_text` must arrive padded to the key width of the table, since it is used as it stands.
// False means no such row or no table.
bool ReadByCode(const fa_settings_rec& s, const char* table, const std::string& key_text,
                int length, std::vector<char>* row) {
  const int h = AOpen(fw::evalpath(FaDir(s.fa_dir), table).c_str(), nullptr, fw::kOpenRead,
                      nullptr, 1, 0);
  if (h < 0) return false;
  row->assign(static_cast<size_t>(length) + 16, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", key_text.c_str());
  const bool found = ARead(h, fw::kReadDirect, key, 1, 0, row->data(), length) >= 0;
  fw::dbi_close(h);
  return found;
}

// The alpha search code of a customer or supplier.
std::string PartyAlpha(const fa_settings_rec& s, bool customer, const char* account) {
  const std::string dir = customer ? s.sl_dir : s.pl_dir;
  const int length = customer ? kCustomerLength : kSupplierLength;
  const int h = AOpen(fw::evalpath(dir, customer ? "slcust.m" : "plsupp.m").c_str(), nullptr,
                      fw::kOpenRead, nullptr, 1, 0);
  if (h < 0) return "";
  std::vector<char> row(static_cast<size_t>(length) + 16, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s", account);
  std::string alpha;
  if (ARead(h, fw::kReadDirect, key, 1, 0, row.data(), length) >= 0) alpha = Field(row.data(), 9, 8);
  fw::dbi_close(h);
  return alpha;
}

// Shows the messages of a failed check and keeps the cursor on the field.
int Fail(const char* id, int field) {
  FaApp app;
  fw::fpopmsg(id, nullptr);
  return field;
}

// A transaction period "pp/yy": period 1 to the periods of a year, "/",
// a two-digit year. True with *period and *year set.
bool ParsePeriod(const std::string& text, int periods, int* period, int* year) {
  if (text.size() != 5 || text[2] != '/') return false;
  // The digits are tested first because atoi would accept signs and blanks.
  for (int i : {0, 1, 3, 4}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  *period = std::atoi(text.substr(0, 2).c_str());
  *year = std::atoi(text.substr(3, 2).c_str());
  return *period >= 1 && *period <= periods && *year >= 0;
}

// Asks the transaction period on the first page until F1 (false: back to
// the form) or F9 with a valid period, which goes into the template. A new
// asset may not start before the current fixed-asset period.
bool AskPeriod(const fa_settings_rec& s, Entry* e) {
  FaApp app;
  fw::putfield("fa_fat1", "fkeys", fw::fmsg("confirm", nullptr), nullptr);
  // The period is typed into a copy, so leaving with F1 keeps the template's own period.
  char buffer[8];
  Copy(buffer, sizeof buffer, Trim(e->tper));
  for (;;) {
    fw::clear_declarations();
    fw::AccessScreen(fw::kAccessText, "fa_fat1", "S5", 1, "tper", 0, 0, buffer, 0, 0);
    fw::allowkey(1, 9, 0);
    fw::WRecordSourceLocation("VALIDGET", kSource, __LINE__);
    fw::enewget(0, 1, 1, 0, 0);
    const int key = *fw::Getfnkey();
    fw::allowkey(0);
    if (key == 1) return false;
    // Any key other than F1 and F9 asks again.
    if (key != 9) continue;
    int period = 0, year = 0;
    if (!ParsePeriod(Trim(buffer), s.periods, &period, &year)) {
      fw::fpopmsg("tper_invalid", nullptr);
      continue;
    }
    // Year times 100 plus period puts periods in order across a year end: 12/23 gives 2312, which
    // is below 2401 for 01/24. Adjustments and disposals may be dated back.
    if (e->kind == 'N' &&
        year * 100 + period < static_cast<int>(s.year) * 100 + static_cast<int>(s.period)) {
      fw::fpopmsg("tper_backdated", nullptr);
      continue;
    }
    std::snprintf(e->tper, sizeof e->tper, "%02d/%02d", period % 100, year % 100);
    return true;
  }
}

// The first page's check. 0 when it passes, else the field number to go
// back to (1 "key").
int CheckPage1(const fa_settings_rec& s, Entry* e, const FaDocRecord& doc) {
  std::string key = Trim(e->key);
  std::vector<char> asset;
  // Cleared first, so that taking the asset number off the form turns an add-on back into a new
  // asset.
  e->add_on = 0;
  if (!key.empty()) {
    if (s.numbers) {
      // "42" becomes 0000000042, the form under which the asset is looked up. Text that does not
      // start with a number reads as 0 and is refused.
      const double n = std::atof(key.substr(0, 10).c_str());
      if (n <= 0) return Fail("asset_not_num", 1);
      char text[32];
      std::snprintf(text, sizeof text, "%010.0f", n);
      key = text;
      Copy(e->key, sizeof e->key, key);
      const int suffix = std::atoi(e->suffix);
      // Suffix 3 becomes 0003; a suffix of 0 stays as typed.
      if (Da0476() && suffix != 0) std::snprintf(e->suffix, sizeof e->suffix, "%04d", suffix % 10000);
    }
  } else if (Da0476() && e->kind == 'A') {
    return Fail("fixed_asset_error", 1);
  }
  if (!key.empty()) {
    std::string number = Pad(key, 10) + (Da0476() ? Trim(e->suffix) : "");
    if (ReadAsset(s, number, &asset)) {
      if (!Field(asset.data(), fa_asset::kDisposalDate, 10).empty()) return Fail("fa_disposed", 1);
      // An asset on file makes a disposal 2 and an adjustment 3. Otherwise the template is an
      // add-on, 1, and this is the sole outcome when using_da0476() is off.
      e->add_on = Da0476() && e->kind == 'D' ? 2 : Da0476() && e->kind == 'A' ? 3 : 1;
      // Taken from the asset on each pass, because the form no longer offers these two fields once
      // add_on is set.
      Copy(e->code, sizeof e->code, Field(asset.data(), fa_asset::kDepCode, 4));
      Copy(e->nlcat, sizeof e->nlcat, Field(asset.data(), fa_asset::kCategory, 6));
      // Only the first pass of a new template copies from the asset. Analysis and memo are
      // replaced, while description, alpha, date and period are filled only where blank. Later
      // passes keep what the user has changed since.
      if (Da0476() && !e->checked && !e->existing) {
        for (int i = 0; i < 9; ++i) Copy(e->anal[i], sizeof e->anal[i], Field(asset.data(), fa_asset::kAnalysis + 12 * i, 12));
        for (int i = 0; i < 5; ++i) Copy(e->memo[i], sizeof e->memo[i], Field(asset.data(), fa_asset::kMemo + 40 * i, 40));
        if (Trim(e->description).empty()) Copy(e->description, sizeof e->description, Field(asset.data(), fa_asset::kDescription, 22));
        if (Trim(e->alpha).empty()) Copy(e->alpha, sizeof e->alpha, Field(asset.data(), fa_asset::kAlpha, 10));
        if (Trim(e->tdat).empty()) Copy(e->tdat, sizeof e->tdat, Field(asset.data(), fa_asset::kTranDate, 10));
        if (Trim(e->tper).empty()) Copy(e->tper, sizeof e->tper, Field(asset.data(), fa_asset::kTranPeriod, 6));
      }
    } else {
      // A number without an asset is acceptable for a new one, but not when fa_asset_pending
      // reports it as taken.
      if (fa_asset_pending(e->row.data(), 1, number.c_str(), s.fa_dir)) return Fail("fa_used", 1);
      if (Da0476() && (e->kind == 'A' || e->kind == 'D')) return Fail("fixed_asset_error", 1);
      if (Da0476() && !e->checked && !e->existing) {
        for (auto& a : e->anal) a[0] = '\0';
        for (auto& m : e->memo) m[0] = '\0';
      }
    }
  }
  // Set before the remaining checks, so a failure further down does not make the next pass copy
  // the asset's fields again.
  e->checked = true;
  // The blank text clears a mark left by an earlier pass.
  fw::putfield("fa_fat1", "addon_stat", e->add_on == 1 ? "*ADD-ON*" : "", nullptr);
  // Has to follow the asset lookup, since the period is worked out from the depreciation code and
  // that may just have come from the asset.
  if (Trim(e->tper).empty() && !doc.no_period) fa_template_period(e->code, e->tper, &s);
  std::vector<char> dep;
  char dep_key[8];
  std::snprintf(dep_key, sizeof dep_key, "%-3.3s", e->code);
  if (!ReadByCode(s, "fadep.m", dep_key, kDepLength, &dep)) return Fail("dep_code_inv", 1);
  // The category is checked only with the nominal settings flag on: three or four characters,
  // padded to four for the key, and on file in fanlcat.m.
  if (s.nl_installed) {
    const std::string category = Trim(e->nlcat);
    std::vector<char> cat;
    char cat_key[8];
    std::snprintf(cat_key, sizeof cat_key, "%-4.4s", category.c_str());
    if (category.empty()) return Fail("nlcat_unknown", 1);
    if (category.size() < 3) return Fail("wrong_len", 1);
    if (!ReadByCode(s, "fanlcat.m", cat_key, kCategoryLength, &cat)) return Fail("nlcat_unknown", 1);
  }
  if (Trim(e->description).empty()) return Fail("description", 1);
  if (e->insure < 0) return Fail("insure_invalid", 1);
  if (e->cost <= 0) return Fail("invalid_ccost", 1);
  // Only a warning: a revaluation of 1200 on a cost of 1000 shows the message and the check goes
  // on.
  if (e->cost < e->rval) {
    FaApp app;
    fw::fpopmsg("rval_warn", nullptr);
  }
  if (!doc.no_period) {
    const std::string date = Trim(e->tdat);
    if (!date.empty() && fw::datchk(date.c_str()) < 0) return Fail("invalid_date", 1);
    // Once an asset has been depreciated, the transaction date of an existing adjustment or
    // disposal template is fixed. The typed date is compared with the one in the row, which typing
    // leaves alone until Store runs, and is put back when it differs.
    if (e->kind != 'N' && !asset.empty() && GetD(asset.data(), fa_asset::kDepToDate) != 0 &&
        date != Field(e->row.data(), fa_tmpl::kTranDate, 10) && e->existing) {
      Copy(e->tdat, sizeof e->tdat, Field(e->row.data(), fa_tmpl::kTranDate, 10));
      return Fail("cant_amend_tdate", 1);
    }
  }
  // A blank posting flag counts as yes.
  if (Trim(e->post).empty()) Copy(e->post, sizeof e->post, "Y");
  // The period is confirmed on the form, except for an adjustment of a
  // depreciated asset and a new asset entered without a period.
  const bool depreciated = !asset.empty() && GetD(asset.data(), fa_asset::kDepToDate) != 0;
  // AskPeriod is the last operand, so the user is asked only when the exceptions do not apply. F1
  // there returns 1 without a message and puts the cursor on the first field.
  if (Da0476() && !(e->kind == 'A' && depreciated) && !(e->kind == 'N' && doc.no_period) &&
      !AskPeriod(s, e)) {
    return 1;
  }
  return 0;
}

// Stricter than the first page: the asset must be on file, not yet disposed of, and not on a
// disposal template already. The entry's add_on becomes 2.
int CheckDisposal(const fa_settings_rec& s, Entry* e, const FaDocRecord& doc) {
  std::string key = Trim(e->key);
  if (key.empty()) return Fail("fixed_asset_error", 1);
  if (s.numbers) {
    const double n = std::atof(key.substr(0, 10).c_str());
    if (n <= 0) return Fail("asset_not_num", 1);
    char text[32];
    std::snprintf(text, sizeof text, "%010.0f", n);
    Copy(e->key, sizeof e->key, text);
    key = text;
  }
  const std::string number = Pad(key, 10) + (Da0476() ? Trim(e->suffix) : "");
  std::vector<char> asset;
  if (!ReadAsset(s, number, &asset)) return Fail("fixed_asset_error", 1);
  if (!Field(asset.data(), fa_asset::kDisposalDate, 10).empty()) return Fail("fa_disposed", 1);
  if (fa_disposal_pending(e->row.data(), number.c_str()) == -1) return Fail("fa_on_disp_template", 1);
  e->add_on = 2;
  // The disposal form has no input for these three, so they follow the asset on each pass.
  Copy(e->description, sizeof e->description, Field(asset.data(), fa_asset::kDescription, 22));
  Copy(e->code, sizeof e->code, Field(asset.data(), fa_asset::kDepCode, 4));
  Copy(e->nlcat, sizeof e->nlcat, Field(asset.data(), fa_asset::kCategory, 6));
  if (!doc.no_period) {
    const std::string date = Trim(e->disp_date);
    if (date.empty()) return Fail("disp_date_mandatory", 1);
    if (fw::datchk(date.c_str()) < 0) return Fail("invalid_date", 1);
    // The period tested is the current one from the settings, as this form has no period input.
    // With 12 periods "04/24" passes and "13/24" fails.
    const std::string period = s.fa_period;
    const int p = std::atoi(period.substr(0, 2).c_str());
    // The length test must come first: substr(3, 2) throws on a text shorter than three
    // characters.
    if (period.size() < 5 || p < 1 || p > s.periods || period[2] != '/' ||
        std::atoi(period.substr(3, 2).c_str()) < 0) {
      return Fail("disp_per_inv", 1);
    }
  }
  // Negative proceeds are refused in any case; zero passes only when system key OPDSPLZERO reads
  // "YES".
  const bool zero_allowed = std::strcmp(syskey_val("OPDSPLZERO", "00"), "YES") == 0;
  if (e->proceeds < 0 || (e->proceeds == 0 && !zero_allowed)) return Fail("proc_invalid", 1);
  return 0;
}

// Declares the input fields of the form in hand; the number declared.
int Declare(const char* form, Entry* e, const FaDocRecord& doc, const fa_settings_rec& s,
            std::vector<std::string>* names) {
  fw::clear_declarations();
  names->clear();
  int n = 0;
  // The counter and the name list must grow together, or F2 would open the lookup of another
  // field. Array fields add the same name once per element.
  auto text = [&](const char* field, int element, char* buffer, const char* picture) {
    fw::AccessScreen(fw::kAccessText, form, picture, ++n, field, element, 0, buffer, 0, 0);
    names->push_back(field);
  };
  auto amount = [&](const char* field, double* value) {
    fw::AccessScreen(fw::kAccessDouble, form, nullptr, ++n, field, 0, 15, value, s.val_dec, 0);
    names->push_back(field);
  };
  const std::string f = form;
  if (f == "fa_fat1") {
    // The asset number is declared first here and on the disposal form, so the 1 that the checks
    // return leads back to it.
    text("key", 0, e->key, "S10");
    if (Da0476() && e->kind == 'A') text("add_on", 0, e->suffix, "N4");
    text("description", 0, e->description, "S20");
    text("alpha", 0, e->alpha, "S8");
    if (!(doc.no_period && e->kind == 'N')) text("tdat", 0, e->tdat, "D8");
    if (e->add_on == 0) {
      text("code", 0, e->code, "S3");
      text("nlcat", 0, e->nlcat, "S4");
    }
    if (doc.cost_input) amount("cap", &e->cost);
    amount("rval", &e->rval);
    amount("insure", &e->insure);
    text("nlpost_yes_no", 0, e->post, "Y1");
    for (int i = 0; i < 9; ++i) {
      // An analysis field without a title is left out, but the others keep their element: with
      // title 2 blank, title 3 still goes to element 3.
      if (!Trim(s.anal_titles[i]).empty()) text("anal", i + 1, e->anal[i], "S10");
    }
    for (int i = 0; i < 5; ++i) text("memo", i + 1, e->memo[i], "S38");
  } else if (f == "fa_fat2") {
    for (int i = 0; i < 9; ++i) {
      if (!Trim(s.anal_titles[i]).empty()) text("anal", i + 1, e->anal[i], "S10");
    }
    for (int i = 0; i < 5; ++i) text("memo", i + 1, e->memo[i], "S38");
  } else {
    text("key", 0, e->key, "S10");
    if (Da0476()) text("add_on", 0, e->suffix, "N4");
    if (!doc.no_period) text("disposal_date", 0, e->disp_date, "S8");
    amount("proceeds", &e->proceeds);
    for (int i = 0; i < 5; ++i) text("memo", i + 1, e->memo[i], "S38");
  }
  return n;
}

// The shown texts of a form.
void Show(const char* form, Entry* e, const fa_settings_rec& s) {
  FaApp app;
  // The first match wins: a template shown for viewing says so even when it is an adjustment. The
  // disposal form replaces the result with its own word below.
  const char* status = e->view ? fw::fmsg("view", nullptr)
                       : e->kind == 'A' ? "*ADJUST*"
                       : e->existing   ? fw::fmsg("modify", nullptr)
                                       : fw::fmsg("new", nullptr);
  const std::string st = std::string(form) == "fa_disposal" ? "DISPOSAL" : status;
  fw::putfield(form, "tempno", Field(e->row.data(), fa_tmpl::kNumber, 10).c_str(), "status",
               st.c_str(), "tper", e->tper, nullptr);
  if (std::string(form) == "fa_disposal") {
    fw::putfield(form, "fa_tempno", Field(e->row.data(), fa_tmpl::kNumber, 10).c_str(), nullptr);
  }
  for (int i = 0; i < 9; ++i) fw::putarray(form, "anal_title", i + 1, s.anal_titles[i]);
}

// The asset chosen on F2 into the template.
void CopyAsset(const char* a, Entry* e) {
  e->cost = GetD(a, fa_asset::kCost);
  // Goes straight into the row, since the entry keeps no buffer for the written-down value and
  // Store does not touch it.
  PutD(e->row.data(), fa_tmpl::kWdv, GetD(a, fa_asset::kWdv));
  e->insure = GetD(a, fa_asset::kInsured);
  e->rval = GetD(a, fa_asset::kRevaluation);
  Copy(e->description, sizeof e->description, Field(a, fa_asset::kDescription, 22));
  Copy(e->alpha, sizeof e->alpha, Field(a, fa_asset::kAlpha, 10));
  Copy(e->nlcat, sizeof e->nlcat, Field(a, fa_asset::kCategory, 6));
  Copy(e->code, sizeof e->code, Field(a, fa_asset::kDepCode, 4));
  Copy(e->tdat, sizeof e->tdat, Field(a, fa_asset::kTranDate, 10));
  Copy(e->tper, sizeof e->tper, Field(a, fa_asset::kTranPeriod, 6));
  Copy(e->post, sizeof e->post, Field(a, fa_asset::kNlPost, 2));
  for (int i = 0; i < 9; ++i) Copy(e->anal[i], sizeof e->anal[i], Field(a, fa_asset::kAnalysis + 12 * i, 12));
  for (int i = 0; i < 5; ++i) Copy(e->memo[i], sizeof e->memo[i], Field(a, fa_asset::kMemo + 40 * i, 40));
}

int Confirm(const Entry& e) {
  FaApp app;
  // A number was given but no asset has it yet: 0000000042 not on file leaves add_on at 0, and the
  // user is asked about reserving it.
  const bool reserve = !Trim(e.key).empty() && e.add_on == 0 && (!Da0476() || e.kind == 'N');
  const char* id = e.add_on == 1 ? "asset_addon" : reserve ? "asset_reserve" : "confirm_save";
  fw::allowkey(1, 9, 0);
  const int key = fw::fpopmsg(id, nullptr);
  fw::allowkey(0);
  return key;
}

// Loads existing template `number` (read with lock) into `e`; its kind goes
// back into the document record. A template without a period gets one
// unless OPFATAUTOD says not to. False when it cannot be read.
bool LoadExisting(const std::string& number, Entry* e, FaDocRecord* doc,
                  const fa_settings_rec& s) {
  // Read into a separate entry, so a failed read leaves `e` whole. The F5 step relies on this to
  // return to the template it came from. A successful read resets all state, `checked` included.
  Entry loaded;
  if (!fa_template_read_ext(number.c_str(), loaded.row.data(), &loaded.ext, 1, 2)) return false;
  *e = loaded;
  e->existing = true;
  e->view = e->row[fa_tmpl::kStatus] == '1';
  if (Da0476() && e->ext.template_type[0] != '\0') e->kind = e->ext.template_type[0];
  if (Da0476()) doc->kind = e->kind;
  // Must precede the period default, which reads the code buffer and fills the period buffer.
  Load(e);
  if (Trim(e->tper).empty() &&
      !(Da0476() && std::strcmp(syskey_val("OPFATAUTOD", "00"), "YES") == 0)) {
    fa_template_period(e->code, e->tper, &s);
  }
  return true;
}

// The template after the one of `e` among those recorded in opdettp.m for
// its order line (the template's order key, else the document's number and
// line); after the last one the first. Empty when the line has no other.
std::string NextLinked(const Entry& e, const FaDocRecord& doc) {
  // Without a stored order key the line is built from the document: ten characters of number and
  // four of line.
  std::string line = Field(e.ext.orderkey, 0, static_cast<int>(sizeof e.ext.orderkey));
  if (line.empty()) line = Pad(doc.document, 10) + Pad(doc.batch, 4);
  const std::vector<std::string> numbers = OrderLineTemplates(Pad(line, 14));
  const std::string current = Pad(Field(e.row.data(), fa_tmpl::kNumber, 10), 8);
  size_t at = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    // Wraps round: with three templates and the third on the form, (2 + 1) % 3 gives the first. If
    // the current one is not in the list, `at` stays 0 and the first is taken.
    if (numbers[i] == current) at = (i + 1) % numbers.size();
  }
  if (numbers.empty() || numbers[at] == current) return "";
  return numbers[at];
}

}  // namespace

void fa_template_period(const char* dep, char* period, const fa_settings_rec* s) {
  fa_first_dep_period(dep, period, s);
}

void fa_template_log(const char* row, int existing) {
  FaApp app;
  const int log = fw::sysopen();
  // Called ahead of the header, which prints the date and time held in these cells.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  fw::useprint("sys_form", log);
  fw::printfld("header", "program", "fa_template_entry", "date", fw::Getsysdate(), "time",
               fw::Getsystime(), "user", fw::ch_getuser(), "action",
               fw::fmsg("fa_fate", nullptr), nullptr);
  const std::string number = Field(row, fa_tmpl::kNumber, 10);
  fw::printfld("details", "message",
               fw::fmsg(existing ? "fate_exists_log" : "fate_new_log", number.c_str(), nullptr),
               nullptr);
  fw::endprint("sys_form");
  fw::sysclose(log);
}

// A blank `number` starts a new template. Returns 1 only after a save, when `number` and the
// document's cost and category are updated; otherwise 0. `number` must have room for 9 bytes.
int fa_template_entry_run(char* number, FaDocRecord* doc) {
  if (!using_da0237() && !using_da0476() && !using_da0617()) return 0;
  FaApp app;
  fa_settings_rec s;
  fa_settings(&s);
  int templates = -1;
  if (!fa_template_handle(&templates, fw::kOpenUpdate, s.fa_dir, 1)) return 0;
  Entry e;
  // Prepare: an existing template, or a new one numbered and filled.
  const std::string given = Trim(number);
  // A sales-order line's templates can be stepped through with F5.
  const bool stepping = Da0476() && doc->type == 'a' && !given.empty();
  if (!given.empty()) {
    if (!LoadExisting(given, &e, doc, s)) {
      fw::fpopmsg("temp_find_err", given.c_str(), nullptr);
      fa_close_handle(&templates);
      return 0;
    }
  } else {
    if (Da0476()) {
      // Type '9' brings its kind in the document. For other types fa_kind_remember is handed a
      // blank and may fill it. Whatever is not A or D counts as new.
      char kind[2] = {doc->type == '9' ? doc->kind : ' ', '\0'};
      if (doc->type != '9') fa_kind_remember(kind);
      e.kind = kind[0] == 'A' || kind[0] == 'D' ? kind[0] : 'N';
    }
    // Numbered before the form opens, since Show displays the number.
    char made[16] = {};
    if (!fa_template_next_number(made, templates)) {
      fa_close_handle(&templates);
      return 0;
    }
    PutT(e.row.data(), fa_tmpl::kNumber, 10, made);
    const bool customer = doc->type == '8' || doc->type == '9' || doc->type == 'a';
    std::string description, alpha;
    char text[40];
    if (Da0476() && doc->type == '8') {
      // Nine characters of label and ten of number make 19, within the 20 kept below.
      std::snprintf(text, sizeof text, "S/L Inv: %-10.10s", doc->document);
      description = text;
      alpha = PartyAlpha(s, true, doc->account);
    } else if (Da0476() && doc->type == '1') {
      std::snprintf(text, sizeof text, "P/L Inv: %-10.10s", doc->document);
      description = text;
      alpha = PartyAlpha(s, false, doc->account);
    } else if (using_da0617() && doc->type == '3') {
      std::snprintf(text, sizeof text, "P/O Inv: %-10.10s", doc->document);
      description = text;
      alpha = PartyAlpha(s, false, doc->account);
    } else if (doc->type == '9') {
      alpha = PartyAlpha(s, customer, doc->account);
    }
    Copy(e.description, sizeof e.description, description.substr(0, 20));
    Copy(e.alpha, sizeof e.alpha, alpha.substr(0, 8));
    // Only a new asset of type '9' takes the document's prepared fields, which also replace the
    // alpha code looked up above.
    const bool prefilled = doc->type == '9' && doc->prefill && e.kind == 'N';
    if (prefilled) {
      Copy(e.description, sizeof e.description, doc->description);
      Copy(e.alpha, sizeof e.alpha, doc->alpha);
      Copy(e.post, sizeof e.post, doc->post);
      Copy(e.code, sizeof e.code, doc->dep);
      Copy(e.nlcat, sizeof e.nlcat, doc->category);
      e.rval = doc->rval;
      e.insure = doc->insured;
      for (int i = 0; i < 9; ++i) Copy(e.anal[i], sizeof e.anal[i], doc->anal[i]);
      for (int i = 0; i < 5; ++i) Copy(e.memo[i], sizeof e.memo[i], doc->memo[i]);
    } else {
      char post[4] = {};
      fw::getinitval("fa_fat1", "nlpost_yes_no", post, sizeof post);
      Copy(e.post, sizeof e.post, Trim(post).empty() ? "Y" : Trim(post));
      Copy(e.nlcat, sizeof e.nlcat, Pad(s.nl_cat, 4));
      Copy(e.code, sizeof e.code, Pad(s.dep_cat, 3));
      e.rval = e.insure = 0;
    }
    // The document's amount is the proceeds for a disposal and the cost for a new asset. An
    // adjustment starts with a cost of 0.
    if (!Da0476()) {
      e.cost = doc->cost;
      Copy(e.tdat, sizeof e.tdat, doc->date);
    } else if (e.kind == 'D') {
      e.proceeds = doc->cost;
    } else if (e.kind == 'N') {
      e.cost = doc->cost;
    }
    PutD(e.row.data(), fa_tmpl::kWdv, prefilled ? doc->wdv : doc->cost);
  }

  // The form loop.
  bool disposal_form = Da0476() && e.kind == 'D';
  std::string form = disposal_form ? "fa_disposal" : "fa_fat1";
  fw::openform("fa_fat1");
  fw::openform("fa_fat2");
  if (disposal_form) fw::openform("fa_disposal");
  int saved = 0;
  int start = 1;
  std::vector<std::string> names;
  FaHandles handles;
  // Used by the F2 lookups, which skip category and depreciation code when their table did not
  // open.
  fa_open_tables(&handles.assets, &handles.deps, &handles.cats, &s);
  for (;;) {
    fw::useform(form.c_str());
    Show(form.c_str(), &e, s);
    const bool page2 = form == "fa_fat2";
    const bool step_key = stepping && !page2;
    const char* legend = e.view ? (page2 ? "fat2_F1_F6" : "fat_F1_F6")
                         : page2 ? "fat2_F1_F6_F9"
                         : step_key ? "fat_F1_F2_F5_F6_F9"
                         : form == "fa_disposal" ? "fat2_F1_F2_F9"
                                                 : "fat_F1_F2_F6_F9";
    fw::putfield(form.c_str(), "fkeys", fw::fmsg(legend, nullptr), nullptr);
    int key;
    if (e.view) {
      fw::allowkey(1, 6, 0);
      fw::WRecordSourceLocation("GETKEY", kSource, __LINE__);
      key = fw::getkey(0);
    } else {
      const int count = Declare(form.c_str(), &e, *doc, s, &names);
      if (step_key && form == "fa_disposal") {
        fw::allowkey(1, 2, 5, 9, 0);
      } else if (step_key) {
        fw::allowkey(1, 2, 4, 5, 6, 9, 0);
      } else if (form == "fa_disposal") {
        fw::allowkey(1, 2, 9, 0);
      } else {
        fw::allowkey(1, 2, 4, 6, 9, 0);
      }
      fw::WRecordSourceLocation("VALIDGET", kSource, __LINE__);
      fw::enewget(0, count, start, 0, 0);
      key = *fw::Getfnkey();
    }
    fw::allowkey(0);
    // The cursor starts on the first field unless the branch below sets another one for the next
    // turn.
    start = 1;
    if (key == 1) break;
    if (key == 5 && step_key) {
      // The next template of the order line replaces the one on the form;
      // what was typed on it and not saved is dropped.
      const std::string next = NextLinked(e, *doc);
      if (next.empty()) continue;
      // Releases the template on the form before the next one is read with a lock.
      file_unlock(kFaTemplateTable, 2);
      if (!LoadExisting(next, &e, doc, s)) {
        fw::fpopmsg("temp_find_err", next.c_str(), nullptr);
        // Reads the former template again to get its lock back; unsaved typing on it is lost here
        // too.
        LoadExisting(Field(e.row.data(), fa_tmpl::kNumber, 10), &e, doc, s);
        continue;
      }
      const bool disposal = Da0476() && e.kind == 'D';
      if (disposal && !disposal_form) fw::openform("fa_disposal");
      disposal_form = disposal_form || disposal;
      form = disposal ? "fa_disposal" : "fa_fat1";
      continue;
    }
    if (key == 4 && form == "fa_fat1") {
      char next[16] = {};
      // fa_next_asset_no is given the row, so what was typed must be in it first.
      Store(&e);
      const bool drawn = Da0476() && !e.view ? fa_next_asset_no(next, e.row.data(), &s)
                                             : fa_peek_asset_no(next);
      if (drawn) Copy(e.key, sizeof e.key, next);
      continue;
    }
    if (key == 2) {
      const int at = fw::Getfieldnum();
      // Field numbers start at 1 and the list at 0. A number outside the list gives an empty name,
      // and no lookup opens.
      const std::string field = at >= 1 && at <= static_cast<int>(names.size()) ? names[at - 1] : "";
      start = at >= 1 ? at : 1;
      std::vector<char> found(4096, '\0');
      char code[24] = {};
      if (field == "key") {
        std::snprintf(code, sizeof code, "%s", e.key);
        if (Da0476() ? fa_asset_lookup(handles.assets, found.data(), code)
                     : fa_asset_browse_key(handles.assets, found.data(), code)) {
          const std::string number = Field(code, 0, 16);
          Copy(e.key, sizeof e.key, number.substr(0, 10));
          Copy(e.suffix, sizeof e.suffix, number.size() > 10 ? number.substr(10, 4) : "");
          if (Da0476()) CopyAsset(found.data(), &e);
        }
      } else if (field == "nlcat" && handles.cats >= 0) {
        std::snprintf(code, sizeof code, "%s", e.nlcat);
        if (fa_class_browse(handles.cats, found.data(), code)) Copy(e.nlcat, sizeof e.nlcat, Trim(code));
      } else if (field == "code" && handles.deps >= 0) {
        std::snprintf(code, sizeof code, "%s", e.code);
        if (fa_dep_browse(handles.deps, found.data(), code)) Copy(e.code, sizeof e.code, Trim(code));
      }
      continue;
    }
    if (key != 6 && key != 9) continue;
    int failed = 0;
    if (!e.view) {
      // The second page has no check of its own: on a template that can be changed, F6 leads there
      // only after the first page has passed, and it edits just analysis and memo.
      if (form == "fa_fat1") failed = CheckPage1(s, &e, *doc);
      if (form == "fa_disposal") failed = CheckDisposal(s, &e, *doc);
    }
    if (failed) {
      start = failed;
      continue;
    }
    if (key == 6) {
      // F6 does nothing on the disposal form, which has one page.
      if (form != "fa_disposal") form = page2 ? "fa_fat1" : "fa_fat2";
      continue;
    }
    if (e.view) continue;
    // Any answer but F9 goes back to the form with the typing kept.
    if (Confirm(e) != 9) continue;
    Store(&e);
    char* r = e.row.data();
    if (e.existing) {
      // The last argument is 0 for a template already on file and 1 for a new one. A failed save
      // returns to the form, and the log entry is written only after a successful one.
      if (!fa_template_store(r, Da0476() ? &e.ext : nullptr, 2, 0)) continue;
      fa_template_log(r, 1);
    } else {
      if (Da0476() && doc->type == '9') {
        // This is the 14-character key that NextLinked looks for: number in ten, line in four.
        // Other documents keep batch and number in the row instead.
        std::snprintf(e.ext.orderkey, sizeof e.ext.orderkey, "%-10.10s%-4.4s", doc->document,
                      doc->batch);
      } else {
        PutT(r, fa_tmpl::kBatch, 8, doc->batch);
        PutT(r, fa_tmpl::kDocument, 12, doc->document);
      }
      PutT(r, fa_tmpl::kAccount, 10, doc->account);
      const char origin[2] = {doc->type, '\0'};
      PutT(r, fa_tmpl::kOrigin, 2, origin);
      PutT(r, fa_tmpl::kReference, 12, doc->order);
      // Only status "1" makes a template view-only, so a new one can be changed later.
      PutT(r, fa_tmpl::kStatus, 2, "0");
      if (Da0476()) {
        Copy(e.ext.module, sizeof e.ext.module,
             doc->type == '9' ? "op" : doc->type == '8' ? "sl" : doc->type == '1' ? "pl" : "");
        Copy(e.ext.approved, sizeof e.ext.approved,
             std::string(syskey_val("FATPSTATUS", "00")).substr(0, 1));
      }
      if (!fa_template_store(r, Da0476() ? &e.ext : nullptr, 2, 1)) continue;
      fa_template_log(r, 0);
    }
    saved = 1;
    break;
  }
  file_unlock(kFaTemplateTable, 2);
  fa_close_tables(&handles.assets, &handles.deps, &handles.cats);
  if (disposal_form) fw::closform("fa_disposal");
  fw::closform("fa_fat2");
  fw::closform("fa_fat1");
  if (saved) {
    // An adjustment leaves the document's cost alone when using_da0476() is on; a new asset
    // returns its cost and a disposal its proceeds.
    if (!Da0476() || e.kind == 'N') doc->cost = e.cost;
    if (Da0476() && e.kind == 'D') doc->cost = e.proceeds;
    std::snprintf(doc->category, sizeof doc->category, "%-4.4s", e.nlcat);
    std::snprintf(number, 9, "%-8.8s", Field(e.row.data(), fa_tmpl::kNumber, 10).c_str());
  }
  fa_close_handle(&templates);
  return saved;
}

}  // namespace tp
