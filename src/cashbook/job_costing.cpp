/*
 * Posts the lines of a text file to the job-costing tables. jc_post builds one JobCosting object
 * per run, and Run opens the log, the posting file and the tables, then takes each line through
 * the job and expense lookups, the completed check, the transaction row, its year copy and the
 * summary. A failure at a step is logged, and lines that left nothing posted are collected for a
 * new file. In vote mode the default codes come from the current company's system keys and the
 * other settings from another company's, so the keys must be read in the order Run uses.
 */
#include "cashbook/job_costing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/posting_steps.h"
#include "foundation/closeall.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/text.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/row_fields.h"

namespace tp {

namespace {

using rowf::GetD;
using rowf::PutD;
using rowf::PutT;

// With the one-second sleep in AddToSummary this bounds the wait on one summary to about 30
// seconds.
constexpr int kLockTries = 30;  // a summary locked elsewhere: attempts, a second apart
constexpr int kSysdirLength = 96;

// Takes a column range counted from 1 and returns exactly `width` characters, blank where the line
// is too short. With "AB", start 1 and width 3 the result is "AB "; with start 5 it is three
// blanks. Callers can therefore read short lines without a length check.
std::string Col(const std::string& line, int start, int width) {
  if (static_cast<int>(line.size()) < start) return std::string(width, ' ');
  std::string s = line.substr(start - 1, width);
  s.resize(width, ' ');
  return s;
}
// Strips NULs as well as blanks, since fixed-width row fields may be filled with either.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
// Cuts as well as pads, so the result has exactly `width` characters and can be joined into a
// fixed-layout key.
std::string Pad(const std::string& s, int width) {
  std::string r = s.substr(0, std::min<size_t>(s.size(), width));
  r.resize(width, ' ');
  return r;
}

class JobCosting {
 public:
  int Run(const char* file_name, const char* mode);

 private:
  // Run must set vote_ and, in vote mode, open vote_keys_ before the first call, because both
  // decide which company's keys are read.
  std::string Key(const char* name);
  // `job` is both input and output: in vote mode an unknown code is replaced by the default, and
  // the caller posts under the code left there.
  bool ReadJob(std::string* job, char* row);
  bool ReadExpense(std::string* expense, char* row);
  bool AddToSummary(const std::string& key, const std::string& kind, double amount,
                    double quantity);
  void Error(const std::string& text);

  bool vote_ = false;
  int vote_keys_ = -1;  // sysdir.m of the vote ledger's company
  // Both are padded to 10 characters and filled only in vote mode.
  std::string default_job_, default_expense_;
  // Table handles; -1 or another negative value means not open, and each use tests for it.
  int jobs_ = -1, expenses_ = -1, summaries_ = -1, trans_ = -1, year_trans_ = -1;
  // Counts logged errors, not lines: a completed job is reported in three messages and adds three.
  int errors_ = 0;
  bool settings_read_ = false;
  // Both come from the "JC" + kind system key, read once per run.
  std::string tran_code_, summary_kind_;
  // units_ needs both units_key_ and the flag in the "JC" + kind key; expense_kind_ makes the
  // summary kind come from the expense row instead of summary_kind_.
  bool units_ = false, units_key_ = false, expense_kind_ = false;
};

// A system key of the company whose job costing is posted: in vote mode the
// vote ledger's company, else the current one. Empty when missing.
std::string JobCosting::Key(const char* name) {
  if (!vote_) return TrimRight(syskey_val(name, "00"));
  // An unopened key table gives empty settings instead of falling back to the current company's.
  if (vote_keys_ < 0) return "";
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", name);
  char row[kSysdirLength + 1] = {};
  if (ARead(vote_keys_, fw::kReadDirect, key, 1, 0, row, kSysdirLength) < 0) return "";
  // The value starts at byte 12 of the row, after the key; strnlen stops at the row's end when no
  // NUL closes it.
  return TrimRight(std::string(row + 12, strnlen(row + 12, kSysdirLength - 12)));
}

void JobCosting::Error(const std::string& text) {
  fw::printfld("error", "type", fw::fmsg("post_err", text.c_str(), nullptr), nullptr);
  ++errors_;
}

bool JobCosting::ReadJob(std::string* job, char* row) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", Pad(*job, 10).c_str());
  if (jobs_ >= 0 && ARead(jobs_, fw::kReadDirect, key, 1, 0, row, jcrow::kMastLength) >= 0) {
    return true;
  }
  // The default is put into `job` before it is looked up, so when that read fails too, the
  // caller's message names the default and not the code on the line.
  if (vote_) {
    *job = Pad(default_job_, 10);
    std::snprintf(key, sizeof key, "%s", Pad(*job, 10).c_str());
    if (jobs_ >= 0 && ARead(jobs_, fw::kReadDirect, key, 1, 0, row, jcrow::kMastLength) >= 0) {
      return true;
    }
  }
  return false;
}

bool JobCosting::ReadExpense(std::string* expense, char* row) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", Pad(*expense, 10).c_str());
  if (expenses_ >= 0 &&
      ARead(expenses_, fw::kReadDirect, key, 1, 0, row, jcrow::kExpsLength) >= 0) {
    return true;
  }
  if (vote_) {
    *expense = default_expense_;
    // The expense default was already normalised by jc_expense_key, so it matches the form in
    // which codes from the file are looked up.
    std::snprintf(key, sizeof key, "%s", Pad(*expense, 10).c_str());
    if (expenses_ >= 0 &&
        ARead(expenses_, fw::kReadDirect, key, 1, 0, row, jcrow::kExpsLength) >= 0) {
      return true;
    }
  }
  return false;
}

