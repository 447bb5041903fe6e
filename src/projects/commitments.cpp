/*
 * Settles purchase invoices against the commitment histories. com_release drives the run: for each
 * waiting row it lets com_release_row work out the new outstanding values of both forms into two
 * Release records, then WriteInvoiced adds the movement rows from those records, and the waiting
 * row is erased last. That order matters, because the movement rows copy what the first step
 * stored. The helpers share the table layer's numbered slots: slot 2 holds the locked commitment
 * and project rows, slot 3 scans without a lock, and slot 4 serves receipt and fulfilment changes,
 * so a scan does not disturb a row held elsewhere. Settings are read from the system keys at each
 * use, except the stage code, which is cached.
 */
#include "projects/commitments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/company_dirs.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "projects/com_rows.h"
#include "projects/com_rules.h"
#include "projects/com_summaries.h"
#include "projects/pb_actuals.h"
#include "table/accessors.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

using comrow::GetD;
using comrow::GetI;
using comrow::GetT;
using comrow::Pad;
using comrow::PutD;
using comrow::PutI;
using comrow::PutT;
using comrow::Same;

// The result of the last table call. The read loops here take -8 as "row locked elsewhere" and try
// again.
int Status() { return *fw::Geterrcode(); }

bool Yes(const char* key) { return syskey_yes(key, "00") != 0; }

// The day number of the shared date cell, which is only as fresh as its last refresh;
// com_stamp_document refreshes it before calling this.
int Today() { return fw::datchk(fw::Getsysdate()); }

// The first 37 characters of a commitment key: the commitment itself.
std::string Commitment(const char* key) { return Pad(GetT(key, 0, 43), 37); }

// Builds the 43-character history key: 37 characters of commitment and the sequence right-aligned
// in 6, so 12 becomes four blanks and "12". The blank padding makes the rows sort in number order.
std::string SequenceKey(const std::string& commitment, int sequence) {
  char k[64];
  std::snprintf(k, sizeof k, "%-37.37s%6d", commitment.c_str(), sequence);
  return k;
}

int History(bool gross) { return gross ? kNlcohisgTable : kNlcohisTable; }

// A history read with its extension record by table number.
int HistoryRead(bool gross, int slot, char mode, char* key, int lock, char* row, char* x) {
  // The extension is selected immediately before the call that uses it; the order-line read and
  // the history write further down keep the same pairing.
  file_select_ext(History(gross), -1, 0);
  return file_readx(History(gross), slot, -1, mode, 1, key, lock, row, x, 0, 0, 0);
}

// The base value of a transaction value of a history or invoice commitment
// row: with DA0659 through a conversion record from the row's rates (the
// shared record is kept as it was), otherwise by the row's exchange rate.
double BaseValue(double value, const std::string& currency, double exrate, double rate1,
                 const std::string& op1, double rate2, const std::string& op2, int decimals) {
  // Two ways to the same figure. Without the switch, a value of 100 at a rate of 1.25 gives 80,
  // rounded to `decimals`.
  if (using_da0659()) {
    // cur_conv_set works on the shared record, so its contents are saved here and put back after
    // the conversion, which runs on a private copy. Callers elsewhere may still depend on the
    // shared one.
    const cur_conv saved = *cur_conv_last();
    std::string from = comrow::Trim(currency);
    // A row without a currency is taken to be in the base currency.
    if (from.empty()) from = comrow::Trim(syskey_val("BASECURR", "00"));
    cur_conv_set(po_keys_load()->nlbasecurr, from.c_str(), rate1, op1.c_str(), rate2, op2.c_str(),
                 fw::Getsysdate(), "", 0, 0);
    cur_conv record = *cur_conv_last();
    const double base = cur_convert(value, &record, -1);
    *cur_conv_last() = saved;
    return base;
  }
  // A rate of zero counts as 1, as in every conversion of the library.
  return fw::veskround(value / (exrate == 0 ? 1 : exrate), decimals);
}

// The rates are split between the row and its extension record, so `x` must come from the same
// read as `row`.
double HistoryBase(double value, const char* row, const char* x, int decimals) {
  return BaseValue(value, GetT(row, cohisrow::kCurrency, 4), GetD(row, cohisrow::kExrate),
                   GetD(x, cohisrow::kXExrate1), GetT(x, cohisrow::kXExop1, 2),
                   GetD(x, cohisrow::kXExrate2), GetT(x, cohisrow::kXExop2, 2), decimals);
}

// Values of one release step.
struct Release {
  // Zero values with `found` true are a valid outcome: the commitment row exists but was left
  // alone, and a movement row with nothing outstanding is still written. Only a missing commitment
  // row clears `found`.
  double os_trans = 0;
  double os_base = 0;
  bool found = true;
};

