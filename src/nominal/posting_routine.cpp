// The nominal posting routine. One call is one run: set-up, the validation
// phase (every line is checked and summarised into the run's work table;
// nothing touches the ledger), the rounding of differences, the posting
// phase (transactions and balances), the end. See posting_routine.h for the
// contract with the callers.
#include "nominal/posting_routine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/code_structure.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/linkedlist.h"
#include "foundation/nl_validation.h"
#include "foundation/spill_runs.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/run_state.h"
#include "framework/settings.h"
#include "framework/text.h"
#include "nominal/conlist.h"
#include "nominal/deferred_updates.h"
#include "nominal/gen_text.h"
#include "nominal/nl_acc_amount.h"
#include "nominal/nl_account_gen.h"
#include "nominal/nl_create_journal.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_services.h"
#include "nominal/nl_transactions.h"
#include "nominal/posting_file.h"
#include "nominal/posting_interco.h"
#include "nominal/vlr_sysdir_keys.h"
#include "nominal/vote_suspense.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"
#include "table/row_fields.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

using rowf::Fmt;

constexpr int kNlaccRowLen = 1190;
constexpr int kCodeWidth = 16;

std::string Trim(const std::string& text) {
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

std::string TrimRight(const std::string& text) {
  const size_t e = text.find_last_not_of(' ');
  return e == std::string::npos ? "" : text.substr(0, e + 1);
}

// The system-key table the run reads its keys from: -1 for the company's
// own keys, else the open handle of the vote ledger's table (kind "V").
int g_keys = -1;

std::string Key(const char* name) {
  return g_keys >= 0 ? sysdir_key(g_keys, name) : TrimRight(syskey_setting(name));
}

bool Yes(const char* name) { return Key(name) == "YES"; }

void PutText(char* row, int offset, int width, const std::string& text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(width - 1));
  std::memcpy(row + offset, text.data(), n);
  row[offset + static_cast<int>(n)] = '\0';
}

// The same for a NUL-terminated text, without building a string of it.
void PutText(char* row, int offset, int width, const char* text) {
  const size_t n = strnlen(text, static_cast<size_t>(width - 1));
  std::memcpy(row + offset, text, n);
  row[offset + static_cast<int>(n)] = '\0';
}

// `count` blanks and a NUL at `offset` of `row`.
void PutBlanks(char* row, int offset, int count) {
  std::memset(row + offset, ' ', static_cast<size_t>(count));
  row[offset + count] = '\0';
}

void PutDouble(char* row, int offset, double value) {
  std::memcpy(row + offset, &value, sizeof value);
}

double GetDouble(const char* row, int offset) {
  double value;
  std::memcpy(&value, row + offset, sizeof value);
  return value;
}

bool Zero6(double value) { return std::fabs(fw::veskround(value, 6)) < 5e-7; }

// One posting of the validation phase: a detail line, one share of a short
// code or a rounding line.
struct Posting {
  std::string line;  // the detail line (its columns are read by proc_code)
  std::string code;
  double base = 0, trans = 0, rept = 0;
  std::string currency, curr_type, rate_kind, rate_op, date, rate_year, period;
  double rate = 0;
  NlTranCurrency conv;
  std::string description;  // replaces columns 35-54 when not empty
};

// The text form of a key part of a work row, as the table layer compares
// keys: the bytes up to the first NUL within `width`, blank-padded to it.
std::string KeyText(const char* at, int width) {
  std::string text(at, strnlen(at, static_cast<size_t>(width)));
  text.resize(static_cast<size_t>(width), ' ');
  return text;
}

// How many postings that can no longer change a run keeps in memory before
// it moves them to its temporary file (0: the default below). Tests set it
// small.
size_t g_memory_rows = 0;
constexpr size_t kMemoryRows = 1024;  // about 0.6 MiB of rows
// The rows the last file's run moved out of memory (tests).
size_t g_rows_moved = 0;
void ForgetMemoryRows() { g_memory_rows = 0; }
const fw::RunStateReset kForgetMemoryRows(&ForgetMemoryRows);

// The summarised postings of one run: each row is kNlWorkRowLength bytes,
// found by its summary key (the first row made with it) and posted in the
// order of its reference (columns 17-26 of its line), rows of equal
// reference in the order they were made.
//
// A row that later lines of the file may still add to (one of a code that
// is summarised) stays in memory; there is one per summary key. The others
// never change once made: past a bound they go, in one step, to a sorted
// run of a temporary file, ordered by their reference and their place in
// the order, so that the memory a run takes does not grow with its file.
// The posting merges the rows in memory with the runs in that order. When
// the temporary file cannot be written the rows stay in memory.
class WorkRows {
 public:
  void Clear() {
    pinned_.clear();
    loose_.clear();
    keys_.clear();
    count_ = 0;
    stored_.Clear();
  }
  // The row made with the summary key at `summary` that later lines add to,
  // or null.
  char* FindSummarised(const char* summary) {
    const auto it = keys_.find(KeyText(summary, kWkSummaryKeyLength));
    return it == keys_.end() || it->second < 0 ? nullptr
                                               : pinned_[static_cast<size_t>(it->second)].row.get();
  }
  // Whether a row was made with the summary key at `summary`.
  bool Seen(const char* summary) const {
    return keys_.count(KeyText(summary, kWkSummaryKeyLength)) != 0;
  }
  // Keeps `row`; `summarised`: later lines of its summary key add to it.
  void Add(const char* row, bool summarised) {
    // Filled whole by the copy below: not cleared first.
    Entry entry{count_++, std::make_unique_for_overwrite<char[]>(kNlWorkRowLength)};
    std::memcpy(entry.row.get(), row, kNlWorkRowLength);
    const std::string key = KeyText(row + kWkSummaryKey, kWkSummaryKeyLength);
    if (summarised) {
      keys_.emplace(key, static_cast<long>(pinned_.size()));
      pinned_.push_back(std::move(entry));
      return;
    }
    keys_.emplace(key, -1);
    loose_.push_back(std::move(entry));
    if (loose_.size() >= (g_memory_rows ? g_memory_rows : kMemoryRows)) Spill();
  }
  // Calls `f` with every row that later lines could add to.
  template <typename F>
  void ForEachSummarised(F f) const {
    for (const Entry& e : pinned_) f(e.row.get());
  }
  // Hands a copy of every row, in reference order, to `post`, which may
  // change its copy. False when `post` refused a row or the temporary file
  // could not be read.
  template <typename Post>
  bool InReferenceOrder(Post post) {
    std::vector<const Entry*> memory;
    memory.reserve(pinned_.size() + loose_.size());
    for (const Entry& e : pinned_) memory.push_back(&e);
    for (const Entry& e : loose_) memory.push_back(&e);
    std::sort(memory.begin(), memory.end(), [](const Entry* a, const Entry* b) {
      const int order = std::memcmp(Reference(a->row.get()).data(),
                                    Reference(b->row.get()).data(), kReferenceWidth);
      return order != 0 ? order < 0 : a->sequence < b->sequence;
    });
    std::vector<char> copy(kNlWorkRowLength);
    if (!stored_.Rewind()) return false;
    size_t next = 0;
    for (const char* stored = stored_.Peek(); stored != nullptr || next < memory.size();
         stored = stored_.Peek()) {
      bool from_file = stored != nullptr;
      if (stored != nullptr && next < memory.size()) {
        const std::string order = Reference(memory[next]->row.get()) + Sequence(memory[next]->sequence);
        from_file = std::memcmp(stored, order.data(), kOrderLength) < 0;
      }
      if (from_file) {
        std::memset(copy.data(), 0, kWkTran);
        std::memcpy(copy.data() + kWkTran, stored + kOrderLength, kStoredPart);
        if (!stored_.Pop()) return false;
      } else {
        std::memcpy(copy.data(), memory[next++]->row.get(), kNlWorkRowLength);
      }
      if (!post(copy.data())) return false;
    }
    return true;
  }

 private:
  struct Entry {
    size_t sequence;  // the row's place in the order rows were made
    std::unique_ptr<char[]> row;
  };
  static constexpr int kReferenceWidth = 10;
  static constexpr int kSequenceWidth = 10;
  static constexpr size_t kSequenceLimit = 10'000'000'000ULL;  // 10^kSequenceWidth
  // A stored row: its reference and sequence (its place in the posting
  // order), then the row from its transaction on (the summary key is of no
  // use once the file has been read).
  static constexpr int kOrderLength = kReferenceWidth + kSequenceWidth;
  static constexpr int kStoredPart = kNlWorkRowLength - kWkTran;
  static constexpr int kStoredLength = kOrderLength + kStoredPart;
  static std::string Reference(const char* row) {
    return KeyText(row + kWkTran + kTrReference, kReferenceWidth);
  }
  // The sequence as ten digits with leading zeros ("%010zu"), without a
  // formatted print for each row.
  static std::string Sequence(size_t sequence) {
    char text[kSequenceWidth + 1];
    if (sequence >= kSequenceLimit) {
      std::snprintf(text, sizeof text, "%010zu", sequence);
      return text;
    }
    for (int i = kSequenceWidth - 1; i >= 0; --i) {
      text[i] = static_cast<char>('0' + sequence % 10);
      sequence /= 10;
    }
    return std::string(text, kSequenceWidth);
  }
  static bool OrderBefore(const char* a, const char* b) { return std::memcmp(a, b, kOrderLength) < 0; }
  // Moves the rows that can no longer change to a run of the temporary
  // file; they stay in memory when it cannot be written.
  void Spill() {
    if (!stored_.usable()) return;
    std::vector<std::unique_ptr<char[]>> stored;
    stored.reserve(loose_.size());
    for (const Entry& e : loose_) {
      const std::string order = Reference(e.row.get()) + Sequence(e.sequence);
      stored.push_back(std::make_unique_for_overwrite<char[]>(kStoredLength));
      std::memcpy(stored.back().get(), order.data(), kOrderLength);
      std::memcpy(stored.back().get() + kOrderLength, e.row.get() + kWkTran, kStoredPart);
    }
    std::vector<const char*> run;
    run.reserve(stored.size());
    for (const auto& s : stored) run.push_back(s.get());
    std::sort(run.begin(), run.end(), &OrderBefore);
    if (!stored_.Write(run)) return;
    g_rows_moved += loose_.size();
    loose_.clear();
  }
  std::vector<Entry> pinned_;  // rows later lines add to
  std::vector<Entry> loose_;   // rows that no longer change, not yet stored
  // Every summary key made: the index of its row in pinned_, or -1.
  std::unordered_map<std::string, long> keys_;
  size_t count_ = 0;
  SpillRuns stored_{kStoredLength, &OrderBefore};
};

