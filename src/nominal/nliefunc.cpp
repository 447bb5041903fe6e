#include "nominal/nliefunc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "foundation/transaction_names.h"
#include "foundation/vat_codes.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "nominal/ie_services.h"
#include "nominal/journal_register.h"
#include "nominal/nl_acc_amount.h"
#include "nominal/nl_journal.h"
#include "posting/cont_read_h.h"
#include "posting/control_accounts.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

std::string Text(const char* p, int width) {
  return Trim(std::string(p, strnlen(p, static_cast<size_t>(width))));
}

void PutText(char* p, int width, const std::string& value) {
  std::memset(p, 0, static_cast<size_t>(width));
  std::memcpy(p, value.data(), std::min(value.size(), static_cast<size_t>(width - 1)));
}

double GetDouble(const char* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

void PutDouble(char* p, double d) { std::memcpy(p, &d, sizeof d); }

int Decimals() {
  const std::string local = Trim(syskey_val("LOCALDEC", "00"));
  return local.empty() ? 2 : std::atoi(local.c_str());
}

std::string DeleteText() { return fw::fmsg("delete", nullptr); }

bool IsDeleted(const std::string& code) {
  return code == "DELETE" || code == DeleteText();
}

// Writes the count of used slots of a page ("%3d").
void SetUsedLines(char* page, int count) {
  char text[8];
  std::snprintf(text, sizeof text, "%3d", std::clamp(count, 0, 999));
  std::memcpy(page + kJrTotalLines, text, 4);
}

// Writes the journal's line count.
void SetLineCount(char* page, int count) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", std::clamp(count, 0, 99999));
  std::memset(page + kJrLineCount, 0, 6);
  std::memcpy(page + kJrLineCount, text, std::strlen(text));
}

int UsedLines(const char* page) {
  int used = std::atoi(std::string(page + kJrTotalLines, 3).c_str());
  return std::clamp(used, 0, nljrn_lines_per_page());
}

