/*
 * Turns the detail lines of a posting file into the pages of a new held journal. After the
 * company's keys are read and the tables opened, a journal number is taken and the file is read
 * one line ahead, so the page loop knows whether another page is needed. Each page is built in
 * memory in the native form, gets currency, rate and analysis details line by line, and is then
 * written with its extension row. Debit, credit and the line count run on across pages and are
 * copied back to the first page after each later one.
 */
#include "nominal/nl_create_journal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/analysis_codes.h"
#include "foundation/company_dirs.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"
#include "nominal/conlist.h"
#include "nominal/journal_register.h"
#include "nominal/nl_acc_amount.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_services.h"
#include "nominal/posting_file.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Trailing spaces are dropped so that a key holding nothing but spaces counts as empty in the
// fallbacks below.
std::string Key(const char* name) {
  std::string value = syskey_val(name, "00");
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

// `size` is the full field width with its NUL, so at most size - 1 characters are kept: a field of
// 4 holds a three-letter currency. Clearing the whole field first leaves no remains of a longer
// earlier value.
void PutText(char* at, int size, const std::string& text) {
  std::memset(at, 0, static_cast<size_t>(size));
  std::snprintf(at, static_cast<size_t>(size), "%.*s", size - 1, text.c_str());
}

// Copied bytewise because the offsets in a page are packed field widths and need not be aligned
// for a double.
void PutDouble(char* at, double value) { std::memcpy(at, &value, sizeof value); }

// The test for empty is needed: strchr also finds the terminating NUL, so an empty origin would
// otherwise count as a sub-ledger.
bool SubLedger(const std::string& origin) {
  return !origin.empty() && std::strchr("SPCF", origin[0]) != nullptr;
}

// Two-digit year arithmetic ("99" + 1 is "00", "00" - 1 is "99").
std::string YearPlus(const std::string& year, int delta) {
  char text[4];
  // The remainder of a negative number is negative in C++, so -1 becomes 99 by adding 100; the
  // outer % 100 brings results from 100 up back to two digits.
  std::snprintf(text, sizeof text, "%02d", ((std::atoi(year.c_str()) + delta) % 100 + 100) % 100);
  return text;
}

// What a run of journal creation works with.
struct Creation {
  std::string nl_dir, nlperiod, nlyear, nlbase, nlcurrtype, company_base;
  int localdec = 2;
  bool pr_installed = false, da0594 = false, da0659 = false;
  int jrn = -1, mast = -1, prjx = -1;
  FILE* file = nullptr;
  llist* list = nullptr;
  bool in_list = false;
  int first = 1;
  char year_flag = ' ';  // header column 46
  std::string group;     // header columns 49-58
  std::string held;      // a line read ahead and not yet used
  bool has_held = false;
};

bool NextLine(Creation* c, std::string* line) {
  if (c->has_held) {
    *line = c->held;
    c->has_held = false;
    return true;
  }
  char buffer[kPostLineSize] = "";
  if (!post_read_line(c->in_list, c->file, buffer, &c->first, c->list)) return false;
  *line = buffer;
  return true;
}

// Handles are reset after closing, so a second call does nothing.
void Close(Creation* c) {
  if (c->jrn >= 0) fw::dbi_close(c->jrn);
  if (c->mast >= 0) fw::dbi_close(c->mast);
  if (c->prjx >= 0) fw::dbi_close(c->prjx);
  if (c->file != nullptr) fw::tclose(c->file);
  c->jrn = c->mast = c->prjx = -1;
  c->file = nullptr;
}

}  // namespace

int nl_take_journal_number(char* journal, int jrn_handle) {
  return nl_next_journal(journal, jrn_handle, 1) ? 0 : -1;
}