// The tables the routine keeps open from one posting file to the next when
// its caller posts many files in one run (nl_post_keep_tables). Each cell
// goes back to -1 when its handle closes; the run's close-all closes them.
struct KeptTables {
  bool on = false;
  std::string nl_dir, ce_dir;  // the directories the handles were opened in
  int cencur = -1, intco = -1, nltran = -1;
  nl_valid_ctx ctx{};  // the nominal tables' context; its handles are the cells below
  int mast = -1, code = -1, acc = -1, cost = -1;
};
KeptTables g_kept;

int ForgetKeptHandle(void* cell) {
  *static_cast<int*>(cell) = -1;
  return 0;
}

// Keeps `handle` (>= 0) in `cell` until it closes.
void KeepHandle(int* cell, int handle) {
  *cell = handle;
  if (handle >= 0) fw::onclose(handle, &ForgetKeptHandle, cell, 0);
}

void CloseKept(int* cell) {
  if (*cell >= 0) fw::dbi_close(*cell);
  *cell = -1;
}

void CloseAllKept() {
  for (int* cell : {&g_kept.cencur, &g_kept.intco, &g_kept.nltran, &g_kept.mast, &g_kept.code,
                    &g_kept.acc, &g_kept.cost}) {
    CloseKept(cell);
  }
}

void ForgetKeptTables() {
  g_kept.on = false;
  g_kept.nl_dir.clear();
  g_kept.ce_dir.clear();
  for (int* cell : {&g_kept.cencur, &g_kept.intco, &g_kept.nltran, &g_kept.mast, &g_kept.code,
                    &g_kept.acc, &g_kept.cost}) {
    *cell = -1;
  }
}
const fw::RunStateReset kForgetKeptTables(&ForgetKeptTables);

// The last currency and currency type found in a company's currency
// tables. Nothing in a run writes those tables, so a currency found stays
// found for the run, file after file.
struct KnownCurrency {
  std::string table;  // the company and its currency directory
  std::string currency, curr_type;
};
KnownCurrency g_known;

void ForgetKnownCurrency() { g_known = KnownCurrency{}; }
const fw::RunStateReset kForgetKnownCurrency(&ForgetKnownCurrency);

// Why a run ended badly, and what the failure path does. kTablesMissing is
// reported as kQuiet but leaves the journal's inter-company pages alone: the
// run failed before it could know them.
enum class Failure {
  kNone,
  kFileMissing,
  kQuiet,
  kTablesMissing,
  kTables,
  kPath,
  kNltran,
  kBalances
};

class Run {
 public:
  Run(const char* file, const char* journal, const char* kind)
      : given_(file ? file : ""), journal_(journal ? journal : ""), kind_(kind ? kind : "") {}
  int Execute();

 private:
  // Set-up and the phases.
  bool SetUp();
  bool Validate();
  bool Round();
  bool PostPhase();
  void End();
  int FailRun(Failure failure, const std::string& message);
  int OpenTable(int* kept, const std::string& path, int mode);
  void OpenNominalTables();

  // Lines.
  bool ReadLine(char* dest) {
    return post_read_line(in_list_ && !split_, file_, dest, &first_read_, list_);
  }
  void RewindFile();

  // Validation of one line and one posting.
  bool ValidateLine(const char* line, bool* stop);
  void SubLedgerBase(Posting* p);
  // `known_row`: the row of `code` the line has just read through ctx_
  // (ReadMaster), or null.
  void ComputeRept(Posting* p, const std::string& code, const char* known_row);
  // Distributes `p` over the targets of its short code's rows (in key
  // order); false when their percentages do not reach 100. The rows are a
  // copy: the distribution reads other codes meanwhile.
  bool ShortCode(Posting* p, std::vector<std::string> rows);
  // `known_row`: the row of p.code the line has just read through ctx_
  // (ReadMaster), or null.
  void ProcCode(const Posting& p, const char* known_row = nullptr);
  void BuildKeys(const Posting& p, const std::string& code, char* tran, char* summary);
  void ReptBalanceAdd(const std::string& code, double rept);
  bool ReadMaster(const std::string& code, char* row);

  // Posting phase.
  bool PostLine(char* work_row);
  bool NlUpdate(const std::string& code, double b, double r, int p);
  bool AccUpdate(const std::string& code, double b, double r, int p);
  bool ReadLocked(int handle, const std::string& code, char* row, int length, const char* msg);

  // Reporting.
  void ErrLine(const std::string& message);
  void WarnLine(const std::string& message);
  void Distribution();
  void DeleteIntercompany();

  std::string given_, journal_, kind_;
  bool vote_ = false;   // kind "V": the vote ledger's company
  int vote_keys_ = -1;  // its system-key table
  char vote_company_[16] = "";
  std::string name_;  // the file posted: the given one or the inter-company copy
  std::string copy_;  // the inter-company copy, when one was made
  bool split_ = false;
  FILE* file_ = nullptr;
  bool in_list_ = false;
  llist* list_ = nullptr;
  int first_read_ = 1;
  int mode_ = 0;
  FILE* debug_ = nullptr;
  bool dist_ = true;
  double total_ = 0;
  bool refused_ = false;
  bool text_stamped_ = false;  // the run's general-text stamp of its first reference is done
  int log_ = -1;
  int sysdir_ = -1;
  int cencur_ = -1;
  // The last currency and currency type found in the currency tables: the
  // run's (g_known) for the company's own tables, else this file's.
  KnownCurrency own_known_;
  KnownCurrency* known_ = &own_known_;
  int intco_ = -1;
  int nltran_ = -1;
  // The run's postings, summarised: rows of kNlWorkRowLength bytes (the
  // summary key, the transaction row, its currency record and the extra
  // columns) in the order they were made, and the first row of each summary
  // key. Kept in memory and the run's temporary file: nothing outside the
  // run reads them.
  WorkRows work_;
  nl_valid_ctx ctx_{};
  // The answers of the validation's access checks, kept for this file:
  // nothing the routine does changes the user's rights or the security
  // scheme.
  nl_access_answers answers_;
  // The account rows ReadMaster reads are those nl_amount_to_acc reads
  // (the company's own nominal directory, through the run's memory): a
  // line hands the row it has read on instead of having it read again.
  bool acc_rows_shared_ = false;
  bool ctx_open_ = false;
  bool keep_ = false;      // the tables stay open for the next file (g_kept)
  bool ctx_kept_ = false;  // ctx_'s handles are g_kept's
  PostingHeader header_;
  std::string last_line_;
  // System keys of the run.
  std::string nl_dir_, ce_dir_, base_, company_base_, curr_type_, round_acc_, work_dd_;
  double round_tol_ = 0;
  bool rept_check_ = false, multi_ = false, post_zero_ = false;
  int period_ = 0, localdec_ = 2, short_dec_ = 2;
  std::string year_, nlperiod_;
  int code_widths_[5] = {}, cc_widths_[5] = {}, acc_widths_[5] = {};
  int acc_start_ = 0, acc_length_ = 0;
  // Read once per file from the system keys: where the account part of a
  // code starts in a transaction row, whether there is a cost-centre
  // structure, and whether an account without a currency of its own takes
  // the base amount as its account-currency amount.
  int account_part_start_ = 0;
  bool has_cc_structure_ = false;
  bool acc_base_only_ = false;
  // Lists.
  llist balances_, code_types_, rept_;
  int period_flags_[kNlPeriods] = {};
  bool touched_p_ = false, touched_y_ = false, touched_a_ = false;
  int seq_count_ = 0, group_count_ = 0;
  // The transactions of each kind the posting will write (the ledger's own
  // numbering), counted before it so that their numbers are reserved first.
  int pre_seq_ = 0, pre_group_ = 0;
  void CountRow(const char* work_row, bool group);
  char row_flag_ = 0;  // how the row posted last is numbered (mode 1)
  std::string seq_next_, group_next_;
  std::string home_;
  std::string header_line_;
  // The account row and work row of the posting ProcCode is making.
  std::vector<char> mast_row_, work_row_;
  // The posting flag of each code a row of this file was made for, as its
  // validation read it: the posting phase numbers a row by it instead of
  // reading the code again (nothing the routine writes changes a flag).
  std::unordered_map<std::string, char> posting_flags_;
  // Whether `code` (the code of a transaction row, trailing blanks
  // removed) posts as a group: its posting flag "G".
  bool PostsAsGroup(const std::string& code);
};

// ---------------------------------------------------------------------------
// Reporting

// Prints a section of the run log's form (made current again first).
#define PRINT_LOG(...)                     \
  do {                                     \
    if (log_ >= 0) {                       \
      fw::useprint("sys_form", 0);         \
      fw::printfld(__VA_ARGS__, nullptr);  \
    }                                      \
  } while (0)

void Run::ErrLine(const std::string& message) {
  PRINT_LOG("err_line", "errmess", message.c_str(), "failed_time", fw::Getsystime(),
            "failed_date", fw::Getsysdate());
}

void Run::WarnLine(const std::string& message) {
  PRINT_LOG("warn_line", "warmess", message.c_str(), "warn_time", fw::Getsystime(), "warn_date",
            fw::Getsysdate());
}

void Run::Distribution() {
  FILE* in = posting_file_open(given_.c_str());
  if (in == nullptr) return;
  PRINT_LOG("dist_heading", "file", given_.c_str());
  char line[kPostLineSize];
  bool first = true;
  int dummy = 0;
  while (post_read_line(false, in, line, &dummy, nullptr)) {
    const bool header = first && std::strncmp(line, "HEADER", 6) == 0;
    first = false;
    if (header) continue;
    if (using_da0659() && is_emu_line(line)) continue;
    if (using_da0838_or_0789() && std::strncmp(line, "0838", 4) == 0) continue;
    const std::string year(1, header_.year_ind);
    PRINT_LOG("distribution", "nlcode", post_col(line, 1, 16).c_str(), "journal_no",
              post_col(line, 17, 10).c_str(), "journal_date", post_col(line, 27, 8).c_str(),
              "journal_desc", post_col(line, 35, 20).c_str(), "journal_value",
              post_col(line, 55, 20).c_str(), "journal_rept", post_col(line, 120, 20).c_str(),
              "journal_tran", post_col(line, 100, 20).c_str(), "future_period", year.c_str(),
              "origin", post_col(line, 94, 2).c_str(), "period_to", post_col(line, 96, 2).c_str(),
              "period_from", post_col(line, 98, 2).c_str());
  }
  fw::tclose(in);
}

