// The vote-ledger posting routine. One call is one run: set-up, the first
// pass (every line checked and gathered in the run's work table, the file
// balanced), the second pass (every balance row checked, then transactions
// written and balances moved), the end. See vl_posting.h.
#include "cashbook/vl_posting.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/code_structure.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/text.h"
#include "nominal/nl_acc_amount.h"
#include "nominal/nl_create_journal.h"
#include "nominal/nl_services.h"
#include "nominal/nl_transactions.h"
#include "nominal/posting_file.h"
#include "nominal/posting_interco.h"
#include "nominal/posting_routine.h"
#include "nominal/vlr_sysdir_keys.h"
#include "table/handles.h"
#include "table/row_fields.h"
#include "table/rowops.h"

namespace tp {

namespace {

using rowf::Field;
using rowf::Fmt;
using rowf::GetD;
using rowf::PutD;

// Work row: the gathering key (45 characters and an end mark), then the
// nominal transaction.
constexpr int kGatherKeyLength = 45;
constexpr int kWorkTran = 46;
constexpr int kWorkRowLength = kWorkTran + kNltranRowLength;
// The assertion pins the transaction row at 403 bytes (449 less 46). If the nominal layout
// changes, the build stops here rather than letting the work rows and the offsets into them drift
// apart.
static_assert(kWorkRowLength == 449);

constexpr int kNlaccRowLength = 1190;
constexpr int kNlaccTypeOffset = 138;
constexpr int kNlaccCurrencyOffset = 1186;
constexpr int kNlmastTypeOffset = 120;

// Only trailing blanks and end marks go; leading spaces stay, and a text of nothing but blanks
// becomes empty.
std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The width counts the end mark, so a width of 18 holds at most 17 characters and longer text is
// cut. Width must be at least 1. Bytes after the end mark are left as they were.
void PutText(char* row, int offset, int width, const std::string& text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(width - 1));
  std::memcpy(row + offset, text.data(), n);
  row[offset + static_cast<int>(n)] = '\0';
}

void AddAt(char* row, int offset, double amount) {
  PutD(row, offset, GetD(row, offset) + amount);
}

// One posting of the first pass: a detail line, a share of a short code or
// the rounding line.
struct Posting {
  // ProcCode still takes the period, reference, dates, origin and VAT code from these columns; the
  // code, amounts, currency and rate come from the fields below, which may differ from the line.
  std::string line;
  std::string code;
  // The same amount three times: in the ledger's base currency, in the transaction currency, and
  // in the currency of the account posted to.
  double base = 0, trans = 0, rept = 0;
  std::string currency, curr_type, rate_op;
  double rate = 0;
  std::string description;  // replaces columns 35-54 when not empty
};

// The kind decides what Failed does. kSetupKeep alone leaves the caller's file in place, the two
// set-up kinds write no log line of their own, and kTables and kNltran are treated alike.
enum class Fail { kSetupQuiet, kSetupKeep, kTables, kFirstPass, kNltran, kSecondPass };

// One object serves one run. SetUp, FirstPass, Balance and SecondPass run in that order, and each
// cleans up before it returns false, so Execute only has to stop. Line is different: it leaves its
// text in kept_message_ and sets the stop flag, and FirstPass then ends the run.
class VlRun {
 public:
  VlRun(const char* file, const char* journal, const char* type)
      : journal_(journal ? journal : ""), type_(type ? type : "") {
    given_ = file ? file : "";
  }
  int Execute();

 private:
  bool SetUp();
  bool FirstPass();
  bool Balance();
  bool SecondPass();
  int Failed(Fail kind, const std::string& message);
  void Close();
  void ErrLine(const std::string& message);
  void WarnLine(const std::string& message);
  void Distribution();

  std::string Key(const char* name) const { return sysdir_key(keys_, name); }
  bool Line(const char* line, bool* stop);
  void LedgerBase(Posting* p, const std::string& date);
  double AccAmount(const Posting& p, const std::string& code, int* decimals);
  bool ShortCode(const Posting& p, const char* first_row);
  void ProcCode(const Posting& p);
  int KeyYear(int period) const;
  bool ReadMaster(const std::string& code, char* row);
  std::vector<std::string> MastLevels(const std::string& code) const;
  std::vector<std::string> AccLevels(const std::string& code) const;
  bool ReadRow(int handle, const std::string& code, char* row, int length, int lock,
               const char* locked_message);
  bool PostRow(char* work);
  bool MastUpdate(const std::string& code, double b, double r, int p);
  bool AccUpdate(const std::string& code, double b, double r, int p);

