/*
 * Posts a text file of fixed-column project lines to the transaction table and to four summary
 * tables. Run reads the lines one by one; PostLine numbers a line, writes its transaction and adds
 * its amount to the project's own totals and to the sub-project totals of its ancestors. With a
 * master database the summary amounts are gathered in memory and written once after the last line.
 * The first line that fails stops the posting, and it and the lines after it are kept in a new
 * file. pr_write_posting produces the columns that ReadRecord takes apart, so the two must change
 * together.
 */
#include "cashbook/project_postings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "nominal/deferred_updates.h"
#include "projects/pb_actuals.h"
#include "projects/rl_postings.h"
#include "salesdocs/order_units.h"
#include "table/accessors.h"
#include "table/rowops.h"
#include "table/row_fields.h"

namespace tp {

namespace {

using rowf::GetD;
using rowf::PutD;
using rowf::PutT;

constexpr int kTries = 30;       // bounded waits: attempts, a second apart
constexpr int kRead = 1;         // the slot rows are read through
constexpr int kSlot = 2;         // the slot rows are updated through
constexpr int kTrTable = 354;    // prtr.m: its record holds every column, extensions too
constexpr int kPrerTable = 335;  // prer.m
constexpr int kPrpjTable = 339;  // prpj.m
constexpr int kPregTable = 351;  // preg.m
constexpr int kTextTable = 599;  // cegtext.m

// A buffer for a row that table `table`'s accessor (or plain read) hands back.
std::vector<char> RowFor(int table) {
  return std::vector<char>(static_cast<size_t>(accessor_row_length(table)), '\0');
}

int Status() { return *fw::Geterrcode(); }

// `start` counts from 1, as in a column layout. The result has exactly `width` characters even
// when the line ends early, so a missing column reads as blanks and, through atof, as 0.
std::string Col(const std::string& line, int start, int width) {
  if (static_cast<int>(line.size()) < start) return std::string(width, ' ');
  std::string s = line.substr(start - 1, width);
  s.resize(width, ' ');
  return s;
}
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
// Keys are built by joining parts, so each part must have its full width: a short part would shift
// everything after it, and a long one is cut.
std::string Pad(const std::string& s, int width) {
  std::string r = s.substr(0, std::min<size_t>(s.size(), width));
  r.resize(width, ' ');
  return r;
}
// Stops at the width when the field has no NUL, so a completely filled field does not run into the
// next one.
std::string Text(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}
template <size_t N>
void Set(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", Trim(text).c_str());
}

// One summary table: its accessors and where its keys and totals are.
struct Summary {
  char letter;
  int table;
  int (*read)(void*, int, int, int, int, char*);
  int (*write)(const void*, int, int);
  int (*rewrite)(const void*, int);
  int (*unlock)(int);
  int key_length;  // without NUL
  int key2_at;     // 0: none
  int own_at;      // own total; the sub-project total follows
  const char* locked;
  const char* error;
};
// The offsets follow from the key parts. Table B's key is project 20, group 10 and period 6, which
// makes 36; with its NUL the second key starts at 37, and after that key's 37 bytes the own total
// starts at 74. The sub-project total is the next double, at 82. Table A has no second key, so its
// own total starts at 27.
const Summary kSummaries[4] = {
    {'A', 355, prsj_read, prsj_write, prsj_rewrite, prsj_unlock, 26, 0, 27, "prsjsum_locked",
     "projsum_err2"},
    {'B', 356, prsg_read, prsg_write, prsg_rewrite, prsg_unlock, 36, 37, 74, "prsgsum_locked",
     "prsgsum_err2"},
    {'C', 357, prst_read, prst_write, prst_rewrite, prst_unlock, 46, 47, 94, "prstsum_locked",
     "prstsum_err2"},
    {'D', 358, prse_read, prse_write, prse_rewrite, prse_unlock, 46, 47, 94, "prsesum_locked",
     "prsesum_err2"},
};

// The amounts gathered for one summary row. The second key is kept because the row may have to be
// created when they are written.
struct Deferred {
  std::string key2;
  double own = 0, sub = 0;
};

class ProjectPoster {
 public:
  bool Run(const char* file_name);

