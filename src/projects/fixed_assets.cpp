/*
 * Decides whether the fixed-asset templates attached to purchase invoices, sales invoices and
 * sales orders may be posted, and supplies the settings and file handles this needs. A caller
 * loads the settings first, since fa_enabled and the batch checks take them as input. A batch
 * check opens the template and asset files, walks the unposted rows with PlRows or SlRows, finds
 * each line's template through the offsets in Marks, and hands it to a line check that pops up the
 * reason for a refusal. Handles live in cells where -1 means closed, and the batch checks close
 * theirs before they return a result.
 */
#include "projects/fixed_assets.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/closeall.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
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
#include "projects/fa_templates.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "extensions/fx_layout.h"

namespace tp {

using namespace fa_detail;

namespace {

constexpr int kPlinvTable = 208;
constexpr int kPlinvExtTable = 469;  // plpifax.m
constexpr int kSlinvTable = 156;
constexpr int kSlinvExtTable = 622;  // slinvfa.m
constexpr int kPlinvLength = 1393;
constexpr int kSlinvLength = 1376;
constexpr int kDocument = 14;        // 10
constexpr int kPostingInd = 1080;    // "N" not yet posted
constexpr int kSelection = 1104;     // "y" selected for posting
constexpr int kRegistered = 1255;    // "y" matched to a register
// The registration's state "1", "2", "3": at 1248, where the purchase-invoice
// batch keeps it (plinv.def, the import and the posting engine); 1256 is the
// end mark of the register mark at 1255.
constexpr int kRegState = 1248;
// Detail lines in one batch row; the marks and template numbers in the extension record are arrays
// of this length.
constexpr int kSlots = 10;

std::string Key(const char* name) { return syskey_val(name, "00"); }
// Yes is -1 here, not 1, so test these fields for non-zero. The comparison is exact: "yes" or "YES
// " with a blank counts as no.
int Flag(const char* name) { return Key(name) == "YES" ? -1 : 0; }

// Cuts the value to size - 1 characters and terminates it. A size of 0 would wrap around, so the
// field must hold at least one byte.
void Copy(char* out, size_t size, const std::string& value) {
  const size_t n = std::min(value.size(), size - 1);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
}

// The pop-up list of an open failure.
void OpenFailure(const char* id, const std::string& directory, const char* table, int status) {
  char line[256];
  std::snprintf(line, sizeof line, "%s [%s%s] Error: (%d)", fw::fmsg(id, nullptr),
                directory.c_str(), table, status);
  fw::poplist(line, nullptr);
}

int Holder(int* cell, int mode, const char* directory, int report, const char* table,
           const char* id) {
  FaApp app;
  // A cell that is already open is kept as it is, whatever mode and directory are passed. The
  // caller must therefore set the cell to -1 before its first use.
  if (*cell >= 0) return 1;
  const std::string dir = FaDir(directory);
  const std::string path = fw::evalpath(dir, table);
  *cell = AOpen(path.c_str(), nullptr, mode, nullptr, 1, 0);
  if (*cell < 0) {
    // The status is saved before the cell is reset, because the failure text quotes it.
    const int status = *cell;
    *cell = -1;
    if (report) {
      OpenFailure(id, dir, table, status);
    }
    return 0;
  }
  return 1;
}

// The line marks of a batch row's extension record.
struct Marks {
  // Byte positions of the two arrays within the extension record.
  int flag_at, tempno_at;
  char Mark(const std::vector<char>& x, int line) const {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(x[flag_at + 2 * line])));
  }
  std::string Number(const std::vector<char>& x, int line) const {
    return Field(x.data(), tempno_at + 10 * line, 10);
  }
};

Marks MarksOf(int table) { return Marks{fa_flag_offset(table), fa_tempno_offset(table)}; }

