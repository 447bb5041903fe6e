// The detailed vote-ledger posting of documents: settings, tables and the
// posting file of a run, invoices matched against advance cash, payments
// and receipts, and returned cash.
#include "cashbook/vl_documents.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cashbook/job_costing.h"
#include "cashbook/vl_apportion.h"
#include "cashbook/vl_cashbook.h"
#include "cashbook/vld_state.h"
#include "cashbook/vote_ledger.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/run_state.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "nominal/posting_file.h"
#include "nominal/posting_routine.h"
#include "posting/cont_read_h.h"
#include "posting/control_accounts.h"
#include "posting/plipst.h"
#include "table/cash_layouts.h"
#include "table/row_fields.h"
#include "table/rowops.h"

namespace tp {

namespace vld {

namespace {

// Turns one batch, journal or returned cash item into a vote-ledger posting file and posts it. A
// run reads its settings and opens its tables, checks the bank where the type needs one, writes a
// HEADER, adds detail lines and then closes and posts the files. All steps share the single State
// behind state(), so the settings must be read before anything rounds, picks a layout or writes.
// write_line adds the contra, unallocated and control-account lines here, while vl_post_lines is
// called to spread an amount over an invoice.
constexpr int kCashDetailLength = 278;
constexpr int kPlsuppLength = 1369;
constexpr int kSlcustLength = 1759;
// The first 28 characters of a selection row are the key of an invoice row, see PostInvoices.
constexpr int kSelectionRowLength = 30;
// Control-account category of an open item.
constexpr int kSlitemCategory = 324;

// While set, PostFiles adds a copy of each file it posts to g_texts, with the result of the
// posting.
bool g_keep_text = false;
std::vector<VlPostedFile> g_texts;

// Strips blanks and NULs from the end only; leading blanks stay, since they may be part of a
// fixed-width key.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string Key(const char* name) { return Trim(syskey_val(name, "00")); }

// The format must hold exactly one %s conversion; the result is cut at 63 characters.
std::string Fmt(const char* format, const std::string& value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value.c_str());
  return buffer;
}

// A key of the vote-ledger company's system-key table ("" when missing).
std::string VoteCompanyKey(int handle, const char* name) {
  // A negative handle means the system-key table of the vote-ledger company could not be opened;
  // its keys then read as missing.
  if (handle < 0) return "";
  char value[fw::kSyskeyValueLength + 1] = {};
  fw::t_rdsys(handle, name, value, 1);
  return Trim(value);
}

// Decides the sign of the contra lines: for these two types the cash line is positive and the
// allocations negative, for the others the reverse.
bool IsReceipt(const std::string& type) { return type == "PR" || type == "SR"; }

int OpenIn(const std::string& dir, const char* name, int mode) {
  return fw::dbi_open(fw::evalpath(dir, name).c_str(), mode);
}

// Resets the handle to -1, so closing it again does nothing.
void Close(int* handle) {
  if (*handle >= 0) fw::dbi_close(*handle);
  *handle = -1;
}

}  // namespace

// Created on first use and shared by all runs in the process, so a value that a run does not set
// again carries over from the run before.
State& state() {
  static State s;
  return s;
}

// Depends on the ledger flag set by ReadSettings; call it only after the settings of the run are
// read.
const InvoiceLayout& invoice_layout() { return state().ledger == 0 ? kPlinv : kSlinv; }

// Rounds to the decimals in LOCALDEC, or to 2 when that key does not exist. Zero tests go through
// this too, so a remainder such as 0.001 counts as nothing at 2 decimals.
double round_local(double value) { return fw::veskround(value, state().dec); }

std::string field(const char* row, int offset, int width) {
  return rowf::Field(row, offset, width);
}

void write_line(const std::string& vote, const std::string& reference, const std::string& date,
                const std::string& description, double amount, const std::string& vat_code,
                const std::string& line_class, const std::string& posting_date) {
  State& s = state();
  // Without an open posting file the line is dropped silently and lines_written stays as it is.
  if (s.file == nullptr) return;
  PostingDetail d;
  d.code = vote;
  d.reference = reference;
  d.date = date;
  d.description = description;
  // The amount is taken as local currency: base and trans are equal, the rate is 1 and the
  // currency is blank.
  d.base = amount;
  d.direct_warning = "N";
  d.origin = s.ledger == 0 ? "PC" : "SC";
  d.period = s.period;
  d.period_from = s.vl_period;
  d.trans = amount;
  d.rept = 0;
  // The caller's posting date counts only with the using_da0789 option on; otherwise the system
  // date goes into the line.
  d.posting_date = s.posting_dates ? posting_date : std::string(fw::Getsysdate());
  d.currency = "";
  d.curr_type = s.curr_type;
  d.rate = 1;
  d.vat_code = vat_code;
  d.anal_c = line_class;
  std::fputs(posting_detail_line(d).c_str(), s.file);
  // With the using_da0659 option on, each detail is followed by these fixed neutral values, as the
  // lines carry no second currency amount.
  if (s.emu) std::fprintf(s.file, kEmuFormat, 1.0, 0.0, "*", " ", 0.0, 0.0, " ", " ");
  ++s.lines_written;
}

// Finds the party's group and currency in its ledger row, asks cont_read_h for the control account
// of that group, category and currency, and maps the result to a vote. If the table does not open,
// the party is not there or cont_read_h returns 0, the default vote account is mapped instead. It
// opens and closes its own table, so it also works when vl_settings has opened nothing.
std::string party_control_account(const std::string& party, const std::string& category) {
  const State& s = state();
  std::string account = kVlDefaultVoteAccount;
  const bool sales = s.ledger == 1;
  const std::string dir = Key(sales ? "SLFILESDD" : "PLFILESDD");
  const int handle = OpenIn(dir, sales ? "slcust.m" : "plsupp.m", fw::kOpenRead);
  if (handle >= 0) {
    const int length = sales ? kSlcustLength : kPlsuppLength;
    std::vector<char> row(static_cast<size_t>(length) + 8, '\0');
    char key[kMaxKeyLength + 1];
    // The key is exactly eight characters: "AB12" is padded with four blanks, and a longer party
    // is cut.
    std::snprintf(key, sizeof key, "%-8.8s", party.c_str());
    if (ARead(handle, fw::kReadDirect, key, 1, 0, row.data(), length) >= 0) {
      const std::string group = field(row.data(), sales ? 1449 : 1102, 4);
      const std::string currency = field(row.data(), sales ? 652 : 642, 4);
      char control[128] = {};
      if (cont_read_h(sales ? "R" : "P", group.c_str(), category.c_str(), currency.c_str(), control,
                      nullptr) != 0) {
        account = Fmt("%-16.16s", field(control, cecont::kCa, 17));
      }
    }
    fw::dbi_close(handle);
  }
  return vl_map_account(account.c_str());
}

// ---- Settings and tables ----------------------------------------------------

namespace {

// The keys of a run of posting type `type` (the ledger flag first).
void ReadSettings(const std::string& type) {
  State& s = state();
  // An empty type counts as a purchase-ledger type, here as well as in vl_settings and
  // vl_period_file.
  const char first = type.empty() ? 'P' : type[0];
  s.type = type;
  // Only "S" and "P" types set the ledger flag; for "C" and "N" types it keeps its value.
  if (first == 'S') s.ledger = 1;
  if (first == 'P') s.ledger = 0;
  const char* prefix = first == 'S' ? "SL" : first == 'C' ? "CB" : first == 'N' ? "NL" : "PL";
  char name[16];
  // Gives the name of the key that holds the data directory, for example "SLFILESDD" for type
  // "SR".
  std::snprintf(name, sizeof name, "%2.2sFILESDD", prefix);
  s.ledger_dir = Key(name);
  s.work_dir = Key("WORKDD");
  s.dec = syskey_exists("LOCALDEC") ? syskey_int("LOCALDEC", "00") : 2;
  s.cb_curr_type = syskey_exists("CBCURRTYPE") ? Key("CBCURRTYPE") : "1";
  s.job_link = Key("JCVOTE") == "YES";
  s.curr_type = s.ledger == 1 ? sl_curr_type() : pl_curr_type();
  s.emu = using_da0659() != 0;
  s.posting_dates = using_da0789() != 0;
  s.journal_lines = fw::Ansisql() ? 10 : 30;
  const int vl_sys = vl_company_sysdir(fw::kOpenRead);
  std::string period = VoteCompanyKey(vl_sys, "NLPERIOD");
  // Periods are compared as text in vl_period_file, so a single digit needs its leading zero: "9"
  // would sort after "10", while "09" sorts before it.
  if (period.size() == 1) period = "0" + period;
  s.vl_period = period;
  // Cleared first, so that the job defaults of an earlier run do not survive when the job-costing
  // link is off.
  s.jc_def_job = s.jc_def_exp = s.jc_def_rev = s.jc_dir = "";
  if (s.job_link) {
    s.jc_def_job = Fmt("%-10.10s", VoteCompanyKey(vl_sys, "JCVDEFJOB"));
    s.jc_def_exp = Fmt("%-10.10s", VoteCompanyKey(vl_sys, "JCVDEFEXP"));
    s.jc_def_rev = Fmt("%-10.10s", VoteCompanyKey(vl_sys, "JCVDEFREV"));
    // Fmt pads to ten characters, so a missing key arrives as ten blanks; it is turned back into
    // an empty string to make empty() mean "no default".
    if (Trim(s.jc_def_job).empty()) s.jc_def_job.clear();
    if (Trim(s.jc_def_exp).empty()) s.jc_def_exp.clear();
    if (Trim(s.jc_def_rev).empty()) s.jc_def_rev.clear();
    s.jc_dir = VoteCompanyKey(vl_sys, "JCFILESDD");
  }
  if (vl_sys >= 0) fw::dbi_close(vl_sys);
}

}  // namespace

void vl_close_tables() {
  State& s = state();
  // Can be called at any time after the settings, also twice, because each handle is -1 once
  // closed.
  for (int* h : {&s.item, &s.inv, &s.vlex, &s.cash, &s.cash_detail, &s.cbbatch, &s.nljrn}) Close(h);
  if (s.currency >= 0) ce_cencur_handle(2, 0);
  s.currency = -1;
}

// Reads the settings and opens the tables of posting type `type`.
void vl_settings(const std::string& type) {
  // The settings come first because they supply the directory the tables are opened in. Tables
  // still open from an earlier run are closed next, before their handles are overwritten.
  ReadSettings(type);
  State& s = state();
  vl_close_tables();
  const std::string& dir = s.ledger_dir;
  const char first = type.empty() ? 'P' : type[0];
  s.refund = type == "SP";
  if (first == 'P' || first == 'S') {
    const bool sales = first == 'S';
    // Types with "I" as second letter work from the open items; other purchase and sales types
    // work from the cash rows and their detail rows. The invoice and vlex tables are opened for
    // both.
    if (type.size() > 1 && type[1] == 'I') {
      s.item = OpenIn(dir, sales ? "slitem.m" : "plitem.m", fw::kOpenRead);
    } else {
      // Refunds ("SP") read their own table in place of the sales cash table, and s.refund also
      // goes along with each sales cash read.
      s.cash =
          OpenIn(dir, sales ? (s.refund ? "slrefd.m" : "slcash.m") : "plcash.m", fw::kOpenRead);
      s.cash_detail = OpenIn(dir, sales ? "slcashd.m" : "plcashd.m", fw::kOpenRead);
    }
    s.inv = OpenIn(dir, sales ? "slinv.m" : "plinv.m", fw::kOpenUpdate);
    s.vlex = OpenIn(dir, sales ? "slvlex.m" : "plvlex.m", fw::kOpenUpdate);
  } else if (first == 'C') {
    s.cbbatch = OpenIn(dir, "cbbatch.m", fw::kOpenRead);
  } else if (first == 'N') {
    s.nljrn = OpenIn(dir, "nljrn.m", fw::kOpenRead);
  }
  // Paired with the call with 2 in vl_close_tables, which is made only while this handle is not
  // negative.
  s.currency = ce_cencur_handle(1, 0);
}

// Opens the posting file (and with the job-costing link on, for the
// purchase and sales ledgers, the job-vote file) and writes the HEADER.
// `year_ind`: the journal's year indicator for "N" types (else unused).
void vl_period_file(bool job_file, const std::string& year_ind) {
  State& s = state();
  // One number names both files of the run, so they can be matched: 1234567 gives "vlp1234567.t"
  // and, from its last five digits, "vjp34567.t".
  const int number = fw::uniqueno();
  char name[32];
  std::snprintf(name, sizeof name, "vlp%d.t", number);
  s.file_name = name;
  s.file = fw::topen(name, "w");
  s.lines_written = 0;
  // On failure s.file stays null, so write_line drops its lines; the error code is set to -1 and
  // no HEADER or job-vote file is made.
  if (s.file == nullptr) {
    *fw::Geterrcode() = -1;
    return;
  }
  const char first = s.type.empty() ? 'P' : s.type[0];
  char text[24];
  // The size of 15 limits the text to 14 characters; "A/P Period 07" takes 13.
  std::snprintf(text, 15, "%s Period %s",
                first == 'S'   ? "A/R"
                : first == 'C' ? "C/M"
                : first == 'N' ? "N/L"
                               : "A/P",
                s.period.c_str());
  // Except for journals, which bring their own indicator, the year is "N" when the period sorts
  // before the vote ledger's period and blank otherwise. With the vote ledger at "11", a run for
  // "02" gets "N" and one for "11" gets a blank.
  std::string year = " ";
  if (first == 'N') {
    year = year_ind;
  } else if (s.period < s.vl_period) {
    year = "N";
  }
  const char* group = nl_group_no(first == 'S'   ? "sl"
                                  : first == 'C' ? "cb"
                                  : first == 'N' ? "nl"
                                                 : "pl");
  // The HEADER has fixed columns: 6 + 10 + 8 + 20 + 4 x 1 + 10 = 58 characters before the line
  // end. A missing group is written as ten blanks, so the width does not change.
  std::fprintf(s.file, "%-6.6s%-10.10s%-8.8s%-20.20s%-1.1s%-1.1s%-1.1s%-1.1s%-*.*s\n", "HEADER", "",
               fw::Getsysdate(), text, "N", year.c_str(), "Y", "", 10, 10,
               group == nullptr ? "" : group);
  if (job_file && s.job_link && (first == 'P' || first == 'S')) {
    std::snprintf(name, sizeof name, "vjp%05d.t", number % 100000);
    s.job_file_name = name;
    s.job_file = fw::topen(name, "w");
  }
}

namespace {

// A file that cannot be read gives an empty text rather than an error.
std::string ReadText(const std::string& name) {
  std::ifstream in(fw::evalpath(".", name));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Closes the files and posts them: the vote-ledger file through the nominal
// posting routine in vote mode, the job-vote file into job costing. False
// when either posting failed.
bool PostFiles(bool job_votes) {
  State& s = state();
  // Both files are closed before posting, so that their buffered lines are on disk when the
  // posting routines open them by name.
  if (s.file != nullptr) {
    fw::tclose(s.file);
    s.file = nullptr;
  }
  if (s.job_file != nullptr) {
    fw::tclose(s.job_file);
    s.job_file = nullptr;
  }
  // No file name means that no run file was set up, and having nothing to post counts as success.
  if (s.file_name.empty()) return true;
  VlPostedFile kept;
  // The text is read before posting, so the copy does not depend on what the posting does with the
  // file.
  if (g_keep_text) kept = {s.file_name, ReadText(s.file_name), false, 0};
  fw::popup(fw::fmsg("post_to_vl", nullptr), nullptr);
  const int posted = posting_routine(s.file_name.c_str(), "", "V");
  fw::popdown();
  if (g_keep_text) {
    kept.posted = posted;
    g_texts.push_back(kept);
  }
  // A failed vote-ledger posting does not stop the job-vote file from being posted; either failure
  // makes the result false.
  bool ok = posted == 0;
  if (job_votes && !s.job_file_name.empty()) {
    if (g_keep_text) g_texts.push_back({s.job_file_name, ReadText(s.job_file_name), true, 0});
    fw::popup(fw::fmsg("post_to_job_vote", nullptr), nullptr);
    const int rejected = jc_post(s.job_file_name.c_str(), s.ledger == 1 ? "VS" : "VP");
    fw::popdown();
    // back() is the job-vote entry pushed just above; its result is known only after jc_post
    // returns.
    if (g_keep_text) g_texts.back().posted = rejected;
    if (rejected != 0) ok = false;
  }
  // Clearing the names keeps a later call from posting the same files again.
  s.file_name.clear();
  s.job_file_name.clear();
  return ok;
}

// A batch that may name a table: letters and digits only.
bool PlainName(const std::string& text) {
  // The batch becomes part of a path in PostCash, so an empty one, or one with separators, dots or
  // inner blanks, is refused.
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Set by vl_posting_run from the result of vl_check_bank and cleared at the start of each run;
// PostCash and the cash-book posting use it for the bank line.
std::string g_bank;  // the bank of the cash batch of the run

// The contra line of invoices matched against advance cash.
void PostMatchedContra(double total, const std::string& party, const std::string& category,
                       const std::string& batch, const std::string& date,
                       const std::string& posting_date) {
  const State& s = state();
  double amount = round_local(total);
  // The contra has the opposite sign of the matched amounts: a total of -40 gives a line of +40
  // for "PI". A total that rounds to zero writes no line.
  if (!IsReceipt(s.type)) amount = -amount;
  if (round_local(amount) == 0) return;
  write_line(party_control_account(party, category), batch, date,
             s.ledger == 0 ? "A/P Matched Invoice" : "A/R Matched Invoice", amount, "", "",
             posting_date);
}

// Invoices matched against advance cash ("PI"): of the batch, or of the
// documents listed in selection table `selection`.
void PostInvoices(const std::string& batch, int selection) {
  State& s = state();
  const InvoiceLayout& lay = invoice_layout();
  if (s.inv < 0) return;
  // The documents in order: their first row.
  std::vector<std::vector<char>> documents;
  std::string last;
  // Keeps only the first row of each document. It compares with the previous key alone, so the
  // rows of a document must follow one another.
  auto take = [&](const std::vector<char>& row) {
    const std::string key(row.data(), kInvKeyLength);
    if (key != last) documents.push_back(row);
    last = key;
  };
  std::vector<char> row(static_cast<size_t>(lay.length) + 8, '\0');
  if (selection < 0) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", batch.c_str());
    // This read only positions the table at the batch; its result and row are not used, and the
    // loop then reads forward from there.
    ARead(s.inv, fw::kReadDirect, key, 1, 0, nullptr, 0);
    while (ARead(s.inv, fw::kReadNext, key, 1, 0, row.data(), lay.length) >= 0) {
      // Rows come in key order, so the first row of another batch ends the scan. Six characters
      // are compared, so the batch must be passed in the width stored in the rows.
      if (std::strncmp(row.data(), batch.c_str(), 6) != 0) break;
      take(row);
    }
  } else {
    char key[kMaxKeyLength + 1] = {};
    char sel[kSelectionRowLength + 8] = {};
    while (ARead(selection, fw::kReadNext, key, 1, 0, sel, kSelectionRowLength) >= 0) {
      char inv_key[kMaxKeyLength + 1];
      std::snprintf(inv_key, sizeof inv_key, "%.28s", sel);
      // A selected document that is no longer in the invoice table is passed over.
      if (ARead(s.inv, fw::kReadDirect, inv_key, 1, 0, row.data(), lay.length) >= 0) take(row);
    }
  }
  double total = 0, ded_left = 0, goods_left = 0;
  std::string item_party, item_category, doc_date, doc_second;
  // Empty for a selection, whose documents may belong to different batches; each one then takes
  // the batch from the start of its own row.
  const std::string table_batch = selection < 0 ? batch : "";
  for (const auto& doc : documents) {
    const std::string doc_batch = table_batch.empty() ? field(doc.data(), 0, 6) : table_batch;
    const std::string party(doc.data() + 6, 8);
    const std::string reference(doc.data() + 14, 10);
    doc_date = field(doc.data(), kInvDate, 11);
    doc_second = field(doc.data(), lay.second_date, 11);
    char key[kMaxKeyLength + 1];
    // The open item is found by party (8) and reference (10), both padded with blanks to an
    // 18-character key.
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", party.c_str(), reference.c_str());
    const int item_length = s.ledger == 0 ? plitemrow::kRowLength : 443;
    std::vector<char> item(static_cast<size_t>(item_length) + 8, '\0');
    // A document without an open item adds neither lines nor anything to the total.
    if (s.item < 0 || ARead(s.item, fw::kReadDirect, key, 1, 0, item.data(), item_length) < 0) {
      continue;
    }
    const double full = rowf::GetD(item.data(), s.ledger == 0 ? plitemrow::kBase : 56);
    const double open = rowf::GetD(item.data(), s.ledger == 0 ? plitemrow::kOsBase : 72);
    item_party = field(item.data(), 0, 8);
    item_category =
        field(item.data(), s.ledger == 0 ? plitemrow::kControlCode : kSlitemCategory, 4);
    // The part already matched, as a negative amount: an item of 100 with 60 still open gives 60 -
    // 100 = -40. An untouched item gives zero and no lines.
    const double amount = open - full;
    if (round_local(amount) != 0) {
      // ded_left and goods_left are passed by address to every call, so they live outside the loop
      // and carry over from one document to the next.
      vl_post_lines(reference.c_str(), amount, 0, party.c_str(), doc_batch.c_str(),
                    doc_date.c_str(), s.type.c_str(), s.job_link ? 1 : 0, &ded_left, &goods_left,
                    doc_second.c_str());
    }
    total += amount;
    // Documents of a selection each get their own contra, under their own batch and party; a batch
    // run gets one contra for the total below.
    if (selection >= 0) {
      PostMatchedContra(amount, item_party, item_category, doc_batch, doc_date, doc_second);
    }
  }
  // The party and category come from the last document that had an open item, the dates from the
  // last document listed.
  if (selection < 0 && !documents.empty()) {
    PostMatchedContra(total, item_party, item_category, batch, doc_date, doc_second);
  }
}

// One allocation that pays no invoice of the invoice table.
void PostUnmatchedAllocation(const std::string& party, const std::string& category,
                             const std::string& batch, const std::string& date,
                             const std::string& description, double amount,
                             const std::string& posting_date) {
  const State& s = state();
  // The whole amount goes to the control account of the party, as there are no invoice lines to
  // spread it over: 50 on a receipt is written as -50, on a payment as 50.
  write_line(party_control_account(party, category), batch, date, description,
             IsReceipt(s.type) ? -amount : amount, "", "", posting_date);
}

// Cash: the rows of the batch that the engine posted. False when the work
// table of those rows cannot be opened.
bool PostCash(const std::string& batch) {
  State& s = state();
  const std::string trimmed = Trim(batch);
  // The work table is named after the batch with a "V" added, so batch "A12" is looked for as
  // "A12V" in the work directory.
  const std::string name = fw::evalpath(s.work_dir, trimmed + "V");
  const int posted = PlainName(trimmed) ? fw::dbi_open(name.c_str(), fw::kOpenRead) : -1;
  if (posted < 0) {
    fw::fpopmsg("file_not_found", name.c_str(), nullptr);
    return false;
  }
  double ded_left = 0, goods_left = 0;
  // Must run before the loop: it fills the two remainders that every vl_post_lines call of the
  // batch then receives.
  vl_cash_totals(batch.c_str(), &ded_left, &goods_left, posted);
  const bool sales = s.ledger == 1;
  const int length = sales ? slcash::kFullLength : plcash::kFullLength;
  // The category and posting date have their own offsets in each ledger; the other fields below
  // are read at the plcash offsets for both.
  const int category_at = sales ? slcash::kCode3 : plcash::kCode3;
  const int posting_at = sales ? slcash::kEffDate : plcash::kEffDate;
  std::vector<char> row(static_cast<size_t>(length) + 8, '\0');
  double cash_total = 0, unallocated = 0;
  std::string party, cash_date, posting_date, category, last_doc;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", batch.c_str());
  ARead(s.cash, fw::kReadDirect, key, 1, 0, nullptr, 0);
  for (;;) {
    if (sales) {
      slcash_sql_readx_next(s.cash, key, 0, row.data(), nullptr, s.refund ? 1 : 0);
    } else {
      plcash_sql_read_next(s.cash, key, 0, row.data());
    }
    // The read routines report the end of the table through the error code, so it has to be tested
    // before the row is used.
    if (*fw::Geterrcode() < 0) break;
    if (std::strncmp(row.data(), batch.c_str(), 6) != 0) break;
    char doc_key[kMaxKeyLength + 1];
    std::snprintf(doc_key, sizeof doc_key, "%.24s", row.data());
    // The first 24 characters are batch (6), party (8) and reference (10). Rows whose document is
    // not in the work table were not posted by the engine and count in no total.
    if (fw::dbi_read(posted, fw::kReadDirect, doc_key, 1, 0, nullptr, 0) != 1) continue;
    std::vector<char> detail(kCashDetailLength + 8, '\0');
    if (s.cash_detail >= 0) {
      char dkey[kMaxKeyLength + 1];
      std::snprintf(dkey, sizeof dkey, "%.28s", row.data());
      if (ARead(s.cash_detail, fw::kReadDirect, dkey, 1, 0, detail.data(), kCashDetailLength) < 0) {
        // A failed read leaves the deductions at zero instead of whatever the buffer may hold.
        std::fill(detail.begin(), detail.end(), '\0');
      }
    }
    const std::string doc(row.data(), 24);
    // A document can span several rows that share party and reference, so its cash value and
    // unallocated amount are added on its first row only: two rows showing 500 add 500, not 1000.
    // Before the first document the comparison uses eighteen '\1' characters, which match no real
    // key.
    if (doc.compare(6, 18, last_doc.empty() ? std::string(18, '\1') : last_doc.substr(6)) != 0) {
      cash_total += rowf::GetD(row.data(), plcash::kCashValue);
      unallocated += rowf::GetD(row.data(), plcash::kUnallocated);
      party = doc.substr(6, 8);
      cash_date = field(row.data(), plcash::kCashDate, 9);
      posting_date = field(row.data(), posting_at, 11);
    }
    last_doc = doc;
    category = field(row.data(), category_at, 4);
    const std::string cash_ref = doc.substr(14, 10);
    // Slots count from 1, so the offsets point one slot before the first entry. An empty reference
    // is skipped rather than ending the loop, because later slots may still be filled.
    for (int n = 1; n <= 30; ++n) {
      const std::string ref = field(row.data(), plcash::kAllocRef + 12 * n, 12);
      if (ref.empty()) continue;
      const double amount = rowf::GetD(row.data(), plcash::kAllocAmount + 8 * n);
      double goods = 0, tax = 0;
      if (vl_find_invoice(party.c_str(), ref.c_str(), &goods, &tax, 0)) {
        // A deduction counts only when the slot is flagged. Its offset runs from 38 for slot 1 to
        // 270 for slot 30, and the last value ends at 278, the length of the detail row.
        const char flag = row[static_cast<size_t>(plcash::kAllocFlag + 2 * n)];
        const double deduction =
            (flag == 'y' || flag == 'Y') ? rowf::GetD(detail.data(), 30 + 8 * n) : 0;
        vl_post_lines(ref.c_str(), amount, deduction, party.c_str(), batch.c_str(),
                      cash_date.c_str(), s.type.c_str(), s.job_link ? 1 : 0, &ded_left, &goods_left,
                      posting_date.c_str());
      } else {
        PostUnmatchedAllocation(party, category, batch, cash_date, Trim(cash_ref), amount,
                                posting_date);
      }
    }
  }
  fw::dbi_close(posted);
  // One line covers the unallocated cash of the whole batch, on the control account of the party
  // and category read last.
  if (round_local(unallocated) != 0) {
    double amount = round_local(unallocated);
    if (IsReceipt(s.type)) amount = -amount;
    write_line(party_control_account(party, category), batch, cash_date,
               sales ? "A/R Unallcated Cash" : "A/P Unallocated Cash", amount, "", "",
               posting_date);
  }
  // The bank line balances the others. A receipt of 500 with 400 allocated to references outside
  // the invoice table and 100 unallocated gives -400, -100 and +500; a payment gives the same
  // figures with opposite signs.
  double amount = round_local(cash_total);
  if (!IsReceipt(s.type)) amount = -amount;
  if (amount != 0) {
    // The flag passed is 1 for purchase runs and for refunds, 0 for other sales runs. If no vote
    // is found the line is still written, with a blank vote, so the amount stays in the file.
    const char* vote = vl_cash_bank(g_bank.c_str(), !sales || s.type == "SP" ? 1 : 0);
    write_line(vote == nullptr ? "" : vote, batch, cash_date,
               sales ? "A/R Cash Batch" : "A/P Cash Batch", amount, "", "", posting_date);
  }
  return true;
}

}  // namespace

}  // namespace vld

using vld::State;
using vld::state;

int vl_check_bank(const char* type, const char* batch, char* bank_out) {
  // Works on the tables that vl_settings opened, so the settings must be read first. It takes the
  // bank from the first row of the batch and checks that the vote ledger knows it.
  State& s = state();
  const std::string t = type == nullptr ? "" : type;
  std::string bank;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", batch == nullptr ? "" : batch);
  const size_t wanted = std::strlen(key);
  if (!t.empty() && t[0] == 'C') {
    std::vector<char> row(vld::kCbBatchLength + 8, '\0');
    if (s.cbbatch >= 0) {
      ARead(s.cbbatch, fw::kReadDirect, key, 1, 0, nullptr, 0);
      // The table is positioned at the key and the next row read; that row belongs to the batch
      // only if it starts with the whole key.
      if (ARead(s.cbbatch, fw::kReadNext, key, 1, 0, row.data(), vld::kCbBatchLength) >= 0 &&
          std::strncmp(row.data(), batch, wanted) == 0) {
        char number[4] = {};
        // Cash-book rows hold a bank account, which is first translated into the bank number used
        // by the vote ledger.
        if (cb_bank_ledger(vld::field(row.data(), vld::kCbBankAccount, 18).c_str(), number)) {
          bank = number;
        }
      }
    }
  } else if (s.cash >= 0) {
    const bool sales = s.ledger == 1;
    std::vector<char> row(
        static_cast<size_t>(sales ? slcash::kFullLength : plcash::kFullLength) + 8, '\0');
    ARead(s.cash, fw::kReadDirect, key, 1, 0, nullptr, 0);
    if (sales) {
      slcash_sql_readx_next(s.cash, key, 0, row.data(), nullptr, s.refund ? 1 : 0);
    } else {
      plcash_sql_read_next(s.cash, key, 0, row.data());
    }
    if (*fw::Geterrcode() >= 0 && std::strncmp(row.data(), batch, wanted) == 0) {
      bank = vld::field(row.data(), plcash::kBank, 4);
    }
  }
  // bank_out needs room for three characters: two for the bank, padded with blanks ("7" becomes "7
  // "), and the terminator. It is filled even when the check fails.
  if (bank_out != nullptr) std::snprintf(bank_out, 3, "%-2.2s", bank.c_str());
  // A table that is not open or a batch without rows leaves the bank empty, and the empty bank
  // goes through the same check.
  if (vl_ledger_bank(bank.c_str()) != nullptr) return 1;
  fw::fpopmsg("bank_not_found", bank.c_str(), nullptr);
  return 0;
}

int vl_posting_run(const char* type, const char* batch_or_table, const char* period) {
  std::string t = type == nullptr ? "" : type;
  std::string batch = batch_or_table == nullptr ? "" : batch_or_table;
  int selection = -1;
  bool ok = true;
  // "PX" is an invoice run over a selection: from here on it is "PI" with an empty batch and the
  // table's handle in selection.
  if (t == "PX") {
    t = "PI";
    const std::string table = batch;
    batch.clear();
    // Opened before any state or application setting is changed, so a failure can return with
    // nothing to undo.
    selection = fw::dbi_open(table.c_str(), fw::kOpenExclusive);
    // The work table of the documents to post cannot be read: nothing can
    // be posted for them.
    if (selection < 0) {
      fw::fpopmsg("file_not_found", table.c_str(), nullptr);
      return -1;
    }
  }
  State& s = state();
  char p[4];
  std::snprintf(p, sizeof p, "%-2.2s", period == nullptr ? "" : period);
  s.period = p;
  // Every return after this point has to call restapp, or the caller is left in the "vl"
  // application.
  fw::saveapp();
  fw::setapp("vl", "vl_posting", 10);
  vld::vl_settings(t);
  s.no_goods = false;
  vld::g_bank.clear();
  // Matched invoices and journals have no bank line and skip the check. For the others it runs
  // before the posting file is created, so an unknown bank leaves no file behind.
  if (t != "PI" && (t.empty() || t[0] != 'N')) {
    char bank[4] = {};
    if (!vl_check_bank(t.c_str(), batch.c_str(), bank)) {
      vld::vl_close_tables();
      if (selection >= 0) fw::dbi_close(selection);
      fw::restapp();
      return -1;
    }
    vld::g_bank = bank;
  }
  std::string year_ind;
  // Needs the journal table opened by vl_settings and must come before vl_period_file, which
  // writes the period and year indicator into the HEADER.
  if (!t.empty() && t[0] == 'N') vld::vl_journal_period(batch, &s.period, &year_ind);
  vld::vl_period_file(true, year_ind);
  const char first = t.empty() ? ' ' : t[0];
  if (first == 'C') {
    // The second letter of the type selects payment or receipt; a bare "C" counts as payment.
    vld::vl_post_cb_batch(batch, vld::g_bank, t.size() > 1 ? t[1] : 'P');
  } else if (first == 'N') {
    vld::vl_post_nl_journal(batch);
  } else if (first == 'P' && s.ledger == 0) {
    if (t == "PI") {
      vld::PostInvoices(batch, selection);
    } else {
      ok = vld::PostCash(batch);
    }
  } else if (first == 'S' && s.ledger == 1) {
    ok = vld::PostCash(batch);
  }
  if (selection >= 0) fw::dbi_close(selection);
  vld::vl_close_tables();
  // Runs even when PostCash returned false, because it also closes the files and clears their
  // names; the result of the run stays -1 then.
  if (!vld::PostFiles(first == 'P' || first == 'S')) ok = false;
  fw::restapp();
  return ok ? 0 : -1;
}

const char* vl_post_returned_cash(const char* bank, const char* date, const char* reference,
                                  const char* type, double amount, const char* party,
                                  const char* control_category, const char* period,
                                  const char* posting_date) {
  // The returned pointer refers to this buffer and holds its value only until the next call.
  static char vote[24];
  const char* bank_vote = vl_ledger_bank(bank);
  // An unknown bank returns null before any state is changed or file opened.
  if (bank_vote == nullptr) return nullptr;
  std::snprintf(vote, sizeof vote, "%s", bank_vote);
  // A zero amount needs no posting, but the caller still gets the vote of the bank.
  if (amount == 0) return vote;
  State& s = state();
  const std::string t = type == nullptr ? "P" : type;
  char p[4];
  std::snprintf(p, sizeof p, "%-2.2s", period == nullptr ? "" : period);
  s.period = p;
  fw::saveapp();
  fw::setapp("vl", "vl_posting", 10);
  // Only the settings are read, not vl_settings, as no ledger table is needed beyond the one
  // party_control_account opens itself. The file is made without a job-vote file for the same kind
  // of reason: no invoice lines are posted.
  vld::ReadSettings(t);
  vld::vl_period_file(false, "");
  const bool sales = s.ledger == 1;
  const char* description = sales ? "A/R Returned Cash" : "A/P Returned Cash";
  const std::string ref = reference == nullptr ? "" : reference;
  const std::string day = date == nullptr ? "" : date;
  const std::string posted_on = posting_date == nullptr ? "" : posting_date;
  // Two lines that cancel out: a returned amount of 75 gives +75 on the party's control account
  // and -75 on the bank's cash vote.
  vld::write_line(vld::party_control_account(party == nullptr ? "" : party,
                                             control_category == nullptr ? "" : control_category),
                  ref, day, description, amount, "", "", posted_on);
  const char* cash_vote = vl_cash_bank(bank, sales ? 1 : 0);
  vld::write_line(cash_vote == nullptr ? "" : cash_vote, ref, day, description, -amount, "", "",
                  posted_on);
  // The outcome of the posting is not part of the return value, which only names the vote of the
  // bank.
  vld::PostFiles(false);
  fw::restapp();
  return vote;
}

// Switching in either direction discards the texts kept so far, so read them through
// vl_posting_texts before turning this off.
void vl_keep_text(bool keep) {
  vld::g_keep_text = keep;
  vld::g_texts.clear();
}

// This is the live list, not a copy; later runs add to it and vl_keep_text empties it.
const std::vector<VlPostedFile>& vl_posting_texts() { return vld::g_texts; }

namespace {
// The posting state, the texts kept and the bank of the cash batch belong to
// the run. Its tables are closed by then; a posting file left open is closed.
void ForgetRunState() {
  vld::State& s = vld::state();
  // The files must be closed before the state is replaced, since the assignment below drops the
  // only pointers to them.
  if (s.file != nullptr) std::fclose(s.file);
  if (s.job_file != nullptr) std::fclose(s.job_file);
  s = vld::State();
  vld::g_keep_text = false;
  vld::g_texts.clear();
  vld::g_bank.clear();
}
// Constructing this object at program start hands ForgetRunState to the framework; nothing in the
// posting code calls it directly.
const fw::RunStateReset kForgetRunState(&ForgetRunState);
}  // namespace

}  // namespace tp
