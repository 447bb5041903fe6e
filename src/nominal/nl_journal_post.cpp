#include "nominal/nl_journal_post.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/analysis_codes.h"
#include "foundation/code_structure.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "foundation/project_validation.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/run_state.h"
#include "framework/run_tables.h"
#include "framework/sleep.h"
#include "framework/text.h"
#include "nominal/conlist.h"
#include "nominal/journal_register.h"
#include "nominal/nl_acc_amount.h"
#include "nominal/nl_account_gen.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_services.h"
#include "nominal/posting_file.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// A locked journal page is asked for again this many times, a second apart.
constexpr int kLockRetries = 60;

// The tables every journal reads (VAT codes, the nominal ledger and the
// journals' project codes), opened by the first journal of a run and kept
// open for the next ones: the run's close-all closes them.
struct KeptJournalTables {
  NlKeptTable cevat, mast, prjx;
};
KeptJournalTables g_kept;

// Error tables made by nl_error_table_create that no posting has written a
// row to since: emptying one needs no read. A table leaves the set at its
// first row and for good (a rolled-back clear may bring rows back).
std::set<int> g_clean_error_tables;

int ForgetCleanErrorTable(int handle) {
  g_clean_error_tables.erase(handle);
  return 0;
}

// A message text every journal's posting asks for, kept for the run with
// the application it was looked up for (the catalogue searched depends on it).
struct KeptText {
  bool known = false;
  std::string module, application, text;
};
struct KeptJournalTexts {
  KeptText delete_word, summary;
};
KeptJournalTexts g_texts;

const std::string& RunText(KeptText* kept, const char* id) {
  if (!kept->known || kept->module != fw::Get_module() ||
      kept->application != fw::Get_application()) {
    kept->text = fw::fmsg(id, nullptr);
    kept->module = fw::Get_module();
    kept->application = fw::Get_application();
    kept->known = true;
  }
  return kept->text;
}

void ForgetKeptJournalTables() {
  g_kept = KeptJournalTables{};
  g_texts = KeptJournalTexts{};
  g_clean_error_tables.clear();
}
const fw::RunStateReset kForgetKeptJournalTables(&ForgetKeptJournalTables);

int KeptOpen(NlKeptTable* kept, const std::string& path) {
  return nl_kept_open(kept, path, fw::kOpenRead);
}

// Inter-company links ("nlintco.m"): the company pair (17 each, the key),
// then the control account of each company.
constexpr int kIntcoRowLength = 198;
constexpr int kIntcoAccountA = 34;
constexpr int kIntcoAccountB = 52;