 private:
  bool ReadRecord(const std::string& line, PrPostingRecord* r);
  bool PostLine(PrPostingRecord* r);
  bool WriteTransaction(PrPostingRecord* r, const std::string& seq, const std::string& group,
                        const std::string& period, const char* project_row);
  bool AddSummaries(const std::string& project, const std::string& group,
                    const std::string& prefix, const std::string& expense,
                    const std::string& period, bool own, double amount);
  bool AddSummary(const Summary& s, const std::string& key, const std::string& key2, bool own,
                  double amount);
  bool ApplyDeferred();
  void Log(const std::string& text);

  int decimals_ = 2, rate_decimals_ = 2;
  bool deferred_ = false, pb_ = false, last_code_ = false, text_keys_ = false, charges_ = false;
  std::map<std::string, Deferred> pending_;
};

// Writes to the form that Run opens with useprint, so it is called only between that call and
// endprint.
void ProjectPoster::Log(const std::string& text) {
  fw::printfld("errmess", "errline", text.c_str(), nullptr);
}

// The period of a file line as four-digit year and period.
std::string WidePeriod(const std::string& period) {
  char text[16];
  // The result must be six characters, the period part of every summary key. If year4 gives 2024
  // for 24, "2403" becomes "202403"; a missing period number becomes two blanks.
  std::snprintf(text, sizeof text, "%04d%-2.2s", year4(std::atoi(period.substr(0, 2).c_str())),
                period.size() > 2 ? period.substr(2, 2).c_str() : "");
  return text;
}

bool ProjectPoster::ReadRecord(const std::string& line, PrPostingRecord* r) {
  *r = PrPostingRecord{};
  Set(r->project, Col(line, 1, 20));
  Set(r->expense, Col(line, 21, 20));
  std::snprintf(r->period, sizeof r->period, "%s", Col(line, 41, 4).c_str());
  Set(r->group, Col(line, 45, 10));
  Set(r->nl_code, Col(line, 55, 16));
  Set(r->reference, Col(line, 71, 10));
  Set(r->second_ref, Col(line, 81, 10));
  Set(r->account, Col(line, 91, 10));
  Set(r->description, Col(line, 101, 40));
  Set(r->line_desc, Col(line, 141, 20));
  Set(r->source, Col(line, 161, 2));
  Set(r->anal1, Col(line, 163, 10));
  Set(r->anal2, Col(line, 173, 10));
  Set(r->anal3, Col(line, 183, 10));
  Set(r->date, Col(line, 193, 8));
  Set(r->code, Col(line, 201, 10));
  Set(r->unit, Col(line, 211, 10));
  r->quantity = std::atof(Col(line, 221, 20).c_str());
  r->rate = std::atof(Col(line, 241, 20).c_str());
  r->amount = std::atof(Col(line, 261, 20).c_str());
  r->flag1 = Col(line, 281, 1)[0];
  r->flag2 = Col(line, 282, 1)[0];
  Set(r->doc_kind, Col(line, 283, 3));
  Set(r->doc_field, Col(line, 286, 8));
  Set(r->order1, Col(line, 294, 20));
  Set(r->order2, Col(line, 314, 40));
  Set(r->text_key, Col(line, 354, 30));
  Set(r->pb_code1, Col(line, 384, 9));
  Set(r->pb_code2, Col(line, 393, 9));
  r->quantity2 = std::atof(Col(line, 402, 20).c_str());
  if (last_code_) Set(r->last_code, Col(line, 422, 10));

  // Quantities to the decimals of their unit, the rate and amount to theirs.
  char digits[4] = {};
  // Rounding is done here, before anything is posted, so that the transaction, the summaries and
  // the actuals all work from the same figures. Source "ST" rounds its quantity by the stock
  // decimals of the unit and other sources by rlun_flag; the second quantity uses the stock
  // decimals whatever the source.
  const int stock_decimals = unit_qty_decimals(-1, r->unit, digits, "", 0);
  const int qty_decimals =
      std::strcmp(r->source, "ST") == 0 ? stock_decimals : rlun_flag(0, r->unit);
  r->quantity = fw::veskround(r->quantity, qty_decimals);
  r->rate = fw::veskround(r->rate, rate_decimals_);
  r->amount = fw::veskround(r->amount, decimals_);
  r->quantity2 = fw::veskround(r->quantity2, stock_decimals);
  return true;
}

bool ProjectPoster::AddSummary(const Summary& s, const std::string& key, const std::string& key2,
                               bool own, double amount) {
  if (deferred_) {
    // The letter in front keeps the tables apart. An expense code without "-" is its own prefix,
    // so tables C and D then have the same key and would otherwise share one entry. The map's
    // order also makes ApplyDeferred go table by table in key order.
    Deferred& d = pending_[std::string(1, s.letter) + key];
    d.key2 = key2;
    (own ? d.own : d.sub) += amount;
    return true;
  }
  std::vector<char> buffer = RowFor(s.table);
  char* row = buffer.data();
  char k[kMaxKeyLength + 1];
  int found = 0;
  // Only status -8, a locked row, is worth another attempt; every other outcome leaves the loop at
  // once. Key and row are set up afresh each time because the read is handed both as writable
  // buffers. A row still locked after 30 attempts matches neither branch below and ends as a
  // logged error.
  for (int tries = 0; tries < kTries; ++tries) {
    std::snprintf(k, sizeof k, "%s", key.c_str());
    std::fill(buffer.begin(), buffer.end(), '\0');
    found = s.read(row, 1, kSlot, 'D', 1, k);
    if (found == 1 || Status() != -8) break;
    fw::fpopmsg(s.locked, key.c_str(), nullptr);
    sleep_seconds(1);
  }
  const int at = s.own_at + (own ? 0 : 8);
  if (found == 1) {
    PutD(row, at, fw::veskround(GetD(row, at) + amount, decimals_));
    const bool ok = s.rewrite(row, kSlot) == 1;
    s.unlock(kSlot);
    if (ok) return true;
  } else if (Status() == -2) {
    // Status -2 means there is no such row yet. The row is cleared so that the total not being
    // posted, own or sub-project, starts at zero.
    std::fill(buffer.begin(), buffer.end(), '\0');
    PutT(row, 0, s.key_length + 1, key);
    if (s.key2_at != 0) PutT(row, s.key2_at, s.key_length + 1, key2);
    PutD(row, at, amount);
    if (s.write(row, kSlot, 1) == 1) return true;
  }
  Log(fw::fmsg(s.error, key.c_str(), nullptr));
  return false;
}

bool ProjectPoster::AddSummaries(const std::string& project, const std::string& group,
                                 const std::string& prefix, const std::string& expense,
                                 const std::string& period, bool own, double amount) {
  const std::string p = Pad(project, 20);
  // Stops at the first table that fails, with the tables before it already updated; undoing those
  // is left to the caller's transaction. The second keys hold the same parts with the group,
  // prefix or expense placed before the project.
  return AddSummary(kSummaries[0], p + period, "", own, amount) &&
         AddSummary(kSummaries[1], p + Pad(group, 10) + period, Pad(group, 10) + p + period, own,
                    amount) &&
         AddSummary(kSummaries[2], p + Pad(prefix, 20) + period, Pad(prefix, 20) + p + period,
                    own, amount) &&
         AddSummary(kSummaries[3], p + Pad(expense, 20) + period, Pad(expense, 20) + p + period,
                    own, amount);
}

bool ProjectPoster::ApplyDeferred() {
  bool ok = true;
  // Each row is read and rewritten once with both of its totals, however many lines added to it. A
  // row that fails is logged and the loop goes on, so one run reports all the rows it could not
  // write.
  for (const auto& [lk, d] : pending_) {
    const Summary* s = nullptr;
    for (const Summary& t : kSummaries) {
      if (t.letter == lk[0]) s = &t;
    }
    if (s == nullptr) continue;
    const std::string key = lk.substr(1);
    std::vector<char> buffer = RowFor(s->table);
    char* row = buffer.data();
    char k[kMaxKeyLength + 1];
    int found = 0;
    for (int tries = 0; tries < kTries; ++tries) {
      std::snprintf(k, sizeof k, "%s", key.c_str());
      std::fill(buffer.begin(), buffer.end(), '\0');
      found = s->read(row, 1, kSlot, 'D', 1, k);
      if (found == 1 || Status() != -8) break;
      sleep_seconds(1);
    }
    bool done = false;
    if (found == 1) {
      PutD(row, s->own_at, fw::veskround(GetD(row, s->own_at) + d.own, decimals_));
      PutD(row, s->own_at + 8, fw::veskround(GetD(row, s->own_at + 8) + d.sub, decimals_));
      done = s->rewrite(row, kSlot) == 1;
      s->unlock(kSlot);
    } else if (Status() == -2) {
      PutT(row, 0, s->key_length + 1, key);
      if (s->key2_at != 0) PutT(row, s->key2_at, s->key_length + 1, d.key2);
      PutD(row, s->own_at, d.own);
      PutD(row, s->own_at + 8, d.sub);
      done = s->write(row, kSlot, 1) == 1;
    }
    if (!done) {
      Log(fw::fmsg(s->error, key.c_str(), nullptr));
      ok = false;
    }
  }
  pending_.clear();
  return ok;
}

bool ProjectPoster::WriteTransaction(PrPostingRecord* r, const std::string& seq,
                                     const std::string& group, const std::string& period,
                                     const char* project_row) {
  std::vector<char> buffer = RowFor(kTrTable);
  char* row = buffer.data();
  // The key has 20 + 10 + 20 + 6 + 10 = 66 characters, which with the NUL fill the first 67 bytes.
  // Its group is the one found through the expense prefix, whereas the field after it holds the
  // group given on the line; the two may differ.
  const std::string key =
      Pad(r->project, 20) + Pad(group, 10) + Pad(r->expense, 20) + period + Pad(seq, 10);
  PutT(row, 0, 67, key);
  PutT(row, 67, 21, Pad(r->group, 10) + Pad(seq, 10));
  PutT(row, 88, 11, r->reference);
  PutT(row, 99, 11, r->account);
  PutT(row, 110, 21, r->expense);
  PutT(row, 131, 17, r->nl_code);
  PutT(row, 148, 11, r->second_ref);
  PutT(row, 159, 41, r->description);
  PutT(row, 200, 21, r->line_desc);
  PutT(row, 221, 3, r->source);
  PutT(row, 224, 11, r->anal1);
  PutT(row, 235, 11, r->anal2);
  PutT(row, 246, 11, r->anal3);
  PutT(row, 257, 2, std::string(1, r->flag1 != '\0' ? r->flag1 : ' '));
  PutT(row, 259, 2, std::string(1, r->flag2 != '\0' ? r->flag2 : ' '));
  PutT(row, 261, 9, r->date);
  PutT(row, 270, 9, fw::Getsysdate());
  PutT(row, 279, 11, r->code);
  PutT(row, 290, 11, r->unit);
  PutD(row, 301, r->quantity);
  PutD(row, 309, r->rate);
  PutD(row, 317, r->amount);
  auto x = [](const char* name) {
    return fx_x_offset(kTrTable, name);
  };
  // Extension columns are looked up by name. A column that is not in the table, or that would
  // reach past the end of the row, is passed over without an error, so the transaction is still
  // written.
  auto put = [&](const char* name, int width, const std::string& value) {
    const int at = x(name);
    if (at >= 0 && at + width <= static_cast<int>(buffer.size())) PutT(row, at, width, value);
  };
  if (project_installed("DA0589")) {
    put("transaction_type", 4, r->doc_kind);
    put("authoriser", 9, r->doc_field);
    put("prod_serv_code", 21, r->order1);
    put("prod_serv_desc", 41, r->order2);
    put("empty_text", 31, r->text_key);
  }
  if (text_keys_ && r->text_key[0] != '\0') {
    // The general text of the line gets the transaction's sequence number.
    std::vector<char> text_buffer = RowFor(kTextTable);
    char* text_row = text_buffer.data();
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "NL001 %s", r->text_key);
    int found = 0;
    for (int tries = 0; tries < kTries; ++tries) {
      found = file_read(kTextTable, kSlot, 'D', 1, k, 1, text_row, 0);
      if (found == 1 || Status() != -8) break;
      fw::fpopmsg("locked", k, nullptr);
      sleep_seconds(1);
      std::snprintf(k, sizeof k, "NL001 %s", r->text_key);
    }
    if (found == 1) {
      PutT(text_row, 74, 11, seq);
      file_rewrite(kTextTable, kSlot, text_row);
      file_unlock(kTextTable, kSlot);
    }
    // Once its text has been dealt with, the transaction must not carry the text key. The column
    // is blanked again because the block above may already have filled it.
    r->text_key[0] = '\0';
    put("empty_text", 31, "");
  }
  if (charges_ && project_row != nullptr) {
    std::vector<char> exp_buffer = RowFor(kPrerTable);
    char* exp_row = exp_buffer.data();
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", Pad(r->expense, 20).c_str());
    if (prer_read(exp_row, 0, kRead, 'D', 1, k) == 1) {
      auto yes = [](char c) { return c == 'Y' || c == 'y'; };
      // Unlike those of the transaction table, these offsets count from the start of the project
      // row's extension, at byte 745. A negative one means the column does not exist and must be
      // tested before it is used as an index. The journal column gets "Y" only when the project
      // has both the matching journal flag and the chargeable flag; expense kinds other than E and
      // R leave both columns empty.
      const int wip = fx_x_offset(339, "wip_journal");
      const int ria = fx_x_offset(339, "ria_journal");
      const char kind = exp_row[32];
      // This release's project row keeps its "chargeable" flag at byte 183
      // (the older layout's byte 909) and the journal flags in its extension.
      const char chargeable = project_row[183];
      if (kind == 'E') {
        const bool flag = wip >= 0 && yes(project_row[745 + wip]) && yes(chargeable);
        put("wip_ria_ind", 2, "W");
        put("include_in_jrn", 2, flag ? "Y" : "N");
      } else if (kind == 'R') {
        const bool flag = ria >= 0 && yes(project_row[745 + ria]) && yes(chargeable);
        put("wip_ria_ind", 2, "R");
        put("include_in_jrn", 2, flag ? "Y" : "N");
      }
    }
  }
  // By now Run has replaced the code read from the file with the one the actuals posting gave, or
  // blanked it, so this links the transaction to that posting.
  if (pb_) put("link_id", 10, r->pb_code1);
  if (last_code_) put("ratecode", 11, r->last_code);
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  if (prtr_write(row, kSlot, 1) != 1) {
    Log(fw::fmsg("trans_err", key.c_str(), nullptr));
    return false;
  }
  return true;
}

bool ProjectPoster::PostLine(PrPostingRecord* r) {
  char seq[16] = {};
  // The number is taken before the project is looked up, so a line refused for a missing project
  // has already used one.
  const bool numbered = using_master_db() ? syskey_next_discrete("PRSEQNUM", seq, 10) != 0
                                          : syskey_next("PRSEQNUM", seq, 10) != 0;
  if (!numbered) {
    Log(fw::fmsg("error_prseqnum", nullptr));
    return false;
  }
  std::vector<char> project_buffer = RowFor(kPrpjTable);
  char* project_row = project_buffer.data();
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", Pad(r->project, 20).c_str());
  if (prpj_read(project_row, 0, kRead, 'D', 1, k) != 1) {
    Log(fw::fmsg("missing_project", r->project, nullptr));
    return false;
  }
  // The expense prefix: the code up to its first "-".
  std::string expense = r->expense;
  // "LAB-01" gives "LAB"; without a "-" find returns npos and the whole code is the prefix.
  const std::string prefix = expense.substr(0, expense.find('-'));
  std::vector<char> exp_buffer = RowFor(kPrerTable);
  char* exp_row = exp_buffer.data();
  std::string group;
  std::snprintf(k, sizeof k, "%s", Pad(prefix, 20).c_str());
  if (prer_read(exp_row, 0, kRead, 'D', 1, k) == 1) {
    // When the prefix has no expense row the group stays empty. The line is still posted, with ten
    // blanks as the group in its keys.
    group = Text(exp_row, 21, 10);
    std::vector<char> group_buffer = RowFor(kPregTable);
    char* group_row = group_buffer.data();
    std::snprintf(k, sizeof k, "%s", Pad(group, 10).c_str());
    preg_read(group_row, 0, kRead, 'D', 1, k);
  }
  const std::string period = WidePeriod(r->period);
  if (!WriteTransaction(r, seq, group, period, project_row)) return false;

  // The project's own totals, then the sub-project totals of each ancestor;
  // a parent chain that comes back to a project already passed ends there.
  if (!AddSummaries(r->project, group, prefix, expense, period, true, r->amount)) return false;
  std::set<std::string> seen{Trim(r->project)};
  std::string parent = Trim(Text(project_row, 21, 20));
  // With P3 under P2 under P1, a line of 50 on P3 adds 50 to P3's own totals and 50 to the
  // sub-project totals of P2 and P1. If P1 named P3 as its parent, the insert would fail and end
  // the loop. A parent without a project row also ends the chain, and the line still counts as
  // posted.
  while (!parent.empty() && seen.insert(parent).second) {
    std::vector<char> parent_buffer = RowFor(kPrpjTable);
    char* parent_row = parent_buffer.data();
    std::snprintf(k, sizeof k, "%s", Pad(parent, 20).c_str());
    if (prpj_read(parent_row, 0, kRead, 'D', 1, k) != 1) break;
    if (!AddSummaries(parent, group, prefix, expense, period, false, r->amount)) return false;
    parent = Trim(Text(parent_row, 21, 20));
  }
  return true;
}

bool ProjectPoster::Run(const char* file_name) {
  deferred_ = using_master_db() != 0;
  pb_ = using_da0552() != 0;
  last_code_ = syskey_yes("PR_INSTAL", "00") != 0 && using_pr_da0554() != 0;
  text_keys_ = project_installed("DA0583") != 0;
  charges_ = using_da0715() != 0;

  // The transactions' table, waited for a bounded time.
  bool open = false;
  for (int tries = 0; tries < kTries && !open; ++tries) {
    open = prtr_handle(3, kSlot) >= 0;
    if (!open) {
      fw::fpopmsg("file_not_available", "prtr.m", nullptr);
      sleep_seconds(1);
    }
  }
  decimals_ = curr_decimals(syskey_val("NLBASECURR", "01"));
  rate_decimals_ = syskey_int("RLRATEDEC", "00");
  const int log = fw::sysopen();
  fw::useprint("pr_sys_form", log);
  fw::printfld("syshead", "sysdate", fw::Getsysdate(), "systime", fw::Getsystime(), nullptr);
  const std::string current = WidePeriod(Trim(syskey_val("PRPERIOD", "00")));

  const std::string path = file_name != nullptr ? fw::rmc(file_name) : "";
  FILE* file = path.empty() ? nullptr : fw::topen(path.c_str(), "r");
  // If the table cannot be opened but the file can, the file is still read, so that all its lines
  // land in `unposted` and are kept.
  bool ok = open && file != nullptr;
  if (!open) Log(fw::fmsg("file_not_available", "prtr.m", nullptr));
  if (file == nullptr) Log(fw::fmsg("pr_file_not_found", path.c_str(), nullptr));
  bool pb_failed = false, posted = false, last_current = false;
  std::vector<std::string> unposted;  // the lines not posted once the run stopped
  if (file != nullptr) {
    char buffer[448];
    // A full line has 431 columns; with newline and NUL that is 433 bytes, which fits the buffer.
    // A wider layout needs a larger one, or fgets would split a line in two.
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (line.empty()) continue;
      if (!ok) {
        unposted.push_back(line);
        continue;
      }
      PrPostingRecord r;
      ReadRecord(line, &r);
      if (pb_) {
        char name[32];
        std::snprintf(name, sizeof name, "PBPOST%-4.4s", r.source);
        // Checked before anything is posted for the line: a source without its PBPOST key stops
        // the run.
        if (Trim(syskey_val(name, "00")).empty()) {
          fw::fpopmsg("pb_post_key_err", r.source, nullptr);
          Log(fw::fmsg("pb_post_key_err", r.source, nullptr));
          ok = false;
          unposted.push_back(line);
          continue;
        }
        std::vector<char> exp_buffer = RowFor(kPrerTable);
        char* exp_row = exp_buffer.data();
        char k[kMaxKeyLength + 1];
        std::snprintf(k, sizeof k, "%s", Pad(r.expense, 20).c_str());
        if (prer_read(exp_row, 0, kRead, 'D', 1, k) == 1 &&
            (exp_row[32] == 'E' || exp_row[32] == 'B')) {
          const double qty = std::strcmp(r.source, "PL") == 0 ? r.quantity2 : r.quantity;
          // This must come before PostLine, which stores the resulting code in the transaction. A
          // failure here does not stop the run: the line is posted without a link, and the message
          // appears once after the loop.
          if (pb_actuals_post(r.project, r.expense, r.source, r.pb_code1, r.pb_code2, qty,
                              r.amount)) {
            std::snprintf(r.pb_code1, sizeof r.pb_code1, "%s", pb_actuals_last_code());
          } else {
            r.pb_code1[0] = '\0';
            pb_failed = true;
          }
        } else {
          r.pb_code1[0] = '\0';
        }
      }
      if (!PostLine(&r)) {
        ok = false;
        unposted.push_back(line);
        continue;
      }
      posted = true;
      // Overwritten by each posted line, so after the loop it speaks for the last one posted.
      last_current = WidePeriod(r.period) == current;
    }
    fw::tclose(file);
  }
  if (pb_failed) fw::fpopmsg("pb_post_err", nullptr);
  // Runs even after a line has failed, because the lines before it are posted. In this mode
  // AddSummary cannot fail, so the gathered amounts belong exactly to the lines whose transaction
  // was written.
  if (deferred_ && !ApplyDeferred()) ok = false;
  pending_.clear();
  // The input goes whether or not the posting worked; lines not posted are held in memory by then.
  // It must go before the kept file is written, since both can have the same path.
  if (!path.empty()) fw::tremove(path.c_str());
  if (!unposted.empty()) {
    // The lines not posted are kept in the work directory so they are not
    // lost; the lines before them are posted with the caller's transaction.
    const std::string leaf = path.substr(path.find_last_of("/\\") + 1);
    // The number starts at the fourth character of the name: "abc00123.db" gives 123 and the kept
    // file "pr00123.db". A name without a number there takes a unique one, cut to five digits.
    int number = leaf.size() > 3 ? std::atoi(leaf.c_str() + 3) : 0;
    if (number <= 0) number = fw::uniqueno();
    char kept[512];
    std::snprintf(kept, sizeof kept, "%spr%05d.db", work_dd(), number % 100000);
    if (FILE* out = fw::topen(kept, "w")) {
      for (const std::string& l : unposted) std::fprintf(out, "%s\n", l.c_str());
      fw::tclose(out);
      Log(fw::fmsg("pr_lines_kept", kept, nullptr));
    }
  }
  // The keys change only after a run without failure that posted at least one line.
  if (ok && posted && last_current) {
    if (using_master_db()) {
      syskey_set_yesno("PRTRANPOST", 1);
      syskey_set_yesno("PRGLRECON", 0);
    } else {
      if (!syskey_put("PRTRANPOST", "YES")) fw::syskey_write("PRTRANPOST", "YES");
      if (!syskey_put("PRGLRECON", "NO")) fw::syskey_write("PRGLRECON", "NO");
    }
  }
  fw::printfld("sysend", "time", fw::Getsystime(), nullptr);
  fw::endprint("pr_sys_form");
  fw::sysclose(log);
  return ok;
}

}  // namespace