// Adds one transaction to its summary; a new summary takes the amount in
// its first three totals. A summary locked elsewhere is waited for a
// bounded time; false when it could not be updated.
bool JobCosting::AddToSummary(const std::string& key, const std::string& kind, double amount,
                              double quantity) {
  if (summaries_ < 0) return false;
  std::vector<char> row(jcrow::kSummLength + 1, '\0');
  for (int tries = 0; tries < kLockTries; ++tries) {
    // The key buffer and the row are rebuilt on each attempt, so nothing left by a failed read
    // reaches the next one.
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", key.c_str());
    std::fill(row.begin(), row.end(), '\0');
    // The fifth argument asks for the row locked, so that no other run can change the totals
    // between this read and the rewrite.
    const int status = ARead(summaries_, fw::kReadDirect, k, 1, 1, row.data(), jcrow::kSummLength);
    if (status >= 0) {
      // Totals are doubles 8 bytes apart, so t = 0, 1, 2 updates offsets 24, 32 and 40. The
      // remaining two totals and the stored kind stay as they are.
      for (int t = 0; t < 3; ++t) {
        const int at = jcrow::kSummTotals + 8 * t;
        PutD(row.data(), at, GetD(row.data(), at) + amount);
      }
      if (units_) {
        PutD(row.data(), jcrow::kSummQuantity, GetD(row.data(), jcrow::kSummQuantity) + quantity);
      }
      const int rewritten = ARewrite(summaries_, row.data(), jcrow::kSummLength, 0);
      // The unlock comes before the result is tested, so a failed rewrite does not leave the
      // summary locked.
      fw::dbi_unlock(summaries_);
      return rewritten >= 0;
    }
    // Status -2 means there is no summary for this key yet. The row is still zeroed at this point,
    // so the two totals not set below start at 0.
    if (status == -2) {
      PutT(row.data(), 0, 22, key);
      PutT(row.data(), jcrow::kSummKind, 2, kind);
      for (int t = 0; t < 3; ++t) PutD(row.data(), jcrow::kSummTotals + 8 * t, amount);
      PutD(row.data(), jcrow::kSummQuantity, units_ ? quantity : 0);
      return AWrite(summaries_, row.data(), jcrow::kSummLength, 0) >= 0;
    }
    // Any other status is treated as a lock held elsewhere: tell the user, wait a second and read
    // again.
    fw::fpopmsg("summary_record", key.c_str(), nullptr);
    sleep_seconds(1);
  }
  return false;
}