// A setting of the posting: kept for the run (syskey_setting), as a run
// posts journal after journal.
std::string Key(const char* name) {
  std::string value = syskey_setting(name);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

std::string Text(const char* at, int size) {
  std::string text(at, strnlen(at, static_cast<size_t>(size)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void PutText(char* at, int size, const std::string& text) {
  std::memset(at, 0, static_cast<size_t>(size));
  std::snprintf(at, static_cast<size_t>(size), "%.*s", size - 1, text.c_str());
}

double GetDouble(const char* at) {
  double value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void PutDouble(char* at, double value) { std::memcpy(at, &value, sizeof value); }

// The run of one call.
class JournalPost {
 public:
  JournalPost(NlJournalPages* pages, const char* journal, int jrn, FILE* file,
              const char* ce_dir, int base_dec, const char* period, const char* summarise,
              int err, const char* journal_date, int project_mode, int project_remap,
              const char* posting_date)
      : pages_(pages), project_mode_(project_mode), project_remap_(project_remap), jrn_(jrn), file_(file), ce_dir_(ce_dir ? ce_dir : ""), base_dec_(base_dec),
        period_arg_(period ? period : ""), summarise_(summarise ? summarise : ""), err_(err),
        journal_date_(journal_date ? journal_date : ""),
        posting_date_(posting_date ? posting_date : ""),
        slots_(nljrn_slots()) {
    char number[11];
    std::snprintf(number, sizeof number, "%-10.10s", journal ? journal : "");
    journal_ = number;
  }

  int Run() {
    SetUp();
    if (pages_->pages.empty()) {
      fw::fpopmsg("error_reading_jrn", journal_.c_str(), nullptr);
      Close();
      return -1;
    }
    if (!ProjectCheck()) {
      Close();
      return -1;
    }
    const int check = Check();
    if (check != 0) {
      // The pages keep what the check pass changed, errors or not.
      if (check > 0) Flush();
      Close();
      return -1;
    }
    const int result = Post();
    Close();
    return result;
  }

 private:
  void SetUp() {
    int code_widths[kCodeSegments], cc_widths[kCodeSegments], acc_widths[kCodeSegments];
    nl_codestr_parse(Key("NLCODESTR").c_str(), code_widths);
    nl_codestr_parse(Key("NLACSTR").c_str(), acc_widths);
    const std::string cc = Key("NLCCSTR");
    if (!cc.empty()) {
      nl_codestr_parse(cc.c_str(), cc_widths);
    } else {
      for (int& w : cc_widths) w = 0;
    }
    for (int i = 0; i < kCodeSegments; ++i) segments_[i] = code_widths[i];
    company_length_ = code_widths[0];
    for (int i = 0; i < 4 && cc_widths[i] > 0; ++i) cc_length_ += cc_widths[i] + (i ? 1 : 0);
    for (int i = 0; i < 4 && acc_widths[i] > 0; ++i) acc_length_ += acc_widths[i] + (i ? 1 : 0);
    nl_dir_ = nl_files_dd();
    nlyear_ = Key("NLYEAR");
    nlbase_ = Key("NLBASECURR");
    multi_ = Key("NLMULTI") == "YES";
    vat_lines_ = Key("NLVATLINES") == "YES";
    pr_installed_ = Key("PR_INSTAL") == "YES";
    cevat_ = KeptOpen(&g_kept.cevat, ce_dir_ + "cevat.m");
    mast_ = KeptOpen(&g_kept.mast, nl_dir_ + "nlmast.m");
    if (pr_installed_) prjx_ = KeptOpen(&g_kept.prjx, nl_dir_ + "prjx.m");
    int active = 0;
    list_ = conlist_registry(kConlistFind, kConlistByFile, file_, nullptr, "", &active);
    in_list_ = active != 0 && list_ != nullptr;
  }

  void Close() {
    ic_pages_.clear();
    if (!pages_->keep_current) {
      fw::dbi_unlock(jrn_);
      pages_->current = -1;
    }
    if (intco_ >= 0) fw::dbi_close(intco_);
    intco_ = -1;
    // The kept tables stay open for the next journal of the run.
    cevat_ = mast_ = prjx_ = -1;
  }

  // Rewrites every page of the journal once, the last first (the handle
  // stands on it after the reads), so that the handle ends on the first
  // page, which an audit takes first. False (popped up, the journal unlocked)
  // when a page cannot be read with lock or written: a pass may not go on.
  bool Flush() {
    std::vector<NlJournalPage>& all = pages_->pages;
    for (int i = static_cast<int>(all.size()) - 1; i >= 0; --i) {
      if (!nl_journal_stand_on(pages_, jrn_, i)) {
        fw::dbi_unlock(jrn_);
        pages_->current = -1;
        fw::fpopmsg("error_reading_jrn", journal_.c_str(), nullptr);
        return false;
      }
      if (nljrn_rewritex(jrn_, all[i].page.data(), all[i].x.data()) != 1) {
        fw::dbi_unlock(jrn_);
        pages_->current = -1;
        fw::fpopmsg("error_writing_jrn", journal_.c_str(), nullptr);
        return false;
      }
    }
    return true;
  }

  // The posting period of a page and its year indicator.
  // The check pass rates a "B" journal at its own period; only its posting
  // lines carry period 20.
  std::string PagePeriod(const char* page, bool check_pass = false) const {
    const NlJournalLayout& m = nl_journal_layout(false);
    std::string period = Text(page + kJrPeriod, 3);
    if (period.empty()) period = period_arg_;
    const char ind = page[m.year_ind];
    if (ind == 'A') period = "19";
    if (ind == 'B' && !check_pass) period = "20";
    if (ind == 'O') period = "00";
    return period;
  }

  void Error(const char* page, int slot, int line, int code) {
    const NlJournalLayout& m = nl_journal_layout(false);
    char row[kJrnErrRowLength] = {};
    std::snprintf(row, 11, "%s", journal_.c_str());
    char number[16];
    std::snprintf(number, sizeof number, "%05d", line % 100000);
    std::memcpy(row + kJrnErrLine, number, 5);
    PutText(row + kJrnErrPeriod, 3, PagePeriod(page));
    PutText(row + kJrnErrYearInd, 4, Text(page + m.year_ind, 4));
    if (code != kJeUnbalanced) {
      PutText(row + kJrnErrCode, 17, Text(page + m.nl_code + 18 * slot, 18));
      PutText(row + kJrnErrVatCode, 4, Text(page + m.vat_code + 4 * slot, 4));
      PutText(row + kJrnErrReptCurr, 4, Text(page + m.rept_curr + 4 * slot, 4));
      PutText(row + kJrnErrCurrCode, 4, Text(page + m.curr_code + 4 * slot, 4));
      PutText(row + kJrnErrCurrType, 4, Text(page + m.curr_type + 4 * slot, 4));
      PutDouble(row + kJrnErrBase, GetDouble(page + m.base_amount + 8 * slot));
      PutDouble(row + kJrnErrTrans, GetDouble(page + m.trans_amount + 8 * slot));
      PutDouble(row + kJrnErrRep, GetDouble(page + m.rep_amount + 8 * slot));
      const std::string project = ProjectOf(page, slot, true);
      const std::string expense = ProjectOf(page, slot, false);
      PutText(row + kJrnErrProject, 21, project);
      PutText(row + kJrnErrExpense, 21, expense);
    }
    std::memcpy(row + kJrnErrNumber, &code, sizeof code);
    g_clean_error_tables.erase(err_);
    if (AWrite(err_, row, kJrnErrRowLength, 1) < 0) {
      fw::fpopmsg("message_text", std::string(row, kJrnErrKeyLength).c_str(), nullptr);
    }
    ++errors_;
  }

  // The project (or expense) code of a line from "prjx.m".
  std::string ProjectOf(const char* page, int slot, bool project) {
    if (prjx_ < 0) return "";
    if (prjx_key_ != std::string(page, kJrKeyLength)) {
      prjx_key_ = std::string(page, kJrKeyLength);
      prjx_row_.assign(kPrjxRowLength, '\0');
      char key[kJrKeyLength + 1];
      std::memcpy(key, page, kJrKeyLength);
      key[kJrKeyLength] = '\0';
      if (ARead(prjx_, fw::kReadDirect, key, 1, 0, prjx_row_.data(), kPrjxRowLength) < 0) {
        prjx_row_.assign(kPrjxRowLength, '\0');
      }
    }
    const int at = (project ? kPrjxProjectOffset : kPrjxExpenseOffset) + kPrjxCodeSize * slot;
    return Text(prjx_row_.data() + at, kPrjxCodeSize);
  }

  // The project re-mapping check: with PR_INSTAL, a re-mapping caller and
  // NLPRREMAP "YES" every line with a project or expense code must pass the
  // project validation in its project year and period. The first line that
  // fails gets error 11 and the check ends. False when a line failed.
  bool ProjectCheck() {
    if (!pr_installed_ || project_remap_ == 0 || Key("NLPRREMAP") != "YES") return true;
    const NlJournalLayout& m = nl_journal_layout(false);
    const int first_slot = slots_.first;
    for (NlJournalPage& held : pages_->pages) {
      std::vector<char>& page = held.page;
      const int page_no = PageNumber(page.data());
      char period_text[8];
      std::snprintf(period_text, sizeof period_text, "%s",
                    ProjectPeriod(page.data()).c_str());
      for (int slot = first_slot; slot < first_slot + UsedSlots(page.data()); ++slot) {
        const std::string code = Text(page.data() + m.nl_code + 18 * slot, 18);
        if (Skipped(code)) continue;
        const std::string project = ProjectOf(page.data(), slot, true);
        const std::string expense = ProjectOf(page.data(), slot, false);
        if (project.empty() && expense.empty()) continue;
        char output[64] = "";
        const char* date = page.data() + m.posting_date;
        if (pr_validate_entry(project.c_str(), expense.c_str(), output, project_mode_,
                              project_mode_, period_text, date) < 0) {
          Error(page.data(), slot, slots_.line(page_no, slot), kJeCodeNotMapped);
          return false;
        }
      }
    }
    return true;
  }

  // The project year and period of a page ("YYPP"): NLYEAR, one less for
  // year indicator "A", one more for any other non-blank indicator but
  // "O"; period "19" for "A", "00" for "O", else the page's period or the
  // current one.
  std::string ProjectPeriod(const char* page) const {
    const NlJournalLayout& m = nl_journal_layout(false);
    const char ind = page[m.year_ind];
    int year = std::atoi(nlyear_.c_str());
    std::string period = Text(page + kJrPeriod, 3);
    if (period.empty()) period = period_arg_;
    if (ind == 'A') {
      year -= 1;
      period = "19";
    } else if (ind == 'O') {
      period = "00";
    } else if (ind != '\0' && ind != ' ') {
      year += 1;
    }
    char text[8];
    std::snprintf(text, sizeof text, "%02d%02d", (year % 100 + 100) % 100,
                  std::atoi(period.c_str()) % 100);
    return text;
  }

  // A line left out of the journal: no code, or the word that marks a
  // deleted line. The word's message text is looked up once per run, not
  // for every line of each pass.
  bool Skipped(const std::string& code) {
    if (code.empty()) return true;
    if (delete_word_ == nullptr) delete_word_ = &RunText(&g_texts.delete_word, "delete");
    return code == *delete_word_ || code == "DELETE";
  }

  // Revalues a line from its transaction amount; false when no rate is found.
  bool Revalue(char* page, char* x, int slot, const std::string& period, double* debit,
               double* credit) {
    const NlJournalLayout& m = nl_journal_layout(false);
    std::string currency = Text(page + m.curr_code + 4 * slot, 4);
    if (currency.empty()) {
      currency = nlbase_;
      PutText(page + m.curr_code + 4 * slot, 4, currency);
    }
    if (using_da0659()) return RevalueByConversion(page, x, slot, currency, period, debit, credit);
    double rate = 1;
    std::string op = "*";
    if (currency != nlbase_) {
      const std::string type = Text(page + m.curr_type + 4 * slot, 4);
      const int found = cur_rate_lookup(nlbase_.c_str(), nlyear_.c_str(), currency.c_str(),
                                        type.c_str(), period.c_str(), journal_date_.c_str(), "");
      if (found != 0 && found != -2) return false;
      rate = cur_rate_last()->rate;
      op = cur_rate_last()->op;
    }
    const double old_base = GetDouble(page + m.base_amount + 8 * slot);
    if (old_base > 0) *debit -= old_base; else *credit += old_base;
    const double trans = GetDouble(page + m.trans_amount + 8 * slot);
    const double base = fw::veskround(op == "/" ? trans / rate : trans * rate, base_dec_);
    PutDouble(page + m.base_amount + 8 * slot, base);
    PutDouble(page + m.rate + 8 * slot, rate);
    PutText(page + m.rate_op + 2 * slot, 2, op);
    if (base > 0) *debit += base; else *credit -= base;
    return true;
  }

  // Under DA0659 a line is revalued through the conversion record of its
  // currency into the base currency: the base amount is the transaction
  // amount converted, the record's two rates and operators become the
  // line's transaction rates, and the line's own rate is 0 with a blank
  // operator.
  bool RevalueByConversion(char* page, char* x, int slot, const std::string& currency,
                           const std::string& period, double* debit, double* credit) {
    const NlJournalLayout& m = nl_journal_layout(false);
    const double trans = GetDouble(page + m.trans_amount + 8 * slot);
    double base = fw::veskround(trans, base_dec_);
    double rates[2] = {1, 0};
    std::string ops[2] = {"*", ""};
    if (currency != nlbase_) {
      const std::string type = Text(page + m.curr_type + 4 * slot, 4);
      if (cur_conv_get(nlbase_.c_str(), currency.c_str(), type.c_str(), nlyear_.c_str(),
                       period.c_str(), journal_date_.c_str(), "", 0, 0) != 0) {
        return false;
      }
      cur_conv* conv = cur_conv_last();
      base = cur_convert(trans, conv, base_dec_);
      rates[0] = conv->rate1;
      rates[1] = conv->rate2;
      ops[0] = conv->op1;
      ops[1] = conv->op2;
    }
    const char* rate_names[2] = {"txn_rate1", "txn_rate2"};
    const char* op_names[2] = {"txn_op1", "txn_op2"};
    for (int i = 0; i < 2; ++i) {
      const int at = fx_x_offset(kNljrnTable, rate_names[i]);
      const int op_at = fx_x_offset(kNljrnTable, op_names[i]);
      if (at >= 0) PutDouble(x + at + 8 * slot, rates[i]);
      if (op_at >= 0) PutText(x + op_at + 2 * slot, 2, ops[i]);
    }
    const double old_base = GetDouble(page + m.base_amount + 8 * slot);
    if (old_base > 0) *debit -= old_base; else *credit += old_base;
    PutDouble(page + m.base_amount + 8 * slot, base);
    PutDouble(page + m.rate + 8 * slot, 0.0);
    PutText(page + m.rate_op + 2 * slot, 2, "");
    if (base > 0) *debit += base; else *credit -= base;
    return true;
  }

  // The check pass. The number of errors.
  int Check() {
    const NlJournalLayout& m = nl_journal_layout(false);
    // The pages as read: the pass changes them in memory, and they are
    // rewritten once, after the posting pass (or after this one when it
    // finds errors).
    const std::vector<char> first = pages_->pages[0].page;
    double debit = GetDouble(first.data() + kJrDebitTotal);
    double credit = GetDouble(first.data() + kJrCreditTotal);
    double total = 0;
    const int first_slot = slots_.first;
    const char ic_flag = first[m.ic_flag];
    interco_ = multi_ && ic_flag != '\0' && ic_flag != ' ' && ic_flag != 'N';
    if (interco_) {
      own_company_ = CompanyOf(Text(first.data() + m.nl_code + 18 * first_slot, 18));
      intco_ = AOpen((nl_dir_ + "nlintco.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
      // The control pages are kept in memory until they are appended.
      ClearIcRecord(first.data());
    }
    int last_page = 0;
    std::vector<char> mast(kNlMastRowLength);
    for (NlJournalPage& held : pages_->pages) {
      std::vector<char>& page = held.page;
      std::vector<char>& x = held.x;
      last_page = PageNumber(page.data());
      const int page_no = PageNumber(page.data());
      const std::string period = PagePeriod(page.data(), true);
      const int used = UsedSlots(page.data());
      for (int slot = first_slot; slot < first_slot + used; ++slot) {
        const std::string code = Text(page.data() + m.nl_code + 18 * slot, 18);
        if (Skipped(code)) continue;
        const int line = slots_.line(page_no, slot);
        char currency[kNlCurrencySize] = "";
        // The account's row as found (or created) gives its currency and
        // whether it is suspended.
        if (mast_ < 0 || nl_account_get_or_create_row(code.c_str(), cc_length_, acc_length_,
                                                      segments_, nl_dir_.c_str(), currency,
                                                      mast.data()) != 0) {
          Error(page.data(), slot, line, kJeCodeNotFound);
          continue;
        }
        PutText(page.data() + m.rept_curr + 4 * slot, 4, currency);
        if (mast[kNlmastSuspendedOffset] == 'Y') {
          Error(page.data(), slot, line, kJeCodeSuspended);
          continue;
        }
        const char status = page[m.rate_status + 2 * slot];
        if (!interco_ && status != 'B' && status != 'T' &&
            !Revalue(page.data(), x.data(), slot, period, &debit, &credit)) {
          Error(page.data(), slot, line, kJeCurrNotFound);
          continue;
        }
        total += GetDouble(page.data() + m.base_amount + 8 * slot);
        if (status != 'B' && status != 'R') {
          double rep = 0;
          char acc_currency[kNlCurrencySize] = "";
          const std::string curr = Text(page.data() + m.curr_code + 4 * slot, 4);
          const std::string type = Text(page.data() + m.curr_type + 4 * slot, 4);
          if (nl_amount_to_acc(&rep, GetDouble(page.data() + m.trans_amount + 8 * slot),
                               GetDouble(page.data() + m.base_amount + 8 * slot), curr.c_str(),
                               code.c_str(), nlyear_.c_str(), type.c_str(), period.c_str(),
                               journal_date_.c_str(), acc_currency) < 0) {
            Error(page.data(), slot, line, kJeReptCurrNotFound);
            continue;
          }
          PutDouble(page.data() + m.rep_amount + 8 * slot, rep);
          if (using_da0659()) LineRepRates(x.data(), slot, curr, acc_currency);
        }
        if (interco_ && CompanyOf(code) != own_company_) {
          std::string own_account, other_account;
          const int check = CheckInterCompany(CompanyOf(code), &own_account, &other_account);
          if (check != 0) {
            Error(page.data(), slot, line, check);
            continue;
          }
          const int written = WriteInterPosting(page.data(), x.data(), slot, period,
                                                own_account, other_account);
          if (written != 0) {
            Error(page.data(), slot, line, written);
            continue;
          }
        }
        const std::string vat = Text(page.data() + m.vat_code + 4 * slot, 4);
        if (!vat.empty()) {
          const int vat_error = CheckVat(vat, code);
          if (vat_error != 0) Error(page.data(), slot, line, vat_error);
        }
      }
    }
    const bool balanced =
        std::fabs(fw::veskround(total, base_dec_)) < 0.5 * std::pow(10.0, -base_dec_);
    if (errors_ == 0 && !balanced) {
      Error(first.data(), slots_.first, 0, kJeUnbalanced);
    }
    // The first page keeps the journal's totals as revalued.
    std::vector<char>& head = pages_->pages[0].page;
    PutDouble(head.data() + kJrDebitTotal, fw::veskround(debit, base_dec_));
    PutDouble(head.data() + kJrCreditTotal, fw::veskround(credit, base_dec_));
    if (interco_ && ic_written_ && errors_ == 0 && balanced) {
      const int appended = WriteIcToJournal(last_page);
      if (appended != 0) {
        fw::fpopmsg(appended == 1 ? "jrn_page_overflow" : "nlj_work_failed", journal_.c_str(),
                    nullptr);
        ++errors_;
      }
    }
    ic_pages_.clear();
    return errors_;
  }

  // ---- Inter-company control lines

  // The company part of a code: its first NLCODESTR segment.
  std::string CompanyOf(const std::string& code) const {
    return code.substr(0, std::min(code.size(), static_cast<size_t>(company_length_)));
  }

  // The link of the journal's company with `company` in "nlintco.m": the
  // pair (journal, line company), else the reversed pair. Gives the control
  // account of the journal's company and that of the other. 0, or the error
  // code (4: no link, 5: a control account is invalid).
  int CheckInterCompany(const std::string& company, std::string* own, std::string* other) {
    if (intco_ < 0) return kJeIntercoNotFound;
    std::vector<char> row(kIntcoRowLength, '\0');
    char key[40];
    std::snprintf(key, sizeof key, "%-17.16s%-17.16s", own_company_.c_str(), company.c_str());
    bool reversed = false;
    if (ARead(intco_, fw::kReadDirect, key, 1, 0, row.data(), kIntcoRowLength) < 0) {
      std::snprintf(key, sizeof key, "%-17.16s%-17.16s", company.c_str(), own_company_.c_str());
      if (ARead(intco_, fw::kReadDirect, key, 1, 0, row.data(), kIntcoRowLength) < 0) {
        return kJeIntercoNotFound;
      }
      reversed = true;
    }
    const std::string account_a = Text(row.data() + kIntcoAccountA, 18);
    const std::string account_b = Text(row.data() + kIntcoAccountB, 18);
    *own = reversed ? account_b : account_a;
    *other = reversed ? account_a : account_b;
    for (const std::string* account : {own, other}) {
      char currency[kNlCurrencySize];
      if (nl_account_get_or_create(account->c_str(), cc_length_, acc_length_, segments_,
                                   nl_dir_.c_str(), currency) != 0) {
        return kJeIntercoControl;
      }
    }
    return 0;
  }

  // Starts a control page: the journal's header fields, status "I", every
  // slot cleared (rate 1), no totals; its extension record cleared.
  void ClearIcRecord(const char* journal_page) {
    const NlJournalLayout& m = nl_journal_layout(false);
    ic_page_.assign(kNljrnRowLength, '\0');
    ic_x_.assign(kNljrnExtLength, '\0');
    char* p = ic_page_.data();
    char key[kJrKeyLength + 2];
    std::snprintf(key, sizeof key, "%-10.10s/%3.3d", journal_.c_str(), ++ic_work_page_ % 1000);
    for (char* c = key + 11; *c; ++c) {
      if (*c == ' ') *c = '0';
    }
    std::memcpy(p, key, kJrKeyLength);
    for (auto [offset, size] : {std::pair{kJrDate, 10}, {kJrDesc, 22}, {kJrPeriod, 4},
                                {kJrCreatePeriod, 4}, {kJrExpiry, 10}}) {
      std::memcpy(p + offset, journal_page + offset, static_cast<size_t>(size));
    }
    for (auto [offset, size] : {std::pair{m.year_ind, 4}, {m.posting_date, 10},
                                {m.origin, 52}, {m.references, 36}, {m.new_group, 2},
                                {m.further_no, 4}, {m.ic_flag, 2}}) {
      std::memcpy(p + offset, journal_page + offset, static_cast<size_t>(size));
    }
    PutText(p + kJrStatus, 2, "I");
    PutText(p + kJrAction, 4, "   ");
    for (int s = 0; s < kNljrnMemSlots; ++s) {
      std::snprintf(p + m.nl_code + 18 * s, 18, "%-16s", "");
      std::snprintf(p + m.line_desc + 22 * s, 22, "%-20s", "");
      PutDouble(p + m.rate + 8 * s, 1.0);
    }
    ic_slot_ = slots_.first;
  }

  // Keeps the current control page with those before it.
  void StoreIcPage() {
    std::snprintf(ic_page_.data() + kJrTotalLines, 4, "%3d", ic_slot_ - slots_.first);
    ic_pages_.push_back(NlJournalPage{ic_page_, ic_x_});
    ++ic_stored_;
  }

  // One control line on `account` with the line's amounts times `sign`,
  // converted into the account's currency. False when the conversion fails.
  bool AddIcLine(const char* page, const char* x, int slot, const std::string& period,
                 const std::string& account, const char* text, double sign) {
    const NlJournalLayout& m = nl_journal_layout(false);
    if (ic_slot_ >= slots_.first + slots_.per_page) {
      StoreIcPage();
      ClearIcRecord(page);
    }
    const int t = ic_slot_;
    char* p = ic_page_.data();
    std::snprintf(p + m.nl_code + 18 * t, 18, "%-16.16s", account.c_str());
    std::snprintf(p + m.line_desc + 22 * t, 22, "%-20.20s", text);
    const double base = sign * GetDouble(page + m.base_amount + 8 * slot);
    const double trans = sign * GetDouble(page + m.trans_amount + 8 * slot);
    PutDouble(p + m.base_amount + 8 * t, base);
    PutDouble(p + m.trans_amount + 8 * t, trans);
    // setup_ic: the line's currency details.
    for (auto [offset, size] : {std::pair{m.curr_code, 4}, {m.curr_type, 4}, {m.rate_status, 2},
                                {m.further_flag, 2}, {m.rate_kind, 2}}) {
      std::memcpy(p + offset + size * t, page + offset + size * slot, static_cast<size_t>(size));
    }
    const bool da0659 = using_da0659() != 0;
    if (da0659) {
      for (const char* name : {"txn_rate1", "txn_rate2", "rep_rate1", "rep_rate2"}) {
        const int at = fx_x_offset(kNljrnTable, name);
        if (at >= 0) std::memcpy(ic_x_.data() + at + 8 * t, x + at + 8 * slot, 8);
      }
      for (const char* name : {"txn_op1", "txn_op2", "rep_op1", "rep_op2"}) {
        const int at = fx_x_offset(kNljrnTable, name);
        if (at >= 0) std::memcpy(ic_x_.data() + at + 2 * t, x + at + 2 * slot, 2);
      }
      PutDouble(p + m.rate + 8 * t, 0);
      PutText(p + m.rate_op + 2 * t, 2, "");
    } else {
      std::memcpy(p + m.rate_op + 2 * t, page + m.rate_op + 2 * slot, 2);
      std::memcpy(p + m.rate + 8 * t, page + m.rate + 8 * slot, 8);
    }
    double rep = 0;
    char acc_currency[kNlCurrencySize] = "";
    const std::string curr = Text(p + m.curr_code + 4 * t, 4);
    const std::string type = Text(p + m.curr_type + 4 * t, 4);
    if (nl_amount_to_acc(&rep, trans, base, curr.c_str(), account.c_str(), nlyear_.c_str(),
                         type.c_str(), period.c_str(), journal_date_.c_str(), acc_currency) < 0) {
      return false;
    }
    PutDouble(p + m.rep_amount + 8 * t, rep);
    PutText(p + m.rept_curr + 4 * t, 4, acc_currency);
    if (da0659) LineRepRates(ic_x_.data(), t, curr, acc_currency);
    ++ic_slot_;
    ic_written_ = true;
    return true;
  }

  // The two control lines of a line of another company: "from_intercompany"
  // on the journal company's control account with the line's amounts,
  // "to_intercompany" on the other one with them negated. 0, or 9 / 10 when
  // the first / second line cannot be converted into its account's currency.
  int WriteInterPosting(const char* page, const char* x, int slot, const std::string& period,
                        const std::string& own, const std::string& other) {
    char from[24], to[24];
    std::snprintf(from, sizeof from, "%.20s", fw::fmsg("from_intercompany", nullptr));
    std::snprintf(to, sizeof to, "%.20s", fw::fmsg("to_intercompany", nullptr));
    if (!AddIcLine(page, x, slot, period, own, from, 1.0)) return kJeFromCoRept;
    if (!AddIcLine(page, x, slot, period, other, to, -1.0)) return kJeToCoRept;
    return 0;
  }

  // Appends the control pages to the journal as its further pages, in the
  // order they were made, numbered on from its last page; they join the
  // pages the posting holds. 0 when appended; 1 when they would need a page
  // beyond 999 (nothing is appended then); 2 when a journal page cannot be
  // written.
  int WriteIcToJournal(int last_page) {
    StoreIcPage();
    if (last_page + ic_stored_ > kNljrnMaxPage) return 1;
    int number = last_page;
    for (NlJournalPage& control : ic_pages_) {
      char key[kJrKeyLength + 1];
      nljrn_page_key(journal_.c_str(), ++number, key);
      std::memcpy(control.page.data(), key, kJrKeyLength);
      if (!nljrn_writex(jrn_, control.page.data(), control.x.data())) return 2;
      pages_->pages.push_back(control);
    }
    return 0;
  }

  // Under DA0659 the reporting rates of slot `slot` of extension record `x`:
  // the conversion's into the account's currency when the line's currency
  // differs from it, else the line's own transaction rates.
  static void LineRepRates(char* x, int slot, const std::string& currency,
                           const std::string& acc_currency) {
    const char* rate_names[2][2] = {{"rep_rate1", "txn_rate1"}, {"rep_rate2", "txn_rate2"}};
    const char* op_names[2][2] = {{"rep_op1", "txn_op1"}, {"rep_op2", "txn_op2"}};
    const cur_conv* conv = cur_conv_last();
    const bool other = !acc_currency.empty() && acc_currency != currency && conv != nullptr;
    for (int i = 0; i < 2; ++i) {
      const int rep = fx_x_offset(kNljrnTable, rate_names[i][0]);
      const int txn = fx_x_offset(kNljrnTable, rate_names[i][1]);
      const int rep_op = fx_x_offset(kNljrnTable, op_names[i][0]);
      const int txn_op = fx_x_offset(kNljrnTable, op_names[i][1]);
      if (rep < 0 || txn < 0 || rep_op < 0 || txn_op < 0) continue;
      if (other) {
        PutDouble(x + rep + 8 * slot, i == 0 ? conv->rate1 : conv->rate2);
        PutText(x + rep_op + 2 * slot, 2, i == 0 ? conv->op1 : conv->op2);
      } else {
        std::memcpy(x + rep + 8 * slot, x + txn + 8 * slot, 8);
        std::memcpy(x + rep_op + 2 * slot, x + txn_op + 2 * slot, 2);
      }
    }
  }

  // A line's VAT code and its accounts: 0, or the error code.
  int CheckVat(const std::string& vat, const std::string& line_code) {
    cevat_row row{};
    if (!ReadVat(vat, &row)) return kJeVatCodeNotFound;
    char currency[kNlCurrencySize];
    const std::string account = VatAccount(row, line_code);
    if (nl_account_get_or_create(account.c_str(), cc_length_, acc_length_, segments_,
                                 nl_dir_.c_str(), currency) != 0) {
      return kJeVatAccountInvalid;
    }
    return 0;
  }

  bool ReadVat(const std::string& vat, cevat_row* row) {
    if (cevat_ < 0) return false;
    char key[8];
    std::snprintf(key, sizeof key, "%-3.3s", vat.c_str());
    return ARead(cevat_, fw::kReadDirect, key, 1, 0, row, sizeof *row) >= 0;
  }

  // The VAT account of a VAT code; in multi-company mode with the company
  // part of the line's code.
  std::string VatAccount(const cevat_row& row, const std::string& line_code) const {
    std::string account = Text(row.account, sizeof row.account);
    if (multi_ && company_length_ > 0 && account.size() >= static_cast<size_t>(company_length_) &&
        line_code.size() >= static_cast<size_t>(company_length_)) {
      account.replace(0, static_cast<size_t>(company_length_), line_code, 0,
                      static_cast<size_t>(company_length_));
    }
    return account;
  }

  static int PageNumber(const char* key) {
    return key[10] == '/' ? std::atoi(std::string(key + 11, 3).c_str()) : 0;
  }

  int UsedSlots(const char* page) const {
    int used = std::atoi(std::string(page + kJrTotalLines, 3).c_str());
    const int max = slots_.per_page;
    return used < 0 ? 0 : (used > max ? max : used);
  }

  // Writes one line of the file (to the consolidation list when there is one).
  void WriteLine(const std::string& text) {
    if (in_list_) {
      std::vector<char> buffer(kConlistRecordSize + text.size() + 1, '\0');
      std::memcpy(buffer.data(), text.data(), text.size());
      conlist_add_line(list_, buffer.data());
    } else {
      std::fputs(text.c_str(), file_);
    }
  }

  // The posting pass.
  int Post() {
    const NlJournalLayout& m = nl_journal_layout(false);
    const std::vector<char>& head = pages_->pages[0].page;
    const std::string stored_group = Text(head.data() + m.group_no, 11);
    std::string group;
    if (std::atol(stored_group.c_str()) > 0 && journal_[0] != 'S') {
      group = stored_group;
    } else if (head[m.new_group] == 'Y') {
      char buffer[16] = "";
      // A counter that was not stepped and stored gives no number (what is
      // left in the buffer may be the last one handed out): nothing is
      // written and the caller's transaction undoes the check pass.
      if (syskey_next("NLGGROUPNO", buffer, 10) == 0) {
        Flush();
        return -1;
      }
      group = buffer;
    } else {
      group = nl_group_no("");
    }
    const std::string year_ind = Text(head.data() + m.year_ind, 4);
    char header[128];
    std::snprintf(header, sizeof header, kHeaderFormat, "HEADER", journal_.c_str(),
                  fw::Getsysdate(), RunText(&g_texts.summary, "summ_desc").c_str(),
                  summarise_.c_str(),
                  year_ind.empty() ? " " : year_ind.substr(0, 1).c_str(), "N", " ",
                  group.c_str());
    std::fputs(header, file_);
    const std::string description = Text(head.data() + kJrDesc, 21);
    const std::string origin = Origin(head.data(), stored_group);
    const bool da0789 = using_da0789() != 0;
    const bool da0659 = using_da0659() != 0;
    const int first_slot = slots_.first;
    // The place of the lines' G/V flags in the extension row, the same for
    // every line.
    const int gorv = fx_x_offset(kNljrnTable, "gorv");
    for (NlJournalPage& held : pages_->pages) {
      std::vector<char>& page = held.page;
      std::vector<char>& x = held.x;
      const char* key = page.data();
      const int page_no = PageNumber(key);
      const std::string period = PagePeriod(page.data());
      const std::string page_part(key + 10, 4);
      const int used = UsedSlots(page.data());
      for (int slot = first_slot; slot < first_slot + used; ++slot) {
        const std::string code = Text(page.data() + m.nl_code + 18 * slot, 18);
        if (Skipped(code)) continue;
        const int line = slots_.line(page_no, slot);
        PostingDetail d;
        d.code = code;
        d.reference = journal_;
        d.date = journal_date_;
        d.description = Text(page.data() + m.line_desc + 22 * slot, 22);
        if (d.description.empty()) d.description = description;
        d.origin = origin;
        d.period = period;
        d.period_from = period_arg_;
        d.posting_date = da0789 ? posting_date_ : journal_date_;
        d.currency = Text(page.data() + m.curr_code + 4 * slot, 4);
        d.curr_type = Text(page.data() + m.curr_type + 4 * slot, 4);
        d.rate = da0659 ? 0 : GetDouble(page.data() + m.rate + 8 * slot);
        d.rate_kind = Text(page.data() + m.rate_kind + 2 * slot, 2);
        d.rate_op = da0659 ? "" : Text(page.data() + m.rate_op + 2 * slot, 2);
        d.vat_code = Text(page.data() + m.vat_code + 4 * slot, 4);
        {
          char a[kAnalCodeSize] = "", b[kAnalCodeSize] = "", c[kAnalCodeSize] = "";
          anal_get_codes(anal_key(journal_.c_str(), page_part.c_str(), line), a, b, c);
          d.anal_a = a;
          d.anal_b = b;
          d.anal_c = c;
        }
        if (pr_installed_) {
          d.project = ProjectOf(page.data(), slot, true);
          d.expense = ProjectOf(page.data(), slot, false);
        }
        const double base = GetDouble(page.data() + m.base_amount + 8 * slot);
        const double trans = GetDouble(page.data() + m.trans_amount + 8 * slot);
        const double rep = GetDouble(page.data() + m.rep_amount + 8 * slot);
        const std::string type = gorv >= 0 ? Text(x.data() + gorv + 2 * slot, 2) : "";
        const std::string emu = da0659 ? EmuLine(x.data(), slot) : "";
        if (vat_lines_ && (type == "V" || type == "G" || (type.empty() && d.vat_code.empty()))) {
          d.base = base;
          d.trans = trans;
          d.rept = rep;
          d.line_type = type;
          d.direct_warning = "Y";
          if (type == "V") PutDouble(page.data() + m.vat_amount + 8 * slot, base);
          WriteLine(posting_detail_line(d) + "");
          if (da0659) WriteLine(emu);
        } else if (!d.vat_code.empty()) {
          cevat_row row{};
          if (!ReadVat(d.vat_code, &row)) {
            Error(page.data(), slot, line, kJeVatCodeNotFound);
            continue;
          }
          const std::string rept_curr = Text(page.data() + m.rept_curr + 4 * slot, 4);
          const int rep_dec = rept_curr.empty() ? base_dec_ : curr_decimals(rept_curr.c_str());
          double vat_base = 0, vat_trans = 0, vat_rep = 0;
          CalcVat(page.data(), x.data(), slot, row, d.currency, rept_curr, &vat_base, &vat_trans,
                  &vat_rep);
          PutDouble(page.data() + m.vat_amount + 8 * slot, vat_base);
          d.base = fw::veskround(base - vat_base, base_dec_);
          d.trans = fw::veskround(trans - vat_trans, curr_decimals(d.currency.c_str()));
          d.rept = fw::veskround(rep - vat_rep, rep_dec);
          d.line_type = "G";
          d.direct_warning = "Y";
          WriteLine(posting_detail_line(d));
          if (da0659) WriteLine(emu);
          d.code = VatAccount(row, code);
          d.base = vat_base;
          d.trans = vat_trans;
          d.rept = vat_rep;
          d.line_type = "V";
          d.direct_warning = "N";
          WriteLine(posting_detail_line(d));
          if (da0659) WriteLine(emu);
        } else {
          d.base = base;
          d.trans = trans;
          d.rept = rep;
          d.line_type = "G";
          d.direct_warning = "Y";
          WriteLine(posting_detail_line(d));
          if (da0659) WriteLine(emu);
        }
      }
      PutText(page.data() + m.group_no, 11, group);
    }
    // A page that cannot be rewritten stops the posting: the caller, whose
    // transaction holds what was written so far, undoes it.
    const bool erased_after = pages_->erased_after && pages_->pages.size() == 1;
    if (!erased_after && !Flush()) return -1;
    fw::tclose(file_);
    return 0;
  }

  // The VAT in the three amounts of a line that includes it, at the VAT
  // code's rate r: amount x r / (100 + r). With switch DA0370 the VAT of a
  // positive amount is cut to its recoverable part, (100 - p) / 100 of it
  // with p the code's non-recoverable percentage, and a code with a
  // rounding rule rounds the transaction VAT by the rule, the base VAT
  // following at the rate between the two amounts; the account-currency
  // VAT then follows the base VAT. Otherwise each VAT is rounded to the
  // decimals of its currency.
  void CalcVat(const char* page, const char* x, int slot, const cevat_row& row,
               const std::string& currency, const std::string& rept_curr, double* vat_base,
               double* vat_trans, double* vat_rep) {
    const NlJournalLayout& m = nl_journal_layout(false);
    const double base = GetDouble(page + m.base_amount + 8 * slot);
    const double trans = GetDouble(page + m.trans_amount + 8 * slot);
    const double rep = GetDouble(page + m.rep_amount + 8 * slot);
    const int trans_dec = curr_decimals(currency.c_str());
    const int rep_dec = rept_curr.empty() ? base_dec_ : curr_decimals(rept_curr.c_str());
    const double r = row.rate;
    auto vat_of = [r](double amount) { return amount * r / (100 + r); };
    if (!using_da0370()) {
      *vat_base = fw::veskround(vat_of(base), base_dec_);
      *vat_trans = fw::veskround(vat_of(trans), trans_dec);
      *vat_rep = fw::veskround(vat_of(rep), rep_dec);
      return;
    }
    cevat_row full{};
    vat_code_x ext{};
    const std::string code = Text(row.code, sizeof row.code);
    vat_code_read(code.c_str(), &full, 0, 0, "", &ext);
    const double p = ext.non_recov_rate;
    auto recoverable = [p](double amount, double vat) {
      return amount > 0 ? vat * (100 - p) / 100 : vat;
    };
    const double b = recoverable(base, vat_of(base));
    const double t = recoverable(trans, vat_of(trans));
    const double a = recoverable(rep, vat_of(rep));
    cerrule_row rule{};
    if (!vat_round_rule(code.c_str(), &rule, 0) || Text(rule.rule, sizeof rule.rule).empty()) {
      *vat_base = fw::veskround(b, base_dec_);
      *vat_trans = fw::veskround(t, trans_dec);
      *vat_rep = fw::veskround(a, rep_dec);
      return;
    }
    const bool da0659 = using_da0659() != 0;
    double rate = 1;
    cur_conv line_conv{};
    if (da0659) {
      EmuVatTxnRates(&line_conv, x, slot, currency, trans_dec);
    } else {
      const double line_rate = GetDouble(page + m.rate + 8 * slot);
      std::string op = Text(page + m.rate_op + 2 * slot, 2);
      if (fw::veskround(line_rate, 6) != 0) {
        rate = line_rate;
      } else if (currency.empty() || fw::veskround(trans, 6) == 0) {
        rate = 1;
        op.clear();
      } else {
        rate = base / trans;
        op = "*";
      }
      // The rule divides by the rate: a multiplying rate is inverted.
      if (op == "*" && rate != 0) rate = 1 / rate;
    }
    double rounded_trans = t, rounded_base = b;
    round_by_rule(&rounded_trans, &rounded_base, rule.rule, rate, base_dec_, trans_dec,
                  "TRANSACTION", currency.c_str(), da0659 ? &line_conv : nullptr);
    *vat_trans = rounded_trans;
    *vat_base = fw::veskround(rounded_base, base_dec_);
    if (da0659) {
      *vat_rep = EmuCalcVatRep(x, slot, *vat_base, rept_curr, rep_dec);
    } else {
      double ratio = 1;
      if (!rept_curr.empty() && fw::veskround(rep, 6) != 0) ratio = base / rep;
      *vat_rep = fw::veskround(ratio != 0 ? *vat_base / ratio : *vat_base, rep_dec);
    }
  }

  // Fills `conv` from slot `slot`'s transaction rates: the line's currency
  // into the base currency (the line's own record; the shared one is left
  // alone).
  void EmuVatTxnRates(cur_conv* conv, const char* x, int slot, const std::string& currency,
                      int trans_dec) {
    *conv = cur_conv{};
    std::snprintf(conv->target, sizeof conv->target, "%s", nlbase_.c_str());
    conv->target_dec = base_dec_;
    std::snprintf(conv->source, sizeof conv->source, "%s",
                  currency.empty() ? nlbase_.c_str() : currency.c_str());
    conv->source_dec = trans_dec;
    FillRates(conv, x, slot, "txn_rate1", "txn_op1", "txn_rate2", "txn_op2");
  }

  // Base VAT `vat_base` converted back into the account's currency with slot
  // `slot`'s reporting rates.
  double EmuCalcVatRep(const char* x, int slot, double vat_base, const std::string& rept_curr,
                       int rep_dec) {
    cur_conv conv{};
    std::snprintf(conv.target, sizeof conv.target, "%s", nlbase_.c_str());
    conv.target_dec = base_dec_;
    std::snprintf(conv.source, sizeof conv.source, "%s",
                  rept_curr.empty() ? nlbase_.c_str() : rept_curr.c_str());
    conv.source_dec = rep_dec;
    FillRates(&conv, x, slot, "rep_rate1", "rep_op1", "rep_rate2", "rep_op2");
    const double converted = cur_convert_back(vat_base, &conv, rep_dec);
    return converted == 0 && vat_base != 0 ? fw::veskround(vat_base, rep_dec) : converted;
  }

  static void FillRates(cur_conv* conv, const char* x, int slot, const char* rate1,
                        const char* op1, const char* rate2, const char* op2) {
    auto rate = [&](const char* name) {
      const int at = fx_x_offset(kNljrnTable, name);
      return at < 0 ? 0.0 : GetDouble(x + at + 8 * slot);
    };
    auto op = [&](const char* name, char* to) {
      const int at = fx_x_offset(kNljrnTable, name);
      to[0] = at < 0 ? '\0' : x[at + 2 * slot];
      to[1] = '\0';
    };
    conv->rate1 = rate(rate1);
    conv->rate2 = rate(rate2);
    op(op1, conv->op1);
    op(op2, conv->op2);
    if (conv->op1[0] != '*' && conv->op1[0] != '/') std::snprintf(conv->op1, 2, "*");
    if (conv->rate1 == 0) conv->rate1 = 1;
  }

  // Columns 94-95 of the journal's lines.
  std::string Origin(const char* page, const std::string& stored_group) const {
    const NlJournalLayout& m = nl_journal_layout(false);
    if (std::atol(stored_group.c_str()) > 0) {
      if (journal_[0] == 'R' || journal_[0] == 'S') return "NJ";
      return Text(page + m.references, 12).substr(0, 2);
    }
    const std::string origin = Text(page + m.origin, 26).substr(0, 2);
    return origin.empty() ? "NJ" : origin;
  }

  // The " EMU" line of a slot from the extension record.
  static std::string EmuLine(const char* x, int slot) {
    auto number = [x](const char* name, int s) {
      const int at = fx_x_offset(kNljrnTable, name);
      return at < 0 ? 0.0 : GetDouble(x + at + 8 * s);
    };
    auto op = [x](const char* name, int s) {
      const int at = fx_x_offset(kNljrnTable, name);
      return at < 0 ? std::string() : Text(x + at + 2 * s, 2);
    };
    char line[160];
    std::snprintf(line, sizeof line, kEmuFormat, number("txn_rate1", slot),
                  number("txn_rate2", slot), op("txn_op1", slot).c_str(),
                  op("txn_op2", slot).c_str(), number("rep_rate1", slot),
                  number("rep_rate2", slot), op("rep_op1", slot).c_str(),
                  op("rep_op2", slot).c_str());
    return line;
  }

  NlJournalPages* pages_;
  int project_mode_ = 0;
  int project_remap_ = 0;
  std::string journal_;
  int jrn_;
  FILE* file_;
  std::string ce_dir_;
  int base_dec_;
  std::string period_arg_, summarise_;
  int err_;
  std::string journal_date_, posting_date_;
  // The page's line slots on the company's layout, for the whole posting.
  const NljrnSlots slots_;
  std::string nl_dir_, nlyear_, nlbase_;
  const std::string* delete_word_ = nullptr;  // the run's, from RunText
  int segments_[kCodeSegments] = {};
  int company_length_ = 0, cc_length_ = 0, acc_length_ = 0;
  bool multi_ = false, vat_lines_ = false, pr_installed_ = false;
  int cevat_ = -1, mast_ = -1, prjx_ = -1, intco_ = -1;
  bool interco_ = false, ic_written_ = false;
  std::string own_company_;
  std::vector<char> ic_page_, ic_x_;
  int ic_slot_ = 0, ic_work_page_ = 0;
  std::vector<NlJournalPage> ic_pages_;  // the control pages until they are appended
  int ic_stored_ = 0;
  llist* list_ = nullptr;
  bool in_list_ = false;
  int errors_ = 0;
  std::string prjx_key_;
  std::vector<char> prjx_row_;
};

}  // namespace

int nl_error_table_create(std::string* path) {
  *path = std::string(work_dd()) + "er" + std::to_string(fw::uniqueno()) + ".t";
  // The same name for every journal of the run: made once, emptied for each
  // journal and removed at the end of the run.
  if (fw::dbi_create(path->c_str(), 0, kJrnErrRowLength, -1, 1, 0, kJrnErrKeyLength, 0, 0) < 0 ||
      fw::run_work_table_reset(*path) < 0) {
    return -1;
  }
  const int handle = fw::dbi_open(path->c_str(), fw::kOpenExclusive);
  if (handle >= 0 && fw::onclose_file(&ForgetCleanErrorTable, handle, 0) == 0) {
    g_clean_error_tables.insert(handle);
  }
  return handle;
}

int nl_error_table_clear(int handle) {
  // Most journals leave no rows behind: a table no posting has written to is
  // empty without a read.
  if (g_clean_error_tables.count(handle) != 0) return 0;
  std::vector<char> row(kJrnErrRowLength);
  for (;;) {
    char key[kMaxKeyLength + 1] = "";
    if (!fw::dbi_read(handle, fw::kReadFirst, key, 1, 1, row.data(), kJrnErrRowLength)) {
      return *fw::Geterrcode() == fw::kStatusEndOfFile ||
                     *fw::Geterrcode() == fw::kStatusMissing
                 ? 0
                 : -1;
    }
    if (!fw::dbi_erase(handle)) return -1;
  }
}

namespace {

// Reads page `key` of `journal` with lock, waiting while another program
// holds it.
bool ReadPageLocked(int handle, const char* key, const char* journal, NlJournalPage* page) {
  for (int tries = 0;; ++tries) {
    char at[kJrKeyLength + 1];
    std::snprintf(at, sizeof at, "%.*s", kJrKeyLength, key);
    if (nljrn_readx(handle, fw::kReadDirect, at, 1, page->page.data(), page->x.data())) return true;
    if (*fw::Geterrcode() != -8 || tries >= kLockRetries) return false;
    fw::fpopmsg("journal_locked", journal, nullptr);
    fw::sleep_seconds(1);
  }
}

}  // namespace

int nl_journal_read_pages(const char* journal, int jrn_handle, NlJournalPages* pages) {
  pages->pages.clear();
  pages->current = -1;
  char number[11];
  std::snprintf(number, sizeof number, "%-10.10s", journal ? journal : "");
  // The journal's page keys first, without lock (a read past its last page
  // may meet another journal's page, which is not to be locked); then each
  // page with lock in key order (the order in which every reader of a
  // journal locks its pages), so that the handle ends on the last.
  std::vector<std::string> keys;
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key(number, 0, key);
  keys.emplace_back(key);
  // The further pages from a search just past the first page's key: "!"
  // sorts after the blanks of the first page's key and before the "/" of
  // the others, and no page has it. The search finds nothing, and the next
  // read gives the row after it without asking again.
  char probe[kJrKeyLength + 1];
  std::snprintf(probe, sizeof probe, "%-10.10s!   ", number);
  if (nljrn_readx(jrn_handle, fw::kReadDirect, probe, 0, page.data(), x.data())) return -1;
  std::snprintf(key, sizeof key, "%s", probe);
  while (nljrn_readx(jrn_handle, fw::kReadNext, key, 0, page.data(), x.data()) &&
         std::strncmp(key, number, 10) == 0) {
    keys.emplace_back(page.data(), kJrKeyLength);
  }
  *fw::Geterrcode() = 0;
  pages->pages.resize(keys.size());
  for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
    NlJournalPage& held = pages->pages[static_cast<size_t>(i)];
    held.page.assign(kNljrnRowLength, '\0');
    held.x.assign(kNljrnExtLength, '\0');
    if (!ReadPageLocked(jrn_handle, keys[static_cast<size_t>(i)].c_str(), number, &held)) {
      // No first page: no journal (a later page may not be missing).
      const bool none = i == 0 && (*fw::Geterrcode() == fw::kStatusMissing ||
                                   *fw::Geterrcode() == fw::kStatusEndOfFile);
      fw::dbi_unlock(jrn_handle);
      pages->pages.clear();
      return none ? 0 : -1;
    }
  }
  pages->current = static_cast<int>(keys.size()) - 1;
  return 1;
}

bool nl_journal_stand_on(NlJournalPages* pages, int jrn_handle, int index) {
  if (index < 0 || static_cast<size_t>(index) >= pages->pages.size()) return false;
  if (pages->current == index) return true;
  const std::vector<char>& held = pages->pages[static_cast<size_t>(index)].page;
  NlJournalPage scratch{std::vector<char>(kNljrnRowLength), std::vector<char>(kNljrnExtLength)};
  char number[11];
  std::snprintf(number, sizeof number, "%.10s", held.data());
  if (!ReadPageLocked(jrn_handle, held.data(), number, &scratch)) {
    pages->current = -1;
    return false;
  }
  pages->current = index;
  return true;
}

int nl_journal_post_pages(NlJournalPages* pages, const char* journal, int jrn_handle, FILE* file,
                          const char* ce_dir, int base_dec, const char* period,
                          const char* summarise, int err_handle, const char* journal_date,
                          int project_mode, int project_remap, const char* posting_date) {
  JournalPost run(pages, journal, jrn_handle, file, ce_dir, base_dec, period, summarise,
                  err_handle, journal_date, project_mode, project_remap, posting_date);
  return run.Run();
}

int nl_journal_post(const char* journal, int jrn_handle, FILE* file, const char* ce_dir,
                    int base_dec, const char* period, const char* summarise,
                    const char* /*rate_flag*/, int err_handle, const char* journal_date,
                    int project_mode, int project_remap, const char* posting_date) {
  NlJournalPages pages;
  // A journal that cannot be read leaves no pages: the posting refuses it.
  nl_journal_read_pages(journal, jrn_handle, &pages);
  return nl_journal_post_pages(&pages, journal, jrn_handle, file, ce_dir, base_dec, period,
                               summarise, err_handle, journal_date, project_mode, project_remap,
                               posting_date);
}

}  // namespace tp
