/*
 * Turns the asset templates named on invoice, order and purchase order lines into fixed assets, or
 * applies them as disposals or adjustments to assets on file. The integrate routines pick the
 * templates of their row and hand them to fa_create_asset, fa_dispose or fa_adjust, which lock the
 * template, change the asset row and then mark the template used with the asset number.
 * fa_report_line reads that template again for its texts, so it has to run after the change. The
 * "pl" and "sl" routines also collect ledger lines in a work file, which is posted once after the
 * last slot. New numbers come from the system key FALASTNO, add-on suffixes from a counter in the
 * parent asset. Refusals come back as 0 and a slot that fails does not stop the ones after it.
 */
#include "projects/fa_assets.h"

#include <algorithm>
#include <cctype>
#include <memory>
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
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "nominal/posting_routine.h"
#include "projects/fa_common.h"
#include "projects/fa_templates.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

using namespace fa_detail;

namespace {

// Invoice row positions the transfer lines and reports read (the purchase
// and sales batch rows share them).
constexpr int kBatchPrefix = 0;
constexpr int kDocument = 14;
constexpr int kDocDate = 42;
constexpr int kCurrency = 106;
constexpr int kRate = 110;
constexpr int kRate1 = 118;
constexpr int kRate2 = 126;
constexpr int kCodes = 142;  // 18 x 10
constexpr int kLineValues = 902;
// Ten 8-byte values fill 902 to 981, so the second set starts directly behind the first.
// fa_nl_lines picks between the two sets by whether the row has a currency.
constexpr int kLineBase = 982;
constexpr int kAnalysis = 1106;  // 3 x 11
constexpr int kVatCodes = 1208;  // 4 x 10
constexpr int kPostingDate = 1261;
// Bounds the slot loops of fa_pl_integrate and fa_sl_integrate; it has to agree with the ten
// elements of the per-line groups above.
constexpr int kSlots = 10;
constexpr int kRowKeyText = 28;

// Row lengths handed to the row calls. The buffers for these rows are 16 bytes longer than the
// length named here.
constexpr int kHistLength = 81;
constexpr int kAudcLength = 84;
constexpr int kCategoryLength = 352;
constexpr int kDepLength = 54;
constexpr int kCcaLength = 114;
constexpr int kOrderHeaderLength = 1542;

// An owned handle of a table opened by path; closed on scope exit.
class Table {
 public:
  Table(const std::string& directory, const char* name, int mode) {
    handle_ = AOpen(fw::evalpath(directory, name).c_str(), nullptr, mode, nullptr, 1, 0);
    // Folds every negative open result into -1, so ok() and the destructor need only test the
    // sign. The caller has to ask ok() before using get().
    if (handle_ < 0) handle_ = -1;
  }
  ~Table() {
    if (handle_ >= 0) fw::dbi_close(handle_);
  }
  // A copy would hold the same handle, and both destructors would close it.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  int get() const { return handle_; }
  bool ok() const { return handle_ >= 0; }