// Cuts the document (10 characters at 17) and line (4 at 27) out of the commitment key, after the
// 16 of the code and the 1 of the stage. The key must be padded to its full length first, as
// substr throws when the start lies past the end; both callers pass 43 characters.
ProjectKey LineKey(const char* R, const std::string& commitment_key, int sequence) {
  ProjectKey k{};
  std::snprintf(k.project, sizeof k.project, "%s", GetT(R, intcomrow::kProject, 20).c_str());
  std::snprintf(k.expense, sizeof k.expense, "%s", GetT(R, intcomrow::kExpense, 20).c_str());
  std::snprintf(k.period, sizeof k.period, "%s", GetT(R, intcomrow::kProjectPeriod, 6).c_str());
  std::snprintf(k.stage, sizeof k.stage, "2");
  std::snprintf(k.document, sizeof k.document, "%s", commitment_key.substr(17, 10).c_str());
  std::snprintf(k.line, sizeof k.line, "%s", commitment_key.substr(27, 4).c_str());
  std::snprintf(k.sequence, sizeof k.sequence, "%6d", sequence);
  return k;
}

// Both project and expense must be filled; with either one blank only the history tables are kept
// and the project tables and summaries are not touched.
bool HasProject(const char* R) {
  return !comrow::Blank(GetT(R, intcomrow::kProject, 20)) &&
         !comrow::Blank(GetT(R, intcomrow::kExpense, 20));
}

// Reads the first row of a project commitment line with lock through slot
// 2, showing "proj_commit_locked" before each new attempt. 1 found.
int ProjectRead(const ProjectKey& k, int gross, char* row) {
  auto read = gross ? prcog_read : prco_read;
  char key[256];
  for (;;) {
    // The key is built anew for each attempt, so nothing an earlier read left in the buffer
    // carries over.
    com_project_key1(k, key);
    if (read(row, 1, 2, 'D', 1, key) == 1) return 1;
    // Only a lock leads to another attempt, and there is no limit on them. Any other status counts
    // as "no such row".
    if (Status() != -8) return 0;
    fw::fpopmsg("proj_commit_locked", comrow::Trim(k.project).c_str(),
                comrow::Trim(k.expense).c_str(), comrow::Trim(k.document).c_str(), nullptr);
  }
}

// Brings the project commitment row of the line up to the new outstanding
// values and moves the difference into the summaries.
void UpdateProjectRow(const char* R, const std::string& commitment_key, const Release& v,
                      int gross) {
  // Sequence 1 is the line's first row, the one that carries the outstanding values of the
  // commitment itself.
  const ProjectKey k = LineKey(R, commitment_key, 1);
  char row[prcorow::kRecordLength] = {};
  if (ProjectRead(k, gross, row) != 1) return;
  // Must be taken before the new values overwrite the row. With 100 stored and 60 as the new base,
  // -40 goes to the summaries, which are moved by differences and not set to totals.
  const double difference = v.os_base - GetD(row, prcorow::kOsBasevalue);
  PutD(row, prcorow::kOsTransvalue, v.os_trans);
  PutD(row, prcorow::kOsBasevalue, v.os_base);
  if (gross) {
    prcog_rewrite(row, 2);
    prcog_unlock(2);
  } else {
    prco_rewrite(row, 2);
    prco_unlock(2);
  }
  com_project_update(k.project, k.expense, k.period, kComUpdateCommitment, difference, gross);
}

}  // namespace

// Whether the gross commitment row is to be rewritten: not when the
// commitment's receipt row is larger than the invoice value; with `raise`
// the outstanding value grows by the receipt's value.
bool com_receipt_check(const std::string& key, double* os_trans, double value, bool raise) {
  // Scans through slot 3 without locking, so the commitment row that com_release_row holds in slot
  // 2 stays locked. With an invoice of 100, a receipt of 80 gives true and raises the outstanding
  // value by 80; a receipt of 120 gives false and changes nothing.
  const std::string commitment = key.substr(0, 37);
  char k[256];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  file_findkey(kNlcohisgTable, 3, 'D', 1, k);
  char row[cohisrow::kRowLength];
  // The key row itself first, then the following ones.
  bool first = true;
  for (;;) {
    int got;
    if (first) {
      std::snprintf(k, sizeof k, "%s", key.c_str());
      got = file_read(kNlcohisgTable, 3, 'D', 1, k, 0, row, 0);
      // When the exact key is missing, the scan starts at the next higher one, so a commitment
      // whose first row is gone is still searched.
      if (got != 1) got = file_read(kNlcohisgTable, 3, 'N', 1, k, 0, row, 0);
      first = false;
    } else {
      got = file_read(kNlcohisgTable, 3, 'N', 1, k, 0, row, 0);
    }
    // Reaching the end of the table or another commitment means there is no receipt row: the
    // rewrite goes ahead and the outstanding value stays as passed in.
    if (got != 1 || Commitment(row) != commitment) return true;
    if (Same(GetT(row, cohisrow::kTranstype, 2), "R")) break;
  }
  const double receipt = GetD(row, cohisrow::kTransvalue);
  // Sizes are compared without sign, so credits behave like invoices. Equal amounts pass and count
  // as fully used.
  if (std::fabs(receipt) > std::fabs(value)) return false;
  if (raise) *os_trans += std::fabs(receipt);
  return true;
}