void pr_write_posting(FILE* file, const PrPostingRecord* r) {
  if (file == nullptr || r == nullptr) return;
  // Texts are cut or padded to their columns, but a number is only padded: one needing more than
  // 20 characters would push the later columns out of place. The last code is always written,
  // though ReadRecord takes it only when that feature is on.
  std::fprintf(file,
               "%-20.20s%-20.20s%-4.4s%-10.10s%-16.16s%-10.10s%-10.10s%-10.10s%-40.40s%-20.20s"
               "%-2.2s%-10.10s%-10.10s%-10.10s%-8.8s%-10.10s%-10.10s%20.6f%20.6f%20.5f%c%c"
               "%-3.3s%-8.8s%-20.20s%-40.40s%-30.30s%-9.9s%-9.9s%20.6f%-10.10s\n",
               r->project, r->expense, r->period, r->group, r->nl_code, r->reference,
               r->second_ref, r->account, r->description, r->line_desc, r->source, r->anal1,
               r->anal2, r->anal3, r->date, r->code, r->unit, r->quantity, r->rate, r->amount,
               r->flag1 ? r->flag1 : ' ', r->flag2 ? r->flag2 : ' ', r->doc_kind, r->doc_field,
               r->order1, r->order2, r->text_key, r->pb_code1, r->pb_code2, r->quantity2,
               r->last_code);
}

// Returns -1 when everything was posted, else 0. The application context is saved first and
// restored on the way out, whatever the result.
int project_postings(const char* file) {
  fw::saveapp();
  fw::setapp("pr", "project_postings", 10);
  ProjectPoster poster;
  const bool ok = poster.Run(file);
  fw::restapp();
  return ok ? -1 : 0;
}

}  // namespace tp