// The purchase rows the engine is about to post, each handed with its
// extension record to `visit`; `visit` answers false to stop.
template <typename Visit>
void PlRows(int batch, char* row, int selection, const char* invoice_key, const char* batch_key,
            int register_mode, Visit visit) {
  char key[kMaxKeyLength + 1] = {};
  // Register mode starts at an invoice (24 characters), otherwise the scan starts at the batch (6
  // characters).
  std::snprintf(key, sizeof key, "%s",
                register_mode ? Pad(invoice_key ? invoice_key : "", 24).c_str()
                              : Pad(batch_key ? batch_key : "", 6).c_str());
  const std::string prefix = Pad(batch_key ? batch_key : "", 6);
  // Sets the position for the 'N' reads below. The result is ignored because the key is just the
  // leading part of a row key and need not match a row.
  ARead(batch, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> x(XSize(kPlinvTable) + 16, '\0');
  for (;;) {
    // Cleared before each read so that marks of the previous row cannot be taken for this row's.
    std::fill(x.begin(), x.end(), '\0');
    file_select_ext(kPlinvTable, kPlinvExtTable, 0);
    if (readx(kPlinvTable, batch, 'N', 1, key, 0, row, x.data(), 0, kPlinvLength, 0) < 1) break;
    if (std::toupper(static_cast<unsigned char>(row[kPostingInd])) != 'N') continue;
    // With a selection the rows are picked by their "y" mark and not by batch, so the scan runs on
    // past the batch's rows.
    if (!register_mode && selection && row[kSelection] != 'y') continue;
    // Without a selection the batch prefix ends the scan, in register mode too: the invoice key
    // sets where it starts, not where it stops. Posted rows are skipped before this test.
    if (!selection && std::strncmp(row, prefix.c_str(), 6) != 0) break;
    // The two modes take disjoint rows. Register mode wants matched rows in state 2 or 3, the
    // other mode wants unmatched rows, and a matched row in state 1 is visited by neither.
    if (register_mode) {
      if (row[kRegistered] != 'y' || (row[kRegState] != '2' && row[kRegState] != '3')) continue;
    } else if (row[kRegistered] == 'y') {
      continue;
    }
    if (!visit(row, x)) break;
  }
}

// The sales rows of the key (24 characters with `key_mode`, else 6).
template <typename Visit>
void SlRows(int batch, char* row, int key_mode, const char* key_text, Visit visit) {
  // One length serves as both start key and end test: 24 characters limit the scan to one invoice,
  // 6 to a batch.
  const size_t length = key_mode ? 24 : 6;
  const std::string prefix = Pad(key_text ? key_text : "", static_cast<int>(length));
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  ARead(batch, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> x(XSize(kSlinvTable) + 16, '\0');
  for (;;) {
    std::fill(x.begin(), x.end(), '\0');
    file_select_ext(kSlinvTable, kSlinvExtTable, 0);
    if (readx(kSlinvTable, batch, 'N', 1, key, 0, row, x.data(), 0, kSlinvLength, 0) < 1) break;
    // Tested before the posting indicator, so the first row outside the key ends the scan even if
    // it is already posted.
    if (std::strncmp(row, prefix.c_str(), length) != 0) break;
    if (std::toupper(static_cast<unsigned char>(row[kPostingInd])) != 'N') continue;
    if (!visit(row, x)) break;
  }
}

}  // namespace

int fa_flag_offset(int table) {
  const int ext = table == kSlinvTable ? kSlinvExtTable : kPlinvExtTable;
  const int at = fx_x_offset(table, "det_fa_flag", ext);
  // The fixed positions apply when the layout lookup gives none. They fit the arrays: ten two-byte
  // marks from 332 end at 352, where the purchase numbers begin, and 222 leads to 242 for sales. A
  // table other than the sales one is treated as purchase.
  return at >= 0 ? at : (table == kSlinvTable ? 222 : 332);
}

int fa_tempno_offset(int table) {
  const int ext = table == kSlinvTable ? kSlinvExtTable : kPlinvExtTable;
  const int at = fx_x_offset(table, "det_fa_tempno", ext);
  return at >= 0 ? at : (table == kSlinvTable ? 242 : 352);
}

// Fetches the extension record for a row the caller already has, by reading that row again through
// its 28-character key. The main row goes into a scratch buffer, so the caller's copy stays
// untouched. The vector is resized and zeroed before the read.
int fa_row_marks(int table, int handle, const char* row, std::vector<char>* x) {
  const int length = table == kSlinvTable ? kSlinvLength : kPlinvLength;
  const int ext = table == kSlinvTable ? kSlinvExtTable : kPlinvExtTable;
  std::vector<char> main(static_cast<size_t>(length) + 16, '\0');
  x->assign(XSize(table) + 16, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.28s", row);
  file_select_ext(table, ext, 0);
  return readx(table, handle, 'D', 1, key, 0, main.data(), x->data(), 0, length, 0) >= 1 ? 1 : 0;
}

int fa_settings(fa_settings_rec* s) {
  *s = fa_settings_rec{};
  s->header[0] = '\0';
  Copy(s->fa_dir, sizeof s->fa_dir, Key("FAFILESDD"));
  Copy(s->pl_dir, sizeof s->pl_dir, Key("PLFILESDD"));
  Copy(s->work_dir, sizeof s->work_dir, Key("WORKDD"));
  Copy(s->pl_integration, sizeof s->pl_integration, Key("FAIPLINV"));
  // Filled only under the switch, which is also the condition for fa_enabled to look at it.
  // Cutting to three characters lets "YES" followed by other text compare equal there.
  if (using_da0476()) Copy(s->sl_integration, sizeof s->sl_integration, Key("FAISLINV").substr(0, 3));
  Copy(s->sl_dir, sizeof s->sl_dir, Key("SLFILESDD"));
  Copy(s->op_dir, sizeof s->op_dir, Key("OPFILESDD"));
  s->rdg = Flag("FARDG");
  s->nl_installed = Flag("NL_INSTAL");
  s->takeon = Flag("FATAKEON");
  s->numbers = Flag("FANUMBERS");
  s->history = Flag("FAHISTORY");
  s->val_dec = std::atoi(Key("FAVALDEC").c_str());
  // With two decimals the format becomes "%20.2f" and the picture "N20.2".
  std::snprintf(s->val_format, sizeof s->val_format, "%%20.%df", s->val_dec);
  std::snprintf(s->val_picture, sizeof s->val_picture, "N20.%d", s->val_dec);
  for (int n = 1; n <= 9; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "FAANAL%-d", n);
    // Titles are cut to 12 characters and padded to 13, which leaves a blank after the longest
    // one.
    std::snprintf(s->anal_titles[n - 1], sizeof s->anal_titles[n - 1], "%-13.12s",
                  Key(name).c_str());
  }
  Copy(s->dep_cat, sizeof s->dep_cat, Key("FADEPCAT").substr(0, 3));
  Copy(s->nl_cat, sizeof s->nl_cat, Key("FANLCAT").substr(0, 4));
  s->periods = std::atoi(Key("FAPERIODS").c_str());
  Copy(s->last_run, sizeof s->last_run, Key("FALASTRUN"));
  Copy(s->status, sizeof s->status, Key("FASTATUS"));
  // This flag is 1 or 0, unlike the -1 or 0 that Flag gives.
  s->gl_transfer = Key("FAIGLENT") == "YES" ? 1 : 0;
  const std::string period = Key("FAPERIOD").substr(0, 5);
  Copy(s->fa_period, sizeof s->fa_period, period);
  // The first two characters are the period and the fourth and fifth the year; the one between is
  // a separator. "03/24" gives period 3, year 24 and the history form "24/03". A value of three
  // characters or fewer leaves the year text empty and the year 0.
  const std::string p = period.substr(0, 2);
  const std::string y = period.size() > 3 ? period.substr(3, 2) : "";
  s->period = std::atof(p.c_str());
  s->year = std::atof(y.c_str());
  Copy(s->hist_period, sizeof s->hist_period, y + "/" + p);
  return 1;
}

int fa_enabled(const fa_settings_rec* s, const char* ledger) {
  FaApp app;
  // Starts as on, so a null ledger, or "sl" without the switch, can be turned off by the status
  // test alone.
  int on = 1;
  const std::string l = ledger != nullptr ? ledger : "";
  if (using_da0476() && l == "sl") {
    if (std::strcmp(s->sl_integration, "YES") != 0) on = 0;
  } else if (l == "pl") {
    if (std::strcmp(s->pl_integration, "YES") != 0) on = 0;
  }
  // This status turns the integration off whatever the ledger, and tells the user so.
  if (std::strcmp(s->status, "NOMA") == 0) {
    fw::fpopmsg("noma_run", nullptr);
    on = 0;
  }
  return on;
}

int fa_template_handle(int* cell, int mode, const char* directory, int report) {
  return Holder(cell, mode, directory, report, "fatemp.m", "open_error_template");
}

int fa_asset_handle(int* cell, int mode, const char* directory, int report) {
  return Holder(cell, mode, directory, report, "famast.m", "open_error_famaster");
}

void fa_close_handle(int* cell) {
  // Resetting the cell makes a second close do nothing and lets the cell be opened again.
  if (*cell >= 0) fw::dbi_close(*cell);
  *cell = -1;
}

// Overwrites the three cells without looking at them, so handles still open must be closed before
// the call. Success depends on the asset file alone: the other two may come back as -1, and the
// categories are opened only when the nominal ledger is installed.
int fa_open_tables(int* assets, int* deps, int* cats, const fa_settings_rec* s) {
  const std::string dir = FaDir(s->fa_dir);
  *assets = AOpen(fw::evalpath(dir, "famast.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  *deps = AOpen(fw::evalpath(dir, "fadep.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  *cats = -1;
  if (s->nl_installed) {
    *cats = AOpen(fw::evalpath(dir, "fanlcat.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  }
  // Turns negative open statuses into the one closed value, -1.
  if (*assets < 0) *assets = -1;
  if (*deps < 0) *deps = -1;
  if (*cats < 0) *cats = -1;
  return *assets >= 0 ? 1 : 0;
}

void fa_close_tables(int* assets, int* deps, int* cats) {
  fa_close_handle(assets);
  fa_close_handle(deps);
  fa_close_handle(cats);
}

// On success the row is locked and stays so until the caller unlocks it. The buffer must hold
// kFaTemplateRowLength bytes.
int fa_template_read(int handle, const char* number, char* buffer, int report) {
  FaApp app;
  std::string key = TemplateKey(number);
  for (;;) {
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", key.c_str());
    const int status = ARead(handle, fw::kReadDirect, k, 1, 1, buffer, kFaTemplateRowLength);
    if (status >= 0) return 1;
    // Waits for the lock: each time the user answers the message, the read is tried again, with no
    // limit on the tries.
    if (status == fw::kStatusRowLocked) {
      fw::fpopmsg("template_locked", key.c_str(), nullptr);
      continue;
    }
    // A failed read leaves zeros, so an earlier template's data in a shared buffer is not taken
    // for this one's.
    std::memset(buffer, 0, kFaTemplateRowLength);
    if (report && status != fw::kStatusMissing) fw::fpopmsg("read_err_temp", key.c_str(), nullptr);
    *fw::Geterrcode() = status;
    return 0;
  }
}

void fa_fail(const char* form) {
  FaApp app;
  fw::printlog(fw::fmsg("fa_failure", nullptr), nullptr);
  fw::fpopmsg("fa_failure", nullptr);
  if (form != nullptr && *form != '\0') fw::closform(form);
  close_all();
}

// Returns 1 when the template may be posted, otherwise 0 after a message. The template must exist
// and be pending. If it names an asset, a new addition needs that number to be free, while the
// other kinds need the asset on file and without a disposal date.
int fa_pl_line_check(int templates, int assets, const char* row, char* buffer,
                     const char* number) {
  FaApp app;
  const std::string r = Pad(Field(row, kDocument, 10), 10);
  const std::string n = TemplateKey(number);
  if (!fa_template_read(templates, n.c_str(), buffer, 0)) {
    fw::fpopmsg("no_template", r.c_str(), n.c_str(), nullptr);
    return 0;
  }
  // The read took a lock, but the check merely looks at the row, so it is released before any
  // message can keep it held.
  fw::dbi_unlock(templates);
  if (buffer[fa_tmpl::kStatus] != '0') {
    fw::fpopmsg("temp_hist_err", r.c_str(), n.c_str(), nullptr);
    return 0;
  }
  const std::string asset = Field(buffer, fa_tmpl::kAssetNo, 16);
  if (asset.empty()) return 1;
  // Any non-zero kind refers to an existing asset: 1 add-on, 2 disposal, 3 adjustment.
  const bool add_on = GetI(buffer, fa_tmpl::kAddOn) != 0;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-14.14s", asset.c_str());
  std::vector<char> a(kFaAssetRowLength + 16, '\0');
  // An asset file that is not open counts as not found: a new asset then passes and the other
  // kinds are refused.
  const bool found = assets >= 0 && ARead(assets, fw::kReadDirect, key, 1, 0, a.data(),
                                          kFaAssetRowLength) >= 0;
  if (!found) {
    if (!add_on) return 1;  // the number is reserved for the new asset
    fw::fpopmsg("asset_nonexists", r.c_str(), n.c_str(), asset.c_str(), nullptr);
    return 0;
  }
  if (!add_on) {
    fw::fpopmsg("reserved_exists", nullptr);
    return 0;
  }
  if (!Field(a.data(), fa_asset::kDisposalDate, 10).empty()) {
    fw::fpopmsg("asset_disp", r.c_str(), n.c_str(), asset.c_str(), nullptr);
    return 0;
  }
  return 1;
}

namespace {

// The messages of the sales-side line check: an invoice's or an order's.
struct SlMessages {
  // Message names that differ between the two callers, so that one check can serve both documents.
  const char* no_template;
  const char* not_approved;
  const char* nonexists;
  const char* disposed;
};
constexpr SlMessages kInvoiceMessages{"no_template", "temp_not_approved", "asset_nonexists",
                                      "asset_disp"};
constexpr SlMessages kOrderMessages{"no_template_op", "temp_not_approved_op",
                                    "asset_nonexists_op", "asset_disp_op"};

// The check of one template of a sales invoice or order line; `r` is the
// reference the messages name.
int SlLineCheck(int templates, int assets, const std::string& r, char* buffer,
                const char* number, const SlMessages& m) {
  FaApp app;
  const std::string n = TemplateKey(number);
  if (!fa_template_read(templates, n.c_str(), buffer, 0)) {
    fw::fpopmsg(m.no_template, r.c_str(), n.c_str(), nullptr);
    return 0;
  }
  fw::dbi_unlock(templates);
  FaTemplateExt ext{};
  // The main row is already in the buffer, so null is passed for it. A template without an
  // extension row is accepted here, before the approval and asset tests.
  if (!fa_template_read_ext(n.c_str(), nullptr, &ext, 0, 1)) return 1;
  // A blank approval is refused like any letter other than "A", in either case.
  if (std::toupper(static_cast<unsigned char>(ext.approved[0])) != 'A') {
    fw::fpopmsg(m.not_approved, r.c_str(), n.c_str(), nullptr);
    return 0;
  }
  const std::string asset = Field(buffer, fa_tmpl::kAssetNo, 16);
  if (asset.empty()) return 1;
  const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(ext.template_type[0])));
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-14.14s", asset.c_str());
  std::vector<char> a(kFaAssetRowLength + 16, '\0');
  const bool found = assets >= 0 && ARead(assets, fw::kReadDirect, key, 1, 0, a.data(),
                                          kFaAssetRowLength) >= 0;
  if (!found) {
    // For an addition the number is reserved for an asset still to be created. Any other type,
    // blank included, needs the asset on file.
    if (type == 'N') return 1;
    fw::fpopmsg(m.nonexists, r.c_str(), n.c_str(), asset.c_str(), nullptr);
    return 0;
  }
  // Refuses an addition only when the kind is also 0, a new asset; an add-on with letter "N" may
  // name an asset that exists.
  if (GetI(buffer, fa_tmpl::kAddOn) == 0 && type == 'N') {
    fw::fpopmsg("asset_exists", nullptr);
    return 0;
  }
  if (type != 'N' && !Field(a.data(), fa_asset::kDisposalDate, 10).empty()) {
    fw::fpopmsg(m.disposed, r.c_str(), n.c_str(), asset.c_str(), nullptr);
    return 0;
  }
  return 1;
}

}  // namespace

int fa_sl_line_check(int templates, int assets, const char* row, char* buffer,
                     const char* number) {
  return SlLineCheck(templates, assets, Pad(Field(row, kDocument, 10), 10), buffer, number,
                     kInvoiceMessages);
}

int fa_op_line_check(int templates, int assets, const char* order_line, char* buffer,
                     const char* number) {
  return SlLineCheck(templates, assets, Pad(Field(order_line, 0, 10), 10), buffer, number,
                     kOrderMessages);
}

// Success is -1 here, not 1. A 0 means a refused template or a template file that could not be
// opened.
int fa_op_templates_check(const char* order_key, const fa_settings_rec* s) {
  FaApp app;
  std::vector<char> buffer(kFaTemplateRowLength + 16, '\0');
  int templates = -1, assets = -1;
  if (!fa_template_handle(&templates, fw::kOpenRead, s->fa_dir, 1)) return 0;
  // Opened without a report, and the result is not tested: on failure the cell stays -1 and the
  // line checks treat the assets as not found.
  fa_asset_handle(&assets, fw::kOpenRead, s->fa_dir, 0);
  int result = -1;
  for (const OrderLine& line : OrderLines(Pad(Field(order_key, 0, 10), 10).c_str(), nullptr)) {
    if (line.Attached().empty()) continue;
    const std::string key = line.Key();
    for (const std::string& number : OrderLineTemplates(key)) {
      if (!fa_op_line_check(templates, assets, key.c_str(), buffer.data(), number.c_str())) {
        result = 0;
        // Leaves this line's numbers only. The following order lines are still checked, so one run
        // shows a message for each line that fails.
        break;
      }
    }
  }
  fa_close_handle(&templates);
  fa_close_handle(&assets);
  return result;
}

int fa_pl_templates_check(int batch, char* row, int selection, const char* invoice_key,
                          const char* batch_key, int register_mode, const fa_settings_rec* s) {
  FaApp app;
  std::vector<char> buffer(kFaTemplateRowLength + 16, '\0');
  int templates = -1, assets = -1;
  if (!fa_template_handle(&templates, fw::kOpenRead, s->fa_dir, 1)) return 0;
  fa_asset_handle(&assets, fw::kOpenRead, s->fa_dir, 0);
  const Marks marks = MarksOf(kPlinvTable);
  int result = 1;
  PlRows(batch, row, selection, invoice_key, batch_key, register_mode,
         [&](char* r, const std::vector<char>& x) {
           for (int i = 0; i < kSlots; ++i) {
             // Only lines marked "c" have a template to check; "y" lines are the concern of
             // fa_pl_lines_flagged.
             if (marks.Mark(x, i) != 'c') continue;
             const std::string number = Pad(marks.Number(x, i), 8);
             if (!fa_pl_line_check(templates, assets, r, buffer.data(), number.c_str())) {
               result = 0;
               break;
             }
           }
           // The scan goes on after a refusal, so later rows get their messages too; the result
           // stays 0.
           return true;
         });
  fa_close_handle(&templates);
  fa_close_handle(&assets);
  return result;
}

int fa_pl_lines_flagged(int batch, char* row, int selection, const char* invoice_key,
                        const char* batch_key, int register_mode) {
  const Marks marks = MarksOf(kPlinvTable);
  int flagged = 0;
  PlRows(batch, row, selection, invoice_key, batch_key, register_mode,
         [&](char*, const std::vector<char>& x) {
           for (int i = 0; i < kSlots; ++i) {
             if (marks.Mark(x, i) == 'y') flagged = 1;
           }
           // One "y" line settles the answer, so returning false here stops the scan.
           return flagged == 0;
         });
  return flagged;
}

// Checks a single invoice, with a loop of its own because neither the selection nor the register
// marks matter here: it takes the unposted rows under the 24-character key. With `report` set, an
// asset file that cannot be opened fails the check at once; otherwise the check goes on without
// it.
int fa_pl_invoice_check(int report, int batch, char* row, const char* invoice_key,
                        const fa_settings_rec* s) {
  FaApp app;
  std::vector<char> buffer(kFaTemplateRowLength + 16, '\0');
  int templates = -1, assets = -1;
  fa_template_handle(&templates, fw::kOpenRead, s->fa_dir, 0);
  if (!fa_asset_handle(&assets, fw::kOpenRead, s->fa_dir, report) && report) {
    fw::fpopmsg("fa_failure", nullptr);
    fa_close_handle(&templates);
    return 0;
  }
  const Marks marks = MarksOf(kPlinvTable);
  const std::string prefix = Pad(invoice_key ? invoice_key : "", 24);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  ARead(batch, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> x(XSize(kPlinvTable) + 16, '\0');
  int result = 1;
  for (;;) {
    std::fill(x.begin(), x.end(), '\0');
    file_select_ext(kPlinvTable, kPlinvExtTable, 0);
    if (readx(kPlinvTable, batch, 'N', 1, key, 0, row, x.data(), 0, kPlinvLength, 0) < 1) break;
    if (std::strncmp(row, prefix.c_str(), 24) != 0) break;
    if (std::toupper(static_cast<unsigned char>(row[kPostingInd])) != 'N') continue;
    for (int i = 0; i < kSlots; ++i) {
      if (marks.Mark(x, i) != 'c') continue;
      const std::string number = Pad(marks.Number(x, i), 8);
      // The template file was opened without a message or a test. An invoice with no "c" line
      // therefore passes even if that open failed, and the first "c" line fails it.
      if (templates < 0 ||
          !fa_pl_line_check(templates, assets, row, buffer.data(), number.c_str())) {
        result = 0;
        break;
      }
    }
  }
  fa_close_handle(&templates);
  fa_close_handle(&assets);
  // Shown once for the invoice, after the handles are closed, in addition to the messages of the
  // single lines.
  if (result == 0) fw::fpopmsg("fa_failure", nullptr);
  return result;
}

int fa_sl_templates_check(int batch, char* row, int key_mode, const char* key,
                          const fa_settings_rec* s) {
  FaApp app;
  std::vector<char> buffer(kFaTemplateRowLength + 16, '\0');
  int templates = -1, assets = -1;
  if (!fa_template_handle(&templates, fw::kOpenRead, s->fa_dir, 1)) return 0;
  fa_asset_handle(&assets, fw::kOpenRead, s->fa_dir, 0);
  const Marks marks = MarksOf(kSlinvTable);
  int result = 1;
  SlRows(batch, row, key_mode, key, [&](char* r, const std::vector<char>& x) {
    for (int i = 0; i < kSlots; ++i) {
      const std::string number = marks.Number(x, i);
      // Sales lines are not judged by their mark: a line with a template number is checked, one
      // without is passed over.
      if (number.empty()) continue;
      if (!fa_sl_line_check(templates, assets, r, buffer.data(), Pad(number, 8).c_str())) {
        result = 0;
        break;
      }
    }
    return true;
  });
  fa_close_handle(&templates);
  fa_close_handle(&assets);
  return result;
}

int fa_sl_lines_flagged(int batch, char* row, int key_mode, const char* key) {
  const Marks marks = MarksOf(kSlinvTable);
  int flagged = 0;
  SlRows(batch, row, key_mode, key, [&](char*, const std::vector<char>& x) {
    for (int i = 0; i < kSlots; ++i) {
      // A template number alone counts as flagged on the sales side, where the purchase side looks
      // for a "y" mark.
      if (!marks.Number(x, i).empty()) flagged = 1;
    }
    return flagged == 0;
  });
  return flagged;
}

}  // namespace tp