// Reduces (or erases) the first receipt row of the gross commitment of
// `key` by an invoice's values.
void com_receipt_reduce(const std::string& key, double value, double base) {
  // The application context is switched for the changes below and restored at the end, so every
  // way out has to pass fw::restapp; a return added in between would leave the caller in the wrong
  // context.
  fw::saveapp();
  fw::setapp("po", "commitment_posting");
  const std::string commitment = key.substr(0, 37);
  char k[256];
  // Starts at sequence 1 whatever sequence `key` carries; WriteInvoiced passes the key of the row
  // it is about to add.
  std::snprintf(k, sizeof k, "%s", SequenceKey(commitment, 1).c_str());
  char row[cohisrow::kRowLength];
  char x[64] = {};
  int got = HistoryRead(true, 4, 'D', k, 1, row, x);
  if (got != 1) got = HistoryRead(true, 4, 'N', k, 1, row, x);
  while (got == 1 && Commitment(row) == commitment) {
    if (Same(GetT(row, cohisrow::kTranstype, 2), "R")) {
      // Works for values of the same sign. A receipt of -300 against an invoice of -100 becomes
      // -200, while its outstanding value grows by 100; the base values move in the same way.
      if (std::fabs(GetD(row, cohisrow::kTransvalue)) > std::fabs(value)) {
        PutD(row, cohisrow::kTransvalue, GetD(row, cohisrow::kTransvalue) - value);
        PutD(row, cohisrow::kOsTransvalue, GetD(row, cohisrow::kOsTransvalue) + std::fabs(value));
        PutD(row, cohisrow::kBasevalue, GetD(row, cohisrow::kBasevalue) - base);
        PutD(row, cohisrow::kOsBasevalue, GetD(row, cohisrow::kOsBasevalue) + std::fabs(base));
        file_rewrite(kNlcohisgTable, 4, row);
      } else {
        // The invoice covers the whole receipt, equal amounts included, so the row goes. Its key
        // is taken from the row just read.
        char rk[64];
        std::snprintf(rk, sizeof rk, "%s", GetT(row, 0, 43).c_str());
        file_erasex(kNlcohisgTable, 4, -1, rk, 1);
      }
      // Only the first receipt row is touched; any remainder of the invoice is not carried on to
      // later ones.
      break;
    }
    file_unlock(kNlcohisgTable, 4);
    got = HistoryRead(true, 4, 'N', k, 1, row, x);
  }
  file_unlock(kNlcohisgTable, 4);
  fw::restapp();
}

// Leaves out the sequence, so every movement row of one line compares equal.
static bool SameLine(const ProjectKey& a, const ProjectKey& b) {
  return Same(a.project, b.project) && Same(a.expense, b.expense) && Same(a.period, b.period) &&
         Same(a.stage, b.stage) && Same(a.document, b.document) && Same(a.line, b.line);
}

// Visits the rows of a project commitment line from its first row on,
// locked through slot 2; `visit` returns false to stop.
template <typename Visit>
static void ForLine(const ProjectKey& start, int gross, Visit visit) {
  auto read = gross ? prcog_read : prco_read;
  ProjectKey first = start;
  // The caller's sequence is replaced by 1, so a key already numbered for a new row still visits
  // the line from its beginning.
  std::snprintf(first.sequence, sizeof first.sequence, "%6d", 1);
  char key[256];
  com_project_key1(first, key);
  char row[prcorow::kRecordLength] = {};
  int got = read(row, 1, 2, 'D', 1, key);
  if (got != 1) got = read(row, 1, 2, 'N', 1, key);
  while (got == 1) {
    ProjectKey k;
    com_project_key_unpack(row, &k);
    if (!SameLine(k, start)) break;
    if (!visit(row)) break;
    got = read(row, 1, 2, 'N', 1, key);
  }
  // Each way out of the loop leads here, so `visit` can stop early without leaving a row locked.
  if (gross) {
    prcog_unlock(2);
  } else {
    prco_unlock(2);
  }
}

// The project counterpart of com_receipt_reduce, with the same arithmetic. The -1 selects the
// gross table.
void com_project_receipt_reduce(const ProjectKey& k, double value, double base) {
  ForLine(k, -1, [&](char* row) {
    if (!Same(GetT(row, prcorow::kTranstype, 2), "R")) {
      prcog_unlock(2);
      // Not a receipt: its lock is given up and the visit goes on to the next row.
      return true;
    }
    if (std::fabs(GetD(row, prcorow::kTransvalue)) > std::fabs(value)) {
      PutD(row, prcorow::kTransvalue, GetD(row, prcorow::kTransvalue) - value);
      PutD(row, prcorow::kOsTransvalue, GetD(row, prcorow::kOsTransvalue) + std::fabs(value));
      PutD(row, prcorow::kBasevalue, GetD(row, prcorow::kBasevalue) - base);
      PutD(row, prcorow::kOsBasevalue, GetD(row, prcorow::kOsBasevalue) + std::fabs(base));
      prcog_rewrite(row, 2);
    } else {
      // Deletes the row last read through slot 2, so nothing may read through that slot between
      // the visit and this call.
      prcog_delete(2);
    }
    return false;
  });
}