int nl_create_journal(const char* file, char* journal) {
  // Cleared at once, so the caller finds an empty number after any failure.
  if (journal != nullptr) journal[0] = '\0';
  Creation c;
  char company[kNlTargetCompanyLength + 1] = "";
  // The journal belongs to the target company when one is set: its
  // directory and its own system keys (periods, currencies, decimals).
  std::function<std::string(const char*)> key = Key;
  int target_sysdir = -1;
  if (nl_target_company(company, 3)) {
    if (!co_table_path(company, "NLFILESDD", &c.nl_dir)) return -1;
    if (!c.nl_dir.empty() && c.nl_dir.back() != '/') c.nl_dir += '/';
    std::string root;
    if (!co_path(company, "", &root) || !co_sysdir_open(root.c_str(), &target_sysdir, 0)) {
      return -1;
    }
    // The reader keeps the handle by value and works only while that handle is open, so every use
    // of `key` has to come before target_sysdir is closed below.
    key = [target_sysdir](const char* name) {
      char value[128] = "";
      if (!fw::t_rdsys(target_sysdir, name, value, 1, 1)) value[0] = '\0';
      std::string text = value;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    };
  } else {
    c.nl_dir = nl_files_dd();
  }
  c.nlperiod = key("NLPERIOD");
  c.nlyear = key("NLYEAR");
  c.nlbase = key("NLBASECURR");
  c.nlcurrtype = key("NLCURRTYPE");
  c.company_base = key("BASECURR");
  // With no base currency of its own the company counts as keeping its books in the nominal base,
  // which switches off both conversion branches for sub-ledger lines.
  if (c.company_base.empty()) c.company_base = c.nlbase;
  const std::string localdec = key("LOCALDEC");
  if (target_sysdir >= 0) fw::dbi_close(target_sysdir);
  c.localdec = localdec.empty() ? 2 : std::atoi(localdec.c_str());
  c.pr_installed = syskey_yes("PR_INSTAL", "00") != 0;
  c.da0594 = using_da0594() != 0;
  c.da0659 = using_da0659() != 0;

  c.jrn = AOpen((c.nl_dir + "nljrn.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  c.mast = AOpen((c.nl_dir + "nlmast.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (c.pr_installed) {
    c.prjx = AOpen((c.nl_dir + "prjx.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  }
  if (c.jrn < 0 || c.mast < 0 || (c.pr_installed && c.prjx < 0)) {
    Close(&c);
    return -1;
  }
  char number[16] = "";
  if (nl_take_journal_number(number, c.jrn) != 0) {
    Close(&c);
    return -1;
  }
  anal_table("nl", 1, fw::kOpenUpdate);

  const std::string path = file ? file : "";  // a path of any length
  c.file = posting_file_open(path.c_str());
  if (c.file == nullptr) {
    Close(&c);
    return -1;
  }
  int active = 0;
  c.list = conlist_registry(kConlistFind, kConlistByName, c.file, nullptr, path.c_str(), &active);
  // Both conditions are needed before lines are taken from the list: the registry must report it
  // active and must have returned one.
  c.in_list = active != 0 && c.list != nullptr;
  {
    char first_line[kPostLineSize] = "";
    if (std::fgets(first_line, sizeof first_line, c.file) != nullptr &&
        std::strncmp(first_line, "HEADER", 6) == 0) {
      c.year_flag = post_col(first_line, 46, 1)[0];
      c.group = post_col(first_line, 49, 10);
    } else {
      // Without a header the line just read is already a detail line, so the file goes back to its
      // start to keep it.
      std::rewind(c.file);
    }
  }

  // The page is filled in the in-memory layout whatever the company's database; nljrn_writex
  // converts it when the SQL layout is in use.
  const NlJournalLayout& m = nl_journal_layout(false);
  const int first_slot = nljrn_first_slot();
  const int per_page = nljrn_lines_per_page();
  const std::string description(fw::fmsg("create_description", nullptr));
  const std::string today(fw::Getsysdate());
  // These run over the whole journal and are not reset for a page, so each page is stored with the
  // totals reached so far.
  double debit = 0, credit = 0;
  int journal_lines = 0;
  int result = 0;
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength), prjx(kPrjxRowLength);
  std::vector<char> first_page(kNljrnRowLength);
  // An extension offset may be negative, so each one is tested before anything is written through
  // it.
  const int x_txn1 = fx_x_offset(kNljrnTable, "txn_rate1");
  const int x_txn2 = fx_x_offset(kNljrnTable, "txn_rate2");
  const int x_txnop1 = fx_x_offset(kNljrnTable, "txn_op1");
  const int x_txnop2 = fx_x_offset(kNljrnTable, "txn_op2");
  const int x_rep1 = fx_x_offset(kNljrnTable, "rep_rate1");
  const int x_rep2 = fx_x_offset(kNljrnTable, "rep_rate2");
  const int x_repop1 = fx_x_offset(kNljrnTable, "rep_op1");
  const int x_repop2 = fx_x_offset(kNljrnTable, "rep_op2");

  std::string line;
  // From here on `line` holds the next unused line and `more` tells whether there is one. A file
  // without detail lines never enters the loop, so no page is written for it.
  bool more = NextLine(&c, &line);
  for (int page_no = 0; more; ++page_no) {
    char key[kJrKeyLength + 1];
    if (!nljrn_page_key(number, page_no, key)) {  // more than 1,000 pages
      result = -1;
      break;
    }
    // The buffers are shared by all pages; without clearing, a short last page would keep lines of
    // the page before.
    std::fill(page.begin(), page.end(), '\0');
    std::fill(x.begin(), x.end(), '\0');
    std::fill(prjx.begin(), prjx.end(), '\0');
    std::memcpy(page.data(), key, kJrKeyLength);
    // The project row has the same key as its journal page, which ties the two together.
    std::memcpy(prjx.data(), key, kJrKeyLength);
    PutText(page.data() + kJrDate, 10, today);
    PutText(page.data() + kJrDesc, 21, description.substr(0, 20));
    PutText(page.data() + kJrStatus, 2, "H");
    PutText(page.data() + kJrCreatePeriod, 4, c.nlperiod);
    // Only 'O' and 'N' are taken over from the header. 'F' starts as a blank and is settled by the
    // period of the page's first line.
    char year_ind = c.year_flag == 'O' || c.year_flag == 'N' ? c.year_flag : ' ';
    PutText(page.data() + m.year_ind, 4, std::string(1, year_ind));
    PutText(page.data() + m.posting_date, 10, today);
    PutText(page.data() + m.group_no, 11, c.group);
    PutText(page.data() + m.new_group, 2, "N");
    std::string page_period;
    int lines = 0;
    for (int slot = first_slot; slot < first_slot + per_page; ++slot) {
      if (!more) break;
      // Copied before reading ahead, because the next read overwrites `line`.
      const std::string detail = line;
      more = NextLine(&c, &line);
      std::string emu;
      if (c.da0659 && more) {
        // An EMU line belongs to the detail line before it. It is used up here, so it neither
        // takes a slot nor counts as a journal line.
        if (is_emu_line(line.c_str())) {
          emu = line;
          more = NextLine(&c, &line);
        }
      }
      const char* d = detail.c_str();
      const std::string origin = post_field(d, 94, 2);
      if (lines == 0) {
        // The page takes its period, origin and date from its first line.
        page_period = post_field(d, 96, 2);
        // Period "19" is stored as an empty period with year indicator 'A'. The rate year then
        // becomes the one before NLYEAR, so "24" gives "23", and the rate lookup uses the current
        // period instead.
        if (page_period == "19") {
          PutText(page.data() + kJrPeriod, 3, "");
          year_ind = 'A';
        } else {
          PutText(page.data() + kJrPeriod, 3, page_period);
          // With flag 'F' a page period not later than the current one is put in the next year:
          // current period 11 and page period 02 give 'N', while current 03 and page 05 leave the
          // indicator blank.
          if (c.year_flag == 'F' && std::atoi(c.nlperiod.c_str()) >= std::atoi(page_period.c_str())) {
            year_ind = 'N';
          }
        }
        // Replaces the value set from the header, since the first line may have changed the
        // indicator.
        PutText(page.data() + m.year_ind, 4, std::string(1, year_ind));
        PutText(page.data() + m.references, 12, origin);
        const std::string posting_date = post_field(d, 140, 8);
        if (!posting_date.empty()) PutText(page.data() + m.posting_date, 10, posting_date);
        if (c.da0594) {
          // The first letter of the origin picks the ledger's own default authoriser. If that key
          // is empty or blank, the nominal one is read once more, with "11" as the second
          // argument.
          const char* auth_key = origin[0] == 'C'   ? "CBDEFAUTH"
                                 : origin[0] == 'F' ? "FADEFAUTH"
                                 : origin[0] == 'P' ? "PLDEFAUTH"
                                 : origin[0] == 'S' ? "SLDEFAUTH"
                                                    : "NLDEFAUTH";
          std::string authoriser = origin.empty() ? Key("NLDEFAUTH") : Key(auth_key);
          if (authoriser.empty()) authoriser = syskey_val("NLDEFAUTH", "11");
          const int a = fx_x_offset(kNljrnTable, "authoriser");
          const int cr = fx_x_offset(kNljrnTable, "creator");
          const int crn = fx_x_offset(kNljrnTable, "creator_name");
          const int cd = fx_x_offset(kNljrnTable, "create_date");
          if (a >= 0) PutText(x.data() + a, 9, authoriser);
          if (cr >= 0) PutText(x.data() + cr, 9, fw::ch_getuser());
          if (crn >= 0) PutText(x.data() + crn, 31, fw::ch_getuser());
          if (cd >= 0) PutText(x.data() + cd, 9, today);
        }
      }
      const std::string code = post_col(d, 1, 16);
      double base = post_amount(d, 55, 20);
      double trans = post_amount(d, 100, 20);
      const double rep = post_amount(d, 120, 20);
      std::string currency = post_field(d, 148, 3);
      // A line without a currency is taken to be in the base currency of the ledger it came from:
      // the company's for sub-ledger lines, the nominal one for the others.
      if (currency.empty()) currency = SubLedger(origin) ? c.company_base : c.nlbase;
      std::string type = post_field(d, 151, 2);
      if (type.empty()) type = c.nlcurrtype;
      std::string rate_op = post_col(d, 174, 1);
      const std::string rate_kind = post_col(d, 173, 1);
      const std::string rate_year = year_ind == 'N'   ? YearPlus(c.nlyear, 1)
                                    : year_ind == 'A' ? YearPlus(c.nlyear, -1)
                                                      : c.nlyear;
      // Zero stands for "no rate yet": the branches below that settle a rate set it, and the
      // lookup after them handles what is left.
      double rate = 0;
      // Under DA0659 a sub-ledger line's base conversion (rate, cross rate
      // and their operators) comes from its conversion into the base
      // currency, in place of what its " EMU" line carried.
      bool base_conversion = false;
      double conv_rate1 = 1, conv_rate2 = 0;
      std::string conv_op1 = "*", conv_op2;
      // Only sub-ledger lines may have their base amount replaced here; other lines keep the
      // amount from the file. A sub-ledger line in a foreign currency also keeps it when the
      // company and nominal base currencies are the same, as none of the three branches applies.
      if (SubLedger(origin)) {
        if (currency == c.nlbase) {
          rate = 1;
          rate_op = "*";
          base = trans;
          base_conversion = c.da0659;
        } else if (c.company_base != c.nlbase && c.da0659) {
          base_conversion = true;
          if (cur_conv_get(c.nlbase.c_str(), currency.c_str(), type.c_str(), rate_year.c_str(),
                           c.nlperiod.c_str(), today.c_str(), "", 0, 0) == 0) {
            cur_conv* r = cur_conv_last();
            base = cur_convert(trans, r, -1);
            conv_rate1 = r->rate1;
            conv_rate2 = r->rate2;
            conv_op1 = r->op1;
            conv_op2 = r->op2;
            // The real conversion is kept in conv_rate1 and conv_rate2 for the extension row. The
            // page's own rate becomes 1 with no operator, which also keeps the later lookup from
            // replacing it.
            rate = 1;
            rate_op = "";
          } else {
            // Without a conversion the amount is taken over one to one, and the extension row gets
            // the starting values: rate 1 with "*" and second rate 0.
            rate = 1;
            rate_op = "*";
            base = trans;
          }
        } else if (c.company_base != c.nlbase) {
          if (cur_rate_lookup(currency.c_str(), rate_year.c_str(), c.nlbase.c_str(), type.c_str(),
                              c.nlperiod.c_str(), today.c_str(), "") == 0) {
            const cur_rate_rec* r = cur_rate_last();
            rate = r->rate;
            rate_op = r->op;
            // The operator decides the direction: 100.00 at rate 1.25 gives 80.00 with "/" and
            // 125.00 with "*". The result is rounded to the company's decimals before it reaches
            // the totals.
            base = fw::veskround(rate_op == "/" ? trans / rate : trans * rate, c.localdec);
          } else {
            rate = 1;
            rate_op = "*";
            base = trans;
          }
        }
      }
      // Reached with a zero rate by nominal lines and by sub-ledger lines no branch handled. Only
      // the rate is filled in, so the base amount and operator stay as they are; if the lookup
      // fails, the rate in the file is used.
      if (rate == 0) {
        // Period "19" is blanked so that the lookup falls back to the current period.
        const std::string period = page_period == "19" ? "" : page_period;
        if (cur_rate_lookup(currency.c_str(), rate_year.c_str(), c.nlbase.c_str(), type.c_str(),
                            period.empty() ? c.nlperiod.c_str() : period.c_str(), today.c_str(),
                            "") == 0) {
          rate = cur_rate_last()->rate;
        } else {
          rate = post_amount(d, 153, 20);
        }
      }
      // Each field is an array with one element per slot, so a slot's place is the field offset
      // plus element width times slot: the code in slot 3 lies 54 bytes into nl_code. The widths
      // here must match those the layout was built with.
      PutText(page.data() + m.nl_code + 18 * slot, 18, post_field(d, 1, 16));
      PutDouble(page.data() + m.base_amount + 8 * slot, base);
      PutText(page.data() + m.line_desc + 22 * slot, 22, post_col(d, 35, 20));
      // The reporting currency comes from the account master, not from the posting file.
      PutText(page.data() + m.rept_curr + 4 * slot, 4, nl_acc_currency(code.c_str(), c.mast));
      PutText(page.data() + m.curr_code + 4 * slot, 4, currency);
      PutText(page.data() + m.curr_type + 4 * slot, 4, type);
      PutText(page.data() + m.rate_status + 2 * slot, 2, "B");
      PutText(page.data() + m.rate_op + 2 * slot, 2, rate_op);
      PutText(page.data() + m.rate_kind + 2 * slot, 2, rate_kind);
      PutDouble(page.data() + m.trans_amount + 8 * slot, trans);
      PutDouble(page.data() + m.rep_amount + 8 * slot, rep);
      PutDouble(page.data() + m.rate + 8 * slot, rate);
      if (c.da0659 && !emu.empty()) {
        const char* e = emu.c_str();
        if (x_txn1 >= 0) PutDouble(x.data() + x_txn1 + 8 * slot, post_amount(e, 5, 20));
        if (x_txn2 >= 0) PutDouble(x.data() + x_txn2 + 8 * slot, post_amount(e, 25, 20));
        if (x_txnop1 >= 0) PutText(x.data() + x_txnop1 + 2 * slot, 2, post_field(e, 45, 1));
        if (x_txnop2 >= 0) PutText(x.data() + x_txnop2 + 2 * slot, 2, post_field(e, 46, 1));
        if (x_rep1 >= 0) PutDouble(x.data() + x_rep1 + 8 * slot, post_amount(e, 47, 20));
        if (x_rep2 >= 0) PutDouble(x.data() + x_rep2 + 8 * slot, post_amount(e, 67, 20));
        if (x_repop1 >= 0) PutText(x.data() + x_repop1 + 2 * slot, 2, post_field(e, 87, 1));
        if (x_repop2 >= 0) PutText(x.data() + x_repop2 + 2 * slot, 2, post_field(e, 88, 1));
      }
      // Must follow the EMU block, because it overwrites the same transaction rates and operators.
      // The reporting rates from the EMU line are left in place.
      if (base_conversion) {
        if (x_txn1 >= 0) PutDouble(x.data() + x_txn1 + 8 * slot, conv_rate1);
        if (x_txn2 >= 0) PutDouble(x.data() + x_txn2 + 8 * slot, conv_rate2);
        if (x_txnop1 >= 0) PutText(x.data() + x_txnop1 + 2 * slot, 2, conv_op1);
        if (x_txnop2 >= 0) PutText(x.data() + x_txnop2 + 2 * slot, 2, conv_op2);
      }
      std::string trimmed = detail;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      // Padding is removed first, so the length shows how far the content reaches. Lines of 180
      // characters or fewer store no analysis codes.
      if (trimmed.size() > 180) {
        // key + 10 is the page part of the key, four spaces or "/001" and so on. The line number
        // counts through the whole journal: the first line of the second page is 11 on the SQL
        // layout and 31 on the native one.
        const std::string anal = anal_key(number, key + 10, nljrn_line_number(page_no, slot));
        anal_put_codes(anal.c_str(), post_field(d, 178, 10).c_str(),
                       post_field(d, 188, 10).c_str(), post_field(d, 198, 10).c_str(), "2");
      }
      // Credits are negative in the file and summed as positive: 100, -40 and -60 give debit 100
      // and credit 100. Rounding after each addition keeps binary fractions from building up over
      // many lines.
      if (base > 0) {
        debit = fw::veskround(debit + base, c.localdec);
      } else {
        credit = fw::veskround(credit - base, c.localdec);
      }
      if (c.pr_installed) {
        PutText(prjx.data() + kPrjxProjectOffset + kPrjxCodeSize * slot, kPrjxCodeSize,
                post_col(d, 208, 20));
        PutText(prjx.data() + kPrjxExpenseOffset + kPrjxCodeSize * slot, kPrjxCodeSize,
                post_col(d, 228, 20));
      }
      ++lines;
    }
    journal_lines += lines;
    char count[16];
    std::snprintf(count, sizeof count, "%3d", lines);
    // Two counts are kept: the lines on this page and the lines up to and including it. Twelve
    // lines on the SQL layout give 10 and 10 on the first page, then 2 and 12 on the second.
    PutText(page.data() + kJrTotalLines, 4, count);
    std::snprintf(count, sizeof count, page_no == 0 ? "%3d" : "%4d", journal_lines);
    PutText(page.data() + kJrLineCount, 5, count);
    PutDouble(page.data() + kJrDebitTotal, debit);
    PutDouble(page.data() + kJrCreditTotal, credit);
    if (!nljrn_writex(c.jrn, page.data(), x.data())) {
      result = -1;
      break;
    }
    // Done after every later page, not once at the end, so the first page agrees with the pages
    // written so far whenever the loop stops.
    if (page_no > 0) {
      char first_key[kJrKeyLength + 1];
      nljrn_page_key(number, 0, first_key);
      // The first page carries the journal's totals and line count: a
      // journal whose first page could not take them is not written whole.
      if (nljrn_read(c.jrn, fw::kReadDirect, first_key, 1, first_page.data()) != 1) {
        result = -1;
        break;
      }
      PutDouble(first_page.data() + kJrDebitTotal, debit);
      PutDouble(first_page.data() + kJrCreditTotal, credit);
      std::snprintf(count, sizeof count, "%3d", journal_lines);
      PutText(first_page.data() + kJrLineCount, 5, count);
      const int rewritten = nljrn_rewrite(c.jrn, first_page.data());
      // The first page was read with a lock; it is released before the result is checked, so a
      // failed rewrite does not keep it.
      fw::dbi_unlock(c.jrn);
      if (rewritten != 1) {
        result = -1;
        break;
      }
    }
    if (c.pr_installed && AWrite(c.prjx, prjx.data(), kPrjxRowLength, 1) < 0) {
      result = -1;
      break;
    }
  }
  // Errors inside the loop leave it with break, so they too pass through here and the tables and
  // analysis table are closed on success and failure alike.
  Close(&c);
  anal_table("nl", 2, 0);
  if (result == 0 && journal != nullptr) std::snprintf(journal, 11, "%.10s", number);
  return result;
}

}  // namespace tp