int JobCosting::Run(const char* file_name, const char* mode) {
  fw::setapp("jc", "post", 10);
  const char* debug = std::getenv("DEBUG");
  const bool keep = debug != nullptr && (debug[0] == 'Y' || debug[0] == 'y');
  // Only a capital "V" selects vote mode, and only a capital "P" after it selects the purchase
  // default; other modes beginning with "V" use JCVDEFREV.
  vote_ = mode != nullptr && mode[0] == 'V';
  const bool vote_purchase = vote_ && mode[1] == 'P';

  // The whole name: the engines hand over paths in the work directory,
  // longer than the short names this routine once took.
  const std::string name = file_name != nullptr ? file_name : "";
  const std::string path = !name.empty() ? std::string(fw::rmc(name.c_str())) : std::string();
  // When post_step_fault reports true, the posting file is removed before it is opened, which
  // leads the run into the missing-file branch below.
  if (!path.empty() && post_step_fault(PostStep::kJobCosting)) fw::tremove(path.c_str());
  FILE* file = path.empty() ? nullptr : fw::topen(path.c_str(), "r");
  const int log = fw::sysopen();
  fw::useprint("syslog_form", log);
  if (file == nullptr) {
    Error(std::string(fw::fmsg("jc_file", nullptr)) + " " + name + " " +
          fw::fmsg("not_found", nullptr));
  } else {
    fw::printfld("head_sys", "date", fw::Getsysdate(), "time", fw::Getsystime(), nullptr);
    fw::printfld("detail", "file", name.c_str(), nullptr);
    if (vote_) {
      // The defaults come from this company's keys; the rest from the vote
      // ledger's company.
      default_job_ = Pad(TrimRight(syskey_val("JCVDEFJOB", "00")), 10);
      default_expense_ =
          jc_expense_key(syskey_val(vote_purchase ? "JCVDEFEXP" : "JCVDEFREV", "00"));
      vote_keys_ = AOpen(fw::evalpath(syskey_val("VLFILESDD", "00"), "sysdir.m").c_str(), nullptr,
                         fw::kOpenRead, nullptr, 1, 0);
    }
    // Has to follow the opening of vote_keys_: in vote mode Key reads this directory from that
    // table.
    const std::string dir = Key("JCFILESDD");
    std::string unit_key = Key("JCUNIT");
    // JCUNIT is compared without regard to case, while SLJCEXP below must be "YES" in capitals.
    for (char& c : unit_key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    units_key_ = unit_key == "YES";
    expense_kind_ = Key("SLJCEXP") == "YES";
    // A table that fails to open does not stop the run; the lines that need it are refused one by
    // one and kept.
    jobs_ = AOpen(fw::evalpath(dir, "jcmast.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    expenses_ =
        AOpen(fw::evalpath(dir, "jcexps.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    summaries_ =
        AOpen(fw::evalpath(dir, "jcsumm.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    trans_ = fw::dbi_open(fw::evalpath(dir, "jcpert.m").c_str(), fw::kOpenUpdate);
    year_trans_ = fw::dbi_open(fw::evalpath(dir, "jcyert.m").c_str(), fw::kOpenUpdate);

    // A line has to fit in 199 characters with its newline; fgets would hand over the rest of a
    // longer one as a line of its own.
    char buffer[200];
    std::vector<char> job_row(jcrow::kMastLength + 1), exp_row(jcrow::kExpsLength + 1);
    std::vector<std::string> rejected;  // lines not posted, kept for a repost
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (line.empty()) continue;
      // Columns used: job 1-10, expense 11-20, date 21-28, description 29-48, kind 49, quantity
      // 50-69, amount 70-89, employee 100-109.
      std::string job = Col(line, 1, 10);
      std::fill(job_row.begin(), job_row.end(), '\0');
      if (!ReadJob(&job, job_row.data())) {
        Error(fw::fmsg("job_code", nullptr) + std::string(" ") + TrimRight(job) + " " +
              fw::fmsg("not_found", nullptr));
        rejected.push_back(line);
        continue;
      }
      std::string expense = jc_expense_key(Col(line, 11, 10));
      std::fill(exp_row.begin(), exp_row.end(), '\0');
      if (!ReadExpense(&expense, exp_row.data())) {
        Error(fw::fmsg("ex_code", nullptr) + std::string(" ") + TrimRight(expense) + " " +
              fw::fmsg("not_found", nullptr));
        rejected.push_back(line);
        continue;
      }
      const std::string employee = Col(line, 100, 10);
      // Tested on the row ReadJob found, so a completed default job refuses the line as well.
      const char completed = job_row[jcrow::kMastCompleted];
      if (completed != '\0' && completed != ' ') {
        Error(fw::fmsg("job_code", nullptr) + std::string(" ") + TrimRight(job) + " " +
              fw::fmsg("marked_completed", nullptr));
        Error(fw::fmsg("ex_code", nullptr) + std::string(" ") + TrimRight(expense));
        Error(fw::fmsg("emp_code", nullptr) + std::string(" ") + TrimRight(employee));
        rejected.push_back(line);
        continue;
      }
      if (!settings_read_) {
        // The first posted line's kind names the settings of the whole run.
        settings_read_ = true;
        // Key strips trailing blanks, so the value is padded back to 7 to make positions 4 and 6
        // valid. "INV Y P" gives code "INV", units on if JCUNIT is "YES", and kind "P".
        const std::string settings = Pad(Key(("JC" + Col(line, 49, 1)).c_str()), 7);
        tran_code_ = settings.substr(0, 3);
        summary_kind_ = TrimRight(settings.substr(6, 1));
        units_ = units_key_ && settings[4] == 'Y';
      }
      // Blank or non-numeric text reads as 0 and does not reject the line.
      const double quantity = std::atof(Col(line, 50, 20).c_str());
      const double amount = std::atof(Col(line, 70, 20).c_str());
      const double rate = GetD(exp_row.data(), jcrow::kExpsRate);

      char tran[jcrow::kTranLength + 1] = {};
      // Ten characters of job and ten of expense, after any vote default was applied; the same key
      // finds the summary.
      const std::string key = Pad(job, 10) + expense;
      PutT(tran, 0, 22, key);
      PutT(tran, jcrow::kTranEmployee, 12, employee);
      PutT(tran, jcrow::kTranDescription, 22, Col(line, 29, 20));
      PutT(tran, jcrow::kTranCode, 4, tran_code_);
      PutT(tran, jcrow::kTranDate, 10, Col(line, 21, 8));
      // Without units the field is filled with 20 blanks rather than a zero; with units 2.5 is
      // written as "2.50000", right-aligned in 20.
      char qty[32];
      if (units_) {
        std::snprintf(qty, sizeof qty, "%20.5f", quantity);
      } else {
        std::snprintf(qty, sizeof qty, "%20s", "");
      }
      PutT(tran, jcrow::kTranQuantity, 22, qty);
      PutT(tran, jcrow::kTranMarker, 2, " ");
      PutD(tran, jcrow::kTranAmount, amount);
      PutD(tran, jcrow::kTranRated, jc_rated_amount(amount, rate));
      // A line's transaction, its year copy and its summary are written
      // under one savepoint: a line refused at any of them leaves none of
      // them behind and is kept for a repost, which then posts it once.
      // Outside a transaction nothing can be taken back, so a line whose
      // transaction row was written counts as posted even when a later
      // write failed (logged), and a repost cannot double it.
      const bool guarded = fw::dbi_in_transaction();
      // If the savepoint is refused, the line is rejected before anything is written, as its rows
      // could not be taken back.
      if (guarded && fw::dbi_savepointx() < 0) {
        Error(fw::fmsg("jc_tran_not_written", TrimRight(key).c_str(), nullptr));
        rejected.push_back(line);
        continue;
      }
      // Holds the name of the message to log; null means that all the writes succeeded.
      const char* failure = nullptr;
      bool row_written = false;
      if (trans_ < 0 || fw::dbi_write(trans_, tran, jcrow::kTranLength) < 0) {
        failure = "jc_tran_not_written";
      } else {
        row_written = true;
        const char year_flag = job_row[jcrow::kMastYearFlag];
        if ((year_flag == 'Y' || year_flag == 'y') &&
            (year_trans_ < 0 || fw::dbi_write(year_trans_, tran, jcrow::kTranLength) < 0)) {
          failure = "jc_tran_not_written";
        } else {
          const std::string kind =
              expense_kind_ ? TrimRight(std::string(exp_row.data() + jcrow::kExpsKind, 1))
                            : summary_kind_;
          if (!AddToSummary(key, kind, amount, quantity)) failure = "summary_not_written";
        }
      }
      if (failure != nullptr) {
        Error(fw::fmsg(failure, TrimRight(key).c_str(), nullptr));
        if (guarded) fw::dbi_rollback_savepointx();
        // Outside a transaction, a line whose summary failed is logged but not kept, because its
        // transaction row stays in the table.
        if (guarded || !row_written) rejected.push_back(line);
      } else if (guarded) {
        fw::dbi_release_savepointx();
      }
    }
    fw::tclose(file);
    // The rejected lines are kept (and only they, so that reposting the
    // kept file posts nothing twice); with DEBUG and none rejected the whole
    // file is kept; otherwise it goes.
    if (keep || !rejected.empty()) {
      int number = 0;
      const std::string base(name);
      const size_t slash = base.find_last_of("/\\");
      const std::string leaf = slash == std::string::npos ? base : base.substr(slash + 1);
      // The number is read after the third character of the leaf name: "tmp00042.txt" gives 42 and
      // so "jc00042.db". Without a positive number there, uniqueno supplies one, and the modulo
      // keeps the name to five digits.
      if (leaf.size() > 3) number = std::atoi(leaf.c_str() + 3);
      if (number <= 0) number = fw::uniqueno();
      char kept[512];
      std::snprintf(kept, sizeof kept, "%sjc%05d.db", work_dd(), number % 100000);
      fw::tremove(kept);
      bool moved = false;
      // Reached only with DEBUG set: no line was refused, so the posting file itself is renamed.
      if (rejected.empty()) {
        moved = fw::trename(path.c_str(), kept) == 0;
      } else if (FILE* out = fw::topen(kept, "w"); out != nullptr) {
        bool ok = true;
        // The print stands before `&& ok`, so the remaining lines are still written after one
        // fails. The close below is ordered the same way, and its result counts because buffered
        // text may fail only then.
        for (const std::string& l : rejected) ok = std::fprintf(out, "%s\n", l.c_str()) >= 0 && ok;
        ok = fw::tclose(out) == 0 && ok;
        // The posting file goes only once its rejected lines are safe.
        moved = ok && fw::tremove(path.c_str()) == 0;
      }
      if (!moved) Error(fw::fmsg("jc_file_not_kept", name.c_str(), kept, nullptr));
    } else {
      fw::tremove(path.c_str());
    }
  }
  if (vote_keys_ >= 0) fw::dbi_close(vote_keys_);
  if (trans_ >= 0) fw::dbi_close(trans_);
  if (year_trans_ >= 0) fw::dbi_close(year_trans_);
  close_all();
  // close_all leaves these handles stale; -1 marks them as not open.
  jobs_ = expenses_ = summaries_ = trans_ = year_trans_ = vote_keys_ = -1;
  fw::printfld("end_sys", "date1", fw::Getsysdate(), "time1", fw::Getsystime(), nullptr);
  if (errors_ > 0) fw::fpopmsg("job_costing_err", nullptr);
  fw::endprint("syslog_form");
  fw::sysclose(log);
  // A missing file has also been counted by Error, but is returned as -1 to tell it from a run
  // with refused lines.
  return file == nullptr ? -1 : errors_;
}

}  // namespace

// Blanks inside the code go too: "AB 12" becomes "AB12" and six blanks. Anything beyond ten
// characters is cut.
std::string jc_expense_key(const std::string& code) {
  std::string s;
  for (char c : code) {
    if (c != ' ' && c != '\0') s += c;
  }
  return Pad(s, 10);
}

// An amount of 250.00 at a rate of 12.5 gives 31.25.
double jc_rated_amount(double amount, double rate) {
  return fw::veskround(amount * rate / 100.0, 2);
}

// A new object for each call starts the error count, the defaults and the once-read settings
// afresh.
int jc_post(const char* file, const char* mode) {
  JobCosting run;
  return run.Run(file, mode);
}

// Both an unreadable file (-1) and any logged error become 1.
int jc_post_file(const char* file) { return jc_post(file, "") == 0 ? 0 : 1; }

}  // namespace tp
