/*
 * Maintains the commitment totals of projects and builds the keys of the detail rows behind them.
 * com_project_update walks from a project up through its parents and, for each project row it
 * finds, calls the four com_summary functions, which build their keys and meet in UpdateSummary to
 * read, add and store. Withdrawal deletes detail rows by document and sends the negated base value
 * of "C" rows through the same walk, so details and totals move together. Keys are fixed-width,
 * space-padded texts, and the searches depend on that. The framework status is shared state, so it
 * has to be examined before another call can replace it.
 */
#include "projects/com_summaries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/text.h"
#include "projects/com_rows.h"
#include "projects/pb_actuals.h"
#include "table/accessors.h"

namespace tp {
namespace {

using comrow::GetD;
using comrow::GetT;
using comrow::Pad;
using comrow::PutD;
using comrow::PutT;
using comrow::Same;

// Status of the last framework call.
int Status() { return *fw::Geterrcode(); }

// The expense/revenue code and project tables, read with their extension
// columns (selecting accessors).
constexpr int kPrerTable = 335;
constexpr int kPrpjTable = 339;

// A buffer for a row that `table`'s accessor reads.
std::vector<char> RowBuffer(int table) {
  return std::vector<char>(static_cast<size_t>(accessor_row_length(table)), '\0');
}

// The summary tables of one breakdown.
struct SummaryTable {
  int (*read)(void*, int, int, int, int, char*);
  int (*write)(const void*, int, int);
  int (*rewrite)(const void*, int);
  int (*unlock)(int);
  int row_length;
  // The second key holds the same fields in another order, so this length serves for both.
  int key_length;   // packed key 1 (without its NUL)
  int key2_at;      // 0: no second key
  // Four consecutive doubles start here and end the row: for kProject 27 + 4 * 8 = 59, its
  // row_length.
  int values_at;    // actual own, actual sub, commitment own, commitment sub
};

// In this and the following arrays entry 0 is the net table and entry 1 the gross one, the order
// Pick relies on. Offsets allow for each key's NUL: a 36-character group key puts the second key
// at 37 and the values at 74.
const SummaryTable kProject[2] = {
    {prsj_read, prsj_write, prsj_rewrite, prsj_unlock, 59, 26, 0, 27},
    {prsjg_read, prsjg_write, prsjg_rewrite, prsjg_unlock, 59, 26, 0, 27}};
const SummaryTable kGroup[2] = {
    {prsg_read, prsg_write, prsg_rewrite, prsg_unlock, 106, 36, 37, 74},
    {prsgg_read, prsgg_write, prsgg_rewrite, prsgg_unlock, 106, 36, 37, 74}};
const SummaryTable kType[2] = {
    {prst_read, prst_write, prst_rewrite, prst_unlock, 126, 46, 47, 94},
    {prstg_read, prstg_write, prstg_rewrite, prstg_unlock, 126, 46, 47, 94}};
const SummaryTable kExpense[2] = {
    {prse_read, prse_write, prse_rewrite, prse_unlock, 126, 46, 47, 94},
    {prseg_read, prseg_write, prseg_rewrite, prseg_unlock, 126, 46, 47, 94}};

// Any non-zero value selects the gross table, including the -1 that callers pass.
const SummaryTable& Pick(const SummaryTable (&t)[2], int gross) { return t[gross != 0 ? 1 : 0]; }

// Adds `amount` to one summary row keyed `key` (second key `key2`, used
// when the row is new), retrying a locked row after `show_lock`.
template <typename ShowLock>
void UpdateSummary(const SummaryTable& t, const std::string& key, const std::string& key2,
                   int level, double amount, ShowLock show_lock) {
  // The base currency's decimals, read afresh.
  const int decimals = curr_decimals(syskey_val("NLBASECURR", "01"));
  std::vector<char> buffer(static_cast<size_t>(t.row_length), '\0');
  char* row = buffer.data();
  char k[128];
  for (;;) {
    // The accessor takes a writable key buffer, so the key is copied in again before every
    // attempt.
    std::snprintf(k, sizeof k, "%s", key.c_str());
    if (t.read(row, 1, 2, 'D', 1, k) == 1) break;
    // Only status -8, a locked row, leads to another attempt, after the lock message has been
    // shown.
    if (Status() != -8) break;
    show_lock();
  }
  // Taken straight after the read, because the calls below can set the status again, and the
  // choice between rewrite and write hangs on it.
  const bool found = Status() >= 0;
  if (!found) {
    // Clears whatever the read left behind, so that the other three values of a new row start at
    // zero.
    std::fill(buffer.begin(), buffer.end(), '\0');
    PutT(row, 0, t.key_length + 1, key);
    if (t.key2_at != 0) PutT(row, t.key2_at, t.key_length + 1, key2);
  }
  // Level 1 lands on the third double, any other level on the fourth: in a group row that is 74 +
  // 16 = 90 or 74 + 24 = 98.
  const int at = t.values_at + (level == 1 ? 16 : 24);
  PutD(row, at, fw::veskround(GetD(row, at) + amount, decimals));
  // An existing row was read with a lock in slot 2, so it must be rewritten and released in that
  // same slot.
  if (found) {
    t.rewrite(row, 2);
    t.unlock(2);
  } else {
    t.write(row, 2, 1);
  }
}

// The expense-code row of `code` (slot 1, no lock) into `row`; 1 found.
int ReadExpense(const std::string& code, char* row) {
  char key[32];
  std::snprintf(key, sizeof key, "%s", Pad(code, 20).c_str());
  return prer_read(row, 0, 1, 'D', 1, key);
}

// Row fields need not end in a NUL, so the scan stops at the field width; a shorter text ends at
// its own NUL.
std::string Field(const char* text, int width) {
  return std::string(text, strnlen(text, static_cast<size_t>(width)));
}

}  // namespace

void com_summary_project(const char* project, const char* period, int level, double amount,
                         int gross) {
  // The padding gives every part its full width, 20 + 6 = 26, which has to agree with key_length
  // in kProject.
  const std::string key = Pad(project, 20) + Pad(period, 6);
  UpdateSummary(Pick(kProject, gross), key, "", level, amount,
                [&] { fw::fpopmsg("proj_summ_locked", project, nullptr); });
}

void com_summary_group(const char* project, const char* group, const char* period, int level,
                       double amount, int gross) {
  const std::string key = Pad(project, 20) + Pad(group, 10) + Pad(period, 6);
  // Group first, for access by group. It is stored only when the row is created, since an existing
  // row already carries it.
  const std::string key2 = Pad(group, 10) + Pad(project, 20) + Pad(period, 6);
  UpdateSummary(Pick(kGroup, gross), key, key2, level, amount,
                [&] { fw::fpopmsg("prj_exp_gp_locked", project, group, period, nullptr); });
}

void com_summary_type(const char* project, const char* expense, const char* period, int level,
                      double amount, int gross) {
  char type[21];
  // The return value is not needed: the type is filled in either way, so an amount whose type has
  // no row of its own is still added up.
  com_expense_type(expense, type);
  const std::string key = Pad(project, 20) + Pad(type, 20) + Pad(period, 6);
  const std::string key2 = Pad(type, 20) + Pad(project, 20) + Pad(period, 6);
  UpdateSummary(Pick(kType, gross), key, key2, level, amount,
                [&] { fw::fpopmsg("prj_exp_type_locked", project, expense, period, nullptr); });
}

void com_summary_expense(const char* project, const char* expense, const char* period, int level,
                         double amount, int gross) {
  // The full expense code is the key here, where com_summary_type uses only the part that
  // com_expense_type cuts out.
  const std::string key = Pad(project, 20) + Pad(expense, 20) + Pad(period, 6);
  const std::string key2 = Pad(expense, 20) + Pad(project, 20) + Pad(period, 6);
  UpdateSummary(Pick(kExpense, gross), key, key2, level, amount,
                [&] { fw::fpopmsg("prj_exp_summ_locked", project, expense, period, nullptr); });
}

int com_expense_type(const char* expense, char* type) {
  const std::string code = Field(expense, 20);
  // For "ABC-01" the type is "ABC"; for "--AB-12" the search starts at position 2 and stops at 4,
  // giving "AB". A code without a later "-" is taken whole, and one made up only of "-" gives an
  // empty type.
  size_t start = code.find_first_not_of('-');
  std::string t;
  if (start != std::string::npos) {
    const size_t end = code.find('-', start);
    t = code.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  t = comrow::Trim(t);
  std::snprintf(type, 21, "%s", t.c_str());
  // The lookup below is a side question, so the caller's status is put back on both ways out.
  const int saved = Status();
  std::vector<char> row = RowBuffer(kPrerTable);
  // An empty type is not looked up; it goes directly to the log entry and returns 0.
  if (!t.empty() && ReadExpense(t, row.data()) == 1) {
    *fw::Geterrcode() = saved;
    return -1;
  }
  log_header(fw::fmsg("exp_type_missing", type, nullptr), nullptr);
  *fw::Geterrcode() = saved;
  return 0;
}

void com_project_update(const char* project, const char* expense, const char* period, int kind,
                        double amount, int gross) {
  std::vector<char> exp_buffer = RowBuffer(kPrerTable);
  const char* exp_row = exp_buffer.data();
  // The code is checked before kind is looked at and before any summary is touched, so a bad code
  // stops the update with no total changed by this call.
  if (ReadExpense(Field(expense, 20), exp_buffer.data()) != 1) {
    const std::string code = comrow::Trim(Field(expense, 20));
    fw::fpopmsg("exp_invalid", code.c_str(), nullptr);
    fw::aborterr(fw::fmsg("exp_invalid", code.c_str(), nullptr));
  }
  // The group comes from the expense row, not from the project, so it stays the same for every
  // project on the walk.
  const std::string group = comrow::Trim(GetT(exp_row, 21, 10));
  std::string p = comrow::Trim(Field(project, 20));
  const std::string own = p;
  std::set<std::string> seen;  // a loop in the parent chain ends the walk
  while (!p.empty() && seen.insert(p).second) {
    std::vector<char> pj_buffer = RowBuffer(kPrpjTable);
    const char* pj = pj_buffer.data();
    char key[32];
    std::snprintf(key, sizeof key, "%s", Pad(p, 20).c_str());
    if (prpj_read(pj_buffer.data(), 0, 3, 'D', 1, key) != 1) break;
    // If P3 lies under P2 and P2 under P1, an amount for P3 goes to P3 with level 1 and to P2 and
    // P1 with level 2. Both codes are trimmed, so padding cannot disturb the comparison.
    const int level = p == own ? 1 : 2;
    if (kind == kComUpdateCommitment) {
      com_summary_project(p.c_str(), period, level, amount, gross);
      com_summary_group(p.c_str(), group.c_str(), period, level, amount, gross);
      com_summary_type(p.c_str(), expense, period, level, amount, gross);
      com_summary_expense(p.c_str(), expense, period, level, amount, gross);
    }
    // The parent's code is in the project row just read; a blank one ends the loop at the top of
    // the tree.
    p = comrow::Trim(GetT(pj, 21, 20));
  }
}

// ---------------------------------------------------------------------------
// Keys of project commitment rows

void com_project_key1(const ProjectKey& k, char* out) {
  // The widths add up to 20 + 20 + 6 + 1 + 10 + 4 + 6 = 67, so out needs 68 bytes with the NUL.
  // com_project_key_unpack cuts at these same widths; change them together.
  const std::string s = Pad(k.project, 20) + Pad(k.expense, 20) + Pad(k.period, 6) +
                        Pad(k.stage, 1) + Pad(k.document, 10) + Pad(k.line, 4) +
                        Pad(k.sequence, 6);
  std::memcpy(out, s.c_str(), s.size() + 1);
}

void com_project_key2(const ProjectKey& k, char* out) {
  const std::string s = Pad(k.expense, 20) + Pad(k.project, 20) + Pad(k.period, 6) +
                        Pad(k.stage, 1) + Pad(k.document, 10) + Pad(k.line, 4) +
                        Pad(k.sequence, 6);
  std::memcpy(out, s.c_str(), s.size() + 1);
}

void com_project_key_unpack(const char* packed, ProjectKey* k) {
  // Padding to 67 first keeps every substr below within the text even for a short or empty key, as
  // substr throws when it starts past the end. The fields come out still padded, so compare them
  // with that in mind.
  const std::string s = Pad(Field(packed, 67), 67);
  std::snprintf(k->project, sizeof k->project, "%s", s.substr(0, 20).c_str());
  std::snprintf(k->expense, sizeof k->expense, "%s", s.substr(20, 20).c_str());
  std::snprintf(k->period, sizeof k->period, "%s", s.substr(40, 6).c_str());
  std::snprintf(k->stage, sizeof k->stage, "%s", s.substr(46, 1).c_str());
  std::snprintf(k->document, sizeof k->document, "%s", s.substr(47, 10).c_str());
  std::snprintf(k->line, sizeof k->line, "%s", s.substr(57, 4).c_str());
  std::snprintf(k->sequence, sizeof k->sequence, "%s", s.substr(61, 6).c_str());
}

int com_project_next_sequence(const ProjectKey& k, int gross) {
  ProjectKey probe = k;
  // "~" sorts after digits and spaces in ASCII, so this probe stands behind every real sequence of
  // the same project, expense code, period, stage, document and line.
  std::snprintf(probe.sequence, sizeof probe.sequence, "~~~~~~");
  char key[256];
  com_project_key1(probe, key);
  char row[prcorow::kRecordLength] = {};
  auto findkey = gross ? prcog_findkey : prco_findkey;
  auto read = gross ? prcog_read : prco_read;
  findkey(key, 3, 'D', 1);
  // Stepping back from the probe reaches the highest existing key below it; if there is none,
  // numbering starts at 1.
  if (read(row, 0, 3, 'P', 1, key) != 1) return 1;
  ProjectKey prev;
  com_project_key_unpack(row, &prev);
  // The row before the probe may belong to something else entirely, and its sequence must then not
  // be continued.
  if (Same(prev.project, k.project) && Same(prev.expense, k.expense) &&
      Same(prev.document, k.document) && Same(prev.line, k.line)) {
    // atoi skips the leading blanks of the stored number, so "     9" leads to 10.
    return std::atoi(prev.sequence) + 1;
  }
  return 1;
}

namespace {

ProjectKey KeyOfLine(const char* kind, const char* line, const char* split, const char* period) {
  // The sequence stays empty here, because finding it needs the other fields; com_project_next_key
  // adds it afterwards.
  ProjectKey k{};
  std::snprintf(k.project, sizeof k.project, "%s", Field(split + 30, 20).c_str());
  std::snprintf(k.expense, sizeof k.expense, "%s", Field(split + 51, 20).c_str());
  std::snprintf(k.period, sizeof k.period, "%s", Field(period, 6).c_str());
  std::snprintf(k.stage, sizeof k.stage, "%s", kind[0] == 'R' ? "1" : "2");
  std::snprintf(k.document, sizeof k.document, "%s", Pad(Field(line + 1, 10), 10).c_str());
  std::snprintf(k.line, sizeof k.line, "%s", Pad(Field(line + 11, 4), 4).c_str());
  return k;
}

}  // namespace

void com_project_next_key(const char* kind, const char* line, const char* split,
                          char* currency_key, const char* period, char* gross_key,
                          const char* form) {
  const bool currency = form[0] == 'C';
  // An unknown form returns before any table is read and leaves both key buffers as they were.
  if (!currency && form[0] != 'G') return;
  ProjectKey k = KeyOfLine(kind, line, split, period);
  const int gross = currency ? 0 : -1;
  // Right alignment makes text order agree with number order: "     9" sorts before "    10",
  // whereas "10" would sort before "9". com_project_next_sequence needs this to find the highest
  // number.
  std::snprintf(k.sequence, sizeof k.sequence, "%6d", com_project_next_sequence(k, gross));
  com_project_key1(k, currency ? currency_key : gross_key);
}

void com_project_alt_keys(char* row, const char* split, const char* line,
                          const char* requisition_ref, const char* period) {
  ProjectKey k;
  // Stage, document, line and sequence are taken from the first key, so it has to be complete in
  // row before this call.
  com_project_key_unpack(row, &k);
  ProjectKey k2 = k;
  // Project, expense code and period of the second key come from the split and the argument, not
  // from the first key.
  std::snprintf(k2.project, sizeof k2.project, "%s", Field(split + 30, 20).c_str());
  std::snprintf(k2.expense, sizeof k2.expense, "%s", Field(split + 51, 20).c_str());
  std::snprintf(k2.period, sizeof k2.period, "%s", Field(period, 6).c_str());
  char key2[80];
  com_project_key2(k2, key2);
  // The 67 characters and their NUL fill the space from kKey2 at 68 up to kKey3 at 136.
  std::memcpy(row + prcorow::kKey2, key2, 68);
  const std::string key3 = Pad(k.document, 10) + Pad(k.line, 4) + Pad(k.sequence, 6);
  PutT(row, prcorow::kKey3, 21, key3);
  std::string req;
  if (line[0] == 'R') {
    req = Pad(Field(line + 1, 10), 10) + Pad(Field(line + 11, 4), 4);
  } else if (using_da0585() && Same(syskey_val("POCOMMST", "00"), "PORDER")) {
    // In this setup an order line carries no requisition reference, and 14 blanks keep the
    // sequence at its place in the key.
    req = std::string(14, ' ');
  } else {
    req = Pad(Field(requisition_ref + 15, 10), 10) + Pad(Field(requisition_ref + 25, 4), 4);
  }
  // 14 characters of reference and 6 of sequence make 20, plus the NUL.
  PutT(row, prcorow::kKey4, 21, req + Pad(k.sequence, 6));
}

// ---------------------------------------------------------------------------
// Withdrawal

namespace {

// Deletes the rows of one form whose third key starts with `prefix` (the
// document number, or document number and line).
void WithdrawForm(const std::string& prefix, int gross) {
  auto read = gross ? prcog_read : prco_read;
  auto findkey = gross ? prcog_findkey : prco_findkey;
  auto del = gross ? prcog_delete : prco_delete;
  auto unlock = gross ? prcog_unlock : prco_unlock;
  // Blanks sort before digits, so the padded prefix stands ahead of every numbered row of the
  // document or line.
  const std::string start = Pad(prefix, 20);
  for (;;) {
    char key[256];
    std::snprintf(key, sizeof key, "%s", start.c_str());
    // Each round starts again from the prefix, as the row found in the previous round has been
    // deleted; the loop ends once no matching row is left.
    findkey(key, 4, 'D', 3);
    char row[prcorow::kRecordLength] = {};
    int got;
    for (;;) {
      got = read(row, 1, 4, 'N', 3, key);
      if (got == 1 || Status() != -8) break;
      fw::fpopmsg("proj_commit_locked", Field(row, 20).c_str(), Field(row + 20, 20).c_str(),
                  prefix.substr(0, 10).c_str(), nullptr);
    }
    // The read can run on into the next document, so the prefix is checked before anything is
    // deleted. As the number is padded to 10, "123" does not match "1234".
    if (got != 1 || GetT(row, prcorow::kKey3, 21).compare(0, prefix.size(), prefix) != 0) {
      unlock(4);
      return;
    }
    del(4);
    unlock(4);
    // Only "C" rows are reversed in the summaries; rows of other types are simply deleted.
    if (Same(GetT(row, prcorow::kTranstype, 2), "C")) {
      const double base = GetD(row, prcorow::kBasevalue);
      ProjectKey k;
      com_project_key_unpack(row, &k);
      if (using_da0552()) {
        char order_key[32];
        std::snprintf(order_key, sizeof order_key, "%-10.10s%-4.4s", k.document, k.line);
        // pb_order_read gets its own copy through the pointer, so the summaries below receive
        // exactly -base whatever happens to it.
        double amount = -base;
        pb_order_read(order_key, &amount);
      }
      com_project_update(k.project, k.expense, k.period, kComUpdateCommitment, -base, gross);
    }
  }
}

void Withdraw(const std::string& prefix) {
  // Without DA0585 only the currency form is handled; with it, each form depends on its own
  // switch, and with both off no row is deleted.
  if (using_da0585() && syskey_yes("NLCOMMGRS", "00")) WithdrawForm(prefix, -1);
  if (!using_da0585() || syskey_yes("NLCOMMCURR", "00")) WithdrawForm(prefix, 0);
}

}  // namespace

void com_project_withdraw_doc(const char* document) {
  // The record's first byte is its kind. The number follows directly in an order header but 9
  // bytes further on in a requisition header, hence 10 against 1.
  const std::string number = document[0] == 'R' ? Field(document + 10, 10) : Field(document + 1, 10);
  Withdraw(Pad(number, 10));
}

void com_project_withdraw_line(const char* line_reference) {
  // Adding the line number makes a 14-character prefix, so the document's other lines stay in
  // place.
  Withdraw(Pad(Field(line_reference, 10), 10) + Pad(Field(line_reference + 10, 4), 4));
}

}  // namespace tp