void Run::DeleteIntercompany() {
  nl_delete_intercompany_pages(vote_ ? nl_dir_ : std::string(nl_files_dd()), journal_);
}

// ---------------------------------------------------------------------------
// Failure and end

int Run::FailRun(Failure failure, const std::string& message) {
  if (failure == Failure::kFileMissing) {
    fw::fpopmsg("posting_file_missing", given_.c_str(), nullptr);
    ErrLine(message);
  } else if (failure == Failure::kQuiet || failure == Failure::kTablesMissing) {
    fw::fpopmsg("message_text", message.c_str(), nullptr);
  } else if (failure == Failure::kTables || failure == Failure::kNltran) {
    fw::fpopmsg("message_text", message.c_str(), nullptr);
    ErrLine(message);
    if (dist_) Distribution();
  } else if (failure == Failure::kPath) {
    if (!refused_ || message != fw::fmsg("accounts_missing", nullptr)) ErrLine(message);
    fw::fpopmsg("nl_posting_failed", nullptr);
    if (header_.journal_on_fail == 'Y') {
      char journal[16] = "";
      const bool target = vote_ && vote_company_[0] != '\0';
      if (target) nl_target_company(vote_company_, 1);
      const int made = nl_create_journal(given_.c_str(), journal);
      if (target) nl_target_company(vote_company_, 2);
      if (made == 0) {
        std::string text = fw::fmsg("journal_created", journal, nullptr);
        fw::fpopmsg("journal_created", journal, nullptr);
        PRINT_LOG("create_journal", "jrn_message", text.c_str());
        dist_ = false;
      } else {
        std::string text = fw::fmsg("cannot_create_jrn", nullptr);
        fw::fpopmsg("cannot_create_jrn", nullptr);
        PRINT_LOG("create_journal", "jrn_message", text.c_str());
      }
    }
    if (dist_) Distribution();
  } else if (failure == Failure::kBalances) {
    ErrLine(message);
    if (touched_p_ || touched_y_ || touched_a_) PRINT_LOG("restore_backup", "file", given_.c_str());
    fw::fpopmsg("nl_posting_failed", nullptr);
    if (dist_) Distribution();
  }
  if ((multi_ && failure != Failure::kTablesMissing) || failure == Failure::kFileMissing) {
    DeleteIntercompany();
  }
  End();
  return -1;
}

void Run::End() {
  if (ctx_open_ && !ctx_kept_) nl_files_close(&ctx_);
  ctx_open_ = ctx_kept_ = false;
  if (!keep_) {
    if (intco_ >= 0) fw::dbi_close(intco_);
    if (cencur_ >= 0) fw::dbi_close(cencur_);
    if (nltran_ >= 0) fw::dbi_close(nltran_);
  }
  intco_ = cencur_ = nltran_ = -1;
  work_.Clear();
  if (file_) fw::tclose(file_);
  file_ = nullptr;
  if (in_list_) {
    if (debug_ && list_) conlist_dump(list_);
    conlist_registry(kConlistRemove, kConlistByName, nullptr, nullptr, given_.c_str(), nullptr);
    in_list_ = false;
  }
  if (!copy_.empty() && !debug_) fw::tremove(copy_.c_str());
  ll_close(&balances_);
  ll_close(&code_types_);
  ll_close(&rept_);
  if (log_ >= 0) fw::sysclose(log_);
  log_ = -1;
  if (debug_) fw::tclose(debug_);
  debug_ = nullptr;
  if (vote_keys_ >= 0) fw::dbi_close(vote_keys_);
  vote_keys_ = -1;
  g_keys = -1;
}

// ---------------------------------------------------------------------------
// Set-up

// Opens the table at `path` with `mode`; when the run keeps its tables, the
// handle kept in *kept (opened and kept first when it has none).
int Run::OpenTable(int* kept, const std::string& path, int mode) {
  if (!keep_) return AOpen(path.c_str(), nullptr, mode, nullptr, 1, 0);
  if (*kept < 0) KeepHandle(kept, AOpen(path.c_str(), nullptr, mode, nullptr, 1, 0));
  return *kept;
}

// The nominal tables of the validation into ctx_: opened for this file, or
// the ones kept from an earlier file of the run. They are kept only when
// every one of them opened.
void Run::OpenNominalTables() {
  ctx_open_ = true;
  if (keep_ && g_kept.mast >= 0 && g_kept.code >= 0 && g_kept.acc >= 0 && g_kept.cost >= 0) {
    ctx_ = g_kept.ctx;
    ctx_.mast_handle = g_kept.mast;
    ctx_.code_handle = g_kept.code;
    ctx_.acc_handle = g_kept.acc;
    ctx_.cost_handle = g_kept.cost;
    ctx_.answers = &answers_;
    ctx_kept_ = true;
    return;
  }
  for (int* cell : {&g_kept.mast, &g_kept.code, &g_kept.acc, &g_kept.cost}) {
    if (keep_) CloseKept(cell);
  }
  nl_files_open(sysdir_, &ctx_, 0);
  // The company's own codes are read through the run's memory: the
  // posting reads every line's account and short code, file after file.
  ctx_.remember = vote_ ? 0 : 1;
  ctx_.answers = &answers_;
  if (!keep_ || ctx_.mast_handle < 0 || ctx_.code_handle < 0 || ctx_.acc_handle < 0 ||
      ctx_.cost_handle < 0) {
    return;
  }
  g_kept.ctx = ctx_;
  KeepHandle(&g_kept.mast, ctx_.mast_handle);
  KeepHandle(&g_kept.code, ctx_.code_handle);
  KeepHandle(&g_kept.acc, ctx_.acc_handle);
  KeepHandle(&g_kept.cost, ctx_.cost_handle);
  ctx_kept_ = true;
}

void Run::RewindFile() {
  std::rewind(file_);
  first_read_ = 1;
  char line[kPostLineSize];
  long start = std::ftell(file_);
  if (std::fgets(line, sizeof line, file_) == nullptr || std::strncmp(line, "HEADER", 6) != 0) {
    std::fseek(file_, start, SEEK_SET);
  }
}