 private:
  int handle_ = -1;
};

std::string FaDirOf(const fa_settings_rec* s) { return FaDir(s->fa_dir); }

// Reads `key` of `handle` with lock into `row`, waiting with pop-up `id`
// while another user holds it. The read's status.
int ReadLocked(int handle, const std::string& key_text, char* row, int length, const char* id) {
  // There is no limit on the retries: only a status other than "row locked" ends the loop. On
  // success the row stays locked for the caller, and any other failure comes back as its status.
  for (;;) {
    // The key is built afresh on every pass, so a retry does not depend on what the previous read
    // left in the buffer.
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", key_text.c_str());
    const int status = ARead(handle, fw::kReadDirect, key, 1, 1, row, length);
    if (status != fw::kStatusRowLocked) return status;
    fw::fpopmsg(id, Field(key_text.c_str(), 0, static_cast<int>(key_text.size())).c_str(), nullptr);
  }
}

// Blank-fills or cuts to exactly 14 characters, the form in which asset numbers are stored and
// looked up. "0000000123" gets four trailing blanks; an add-on such as "00000001230002" uses those
// four places for its suffix.
std::string AssetKey(const std::string& number) {
  char key[32];
  std::snprintf(key, sizeof key, "%-14.14s", number.c_str());
  return key;
}

// The asset's extension record (famastc.m columns in the x struct of
// famast.m).
std::vector<char> AssetX() { return std::vector<char>(XSize(kFaAssetTable) + 160, '\0'); }

void PutX(std::vector<char>* x, const char* column, int fallback, const std::string& value,
          int width) {
  const int at = XOffset(kFaAssetTable, column, fallback);
  // A column without a valid place, or one that would run past the buffer, is dropped silently.
  // Width 10 at offset 48 needs a buffer of at least 58 bytes.
  if (at < 0 || static_cast<size_t>(at + width) > x->size()) return;
  PutT(x->data(), at, width, value);
}

// The order header (ophead.m) of the first 10 characters of `orderkey`.
bool OrderHeader(const std::string& orderkey, std::vector<char>* row) {
  Table heads(syskey_val("OPFILESDD", "00"), "ophead.m", fw::kOpenRead);
  if (!heads.ok()) return false;
  // Cleared before the read, but only once the table is open. The caller must go by the returned
  // flag and not by the contents of the row.
  row->assign(kOrderHeaderLength + 16, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-10.10s", orderkey.c_str());
  return ARead(heads.get(), fw::kReadDirect, key, 1, 0, row->data(), kOrderHeaderLength) >= 0;
}

// Writes one history row of `asset`.
void History(const fa_settings_rec* s, const std::string& asset, const char* type,
             const std::string& text, double amount, double amount2) {
  Table hist(FaDirOf(s), "fahist.m", fw::kOpenUpdate);
  // History is optional: when the table cannot be opened the entry is dropped and the asset change
  // goes on.
  if (!hist.ok()) return;
  char row[kHistLength + 16] = {};
  char key[32];
  // 14 characters of asset number and 5 of period make a 19-character key, which leaves room for
  // the NUL in the 20-byte field.
  std::snprintf(key, sizeof key, "%-14.14s%-5.5s", asset.c_str(), s->hist_period);
  PutT(row, 0, 20, key);
  PutT(row, 20, 2, type);
  PutT(row, 22, 32, text.substr(0, 30));
  PutD(row, 54, amount);
  PutD(row, 62, amount2);
  AWrite(hist.get(), row, kHistLength, 0);
}

// Appends the asset number to audit file `name` of the fixed-asset
// directory; skipped when it cannot be opened.
void AuditFile(const fa_settings_rec* s, const char* name, const std::string& asset) {
  fw::TextFile file(fw::ch_fopen(fw::evalpath(FaDirOf(s), name).c_str(), "a"));
  if (!file) return;
  std::fprintf(file.get(), "%-s\n", AssetKey(asset).c_str());
}

std::string Money(const fa_settings_rec* s, double value, bool padded) {
  char format[16], text[64];
  // Builds the format first because the decimals are a setting: with val_dec 2 it becomes "%12.2f"
  // or "%.2f", so 1234.5 prints as "     1234.50" padded and "1234.50" unpadded.
  std::snprintf(format, sizeof format, padded ? "%%12.%df" : "%%.%df", s->val_dec);
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The asset row of a template: the new asset's data and values.
void BuildAsset(char* a, const char* t, const std::string& number, bool add_on,
                const fa_settings_rec* s) {
  // Everything not set below stays zero, including the adjustment values that fa_adjust later adds
  // to. It also wipes what a lookup in fa_create_asset left in the buffer.
  std::memset(a, 0, kFaAssetRowLength);
  PutT(a, fa_asset::kNumber, 16, AssetKey(number));
  PutT(a, fa_asset::kAlpha, 10, Pad(Field(t, fa_tmpl::kAlpha, 10), 8));
  PutT(a, fa_asset::kDescription, 22, Pad(Field(t, fa_tmpl::kDescription, 22), 20));
  PutT(a, fa_asset::kDepCode, 4, Pad(Field(t, fa_tmpl::kDepCode, 4), 3));
  for (int i = 0; i < 9; ++i) {
    PutT(a, fa_asset::kAnalysis + 12 * i, 12, Pad(Field(t, fa_tmpl::kAnalysis + 12 * i, 12), 10));
  }
  for (int i = 0; i < 5; ++i) {
    PutT(a, fa_asset::kMemo + 40 * i, 40, Pad(Field(t, fa_tmpl::kMemo + 40 * i, 40), 38));
  }
  PutT(a, fa_asset::kBlank3, 4, "   ");
  const std::string category = Pad(Field(t, fa_tmpl::kCategory, 6), 4);
  PutT(a, fa_asset::kCategory, 6, category);
  // Both categories start out equal. fa_adjust replaces the first one on a change but fills this
  // one only when it is empty, so it keeps the category of creation.
  PutT(a, fa_asset::kCategoryCreated, 6, category);
  PutT(a, fa_asset::kDateCreated, 10, fw::Getsysdate());
  PutT(a, fa_asset::kPeriodCreated, 6, s->fa_period);
  // A blank disposal date marks the asset as still held: TemplateAndAsset refuses an asset whose
  // date is not empty.
  PutT(a, fa_asset::kDisposalDate, 10, std::string(8, ' '));
  PutT(a, fa_asset::kDisposalPeriod, 6, std::string(5, ' '));
  PutT(a, fa_asset::kDispEntryPeriod, 6, std::string(5, ' '));
  PutT(a, fa_asset::kPeriod430, 6, std::string(5, ' '));
  PutT(a, fa_asset::kPeriod436, 6, std::string(5, ' '));
  PutT(a, fa_asset::kNlPost, 2, Field(t, fa_tmpl::kNlPost, 2));
  PutT(a, fa_asset::kFlag, 2, "Y");
  PutT(a, fa_asset::kText446, 8, std::string(6, ' '));
  // A main asset starts its add-on counter at 1, so fa_addon_suffix gives its first add-on the
  // suffix "0001". An add-on itself gets 0.
  PutI(a, fa_asset::kNextAddon, add_on ? 0 : 1);
  PutD(a, fa_asset::kCost, GetD(t, fa_tmpl::kCost));
  // A new asset has no depreciation yet, so its written-down value equals its cost.
  // fa_create_asset repeats this pairing when it converts by a rate.
  PutD(a, fa_asset::kWdv, GetD(t, fa_tmpl::kCost));
  PutD(a, fa_asset::kRevaluation, GetD(t, fa_tmpl::kRevaluation));
  PutD(a, fa_asset::kInsured, GetD(t, fa_tmpl::kInsured));
}

// Reads template `number` with its extension and lock through slot 1.
bool TemplateLocked(const std::string& number, char* row, FaTemplateExt* ext) {
  // Only a result of exactly 1 counts as locked and read. The caller then has to release the lock
  // with file_unlock(kFaTemplateTable, 2) on every way out.
  return fa_template_read_ext(number.c_str(), row, ext, 1, 2) == 1;
}

// Marks template `row` used for asset `asset` and rewrites it.
void MarkUsed(char* row, const FaTemplateExt& ext, const std::string& asset) {
  // The status and the number go together: from here on the template's asset number names the
  // asset it produced or changed, which fa_report_line prints.
  PutT(row, fa_tmpl::kStatus, 2, "1");
  PutT(row, fa_tmpl::kAssetNo, 16, AssetKey(asset));
  // The extension is handed over only under DA0476; otherwise the template is stored without one.
  fa_template_store(row, using_da0476() ? &ext : nullptr, 2, 0);
}

std::string Module(const FaTemplateExt& ext) {
  // Without DA0476 the module in the extension is not consulted and every template counts as a
  // purchase one.
  if (!using_da0476()) return "pl";
  return Field(ext.module, 0, 4);
}

// The rate of invoice row `row`: the first rate over the second under
// DA0659 (a second rate of 0 means no conversion), else the row's rate.
double RowRate(const char* row) {
  if (using_da0659()) {
    const double second = GetD(row, kRate2);
    // The zero test comes before the division. With rates 3 and 2 the result is 1.5, and
    // fa_create_asset divides by it, so a cost of 300 becomes 200.
    if (second == 0) return 1;
    return GetD(row, kRate1) / second;
  }
  return GetD(row, kRate);
}

// The run's transfer posting file: "<prefix>fn<unique>.t" in the work
// directory.
std::string PostingName(const fa_settings_rec* s, const char* prefix) {
  char name[32];
  std::snprintf(name, sizeof name, "%sfn%d.t", prefix, fw::uniqueno());
  return fw::evalpath(s->work_dir, name);
}

void Headings(int spool) {
  // Refreshes the date and time cells first, since the heading text is made from them.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  fw::useprint("fai_creation", spool);
  std::string text;
  {
    FaApp app;
    text = fw::fmsg("fa_integration", fw::Getsysdate(), fw::Getsystime(), nullptr);
  }
  fw::printfld("headings", "headings", text.c_str(), nullptr);
}

// The transfer of one line: to the category account `account` from the
// line's own code. When the posting file could not be created the transfer
// is reported as not posted, on the report and the run log.
void Transfer(FILE* file, int line, const std::string& account, const std::string& reference,
              const char* row, const char* period_to, const char* period_from,
              const std::string& number, int templates, char* buffer, bool* written) {
  if (file == nullptr) {
    std::string text;
    {
      FaApp app;
      text = fw::fmsg("fa_transfer_not_posted", number.c_str(), account.c_str(), nullptr);
    }
    fw::useprint("fai_creation");
    fw::printfld("fai_detail", "printline", text.c_str(), nullptr);
    fw::printlog(text.c_str(), nullptr);
    return;
  }
  const std::string code = Field(row, kCodes + 18 * line, 18);
  // The same line is written twice with opposite signs so the pair balances: a value of 250 goes
  // to the category account as 250 and to the line's own code as -250. Both have to be written
  // before the file counts as having content.
  fa_nl_lines(file, line, account.c_str(), reference.c_str(), row, period_to, period_from, 1);
  fa_nl_lines(file, line, code.c_str(), reference.c_str(), row, period_to, period_from, -1);
  // This reads the template into `buffer` again, so what the caller had there is replaced.
  fa_report_line(2, number.c_str(), templates, buffer, reference.c_str(), account.c_str());
  *written = true;
}

// Posts or deletes the transfer file of a row. False when the nominal
// posting refused the file: it may have written part of it before it
// failed, and only the caller's abort takes that back (the file's HEADER
// asks for a journal on failure, which goes with the abort as well).
bool FinishFile(FILE* file, const std::string& name, bool written) {
  // No file means nothing to post, which is not a refusal: Transfer has already reported each
  // affected line as not posted.
  if (file == nullptr) return true;
  // Closing comes before posting because nl_post_file opens the file by name and must find the
  // buffered lines on disk.
  fw::tclose(file);
  // A file without transfer lines holds just its HEADER record and is not posted at all; that
  // counts as success.
  const bool posted = !written || nl_post_file(name.c_str(), "") == 0;
  // A work file: once posted (or when it holds no line) it goes.
  fw::tremove(name.c_str());
  return posted;
}

}  // namespace

// Compares position by position and returns 0 for a match and -1 otherwise, so callers test
// against 0. A lower-case 'x' in the pattern stands for any one character: "4100" matches "41xx",
// while "4200" fails at its second character. Only the length of the code drives the loop, so a
// longer pattern still matches a shorter code, and an empty code matches everything.
int fa_code_match(const char* code, const char* pattern) {
  const size_t pattern_length = std::strlen(pattern);
  for (size_t i = 0; code[i] != '\0'; ++i) {
    // A code longer than its pattern is no match: "41005" against "41xx" fails at the fifth
    // character.
    if (i >= pattern_length) return -1;
    if (pattern[i] == 'x') continue;
    if (pattern[i] != code[i]) return -1;
  }
  return 0;
}

// Writes the record that has to stand first in a posting file. The description is looked up under
// the ledger's own invoice entry application, which is why the current application is saved and
// restored around the message call.
int fa_nl_header(FILE* file, const char* reference, const char* year_ind, const char* ledger) {
  std::string description;
  {
    fw::saveapp();
    fw::setapp(ledger, "invoice_entry");
    description = fw::fmsg("summ_post", nullptr);
    fw::restapp();
  }
  const std::string group = nl_group_no(ledger);
  // The widths add up to 58 characters (6, 10, 8, 20, four flags of 1, and 10). Each text is both
  // padded and cut, and an absent year indicator becomes a blank, so later columns keep their
  // places.
  std::fprintf(file, "%-6.6s%-10.10s%-8.8s%-20.20s%-1.1s%-1.1s%-1.1s%-1.1s%-*.*s\n", "HEADER",
               reference, fw::Getsysdate(), description.c_str(), "Y",
               year_ind != nullptr && *year_ind != '\0' ? year_ind : " ", "Y", " ", 10, 10,
               group.c_str());
  return 1;
}

// Writes one posting record for line `line` of the invoice row. `sign` is 1 or -1 and turns both
// values round, which lets Transfer make the two sides of a pair from the same row.
int fa_nl_lines(FILE* file, int line, const char* code, const char* reference, const char* row,
                const char* period_to, const char* period_from, int sign) {
  const bool currency = !Field(row, kCurrency, 4).empty();
  const double base = sign * GetD(row, (currency ? kLineBase : kLineValues) + 8 * line);
  const double trans = sign * GetD(row, kLineValues + 8 * line);
  const std::string date = Field(row, kDocDate, 8);
  // Under DA0789 the posting date is taken from the row; otherwise the current system date is
  // used, so it depends on the date cells being fresh.
  const std::string posting = using_da0789() ? Field(row, kPostingDate, 8) : fw::Getsysdate();
  const std::string ctype = syskey_val("PLCURRTYPE", "00");
  // The three prints build a single record: only the last one ends the line, so nothing may be
  // written between them and their order fixes the columns.
  std::fprintf(file, "%-16.16s%-10.10s%-8.8s%-20.20s%-20.5f%-16.16s%-2.2s", code, reference,
               date.c_str(), "FAI additions", base, "", "  ");
  // A null period prints as two blanks, which keeps the columns behind it in place.
  std::fprintf(file, "%1.1s%-2.2s%-2.2s%-2.2s%20.5f%20.5f%-8.8s%-3.3s%-2.2s", "N", "PI",
               period_to != nullptr ? period_to : "", period_from != nullptr ? period_from : "",
               trans, 0.0, posting.c_str(), Field(row, kCurrency, 4).c_str(), ctype.c_str());
  std::fprintf(file, "%20.6f%1.1s%1.1s%-3.3s%-10.10s%-10.10s%-10.10s%-20.20s%-20.20s\n",
               GetD(row, kRate), "O", "*", Field(row, kVatCodes + 4 * line, 4).c_str(),
               Field(row, kAnalysis, 11).c_str(), Field(row, kAnalysis + 11, 11).c_str(),
               Field(row, kAnalysis + 22, 11).c_str(), "", "");
  // The additional record belongs to the line just written and so has to follow it directly.
  if (using_da0838_or_0789()) std::fprintf(file, "0838%-10.10s%-8.8s\n", "", "");
  return 1;
}

// Prints the outcome of one step, chosen by `kind`: 0 and 1 are a failed and a completed creation,
// -1 and 3 a disposal, -2 and 4 an adjustment, and 2 a ledger transfer. The texts come from the
// template as it is stored now, so for completed work the call has to follow MarkUsed to show the
// new asset number. The result is 1 in every case.
int fa_report_line(int kind, const char* number, int templates, char* buffer,
                   const char* reference, const char* account) {
  FaApp app;
  const std::string n = TemplateKey(number);
  std::string category, description, asset, module = "pl";
  FaTemplateExt ext{};
  (void)templates;
  // When the template cannot be read the line is still printed, with empty texts and the purchase
  // wording.
  if (TemplateLocked(n, buffer, &ext)) {
    category = Field(buffer, fa_tmpl::kCategory, 6);
    description = Field(buffer, fa_tmpl::kDescription, 22);
    asset = Field(buffer, fa_tmpl::kAssetNo, 16);
    module = Module(ext);
  }
  const bool op = module == "op";
  char r10[16];
  // An order reference arrives as a 14-character line key; only its first ten characters, the part
  // OrderHeader uses as key, are printed.
  std::snprintf(r10, sizeof r10, "%-10.10s", reference != nullptr ? reference : "");
  const char* ref = op ? r10 : (reference != nullptr ? reference : "");
  std::string first, second;
  // Joins three messages into one line: asset and description, the reference in the wording of the
  // module, then template and category.
  auto three = [&](const char* a, const char* b, const char* b_op, const char* c) {
    std::string one = fw::fmsg(a, asset.c_str(), description.c_str(), nullptr);
    std::string two = fw::fmsg(op ? b_op : b, ref, nullptr);
    std::string tri = fw::fmsg(c, n.c_str(), category.c_str(), nullptr);
    return one + " " + two + " " + tri;
  };
  switch (kind) {
    case -2:
      first = fw::fmsg("fa_adjusterr1", n.c_str(), nullptr);
      second = fw::fmsg("fa_adjusterr2", nullptr);
      break;
    case -1:
      first = fw::fmsg("fa_disperr1", n.c_str(), nullptr);
      second = fw::fmsg("fa_disperr2", nullptr);
      break;
    case 0:
      first = fw::fmsg("fa_createrr1", n.c_str(), nullptr);
      second = fw::fmsg("fa_createrr2", nullptr);
      break;
    case 1:
      first = three("fa_create1", "fa_create2", "fa_create2_op", "fa_create3");
      break;
    case 2: {
      std::string one = fw::fmsg("fa_post1", account != nullptr ? account : "", nullptr);
      first = one + " " + fw::fmsg("fa_post2", n.c_str(), category.c_str(), nullptr);
      break;
    }
    case 3:
      first = three("fa_disp1", "fa_disp2", "fa_disp2_op", "fa_disp3");
      break;
    case 4:
      first = three("fa_adjust1", "fa_adjust2", "fa_adjust2_op", "fa_adjust3");
      break;
    // An unknown kind leaves both texts empty, so nothing is printed, but the lock below is still
    // released.
    default:
      break;
  }
  const char* section = op ? "detail" : "fai_detail";
  fw::useprint("fai_creation");
  if (!first.empty()) fw::printfld(section, "printline", first.c_str(), nullptr);
  if (!second.empty()) fw::printfld(section, "printline", second.c_str(), nullptr);
  file_unlock(kFaTemplateTable, 2);
  return 1;
}

// Writes a short block to the run log: a first line by kind ("n" new, "d" disposal, "a"
// adjustment), the key of the source row, the changed values of an adjustment, and an empty line
// that separates it from the next block.
void fa_log(int log, const char* asset, const char* number, const char* row, const char* kind,
            const char* module, const char* changes) {
  FaApp app;
  const std::string k = kind != nullptr ? kind : "";
  const bool op = module != nullptr && std::strcmp(module, "op") == 0;
  // Disposals and adjustments are logged only under DA0476; a new asset is logged either way.
  if ((k == "d" || k == "a") && !using_da0476()) return;
  fw::useprint("sys_form", log);
  // The key is the start of a longer row and need not end in a NUL, so its length is capped at 28
  // characters.
  const std::string key_text(row, strnlen(row, kRowKeyText));
  auto line = [](const std::string& text) { fw::printfld("details", "message", text.c_str(), nullptr); };
  if (k == "n") {
    line(fw::fmsg("log_fa1", asset, number, nullptr));
  } else if (k == "d") {
    line(fw::fmsg("log_dispose1", asset, number, nullptr));
  } else if (k == "a") {
    line(fw::fmsg("log_adjust1", asset, number, nullptr));
  }
  line(fw::fmsg(op ? "log_fa2_op" : "log_fa2", key_text.c_str(), nullptr));
  // `changes` is three 50-byte texts in a row: name, old value and new value, as the recorder in
  // fa_adjust lays them out.
  if (k == "a" && changes != nullptr) {
    line(fw::fmsg("log_adjust2", Field(changes, 0, 50).c_str(), Field(changes, 50, 50).c_str(),
                  Field(changes, 100, 50).c_str(), nullptr));
  }
  line("");
  fw::endprint("sys_form");
}

// Hands out the next add-on suffix of a parent asset from the counter in the parent's row. A
// counter of 1 gives "0001" and is stored as 2. `suffix` needs room for five bytes; 0 means that
// the parent could not be opened or read.
int fa_addon_suffix(const char* parent, char* suffix, const fa_settings_rec* s) {
  Table assets(FaDirOf(s), "famast.m", fw::kOpenUpdate);
  if (!assets.ok()) return 0;
  std::vector<char> a(kFaAssetRowLength + 16, '\0');
  const std::string key = AssetKey(Pad(parent, 10));
  // The lock is taken before the counter is read and held until it is rewritten, so two users
  // cannot draw the same suffix.
  if (ReadLocked(assets.get(), key, a.data(), kFaAssetRowLength, "asset_locked") < 0) return 0;
  const int n = GetI(a.data(), fa_asset::kNextAddon);
  PutI(a.data(), fa_asset::kNextAddon, n + 1);
  ARewrite(assets.get(), a.data(), kFaAssetRowLength, 0);
  fw::dbi_unlock(assets.get());
  std::snprintf(suffix, 5, "%04d", n);
  return 1;
}

// Draws the next main asset number from FALASTNO and stores it as the last one used. `number`
// needs 11 bytes. The number is spent even if the caller does not create the asset afterwards, so
// gaps can occur.
int fa_next_asset_no(char* number, const char* templ, const fa_settings_rec* s) {
  FaApp app;
  char sysrow[128] = {};
  int missing = 0;
  // Read for update: each way out from a key that was found goes through syskey_put, which also
  // releases the key row.
  const std::string value = sysdir_read_upd("FALASTNO", sysrow, &missing);
  if (missing) {
    fw::fpopmsg("invalid_falastno", nullptr);
    return 0;
  }
  double v = std::atof(value.c_str());
  // Counting cannot start from a negative last number. The message returns until the answer is 1,
  // and then the old value is put back and the caller gets 0.
  while (v < 0) {
    fw::allowkey(1, 9, 0);
    const int answer = fw::fpopmsg("last_no_inv", nullptr);
    fw::allowkey(0);
    if (answer == 1) {
      syskey_put("FALASTNO", value.c_str());  // releases the key row unchanged
      return 0;
    }
  }
  char text[64];
  for (;;) {
    // Numbers already pending on a template are passed over: after 41 the text is "0000000042",
    // and if that one is pending, 43 is tried.
    v += 1;
    std::snprintf(text, sizeof text, "%010.0f", v);
    if (!fa_asset_pending(templ, templ != nullptr ? 1 : 0, text, s->fa_dir)) break;
  }
  std::memcpy(number, text, 10);
  number[10] = '\0';
  char stored[64];
  // The stored value is the ten digits followed by 20 blanks. It is the number handed out, so
  // those passed over are not tried again.
  std::snprintf(stored, sizeof stored, "%010.0f%20.20s", v, "");
  syskey_put("FALASTNO", stored);
  return 1;
}

// Shows the number that would come next without locking or storing anything. It is a forecast
// only: another user can draw it first, and pending templates are not considered. `number` needs
// 11 bytes.
int fa_peek_asset_no(char* number) {
  FaApp app;
  const char* value = syskey_val("FALASTNO", "00");
  if (!syskey_exists("FALASTNO")) {
    fw::fpopmsg("invalid_falastno", nullptr);
    return 0;
  }
  const double v = std::atof(value);
  if (v < 0) {
    fw::fpopmsg("last_no_inv", nullptr);
    return 0;
  }
  std::snprintf(number, 11, "%010.0f", v + 1);
  return 1;
}

// Works out the first depreciation period of a depreciation code as "pp/yy" from the current
// period. `period` needs six bytes and is left untouched when the table or the code is not found,
// so the caller has to initialise it.
void fa_first_dep_period(const char* code, char* period, const fa_settings_rec* s) {
  Table deps(FaDirOf(s), "fadep.m", fw::kOpenRead);
  if (!deps.ok()) return;
  std::vector<char> row(kDepLength + 16, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-3.3s", code != nullptr ? code : "");
  if (ARead(deps.get(), fw::kReadDirect, key, 1, 0, row.data(), kDepLength) < 0) return;
  // The code's row holds a number of periods to add to the current one. With 3 in the row, period
  // 11 of year 24 and 12 periods a year, 14 becomes period 2 of year 25, written "02/25".
  int p = GetI(row.data(), 48) + static_cast<int>(s->period);
  int y = static_cast<int>(s->year);
  // The test for a positive number of periods keeps the loop finite, since subtracting zero would
  // never bring the period down. The year is kept to two digits, so 99 is followed by 00.
  while (s->periods > 0 && p > s->periods) {
    y = (y + 1) % 100;
    p -= s->periods;
  }
  char text[24];
  std::snprintf(text, sizeof text, "%02d/%02d", p % 100, y % 100);
  std::memcpy(period, text, 5);
  period[5] = '\0';
}

// Finds the account for additions of a category. `account` needs 19 bytes and is emptied first, so
// a failed lookup leaves an empty text. A message appears only when `report` is 1.
int fa_additions_account(const char* directory, const char* category, char* account, int report) {
  FaApp app;
  account[0] = '\0';
  Table cats(FaDir(directory), "fanlcat.m", fw::kOpenRead);
  std::vector<char> row(kCategoryLength + 16, '\0');
  bool found = false;
  if (cats.ok()) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-4.4s", category);
    found = ARead(cats.get(), fw::kReadDirect, key, 1, 0, row.data(), kCategoryLength) >= 0;
    // The two-character group is tried when the full category has a row whose additions account is
    // blank: for "AB12" the second lookup uses "AB". A category without a row does not get this
    // second lookup.
    if (found && Field(row.data(), 154, 18).empty()) {
      std::snprintf(key, sizeof key, "%-2.2s", category);
      found = ARead(cats.get(), fw::kReadDirect, key, 1, 0, row.data(), kCategoryLength) >= 0;
    }
  }
  if (found && !Field(row.data(), 154, 18).empty()) {
    std::snprintf(account, 19, "%s", Field(row.data(), 154, 18).c_str());
    return 1;
  }
  if (report == 1) fw::fpopmsg("can't_find_additions", category, nullptr);
  return 0;
}

// Finds the category account that belongs to a template type: 'n', 'a' or 'd' in either case.
// Unlike fa_additions_account it neither falls back to the shorter category nor shows a message;
// any other type or a blank account gives 0.
int fa_category_account(const char* directory, const char* category, char* account,
                        const char* type) {
  account[0] = '\0';
  const char t = type != nullptr ? static_cast<char>(std::tolower(static_cast<unsigned char>(*type))) : '\0';
  // The three accounts are 18 bytes wide and adjoin at 28, 46 and 64, in the order n, d, a.
  const int at = t == 'n' ? 28 : t == 'a' ? 64 : t == 'd' ? 46 : -1;
  if (at < 0) return 0;
  Table cats(FaDir(directory), "fanlcat.m", fw::kOpenRead);
  if (!cats.ok()) return 0;
  std::vector<char> row(kCategoryLength + 16, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-4.4s", category);
  if (ARead(cats.get(), fw::kReadDirect, key, 1, 0, row.data(), kCategoryLength) < 0) return 0;
  const std::string value = Field(row.data(), at, 18);
  if (value.empty()) return 0;
  std::snprintf(account, 19, "%s", value.c_str());
  return 1;
}

// Creates one asset from a template and returns 1, or 0 with the template unmarked. The number is
// settled first, then the row is built, converted and written, and only then is the template
// marked used. History, audit file and run log follow, so they record only assets that were
// written.
int fa_create_asset(const char* number, const char* row, double rate, const fa_settings_rec* s,
                    int log) {
  FaApp app;
  int probe = -1;
  // Opened and closed at once: this only finds out whether the template table can be opened for
  // update before any lock or number is taken.
  if (!fa_template_handle(&probe, fw::kOpenUpdate, s->fa_dir, 1)) return 0;
  fa_close_handle(&probe);
  const std::string n = TemplateKey(number);
  std::vector<char> t(kFaTemplateLength + 16, '\0');
  FaTemplateExt ext{};
  if (!TemplateLocked(n, t.data(), &ext)) return 0;
  // Every refusal after the lock goes through here so that the template is released. A null id
  // means no message.
  auto give_up = [&](const char* id) {
    if (id != nullptr) fw::fpopmsg(id, nullptr);
    file_unlock(kFaTemplateTable, 2);
    return 0;
  };
  Table assets(FaDirOf(s), "famast.m", fw::kOpenUpdate);
  if (!assets.ok()) return give_up(nullptr);
  const std::string module = Module(ext);
  const bool add_on = GetI(t.data(), fa_tmpl::kAddOn) != 0;
  std::vector<char> a(kFaAssetRowLength + 16, '\0');
  std::string asset;
  if (add_on) {
    // For an add-on the template's asset number names the parent, not the new asset.
    const std::string parent = Pad(Field(t.data(), fa_tmpl::kAssetNo, 16), 10);
    char suffix[8] = {};
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", AssetKey(parent).c_str());
    // The suffix has to be drawn and the parent has to exist. Parent "0000000123" with suffix
    // "0002" becomes "00000001230002". The row read here serves only as proof; BuildAsset clears
    // the buffer.
    if (!fa_addon_suffix(parent.c_str(), suffix, s) ||
        ARead(assets.get(), fw::kReadDirect, key, 1, 0, a.data(), kFaAssetRowLength) < 0) {
      return give_up("asset_not_known");
    }
    asset = parent + Pad(suffix, 4);
  } else {
    const std::string reserved = Field(t.data(), fa_tmpl::kAssetNo, 16);
    int taken = 0;
    // Here a failed read is the good outcome: it means that the number is free.
    for (;;) {
      char number_text[16] = {};
      if (!reserved.empty()) {
        asset = reserved;
      } else {
        if (!fa_next_asset_no(number_text, t.data(), s)) return give_up("error_gennext");
        asset = number_text;
      }
      char key[kMaxKeyLength + 1];
      std::snprintf(key, sizeof key, "%s", AssetKey(asset).c_str());
      if (ARead(assets.get(), fw::kReadDirect, key, 1, 0, a.data(), kFaAssetRowLength) < 0) break;
      // A number already given on the template is tried once only. Repeating would find the same
      // asset again, so the creation ends here.
      if (!reserved.empty()) return give_up("asset_exists");
      // Drawn numbers that turn out to be taken are skipped 100 times; the 101st ends the
      // creation.
      if (++taken > 100) return give_up("cant_genfanum");
    }
  }
  // Has to precede BuildAsset, which stamps the creation date from the system date cell.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  BuildAsset(a.data(), t.data(), asset, add_on, s);
  // A rate of 0 cannot be divided by and 1 changes nothing. Otherwise the values are divided and
  // rounded to the LOCALDEC decimals: a cost of 100 at rate 1.25 becomes 80, and the written-down
  // value follows it.
  if (rate != 0 && rate != 1) {
    const int decimals = std::atoi(syskey_val("LOCALDEC", "00"));
    const double cost = fw::veskround(GetD(a.data(), fa_asset::kCost) / rate, decimals, 0);
    PutD(a.data(), fa_asset::kCost, cost);
    PutD(a.data(), fa_asset::kWdv, cost);
    PutD(a.data(), fa_asset::kRevaluation,
         fw::veskround(GetD(a.data(), fa_asset::kRevaluation) / rate, decimals, 0));
    PutD(a.data(), fa_asset::kInsured,
         fw::veskround(GetD(a.data(), fa_asset::kInsured) / rate, decimals, 0));
  }
  std::vector<char> order;
  const bool da0476 = using_da0476() != 0;
  const bool have_order = da0476 && OrderHeader(Field(ext.orderkey, 0, 16), &order);
  std::string tran_date = Field(t.data(), fa_tmpl::kTranDate, 10);
  // The template's own date comes first. Under DA0476 an empty one is taken from the order header,
  // and without a header it stays blank.
  if (da0476 && tran_date.empty()) {
    tran_date = have_order ? Field(order.data(), 745, 9) : "";
  }
  PutT(a.data(), fa_asset::kTranDate, 10, Pad(tran_date, 8));
  if (da0476 && Field(t.data(), fa_tmpl::kTranPeriod, 6).empty()) {
    char period[8] = {};
    fa_first_dep_period(Field(t.data(), fa_tmpl::kDepCode, 4).c_str(), period, s);
    // The period is put into the template row as well as used below, because MarkUsed rewrites
    // that row and so stores the derived period with the template.
    PutT(t.data(), fa_tmpl::kTranPeriod, 6, period);
  }
  PutT(a.data(), fa_asset::kTranPeriod, 6, Pad(Field(t.data(), fa_tmpl::kTranPeriod, 6), 5));
  int written;
  if (da0476) {
    std::vector<char> x = AssetX();
    char model[40];
    std::snprintf(model, sizeof model, "%-10.10s%-20.20s", ext.model_no, ext.serial_no);
    PutX(&x, "model_ser_no", 16, model, 32);
    PutX(&x, "customer_loc", 48, have_order ? Field(order.data(), 22, 10) : "", 10);
    PutX(&x, "system_number", 58, Field(ext.system, 0, 12), 12);
    PutX(&x, "component_number", 70, Field(ext.component, 0, 12), 12);
    PutX(&x, "contract_number", 82, Field(ext.contract, 0, 16), 16);
    file_select_ext(kFaAssetTable, kFaAssetExtTable, 0);
    written = writex(kFaAssetTable, assets.get(), a.data(), x.data(), 0, kFaAssetRowLength, 0);
  } else {
    // Brought to the same scale as the other branch, so one test below serves both.
    written = AWrite(assets.get(), a.data(), kFaAssetRowLength, 0) >= 0 ? 1 : 0;
  }
  // Leaving here keeps the template unmarked, so it can be used for another attempt.
  if (written < 1) return give_up("write_faerr");
  MarkUsed(t.data(), ext, asset);
  if (s->history) {
    char text[40];
    std::snprintf(text, sizeof text, "FAI - %-20.20s",
                  Field(a.data(), fa_asset::kDescription, 22).c_str());
    History(s, asset, "a", text, GetD(a.data(), fa_asset::kCost), GetD(a.data(), fa_asset::kCost));
  }
  AuditFile(s, "faauda.m", asset);
  fa_log(log, asset.c_str(), n.c_str(), row, "n", module.c_str(), nullptr);
  file_unlock(kFaTemplateTable, 2);
  return 1;
}

// Creates an asset for each purchase invoice line marked 'c' and returns how many were created.
// Failed ledger postings do not lower that count; they are told apart through `transfer_failed`.
// Each ready transfer adds to one work file, which is posted after the last line. The current
// application is saved at the start and restored before returning.
int fa_pl_integrate(int log, int templates, int spool, const char* row, const fa_settings_rec* s,
                    char* buffer, const char* year_ind, const char* period_to,
                    const char* period_from, const char* x, bool* transfer_failed) {
  fw::saveapp();
  fw::setapp("pl", "invoice_entry");
  const std::string name = PostingName(s, "pl");
  FILE* file = fw::topen(name.c_str(), "w");
  // A missing work file does not stop the creation of assets. It is noted in the error cell, and
  // each line that needs a transfer is reported as not posted.
  if (file == nullptr) *fw::Geterrcode() = -1;
  Headings(spool);
  const std::string batch = Pad(Field(row, kBatchPrefix, 6), 6);
  const std::string reference = Pad(Field(row, kDocument, 10), 10);
  if (file != nullptr) fa_nl_header(file, batch.c_str(), year_ind, "pl");
  const int flag_at = fa_flag_offset(208), tempno_at = fa_tempno_offset(208);
  int count = 0;
  bool written = false;
  for (int i = 0; i < kSlots; ++i) {
    // The mark and the template number of a slot lie in the extension `x`, in steps of 2 and 10
    // bytes, both counted from the line number.
    if (std::tolower(static_cast<unsigned char>(x[flag_at + 2 * i])) != 'c') continue;
    const std::string number = Pad(Field(x, tempno_at + 10 * i, 10), 8);
    const double rate = RowRate(row);
    if (!fa_create_asset(number.c_str(), row, rate, s, log)) {
      fa_report_line(0, number.c_str(), templates, buffer, reference.c_str(), nullptr);
      continue;
    }
    ++count;
    fa_report_line(1, number.c_str(), templates, buffer, reference.c_str(), nullptr);
    // The transfer is an extra after the asset exists, so skipping it here and below leaves the
    // asset and the count as they are.
    if (s->gl_transfer != 1) continue;
    if (!fa_template_read_ext(number.c_str(), buffer, nullptr, 0, 1)) continue;
    char account[24] = {};
    if (!fa_additions_account(s->fa_dir, Field(buffer, fa_tmpl::kCategory, 6).c_str(), account,
                              0)) {
      continue;
    }
    const std::string code = Field(row, kCodes + 18 * i, 18);
    // When the line's code already fits the additions account, the value is where it belongs and
    // no transfer is needed.
    if (fa_code_match(code.c_str(), Field(account, 0, 19).c_str()) == 0) continue;
    Transfer(file, i, account, reference, row, period_to, period_from, number, templates, buffer,
             &written);
  }
  // The flag is only ever raised here, so the caller has to set it to false beforehand.
  if (!FinishFile(file, name, written) && transfer_failed != nullptr) *transfer_failed = true;
  fw::restapp();
  return count;
}

// Works through the templates of a sales invoice row and returns how many were carried out. Unlike
// the purchase routine it goes by the template number in each slot instead of a mark, and the
// template's type decides between creation, disposal and adjustment.
int fa_sl_integrate(int log, int templates, int spool, const char* row, const fa_settings_rec* s,
                    char* buffer, const char* year_ind, const char* period_to,
                    const char* period_from, const char* x, bool* transfer_failed) {
  fw::saveapp();
  fw::setapp("sl", "invoice_entry");
  // The row again by its own key, with its template numbers.
  std::vector<char> r(1376 + 16, '\0');
  std::vector<char> ext_row(XSize(156) + 16, '\0');
  {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%.28s", row);
    file_select_ext(156, 622, 0);
    if (file_readx(156, 1, -1, 'D', 1, key, 0, r.data(), ext_row.data(), 0, 1376, 0) < 1) {
      // A row not on file is taken as handed over when its marks came with it.
      if (x == nullptr) {
        fw::restapp();
        return 0;
      }
      std::memcpy(r.data(), row, 1376);
      // The buffer is 16 bytes longer than the extension itself, so the smaller size limits the
      // copy to what the caller's extension holds.
      std::memcpy(ext_row.data(), x, std::min(ext_row.size(), XSize(156)));
    }
  }
  // From here on the copy is used and not the caller's row, so a row found on file takes
  // precedence over the one passed in.
  const char* w = r.data();
  const std::string name = PostingName(s, "sl");
  FILE* file = fw::topen(name.c_str(), "w");
  if (file == nullptr) *fw::Geterrcode() = -1;
  Headings(spool);
  const std::string batch = Pad(Field(w, kBatchPrefix, 6), 6);
  const std::string reference = Pad(Field(w, kDocument, 10), 10);
  if (file != nullptr) fa_nl_header(file, batch.c_str(), year_ind, "sl");
  const int tempno_at = fa_tempno_offset(156);
  int count = 0;
  bool written = false;
  for (int i = 0; i < kSlots; ++i) {
    const std::string number_text = Field(ext_row.data(), tempno_at + 10 * i, 10);
    if (number_text.empty()) continue;
    const std::string number = Pad(number_text, 8);
    FaTemplateExt ext{};
    if (!fa_template_read_ext(number.c_str(), buffer, &ext, 1, 2)) continue;
    // The lock is given back at once: this read only finds the type, and the routine called below
    // takes its own lock on the same template.
    file_unlock(kFaTemplateTable, 2);
    const double rate = RowRate(w);
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(ext.template_type[0])));
    int done;
    int ok_kind, failed_kind;
    if (type == 'n') {
      done = fa_create_asset(number.c_str(), w, rate, s, log);
      ok_kind = 1;
      failed_kind = 0;
    } else if (type == 'd') {
      done = fa_dispose(number.c_str(), w, s, "sl", log);
      ok_kind = 3;
      failed_kind = -1;
    } else if (type == 'a') {
      done = fa_adjust(number.c_str(), w, s, "sl", log);
      ok_kind = 4;
      failed_kind = -2;
    } else {
      // A template of any other type is passed over without a report line and is not counted.
      continue;
    }
    if (!done) {
      fa_report_line(failed_kind, number.c_str(), templates, buffer, reference.c_str(), nullptr);
      continue;
    }
    fa_report_line(ok_kind, number.c_str(), templates, buffer, reference.c_str(), nullptr);
    ++count;
    if (s->gl_transfer != 1) continue;
    if (!fa_template_read_ext(number.c_str(), buffer, nullptr, 0, 1)) continue;
    char account[24] = {};
    const char type_text[2] = {type, '\0'};
    // The type also selects the account, so a disposal is compared with and posted to a different
    // category account than an addition.
    if (!fa_category_account(s->fa_dir, Field(buffer, fa_tmpl::kCategory, 6).c_str(), account,
                             type_text)) {
      continue;
    }
    const std::string code = Field(w, kCodes + 18 * i, 18);
    if (fa_code_match(code.c_str(), Field(account, 0, 19).c_str()) == 0) continue;
    Transfer(file, i, account, reference, w, period_to, period_from, number, templates, buffer,
             &written);
  }
  if (!FinishFile(file, name, written) && transfer_failed != nullptr) *transfer_failed = true;
  fw::restapp();
  return count;
}

namespace {

// Reads the template (locked, with extension) and the asset (locked) of a
// disposal or adjustment; pops up the message of a missing or disposed
// asset. True when both are in hand.
bool TemplateAndAsset(const std::string& n, const char* row, const char* module, int assets,
                      char* t, FaTemplateExt* ext, char* a) {
  if (!TemplateLocked(n, t, ext)) return false;
  const bool op = module != nullptr && std::strcmp(module, "op") == 0;
  // An order row starts with its key, while an invoice row carries the document number at offset
  // 14. The text serves only the messages below.
  const std::string r = Pad(Field(row, op ? 0 : kDocument, 10), 10);
  const std::string asset = Field(t, fa_tmpl::kAssetNo, 16);
  if (ReadLocked(assets, AssetKey(asset), a, kFaAssetRowLength, "asset_locked") < 0) {
    fw::fpopmsg(op ? "asset_nonexists_op" : "asset_nonexists", r.c_str(), n.c_str(),
                asset.c_str(), nullptr);
    file_unlock(kFaTemplateTable, 2);
    return false;
  }
  // Disposed assets accept neither a second disposal nor an adjustment. Both locks are released
  // before the refusal, as the caller simply returns.
  if (!Field(a, fa_asset::kDisposalDate, 10).empty()) {
    fw::fpopmsg(op ? "asset_disp_op" : "asset_disp", r.c_str(), n.c_str(), asset.c_str(),
                nullptr);
    fw::dbi_unlock(assets);
    file_unlock(kFaTemplateTable, 2);
    return false;
  }
  return true;
}

}  // namespace

// Records the disposal of the asset named on a template and returns 1, or 0 when the template or
// asset is unavailable or already disposed of. The asset row is rewritten first, then the template
// is marked used and the history, audit file and run log are written.
int fa_dispose(const char* number, const char* row, const fa_settings_rec* s, const char* module,
               int log) {
  FaApp app;
  int probe = -1;
  if (!fa_template_handle(&probe, fw::kOpenUpdate, s->fa_dir, 1)) return 0;
  fa_close_handle(&probe);
  Table assets(FaDirOf(s), "famast.m", fw::kOpenUpdate);
  if (!assets.ok()) return 0;
  const std::string n = TemplateKey(number);
  std::vector<char> t(kFaTemplateLength + 16, '\0'), a(kFaAssetRowLength + 16, '\0');
  FaTemplateExt ext{};
  if (!TemplateAndAsset(n, row, module, assets.get(), t.data(), &ext, a.data())) return 0;
  const std::string period = Pad(std::string(syskey_val("FAPERIOD", "00")).substr(0, 5), 5);
  PutT(a.data(), fa_asset::kDisposalPeriod, 6, period);
  PutT(a.data(), fa_asset::kDispEntryPeriod, 6, period);
  // Once this date is filled, TemplateAndAsset turns down further work on the asset.
  PutT(a.data(), fa_asset::kDisposalDate, 10, Field(ext.disp_date, 0, 10));
  PutD(a.data(), fa_asset::kProceeds, ext.proceeds);
  for (int i = 0; i < 5; ++i) {
    PutT(a.data(), fa_asset::kMemo + 40 * i, 40, Field(t.data(), fa_tmpl::kMemo + 40 * i, 40));
  }
  ARewrite(assets.get(), a.data(), kFaAssetRowLength, 0);
  const std::string asset = Field(a.data(), fa_asset::kNumber, 16);
  MarkUsed(t.data(), ext, asset);
  if (s->history) {
    const std::string text =
        std::string(fw::fmsg("proceeds", nullptr)) + " " + Money(s, ext.proceeds, false);
    // The amount recorded is the written-down value at disposal. The proceeds appear only in the
    // text, which is cut to 30 characters.
    History(s, asset, "d", text.substr(0, 30), GetD(a.data(), fa_asset::kWdv), 0);
  }
  AuditFile(s, "faaudd.m", asset);
  fa_log(log, asset.c_str(), n.c_str(), row, "d", module, nullptr);
  syskey_put("FADSPOST", "YES");
  file_unlock(kFaTemplateTable, 2);
  return 1;
}

// Brings an asset into line with its template and records each difference. The old values are
// compared and recorded while the asset row still holds them; only afterwards are the template's
// data copied over it and the row rewritten. Moving a copy above the comparisons would make that
// change vanish from the records.
int fa_adjust(const char* number, const char* row, const fa_settings_rec* s, const char* module,
              int log) {
  FaApp app;
  std::unique_ptr<Table> cca;
  // The pointer stays null when this part is not installed, so its use below tests both the
  // pointer and the open handle.
  if (fa_cca_installed()) cca = std::make_unique<Table>(FaDirOf(s), "facca.m", fw::kOpenUpdate);
  int probe = -1;
  if (!fa_template_handle(&probe, fw::kOpenUpdate, s->fa_dir, 1)) return 0;
  fa_close_handle(&probe);
  Table assets(FaDirOf(s), "famast.m", fw::kOpenUpdate);
  if (!assets.ok()) return 0;
  const std::string n = TemplateKey(number);
  std::vector<char> t(kFaTemplateLength + 16, '\0'), a(kFaAssetRowLength + 16, '\0');
  FaTemplateExt ext{};
  if (!TemplateAndAsset(n, row, module, assets.get(), t.data(), &ext, a.data())) return 0;
  const std::string asset = Field(a.data(), fa_asset::kNumber, 16);
  Table audc(FaDirOf(s), "faaudc.m", fw::kOpenUpdate);
  const int dec = s->val_dec;
  auto round = [dec](double v) { return fw::veskround(v, dec, 0); };
  auto money = [s](double v) { return Money(s, v, true); };

  // One recorded change: run log, history, audit row.
  auto record = [&](const char* name_id, const std::string& old_value,
                    const std::string& new_value, const std::string& hist_text, double amount,
                    double amount2, const char* code) {
    const std::string name = fw::fmsg(name_id, nullptr);
    char changes[150] = {};
    PutT(changes, 0, 50, name);
    PutT(changes, 50, 50, old_value);
    PutT(changes, 100, 50, new_value);
    fa_log(log, asset.c_str(), n.c_str(), row, "a", module, changes);
    if (s->history) History(s, asset, "c", hist_text, amount, amount2);
    // Changes without a code, the transaction date and period, go to the log and history but get
    // no audit row. An audit table that could not be opened skips the row as well.
    if (code != nullptr && audc.ok()) {
      char audit[kAudcLength + 16] = {};
      char key[32];
      std::snprintf(key, sizeof key, "%-14.14s%-8.8s", asset.c_str(), fw::Getsysdate());
      PutT(audit, 0, 24, key);
      PutT(audit, 24, 6, s->fa_period);
      PutT(audit, 30, 22, Field(a.data(), fa_asset::kDescription, 22).substr(0, 21));
      PutT(audit, 52, 4, code);
      // Cut to 13 characters to leave room for the NUL in a 14-byte field. Amounts arrive padded
      // to 12 and fit up to that width.
      PutT(audit, 56, 14, old_value.substr(0, 13));
      PutT(audit, 70, 14, new_value.substr(0, 13));
      AWrite(audc.get(), audit, kAudcLength, 0);
    }
  };
  auto text3 = [](const char* format, const std::string& name, const std::string& o,
                  const std::string& nw) {
    char text[128];
    std::snprintf(text, sizeof text, format, name.c_str(), o.c_str(), nw.c_str());
    return std::string(text);
  };
  auto diff_text = [](const std::string& name, double d) {
    char text[128];
    // A gain needs an explicit plus sign, while a negative number brings its own minus: 50 prints
    // as "+50.00" and -50 as "-50.00".
    std::snprintf(text, sizeof text, d <= 0 ? "%-.18s %.2f" : "%-.18s +%.2f", name.c_str(), d);
    return std::string(text);
  };
  // One text field to compare: its place in the asset and in the template, the message id of its
  // name, the history format, the audit code (null for none), and whether the history also gets
  // the written-down value.
  struct TextChange {
    int asset_at, asset_width, templ_at, templ_width;
    const char* id;
    const char* format;
    const char* code;
    bool dep;
  };
  const TextChange texts[] = {
      {fa_asset::kTranDate, 10, fa_tmpl::kTranDate, 10, "tran_date", "%-.12s %-s-%-s", nullptr, false},
      {fa_asset::kTranPeriod, 6, fa_tmpl::kTranPeriod, 6, "tran_per", "%-.18s %-s-%-s", nullptr, false},
      {fa_asset::kCategory, 6, fa_tmpl::kCategory, 6, "nl_cat", "%-.20s %-s %-s", "8", false},
      {fa_asset::kDepCode, 4, fa_tmpl::kDepCode, 4, "dep_code", "%-.20s %-s %-s", "7", true},
  };
  bool category_changed = false;
  // Kept aside because the category in the asset row is overwritten before the end, and the
  // creation category may still need it.
  const std::string old_category = Field(a.data(), fa_asset::kCategory, 6);
  for (const TextChange& c : texts) {
    const std::string o = Field(a.data(), c.asset_at, c.asset_width);
    const std::string nw = Field(t.data(), c.templ_at, c.templ_width);
    if (o == nw) continue;
    if (c.asset_at == fa_asset::kCategory) category_changed = true;
    const std::string name = fw::fmsg(c.id, nullptr);
    record(c.id, o, nw, text3(c.format, name, o, nw), 0,
           c.dep ? GetD(a.data(), fa_asset::kWdv) : 0, c.code);
  }
  const double w = GetD(t.data(), fa_tmpl::kWdv);
  const double k = GetD(t.data(), fa_tmpl::kCost);
  const double v = GetD(t.data(), fa_tmpl::kRevaluation);
  const double old_wdv = GetD(a.data(), fa_asset::kWdv);
  const double old_cost = GetD(a.data(), fa_asset::kCost);
  const double old_rval = GetD(a.data(), fa_asset::kRevaluation);
  double new_wdv = w;
  // Adds a difference to three 8-byte values lying side by side, at `at`, `at` + 8 and `at` + 16.
  auto add3 = [&](int at, double d) {
    for (int i = 0; i < 3; ++i) PutD(a.data(), at + 8 * i, GetD(a.data(), at + 8 * i) + d);
  };
  // Both sides are rounded to the asset decimals before comparing, so a difference below the last
  // stored decimal is not recorded as a change.
  if (round(w) != round(old_wdv)) {
    const double d1 = w - old_wdv;
    record("wdv_change", money(old_wdv), money(w), diff_text(fw::fmsg("wdv_change", nullptr), d1),
           d1, old_wdv, "1");
    add3(fa_asset::kWdvAdj, d1);
    // A written-down value changed to zero or below also clears a value in the asset's "facca.m"
    // row. A row that cannot be read gives a message but does not stop the adjustment.
    if (w <= 0 && cca != nullptr && cca->ok()) {
      std::vector<char> c(kCcaLength + 16, '\0');
      if (ReadLocked(cca->get(), AssetKey(asset), c.data(), kCcaLength, "record_locked") >= 0) {
        PutD(c.data(), 66, 0);
        ARewrite(cca->get(), c.data(), kCcaLength, 0);
        fw::dbi_unlock(cca->get());
      } else {
        fw::fpopmsg("ccafile_error", asset.c_str(), nullptr);
      }
    }
  }
  if (round(k) != round(old_cost)) {
    const double d2 = k - old_cost;
    record("cap_cost", money(old_cost), money(k), diff_text(fw::fmsg("cap_cost", nullptr), d2), d2,
           k, "2");
    // A change of cost moves the written-down value by the same amount. If the cost goes from 1000
    // to 1200 and the template's written-down value is 600, the asset ends with 800.
    new_wdv += d2;
    add3(fa_asset::kCostAdj, d2);
  }
  if (round(v) != round(old_rval)) {
    const double d = v - old_rval;
    record("rval_change", money(old_rval), money(v),
           diff_text(fw::fmsg("rval_change", nullptr), d), 0, w, "A");
    // A changed revaluation above the template's written-down value lifts that value to it: with
    // 900 against 600, 300 is added to the adjustments and the new value is 900. A lower
    // revaluation is recorded but leaves the value alone.
    if (round(v) > round(w)) {
      const double d3 = v - w;
      add3(fa_asset::kWdvAdj, d3);
      new_wdv = v;
    }
  }
  // Assets without a creation category receive the one they had before this change.
  if (category_changed && Field(a.data(), fa_asset::kCategoryCreated, 6).empty()) {
    PutT(a.data(), fa_asset::kCategoryCreated, 6, old_category);
  }
  // The template's data into the asset.
  PutT(a.data(), fa_asset::kCategory, 6, Field(t.data(), fa_tmpl::kCategory, 6));
  PutT(a.data(), fa_asset::kAlpha, 10, Field(t.data(), fa_tmpl::kAlpha, 10));
  PutT(a.data(), fa_asset::kDescription, 22, Field(t.data(), fa_tmpl::kDescription, 22));
  PutT(a.data(), fa_asset::kDepCode, 4, Field(t.data(), fa_tmpl::kDepCode, 4));
  for (int i = 0; i < 9; ++i) {
    PutT(a.data(), fa_asset::kAnalysis + 12 * i, 12, Field(t.data(), fa_tmpl::kAnalysis + 12 * i, 12));
  }
  for (int i = 0; i < 5; ++i) {
    PutT(a.data(), fa_asset::kMemo + 40 * i, 40, Field(t.data(), fa_tmpl::kMemo + 40 * i, 40));
  }
  PutT(a.data(), fa_asset::kTranDate, 10, Field(t.data(), fa_tmpl::kTranDate, 10));
  PutT(a.data(), fa_asset::kTranPeriod, 6, Field(t.data(), fa_tmpl::kTranPeriod, 6));
  PutT(a.data(), fa_asset::kNlPost, 2, Field(t.data(), fa_tmpl::kNlPost, 2));
  PutD(a.data(), fa_asset::kCost, k);
  PutD(a.data(), fa_asset::kRevaluation, v);
  PutD(a.data(), fa_asset::kInsured, GetD(t.data(), fa_tmpl::kInsured));
  // Stored last from the value worked out above, not straight from the template, because changes
  // of cost and revaluation may have moved it.
  PutD(a.data(), fa_asset::kWdv, new_wdv);
  if (using_da0476()) {
    std::vector<char> x = AssetX();
    file_select_ext(kFaAssetTable, kFaAssetExtTable, 0);
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", AssetKey(asset).c_str());
    // The stored row goes into a buffer of its own so that it does not overwrite the edited one.
    // The read is there for the extension, whose other columns would be lost if it were rewritten
    // from an empty buffer.
    std::vector<char> current(kFaAssetRowLength + 16, '\0');
    readx(kFaAssetTable, assets.get(), 'D', 1, key, 1, current.data(), x.data(), 0,
          kFaAssetRowLength, 0);
    PutX(&x, "customer_loc", 48, Field(t.data(), fa_tmpl::kAccount, 10), 10);
    file_select_ext(kFaAssetTable, kFaAssetExtTable, 0);
    rewritex(kFaAssetTable, assets.get(), a.data(), x.data(), nullptr, kFaAssetRowLength, 0);
  } else {
    ARewrite(assets.get(), a.data(), kFaAssetRowLength, 0);
  }
  MarkUsed(t.data(), ext, asset);
  file_unlock(kFaTemplateTable, 2);
  return 1;
}

// Carries out the templates of one order line and returns how many succeeded. The type comes from
// the order line and so holds for all its templates. No ledger transfer is made here.
int fa_op_integrate(int log, int templates, int spool, const char* line_key,
                    const fa_settings_rec* s, char* buffer, int* first_call) {
  FaApp app;
  // The caller keeps the flag across the lines of a run, so the headings are printed once; later
  // calls only refresh the time and select the report.
  if (first_call != nullptr && *first_call) {
    Headings(spool);
    *first_call = 0;
  } else {
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    fw::useprint("fai_creation", spool);
  }
  const std::string key = Pad(Field(line_key, 0, 14), 14);
  const std::vector<OrderLine> lines = OrderLines(nullptr, key.c_str());
  if (lines.empty()) return 0;
  const OrderLine& line = lines.front();
  const std::string type_text = line.TemplateType();
  const char type =
      static_cast<char>(std::tolower(static_cast<unsigned char>(type_text.empty() ? ' ' : type_text[0])));
  const std::string attached = line.Attached();
  // Only an explicit 'n' stops the line; an empty mark lets it through.
  if (!attached.empty() && std::tolower(static_cast<unsigned char>(attached[0])) == 'n') return 0;
  int count = 0;
  for (const std::string& number : OrderLineTemplates(key)) {
    int done, ok_kind, failed_kind;
    if (type == 'n') {
      // The rate of 1 takes the template's values as they are, without conversion.
      done = fa_create_asset(number.c_str(), line.row.data(), 1, s, log);
      ok_kind = 1;
      failed_kind = 0;
    } else if (type == 'd') {
      done = fa_dispose(number.c_str(), line.row.data(), s, "op", log);
      ok_kind = 3;
      failed_kind = -1;
    } else if (type == 'a') {
      done = fa_adjust(number.c_str(), line.row.data(), s, "op", log);
      ok_kind = 4;
      failed_kind = -2;
    } else {
      continue;
    }
    fa_report_line(done ? ok_kind : failed_kind, number.c_str(), templates, buffer, key.c_str(),
                   nullptr);
    if (done) ++count;
  }
  return count;
}

// Draws a number from FALASTNO like fa_next_asset_no, but looks for clashes directly in the
// templates by asset number (index 3). `number` needs 11 bytes.
int fa_next_asset_no_tmpl(char* number) {
  FaApp app;
  char sysrow[128] = {};
  int missing = 0;
  const std::string value = sysdir_read_upd("FALASTNO", sysrow, &missing);
  if (missing) {
    fw::fpopmsg("invalid_falastno", nullptr);
    return 0;
  }
  long v = std::atol(value.c_str());
  int cell = -1;
  fa_template_handle(&cell, fw::kOpenRead, "", 0);
  std::vector<char> row(kFaTemplateLength + 16, '\0');
  char text[32];
  for (;;) {
    ++v;
    std::snprintf(text, sizeof text, "%010ld", v);
    // Without a template table there is nothing to check against, and the next number is taken as
    // it is.
    if (cell < 0) break;
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-14.14s", text);
    // The number is free when the read fails or when the row it returns carries a different asset
    // number. The comparison pads both sides to 14 characters so that trailing blanks do not
    // matter.
    if (ARead(cell, fw::kReadDirect, key, 3, 0, row.data(), kFaTemplateLength) < 0 ||
        Pad(Field(row.data(), fa_tmpl::kAssetNo, 16), 14) != Pad(text, 14)) {
      break;
    }
  }
  fa_close_handle(&cell);
  char stored[64];
  std::snprintf(stored, sizeof stored, "%010ld%20.20s", v, "");
  syskey_put("FALASTNO", stored);
  std::snprintf(number, 11, "%s", text);
  return 1;
}

// Creates one asset per unit of a purchase order line marked 'y', all from the same template, and
// returns how many were created. No ledger transfer is made here.
int fa_po_integrate(int log, int templates, int spool, const FaPoLine* line,
                    const fa_settings_rec* s, char* buffer, int headings) {
  fw::saveapp();
  fw::setapp("po", "po_invoice_posting");
  if (headings) Headings(spool);
  int count = 0;
  const std::string number = TemplateKey(Field(line->template_no, 0, 11).c_str());
  if (std::tolower(static_cast<unsigned char>(line->fa_mark[0])) == 'y' &&
      fa_template_read_ext(number.c_str(), buffer, nullptr, 0, 1)) {
    const bool new_asset = GetI(buffer, fa_tmpl::kAddOn) == 0;
    // Taken out now because fa_report_line reads the template into `buffer` again on each pass.
    const std::string invoice = Field(buffer, fa_tmpl::kDocument, 12);
    for (int r = 0; r < line->quantity; ++r) {
      // After the first unit the template carries the number of the asset just created, and
      // fa_create_asset would stop with that number already on file. So each later unit first gets
      // a fresh number stored on the template: with quantity 3 this happens for the second and
      // third. Add-ons draw a suffix from their parent instead.
      if (new_asset && r > 0) {
        char fresh[16] = {};
        std::vector<char> t(kFaTemplateLength + 16, '\0');
        FaTemplateExt ext{};
        if (fa_next_asset_no_tmpl(fresh) && TemplateLocked(number, t.data(), &ext)) {
          PutT(t.data(), fa_tmpl::kAssetNo, 16, AssetKey(fresh));
          fa_template_store(t.data(), using_da0476() ? &ext : nullptr, 2, 0);
          // Released before fa_create_asset is called, which locks the template for itself.
          file_unlock(kFaTemplateTable, 2);
        }
      }
      if (!fa_create_asset(number.c_str(), line->key, 1, s, log)) continue;
      ++count;
      fa_report_line(1, number.c_str(), templates, buffer, invoice.c_str(), nullptr);
    }
  }
  fw::restapp();
  return count;
}

}  // namespace tp