void com_project_mark_fulfilled(const ProjectKey& k, const char* kind) {
  const int gross = kind[0] == 'C' ? 0 : -1;
  ForLine(k, gross, [&](char* row) {
    // Rows already marked are not written again, which makes repeated calls harmless.
    if (!Same(GetT(row, prcorow::kFulfilled, 2), "y")) {
      PutT(row, prcorow::kFulfilled, 2, "y");
      if (gross) {
        prcog_rewrite(row, 2);
      } else {
        prco_rewrite(row, 2);
      }
    }
    return true;
  });
}

void com_mark_fulfilled(const std::string& key, const char* kind) {
  const bool gross = kind[0] != 'C';
  const int table = History(gross);
  const std::string commitment = key.substr(0, 37);
  char k[256];
  std::snprintf(k, sizeof k, "%s", SequenceKey(commitment, 1).c_str());
  char row[cohisrow::kRowLength];
  int got = file_read(table, 4, 'D', 1, k, 0, row, 0);
  if (got != 1) got = file_read(table, 4, 'N', 1, k, 0, row, 0);
  // Walks the commitment without locks and locks just the rows that need the mark.
  while (got == 1 && Commitment(row) == commitment) {
    if (!Same(GetT(row, cohisrow::kFulfilled, 2), "y")) {
      char rk[256];
      std::snprintf(rk, sizeof rk, "%s", GetT(row, 0, 43).c_str());
      // The row is read again under lock, so the rewrite starts from its current contents and not
      // from the unlocked copy. `rk` is separate from `k` to keep the scan's own key intact.
      if (file_read(table, 4, 'D', 1, rk, 1, row, 0) == 1) {
        PutT(row, cohisrow::kFulfilled, 2, "y");
        file_rewrite(table, 4, row);
        file_unlock(table, 4);
      }
    }
    got = file_read(table, 4, 'N', 1, k, 0, row, 0);
  }
}