bool Run::SetUp() {
  vote_ = !kind_.empty() && kind_[0] == 'V';
  // The vote ledger's company is posted row by row through its own
  // counters, whatever the current company is.
  if (using_master_db() && !vote_) {
    nl_balance_list_create(&balances_);
    mode_ = Yes("CONNLDISCR") ? 2 : 1;
    if (mode_ == 2) {
      code_types_.record_size = 19;
      code_types_.key0_rule = 'U';
      code_types_.key_count = 1;
      code_types_.key_length[0] = 18;
      ll_create(&code_types_);
    }
  }
  const char* debug = std::getenv("DEBUG");
  if (debug && debug[0] == 'Y') debug_ = fw::topen("NL.debug", "w");
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  log_ = fw::sysopen();
  if (log_ >= 0) fw::useprint("sys_form", log_);
  PRINT_LOG("integration", "posting_time", fw::Getsystime(), "posting_date", fw::Getsysdate());
  if (vote_) {
    // Every key of the run, and the tables they name, are the vote ledger's.
    vote_keys_ = vl_open_sysdir(vote_company_);
    if (vote_keys_ < 0) {
      FailRun(Failure::kQuiet, fw::fmsg("vote_company_missing", Key("VLFILESDD").c_str(), nullptr));
      return false;
    }
    g_keys = vote_keys_;
  }
  nl_dir_ = Key("NLFILESDD");
  ce_dir_ = Key("CEFILESDD");
  base_ = Key("NLBASECURR");
  curr_type_ = Key("NLCURRTYPE");
  round_acc_ = Key("NLROUNDACC");
  round_tol_ = std::atof(Key("NLROUNDTOL").c_str());
  rept_check_ = Yes("NLREPTBAL");
  post_zero_ = Yes("NLPOSTZERO");
  short_dec_ = 2;
  if (using_da0243()) {
    short_dec_ = std::atoi(Key("NLSHORTDEC").c_str());
    if (short_dec_ == 0) short_dec_ = 2;
  }
  name_ = given_;
  if (Trim(given_).empty() || (file_ = posting_file_open(given_.c_str())) == nullptr) {
    FailRun(Failure::kFileMissing, fw::fmsg("posting_file_missing", given_.c_str(), nullptr));
    return false;
  }
  int active = 0;
  list_ = conlist_registry(kConlistFind, kConlistByName, file_, nullptr, given_.c_str(), &active);
  in_list_ = active != 0 && list_ != nullptr;
  const std::string codestr = Key("NLCODESTR"), ccstr = Key("NLCCSTR");
  nl_codestr_parse(codestr.c_str(), code_widths_);
  nl_codestr_parse(ccstr.c_str(), cc_widths_);
  has_cc_structure_ = !ccstr.empty();
  account_part_start_ = codestr_length(ccstr.c_str());
  if (account_part_start_ >= 1 && account_part_start_ != codestr_length(codestr.c_str())) {
    ++account_part_start_;
  }
  acc_base_only_ = Yes("NLMULTFOR") || Key("NLFORCURR").empty();
  nl_codestr_parse(Key("NLACSTR").c_str(), acc_widths_);
  int cc_length = 0;
  for (int i = 0; i < 4 && cc_widths_[i] > 0; ++i) cc_length += cc_widths_[i] + (i ? 1 : 0);
  acc_start_ = cc_length ? cc_length + 1 : 0;
  for (int i = 0; i < 4 && acc_widths_[i] > 0; ++i) acc_length_ += acc_widths_[i] + (i ? 1 : 0);
  nlperiod_ = Key("NLPERIOD");
  period_ = std::atoi(nlperiod_.c_str());
  work_dd_ = Key("WORKDD");
  const bool adj_open = Yes("NLADJOPEN");
  const std::string localdec = Key("LOCALDEC");
  localdec_ = localdec.empty() ? 2 : std::atoi(localdec.c_str());
  year_ = Key("NLYEAR");
  std::string multi = Key("NLMULTI");
  for (char& c : multi) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  multi_ = multi == "YES";
  if (using_da0829() && nlperiod_ != Key("LASTPERIOD") && adj_open && !Trim(journal_).empty()) {
    const int handle =
        AOpen((nl_dir_ + "nljrn.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    std::vector<char> page(kNljrnRowLength);
    char key[kJrKeyLength + 1];
    nljrn_page_key(journal_.c_str(), 0, key);
    if (handle >= 0 && nljrn_read(handle, fw::kReadDirect, key, 0, page.data()) &&
        page[static_cast<size_t>(nl_journal_layout(false).year_ind)] == 'B') {
      char yy[8];
      std::snprintf(yy, sizeof yy, "%02d", yy_add(std::atoi(year_.c_str()), -1));
      year_ = yy;
    }
    if (handle >= 0) fw::dbi_close(handle);
  }
  company_base_ = Key("BASECURR");
  if (company_base_.empty()) company_base_ = base_;
  // The kind of file shows in its name, not in the directory before it.
  const std::string base_name = given_.substr(given_.find_last_of('/') + 1);
  dist_ = base_name.compare(0, 5, "slnlP") != 0 && base_name.compare(0, 5, "plnlP") != 0;
  // The vote ledger's company is another company's tables: opened per file.
  keep_ = g_kept.on && !vote_;
  if (keep_ && (g_kept.nl_dir != nl_dir_ || g_kept.ce_dir != ce_dir_)) {
    CloseAllKept();
    g_kept.nl_dir = nl_dir_;
    g_kept.ce_dir = ce_dir_;
  }
  if (!using_da0848()) {
    cencur_ = OpenTable(&g_kept.cencur, ce_dir_ + "cencur.m", fw::kOpenRead);
    if (cencur_ < 0) {
      FailRun(Failure::kTablesMissing, fw::fmsg("currency_file_error", nullptr));
      return false;
    }
  }
  if (!vote_) {
    std::string table = fw::company_dir() + '\n' + ce_dir_ + (using_da0848() ? "\n1" : "\n0");
    if (g_known.table != table) {
      g_known = KnownCurrency{};
      g_known.table = std::move(table);
    }
    known_ = &g_known;
  }
  sysdir_ = vote_ ? vote_keys_ : file_handle(0, 2);
  OpenNominalTables();
  acc_rows_shared_ =
      !vote_ && ctx_.remember && TrimRight(ctx_.nl_dir) == Key("NLFILESDD");
  if (ctx_.code_handle < 0) {
    FailRun(Failure::kTablesMissing, fw::fmsg("shcode_file_not_found", nullptr));
    return false;
  }
  if (multi_) {
    intco_ = OpenTable(&g_kept.intco, nl_dir_ + "nlintco.m", fw::kOpenRead);
    if (intco_ < 0) {
      FailRun(Failure::kTables, fw::fmsg("intcom_file_err", nullptr));
      return false;
    }
  }
  if (ctx_.mast_handle < 0) {
    FailRun(Failure::kTables, fw::fmsg("nl_not_found", nullptr));
    return false;
  }
  if (ctx_.acc_handle < 0) {
    FailRun(Failure::kTables, fw::fmsg("acc_file_not_found", nullptr));
    return false;
  }
  char line[kPostLineSize] = "";
  long start = std::ftell(file_);
  if (std::fgets(line, sizeof line, file_) != nullptr && std::strncmp(line, "HEADER", 6) == 0) {
    header_ = posting_header_parse(line);
    header_line_ = line;
  } else {
    std::fseek(file_, start, SEEK_SET);
    header_ = posting_header_defaults();
  }
  if (header_.year_ind == 'A' && !adj_open) {
    FailRun(Failure::kQuiet, fw::fmsg("cannot_post_adjm", nullptr));
    return false;
  }
  if (rept_check_) {
    rept_.record_size = 28;
    rept_.key0_rule = 'U';
    rept_.key_count = 1;
    rept_.key_length[0] = 19;
    ll_create(&rept_);
  }
  ctx_.no_create = 1;
  ctx_.short_codes = 0;
  ctx_.direct_only = 0;
  if (multi_) {
    char first[kPostLineSize] = "";
    ReadLine(first);
    RewindFile();
    if (first[0] != '\0' && post_col(first, 94, 1) != "N") {
      std::string message;
      const std::string copy_name = work_dd_ + "epst" + std::to_string(fw::uniqueno()) + ".t";
      auto reader = [this](char* dest) { return ReadLine(dest); };
      if (!ic_split_file(reader, header_line_, copy_name.c_str(), intco_, ctx_.code_handle, &message,
                         &home_)) {
        fw::tremove(copy_name.c_str());
        FailRun(Failure::kPath, message);
        return false;
      }
      copy_ = copy_name;
      fw::tclose(file_);
      file_ = fw::topen(copy_.c_str(), "r");
      split_ = true;
      RewindFile();
    } else if (first[0] != '\0') {
      home_ = ic_code_of(first, ctx_.code_handle);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Validation phase

bool Run::ReadMaster(const std::string& code, char* row) {
  char key[kCodeWidth + 2];
  ff::CopyMax(key, sizeof key, code.c_str(), 16);
  return nl_mast_read(&ctx_, key, row);
}

void Run::SubLedgerBase(Posting* p) {
  if (p->currency == base_) {
    p->base = p->trans;
    p->rate = 1;
    p->rate_op = "*";
    if (using_da0659()) {
      p->conv.base_rate1 = 1;
      p->conv.base_rate2 = 0;
      std::snprintf(p->conv.base_op1, 2, "*");
      p->conv.base_op2[0] = '\0';
    }
    return;
  }
  if (company_base_ == base_) return;
  int found;
  if (using_da0659()) {
    found = cur_conv_get(base_.c_str(), p->currency.c_str(), p->curr_type.c_str(),
                         p->rate_year.c_str(), p->period.c_str(), p->date.c_str(), nullptr, 0, 0);
    found = found == 0 ? 0 : -1;
  } else {
    found = cur_rate_lookup(base_.c_str(), p->rate_year.c_str(), p->currency.c_str(),
                            p->curr_type.c_str(), p->period.c_str(), p->date.c_str(), nullptr);
  }
  if (found == -1 || found == -3) {
    p->base = p->trans;
    p->rate = 1;
    p->rate_op = "*";
    WarnLine(fw::fmsg("rate_warning", p->rate_year.c_str(), p->currency.c_str(),
                      p->curr_type.c_str(), nullptr));
    return;
  }
  if (using_da0659()) {
    cur_conv* record = cur_conv_last();
    p->base = cur_convert(p->trans, record, -1);
    p->conv.base_rate1 = record->rate1;
    p->conv.base_rate2 = record->rate2;
    ff::Copy(p->conv.base_op1, 2, record->op1);
    ff::Copy(p->conv.base_op2, 2, record->op2);
    p->rate = cur_effective_rate(record);
    p->rate_op = cur_effective_op(record);
  } else {
    const cur_rate_rec* rate = cur_rate_last();
    double r = Zero6(rate->rate) ? 1 : rate->rate;
    p->base = fw::veskround(rate->op[0] == '/' ? p->trans / r : p->trans * r,
                            curr_decimals(base_.c_str()));
  }
}

// The account-currency amount of a posting to `code` when the writer left it
// 0, with the posting's account-currency conversion.
void Run::ComputeRept(Posting* p, const std::string& code, const char* known_row) {
  double amount = 0;
  char acc_currency[4] = "";
  // nl_amount_to_acc reads another company's tables while one is the target,
  // and the current company's while the vote ledger's company is posted: that
  // run takes the account's row from the vote ledger's company (read here
  // when the line made the account; an account not there has no currency to
  // convert to).
  std::vector<char> vote_row;
  if (vote_ && known_row == nullptr) {
    vote_row.resize(kNlMastRowLength);
    if (ReadMaster(code, vote_row.data())) known_row = vote_row.data();
  }
  const bool own_row =
      known_row != nullptr && ((acc_rows_shared_ && file_company()[0] == '\0') || vote_);
  const int result =
      own_row ? nl_amount_to_acc_row(&amount, p->trans, p->base, p->currency.c_str(), known_row,
                                     p->rate_year.c_str(), p->curr_type.c_str(),
                                     p->period.c_str(), p->date.c_str(), acc_currency)
      : vote_ ? -1
              : nl_amount_to_acc(&amount, p->trans, p->base, p->currency.c_str(), code.c_str(),
                                 p->rate_year.c_str(), p->curr_type.c_str(), p->period.c_str(),
                                 p->date.c_str(), acc_currency);
  if (result < 0) {
    p->rept = p->base;
    if (using_da0659()) {
      p->conv.rep_rate1 = 1;
      p->conv.rep_rate2 = 0;
      ff::Copy(p->conv.rep_op1, 2, "*");
      p->conv.rep_op2[0] = '\0';
    }
    return;
  }
  p->rept = amount;
  if (using_da0659()) {
    if (p->currency != acc_currency) {
      const cur_conv* record = cur_conv_last();
      p->conv.rep_rate1 = record->rate1;
      p->conv.rep_rate2 = record->rate2;
      ff::Copy(p->conv.rep_op1, 2, record->op1);
      ff::Copy(p->conv.rep_op2, 2, record->op2);
    } else {
      p->conv.rep_rate1 = p->conv.base_rate1;
      p->conv.rep_rate2 = p->conv.base_rate2;
      std::memcpy(p->conv.rep_op1, p->conv.base_op1, 2);
      std::memcpy(p->conv.rep_op2, p->conv.base_op2, 2);
    }
  }
}

bool Run::ValidateLine(const char* line, bool* stop) {
  Posting p;
  p.line = line;
  // The switch is asked once a line.
  const bool two_rates = using_da0659() != 0;
  if (two_rates) {
    char emu[kPostLineSize];
    if (!ReadLine(emu) || !is_emu_line(emu)) {
      FailRun(Failure::kPath, fw::fmsg("emu_line_missing", nullptr));
      *stop = true;
      return false;
    }
    p.conv.base_rate1 = post_amount(emu, 5, 20);
    p.conv.base_rate2 = post_amount(emu, 25, 20);
    ff::Copy(p.conv.base_op1, 2, post_col(emu, 45, 1).c_str());
    ff::Copy(p.conv.base_op2, 2, post_field(emu, 46, 1).c_str());
    p.conv.rep_rate1 = post_amount(emu, 47, 20);
    p.conv.rep_rate2 = post_amount(emu, 67, 20);
    ff::Copy(p.conv.rep_op1, 2, post_field(emu, 87, 1).c_str());
    ff::Copy(p.conv.rep_op2, 2, post_field(emu, 88, 1).c_str());
  }
  const std::string origin = post_col(line, 94, 2);
  if (using_da0838_or_0789() && origin == "PI") {
    char extra[kPostLineSize];
    if (!ReadLine(extra) || std::strncmp(extra, "0838", 4) != 0) {
      FailRun(Failure::kPath, fw::fmsg("0838_line_missing", nullptr));
      *stop = true;
      return false;
    }
    ff::Copy(p.conv.ref0838, sizeof p.conv.ref0838, post_col(extra, 5, 10).c_str());
    ff::Copy(p.conv.value0838, sizeof p.conv.value0838, post_col(extra, 15, 8).c_str());
  }
  p.currency = post_field(line, 148, 3);
  p.curr_type = post_field(line, 151, 2);
  if (p.curr_type.empty()) p.curr_type = curr_type_;
  p.base = post_amount(line, 55, 20);
  p.trans = post_amount(line, 100, 20);
  p.rept = post_amount(line, 120, 20);
  const bool sub_ledger = !origin.empty() && std::strchr("SPCF", origin[0]) != nullptr;
  std::string source = sub_ledger ? company_base_ : base_;
  if (p.currency.empty()) p.currency = source;
  if (two_rates) {
    cur_conv_set(p.currency.c_str(), source.c_str(), p.conv.base_rate1, p.conv.base_op1,
                 p.conv.base_rate2, p.conv.base_op2, "", nullptr, 0, 0);
    p.rate = cur_effective_rate(cur_conv_last());
    p.rate_op = cur_effective_op(cur_conv_last());
  } else {
    p.rate = post_amount(line, 153, 20);
    p.rate_op = post_col(line, 174, 1);
  }
  p.date = intphase_check() ? post_col(line, 140, 8) : post_col(line, 27, 8);
  p.period = post_field(line, 96, 2);
  if (p.period.empty()) p.period = nlperiod_;
  const int rate_period = std::atoi(p.period.c_str());
  ff::Int(&p.rate_year,
          rate_period >= period_ ? std::atoi(year_.c_str()) : yy_add(std::atoi(year_.c_str()), 1),
          2, true);
  if (sub_ledger) SubLedgerBase(&p);
  p.code = TrimRight(post_col(line, 1, 16));
  // The currency and its type must exist. Nothing in a run changes the
  // currency tables, so each code is looked up once per run.
  cencur_row currency_row;
  if (p.currency.empty() || p.currency != known_->currency) {
    char currency_code[kCurrCodeSize];
    ff::Copy(currency_code, sizeof currency_code, p.currency.c_str());
    if (!ce_curr_read(cencur_, currency_code, &currency_row)) {
      FailRun(Failure::kPath, fw::fmsg("currcode_missing", p.currency.c_str(), nullptr));
      *stop = true;
      return false;
    }
    known_->currency = p.currency;
  }
  if (p.curr_type.empty() || p.curr_type != known_->curr_type) {
    if (!ce_currtype_read(cencur_, p.curr_type.c_str(), &currency_row)) {
      FailRun(Failure::kPath, fw::fmsg("currtype_missing", p.curr_type.c_str(), nullptr));
      *stop = true;
      return false;
    }
    known_->curr_type = p.curr_type;
  }
  p.rate_kind = post_col(line, 173, 1);
  // A short code?
  if (!p.code.empty() && p.code.size() <= kShortCodeWidth) {
    const std::vector<std::string>& rows = nl_short_code_rows(&ctx_, p.code.c_str());
    if (!rows.empty()) {
      if (!ShortCode(&p, rows)) {
        FailRun(Failure::kPath, fw::fmsg("post_code_err", p.code.c_str(), nullptr));
        *stop = true;
        return false;
      }
      return true;
    }
  }
  std::vector<char> row(kNlMastRowLength);
  // The row read is handed to the later steps of the line; an account made
  // here is read again by them.
  const bool read = ReadMaster(p.code, row.data());
  if (!read) {
    char currency[kNlCurrencySize];
    nl_account_get_or_create(p.code.c_str(), ctx_.cc_length, ctx_.acc_length, code_widths_,
                             nl_dir_.c_str(), currency);
  }
  const char* known = read ? row.data() : nullptr;
  if (p.rate_kind == "X") {
    p.rate_kind = "O";
    p.trans = 0;
  } else if (Zero6(p.rept)) {
    ComputeRept(&p, p.code, known);
  }
  ProcCode(p, known);
  if (debug_) std::fprintf(debug_, "base is %20.6f\n", p.base);
  return true;
}

bool Run::ShortCode(Posting* p, std::vector<std::string> rows) {
  const int trans_dec = curr_decimals(p->currency.c_str());
  double base_sum = 0, trans_sum = 0, rept_sum = 0, percent_sum = 0;
  double line_rept = 0;
  bool first_target = true;
  for (const std::string& row : rows) {
    for (int t = 0; t < 10; ++t) {
      std::string target = TrimRight(std::string(row.data() + 40 + 18 * t, strnlen(row.data() + 40 + 18 * t, 16)));
      if (target.empty()) continue;
      const double percent = GetDouble(row.data(), 220 + 8 * t);
      Posting share = *p;
      share.code = target;
      share.base = fw::veskround(percent / 100 * p->base, localdec_);
      share.trans = fw::veskround(percent / 100 * p->trans, trans_dec);
      std::vector<char> mast(kNlMastRowLength);
      bool read = ReadMaster(target, mast.data());
      if (!read) {
        char currency[kNlCurrencySize];
        nl_account_get_or_create(target.c_str(), ctx_.cc_length, ctx_.acc_length, code_widths_,
                                 nl_dir_.c_str(), currency);
        read = ReadMaster(target, mast.data());
      }
      const char* known = read ? mast.data() : nullptr;
      share.rept = 0;
      ComputeRept(&share, target, known);
      if (first_target) {
        Posting whole = *p;
        whole.rept = 0;
        ComputeRept(&whole, target, known);
        line_rept = whole.rept;
        first_target = false;
      }
      const std::string acc_currency =
          TrimRight(std::string(mast.data() + kNlmastCcFieldOffset, strnlen(mast.data() + kNlmastCcFieldOffset, 3)));
      const int acc_dec = acc_currency.empty() ? localdec_ : curr_decimals(acc_currency.c_str());
      share.rept = fw::veskround(share.rept, acc_dec);
      percent_sum = fw::veskround(percent_sum + fw::veskround(percent, short_dec_), short_dec_);
      if (std::fabs(percent_sum - 100) < 1e-9) {
        share.base = fw::veskround(p->base - base_sum, localdec_);
        share.rept = fw::veskround(line_rept - rept_sum, acc_dec);
        share.trans = fw::veskround(p->trans - trans_sum, trans_dec);
      } else {
        base_sum += share.base;
        trans_sum += share.trans;
        rept_sum += share.rept;
      }
      ProcCode(share, known);
      if (debug_) std::fprintf(debug_, "base is %20.6f\n", share.base);
      if (std::fabs(percent_sum - 100) < 1e-9) return true;
    }
  }
  // The rows ran out before the percentages reached 100.
  return false;
}

void Run::BuildKeys(const Posting& p, const std::string& code, char* tran, char* summary) {
  int year = std::atoi(year_.c_str());
  if (header_.year_ind == 'A') year = yy_add(year, -1);
  if (header_.year_ind == 'N') year = yy_add(year, 1);
  const int period = std::atoi(post_col(p.line.c_str(), 96, 2).c_str());
  if (header_.next_year == 'Y' && period < period_) {
    year = yy_add(year, 1);
  }
  // The summary key: code, currency, currency type, rate kind, rate, VAT
  // code and second rate (with switch DA0659 both base rates to 9 places).
  std::string key;
  key.reserve(80);
  const std::string vat_code = post_col(p.line.c_str(), 175, 3);
  ff::Text(&key, code, 16);
  ff::Text(&key, p.currency, 3);
  ff::Text(&key, p.curr_type, 2);
  key += p.rate_kind.empty() ? ' ' : p.rate_kind[0];
  if (using_da0659()) {
    ff::Fixed(&key, p.conv.base_rate1, 9, 20, true);
    ff::Text(&key, vat_code, 3);
    ff::Fixed(&key, p.conv.base_rate2, 9, 20, true);
  } else {
    ff::Fixed(&key, p.rate, 6, 20, true);
    ff::Text(&key, vat_code, 3);
    // ff::Fixed(&key, 0.0, 0, 20, true): "0" and 19 blanks.
    key += '0';
    key.append(19, ' ');
  }
  ff::CopyOut(summary, kWkSummaryKeyLength + 1, key);
  key.clear();
  ff::Int(&key, year, 2, true);
  ff::Text(&key, code, 16);
  ff::Text(&key, post_col(p.line.c_str(), 96, 2), 2, false);
  ff::CopyOut(tran + kTrPostingKey, 21, key);
  char tails[5][kNlCodeTextSize];
  nl_code_tails(code.c_str(), tails[0], tails[1], tails[2], tails[3], tails[4]);
  PutText(tran, kTrCode, 18, tails[0]);
  PutText(tran, 40, 16, tails[1]);
  PutText(tran, 56, 14, tails[2]);
  PutText(tran, 70, 12, tails[3]);
  PutText(tran, 82, 10, tails[4]);
  const int cc = account_part_start_;
  const std::string account = code.size() > static_cast<size_t>(cc) ? code.substr(cc) : "";
  std::string account_part;
  ff::Text(&account_part, account, 16);
  PutText(tran, kTrAccountPart, 17, account_part);
}

void Run::ReptBalanceAdd(const std::string& code, double rept) {
  char record[28] = {};
  std::string company = multi_ ? code.substr(0, code.find('-')) : "";
  std::vector<char> mast(kNlMastRowLength);
  std::string currency;
  if (ReadMaster(code, mast.data())) {
    currency = TrimRight(std::string(mast.data() + kNlmastCcFieldOffset,
                                     strnlen(mast.data() + kNlmastCcFieldOffset, 3)));
  }
  std::snprintf(record, 20, "%-16.16s%-3.3s", company.c_str(), currency.c_str());
  char found[28];
  char key[20];
  std::memcpy(key, record, 20);
  if (ll_read(&rept_, 'D', 0, key, found)) {
    double sum = GetDouble(found, 19) + rept;
    PutDouble(found, 19, sum);
    ll_rewrite(&rept_, found);
  } else {
    PutDouble(record, 19, rept);
    ll_write(&rept_, record);
  }
}

void Run::ProcCode(const Posting& p, const char* known_row) {
  if (!post_zero_ && Zero6(p.base) && Zero6(p.rept)) return;
  const char* line = p.line.c_str();
  // The line's length without its trailing blanks.
  const size_t last = p.line.find_last_not_of(' ');
  const size_t used = last == std::string::npos ? 0 : last + 1;
  const std::string project = used >= 208 ? post_field(line, 208, 20) : "";
  char code[kNlCodeBufferSize];
  ff::Copy(code, sizeof code, p.code.c_str());
  // The rows are the run's, cleared for each posting.
  std::vector<char>& mast = mast_row_;
  mast.assign(kNlMastRowLength, '\0');
  const int result =
      nl_code_validate_known(code, mast.data(), &ctx_, project.c_str(), p.code.c_str(), known_row);
  const std::string origin = post_col(line, 94, 2);
  if (result != 0 && !(result == 10 && origin[0] == 'N')) {
    refused_ = true;
    ErrLine(ctx_.message);
    total_ += p.base;
    return;
  }
  if (nl_vote_suspense_refused(code)) {
    refused_ = true;
    ErrLine(fw::fmsg("no_vl_map", code, nullptr));
    total_ += p.base;
    return;
  }
  const std::string posted = TrimRight(code);
  std::vector<char>& work = work_row_;
  work.assign(kNlWorkRowLength, '\0');
  char* tran = work.data() + kWkTran;
  post_col_copy(tran + kTrReference, 12, line, 17, 10);
  if (intphase_check()) {
    post_col_copy(tran + kTrTransDate, 10, line, 140, 8);
    PutText(tran, kTrBatchRef, 11, header_.batch_ref);
  } else {
    post_col_copy(tran + kTrTransDate, 10, line, 27, 8);
  }
  if (p.description.empty()) {
    post_col_copy(tran + kTrDescription, 22, line, 35, 20);
  } else {
    std::string description;
    ff::Text(&description, p.description, 20);
    PutText(tran, kTrDescription, 22, description);
  }
  post_col_copy(tran + kTrSecondCode, 18, line, 75, 16);
  post_col_copy(tran + kTrVatCode, 4, line, 175, 3);
  PutText(tran, kTrOrigin, 4, origin);
  post_col_copy(tran + kTrPeriodFrom, 4, line, 98, 2);
  PutText(tran, kTrPostingDate, 10, header_.posting_date);
  post_col_copy(tran + kTrLineDate, 10, line, 27, 8);
  PutText(tran, kTrCurrency, 4, p.currency.empty() ? base_ : p.currency);
  PutText(tran, kTrCurrType, 4, p.curr_type.empty() ? curr_type_ : p.curr_type);
  PutText(tran, kTrRateKind, 2, p.rate_kind);
  for (int i = 0; i < 3; ++i) {
    if (used >= 178) {
      post_col_copy(tran + kTrAnalysisA + 12 * i, 12, line, 178 + 10 * i, 10);
    } else {
      PutBlanks(tran, kTrAnalysisA + 12 * i, 10);
    }
  }
  PutBlanks(tran, kTrBlanks1, 24);
  PutBlanks(tran, kTrBlanks2, 24);
  PutText(tran, kTrRateOp, 2, p.rate_op);
  PutDouble(tran, kTrRate, p.rate);
  char group_no[11];
  ff::CopyPad(group_no, sizeof group_no, header_.group_no.c_str(), 10);
  std::memcpy(tran + kTrGroupNo, group_no, 10);
  if (project_installed("DA0583") && origin[0] == 'N' && used >= 249) {
    post_col_copy(work.data() + kWkExtra, 9, line, 248, 8);
  }
  char* summary = work.data() + kWkSummaryKey;
  BuildKeys(p, posted, tran, summary);
  nl_tran_currency_pack(p.conv, work.data() + kWkCurrency);
  const char posting_flag = mast[kNlmastDirectOffset];
  // The posting phase reads the code back from the row: at most 16
  // characters of it.
  if (mode_ != 2 && posted.size() <= kCodeWidth) posting_flags_.try_emplace(posted, posting_flag);
  if (mode_ == 2) {
    char record[19] = {};
    ff::CopyPad(record, 18, posted.c_str(), 16);
    record[17] = posting_flag;
    ll_write_if_new(&code_types_, record);
    if (posting_flag == 'G') {
      ++group_count_;
    } else {
      ++seq_count_;
    }
  }
  if (p.line.size() >= 93 && line[92] == 'Y' && posting_flag == 'N' && !work_.Seen(summary)) {
    WarnLine(fw::fmsg("dir_warning", posted.c_str(), nullptr));
  }
  // The summary key holds the code, and whether a code is summarised is
  // the same for every line of the file: the first row of a summarised key
  // is always one that later lines add to.
  const bool summarise = header_.summarise == 'Y' && mast[124] == 'Y';
  char* existing = summarise ? work_.FindSummarised(summary) : nullptr;
  if (summarise && existing != nullptr) {
    char* old = existing + kWkTran;
    if (std::strncmp(old + kTrReference, tran + kTrReference, 10) != 0) {
      std::string reference = TrimRight(header_.batch_ref);
      if (reference.empty()) reference = Fmt("%2.2s%2.2s", old, old + 18);
      PutText(old, kTrReference, 12, reference);
    }
    PutText(old, kTrDescription, 22, header_.description);
    PutText(old, kTrSecondCode, 18, "");
    PutDouble(old, kTrBaseAmount, GetDouble(old, kTrBaseAmount) + p.base);
    PutDouble(old, kTrBaseCopy, GetDouble(old, kTrBaseAmount));
    PutDouble(old, kTrTransAmount, GetDouble(old, kTrTransAmount) + p.trans);
    PutDouble(old, kTrRepAmount, GetDouble(old, kTrRepAmount) + p.rept);
    PutDouble(old, kTrRepCopy, GetDouble(old, kTrRepAmount));
  } else {
    PutDouble(tran, kTrBaseAmount, p.base);
    PutDouble(tran, kTrBaseCopy, p.base);
    PutDouble(tran, kTrTransAmount, p.trans);
    PutDouble(tran, kTrRepAmount, p.rept);
    PutDouble(tran, kTrRepCopy, p.rept);
    // A row no later line adds to is counted now; the others once the file
    // has been read.
    if (mode_ == 1 && !summarise) CountRow(work.data(), posting_flag == 'G');
    work_.Add(work.data(), summarise);
  }
  total_ += p.base;
  if (rept_check_) ReptBalanceAdd(posted, p.rept);
}

bool Run::Validate() {
  char line[kPostLineSize];
  first_read_ = 1;
  bool stop = false;
  while (ReadLine(line)) {
    last_line_ = line;
    ValidateLine(line, &stop);
    if (stop) return false;
  }
  if (refused_) {
    FailRun(Failure::kPath, fw::fmsg("accounts_missing", nullptr));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Rounding differences

bool Run::Round() {
  const std::string total_text = Trim(Fmt("%20.*f", localdec_, total_));
  const double total = std::atof(total_text.c_str());
  if (total != 0) {
    std::string account = multi_ ? ic_rounding_account(last_line_.c_str(), ctx_.cost_handle,
                                                       round_acc_)
                                 : round_acc_;
    std::string from_acc, to_acc;
    bool linked = true;
    if (multi_) linked = ic_rounding_link(account, home_, intco_, &from_acc, &to_acc);
    if (std::fabs(total) > round_tol_ + 1e-9) {
      FailRun(Failure::kPath, fw::fmsg("unbalanced_entries", total_text.c_str(), nullptr));
      return false;
    }
    if (!linked) {
      FailRun(Failure::kPath, intphase_check()
                                  ? fw::fmsg("interco_round_cos", home_.c_str(), account.c_str(),
                                             nullptr)
                                  : fw::fmsg("interco_round_err", nullptr));
      return false;
    }
    fw::fpopmsg("diff_to_round", nullptr);
    const char* last = last_line_.c_str();
    PostingDetail d;
    d.code = account;
    d.reference = post_col(last, 17, 10);
    d.date = fw::Getsysdate();
    d.description = std::string(fw::fmsg("round_diff", nullptr)).substr(0, 20);
    d.base = -total;
    d.origin = post_col(last, 94, 2);
    d.period = post_col(last, 96, 2);
    d.period_from = post_col(last, 98, 2);
    d.trans = -total;
    d.posting_date = fw::Getsysdate();
    d.currency = base_;
    d.curr_type = curr_type_;
    d.rate = 1;
    Posting p;
    p.line = posting_detail_line(d, true);
    p.line.pop_back();
    p.code = account;
    p.base = p.trans = -total;
    p.currency = base_;
    p.curr_type = curr_type_;
    p.rate = 1;
    p.rate_kind = "O";
    p.rate_op = "*";
    if (using_da0659()) {
      p.conv.base_rate1 = 1;
      std::snprintf(p.conv.base_op1, 2, "*");
    }
    WarnLine(fw::fmsg("round_posted", Fmt("%20.6f", total).c_str(),
                      Trim(account).c_str(), nullptr));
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
  }
  if (!rept_check_) return true;
  char record[28];
  bool first = true;
  std::vector<std::string> entries;
  for (char mode = 'F'; ll_read_k0(&rept_, mode, record); mode = 'N') {
    entries.push_back(std::string(record, sizeof record));
  }
  for (const std::string& entry : entries) {
    const std::string company = TrimRight(entry.substr(0, 16));
    const std::string currency = TrimRight(std::string(entry.c_str() + 16, strnlen(entry.c_str() + 16, 3)));
    const double amount =
        fw::veskround(GetDouble(entry.data(), 19), ce_curr_decimals(cencur_, currency.c_str()));
    if (std::fabs(amount) < 1e-12) continue;
    cencur_row row;
    char code[kCurrCodeSize];
    ff::Copy(code, sizeof code, currency.c_str());
    if (!ce_curr_read(cencur_, code, &row)) {
      FailRun(Failure::kPath, fw::fmsg("invalid_currcode", currency.c_str(), nullptr));
      return false;
    }
    std::string account = Fmt("%-16.16s", row.rounding_account);
    if (multi_) {
      for (size_t i = 0; i < account.size() && i < company.size() && account[i] != '-'; ++i) {
        if (company[i] != ' ') account[i] = company[i];
      }
    }
    account = TrimRight(account);
    std::vector<char> mast(kNlMastRowLength);
    if (!ReadMaster(account, mast.data()) ||
        TrimRight(std::string(mast.data() + kNlmastCcFieldOffset,
                              strnlen(mast.data() + kNlmastCcFieldOffset, 3))) != currency) {
      FailRun(Failure::kPath,
              fw::fmsg("invalid_rept_rnd", account.c_str(), currency.c_str(), nullptr));
      return false;
    }
    std::string from_acc, to_acc;
    bool linked = true;
    if (multi_) linked = ic_rounding_link(account, home_, intco_, &from_acc, &to_acc);
    if (std::fabs(amount) > row.rounding_tolerance + 1e-9) {
      FailRun(Failure::kPath,
              fw::fmsg("unbal_rept_entries", currency.c_str(),
                       Trim(Fmt("%20.*f", localdec_, amount)).c_str(), nullptr));
      return false;
    }
    if (!linked) {
      FailRun(Failure::kPath, intphase_check()
                                  ? fw::fmsg("interco_round_cos", home_.c_str(), account.c_str(),
                                             nullptr)
                                  : fw::fmsg("interco_round_err", nullptr));
      return false;
    }
    if (first) fw::fpopmsg("diff_to_rept_round", nullptr);
    first = false;
    const char* last = last_line_.c_str();
    PostingDetail d;
    d.code = account;
    d.reference = post_col(last, 17, 10);
    d.date = fw::Getsysdate();
    d.description = std::string(fw::fmsg("rept_round_diff", nullptr)).substr(0, 20);
    d.origin = post_col(last, 94, 2);
    d.period = post_col(last, 96, 2);
    d.period_from = post_col(last, 98, 2);
    d.rept = -amount;
    d.posting_date = fw::Getsysdate();
    d.currency = base_;
    d.curr_type = curr_type_;
    d.rate = 1;
    Posting p;
    p.line = posting_detail_line(d, true);
    p.line.pop_back();
    p.code = account;
    p.rept = -amount;
    p.currency = base_;
    p.curr_type = curr_type_;
    p.rate = 1;
    p.rate_kind = "O";
    p.rate_op = "*";
    WarnLine(fw::fmsg("round_posted", Fmt("%20.6f", amount).c_str(), account.c_str(), nullptr));
    ProcCode(p);
    if (multi_ && !from_acc.empty()) {
      Posting from = p;
      from.code = from_acc;
      from.description = fw::fmsg("from_intercompany", nullptr);
      ProcCode(from);
      Posting to = p;
      to.code = to_acc;
      to.rept = -p.rept;
      to.description = fw::fmsg("to_intercompany", nullptr);
      ProcCode(to);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Posting phase

bool Run::ReadLocked(int handle, const std::string& code, char* row, int length,
                     const char* msg) {
  for (int attempt = 0;; ++attempt) {
    char key[kCodeWidth + 2];
    ff::CopyMax(key, sizeof key, code.c_str(), 16);
    if (fw::dbi_read(handle, fw::kReadDirect, key, 1, 1, row, length)) return true;
    if (*fw::Geterrcode() != -8 || attempt >= kNlLockRetries) return false;
    if (attempt == 0) fw::fpopmsg(msg, code.c_str(), nullptr);
    sleep_seconds(1);
  }
}

void AddAt(char* row, int offset, double amount) {
  PutDouble(row, offset, GetDouble(row, offset) + amount);
}

bool Run::NlUpdate(const std::string& code, double b, double r, int p) {
  const char y = header_.year_ind;
  const bool next = (header_.next_year == 'Y' && p < period_) || y != ' ';
  if (mode_ != 0) {
    NlBalanceEntry e;
    const int fresh = nl_balance_entry('N', code.c_str(), &e, &balances_);
    if (y == ' ' || y == 'N') {
      if (p >= 1 && p <= kNlPeriods) {
        period_flags_[p - 1] = 1;
        if (next) {
          e.futr_n[p - 1] += b;
          e.futr_rep_n[p - 1] += r;
        } else {
          e.current_balance += b;
          e.current_bal_rep += r;
          e.period_actual[p - 1] += b;
          e.period_actual_re[p - 1] += r;
          if (p < period_) {
            e.open_per_bal += b;
            e.open_per_bal_rep += r;
          }
        }
      }
    } else if (y == 'O') {
      e.open_per_bal += b;
      e.open_per_bal_rep += r;
      e.current_balance += b;
      e.opening_year_bal += b;
      e.current_bal_rep += r;
      e.open_year_bal_rep += r;
    } else if (y == 'A') {
      e.prev_year_adj += b;
      e.prev_adj_rep += r;
    }
    return (fresh ? ll_write(&balances_, &e) : ll_rewrite(&balances_, &e)) != 0;
  }
  std::vector<char> row(kNlMastRowLength);
  if (!ReadLocked(ctx_.mast_handle, code, row.data(), kNlMastRowLength, "account_locked")) {
    FailRun(Failure::kBalances, fw::fmsg("nlcode_not_on_file", code.c_str(), nullptr));
    return false;
  }
  char* m = row.data();
  if (y == ' ' || y == 'N') {
    if (p >= 1 && p <= kNlPeriods) {
      if (next) {
        AddAt(m, 560 + 8 * p, b);
        AddAt(m, 872 + 8 * p, r);
      } else {
        AddAt(m, 256, b);
        AddAt(m, 720, r);
        AddAt(m, 264 + 8 * p, b);
        AddAt(m, 728 + 8 * p, r);
        if (p < period_) {
          AddAt(m, 232, b);
          AddAt(m, 240, r);
        }
      }
    }
  } else if (y == 'O') {
    AddAt(m, 232, b);
    AddAt(m, 240, r);
    AddAt(m, 256, b);
    AddAt(m, 248, b);
    AddAt(m, 720, r);
    AddAt(m, 712, r);
  } else if (y == 'A') {
    AddAt(m, 560, b);
    AddAt(m, 1168, r);
  }
  if (!fw::dbi_rewrt(ctx_.mast_handle, m, kNlMastRowLength)) {
    FailRun(Failure::kBalances, fw::fmsg("nlcode_not_on_file", code.c_str(), nullptr));
    return false;
  }
  fw::dbi_unlock(ctx_.mast_handle);
  return true;
}

bool Run::AccUpdate(const std::string& code, double b, double r, int p) {
  const char y = header_.year_ind;
  std::vector<char> row(kNlaccRowLen);
  const bool deferred = mode_ != 0;
  bool found;
  if (deferred) {
    char key[kCodeWidth + 2];
    ff::CopyMax(key, sizeof key, code.c_str(), 16);
    found = fw::dbi_read(ctx_.acc_handle, fw::kReadDirect, key, 1, 0, row.data(), kNlaccRowLen);
  } else {
    found = ReadLocked(ctx_.acc_handle, code, row.data(), kNlaccRowLen, "account_code_locked");
  }
  if (!found) {
    FailRun(Failure::kBalances, fw::fmsg("account_not_on_file", code.c_str(), nullptr));
    return false;
  }
  if (row[1186] == '\0' || row[1186] == ' ') {
    if (acc_base_only_) r = b;
  }
  const bool in_period = p >= 1 && p <= kNlPeriods;
  if (deferred) {
    NlBalanceEntry e;
    const int fresh = nl_balance_entry('A', code.c_str(), &e, &balances_);
    if (y == ' ' && in_period) {
      period_flags_[p - 1] = 1;
      e.current_balance += b;
      e.period_actual[p - 1] += b;
      e.current_bal_rep += r;
      e.period_actual_re[p - 1] += r;
    } else if (y == 'A') {
      e.prev_year_adj += b;
      e.prev_adj_rep += r;
    } else if (y == 'N' && in_period) {
      period_flags_[p - 1] = 1;
      e.futr_a[p - 1] += b;
      e.futr_rep_a[p - 1] += r;
    } else if (y == 'O') {
      e.current_balance += b;
      e.opening_year_bal += b;
      e.current_bal_rep += r;
      e.open_year_bal_rep += r;
    }
    return (fresh ? ll_write(&balances_, &e) : ll_rewrite(&balances_, &e)) != 0;
  }
  char* a = row.data();
  if (y == ' ' && in_period) {
    AddAt(a, 212, b);
    AddAt(a, 220 + 8 * p, b);
    AddAt(a, 676, r);
    AddAt(a, 684 + 8 * p, r);
  } else if (y == 'A') {
    AddAt(a, 660, b);
    AddAt(a, 1124, r);
  } else if (y == 'N' && in_period) {
    AddAt(a, 364 + 8 * p, b);
    AddAt(a, 828 + 8 * p, r);
  } else if (y == 'O') {
    AddAt(a, 212, b);
    AddAt(a, 204, b);
    AddAt(a, 676, r);
    AddAt(a, 668, r);
  }
  if (!fw::dbi_rewrt(ctx_.acc_handle, a, kNlaccRowLen)) {
    FailRun(Failure::kBalances, fw::fmsg("account_not_on_file", code.c_str(), nullptr));
    return false;
  }
  fw::dbi_unlock(ctx_.acc_handle);
  return true;
}

// Counts a row the posting will copy into "nltran.m" (not a posting of
// nothing) as a group-numbered or a sequence-numbered transaction.
void Run::CountRow(const char* work_row, bool group) {
  const char* tran = work_row + kWkTran;
  if (!post_zero_ && Zero6(GetDouble(tran, kTrBaseAmount)) &&
      Zero6(GetDouble(tran, kTrRepAmount))) {
    return;
  }
  ++(group ? pre_group_ : pre_seq_);
}

bool Run::PostsAsGroup(const std::string& code) {
  const auto it = posting_flags_.find(code);
  if (it != posting_flags_.end()) return it->second == 'G';
  std::vector<char> mast(kNlMastRowLength);
  return ReadMaster(code, mast.data()) && mast[kNlmastDirectOffset] == 'G';
}

bool Run::PostLine(char* work_row) {
  char* tran = work_row + kWkTran;
  const double b = GetDouble(tran, kTrBaseAmount);
  const double r = GetDouble(tran, kTrRepAmount);
  if (!post_zero_ && Zero6(b) && Zero6(r)) {
    if (mode_ == 1) row_flag_ = kNlRowNotCopied;
    return true;
  }
  const int p = std::atoi(std::string(tran + 18, 2).c_str());
  const std::string code = TrimRight(std::string(tran + kTrCode, strnlen(tran + kTrCode, 16)));
  if (mode_ == 2) {
    char record[19] = {};
    ff::CopyPad(record, 18, code.c_str(), 16);
    char found[19] = {};
    const bool group = ll_read(&code_types_, 'D', 0, record, found) && found[17] == 'G';
    std::string& counter = group ? group_next_ : seq_next_;
    seq_increment(counter.data(), 1, static_cast<int>(counter.size()));
    PutText(tran, kTrTransNo, 11, counter);
  } else {
    const bool group = PostsAsGroup(code);
    if (mode_ == 1) {
      row_flag_ = group ? 0 : 1;
      (group ? group_count_ : seq_count_)++;
    } else {
      char number[11];
      const char* counter = group ? "NLSEQGROUP" : "NLSEQUENCE";
      if (!(vote_ ? sysdir_counter_next(vote_keys_, counter, number, 10)
                  : syskey_next(counter, number, 10))) {
        FailRun(Failure::kBalances, fw::fmsg("syskey_not_found",
                                             group ? "NLSEQGROUP" : "NLSEQUENCE", nullptr));
        return false;
      }
      PutText(tran, kTrTransNo, 11, number);
    }
  }
  if (mode_ != 1) {
    NlTranCurrency currency;
    nl_tran_currency_unpack(work_row + kWkCurrency, &currency);
    if (!nltran_write_row(nltran_, tran, currency)) {
      FailRun(Failure::kBalances, fw::fmsg("nltran_not_found", nullptr));
      return false;
    }
    nl_posting_text_stamps(tran, work_row + kWkExtra, &text_stamped_);
  }
  // Every level of the nominal code.
  const char y = header_.year_ind;
  if (y == ' ' || y == 'A' || y == 'N' || y == 'O') {
    if (y == ' ') {
      touched_y_ = true;
      if (p == period_) touched_p_ = true;
    }
    if (y == 'A') touched_a_ = true;
    if (y == 'O') touched_y_ = true;
    int length = 0;
    for (int i = 0; i < 5 && code_widths_[i] > 0; ++i) {
      length += code_widths_[i] + (i ? 1 : 0);
      if (static_cast<size_t>(length) > code.size()) break;
      if (!NlUpdate(code.substr(0, static_cast<size_t>(length)), b, r, p)) return false;
    }
  }
  if (has_cc_structure_ && acc_length_ > 0 &&
      code.size() > static_cast<size_t>(acc_start_)) {
    const std::string account = code.substr(static_cast<size_t>(acc_start_),
                                            static_cast<size_t>(acc_length_));
    int length = 0;
    for (int i = 0; i < 4 && acc_widths_[i] > 0; ++i) {
      length += acc_widths_[i] + (i ? 1 : 0);
      if (static_cast<size_t>(length) > account.size()) break;
      if (!AccUpdate(account.substr(0, static_cast<size_t>(length)), b, r, p)) return false;
    }
  }
  return true;
}

bool Run::PostPhase() {
  nltran_ = OpenTable(&g_kept.nltran, nl_dir_ + "nltran.m", fw::kOpenUpdate);
  if (nltran_ < 0) {
    FailRun(Failure::kNltran, fw::fmsg("nltran_not_found", nullptr));
    return false;
  }
  if (file_) fw::tclose(file_);
  file_ = nullptr;
  if (mode_ == 2) {
    char start[11] = "", end[11] = "";
    seq_next_ = group_next_ = std::string(10, ' ');
    if (seq_count_ > 0) {
      if (!syskey_reserve_discrete("NLSEQUENCE", seq_count_, start, end, 10)) {
        FailRun(Failure::kBalances, fw::fmsg("syskey_not_found", "NLSEQUENCE", nullptr));
        return false;
      }
      seq_next_ = start;
    }
    if (group_count_ > 0) {
      if (!syskey_reserve_discrete("NLSEQGROUP", group_count_, start, end, 10)) {
        FailRun(Failure::kBalances, fw::fmsg("syskey_not_found", "NLSEQGROUP", nullptr));
        return false;
      }
      group_next_ = start;
    }
  }
  seq_count_ = group_count_ = 0;
  // The ledger's own numbering (mode 1): the numbers of the file's
  // transactions are reserved first, so that each row is numbered and
  // copied as it is posted, in one pass over the rows.
  std::unique_ptr<NltranNumbering> numbering;
  if (mode_ == 1) {
    work_.ForEachSummarised([this](const char* row) {
      const char* tran = row + kWkTran;
      const std::string code =
          TrimRight(std::string(tran + kTrCode, strnlen(tran + kTrCode, 16)));
      CountRow(row, PostsAsGroup(code));
    });
    char seq[11], group[11];
    if (!nl_seq_reserve(seq, group, pre_group_, pre_seq_)) {
      FailRun(Failure::kBalances, fw::fmsg("syskey_not_found", "NLSEQUENCE", nullptr));
      return false;
    }
    numbering = std::make_unique<NltranNumbering>(nltran_, seq, group);
  }
  // Each row is posted from a copy, numbered as it was made.
  bool posted = true, copied = true;
  // With the balances kept in memory (the deferred list), nothing in the
  // loop acts on a ledger row's insert but to fail the posting, which then
  // fails as "nltran_not_found" (a read of the master row meanwhile only
  // tells group from sequence numbering, and a wrong count fails the same
  // way): on PostgreSQL the inserts go ahead of their answers and are
  // waited for once after the loop.
  const bool ahead = mode_ != 0;
  if (ahead) fw::dbi_defer_writes(nltran_, 1);
  const bool read = work_.InReferenceOrder([this, &posted, &copied, &numbering](char* row) {
    posted = PostLine(row);
    if (posted && numbering) copied = numbering->Write(row, row_flag_);
    return posted && copied;
  });
  if (ahead && nltran_ >= 0) fw::dbi_defer_writes(nltran_, 0);
  if (!posted) return false;
  // The balance flags the posting's changes make stale, in this order.
  const char* flags[4];
  int flag_count = 0;
  if (touched_p_) flags[flag_count++] = "NLPDETBAL";
  if (touched_y_) flags[flag_count++] = "NLYDETBAL";
  if (touched_a_) flags[flag_count++] = "NLADETBAL";
  if (mode_ != 0 || touched_a_) flags[flag_count++] = "NLADJPRINT";
  // Whether any of them is still to change is asked now, so that on
  // PostgreSQL the one read asking it carries the inserts: the wait for
  // their answers below then costs no round trip of its own. An insert
  // that failed fails that read too, and is told apart from the read's own
  // failure by the wait (the read's answer is not used then).
  const int flag_check = ahead && !vote_ ? syskeys_no_check(flags, flag_count) : -1;
  if (ahead && fw::dbi_sync() < 0) {
    FailRun(Failure::kBalances, fw::fmsg("nltran_not_found", nullptr));
    return false;
  }
  // The rows counted before must be the rows numbered.
  if (!copied || (mode_ == 1 && (group_count_ != pre_group_ || seq_count_ != pre_seq_))) {
    FailRun(Failure::kBalances, fw::fmsg("nltran_not_found", nullptr));
    return false;
  }
  if (!read) {
    FailRun(Failure::kTables, fw::fmsg("work_not_written", nullptr));
    return false;
  }
  if (mode_ != 0 && nl_balance_update(&balances_, period_flags_, &ctx_) != 0) {
    FailRun(Failure::kBalances, fw::fmsg("nlcode_not_on_file", "", nullptr));
    return false;
  }
  if (vote_) {
    for (int i = 0; i < flag_count; ++i) sysdir_set_no(vote_keys_, flags[i]);
  } else if (ahead) {
    syskeys_set_no_checked(flags, flag_count, flag_check);
  } else {
    syskeys_set_no(flags, flag_count);
  }
  End();
  return true;
}

// ---------------------------------------------------------------------------
// The run

int Run::Execute() {
  fw::saveapp();
  fw::setapp("nl", "posting_routine");
  int result = -1;
  g_rows_moved = 0;
  if (SetUp() && Validate() && Round() && PostPhase()) result = 0;
  if (result == 0) {
    // End() ran at the end of the posting phase.
  }
  fw::restapp();
  return result;
}

}  // namespace

int vl_open_sysdir(char* company) {
  const std::string dir = TrimRight(syskey_val("VLFILESDD", "00"));
  if (company != nullptr) {
    ff::Copy(company, 9, TrimRight(syskey_val("VLCOMPANY", "00")).c_str());
  }
  if (dir.empty()) return *fw::Geterrcode() = -2;
  // Only an existing system-key table: an open would make an empty one.
  const std::string path = fw::evalpath(dir, "sysdir.m");
  if (fw::dbi_exists(path.c_str()) != 1) return *fw::Geterrcode() = -2;
  return AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
}

void nl_delete_intercompany_pages(const std::string& nl_dir, const std::string& journal) {
  if (Trim(journal).empty()) return;
  const int handle =
      AOpen((nl_dir + "nljrn.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  if (handle < 0) return;
  std::vector<char> page(kNljrnRowLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key(journal.c_str(), 0, key);
  char position[kJrKeyLength + 1];
  std::memcpy(position, key, sizeof key);
  fw::dbi_read(handle, fw::kReadDirect, position, 1, 0, nullptr, 0);
  for (int mode = fw::kReadDirect;; mode = fw::kReadNext) {
    char at[kJrKeyLength + 1];
    std::memcpy(at, position, sizeof at);
    if (!nljrn_read(handle, mode, at, 0, page.data())) break;
    if (std::strncmp(at, key, 10) != 0) break;
    std::memcpy(position, at, sizeof at);
    if (page[kJrStatus] != 'I') continue;
    char locked_key[kJrKeyLength + 1];
    bool locked = false;
    for (int attempt = 0; attempt < kNlLockRetries; ++attempt) {
      std::memcpy(locked_key, at, sizeof at);
      if (nljrn_read(handle, fw::kReadDirect, locked_key, 1, page.data())) {
        locked = true;
        break;
      }
      if (*fw::Geterrcode() != -8) break;
      if (attempt == 0) fw::fpopmsg("journal_locked", journal.c_str(), nullptr);
      sleep_seconds(1);
    }
    if (!locked) break;
    file_erasex(kNljrnTable, -1, handle, at, 1);
    fw::dbi_read(handle, fw::kReadDirect, position, 1, 0, nullptr, 0);
  }
  fw::dbi_close(handle);
}

int posting_routine(const char* file, const char* journal, const char* kind) {
  Run run(file, journal, kind);
  return run.Execute();
}

void nl_post_keep_tables() { g_kept.on = true; }

void nl_post_memory_rows(size_t rows) { g_memory_rows = rows; }

size_t nl_post_rows_moved() { return g_rows_moved; }

int nl_post_file(const char* file, const char* journal) {
  return posting_routine(file, journal, "");
}

}  // namespace tp