  std::string given_, journal_, type_;
  // Path of the intercompany copy that the passes read in place of the given file; empty when the
  // given file is read directly.
  std::string copy_;
  bool vote_ = false;
  bool debug_flag_ = false;
  FILE* debug_ = nullptr;
  FILE* file_ = nullptr;
  int first_read_ = 1;
  int log_ = -1;
  int keys_ = -1;
  // True only when the run opened the vote company's keys itself. The handle from file_handle is
  // shared with the rest of the program, and Close must leave it open.
  bool own_keys_ = false;
  char vote_company_[16] = "";
  // A handle of -1 means not open; Close relies on this and puts the value back.
  int cencur_ = -1, intco_ = -1, nltran_ = -1, prior_ = -1, work_ = -1;
  std::string work_path_;
  nl_valid_ctx ctx_{};
  bool ctx_open_ = false;
  PostingHeader header_;
  std::string header_line_;
  // The last detail line read. Balance copies its reference, origin and periods into the rounding
  // line.
  std::string last_line_;
  std::string home_;
  std::string kept_message_;
  // Set when an account code is refused. The first pass reads on, so one run logs all the refused
  // codes before it fails.
  bool missing_ = false;
  // A work row the table refused: its line would be missing from the posting.
  bool work_failed_ = false;
  // Whether a failed run lists its lines in the log.
  bool dist_ = true;
  // Running sum of the base amounts, unrounded; it must come to zero at LOCALDEC decimals.
  double total_ = 0;
  // Keys of the run.
  std::string nl_dir_, ce_dir_, base_, company_base_, curr_type_, round_acc_, work_dd_, year_;
  std::string nlperiod_;
  double round_tol_ = 0;
  int period_ = 0, localdec_ = 2, short_dec_ = 2;
  bool multi_ = false;
  int code_widths_[5] = {}, acc_widths_[5] = {};
  // Where the account part begins in a full code, after the cost centre and its separator, and how
  // long that part is. Both stay 0 when the structure keys are empty.
  int acc_start_ = 0, acc_length_ = 0;
  bool cost_centres_ = false;
  // PostRow sets these once a row is fully posted. SecondPass uses them to choose which balance
  // keys to set to NO, and Failed to decide whether to log the restore line.
  bool mark_period_ = false, mark_year_ = false, mark_adjust_ = false;
};

// The form is selected again before each line, and nothing is printed when the log could not be
// opened. The do/while makes the macro a single statement, so it can stand in an unbraced if.
#define VL_LOG(...)                       \
  do {                                    \
    if (log_ >= 0) {                      \
      fw::useprint("sys_form", 0);        \
      fw::printfld(__VA_ARGS__, nullptr); \
    }                                     \
  } while (0)

void VlRun::ErrLine(const std::string& message) {
  VL_LOG("err_line", "errmess", message.c_str(), "failed_time", fw::Getsystime(), "failed_date",
         fw::Getsysdate());
}

void VlRun::WarnLine(const std::string& message) {
  VL_LOG("warn_line", "warmess", message.c_str(), "warn_time", fw::Getsystime(), "warn_date",
         fw::Getsysdate());
}

void VlRun::Distribution() {
  // The caller's file is opened afresh under its own handle, so the listing starts at the first
  // line wherever the passes stopped, and shows the caller's lines rather than the intercompany
  // copy's.
  FILE* in = fw::topen(given_.c_str(), "r");
  if (in == nullptr) return;
  VL_LOG("dist_heading", "file", given_.c_str());
  char line[kPostLineSize];
  int first = 1;
  bool at_start = true;
  while (post_read_line(false, in, line, &first, nullptr)) {
    // HEADER counts only on the first line; a later line beginning with that word is listed like
    // any other.
    const bool header = at_start && std::strncmp(line, "HEADER", 6) == 0;
    at_start = false;
    if (header) continue;
    const std::string year(1, header_.year_ind);
    VL_LOG("distribution", "nlcode", post_col(line, 1, 16).c_str(), "journal_no",
           post_col(line, 17, 10).c_str(), "journal_date", post_col(line, 27, 8).c_str(),
           "journal_desc", post_col(line, 35, 20).c_str(), "journal_value",
           post_col(line, 55, 20).c_str(), "future_period", year.c_str(), "origin",
           post_col(line, 94, 2).c_str(), "period_to", post_col(line, 96, 2).c_str(), "period_from",
           post_col(line, 98, 2).c_str());
  }
  fw::tclose(in);
}

// Called by both the failed and the successful ending. Each handle is reset as it is closed, so a
// second call finds nothing to do. keys_ is lost here, so system keys must be read or set before
// this call.
void VlRun::Close() {
  if (ctx_open_) nl_files_close(&ctx_);
  ctx_open_ = false;
  for (int* handle : {&cencur_, &intco_, &nltran_, &prior_, &work_}) {
    if (*handle >= 0) fw::dbi_close(*handle);
    *handle = -1;
  }
  // The work table was opened exclusively, so it is dropped only after the loop above has closed
  // its handle.
  if (!work_path_.empty()) fw::dbi_drop(work_path_.c_str(), 0);
  work_path_.clear();
  if (file_) fw::tclose(file_);
  file_ = nullptr;
  if (own_keys_ && keys_ >= 0) fw::dbi_close(keys_);
  keys_ = -1;
}

// Ends a failed run: what is reported and cleaned depends on where it
// failed.
int VlRun::Failed(Fail kind, const std::string& message) {
  bool delete_file = true;
  switch (kind) {
    case Fail::kSetupKeep:
      // The currency or short-code table is missing: the file stays for a
      // later run.
      fw::fpopmsg("message_text", message.c_str(), nullptr);
      delete_file = false;
      break;
    case Fail::kSetupQuiet:
      fw::fpopmsg("message_text", message.c_str(), nullptr);
      break;
    case Fail::kTables:
    case Fail::kNltran:
      fw::fpopmsg("message_text", message.c_str(), nullptr);
      ErrLine(message);
      if (dist_) Distribution();
      break;
    case Fail::kFirstPass:
      // Refused accounts have each been logged by ProcCode already, so the summary message is not
      // added to the log.
      if (!missing_) ErrLine(message);
      fw::fpopmsg("nl_posting_failed", nullptr);
      if (header_.journal_on_fail == 'Y') {
        char journal[16] = "";
        // For a vote posting the journal has to be made in the vote company, so nl_create_journal
        // runs between the two nl_target_company calls. The second call is made whether or not the
        // journal succeeded.
        const bool target = vote_ && vote_company_[0] != '\0';
        if (target) nl_target_company(vote_company_, 1);
        const int made = nl_create_journal(given_.c_str(), journal);
        if (target) nl_target_company(vote_company_, 2);
        if (made == 0) {
          const std::string text = fw::fmsg("journal_created", journal, nullptr);
          fw::fpopmsg("journal_created", journal, nullptr);
          VL_LOG("create_journal", "jrn_message", text.c_str());
          // Once a journal holds the lines, they are not listed in the log as well.
          dist_ = false;
        } else {
          const std::string text = fw::fmsg("cannot_create_jrn", nullptr);
          fw::fpopmsg("cannot_create_jrn", nullptr);
          VL_LOG("create_journal", "jrn_message", text.c_str());
        }
      }
      if (dist_) Distribution();
      break;
    case Fail::kSecondPass:
      ErrLine(message);
      // The marks are set at the end of PostRow, so this line appears only after at least one row
      // has been posted in full.
      if (mark_period_ || mark_year_ || mark_adjust_) {
        VL_LOG("restore_backup", "file", given_.c_str());
      }
      fw::fpopmsg("nl_posting_failed", nullptr);
      if (dist_) Distribution();
      break;
  }
  if (multi_) nl_delete_intercompany_pages(nl_dir_, journal_);
  // Handles are closed before the files are removed, because file_ may still be open on one of
  // them.
  Close();
  // With DEBUG on, both files stay on disk whatever the outcome.
  if (!debug_flag_) {
    if (delete_file) fw::tremove(given_.c_str());
    if (!copy_.empty()) fw::tremove(copy_.c_str());
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Set-up

bool VlRun::SetUp() {
  // Any DEBUG value starting with a capital Y counts. It opens the trace file and keeps the
  // posting files at the end.
  const char* debug = std::getenv("DEBUG");
  debug_flag_ = debug != nullptr && debug[0] == 'Y';
  if (debug_flag_) debug_ = fw::topen("NL.debug", "w");
  // The date and time buffers are filled before the first log line, since the log lines and the
  // rounding line take their values from them.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  log_ = fw::sysopen();
  if (log_ >= 0) fw::useprint("sys_form", log_);
  VL_LOG("integration", "posting_date", fw::Getsysdate(), "posting_time", fw::Getsystime());
  // A vote posting reads its keys from the vote company, so the directories, currencies, code
  // structure and periods below are that company's. Otherwise they come from the current company's
  // key table.
  if (vote_) {
    keys_ = vl_open_sysdir(vote_company_);
    own_keys_ = keys_ >= 0;
    if (keys_ < 0) {
      // Nothing can be posted into a vote ledger whose keys cannot be read.
      const std::string dir = TrimRight(syskey_val("VLFILESDD", "00"));
      // kSetupKeep shows the pop-up but writes nothing to the log, so the error is logged here
      // first.
      ErrLine(fw::fmsg("vote_company_missing", dir.c_str(), nullptr));
      Failed(Fail::kSetupKeep, fw::fmsg("vote_company_missing", dir.c_str(), nullptr));
      return false;
    }
  } else {
    keys_ = file_handle(0, 2);
  }
  nl_dir_ = Key("NLFILESDD");
  ce_dir_ = Key("CEFILESDD");
  base_ = Key("NLBASECURR");
  curr_type_ = Key("NLCURRTYPE");
  round_acc_ = Key("NLROUNDACC");
  // An empty NLROUNDTOL reads as 0, and then a difference of any size fails the file.
  round_tol_ = std::atof(Key("NLROUNDTOL").c_str());
  if (using_da0243()) {
    // Decimals to which short-code percentages are rounded. A key that is empty or 0 gives 2, the
    // same as with the feature off.
    short_dec_ = std::atoi(Key("NLSHORTDEC").c_str());
    if (short_dec_ == 0) short_dec_ = 2;
  }
  nl_codestr_parse(Key("NLCODESTR").c_str(), code_widths_);
  int cc_widths[5] = {};
  const std::string ccstr = Key("NLCCSTR");
  nl_codestr_parse(ccstr.c_str(), cc_widths);
  nl_codestr_parse(Key("NLACSTR").c_str(), acc_widths_);
  cost_centres_ = !ccstr.empty();
  nlperiod_ = Key("NLPERIOD");
  period_ = std::atoi(nlperiod_.c_str());
  work_dd_ = Key("WORKDD");
  const bool adj_open = Key("NLADJOPEN") == "YES";
  const std::string localdec = Key("LOCALDEC");
  // Only an empty key means 2 decimals; a stored 0 is kept and the ledger then works in whole
  // units.
  localdec_ = localdec.empty() ? 2 : std::atoi(localdec.c_str());
  year_ = Key("NLYEAR");
  std::string multi = Key("NLMULTI");
  for (char& c : multi) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  multi_ = multi == "YES";
  company_base_ = Key("BASECURR");
  // With no company currency the ledger's own is taken, and LedgerBase then leaves the base
  // amounts of foreign-currency lines as they stand in the file.
  if (company_base_.empty()) company_base_ = base_;

  // The name is tested first, so a blank one is not opened. This path does not go through Failed,
  // because there is no file to delete, list or turn into a journal; it does its own logging and
  // closing.
  if (TrimRight(given_).empty() || (file_ = fw::topen(given_.c_str(), "r")) == nullptr) {
    const std::string text = fw::fmsg("posting_file_missing", given_.c_str(), nullptr);
    fw::fpopmsg("posting_file_missing", given_.c_str(), nullptr);
    ErrLine(text);
    nl_delete_intercompany_pages(nl_dir_, journal_);
    Close();
    return false;
  }
  // The kind of file shows in its name, not in the directory before it.
  const std::string base_name = given_.substr(given_.find_last_of('/') + 1);
  // A name without a slash is taken whole, because npos + 1 is 0. For example, /tmp/slnlP7.t gives
  // slnlP7.t, and its lines are not listed on failure.
  dist_ = base_name.compare(0, 5, "slnlP") != 0 && base_name.compare(0, 5, "plnlP") != 0;
  // With this feature on the table is not opened, cencur_ stays -1, and the currency look-ups in
  // Line are passed that value.
  if (!using_da0848()) {
    cencur_ =
        AOpen(fw::evalpath(ce_dir_, "cencur.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    if (cencur_ < 0) {
      Failed(Fail::kSetupKeep, fw::fmsg("currency_file_error", nullptr));
      return false;
    }
  }
  nl_files_open(keys_, &ctx_, 0);
  // Set before the handles are checked, so that Close releases the tables that did open when
  // another one is missing.
  ctx_open_ = true;
  if (ctx_.code_handle < 0) {
    Failed(Fail::kSetupKeep, fw::fmsg("shcode_file_not_found", nullptr));
    return false;
  }
  if (multi_) {
    intco_ = AOpen((nl_dir_ + "nlintco.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  }
  // A missing account table matters only when the ledger uses cost centres.
  if (ctx_.acc_handle < 0 && cost_centres_) {
    Failed(Fail::kTables, fw::fmsg("acc_file_not_found", nullptr));
    return false;
  }
  if (ctx_.mast_handle < 0) {
    Failed(Fail::kTables, fw::fmsg("nl_not_found", nullptr));
    return false;
  }
  if (multi_ && intco_ < 0) {
    Failed(Fail::kTables, fw::fmsg("intcom_file_err", nullptr));
    return false;
  }
  int cc_length = 0;
  // Each part after the first adds one character for its separator. Widths 3 and 2 give 3 + 3 = 6,
  // so the account part starts at position 7, counted from 0, after one more separator.
  for (int i = 0; i < 4 && cc_widths[i] > 0; ++i) cc_length += cc_widths[i] + (i ? 1 : 0);
  acc_start_ = cc_length ? cc_length + 1 : 0;
  for (int i = 0; i < 4 && acc_widths_[i] > 0; ++i) acc_length_ += acc_widths_[i] + (i ? 1 : 0);

  // The run's number is left-justified and then trimmed, so number 42 gives nle42.t with no blanks
  // in the name.
  work_path_ =
      fw::evalpath(work_dd_, Fmt("nle%s.t", TrimRight(Fmt("%-5d", fw::uniqueno())).c_str()));
  // Equal gathering keys are kept: lines that are not summarised each keep
  // a row of their own.
  if (fw::dbi_create(work_path_.c_str(), 1, kWorkRowLength, -1, 1, 0, kGatherKeyLength, 0, 0) < 0 ||
      (work_ = fw::dbi_open(work_path_.c_str(), fw::kOpenExclusive)) < 0) {
    work_path_.clear();
    Failed(Fail::kSetupQuiet, fw::fmsg("work_file_error", nullptr));
    return false;
  }
  char line[kPostLineSize] = "";
  // The first line is either the header or already a detail line. In the second case the file is
  // rewound so the first pass gets that line, and header_line_ stays empty, which later tells that
  // a split copy has no header to skip.
  if (post_read_line(false, file_, line, &first_read_, nullptr) &&
      std::strncmp(line, "HEADER", 6) == 0) {
    header_ = posting_header_parse(line);
    header_line_ = line;
  } else {
    std::rewind(file_);
    header_ = posting_header_defaults();
  }
  // Adjustment postings are accepted only while NLADJOPEN is YES; otherwise the file is refused
  // before any line is read.
  if (header_.year_ind == 'A' && !adj_open) {
    Failed(Fail::kSetupQuiet, fw::fmsg("cannot_post_adjm", nullptr));
    return false;
  }
  ctx_.no_create = 1;
  ctx_.short_codes = 0;
  ctx_.direct_only = 0;
  if (multi_) {
    // The first detail line is only looked at: the position is saved and restored, so the split or
    // the first pass reads that line again.
    const long start = std::ftell(file_);
    char first[kPostLineSize] = "";
    const bool have = post_read_line(false, file_, first, &first_read_, nullptr);
    std::fseek(file_, start, SEEK_SET);
    // Files whose origin begins with N are not split here; for them only the home company is
    // worked out. Lines of other origins are rewritten into a copy by ic_split_file.
    if (have && post_col(first, 94, 1) != "N") {
      std::string message;
      const std::string copy = fw::evalpath(work_dd_, Fmt("epst%d.t", fw::uniqueno()));
      FILE* in = file_;
      // The file pointer is captured by value, so the reader stays on the caller's file whatever
      // file_ is set to afterwards.
      auto reader = [in](char* dest) {
        int dummy = 0;
        return post_read_line(false, in, dest, &dummy, nullptr);
      };
      if (!ic_split_file(reader, header_line_, copy.c_str(), intco_, ctx_.code_handle, &message,
                         &home_)) {
        // copy_ is not set yet, so Failed would not know of this half-written file; it is removed
        // here.
        fw::tremove(copy.c_str());
        kept_message_ = message.empty() ? fw::fmsg("interco_post_err", nullptr) : message;
        Failed(Fail::kFirstPass, kept_message_);
        return false;
      }
      copy_ = copy;
      // From here the passes read the copy. given_ keeps the caller's name, which the journal, the
      // listing and the final removal still use.
      fw::tclose(file_);
      file_ = fw::topen(copy_.c_str(), "r");
      // The header was parsed from the given file already; the one at the head of the copy is read
      // past so that it is not posted as a detail line.
      if (file_ != nullptr && !header_line_.empty()) {
        char skip[kPostLineSize];
        post_read_line(false, file_, skip, &first_read_, nullptr);
      }
    } else if (have) {
      home_ = ic_code_of(first, ctx_.code_handle);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// First pass

bool VlRun::ReadMaster(const std::string& code, char* row) {
  // At most 16 characters of the code are used. The row is read without a lock, since the first
  // pass only looks at it.
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.16s", code.c_str());
  return fw::dbi_read(ctx_.mast_handle, fw::kReadDirect, key, 1, 0, row, kNlMastRowLength) != 0;
}

// A ledger posting's base amount worked out again from its transaction
// amount in the base currency.
void VlRun::LedgerBase(Posting* p, const std::string& date) {
  // An amount already in the ledger's base currency needs no rate, so the base amount is simply
  // the transaction amount, whatever the file gave.
  if (p->currency == base_) {
    p->base = p->trans;
    p->rate = 1;
    p->rate_op = "*";
    return;
  }
  // When company and ledger share a base currency, the base amount in the file is already in the
  // right currency and is kept.
  if (company_base_ == base_) return;
  // Posting into the vote ledger's company takes that company's own rates.
  const char* company = vote_ && vote_company_[0] != '\0' ? vote_company_ : nullptr;
  const int found = cur_rate_lookup(base_.c_str(), year_.c_str(), p->currency.c_str(),
                                    p->curr_type.c_str(), nlperiod_.c_str(), date.c_str(), company);
  // Results 0 and -2 go on with the rate that cur_rate_last returns. With any other result the
  // amount is posted one to one and a warning logged, so a missing rate does not stop the file.
  if (found != 0 && found != -2) {
    p->base = p->trans;
    p->rate = 1;
    p->rate_op = "*";
    WarnLine(fw::fmsg("rate_warning", year_.c_str(), p->currency.c_str(), p->curr_type.c_str(),
                      nullptr));
    return;
  }
  const cur_rate_rec* rate = cur_rate_last();
  // A rate of practically zero is taken as 1, which avoids a division by zero.
  const double r = std::fabs(rate->rate) < 5e-7 ? 1 : rate->rate;
  // The operator gives the direction: 100.00 at 1.25 becomes 80.00 with "/" and 125.00 with "*".
  p->base =
      fw::veskround(rate->op[0] == '/' ? p->trans / r : p->trans * r, curr_decimals(base_.c_str()));
  p->rate = rate->rate;
  p->rate_op = rate->op[0] == '/' ? "/" : "*";
}

// The amount of posting `p` in the currency of account `code` (the base
// amount when it cannot be worked out); *decimals gets that currency's
// decimals.
double VlRun::AccAmount(const Posting& p, const std::string& code, int* decimals) {
  std::vector<char> mast(kNlMastRowLength);
  std::string currency;
  if (ReadMaster(code, mast.data())) currency = Field(mast.data(), kNlmastCcFieldOffset, 4);
  // The decimals are set before the early returns below, so the caller gets them even when the
  // base amount is handed back.
  if (decimals) *decimals = currency.empty() ? localdec_ : curr_decimals(currency.c_str());
  if (currency.empty()) return p.base;
  // The transaction amount is already in the account's currency, and taking it as it is avoids a
  // rounding difference from converting back.
  if (currency == p.currency) return p.trans;
  double amount = 0;
  char acc_currency[8] = "";
  const std::string today = fw::Getsysdate();
  // The vote ledger's company holds the account posted to: its row, read
  // above, gives the account's currency, not the current company's row of
  // the same code.
  const int result =
      vote_ ? nl_amount_to_acc_row(&amount, p.trans, p.base, p.currency.c_str(), mast.data(),
                                   year_.c_str(), p.curr_type.c_str(), nlperiod_.c_str(),
                                   today.c_str(), acc_currency)
            : nl_amount_to_acc(&amount, p.trans, p.base, p.currency.c_str(), code.c_str(),
                               year_.c_str(), p.curr_type.c_str(), nlperiod_.c_str(),
                               today.c_str(), acc_currency);
  if (result < 0) return p.base;
  return amount;
}

// Reads one line into a Posting, corrects its base amount, checks currency and type, and hands it
// to ShortCode or straight to ProcCode. False comes with *stop set and the reason in
// kept_message_; a refused account is not reported this way but through missing_.
bool VlRun::Line(const char* line, bool* stop) {
  Posting p;
  p.line = line;
  const std::string origin = post_col(line, 94, 2);
  // The empty test is needed: strchr also finds the end mark, so an empty origin would otherwise
  // count as a ledger line.
  const bool ledger = !origin.empty() && std::strchr("SPCF", origin[0]) != nullptr;
  p.currency = post_field(line, 148, 3);
  // A blank currency means the company's base currency on a ledger line and the nominal ledger's
  // on the others, so the default depends on the origin.
  if (p.currency.empty()) p.currency = ledger ? company_base_ : base_;
  p.curr_type = post_field(line, 151, 2);
  if (p.curr_type.empty()) p.curr_type = curr_type_;
  p.base = post_amount(line, 55, 20);
  p.trans = post_amount(line, 100, 20);
  p.rept = post_amount(line, 120, 20);
  p.rate = post_amount(line, 153, 20);
  p.rate_op = post_col(line, 174, 1);
  p.code = TrimRight(post_col(line, 1, 16));
  // This must follow the currency defaults and the amounts, which it reads, and come before any
  // share or total is taken from the base amount.
  if (ledger) LedgerBase(&p, post_col(line, 27, 8));
  cencur_row row;
  char code[kCurrCodeSize];
  std::snprintf(code, sizeof code, "%s", p.currency.c_str());
  // An unknown currency or type ends the pass at once, unlike a refused account, after which
  // reading goes on.
  if (!ce_curr_read(cencur_, code, &row)) {
    kept_message_ = fw::fmsg("currcode_missing", p.currency.c_str(), nullptr);
    *stop = true;
    return false;
  }
  if (!ce_currtype_read(cencur_, p.curr_type.c_str(), &row)) {
    kept_message_ = fw::fmsg("currtype_missing", p.curr_type.c_str(), nullptr);
    *stop = true;
    return false;
  }
  // A short code with distribution rows?
  if (!p.code.empty() && p.code.size() <= static_cast<size_t>(kShortCodeWidth)) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-10.10s", p.code.c_str());
    std::vector<char> code_row(kNlcodeRowLength);
    // The result of this read is ignored: it only sets the position from which the next read
    // fetches the code's first distribution row. The comparison below makes sure that row belongs
    // to this code and not to a following one.
    fw::dbi_read(ctx_.code_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
    if (fw::dbi_read(ctx_.code_handle, fw::kReadNext, key, 1, 0, code_row.data(),
                     kNlcodeRowLength) &&
        std::strncmp(code_row.data(), Fmt("%-10.10s", p.code.c_str()).c_str(), 10) == 0) {
      if (std::fabs(p.rept) < 5e-7) p.rept = AccAmount(p, p.code, nullptr);
      if (!ShortCode(p, code_row.data())) {
        kept_message_ = fw::fmsg("post_code_err", p.code.c_str(), nullptr);
        *stop = true;
        return false;
      }
      return true;
    }
  }
  // An amount below 5e-7 counts as not given and is worked out from the account's currency; one
  // given in the file is kept.
  if (std::fabs(p.rept) < 5e-7) p.rept = AccAmount(p, p.code, nullptr);
  ProcCode(p);
  if (debug_) std::fprintf(debug_, "base is %20.6f\n", p.base);
  return true;
}

// Spreads one posting over the accounts of a short code, row after row, until the percentages
// reach 100. It returns false if the rows run out first. Shares gathered by then do no harm to the
// ledger, because the run fails and its work table is dropped.
bool VlRun::ShortCode(const Posting& p, const char* first_row) {
  const int trans_dec = curr_decimals(p.currency.c_str());
  double base_given = 0, trans_given = 0, rept_given = 0, percent_sum = 0;
  std::vector<char> row(first_row, first_row + kNlcodeRowLength);
  const std::string short_key = Fmt("%-10.10s", p.code.c_str());
  for (;;) {
    for (int t = 0; t < 10; ++t) {
      // Each row holds ten targets of 18 bytes from offset 40, then ten percentages of 8 bytes
      // from 220. The third entry (t = 2) has its code at 76 and its percentage at 236. Empty
      // targets are skipped and do not end the row.
      const std::string target = Field(row.data(), 40 + 18 * t, 16);
      if (target.empty()) continue;
      const double percent = GetD(row.data(), 220 + 8 * t);
      Posting share = p;
      share.code = target;
      share.base = fw::veskround(percent / 100 * p.base, localdec_);
      share.trans = fw::veskround(percent / 100 * p.trans, trans_dec);
      int acc_dec = localdec_;
      // Worked out for each target anew, since the target accounts may be kept in different
      // currencies.
      share.rept = fw::veskround(AccAmount(share, target, &acc_dec), acc_dec);
      // Each percentage is rounded before it is added, so the sum can meet 100. At 2 decimals
      // 33.33, 33.33 and 33.34 do, whereas three times 33.333 stops at 99.99 and the code is
      // refused.
      percent_sum = fw::veskround(percent_sum + fw::veskround(percent, short_dec_), short_dec_);
      const bool last = std::fabs(percent_sum - 100) < 1e-9;
      if (last) {
        // The last entry takes what the others left, so nothing is lost to
        // rounding.
        Posting whole = p;
        const double line_rept = fw::veskround(AccAmount(whole, target, nullptr), acc_dec);
        // For 10.00 split 33.33, 33.33 and 33.34 the first two shares are 3.33 each. The last is
        // 10.00 - 6.66 = 3.34, where its own percentage would give 3.33 and lose a penny.
        share.base = fw::veskround(p.base - base_given, localdec_);
        share.trans = fw::veskround(p.trans - trans_given, trans_dec);
        share.rept = fw::veskround(line_rept - rept_given, acc_dec);
      } else {
        base_given += share.base;
        trans_given += share.trans;
        rept_given += share.rept;
      }
      ProcCode(share);
      if (debug_) std::fprintf(debug_, "base is %20.6f\n", share.base);
      // Entries after the one that reaches 100 are not looked at.
      if (last) return true;
    }
    char key[kMaxKeyLength + 1] = {};
    // The position is set again from the current row's full key before the next row is read,
    // because ProcCode validates accounts through the same ctx_ and may have moved it.
    std::memcpy(key, row.data(), kNlcodeKeyLength);
    if (!fw::dbi_read(ctx_.code_handle, fw::kReadDirect, key, 1, 0, nullptr, 0) ||
        !fw::dbi_read(ctx_.code_handle, fw::kReadNext, key, 1, 0, row.data(), kNlcodeRowLength) ||
        std::strncmp(row.data(), short_key.c_str(), 10) != 0) {
      return false;
    }
  }
}

// The two-digit year for the posting key. With current year 24, current period 10 and next_year Y,
// a line of period 2 belongs to year 25, while one of period 11 stays in 24.
int VlRun::KeyYear(int period) const {
  int year = std::atoi(year_.c_str());
  if (header_.year_ind == 'A') year = yy_add(year, -1);
  if (header_.year_ind == 'N') year = yy_add(year, 1);
  if (header_.next_year == 'Y' && period < period_) year = yy_add(year, 1);
  return year;
}

// Validates the account, builds the transaction behind its gathering key, and either adds it to a
// row with the same key or writes a new one. Failures are only flagged here (missing_,
// work_failed_); FirstPass and Balance test the flags and end the run.
void VlRun::ProcCode(const Posting& p) {
  const char* line = p.line.c_str();
  char code[kNlCodeBufferSize];
  std::snprintf(code, sizeof code, "%s", p.code.c_str());
  std::vector<char> mast(kNlMastRowLength);
  if (nl_code_validate(code, mast.data(), &ctx_, nullptr) != 0) {
    ErrLine(ctx_.message);
    missing_ = true;
    total_ += p.base;
    return;
  }
  // Taken from the buffer that validation worked on, not from p.code, so the rest uses the code as
  // validation left it.
  const std::string posted = TrimRight(code);
  std::vector<char> work(kWorkRowLength, '\0');
  char* tran = work.data() + kWorkTran;
  const std::string period = post_col(line, 96, 2);
  // Year in 2 characters, code in 16, period in 2. Year 24, code 1000 and period 03 put 24 first,
  // the padded code next and 03 at positions 18 and 19, where PostRow reads the period back.
  std::snprintf(tran + kTrPostingKey, 21, "%02d%-16.16s%2.2s", KeyYear(std::atoi(period.c_str())),
                posted.c_str(), period.c_str());
  char tails[5][kNlCodeTextSize];
  nl_code_tails(posted.c_str(), tails[0], tails[1], tails[2], tails[3], tails[4]);
  PutText(tran, kTrCode, 18, tails[0]);
  PutText(tran, 40, 16, tails[1]);
  PutText(tran, 56, 14, tails[2]);
  PutText(tran, 70, 12, tails[3]);
  // The fourth tail takes the bytes up to the reference.
  PutText(tran, 82, kTrReference - 82, tails[4]);
  PutText(tran, kTrReference, 12, post_col(line, 17, 10));
  PutText(tran, kTrTransDate, 10, post_col(line, 27, 8));
  // Only the intercompany rounding lines carry a description of their own; the rest take the
  // line's columns.
  PutText(tran, kTrDescription, 22,
          p.description.empty() ? post_col(line, 35, 20) : Fmt("%-20.20s", p.description.c_str()));
  PutText(tran, kTrPostingDate, 10, header_.posting_date);
  PutText(tran, kTrSecondCode, 18, post_col(line, 75, 16));
  PutText(tran, kTrOrigin, 4, post_col(line, 94, 2));
  PutText(tran, kTrVatCode, 4, post_col(line, 175, 3));
  PutText(tran, kTrPeriodFrom, 4, post_col(line, 98, 2));
  PutText(tran, kTrCurrency, 4, p.currency);
  PutText(tran, kTrEmpty1, 14, "");
  PutText(tran, kTrEmpty2, 6, "");
  PutText(tran, kTrLineDate, 10, post_col(line, 140, 8));
  PutText(tran, kTrCurrType, 4, p.curr_type);
  PutText(tran, kTrRateKind, 2, post_col(line, 173, 1));
  // The analysis codes are read only from a line longer than 180
  // characters.
  const bool analysis = TrimRight(p.line).size() > 180;
  for (int i = 0; i < 3; ++i) {
    PutText(tran, kTrAnalysisA + 12 * i, 11,
            analysis ? post_col(line, 178 + 10 * i, 10) : std::string(10, ' '));
  }
  PutText(tran, kTrBlanks1, 26, std::string(24, ' '));
  PutText(tran, kTrBlanks2, 26, std::string(24, ' '));
  PutText(tran, kTrRateOp, 2, p.rate_op);
  PutD(tran, kTrRate, p.rate);
  char* key = work.data();
  // The fixed widths 16 + 3 + 2 + 1 + 20 + 3 make the 45 characters of the key. An empty rate kind
  // is written as a blank, because an end mark inside the key would cut it short.
  std::snprintf(key, kGatherKeyLength + 1, "%-16.16s%-3.3s%-2.2s%c%-20.6f%-3.3s", posted.c_str(),
                p.currency.c_str(), p.curr_type.c_str(),
                post_col(line, 173, 1)[0] == '\0' ? ' ' : post_col(line, 173, 1)[0], p.rate,
                post_col(line, 175, 3).c_str());
  char find[kMaxKeyLength + 1] = {};
  std::memcpy(find, key, kGatherKeyLength);
  std::vector<char> existing(kWorkRowLength);
  const bool have =
      fw::dbi_read(work_, fw::kReadDirect, find, 1, 0, existing.data(), kWorkRowLength) != 0;
  // The warning is given only while no row with this key exists, so repeated lines for the same
  // account do not flood the log.
  if (post_col(line, 93, 1) == "Y" && mast[kNlmastDirectOffset] == 'N' && !have) {
    WarnLine(fw::fmsg("dir_warning", posted.c_str(), nullptr));
  }
  // Lines are added together only when the header asks for it, the account's own flag allows it
  // and a row is already there. Otherwise the line gets its own row, even under an equal key.
  if (header_.summarise == 'Y' && mast[124] == 'Y' && have) {
    std::memcpy(find, key, kGatherKeyLength);
    // Read a second time, now with a lock, because the row is about to be rewritten.
    if (!fw::dbi_read(work_, fw::kReadDirect, find, 1, 1, existing.data(), kWorkRowLength)) {
      work_failed_ = true;
    }
    char* old = existing.data() + kWorkTran;
    // The row now stands for several lines, so the first line's reference, description and second
    // code no longer fit; the header's batch values replace them and the second code is emptied.
    PutText(old, kTrReference, 12, header_.batch_ref);
    PutText(old, kTrDescription, 22, header_.description);
    PutText(old, kTrSecondCode, 18, "");
    AddAt(old, kTrBaseAmount, p.base);
    AddAt(old, kTrTransAmount, p.trans);
    AddAt(old, kTrRepAmount, p.rept);
    // The copies must equal the amounts beside them, so they are set again after each addition.
    PutD(old, kTrBaseCopy, GetD(old, kTrBaseAmount));
    PutD(old, kTrRepCopy, GetD(old, kTrRepAmount));
    if (!fw::dbi_rewrt(work_, existing.data(), kWorkRowLength)) work_failed_ = true;
  } else {
    PutD(tran, kTrBaseAmount, p.base);
    PutD(tran, kTrTransAmount, p.trans);
    PutD(tran, kTrRepAmount, p.rept);
    PutD(tran, kTrBaseCopy, p.base);
    PutD(tran, kTrRepCopy, p.rept);
    if (!fw::dbi_write(work_, work.data(), kWorkRowLength)) work_failed_ = true;
  }
  total_ += p.base;
}

// Gathers the whole file before any balance is touched. The result of Line is not used; the stop
// flag and the two member flags decide how the pass ends.
bool VlRun::FirstPass() {
  char line[kPostLineSize];
  bool stop = false;
  while (post_read_line(false, file_, line, &first_read_, nullptr)) {
    last_line_ = line;
    Line(line, &stop);
    if (stop) {
      Failed(Fail::kFirstPass, kept_message_);
      return false;
    }
    // The failed write may have ended the database transaction: later
    // lines could only fail for that, under another name.
    if (work_failed_) break;
  }
  // Tested before missing_, so a failed write is reported as such even if accounts were refused
  // too.
  if (work_failed_) {
    Failed(Fail::kFirstPass, fw::fmsg("work_not_written", nullptr));
    return false;
  }
  // Tested only after the last line, when all refused accounts are in the log.
  if (missing_) {
    Failed(Fail::kFirstPass, fw::fmsg("accounts_missing", nullptr));
    return false;
  }
  return true;
}

// Brings the file to zero. A difference within the tolerance is posted to the rounding account
// through ProcCode, like any other line; a larger one fails the file.
bool VlRun::Balance() {
  // Printing at the ledger's decimals and reading the text back removes the residue of adding
  // doubles: at 2 decimals 0.0000001 becomes 0.00 and the file counts as balanced.
  const std::string text = Fmt("%20.*f", localdec_, total_);
  const double total = std::atof(text.c_str());
  if (total == 0) return true;
  std::string account = round_acc_;
  std::string from_acc, to_acc;
  bool linked = true;
  // With several companies the account depends on the last line's code, and a link between that
  // account and the home company has to exist before rounding is allowed.
  if (multi_) {
    account = ic_rounding_account(last_line_.c_str(), ctx_.cost_handle, round_acc_);
    linked = ic_rounding_link(account, home_, intco_, &from_acc, &to_acc);
  }
  // The small margin lets a difference equal to the tolerance pass. With a tolerance of 0.05, 0.03
  // and 0.05 are rounded away and 0.06 fails.
  if (std::fabs(total) > round_tol_ + 1e-9 || !linked) {
    std::string trimmed = text;
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    Failed(Fail::kFirstPass, !linked && std::fabs(total) <= round_tol_ + 1e-9
                                 ? fw::fmsg("interco_round_err", nullptr)
                                 : fw::fmsg("unbalanced_entries", trimmed.c_str(), nullptr));
    return false;
  }
  fw::fpopmsg("diff_to_round", nullptr);
  const char* last = last_line_.c_str();
  PostingDetail d;
  d.code = account;
  d.reference = post_col(last, 17, 10);
  d.date = fw::Getsysdate();
  d.description = std::string(fw::fmsg("round_diff", nullptr)).substr(0, 20);
  // The line has the opposite sign: a total of 0.02 is cancelled by a line of -0.02.
  d.base = d.trans = -total;
  d.direct_warning = post_col(last, 93, 1);
  d.origin = post_col(last, 94, 2);
  d.period = post_col(last, 96, 2);
  d.period_from = post_col(last, 98, 2);
  d.posting_date = fw::Getsysdate();
  d.currency = base_;
  d.curr_type = curr_type_;
  d.rate = 1;
  Posting p;
  // ProcCode reads the period, reference and origin from columns, so the rounding posting needs a
  // real detail line and not just the amounts.
  p.line = posting_detail_line(d, true);
  p.line.pop_back();
  p.code = TrimRight(account);
  p.base = p.trans = -total;
  p.currency = base_;
  p.curr_type = curr_type_;
  p.rate = 1;
  p.rate_op = "*";
  p.rept = AccAmount(p, p.code, nullptr);
  WarnLine(fw::fmsg("round_posted", Fmt("%20.6f", total).c_str(), p.code.c_str(), nullptr));
  ProcCode(p);
  if (multi_ && !from_acc.empty()) {
    Posting from = p;
    from.code = from_acc;
    from.description = fw::fmsg("from_intercompany", nullptr);
    ProcCode(from);
    Posting to = p;
    to.code = to_acc;
    to.base = -p.base;
    to.trans = -p.trans;
    to.rept = -p.rept;
    to.description = fw::fmsg("to_intercompany", nullptr);
    ProcCode(to);
  }
  // The flags are tested again, since the rounding lines can fail to be written or name an unknown
  // account just as the file's lines can.
  if (work_failed_) {
    Failed(Fail::kFirstPass, fw::fmsg("work_not_written", nullptr));
    return false;
  }
  if (missing_) {
    Failed(Fail::kFirstPass, fw::fmsg("accounts_missing", nullptr));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Second pass

std::vector<std::string> VlRun::MastLevels(const std::string& code) const {
  // Gives the code and the shorter codes above it, shortest first. Widths 4 and 3 turn 1000-100
  // into 1000 and 1000-100; a code of 1000 gives only itself, because the second level would be
  // longer than the code.
  std::vector<std::string> levels;
  int length = 0;
  for (int i = 0; i < 5 && code_widths_[i] > 0; ++i) {
    length += code_widths_[i] + (i ? 1 : 0);
    if (static_cast<size_t>(length) > code.size()) break;
    levels.push_back(code.substr(0, static_cast<size_t>(length)));
  }
  // A code shorter than the first level still gets one entry, so its own balance row is moved.
  if (levels.empty()) levels.push_back(code);
  return levels;
}

// The same for the account part after the cost centre. With acc_start_ 4 and a width of 4,
// 100-2000 gives 2000. The list is empty without cost centres or when the code ends before the
// account part, and then no account balance moves.
std::vector<std::string> VlRun::AccLevels(const std::string& code) const {
  std::vector<std::string> levels;
  if (!cost_centres_ || acc_length_ == 0 || code.size() <= static_cast<size_t>(acc_start_)) {
    return levels;
  }
  const std::string account =
      code.substr(static_cast<size_t>(acc_start_), static_cast<size_t>(acc_length_));
  int length = 0;
  for (int i = 0; i < 4 && acc_widths_[i] > 0; ++i) {
    length += acc_widths_[i] + (i ? 1 : 0);
    if (static_cast<size_t>(length) > account.size()) break;
    levels.push_back(account.substr(0, static_cast<size_t>(length)));
  }
  return levels;
}

// Reads the balance row of `code`; with `lock` a row held by another user
// pops up `locked_message` once and is read again, a bounded number of
// times.
bool VlRun::ReadRow(int handle, const std::string& code, char* row, int length, int lock,
                    const char* locked_message) {
  for (int attempt = 0;; ++attempt) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%.16s", code.c_str());
    if (fw::dbi_read(handle, fw::kReadDirect, key, 1, lock, row, length)) return true;
    // Only a lock held elsewhere is worth waiting for. Any other error, or the last attempt,
    // returns false at once with the error code still there for the caller's message.
    if (!lock || *fw::Geterrcode() != -8 || attempt + 1 >= kSysdirLockTries) return false;
    if (attempt == 0) fw::fpopmsg(locked_message, code.c_str(), nullptr);
    sleep_seconds(1);
  }
}

// Moves one ledger balance row by b in base currency and r in the account's currency: read with a
// lock, add to the fields the header's year kind calls for, rewrite, unlock. False means that
// Failed has already closed the run.
bool VlRun::MastUpdate(const std::string& code, double b, double r, int p) {
  std::vector<char> row(kNlMastRowLength);
  if (!ReadRow(ctx_.mast_handle, code, row.data(), kNlMastRowLength, 1, "account_locked")) {
    const int status = *fw::Geterrcode();
    Failed(Fail::kSecondPass, status == -2 ? fw::fmsg("nlcode_not_on_file", code.c_str(), nullptr)
                                           : fw::fmsg("system_error_on_nl", code.c_str(),
                                                      Fmt("%3d", status).c_str(), nullptr));
    return false;
  }
  char* m = row.data();
  // The period blocks lie one after another, 18 slots each. Period 19 would give 264 + 152 = 416,
  // the first slot of the block used by year kind L, so periods outside 1 to 18 touch no slot.
  const bool in_period = p >= 1 && p <= 18;
  // The same test as in KeyYear, so balance and posting key agree on the year; such a posting goes
  // to the same fields as year kind N.
  const bool late = header_.next_year == 'Y' && p < period_;
  switch (header_.year_ind) {
    case ' ':
      if (!in_period) break;
      if (late) {
        AddAt(m, 560 + 8 * p, b);
        AddAt(m, 872 + 8 * p, r);
      } else {
        AddAt(m, 256, b);
        AddAt(m, 720, r);
        AddAt(m, 264 + 8 * p, b);
        AddAt(m, 728 + 8 * p, r);
        // A period before the current one also moves the fields at 232 and 240. With current
        // period 5, a posting to period 3 moves 256, the slot at 288 and 232 by b, and 720, 752
        // and 240 by r.
        if (p < period_) {
          AddAt(m, 232, b);
          AddAt(m, 240, r);
        }
      }
      break;
    case 'N':
      if (!in_period) break;
      AddAt(m, 560 + 8 * p, b);
      AddAt(m, 872 + 8 * p, r);
      break;
    case 'O':
      AddAt(m, 248, b);
      AddAt(m, 712, r);
      AddAt(m, 256, b);
      AddAt(m, 720, r);
      AddAt(m, 232, b);
      AddAt(m, 240, r);
      break;
    case 'A':
      AddAt(m, 560, b);
      AddAt(m, 1168, r);
      break;
    case 'P':
      AddAt(m, 256, b);
      AddAt(m, 720, r);
      AddAt(m, 232, b);
      AddAt(m, 240, r);
      if (in_period) {
        AddAt(m, 264 + 8 * p, b);
        AddAt(m, 728 + 8 * p, r);
      }
      break;
    case 'L':
      // Only rows of type B take the amount into these running fields; the period slot below is
      // moved for the other types too.
      if (m[kNlmastTypeOffset] == 'B') {
        AddAt(m, 256, b);
        AddAt(m, 720, r);
        AddAt(m, 248, b);
        AddAt(m, 712, r);
        AddAt(m, 232, b);
        AddAt(m, 240, r);
      }
      if (in_period) {
        AddAt(m, 408 + 8 * p, b);
        AddAt(m, 1016 + 8 * p, r);
      }
      break;
    default:
      break;
  }
  if (!fw::dbi_rewrt(ctx_.mast_handle, m, kNlMastRowLength)) {
    // The status is taken before the unlock, which could overwrite it, and the unlock comes before
    // Failed, which closes the table.
    const int status = *fw::Geterrcode();
    fw::dbi_unlock(ctx_.mast_handle);
    Failed(Fail::kSecondPass,
           fw::fmsg("system_error_on_nl", code.c_str(), Fmt("%3d", status).c_str(), nullptr));
    return false;
  }
  fw::dbi_unlock(ctx_.mast_handle);
  return true;
}

// The counterpart of MastUpdate for the cost-centre account rows, which have their own offsets.
// Here the year kinds blank and P move the same fields.
bool VlRun::AccUpdate(const std::string& code, double b, double r, int p) {
  std::vector<char> row(kNlaccRowLength);
  if (!ReadRow(ctx_.acc_handle, code, row.data(), kNlaccRowLength, 1, "account_code_locked")) {
    const int status = *fw::Geterrcode();
    Failed(Fail::kSecondPass, status == -2 ? fw::fmsg("account_not_on_file", code.c_str(), nullptr)
                                           : fw::fmsg("system_error_on_nl", code.c_str(),
                                                      Fmt("%3d", status).c_str(), nullptr));
    return false;
  }
  char* a = row.data();
  // An account without a currency of its own is kept in base currency, so both sets of fields take
  // the base amount.
  if (a[kNlaccCurrencyOffset] == '\0' || a[kNlaccCurrencyOffset] == ' ') r = b;
  // The same limit as in MastUpdate: period 19 would give 220 + 152 = 372, the first slot used by
  // year kind N.
  const bool in_period = p >= 1 && p <= 18;
  switch (header_.year_ind) {
    case ' ':
    case 'P':
      AddAt(a, 212, b);
      AddAt(a, 676, r);
      if (in_period) {
        AddAt(a, 220 + 8 * p, b);
        AddAt(a, 684 + 8 * p, r);
      }
      break;
    case 'O':
      AddAt(a, 204, b);
      AddAt(a, 668, r);
      AddAt(a, 212, b);
      AddAt(a, 676, r);
      break;
    case 'A':
      AddAt(a, 660, b);
      AddAt(a, 1124, r);
      break;
    case 'N':
      if (in_period) {
        AddAt(a, 364 + 8 * p, b);
        AddAt(a, 828 + 8 * p, r);
      }
      break;
    case 'L':
      if (a[kNlaccTypeOffset] == 'B') {
        AddAt(a, 212, b);
        AddAt(a, 676, r);
        AddAt(a, 204, b);
        AddAt(a, 668, r);
      }
      if (in_period) {
        AddAt(a, 508 + 8 * p, b);
        AddAt(a, 972 + 8 * p, r);
      }
      break;
    default:
      break;
  }
  if (!fw::dbi_rewrt(ctx_.acc_handle, a, kNlaccRowLength)) {
    const int status = *fw::Geterrcode();
    fw::dbi_unlock(ctx_.acc_handle);
    Failed(Fail::kSecondPass,
           fw::fmsg("system_error_on_nl", code.c_str(), Fmt("%3d", status).c_str(), nullptr));
    return false;
  }
  fw::dbi_unlock(ctx_.acc_handle);
  return true;
}

// Posts one gathered row: transaction number, transaction, then each balance level of the ledger
// and of the account part. A false result leaves rows already written, which the caller has to
// undo by aborting its transaction.
bool VlRun::PostRow(char* work) {
  char* tran = work + kWorkTran;
  const double b = GetD(tran, kTrBaseAmount);
  const double r = GetD(tran, kTrRepAmount);
  // Rows whose base amount cancelled out are passed over before a number is drawn, so they use
  // none.
  if (fw::veskround(b, localdec_) == 0) return true;
  const std::string code = Field(tran, kTrCode, 18);
  // Positions 18 and 19 of the posting key hold the period that ProcCode put there.
  const int p = std::atoi(std::string(tran + 18, 2).c_str());
  const char y = header_.year_ind;
  // The transaction number keeps the transactions of one code and period
  // apart.
  char number[12] = "";
  if (!sysdir_counter_next(keys_, "NLSEQUENCE", number, 10)) {
    Failed(Fail::kSecondPass, fw::fmsg("syskey_not_found", "NLSEQUENCE", nullptr));
    return false;
  }
  PutText(tran, kTrTransNo, 11, number);
  // In a vote ledger, year kind L is written only to the prior-year table below, while kind P goes
  // to both.
  if (!(vote_ && y == 'L')) {
    if (!nltran_write_row(nltran_, tran, NlTranCurrency{})) {
      Failed(Fail::kSecondPass, fw::fmsg("nltran_write_error", code.c_str(),
                                         Fmt("%3d", *fw::Geterrcode()).c_str(), nullptr));
      return false;
    }
  }
  if (vote_ && (y == 'P' || y == 'L')) {
    // Opened at the first row that needs it and then kept; Close releases it.
    if (prior_ < 0) prior_ = vl_prior_table_open(nl_dir_);
    if (prior_ < 0 || !fw::dbi_write(prior_, tran, kNltranRowLength)) {
      Failed(Fail::kSecondPass, fw::fmsg("nltran_write_error", code.c_str(),
                                         Fmt("%3d", *fw::Geterrcode()).c_str(), nullptr));
      return false;
    }
  }
  // Every level gets the full amount, which keeps a group row equal to the sum of the postings
  // under it.
  for (const std::string& level : MastLevels(code)) {
    if (!MastUpdate(level, b, r, p)) return false;
  }
  for (const std::string& level : AccLevels(code)) {
    if (!AccUpdate(level, b, r, p)) return false;
  }
  if (y == ' ') mark_period_ = mark_year_ = true;
  if (y == 'N' || y == 'O' || y == 'P' || y == 'L') mark_year_ = true;
  if (y == 'A') mark_adjust_ = true;
  return true;
}

// Checks first and writes after, reading the work table twice. When all rows are posted it sets
// the balance keys, closes, and removes the files.
bool VlRun::SecondPass() {
  nltran_ = AOpen((nl_dir_ + "nltran.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  if (nltran_ < 0) {
    Failed(Fail::kNltran, fw::fmsg("nltran_not_found", nullptr));
    return false;
  }
  std::vector<char> row(kWorkRowLength);
  // Every balance row the posting will move must exist before the first
  // write: a missing one fails the file with nothing half-posted.
  char key[kMaxKeyLength + 1] = "";
  // One buffer serves both kinds of balance row, so it has the length of the longer.
  std::vector<char> probe(kNlMastRowLength > kNlaccRowLength ? kNlMastRowLength : kNlaccRowLength);
  for (int mode = fw::kReadFirst; fw::dbi_read(work_, mode, key, 1, 0, row.data(), kWorkRowLength);
       mode = fw::kReadNext) {
    const char* tran = row.data() + kWorkTran;
    // The same test as in PostRow: a row that will not be posted needs no balance row.
    if (fw::veskround(GetD(tran, kTrBaseAmount), localdec_) == 0) continue;
    const std::string code = Field(tran, kTrCode, 18);
    for (const std::string& level : MastLevels(code)) {
      if (!ReadRow(ctx_.mast_handle, level, probe.data(), kNlMastRowLength, 0, "")) {
        Failed(Fail::kSecondPass, fw::fmsg("nlcode_not_on_file", level.c_str(), nullptr));
        return false;
      }
    }
    for (const std::string& level : AccLevels(code)) {
      if (!ReadRow(ctx_.acc_handle, level, probe.data(), kNlaccRowLength, 0, "")) {
        Failed(Fail::kSecondPass, fw::fmsg("account_not_on_file", level.c_str(), nullptr));
        return false;
      }
    }
  }
  // The key still holds the last row's value from the checking loop; it is cleared before reading
  // starts again at the first row.
  std::memset(key, 0, sizeof key);
  for (int mode = fw::kReadFirst; fw::dbi_read(work_, mode, key, 1, 0, row.data(), kWorkRowLength);
       mode = fw::kReadNext) {
    if (!PostRow(row.data())) return false;
  }
  // These must come before Close, which gives up keys_. They are reached only when all rows have
  // been posted.
  if (mark_period_) sysdir_set_no(keys_, "NLPDETBAL");
  if (mark_year_) sysdir_set_no(keys_, "NLYDETBAL");
  if (mark_adjust_) {
    sysdir_set_no(keys_, "NLADETBAL");
    sysdir_set_no(keys_, "NLADJPRINT");
  }
  Close();
  if (!debug_flag_) {
    fw::tremove(given_.c_str());
    if (!copy_.empty()) fw::tremove(copy_.c_str());
  }
  // Close leaves the log open, so this line can still be written; Execute closes it.
  VL_LOG("end_post", "time2", fw::Getsystime());
  return true;
}

// Settles which ledger is posted to, runs the four stages and restores the caller's application on
// success and failure alike.
int VlRun::Execute() {
  const char* vote_env = std::getenv("VOTE");
  // Without VOTE the posting goes to the company's own ledger.
  if (vote_env == nullptr) type_ = "N";
  vote_ = !type_.empty() && type_[0] == 'V';
  fw::saveapp();
  // The vote application is chosen only when VOTE begins with Y and the type with V; otherwise the
  // nominal one is set.
  fw::setapp(vote_env != nullptr && vote_env[0] == 'Y' && vote_ ? "vl" : "nl", "posting_routine");
  int result = -1;
  // The chain stops at the first stage that returns false, and that stage has already reported and
  // cleaned up. The log and the trace are closed only afterwards, because all stages write to
  // them.
  if (SetUp() && FirstPass() && Balance() && SecondPass()) result = 0;
  if (log_ >= 0) fw::sysclose(log_);
  log_ = -1;
  if (debug_) fw::tclose(debug_);
  debug_ = nullptr;
  fw::restapp();
  return result;
}

}  // namespace

// Each call builds a new run, so handles, totals and flags do not carry over from one file to the
// next.
int vl_posting_routine(const char* file, const char* journal, const char* type) {
  VlRun run(file, journal, type);
  return run.Execute();
}

// Opens the prior-year table for update, creating it on first use. Returns the handle, or a
// negative value on failure; PostRow tests only the sign.
int vl_prior_table_open(const std::string& nl_dir) {
  const std::string path = fw::evalpath(nl_dir, "nlprAt");
  if (fw::dbi_exists(path.c_str()) != 1 &&
      fw::dbi_create(path.c_str(), 1, kVlPriorRowLength, -1, 1, 0, 20, 0, 0) < 0) {
    // An error code that is not negative is turned into -1, so that a failed create cannot be
    // taken for a handle.
    return *fw::Geterrcode() < 0 ? *fw::Geterrcode() : -1;
  }
  return fw::dbi_open(path.c_str(), fw::kOpenUpdate);
}

}  // namespace tp