namespace {

// The four keys of a new project "A" row.
void com_project_keys(const char* kind, const char* R, ProjectKey* k1, std::string* key3,
                      std::string* key4) {
  const std::string ck = Pad(GetT(R, intcomrow::kCommitmentKey, 43), 43);
  *k1 = LineKey(R, ck, 1);
  // The first sequence of LineKey was only needed to name the line; here it gives way to the next
  // free one. Keys 3 and 4 contain the sequence, so they must be built after this.
  std::snprintf(k1->sequence, sizeof k1->sequence, "%6d",
                com_project_next_sequence(*k1, kind[0] == 'C' ? 0 : -1));
  *key3 = Pad(k1->document, 10) + Pad(k1->line, 4) + Pad(k1->sequence, 6);
  // The requisition reference is 10 characters of document and 4 of line, giving key 4 the same
  // 20-character layout as key 3.
  const std::string req = Pad(GetT(R, intcomrow::kReqLineRef, 14), 14);
  *key4 = req.substr(0, 10) + req.substr(10, 4) + Pad(k1->sequence, 6);
}

// Writes the invoiced ("A") rows of one form for the invoice commitment R.
void WriteInvoiced(const Release& v, const char* R, bool gross) {
  const char* kind = gross ? "G" : "C";
  char key[64];
  // The number is not reserved: it becomes taken when the row is written below.
  com_next_history_key(kind, R, key);
  const std::string fulfilled = GetT(R, intcomrow::kFulfilled, 2);
  const bool done = Same(fulfilled, "y") || Same(fulfilled, "Y");
  char row[cohisrow::kRowLength] = {};
  char x[64] = {};
  PutT(row, cohisrow::kKey, 44, key);
  // The three keys are 43-byte fields lying back to back (44, 87, 130, with the next field at
  // 173). They are copied as raw bytes without a terminator, as one byte more would run into the
  // neighbouring field.
  std::memcpy(row + cohisrow::kOrderKey, R + intcomrow::kOrderKey, 43);
  std::memcpy(row + cohisrow::kNlCodeKey, R + intcomrow::kNlCodeKey, 43);
  std::memcpy(row + cohisrow::kReqKey, R + intcomrow::kReqKey, 43);
  PutT(row, cohisrow::kTranstype, 2, "A");
  PutT(row, cohisrow::kSource, 3, GetT(R, intcomrow::kSource, 7));
  PutI(row, cohisrow::kTransdate, Today());
  PutT(row, cohisrow::kFulfilled, 2, fulfilled);
  PutT(row, cohisrow::kPoPeriod, 3, GetT(R, intcomrow::kPoPeriod, 3));
  PutT(row, cohisrow::kYear, 3, GetT(R, intcomrow::kYear, 3));
  PutT(row, cohisrow::kGrninvno, 11, GetT(R, intcomrow::kGrninvno, 11));
  PutT(row, cohisrow::kDescription, 41, GetT(R, intcomrow::kDescription, 41));
  PutT(row, cohisrow::kCurrency, 4, GetT(R, intcomrow::kCurrency, 4));
  PutD(row, cohisrow::kExrate, GetD(R, intcomrow::kExrate));
  const double value = GetD(R, intcomrow::kTransvalue);
  const double base = GetD(R, intcomrow::kBasevalue);
  PutD(row, cohisrow::kTransvalue, value);
  PutD(row, cohisrow::kBasevalue, base);
  // A fulfilled invoice leaves nothing outstanding on its history row, whatever `v` holds.
  PutD(row, cohisrow::kOsTransvalue, done ? 0 : v.os_trans);
  PutD(row, cohisrow::kOsBasevalue, done ? 0 : v.os_base);
  PutD(x, cohisrow::kXExrate1, GetD(R, intcomrow::kExrate1));
  PutD(x, cohisrow::kXExrate2, GetD(R, intcomrow::kExrate2));
  PutT(x, cohisrow::kXExop1, 2, GetT(R, intcomrow::kExop1, 2));
  PutT(x, cohisrow::kXExop2, 2, GetT(R, intcomrow::kExop2, 2));
  // Receipts are settled in the gross history only. Just the first 37 characters of `key` count
  // here, so the new sequence does no harm.
  if (gross) com_receipt_reduce(key, value, base);
  file_select_ext(History(gross), -1, 0);
  file_writex(History(gross), 4, -1, row, x, 1, 0, 0);
  // Runs after the write. The new row already carries the mark and is passed over; the earlier
  // rows of the commitment receive it.
  if (Same(fulfilled, "y")) com_mark_fulfilled(key, kind);

  if (!HasProject(R)) return;
  ProjectKey k1;
  std::string key3, key4;
  com_project_keys(kind, R, &k1, &key3, &key4);
  char prow[prcorow::kRecordLength] = {};
  PutT(prow, prcorow::kTranstype, 2, "A");
  PutT(prow, prcorow::kSource, 3, GetT(R, intcomrow::kSource, 7));
  PutT(prow, prcorow::kFulfilled, 2, fulfilled);
  // The first 16 characters of the NL code key are the code without stage and line reference.
  PutT(prow, prcorow::kGlCode, 17, GetT(R, intcomrow::kNlCodeKey, 16));
  PutT(prow, prcorow::kPoPeriod, 3, GetT(R, intcomrow::kPoPeriod, 3));
  PutT(prow, prcorow::kYear, 3, GetT(R, intcomrow::kYear, 3));
  PutT(prow, prcorow::kGrninvno, 11, GetT(R, intcomrow::kGrninvno, 11));
  PutT(prow, prcorow::kDescription, 41, GetT(R, intcomrow::kDescription, 41));
  PutT(prow, prcorow::kCurrency, 4, GetT(R, intcomrow::kCurrency, 4));
  PutI(prow, prcorow::kTransdate, Today());
  PutD(prow, prcorow::kExrate, GetD(R, intcomrow::kExrate));
  PutD(prow, prcorow::kTransvalue, value);
  PutD(prow, prcorow::kBasevalue, base);
  PutD(prow, prcorow::kOsTransvalue, v.os_trans);
  PutD(prow, prcorow::kOsBasevalue, v.os_base);
  PutD(prow, prcorow::kExrate1, GetD(R, intcomrow::kExrate1));
  PutD(prow, prcorow::kExrate2, GetD(R, intcomrow::kExrate2));
  PutT(prow, prcorow::kExop1, 2, GetT(R, intcomrow::kExop1, 2));
  PutT(prow, prcorow::kExop2, 2, GetT(R, intcomrow::kExop2, 2));
  char packed[256];
  com_project_key1(k1, packed);
  std::memcpy(prow + prcorow::kKey1, packed, 68);
  com_project_key2(k1, packed);
  std::memcpy(prow + prcorow::kKey2, packed, 68);
  PutT(prow, prcorow::kKey3, 21, key3);
  PutT(prow, prcorow::kKey4, 21, key4);
  // The project functions take the form as a number: -1 gross, 0 currency.
  const int gflag = gross ? -1 : 0;
  if (gross) {
    com_project_receipt_reduce(k1, value, base);
    prcog_write(prow, 2, 1);
  } else {
    prco_write(prow, 2, 1);
  }
  // The sign is turned: a base value of -100 on the invoice commitment adds 100 to the invoiced
  // summary.
  com_project_update(k1.project, k1.expense, k1.period, kComUpdateInvoiced, -base, gflag);
  if (Same(fulfilled, "y")) com_project_mark_fulfilled(k1, kind);
}

// The per-row step: the commitment rows of both forms and their project
// rows get their new outstanding values.
void com_release_row(const char* R, Release* currency, Release* gross) {
  const std::string commitment = Commitment(R + intcomrow::kCommitmentKey);
  // The outstanding values are kept on the commitment's first row, so the invoice's own sequence
  // is replaced by 1.
  const std::string K = SequenceKey(commitment, 1);
  const bool fulfilled = Same(GetT(R, intcomrow::kFulfilled, 2), "y");
  const double V = GetD(R, intcomrow::kTransvalue);
  const int D = GetI(R, intcomrow::kDecimals);

  if (Yes("NLCOMMCURR")) {
    char row[cohisrow::kRowLength] = {};
    char x[64] = {};
    // The row buffer doubles as the key argument: com_history_read takes the key from its start
    // and overwrites it with the row, which stays locked in slot 2 for the rewrite.
    std::snprintf(row, sizeof row, "%s", K.c_str());
    if (com_history_read(row, x, 0) != 1) {
      // Stops com_release from adding a movement row in this form; the gross form below is still
      // handled on its own.
      currency->found = false;
    } else {
      char inv[poinvdrow::kRowLength] = {};
      char line[podetrow::kRowLength] = {};
      // At least one byte, so data() is a valid pointer even when the table's extension has no
      // size.
      std::vector<char> line_xs(static_cast<size_t>(std::max(file_fx(kPodetTable)->x_size, 1)),
                                '\0');
      char* line_x = line_xs.data();
      char key[256];
      std::snprintf(key, sizeof key, "%s", Pad(GetT(R, intcomrow::kInvoiceLine, 22), 24).c_str());
      // A missing invoice line is passed on as an all-zero record, so no leftovers of a failed
      // read reach the check; the order line below is treated alike.
      if (file_read(kPoinvdTable, 1, 'D', 1, key, 0, inv, 0) != 1) std::memset(inv, 0, sizeof inv);
      std::snprintf(key, sizeof key, "%s", Pad(GetT(row, cohisrow::kOrderKey, 14), 16).c_str());
      file_select_ext(kPodetTable, -1, 0);
      if (file_readx(kPodetTable, 1, -1, 'D', 1, key, 0, line, line_x, 0, 0, 0) != 1) {
        std::memset(line, 0, sizeof line);
        std::fill(line_xs.begin(), line_xs.end(), '\0');
      }
      const char link[38] = {};
      double discarded = 0;
      // Only the verdict is used; the computed value is dropped. Without a "1" the commitment and
      // project rows stay as they are and `currency` keeps its zeros.
      const bool holds = com_line_outstanding(GetD(row, cohisrow::kOsTransvalue), &discarded, inv,
                                              line, link, D, line_x, "") == 1;
      if (holds) {
        if (fulfilled) {
          PutD(row, cohisrow::kOsTransvalue, 0);
          PutD(row, cohisrow::kOsBasevalue, 0);
        } else {
          // Invoice values that reduce the commitment are negative: 500 outstanding and V of -200
          // leave 300. The base is converted anew from that total and not adjusted by a converted
          // part, so rounding differences do not add up.
          const double os = GetD(row, cohisrow::kOsTransvalue) + V;
          PutD(row, cohisrow::kOsTransvalue, os);
          PutD(row, cohisrow::kOsBasevalue, HistoryBase(os, row, x, D));
        }
        currency->os_trans = GetD(row, cohisrow::kOsTransvalue);
        currency->os_base = GetD(row, cohisrow::kOsBasevalue);
        file_rewrite(kNlcohisTable, 2, row);
        if (HasProject(R)) UpdateProjectRow(R, K, *currency, 0);
      }
    }
  }

  if (Yes("NLCOMMGRS")) {
    char row[cohisrow::kRowLength] = {};
    char x[64] = {};
    std::snprintf(row, sizeof row, "%s", K.c_str());
    if (com_history_read_g(row, x, 0) != 1) {
      gross->found = false;
      return;
    }
    bool rewrite = true;
    if (fulfilled) {
      PutD(row, cohisrow::kOsTransvalue, 0);
      PutD(row, cohisrow::kOsBasevalue, 0);
    } else {
      double os = GetD(row, cohisrow::kOsTransvalue);
      // With 500 outstanding, a receipt of 80 and V of -100, the check raises `os` to 580 and the
      // next step leaves 480. With a receipt of 300 it stays at 500 here and becomes 400.
      rewrite = com_receipt_check(K, &os, V, true);
      os += V;
      PutD(row, cohisrow::kOsTransvalue, os);
      PutD(row, cohisrow::kOsBasevalue, HistoryBase(os, row, x, D));
    }
    // Filled even when the commitment row is not rewritten: in the case of the larger receipt the
    // movement row shows 400 while the stored commitment row keeps 500.
    gross->os_trans = GetD(row, cohisrow::kOsTransvalue);
    gross->os_base = GetD(row, cohisrow::kOsBasevalue);
    if (rewrite) {
      file_rewrite(kNlcohisgTable, 2, row);
      if (HasProject(R)) UpdateProjectRow(R, K, *gross, -1);
    } else {
      file_unlock(kNlcohisgTable, 2);
    }
  }
}

int HistoryReadShow(bool gross, char* key, char* x, int show) {
  const int table = History(gross);
  // Lets go of the row that slot 2 still held in this table, so a caller must have finished with
  // its previous row before reading another.
  file_unlock(table, 2);
  char k[256];
  // Copied out first, because a successful read replaces the contents of `key` with the row.
  std::snprintf(k, sizeof k, "%s", GetT(key, 0, 43).c_str());
  int got;
  for (;;) {
    got = HistoryRead(gross, 2, 'D', k, 1, key, x);
    if (got == 1 || Status() != -8) break;
  }
  if (got == 1) return 1;
  if (show) {
    // Padded to full length so that the cuts at 17 and 0 stay inside the string.
    const std::string kt = Pad(std::string(k), 43);
    fw::fpopmsg(gross ? "commitment_missing_g" : "commitment_missing", nullptr);
    fw::fpopmsg("missing_com_key", kt.substr(17, 14).c_str(), kt.substr(0, 16).c_str(), nullptr);
  }
  return 0;
}

// The cached stage setting of com_stage_crossed (-1: not read).
int g_stage = -1;

}  // namespace