// Reports a validation error: to the run log when logging, else a pop-up.
int Fail(int log, const char* id, const std::string& a = "", const std::string& b = "",
         const std::string& c = "") {
  const char* text = fw::fmsg(id, a.c_str(), b.c_str(), c.c_str(), nullptr);
  if (log) {
    fw::printlog(text, nullptr);
  } else {
    fw::fpopmsg(id, a.c_str(), b.c_str(), c.c_str(), nullptr);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Extension columns

std::string jrn_x_text(const char* x, const char* column, int width) {
  const int at = fx_x_offset(kNljrnTable, column);
  if (x == nullptr || at < 0) return "";
  return Text(x + at, width);
}

void jrn_x_put(char* x, const char* column, int width, const std::string& value) {
  const int at = fx_x_offset(kNljrnTable, column);
  if (x == nullptr || at < 0) return;
  PutText(x + at, width, value);
}

char jrn_x_letter(const char* x, int slot) {
  const int at = fx_x_offset(kNljrnTable, "ie_indicator");
  if (x == nullptr || at < 0) return '\0';
  return x[at + 2 * slot];
}

namespace {

void PutLetter(char* x, int slot, char letter) {
  const int at = fx_x_offset(kNljrnTable, "ie_indicator");
  if (x == nullptr || at < 0) return;
  x[at + 2 * slot] = letter;
  x[at + 2 * slot + 1] = '\0';
}

}  // namespace

// ---------------------------------------------------------------------------
// Periods and the window

std::string ie_year_of(const char* year_ind) {
  const int year = std::atoi(nl_year());
  const char ind = year_ind ? year_ind[0] : ' ';
  int result = year;
  if (ind == 'A') {
    result = year - 1;
  } else if (ind != '\0' && ind != ' ' && ind != 'O' && ind != 'B') {
    result = year + 1;
  }
  char text[8];
  std::snprintf(text, sizeof text, "%02d", (result % 100 + 100) % 100);
  return text;
}

namespace {

// The day number of the last day of `period` of year `yy` in FINPERCAL: the
// day before the start of the following period. 0 when unknown.
int LastDay(const std::string& period, const std::string& yy) {
  const std::string calendar = Trim(syskey_val("FINPERCAL", "00"));
  char next_yy[8] = {}, next_period[8] = {};
  if (!period_next(period.c_str(), yy.c_str(), next_yy, next_period, calendar.c_str())) return 0;
  char start[16] = {};
  if (!period_dates_cal(next_period, next_yy, start, calendar.c_str())) return 0;
  const int day = fw::datchk(start);
  return day > 0 ? day - 1 : 0;
}

}  // namespace

int ie_period_end_day(const char* year_ind, const char* period) {
  const char ind = year_ind ? year_ind[0] : ' ';
  const std::string yy = ie_year_of(year_ind);
  std::string per = Trim(period ? period : "");
  if (ind == 'A') {
    per = "19";
  } else if (ind == 'O') {
    per = "00";
  } else if (per.empty()) {
    per = Trim(nl_period());
  }
  const int last = LastDay(per, yy);
  const int current = LastDay(Trim(nl_period()), Trim(nl_year()));
  if (last == 0 || current == 0 || last > current) return 0;
  return last;
}

int ie_window_ok(const char* source, const char* target, const char* type, const char* status,
                 int last_day) {
  IeSettings settings;
  ie_tsn_settings(&settings, type, source, target);
  const bool target_side = status && status[0] == 'T';
  std::string days = Trim(target_side ? settings.tgtjournal : settings.srcjournal);
  if (days.empty()) days = Trim(syskey_val(target_side ? "NLTWINDOW" : "NLSWINDOW", "00"));
  if (days.empty()) return -1;
  const int window = std::clamp(std::atoi(days.c_str()), -25, 25);
  const int closes = last_day + window;
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  const int today = fw::datchk(fw::Getsysdate());
  if (closes < today) return 0;
  if (closes == today) {
    const std::string time = Trim(target_side ? settings.tgtjrntime : settings.srcjrntime);
    if (!time.empty() && time < std::string(fw::Getsystime()).substr(0, 5)) return 0;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Validation

int ie_validate(char* page, char* x, int log) {
  const NlJournalLayout& m = nl_journal_layout(false);
  const std::string status = jrn_x_text(x, "ie_status", 2);
  const std::string target = jrn_x_text(x, "orig_target_co", 4);
  std::string source = jrn_x_text(x, "orig_source_co", 4);
  const std::string iec = jrn_x_text(x, "iec_co", 4);
  const std::string tsn = jrn_x_text(x, "short_name", 4);
  const std::string target_tsn = jrn_x_text(x, "target_tsn", 4);
  const std::string phantom_ind = jrn_x_text(x, "approval_ind", 2);
  const std::string phantom = jrn_x_text(x, "approver", 11);
  const char year_ind = page[m.year_ind];

  // 1. A source journal without a source comes from this directory's company.
  if (status == "S" && source.empty() && !target.empty()) {
    source = ie_default_source();
    if (source.empty()) return Fail(log, "ie_no_def_source", ie_current_wd());
    jrn_x_put(x, "orig_source_co", 4, source);
  }
  // 2. Opening balances never cross companies.
  if (year_ind == 'O' && !target.empty()) return Fail(log, "ie_opening_bal");
  // 3. The target.
  if (!target.empty()) {
    if (!ie_company_exists(target.c_str())) return Fail(log, "ie_invalid_comp", target);
    if (ie_company_is_pseudo(target.c_str())) return Fail(log, "ie_musnt_be_pseudo", target);
  }
  // 4. The source.
  if (!target.empty() || !source.empty()) {
    IeCompany row;
    if (!ie_company_read(source.c_str(), &row)) return Fail(log, "ie_invalid_comp", source);
    if (ie_company_is_pseudo(source.c_str())) return Fail(log, "ie_musnt_be_pseudo", source);
    if (status == "S" && row.wd_co != ie_current_wd()) {
      return Fail(log, "ie_source_not_in_c2", source, ie_current_wd());
    }
  }
  // 5. The intermediate company.
  if (!iec.empty()) {
    if (!ie_company_exists(iec.c_str())) return Fail(log, "ie_invalid_comp", iec);
    if (ie_company_is_pseudo(iec.c_str())) return Fail(log, "ie_musnt_be_pseudo", iec);
  }
  // 6. Transaction types.
  for (const std::string& name : {tsn, target_tsn}) {
    if (name.empty()) continue;
    if (!trans_check_shortname(name.c_str(), "IE", log ? 0 : 1)) {
      if (log) fw::printlog(fw::fmsg("ie_tsn_error", name.c_str(), nullptr), nullptr);
      return 0;
    }
  }
  // 7. The window of a closed or current period.
  if (using_ie() && !target.empty()) {
    const char ind[2] = {year_ind, '\0'};
    const int last = ie_period_end_day(ind, Text(page + kJrPeriod, 3).c_str());
    if (last != 0 &&
        !ie_window_ok(source.c_str(), target.c_str(), tsn.c_str(), status.c_str(), last)) {
      return Fail(log, "invalid_period");
    }
  }
  // 8. Phantom companies.
  if (phantom_ind == "Y" || phantom_ind == "y") {
    if (target.empty()) return Fail(log, "ie_only_phantom");
    if (!iec.empty()) return Fail(log, "phantom_ind_Y");
    if (!ie_company_exists(phantom.c_str())) return Fail(log, "ie_invalid_comp", phantom);
    if (ie_company_is_pseudo(phantom.c_str())) return Fail(log, "ie_musnt_be_pseudo", phantom);
  } else if ((phantom_ind == "N" || phantom_ind == "n") && !phantom.empty()) {
    return Fail(log, "phantom_ind_N");
  }
  // 9. The company-to-company mapping.
  if (!target.empty()) {
    IeMapping map{jrn_x_text(x, "mapping_co", 4), jrn_x_text(x, "account_map", 5),
                  jrn_x_text(x, "period_map", 3), jrn_x_text(x, "expense_map", 5),
                  jrn_x_text(x, "iec_short_name", 4)};
    const std::string type = (status == "C" || !target_tsn.empty()) ? target_tsn : tsn;
    if (!ie_company_mapping(status.c_str(), type.c_str(), source.c_str(), target.c_str(),
                            iec.c_str(), &map)) {
      if (status == "T" || status == "R") return Fail(log, "ie_co_to_co_error", target, source, iec);
      return Fail(log, "ie_co_to_co_error", source, target, iec);
    }
    jrn_x_put(x, "mapping_co", 4, map.mapping_co);
    jrn_x_put(x, "account_map", 5, map.account_map);
    jrn_x_put(x, "period_map", 3, map.period_map);
    jrn_x_put(x, "expense_map", 5, map.expense_map);
    jrn_x_put(x, "iec_short_name", 4, map.iec_short_name);
  }
  // 10. A warning only.
  if (status == "S" && !source.empty() && source == target && !log) {
    fw::fpopmsg("ie_same_source_targ", source.c_str(), nullptr);
  }
  // 11. The account type of the other side.
  IeCompany side;
  const bool target_side = status == "S" || status == "R";
  if (ie_company_read((target_side ? target : source).c_str(), &side)) {
    jrn_x_put(x, "account_type", 4, side.account_type);
  }
  return 1;
}

int ie_control_ask(const char* company) {
  if (!syskey_yes("IE_INSTAL", "00") || Trim(company ? company : "").empty()) return 1;
  fw::allowkey(1, 9, 0);
  const int key = fw::poplist(fw::fmsg("ie_control_acc_line", nullptr),
                              fw::fmsg("ie_f1_cont_ac", nullptr), fw::fmsg("ie_f9_cont_ac", nullptr),
                              nullptr);
  fw::allowkey(0);
  return key == 9 ? 1 : 0;
}

int jrn_set_period(const char* journal_given, const char* year_ind, const char* period) {
  char journal[11];
  std::snprintf(journal, sizeof journal, "%-10.10s", journal_given ? journal_given : "");
  const int handle = file_open_msg(kNljrnTable, 4, 0);
  if (handle < 0) return 1;
  const NlJournalLayout& m = nl_journal_layout(false);
  const char ind = year_ind && year_ind[0] ? year_ind[0] : ' ';
  const std::string per = Trim(period ? period : "");
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  int changed = 0;
  for (int p = 0; p <= kNljrnMaxPage; ++p) {
    char key[kJrKeyLength + 1];
    nljrn_page_key(journal, p, key);
    if (nljrn_readx(handle, fw::kReadDirect, key, 1, page.data(), x.data()) != 1) break;
    const char old_ind = page[m.year_ind] ? page[m.year_ind] : ' ';
    if (old_ind == ind && Text(page.data() + kJrPeriod, 3) == per) {
      fw::dbi_unlock(handle);
      continue;
    }
    page[m.year_ind] = ind;
    PutText(page.data() + kJrPeriod, 3, per);
    nljrn_rewritex(handle, page.data(), x.data());
    ++changed;
  }
  return changed == 0 ? 1 : 0;
}

int ie_details_form(const char* calling_form, const char* journal, char* page, char* x) {
  fw::saveapp();
  fw::setapp("nl", "journal_entry");
  fw::openform("ie_details");
  std::vector<char> work(page, page + kNljrnRowLength), wx(x, x + kNljrnExtLength);
  if (jrn_x_text(wx.data(), "original_journal", 11).empty()) {
    jrn_x_put(wx.data(), "original_journal", 11, Trim(journal ? journal : ""));
  }
  if (jrn_x_text(wx.data(), "ie_status", 2).empty()) {
    jrn_x_put(wx.data(), "ie_status", 2, "S");
    if (!using_ie()) jrn_x_put(wx.data(), "approval_ind", 2, "N");
  }
  const bool ie = using_ie() != 0;
  struct Edit {
    const char* field;
    const char* column;
    int width;
    const char* picture;
  };
  // The editable fields: for a source journal the companies, for every
  // status the transaction type.
  const bool source = jrn_x_text(wx.data(), "ie_status", 2) == "S";
  std::vector<Edit> edits = {{"short_name", "short_name", 4, "S3"}};
  if (source) {
    edits.push_back({"orig_target_co", "orig_target_co", 4, "S3"});
    edits.push_back({"orig_source_co", "orig_source_co", 4, "S3"});
    edits.push_back({"iec_co", "iec_co", 4, "S3"});
    if (ie) {
      edits.push_back({"target_tsn", "target_tsn", 4, "S3"});
      edits.push_back({"phantom_ind", "approval_ind", 2, "Y1"});
      edits.push_back({"phantom_co", "approver", 11, "S3"});
    }
  }
  std::vector<std::vector<char>> buffers(edits.size(), std::vector<char>(24, '\0'));
  for (size_t i = 0; i < edits.size(); ++i) {
    std::snprintf(buffers[i].data(), 24, "%s",
                  jrn_x_text(wx.data(), edits[i].column, edits[i].width).c_str());
  }
  int result = 0;
  for (;;) {
    fw::putfield("ie_details", "ie_status",
                 ie_status_text(jrn_x_text(wx.data(), "ie_status", 2).c_str()).c_str(), nullptr);
    const std::pair<const char*, int> shown[] = {
        {"mapping_co", 4},       {"account_type", 4},     {"iec_short_name", 4},
        {"period_map", 3},       {"account_map", 5},      {"source_journal", 11},
        {"original_journal", 11}, {"orig_trans_seqno", 11}, {"to_trans_seqno", 11},
        {"from_trans_seqno", 11}, {"src_create_per", 3},    {"src_post_per", 3},
        {"expense_map", 5}};
    for (const auto& [column, width] : shown) {
      fw::putfield("ie_details", column, jrn_x_text(wx.data(), column, width).c_str(), nullptr);
    }
    fw::allowkey(1, 2, 8, 9, 0);
    for (size_t i = 0; i < edits.size(); ++i) {
      fw::usefield(static_cast<int>(i) + 1, edits[i].field, 0, buffers[i].data(), edits[i].picture);
    }
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    const int key = fw::enewget(0, static_cast<int>(edits.size()), 1, 1, 0);
    fw::allowkey(0);
    if (key == 1) break;
    for (size_t i = 0; i < edits.size(); ++i) {
      jrn_x_put(wx.data(), edits[i].column, edits[i].width, Trim(buffers[i].data()));
    }
    if (key == 2) {
      const int at = fw::Getfieldnum() - 1;
      const std::string field = at >= 0 && at < static_cast<int>(edits.size()) ? edits[at].field : "";
      char name[8] = {};
      std::snprintf(name, sizeof name, "%s", at >= 0 ? Trim(buffers[static_cast<size_t>(at)].data()).c_str() : "");
      int chosen = 0;
      if (field == "short_name" || field == "target_tsn") {
        chosen = trans_browse(name);
      } else if (field == "orig_target_co" || field == "iec_co" || field == "phantom_co") {
        chosen = ie_company_browse(name);
      } else if (field == "orig_source_co") {
        chosen = ie_company_browse_wd(name, ie_current_wd().c_str());
      } else {
        fw::fpopmsg("no_browse", nullptr);
      }
      if (chosen) std::snprintf(buffers[static_cast<size_t>(at)].data(), 24, "%s", Trim(name).c_str());
      continue;
    }
    if (key != 8 && key != 9) continue;
    if (!ie_validate(work.data(), wx.data(), 0)) continue;
    if (key == 8) continue;
    const std::string target = jrn_x_text(wx.data(), "orig_target_co", 4);
    if (!target.empty()) {
      std::string head = Text(work.data() + kJrDesc, 21).substr(0, 12);
      if (head.empty()) head = fw::fmsg("ie_journal", nullptr);
      char desc[64];
      std::snprintf(desc, sizeof desc, "%-12s %-3.3s %-3.3s", head.c_str(), target.c_str(),
                    jrn_x_text(wx.data(), "orig_source_co", 4).c_str());
      PutText(work.data() + kJrDesc, 21, std::string(desc).substr(0, 20));
      if (calling_form != nullptr && calling_form[0] != '\0') {
        fw::putfield(calling_form, "journal_desc", Text(work.data() + kJrDesc, 21).c_str(), nullptr);
      }
    }
    std::memcpy(page, work.data(), kNljrnRowLength);
    std::memcpy(x, wx.data(), kNljrnExtLength);
    result = 1;
    break;
  }
  fw::closform("ie_details");
  fw::restapp();
  return result;
}

int ie_amend_locked(const char* x) {
  if (jrn_x_text(x, "ie_status", 2) != "T") return 0;
  IeSettings settings;
  trans_ini_read(&settings, jrn_x_text(x, "short_name", 4).c_str());
  return (settings.journamend == "n" || settings.journamend == "N") ? 1 : 0;
}

int ie_target_project_allowed(const char* x) {
  IeSettings settings;
  trans_ini_read(&settings, jrn_x_text(x, "short_name", 4).c_str());
  return (settings.targetproj == "y" || settings.targetproj == "Y") ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Control lines

void jrn_clear_line(int slot, char* page, char* x, char* prjx) {
  const NlJournalLayout& m = nl_journal_layout(false);
  PutText(page + m.nl_code + 18 * slot, 18, DeleteText());
  PutText(page + m.vat_code + 4 * slot, 4, "");
  PutText(page + m.line_desc + 22 * slot, 22, "");
  PutText(page + m.rept_curr + 4 * slot, 4, "");
  PutText(page + m.curr_code + 4 * slot, 4, "");
  PutText(page + m.curr_type + 4 * slot, 4, "");
  for (int offset : {m.rate_status, m.further_flag, m.rate_op, m.rate_kind}) {
    PutText(page + offset + 2 * slot, 2, "");
  }
  for (int offset : {m.base_amount, m.vat_amount, m.trans_amount, m.rep_amount, m.rate}) {
    PutDouble(page + offset + 8 * slot, 0);
  }
  PutLetter(x, slot, '\0');
  const int target = fx_x_offset(kNljrnTable, "target_project");
  if (x != nullptr && target >= 0) std::memset(x + target + 21 * slot, 0, 21);
  if (prjx != nullptr) {
    std::memset(prjx + kPrjxProjectOffset + kPrjxCodeSize * slot, 0, kPrjxCodeSize);
    std::memset(prjx + kPrjxExpenseOffset + kPrjxCodeSize * slot, 0, kPrjxCodeSize);
  }
}

int jrn_new_page(int handle, int page_no, char* page, char* x) {
  if (page_no > kNljrnMaxPage || page_no < 0) {
    fw::fpopmsg("ie_too_many_pages", nullptr);
    return 0;
  }
  if (!nljrn_rewritex(handle, page, x)) return 0;
  const std::string journal(page + kJrKey, 10);
  std::memset(page, 0, kNljrnRowLength);
  std::memset(x, 0, kNljrnExtLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key(journal.c_str(), page_no, key);
  std::memcpy(page + kJrKey, key, kJrKeyLength);
  char at[kJrKeyLength + 1];
  std::memcpy(at, key, sizeof at);
  if (nljrn_readx(handle, fw::kReadDirect, at, 1, page, x)) return 1;
  std::memset(page, 0, kNljrnRowLength);
  std::memcpy(page + kJrKey, key, kJrKeyLength);
  SetUsedLines(page, 0);
  if (!nljrn_writex(handle, page, x)) return 0;
  std::memcpy(at, key, sizeof at);
  return nljrn_readx(handle, fw::kReadDirect, at, 1, page, x);
}

namespace {

// One record of the control-line list.
struct ControlLine {
  char letter = ' ';
  std::string trans_curr, curr_type, basis, last_flag, rate_op, code;
  std::string line_curr, first_text;
  double rate = 0;
  double base = 0, vat = 0, trans = 0, line_amount = 0;
  double euro[8] = {};
};

using ControlList = std::map<std::string, ControlLine>;

class ControlGenerator {
 public:
  ControlGenerator(const char* journal, nl_valid_ctx* ctx, const char* year, const char* period)
      : ctx_(ctx), year_(Trim(year ? year : "")), period_(Trim(period ? period : "")),
        decimals_(Decimals()), m_(nl_journal_layout(false)) {
    std::snprintf(journal_, sizeof journal_, "%-10.10s", journal ? journal : "");
  }

  bool Open() {
    handle_ = file_open_msg(kNljrnTable, 4, 0);
    return handle_ >= 0;
  }

  bool Strip();
  bool Build();

 private:
  bool ReadPage(int page_no, char* page, char* x, bool lock);
  bool Line(const char* page, const char* x, int slot);
  bool Accounts(const char* x, const std::string& trans_curr, const std::string& account,
                std::string codes[3]);
  bool AccountCurrency(const std::string& code, std::string* currency);
  bool Write();

  nl_valid_ctx* ctx_;
  std::string year_, period_;
  int decimals_;
  const NlJournalLayout& m_;
  char journal_[11];
  int handle_ = -1;
  ControlList list_;
  std::string journal_date_;
};

bool ControlGenerator::ReadPage(int page_no, char* page, char* x, bool lock) {
  char key[kJrKeyLength + 1];
  if (!nljrn_page_key(journal_, page_no, key)) return false;
  return nljrn_readx(handle_, fw::kReadDirect, key, lock ? 1 : 0, page, x) == 1;
}

bool ControlGenerator::Strip() {
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  // The pages of the journal, first to last.
  int last_page = -1;
  while (last_page < kNljrnMaxPage && ReadPage(last_page + 1, page.data(), x.data(), false)) {
    ++last_page;
  }
  if (last_page < 0) return false;
  const int first_slot = nljrn_first_slot();
  const int per_page = nljrn_lines_per_page();
  double debit = 0, credit = 0;
  int last_used_page = -1, last_used_slot = 0;
  for (int p = last_page; p >= 0; --p) {
    if (!ReadPage(p, page.data(), x.data(), true)) return false;
    for (int slot = first_slot + per_page - 1; slot >= first_slot; --slot) {
      const char letter = jrn_x_letter(x.data(), slot);
      const std::string code = Text(page.data() + m_.nl_code + 18 * slot, 18);
      if (letter == 'B' || letter == 'C' || letter == 'D') {
        jrn_clear_line(slot, page.data(), x.data(), nullptr);
        continue;
      }
      if (code.empty() || IsDeleted(code)) continue;
      if (slot - first_slot >= UsedLines(page.data())) continue;
      const double amount = GetDouble(page.data() + m_.base_amount + 8 * slot);
      if (amount >= 0) {
        debit += amount;
      } else {
        credit -= amount;
      }
      if (last_used_page < p) {
        last_used_page = p;
        last_used_slot = slot - first_slot + 1;
      }
    }
    if (p == last_used_page) SetUsedLines(page.data(), last_used_slot);
    if (p > last_used_page && p > 0) {
      char key[kJrKeyLength + 1];
      nljrn_page_key(journal_, p, key);
      if (!nljrn_erase_page(handle_, key)) return false;
      continue;
    }
    if (p > 0 && !nljrn_rewritex(handle_, page.data(), x.data())) return false;
    if (p == 0) {
      const int total = last_used_page < 0 ? 0 : last_used_page * per_page + last_used_slot;
      if (last_used_page < 0) SetUsedLines(page.data(), 0);
      SetLineCount(page.data(), total);
      PutDouble(page.data() + kJrDebitTotal, fw::veskround(debit, decimals_));
      PutDouble(page.data() + kJrCreditTotal, fw::veskround(credit, decimals_));
      if (!nljrn_rewritex(handle_, page.data(), x.data())) return false;
    }
  }
  return true;
}

bool ControlGenerator::AccountCurrency(const std::string& code, std::string* currency) {
  currency->clear();
  if (ctx_ != nullptr && ctx_->cc_length > 0) {
    std::vector<char> row(kNlcostRowLength + 1, '\0');
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%-.*s", ctx_->cc_length, code.c_str());
    if (file_read(kNlcostTable, 3, 'D', 1, key, 0, row.data(), 0) != 1) {
      fw::printlog(fw::fmsg("ie_cc_error", code.c_str(), nullptr), nullptr);
      return false;
    }
    *currency = Text(row.data() + kNlcostFieldOffset, 4);
  } else {
    const int mast = ctx_ != nullptr && ctx_->mast_handle >= 0 ? ctx_->mast_handle : -1;
    std::vector<char> row(kNlMastRowLength + 1, '\0');
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%-16.16s", code.c_str());
    const bool found = mast >= 0
                           ? fw::dbi_read(mast, fw::kReadDirect, key, 1, 0, row.data(),
                                          kNlMastRowLength) == 1
                           : file_read(kNlmastTable, 3, 'D', 1, key, 0, row.data(), 0) == 1;
    if (!found) {
      fw::printlog(fw::fmsg("ie_nlcode_error", "", code.c_str(), code.c_str(), nullptr), nullptr);
      return false;
    }
    *currency = Text(row.data() + kNlmastCcFieldOffset, 4);
  }
  if (currency->empty()) *currency = Trim(nl_base_curr());
  return true;
}

bool ControlGenerator::Accounts(const char* x, const std::string& trans_curr,
                                const std::string& account, std::string codes[3]) {
  const std::string account_type = jrn_x_text(x, "account_type", 4);
  const std::string tsn = jrn_x_text(x, "short_name", 4);
  char row[cecont::kRowLength + 1] = {};
  if (!cont_read_h("I", account_type.c_str(), tsn.c_str(), trans_curr.c_str(), row, nullptr)) {
    fw::printlog(fw::fmsg("ie_control_rec_err", "I", account_type.c_str(), trans_curr.c_str(),
                          "EOF", nullptr),
                 nullptr);
    return false;
  }
  const char* letters = "BCD";
  for (int i = 0; i < 3; ++i) {
    const int offsets[3] = {cecont::kCa, cecont::kAsd, cecont::kUsd};
    std::string code = Text(row + offsets[i], 16);
    for (size_t c = 0; c < code.size(); ++c) {
      if (code[c] == '?') code[c] = c < account.size() ? account[c] : ' ';
    }
    codes[i] = Trim(code);
    if (i > 0 && codes[i].empty()) continue;
    char buffer[kNlCodeBufferSize] = {};
    std::snprintf(buffer, sizeof buffer, "%s", codes[i].c_str());
    if (ctx_ == nullptr || codes[i].empty() || nl_code_validate(buffer, nullptr, ctx_, nullptr) != 0) {
      const char letter[2] = {letters[i], '\0'};
      fw::printlog(fw::fmsg("ie_nlcode_error", letter, codes[i].c_str(), account.c_str(), nullptr),
                   nullptr);
      return false;
    }
  }
  return true;
}

bool ControlGenerator::Line(const char* page, const char* x, int slot) {
  const std::string account = Text(page + m_.nl_code + 18 * slot, 18);
  const std::string trans_curr = Text(page + m_.curr_code + 4 * slot, 4);
  std::string codes[3];
  if (!Accounts(x, trans_curr, account, codes)) return false;
  const double base = GetDouble(page + m_.base_amount + 8 * slot);
  const double vat = GetDouble(page + m_.vat_amount + 8 * slot);
  const double trans = GetDouble(page + m_.trans_amount + 8 * slot);
  const double rate = GetDouble(page + m_.rate + 8 * slot);
  const std::string line_curr_before = Text(page + m_.rept_curr + 4 * slot, 4);
  const std::string curr_type = Text(page + m_.curr_type + 4 * slot, 4);
  const std::string basis = Text(page + m_.rate_status + 2 * slot, 2);
  const std::string last_flag = Text(page + m_.further_flag + 2 * slot, 2);
  std::string rate_op = Text(page + m_.rate_op + 2 * slot, 2);
  const char* letters = "BCD";
  const int signs[3] = {-1, 1, -1};
  for (int i = 0; i < 3; ++i) {
    if (codes[i].empty()) continue;
    // The line's amount in the control account's currency.
    std::string currency;
    if (!AccountCurrency(codes[i], &currency)) return false;
    double line_amount = GetDouble(page + m_.rep_amount + 8 * slot);
    std::string line_curr = line_curr_before;
    if (currency != line_curr_before) {
      line_curr = currency;
      if (currency == trans_curr) {
        line_amount = trans;
      } else if (currency == Trim(nl_base_curr())) {
        line_amount = base;
      } else if (using_da0659()) {
        double converted = 0;
        if (nl_amount_to_acc_emu(currency.c_str(), trans_curr.c_str(), curr_type.c_str(),
                                 year_.c_str(), period_.c_str(), journal_date_.c_str(), base,
                                 trans, &converted) != 0) {
          return false;
        }
        line_amount = converted;
      } else {
        const int found = cur_rate_lookup(currency.c_str(), year_.c_str(),
                                          Trim(nl_base_curr()).c_str(), curr_type.c_str(),
                                          period_.c_str(), journal_date_.c_str(), "");
        if (found == -1 || found == -3) {
          fw::printlog(fw::fmsg("ie_currency_error1", codes[i].c_str(), account.c_str(), nullptr),
                       nullptr);
          fw::printlog(fw::fmsg("ie_currency_error2", currency.c_str(), curr_type.c_str(), nullptr),
                       nullptr);
          return false;
        }
        const cur_rate_rec* r = cur_rate_last();
        rate_op = Trim(r->op);
        const double by = r->rate;
        if (rate_op == "/" && by != 0) {
          line_amount = base / by;
        } else {
          line_amount = base * by;
        }
      }
    }
    char key[80];
    std::snprintf(key, sizeof key, "%-1.1s%-3.3s%-3.3s%-1.1s%-1.1s%19f%c%-1.1s%-16.16s",
                  std::string(1, letters[i]).c_str(), trans_curr.c_str(), curr_type.c_str(),
                  basis.c_str(), last_flag.c_str(), rate, base >= 0 ? '+' : '-',
                  rate_op.c_str(), codes[i].c_str());
    const int sign = signs[i];
    auto found = list_.find(key);
    if (found == list_.end()) {
      ControlLine line;
      line.letter = letters[i];
      line.trans_curr = trans_curr;
      line.curr_type = curr_type;
      line.basis = basis;
      line.last_flag = last_flag;
      line.rate_op = rate_op;
      line.code = codes[i];
      line.line_curr = line_curr;
      line.first_text = Text(page + m_.line_desc + 22 * slot, 22);
      line.rate = rate;
      line.base = fw::veskround(sign * base, decimals_);
      line.vat = sign * vat;
      line.trans = sign * trans;
      line.line_amount = sign * line_amount;
      if (using_da0659()) {
        const char* names[8] = {"txn_rate1", "txn_rate2", "rep_rate1", "rep_rate2",
                                nullptr,     nullptr,     nullptr,     nullptr};
        for (int e = 0; e < 4; ++e) {
          const int at = fx_x_offset(kNljrnTable, names[e]);
          if (at >= 0) line.euro[e] = GetDouble(x + at + 8 * slot);
        }
      }
      list_.emplace(key, line);
    } else {
      ControlLine& line = found->second;
      line.base = fw::veskround(line.base + sign * base, decimals_);
      line.vat += sign * vat;
      line.trans += sign * trans;
      line.line_amount += sign * line_amount;
    }
  }
  return true;
}

bool ControlGenerator::Build() {
  list_.clear();
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  const int first_slot = nljrn_first_slot();
  for (int p = 0; p <= kNljrnMaxPage; ++p) {
    if (!ReadPage(p, page.data(), x.data(), false)) break;
    if (p == 0) journal_date_ = Text(page.data() + kJrDate, 10);
    const int used = UsedLines(page.data());
    for (int slot = first_slot; slot < first_slot + used; ++slot) {
      const std::string code = Text(page.data() + m_.nl_code + 18 * slot, 18);
      if (code.empty() || IsDeleted(code)) continue;
      if (!Line(page.data(), x.data(), slot)) {
        list_.clear();
        return false;
      }
    }
  }
  // The new lines go in all together or not at all.
  const bool nested = fw::dbi_in_transaction();
  if (nested ? fw::dbi_savepointx() != 0 : fw::dbi_beginx() != 0) {
    list_.clear();
    return false;
  }
  const bool ok = Write();
  if (nested) {
    if (ok) {
      fw::dbi_release_savepointx();
    } else {
      fw::dbi_rollback_savepointx();
    }
  } else if (ok) {
    fw::dbi_commitx();
  } else {
    fw::dbi_abortx();
  }
  list_.clear();
  return ok;
}

bool ControlGenerator::Write() {
  std::vector<char> first(kNljrnRowLength), first_x(kNljrnExtLength);
  if (!ReadPage(0, first.data(), first_x.data(), true)) return false;
  int line_count = std::atoi(std::string(first.data() + kJrLineCount, 5).c_str());
  double debit = GetDouble(first.data() + kJrDebitTotal);
  double credit = GetDouble(first.data() + kJrCreditTotal);
  const int first_slot = nljrn_first_slot();
  const int per_page = nljrn_lines_per_page();
  std::vector<char> page = first, x = first_x;
  int current = 0;
  for (const auto& [key, line] : list_) {
    const int number = line_count + 1;
    const int page_no = (number - 1) / per_page;
    const int slot = (number - 1) % per_page + first_slot;
    if (page_no != current) {
      if (current == 0) {
        // Page 0 keeps its totals in `first` until the end.
        std::memcpy(first.data(), page.data(), kNljrnRowLength);
        std::memcpy(first_x.data(), x.data(), kNljrnExtLength);
      }
      if (!jrn_new_page(handle_, page_no, page.data(), x.data())) return false;
      current = page_no;
    }
    PutText(page.data() + m_.nl_code + 18 * slot, 18, line.code);
    PutText(page.data() + m_.vat_code + 4 * slot, 4, "");
    PutText(page.data() + m_.line_desc + 22 * slot, 22, line.first_text);
    PutText(page.data() + m_.curr_code + 4 * slot, 4, line.trans_curr);
    PutText(page.data() + m_.rept_curr + 4 * slot, 4, line.line_curr);
    PutText(page.data() + m_.curr_type + 4 * slot, 4, line.curr_type);
    PutText(page.data() + m_.rate_status + 2 * slot, 2,
            (line.basis == "R" || line.basis == "B") ? "B" : "T");
    PutText(page.data() + m_.further_flag + 2 * slot, 2, line.last_flag);
    PutText(page.data() + m_.rate_op + 2 * slot, 2, line.rate_op);
    PutDouble(page.data() + m_.base_amount + 8 * slot, line.base);
    PutDouble(page.data() + m_.vat_amount + 8 * slot, line.vat);
    PutDouble(page.data() + m_.trans_amount + 8 * slot, line.trans);
    PutDouble(page.data() + m_.rep_amount + 8 * slot, line.line_amount);
    PutDouble(page.data() + m_.rate + 8 * slot, line.rate);
    PutLetter(x.data(), slot, line.letter);
    if (using_da0659()) {
      const char* names[4] = {"txn_rate1", "txn_rate2", "rep_rate1", "rep_rate2"};
      for (int e = 0; e < 4; ++e) {
        const int at = fx_x_offset(kNljrnTable, names[e]);
        if (at >= 0) PutDouble(x.data() + at + 8 * slot, line.euro[e]);
      }
    }
    const int used = std::max(UsedLines(page.data()), slot - first_slot + 1);
    SetUsedLines(page.data(), used);
    if (line.base >= 0) {
      debit = fw::veskround(debit + line.base, decimals_);
    } else {
      credit = fw::veskround(credit - line.base, decimals_);
    }
    line_count = number;
  }
  if (current == 0) {
    std::memcpy(first.data(), page.data(), kNljrnRowLength);
    std::memcpy(first_x.data(), x.data(), kNljrnExtLength);
  } else if (!nljrn_rewritex(handle_, page.data(), x.data())) {
    return false;
  }
  // Page 0 last, with the totals and the line count.
  PutDouble(first.data() + kJrDebitTotal, debit);
  PutDouble(first.data() + kJrCreditTotal, credit);
  SetLineCount(first.data(), line_count);
  std::vector<char> scratch(kNljrnRowLength), scratch_x(kNljrnExtLength);
  if (!ReadPage(0, scratch.data(), scratch_x.data(), true)) return false;
  return nljrn_rewritex(handle_, first.data(), first_x.data()) == 1;
}

}  // namespace

int ie_control_gen(const char* journal, nl_valid_ctx* ctx, const char* year, const char* period,
                   int silent) {
  fw::saveapp();
  fw::setapp("nl", "system");
  if (!silent && !syskey_yes("NLFORCEIEC", "00")) {
    fw::allowkey(4, 9, 0);
    const int key = fw::poplist(fw::fmsg("ie_f4_cont", nullptr), fw::fmsg("ie_f9_cont", nullptr),
                                nullptr);
    fw::allowkey(0);
    if (key == 9) {
      fw::restapp();
      return 1;
    }
  }
  if (!silent) fw::popup(fw::fmsg("ie_control_gen", nullptr), nullptr);
  ControlGenerator generator(journal, ctx, year, period);
  bool ok = generator.Open() && generator.Strip();
  if (ok) ok = generator.Build();
  if (!silent) fw::popdown();
  fw::restapp();
  return ok ? 1 : 0;
}

}  // namespace tp