// ---------------------------------------------------------------------------

int com_history_read(char* key, char* x, int show) { return HistoryReadShow(false, key, x, show); }

int com_history_read_g(char* key, char* x, int show) {
  return HistoryReadShow(true, key, x, show);
}

void com_next_history_key(const char* kind, const char* R, char* out) {
  const bool gross = kind[0] != 'C';
  const std::string commitment = Commitment(R + intcomrow::kCommitmentKey);
  char k[256];
  // The tildes sort after digits and blanks, so reading backwards from this key lands on the
  // commitment's last row.
  std::snprintf(k, sizeof k, "%-37.37s~~~~~~", commitment.c_str());
  file_findkey(History(gross), 1, 'D', 1, k);
  char row[cohisrow::kRowLength];
  int sequence = 1;
  // The row before may belong to another commitment or not exist; then numbering starts at 1. A
  // last sequence of 7 gives 8. Two calls with no write in between return the same key.
  if (file_read(History(gross), 1, 'P', 1, k, 0, row, 0) == 1 && Commitment(row) == commitment) {
    sequence = std::atoi(GetT(row, 37, 6).c_str()) + 1;
  }
  std::snprintf(out, 44, "%s", SequenceKey(commitment, sequence).c_str());
}

int com_exists(const char* reference, int /*start*/, int length) {
  // strnlen keeps the copy within `length`, so `reference` needs no terminator when it fills that
  // length.
  const std::string ref = std::string(reference, strnlen(reference, static_cast<size_t>(length)));
  char key[256];
  std::snprintf(key, sizeof key, "%s", ref.c_str());
  file_findkey(kNlintcomTable, 1, 'D', 1, key);
  char row[intcomrow::kRowLength];
  if (file_read(kNlintcomTable, 1, 'N', 1, key, 0, row, 0) != 1) return 0;
  // The row found is merely the next in key order, so its prefix has to be compared. A short
  // reference is padded and matches only rows with blanks in those places.
  return std::strncmp(row, Pad(ref, length).c_str(), static_cast<size_t>(length)) == 0 ? -1 : 0;
}

void com_release(const char* reference) {
  const std::string ref = Pad(std::string(reference, strnlen(reference, 24)), 24);
  // Each turn searches from the start of the reference again; erasing the handled row at the end
  // is what moves the loop on to the next one.
  for (;;) {
    char key[256];
    std::snprintf(key, sizeof key, "%s", ref.c_str());
    file_findkey(kNlintcomTable, 2, 'D', 1, key);
    char R[intcomrow::kRowLength] = {};
    if (file_read(kNlintcomTable, 2, 'N', 1, key, 1, R, 0) != 1) break;
    if (std::strncmp(R, ref.c_str(), 24) != 0) break;
    Release currency, gross;
    // Must run before WriteInvoiced, which needs the new outstanding values and the `found` marks.
    // Both forms are worked out before either gets its movement row.
    com_release_row(R, &currency, &gross);
    if (Yes("NLCOMMCURR") && currency.found) WriteInvoiced(currency, R, false);
    if (Yes("NLCOMMGRS") && gross.found) WriteInvoiced(gross, R, true);
    // The invoice commitment row is read again: the steps above used slot 2
    // of other tables only, but its lock must be the current one to erase.
    std::snprintf(key, sizeof key, "%s", GetT(R, 0, 72).c_str());
    if (file_read(kNlintcomTable, 2, 'D', 1, key, 1, R, 0) == 1) file_delete(kNlintcomTable, 2);
  }
  file_unlock(kNlintcomTable, 2);
}

// ---------------------------------------------------------------------------
// Settings

void com_period(const PoKeys* keys, char* out) {
  char purchase[16];
  // Year 2024 and period 3 give "2403"; the five bytes copied next include the terminator.
  std::snprintf(purchase, sizeof purchase, "%02d%02d", keys->poyear % 100,
                keys->poperiod % 100);
  std::memcpy(out, purchase, 5);
  if (!Yes("PR_INSTAL")) return;
  const std::string project = Pad(syskey_val("PRPERIOD", "00"), 4);
  char a[16] = {}, b[16] = {};
  // Compares day numbers and not the period texts. If either period has no date, the purchase
  // period already in `out` stands.
  if (finper_to_date(project.c_str(), a) && finper_to_date(purchase, b) &&
      fw::datchk(a) > fw::datchk(b)) {
    std::snprintf(out, 5, "%s", project.c_str());
  }
}

int com_stage_code() {
  const std::string v = comrow::Trim(syskey_val("POCOMMST", "00"));
  if (v == "NLCODE") return 4;
  if (v == "FINAL") return 5;
  return 0;
}

int com_stage_setting() {
  if (!Yes("NL_INSTAL")) return 0;
  // Answered here because com_stage_code gives 0 for "PORDER"; com_stage_crossed uses that
  // function, so under this setting it reports no crossing.
  if (comrow::Trim(syskey_val("POCOMMST", "00")) == "PORDER") return 6;
  return com_stage_code();
}

// -1 lies outside the codes com_stage_code can return, so the next com_stage_crossed reads the
// setting again.
void com_stage_reset() { g_stage = -1; }

int com_stage_crossed(char a, char b) {
  if (g_stage < 0) g_stage = com_stage_code();
  // Sorting the two characters makes the direction of the change irrelevant. Under code 4, '2' and
  // '5' give 1, but '4' and '5' give 0, since both lie above the threshold; under code 5 that last
  // pair gives 1.
  const char lo = a < b ? a : b;
  const char hi = a < b ? b : a;
  if (g_stage == 4) return hi >= '4' && lo <= '3' ? 1 : 0;
  if (g_stage == 5) return hi >= '5' && lo <= '4' ? 1 : 0;
  return 0;
}

void com_stamp_document(char* header, const char* text) {
  // Has to come first: Today() reads the date cell that this call refreshes.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  PutI(header, 1038, Today());
  // Exactly 10 bytes, blank-filled and without a terminator; a null text blanks the field.
  std::memcpy(header + 895, Pad(text == nullptr ? "" : text, 10).c_str(), 10);
}

void com_open_files(const char* document, int* currency, int* vote, int* gross) {
  if (vote != nullptr) {
    *vote = -1;
    if (Yes("VL_INSTAL")) {
      const std::string path = std::string(syskey_val("VLFILESDD", "00")) + "nlcohis.m";
      AOpen(path.c_str(), nullptr, 1, vote, 1, 0);
    }
  }
  const bool da0585 = using_da0585() != 0;
  if (currency != nullptr) *currency = -1;
  if (gross != nullptr) *gross = -1;
  if (comrow::Same(syskey_val("POPLMULTI", "00"), "YES")) {
    char company[kCoCodeSize] = {};
    // The company code sits at 62 in a requisition header and at 800 in the others, counted after
    // the kind byte.
    const std::string code = comrow::Trim(document[0] == 'R' ? GetT(document + 1, 62, 3)
                                                            : GetT(document + 1, 800, 3));
    // The buffer starts zeroed and the copy stops one byte short of its size, so the code stays
    // terminated.
    std::memcpy(company, code.c_str(), std::min(code.size(), sizeof company - 1));
    if (currency != nullptr && (!da0585 || Yes("NLCOMMCURR")))
      co_open_table(company, nullptr, "nlcohis.m", 1, currency, 1, 0);
    if (gross != nullptr && da0585 && Yes("NLCOMMGRS"))
      co_open_table(company, nullptr, "nlcohisg.m", 1, gross, 1, 0);
  } else {
    if (currency != nullptr && (!da0585 || Yes("NLCOMMCURR")))
      *currency = file_handle(kNlcohisTable, 2);
    // The gross form needs the switch and its own setting; otherwise the cell keeps the -1 set
    // above.
    if (gross != nullptr && da0585 && Yes("NLCOMMGRS")) *gross = file_handle(kNlcohisgTable, 2);
  }
  // Done even when the caller passed null for the history cells, as the project tables depend on
  // the settings alone.
  if (Yes("PR_INSTAL")) {
    if (da0585 && Yes("NLCOMMGRS")) prcog_handle(3, 2);
    if (!da0585 || Yes("NLCOMMCURR")) prco_handle(3, 2);
  }
}

}  // namespace tp
