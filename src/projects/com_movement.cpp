/*
 * Posts what a goods receipt or an invoice does to an order line's commitment: it updates the
 * outstanding value on the commitment row, adds a movement row, and carries both into project rows
 * and the vote ledger. Post does this split by split, driven by a Move that the receipt and
 * invoice entry points fill. com_xref_invoice_post instead works through the line's
 * cross-reference rows, writes the movements first and has the outstanding values recomputed at
 * the end. In both, amounts are shared over the NL splits and the rounding rest lands on the last
 * split. Invoices that are not posted directly are parked as invoice commitment rows.
 */
#include "projects/com_movement.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/vote_ledger.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "projects/com_closeoff.h"
#include "projects/com_gross.h"
#include "projects/com_history.h"
#include "projects/com_rows.h"
#include "projects/com_rules.h"
#include "projects/com_summaries.h"
#include "projects/com_xref.h"
#include "projects/commitments.h"
#include "projects/pb_actuals.h"
#include "salesdocs/po_keys.h"
#include "table/accessors.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

using comrow::GetD;
using comrow::GetT;
using comrow::Pad;
using comrow::PutD;
using comrow::PutT;
using comrow::Same;

int Status() { return *fw::Geterrcode(); }
bool Yes(const char* key) { return syskey_yes(key, "00") != 0; }

// What one posting is.
struct Move {
  // Selects which pointers below must be set: an invoice needs ih and il, a receipt needs old_line
  // and may leave reference null.
  bool invoice = false;
  bool gross = false;
  // False parks an invoice as an invoice commitment row and leaves the outstanding values and
  // project rows alone. Receipts keep the default.
  bool direct = true;
  const char* reference = nullptr;  // goods-received reference
  const char* ih = nullptr;         // order-invoice header
  const char* il = nullptr;         // order-invoice line
  const char* header = nullptr;
  const char* line = nullptr;
  // Record whose double at offset 30 can serve as the price and whose 14 characters at offset 15
  // are the requisition line reference.
  const char* link = nullptr;
  // The line as it was before the receipt; the movement is the difference in received quantity
  // between it and line.
  const char* old_line = nullptr;
  int decimals = 2;
  // May be null, in which case the VAT factor is 1.
  const char* ext = nullptr;
};

double Rounded(double v, int d) { return fw::veskround(v, d); }

// Converts to base currency. Under DA0659 the rates come from conv alone and exrate is ignored, so
// conv must be set up before the call. Otherwise the value is divided by exrate, with 0 read as 1:
// 100 at 1.25 gives 80.
double Base(double value, double exrate, int decimals, cur_conv* conv) {
  if (using_da0659()) return cur_convert(value, conv, -1);
  return fw::veskround(value / (exrate == 0 ? 1 : exrate), decimals);
}

// Raises an amount by the part of its VAT that cannot be recovered: 50 percent non-recoverable of
// 20 percent VAT gives 1 + 0.5 * 20 / 100 = 1.1.
double VatFactor(const char* ext) {
  if (ext == nullptr) return 1;
  return 1 + GetD(ext, podetrow::kXNonRecPercent) / 100 * GetD(ext, podetrow::kXVatPercent) / 100;
}

// Row operations on a history handle: with its extension record when the
// handle is recorded for its table (the table layer records handles of
// tables whose extension tables are active), else the plain row.
// Reads the row `key` with lock, read again at once while locked.
int ReadLocked(int handle, const std::string& key, char* row, char* x) {
  const int table = handle_table(handle);
  char k[64];
  for (;;) {
    // The key is copied afresh for each attempt because the read takes a writable buffer.
    std::snprintf(k, sizeof k, "%s", key.c_str());
    int got;
    if (table < 0) {
      got = ARead(handle, 1, k, 1, 1, row, cohisrow::kRowLength) >= 0 ? 1 : 0;
    } else {
      file_select_ext(table, -1, 0);
      got = file_readx(table, -1, handle, 'D', 1, k, 1, row, x, 0, cohisrow::kRowLength,
                       cohisrow::kXLength);
    }
    if (got == 1) return 1;
    // Status -8 means locked and leads to another attempt; another failure ends the search with 0.
    if (Status() != -8) return 0;
  }
}
void WriteByHandle(int handle, const char* row, const char* x) {
  const int table = handle_table(handle);
  if (table < 0) {
    AWrite(handle, row, cohisrow::kRowLength, 1);
    return;
  }
  file_select_ext(table, -1, 0);
  file_writex(table, -1, handle, row, x, 1, cohisrow::kRowLength, cohisrow::kXLength);
}
void RewriteByHandle(int handle, const char* row, const char* x) {
  const int table = handle_table(handle);
  if (table < 0) {
    ARewrite(handle, row, cohisrow::kRowLength, 1);
    return;
  }
  file_select_ext(table, -1, 0);
  file_rewritex(table, -1, handle, row, x, nullptr, cohisrow::kRowLength, cohisrow::kXLength);
}

// Turns a history key into its vote-ledger key: the 16-character account is replaced by its mapped
// one and the other 27 characters (stage, line reference, split, sequence) stay. Padding to 43
// first keeps those positions right when the key has lost trailing blanks.
std::string Mapped(const std::string& key) {
  char k[64];
  const std::string full = Pad(key, 43);
  std::snprintf(k, sizeof k, "%-16.16s%-27.27s", vl_map_account(full.substr(0, 16).c_str()),
                full.substr(16).c_str());
  return k;
}

// Reads a project commitment row with lock through slot 2, showing
// "proj_commit_locked" before each new attempt.
int ProjectRead(const ProjectKey& k, bool gross, char* row) {
  // The gross and currency project tables share the key layout and the row length, so one loop
  // serves both.
  auto read = gross ? prcog_read : prco_read;
  char key[128];
  for (;;) {
    com_project_key1(k, key);
    if (read(row, 1, 2, 'D', 1, key) == 1) return 1;
    if (Status() != -8) return 0;
    fw::fpopmsg("proj_commit_locked", k.project, k.expense, k.document, nullptr);
  }
}
// Writes back and then releases the lock that ProjectRead took in slot 2, so each successful read
// that is to be changed should end here.
void ProjectRewrite(bool gross, const char* row) {
  if (gross) {
    prcog_rewrite(row, 2);
    prcog_unlock(2);
  } else {
    prco_rewrite(row, 2);
    prco_unlock(2);
  }
}
// Passes a change in base value for one order line to pb_order_read, and does nothing unless
// DA0552 is on. The key is the document number padded to 10 followed by the 4-character line.
void PbOrder(const ProjectKey& k, double amount) {
  if (!using_da0552()) return;
  char order_key[32];
  std::snprintf(order_key, sizeof order_key, "%-10.10s%-4.4s", k.document, k.line);
  pb_order_read(order_key, &amount);
}

// Stores the rates and operators that produced the row's base value in its extension, so that the
// value can be converted again in the same way.
void PutRates(char* x, const cur_conv& conv) {
  PutD(x, cohisrow::kXExrate1, conv.rate1);
  PutD(x, cohisrow::kXExrate2, conv.rate2);
  PutT(x, cohisrow::kXExop1, 2, conv.op1);
  PutT(x, cohisrow::kXExop2, 2, conv.op2);
}

// Posts one movement in one form, currency or gross. The loop handles each split completely; the
// two blocks after it put the rounding rests on the last split's rows. Answers 0 when a commitment
// row, or the movement row to be corrected, cannot be read, else 1, also when the line has no
// splits.
int Post(const Move& m) {
  const bool da0585 = using_da0585() != 0;
  const char* form = m.gross ? "G" : "C";
  const int table = m.gross ? kNlcohisgTable : kNlcohisTable;
  // Price of a received quantity.
  const double price = da0585 && Same(syskey_val("POCOMMST", "00"), "PORDER")
                           ? GetD(m.line, podetrow::kUnitPrice)
                           : GetD(m.link, 30);
  // History rows take the four-digit period in P, project totals the six-digit form in P6.
  char P[8] = {};
  com_period(po_keys_load(), P);
  char P6[8];
  std::snprintf(P6, sizeof P6, "%.6s", yypp_to_yyyypp(P));
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  std::vector<char> document(1 + 1613, '\0'), line(1 + 640, '\0');
  document[0] = line[0] = 'O';
  std::memcpy(document.data() + 1, m.header, 1613);
  std::memcpy(line.data() + 1, m.line, 640);
  // A handle still at -1 counts as not open; the vote-ledger steps below are skipped when vote is
  // negative.
  int currency_h = -1, vote = -1, gross_h = -1;
  com_open_files(document.data(), m.gross ? nullptr : &currency_h, &vote,
                 m.gross ? &gross_h : nullptr);
  const int hist = m.gross ? gross_h : currency_h;
  const int bd = com_base_decimals();

  // The movement.
  double M;
  if (m.invoice) {
    const bool by_qty = m.il[poinvdrow::kQtyInvoice] == 'Y';
    M = Rounded(by_qty ? GetD(m.il, 150) * GetD(m.il, 166) : GetD(m.il, 192), m.decimals);
    if (using_da0361() && using_da0370()) M *= VatFactor(m.ext);
  } else {
    // Only the change in received quantity is posted: going from 3 to 8 at a price of 10 gives 50
    // here, and -50 after the sign change below.
    M = Rounded((GetD(m.line, podetrow::kReceivedQty) - GetD(m.old_line, podetrow::kReceivedQty)) *
                    price,
                m.decimals);
    if (using_da0361() && using_da0370()) M = Rounded(M * VatFactor(m.ext), m.decimals);
  }
  // Movements that use up the commitment are stored as negative values; a receipt that is reduced
  // comes out positive.
  M = -M;
  // What is still to be handed out of the movement. Each split's rounded share is taken off, and
  // the rest is added to the last movement row after the loop.
  double RM = M;
  // The line's order value is the divisor for the split shares. A zero value becomes 1 to avoid
  // dividing by zero, and the share is then the split's own value.
  double LV = Rounded(GetD(m.line, podetrow::kOrderQty2) * GetD(m.line, podetrow::kUnitPrice),
                      m.decimals);
  if (LV == 0) LV = 1;
  double rate = 1;
  if (m.invoice) {
    rate = GetD(m.ih, 106);
    if (rate == 0) rate = 1;
  }
  const std::string line_ref = Pad(GetT(m.line, 0, 14), 14);
  const std::string batch = GetT(m.ih == nullptr ? "" : m.ih + 150, 0, 6);
  const std::string invoice_line = m.il == nullptr ? "" : GetT(m.il, 0, 22);

  char key[64];
  std::snprintf(key, sizeof key, "O%-14.14s", line_ref.c_str());
  // The key holds the kind and line reference without a split number, so the reads with 'N' that
  // follow start at the line's first split. The prefix test in the loop ends it at the next line.
  file_findkey(kPonlcodeTable, 1, 'D', 1, key);
  char split[splitrow::kRowLength];
  int result = 1;
  bool any = false, computed = false, check_ok = true;
  // O is the whole line's new outstanding value and RO the part of it not yet given to a split.
  // With O = 10 and three shares of a third, the splits get 3.33 each and RO ends at 0.01.
  double O = 0, RO = 0;
  std::string last_commitment, last_movement;
  ProjectKey last_project{};
  bool last_project_found = false;
  ProjectKey last_project_movement{};
  cur_conv conv{};
  char lastH[cohisrow::kRowLength] = {};
  while (result == 1 && file_read(kPonlcodeTable, 1, 'N', 1, key, 0, split, 0) == 1 &&
         Pad(GetT(split, 0, 15), 15) == "O" + line_ref) {
    const bool first = !any;
    any = true;
    const std::string nl = GetT(split, splitrow::kNlCode, 16);
    const int split_no = std::atoi(GetT(split, splitrow::kSplit, 6).c_str());
    // The split's share of the line: a split of 50 on a line worth 200 takes 0.25 of both the
    // outstanding value and the movement.
    const double S = GetD(split, splitrow::kValue) / LV;
    char H[cohisrow::kRowLength] = {};
    char Hx[cohisrow::kXLength] = {};
    // The 43-character key of the commitment row: NL code 16, stage digit "2", line reference 14,
    // then split number and sequence right-aligned in 6 each. The commitment itself has sequence
    // 1.
    std::snprintf(H, sizeof H, "%-16.16s2%-14.14s%6d%6d", nl.c_str(), line_ref.c_str(), split_no,
                  1);
    last_commitment = GetT(H, 0, 43);
    const int found = m.gross ? com_history_read_g(H, Hx, 1) : com_history_read(H, Hx, 1);
    // Without its commitment row a split cannot be posted and the whole posting ends with 0. Rows
    // already written for earlier splits are not taken back here; that is left to the caller's
    // transaction.
    if (found != 1) {
      result = 0;
      break;
    }
    // The rates come from the commitment row, not from the invoice, so commitment and movement
    // convert alike. The record is rebuilt for each split and must be ready before the calls to
    // Base below.
    if (using_da0659()) {
      com_conv_from(&conv, GetT(H, cohisrow::kCurrency, 4), GetD(Hx, cohisrow::kXExrate1),
                    GetT(Hx, cohisrow::kXExop1, 2).c_str(), GetD(Hx, cohisrow::kXExrate2),
                    GetT(Hx, cohisrow::kXExop2, 2).c_str());
    }
    // The line's new outstanding value, once.
    if (first) {
      if (!m.invoice) {
        computed = com_line_change_outstanding(GetD(H, cohisrow::kOsTransvalue), &O, m.line,
                                               m.link, m.old_line, m.decimals, m.ext) == 1;
      } else if (m.direct) {
        computed = com_line_outstanding(GetD(H, cohisrow::kOsTransvalue), &O, m.il, m.line,
                                        m.link, m.decimals, m.ext, m.gross ? "G" : "") == 1;
      }
      // From here on each split takes its rounded share off RO.
      RO = O;
    }
    if (computed) {
      const double old_os = GetD(H, cohisrow::kOsTransvalue);
      double os = Rounded(S * O, m.decimals);
      check_ok = true;
      if (m.gross && da0585) {
        // The check gets os by address and may change it, so the value stored below is the one it
        // leaves behind.
        check_ok = com_receipt_check(GetT(H, 0, 43), &os, Rounded(S * M, m.decimals), false);
        if (!check_ok) {
          // The receipt already reduced the commitment.
          os = old_os;
          // With RO set to the same old value, the subtraction below brings it to 0 for a line
          // with one split, and no rest is posted on top of the unchanged outstanding value.
          RO = old_os;
        }
      }
      PutD(H, cohisrow::kOsTransvalue, os);
      PutD(H, cohisrow::kOsBasevalue, Base(os, GetD(H, cohisrow::kExrate), bd, &conv));
      file_rewrite(table, 2, H);
      RO -= os;
      if (vote >= 0 && !m.gross) com_vl_copy_os(H, vote);
    }
    std::memcpy(lastH, H, sizeof H);

    // The project commitment line.
    char ext[splitrow::kProjectRowLength] = {};
    bool project_found = false;
    ProjectKey pk{};
    // The project row follows the history row: a receipt touches it only when a new outstanding
    // value was computed, an invoice only when it posts directly and, in gross form, the receipt
    // check passed.
    const bool project_step = m.invoice ? m.direct && (!m.gross || check_ok) : computed;
    if (Yes("PR_INSTAL") && project_step && com_split_project(split, ext) == 1) {
      std::snprintf(pk.project, sizeof pk.project, "%s", GetT(ext, splitrow::kProject, 20).c_str());
      std::snprintf(pk.expense, sizeof pk.expense, "%s", GetT(ext, splitrow::kExpense, 20).c_str());
      std::snprintf(pk.period, sizeof pk.period, "%.6s",
                    yypp_to_yyyypp(Pad(GetT(ext, 72, 4), 4).c_str()));
      pk.stage[0] = '2';
      std::snprintf(pk.document, sizeof pk.document, "%s", line_ref.substr(0, 10).c_str());
      std::snprintf(pk.line, sizeof pk.line, "%s", line_ref.substr(10, 4).c_str());
      std::snprintf(pk.sequence, sizeof pk.sequence, "%6d", 1);
      char prow[prcorow::kRecordLength];
      if (ProjectRead(pk, m.gross, prow) == 1) {
        project_found = true;
        // The change must be taken before the old value is overwritten. It is negative when the
        // commitment shrinks: from 80 to 30 gives -50, which is what the project totals receive.
        const double D = GetD(H, cohisrow::kOsBasevalue) - GetD(prow, prcorow::kOsBasevalue);
        PutD(prow, prcorow::kOsTransvalue, GetD(H, cohisrow::kOsTransvalue));
        PutD(prow, prcorow::kOsBasevalue, GetD(H, cohisrow::kOsBasevalue));
        ProjectRewrite(m.gross, prow);
        if (!m.gross) PbOrder(pk, D);
        com_project_update(pk.project, pk.expense, P6, kComUpdateCommitment, D,
                           m.gross ? -1 : 0);
      }
    }
    // Set for every split, found or not, so that the rests after the loop reach a project row only
    // if the last split itself had one.
    last_project = pk;
    last_project_found = project_found;

    // The movement row.
    char N[cohisrow::kRowLength] = {};
    char Nx[cohisrow::kXLength] = {};
    com_history_header(m.invoice ? 3 : 2, document.data(), line.data(), m.gross ? nullptr : N, P,
                       m.gross ? N : nullptr, form);
    bool fulfilled;
    if (m.invoice) {
      // The header routine has filled the row already; the invoice's rate replaces its exrate and
      // has to be in place before the base value is worked out below.
      PutD(N, cohisrow::kExrate, rate);
      PutT(N, cohisrow::kGrninvno, 11, Pad(GetT(m.il, 8, 10), 10));
      // An invoice closes the commitment when the line is fully invoiced or the invoice line is
      // marked final; a receipt does so when the order line's status is not blank.
      fulfilled = com_line_invoiced(m.line, m.decimals) == 1 ||
                  m.il[poinvdrow::kFinalInvoice] == 'y';
    } else {
      PutT(N, cohisrow::kGrninvno, 11, Pad(m.reference == nullptr ? "" : m.reference, 10));
      fulfilled = !comrow::Blank(GetT(m.line, podetrow::kStatus, 2));
    }
    PutT(N, cohisrow::kFulfilled, 2, fulfilled ? "y" : "n");
    const double value = Rounded(S * M, m.decimals);
    const double base = Base(value, GetD(N, cohisrow::kExrate), bd, &conv);
    PutD(N, cohisrow::kTransvalue, value);
    PutD(N, cohisrow::kBasevalue, base);
    // The movement carries the split's outstanding value as it stands after this posting, which is
    // why the commitment row is updated first.
    PutD(N, cohisrow::kOsTransvalue, GetD(H, cohisrow::kOsTransvalue));
    PutD(N, cohisrow::kOsBasevalue, GetD(H, cohisrow::kOsBasevalue));
    // The first key has to be set before the alternative keys, which are built from it.
    PutT(N, 0, 44, com_history_new_key("O", hist, nl.c_str(), split, form));
    RM -= value;
    com_history_alt_keys("O", line.data(), m.link, m.gross ? nullptr : N, m.gross ? N : nullptr,
                         form);
    if (using_da0659()) PutRates(Nx, conv);
    // Kept before the account is mapped for the vote ledger, because the same buffer N is reused
    // and the correction after the loop needs the history key.
    last_movement = GetT(N, 0, 43);
    if (!m.invoice || m.direct) {
      if (m.gross) com_receipt_reduce(last_movement, value, base);
      WriteByHandle(hist, N, Nx);
      if (da0585 && fulfilled) com_mark_fulfilled(last_movement, form);
      if (vote >= 0) {
        PutT(N, 0, 44, Mapped(last_movement));
        // Rebuilt because the first key now starts with the mapped account.
        com_history_alt_keys("O", line.data(), m.link, m.gross ? nullptr : N,
                             m.gross ? N : nullptr, form);
        WriteByHandle(vote, N, Nx);
      }
    } else {
      // Parked invoices skip the project step above, so project_found is false here and the
      // split's project row is read now. Without one, project, expense and period all stay blank.
      const std::string project = project_found || com_split_project(split, ext) == 1
                                      ? GetT(ext, splitrow::kProject, 20)
                                      : "";
      const std::string expense = project.empty() ? "" : GetT(ext, splitrow::kExpense, 20);
      const std::string period =
          project.empty() ? "" : yypp_to_yyyypp(Pad(GetT(ext, 72, 4), 4).c_str());
      // The invoice commitment routine takes one image: the history row with its extension record
      // directly behind it.
      char image[cohisrow::kRowLength + cohisrow::kXLength];
      std::memcpy(image, N, cohisrow::kRowLength);
      std::memcpy(image + cohisrow::kRowLength, Nx, cohisrow::kXLength);
      const std::string req = GetT(m.link, 15, 14);
      com_invoice_commit_write(batch.c_str(), invoice_line.c_str(), m.gross ? nullptr : image,
                               m.gross ? image : nullptr, project.c_str(), expense.c_str(),
                               period.c_str(), req.c_str(), m.decimals, form);
      if (vote >= 0) {
        // The vote ledger's parked row is the same image under the mapped account.
        PutT(image, 0, 44, Mapped(last_movement));
        com_invoice_commit_write(batch.c_str(), invoice_line.c_str(), m.gross ? nullptr : image,
                                 m.gross ? image : nullptr, project.c_str(), expense.c_str(),
                                 period.c_str(), req.c_str(), m.decimals, form);
      }
    }
    // The commitment row stays locked until its movement has been written or parked.
    file_unlock(table, 2);

    // The project movement row.
    if (project_found && (!m.invoice || m.direct)) {
      // The first 68 bytes are the row's main key and are filled first, as the routines for the
      // other keys work on the same buffer.
      char Q[prcorow::kRecordLength] = {};
      char k1[80] = {};
      if (m.gross) {
        com_project_next_key("O", line.data(), ext, nullptr, P6, k1, "G");
        std::memcpy(Q, k1, 68);
        com_prcog_keys(Q, ext, line.data(), m.link, P6, document.data());
      } else {
        com_project_next_key("O", line.data(), ext, k1, P6, nullptr, "C");
        std::memcpy(Q, k1, 68);
        com_project_alt_keys(Q, ext, line.data(), m.link, P6);
      }
      com_project_header(m.invoice ? 3 : 2, document.data(), line.data(), split, Q, P);
      if (m.invoice) PutD(Q, prcorow::kExrate, rate);
      PutT(Q, prcorow::kGrninvno, 11, GetT(N, cohisrow::kGrninvno, 10));
      PutT(Q, prcorow::kFulfilled, 2, fulfilled ? "y" : "n");
      PutD(Q, prcorow::kTransvalue, value);
      PutD(Q, prcorow::kBasevalue, base);
      PutD(Q, prcorow::kOsTransvalue, GetD(N, cohisrow::kOsTransvalue));
      PutD(Q, prcorow::kOsBasevalue, GetD(N, cohisrow::kOsBasevalue));
      if (using_da0659()) {
        PutD(Q, prcorow::kExrate1, conv.rate1);
        PutD(Q, prcorow::kExrate2, conv.rate2);
        PutT(Q, prcorow::kExop1, 2, conv.op1);
        PutT(Q, prcorow::kExop2, 2, conv.op2);
      }
      if (m.gross) {
        com_project_receipt_reduce(pk, value, base);
        prcog_write(Q, 2, 1);
      } else {
        prco_write(Q, 2, 1);
      }
      com_project_key_unpack(Q, &last_project_movement);
      if (fulfilled && !m.gross && (!m.invoice || da0585)) com_project_mark_fulfilled(pk, "C");
      if (m.invoice) {
        // The base value of an invoice is normally negative, so it is negated here to count as a
        // positive invoiced amount.
        if (!m.gross) PbOrder(pk, -base);
        com_project_update(pk.project, pk.expense, P6, kComUpdateInvoiced, -base,
                           m.gross ? -1 : 0);
      }
    }
  }

  // What the rounded shares left over goes onto the last split's rows.
  bool step8 = false;
  // Parked invoices are left out because their outstanding value was not changed.
  if (any && result == 1 && computed && RO != 0 && (!m.invoice || m.direct)) {
    step8 = true;
    char H[cohisrow::kRowLength] = {};
    char Hx[cohisrow::kXLength] = {};
    // The row is read again by key, since its lock was released at the end of the loop. In the
    // example above the last split goes from 3.33 to 3.34.
    std::snprintf(H, sizeof H, "%s", last_commitment.c_str());
    result = m.gross ? com_history_read_g(H, Hx, 1) : com_history_read(H, Hx, 1);
    if (result == 1) {
      const double os = Rounded(GetD(H, cohisrow::kOsTransvalue) + RO, m.decimals);
      PutD(H, cohisrow::kOsTransvalue, os);
      PutD(H, cohisrow::kOsBasevalue, Base(os, GetD(H, cohisrow::kExrate), bd, &conv));
      file_rewrite(table, 2, H);
      file_unlock(table, 2);
      if (vote >= 0 && !m.gross) com_vl_copy_os(H, vote);
      // The movement rows corrected below copy their outstanding values from here, so this must
      // hold the corrected row.
      std::memcpy(lastH, H, sizeof H);
      char prow[prcorow::kRecordLength];
      if (Yes("PR_INSTAL") && last_project_found && ProjectRead(last_project, m.gross, prow) == 1) {
        const double before = GetD(prow, prcorow::kOsBasevalue);
        const double pos = Rounded(GetD(prow, prcorow::kOsTransvalue) + RO, m.decimals);
        PutD(prow, prcorow::kOsTransvalue, pos);
        PutD(prow, prcorow::kOsBasevalue, Base(pos, GetD(prow, prcorow::kExrate), bd, &conv));
        ProjectRewrite(m.gross, prow);
        const double D = GetD(prow, prcorow::kOsBasevalue) - before;
        if (!m.gross) PbOrder(last_project, D);
        com_project_update(last_project.project, last_project.expense, P6, kComUpdateCommitment,
                           D, m.gross ? -1 : 0);
      }
    }
  }
  // Also entered when the movement divided evenly but the outstanding value was corrected, because
  // the movement row repeats that value.
  if (any && result == 1 && (RM != 0 || step8)) {
    const std::string movement_key =
        Pad(last_commitment, 43).substr(0, 16) + Pad(last_movement, 43).substr(16);
    if (m.invoice && !m.direct) {
      // A parked movement has no history row to correct; the rest is added to its invoice
      // commitment row instead.
      com_invoice_commit_add(batch.c_str(), invoice_line.c_str(), movement_key.c_str(), RM,
                             m.decimals);
    } else {
      // The history row comes first and the vote-ledger twin second. Failing to read the history
      // row makes the result 0, while a vote-ledger row that is not found leaves the result as it
      // was.
      for (int pass = 0; pass < 2; ++pass) {
        const int h = pass == 0 ? hist : vote;
        if (h < 0) continue;
        char N[cohisrow::kRowLength] = {};
        char Nx[cohisrow::kXLength] = {};
        const std::string k = pass == 0 ? movement_key : Mapped(movement_key);
        if (ReadLocked(h, k, N, Nx) != 1) {
          if (pass == 0) result = 0;
          break;
        }
        if (RM != 0) {
          const double v = Rounded(GetD(N, cohisrow::kTransvalue) + RM, m.decimals);
          PutD(N, cohisrow::kTransvalue, v);
          // The base value is worked out again from the corrected total instead of adding a
          // converted rest, so the two values of the row agree.
          PutD(N, cohisrow::kBasevalue, Base(v, GetD(N, cohisrow::kExrate), bd, &conv));
        }
        if (step8) {
          PutD(N, cohisrow::kOsTransvalue, GetD(lastH, cohisrow::kOsTransvalue));
          PutD(N, cohisrow::kOsBasevalue, GetD(lastH, cohisrow::kOsBasevalue));
        }
        RewriteByHandle(h, N, Nx);
        fw::dbi_unlock(h, 0);
      }
      char prow[prcorow::kRecordLength];
      // The project movement gets the same corrections, provided one was written: its key stays
      // blank otherwise.
      if (Yes("PR_INSTAL") && last_project_found && !comrow::Blank(last_project_movement.project) &&
          ProjectRead(last_project_movement, m.gross, prow) == 1) {
        if (RM != 0) {
          const double v = Rounded(GetD(prow, prcorow::kTransvalue) + RM, m.decimals);
          PutD(prow, prcorow::kTransvalue, v);
          PutD(prow, prcorow::kBasevalue, Base(v, GetD(prow, prcorow::kExrate), bd, &conv));
        }
        if (step8) {
          PutD(prow, prcorow::kOsTransvalue, GetD(lastH, cohisrow::kOsTransvalue));
          PutD(prow, prcorow::kOsBasevalue, GetD(lastH, cohisrow::kOsBasevalue));
        }
        ProjectRewrite(m.gross, prow);
      }
    }
  }
  file_unlock(table, 2);
  return result;
}

}  // namespace

// Posts a receipt in currency form only. Under DA0585 without NLCOMMCURR there is nothing to post
// and the answer is 1. The application set here is restored on each way out.
int com_receipt_post(const char* reference, const char* header, const char* line,
                     const char* link, const char* old_line, int decimals, const char* ext) {
  fw::saveapp();
  fw::setapp("po", "commitment_posting");
  if (using_da0585() && !Yes("NLCOMMCURR")) {
    fw::restapp();
    return 1;
  }
  Move m;
  m.reference = reference;
  m.header = header;
  m.line = line;
  m.link = link;
  m.old_line = old_line;
  m.decimals = decimals;
  m.ext = ext;
  const int result = Post(m);
  fw::restapp();
  return result;
}

// Posts an invoice in gross form and answers as Post does. It does not set the application itself;
// com_invoice_post calls it after doing so.
int com_gross_invoice_post(const char* invoice_header, const char* invoice_line,
                           const char* header, const char* line, const char* link, int decimals,
                           const char* ext) {
  Move m;
  m.invoice = true;
  m.gross = true;
  m.direct = !using_da0585() || Same(syskey_val("POPLPOST", "00"), "DIRECT");
  m.ih = invoice_header;
  m.il = invoice_line;
  m.header = header;
  m.line = line;
  m.link = link;
  m.decimals = decimals;
  m.ext = ext;
  return Post(m);
}

int com_invoice_post(const char* invoice_header, const char* invoice_line, const char* header,
                     const char* line, const char* link, int decimals, const char* ext) {
  fw::saveapp();
  fw::setapp("po", "commitment_posting");
  const bool da0585 = using_da0585() != 0;
  const bool direct = !da0585 || Same(syskey_val("POPLPOST", "00"), "DIRECT");
  // The gross form goes first and its outcome decides whether the currency form follows. If it
  // fails, the posting ends with 0 only when the currency form is off; otherwise the currency
  // posting still runs and gives the result.
  if (da0585 && Yes("NLCOMMGRS")) {
    const int gross = com_gross_invoice_post(invoice_header, invoice_line, header, line, link,
                                             decimals, ext);
    if (gross != 1 && !Yes("NLCOMMCURR")) {
      fw::restapp();
      return 0;
    }
    // The gross movement has been parked, so no currency movement is posted as well; -1 lets the
    // caller tell this from an ordinary success.
    if (gross == 1 && !direct) {
      fw::restapp();
      return -1;
    }
  }
  if (da0585 && !Yes("NLCOMMCURR")) {
    fw::restapp();
    return 1;
  }
  Move m;
  m.invoice = true;
  m.direct = direct;
  m.ih = invoice_header;
  m.il = invoice_line;
  m.header = header;
  m.line = line;
  m.link = link;
  m.decimals = decimals;
  m.ext = ext;
  const int result = Post(m);
  fw::restapp();
  return result;
}

}  // namespace tp

namespace tp {

// Posts an invoice for an order line through its cross-reference rows. Every cross-reference with
// an invoiced amount is spread over its own splits, in currency form, gross form or both. A
// missing commitment row brings up messages but does not stop the posting, and the answer is 1.
int com_xref_invoice_post(const char* invoice_header, const char* invoice_line,
                          const char* header, const char* line, const char* link,
                          const char* ext, int decimals) {
  fw::saveapp();
  fw::setapp("po", "commitment_posting");
  char P[8] = {};
  com_period(po_keys_load(), P);
  char P6[8];
  std::snprintf(P6, sizeof P6, "%.6s", yypp_to_yyyypp(P));
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  std::vector<char> document(1 + 1613, '\0'), line_record(1 + 640, '\0');
  document[0] = line_record[0] = 'O';
  std::memcpy(document.data() + 1, header, 1613);
  std::memcpy(line_record.data() + 1, line, 640);
  int currency_h = -1, vote = -1, gross_h = -1;
  com_open_files(document.data(), &currency_h, &vote, &gross_h);
  const int bd = com_base_decimals();
  const bool da0585 = using_da0585() != 0;
  const bool currency_on = !da0585 || Yes("NLCOMMCURR");
  const bool gross_on = da0585 && Yes("NLCOMMGRS");
  const bool direct = !da0585 || Same(syskey_val("POPLPOST", "00"), "DIRECT");
  const char* flag = invoice_line + poinvdrow::kQtyInvoice;
  const bool by_qty = flag[0] == 'Y';
  double rate = GetD(invoice_header, 106);
  if (rate == 0) rate = 1;
  const bool fulfilled = com_line_invoiced(line, decimals) == 1 ||
                         invoice_line[poinvdrow::kFinalInvoice] == 'y';
  const std::string ref = Pad(GetT(line, 0, 14), 14);
  const std::string batch = GetT(invoice_header + 150, 0, 6);
  const std::string il_key = GetT(invoice_line, 0, 22);
  const std::string req_ref = GetT(link, 15, 14);
  cur_conv conv{};
  bool conv_built = false;

  char xkey[64];
  std::snprintf(xkey, sizeof xkey, "%-14.14s", ref.c_str());
  char xref[128];
  // An exact read is tried first; if the 14-character reference alone does not match, the next row
  // in key order is taken and the loop condition checks that it belongs to this line.
  int got = file_read(kPolocrosTable, 1, 'D', 2, xkey, 0, xref, 0);
  if (got != 1) got = file_read(kPolocrosTable, 1, 'N', 2, xkey, 0, xref, 0);
  for (; got == 1 && Pad(GetT(xref, 16, 14), 14) == ref;
       got = file_read(kPolocrosTable, 1, 'N', 2, xkey, 0, xref, 0)) {
    double A = 0;
    // A cross-reference without an invoiced amount is skipped; continue still reads the next one.
    if (com_loc_invoice_find(invoice_header, flag, xref, &A) != 1) continue;
    const std::string prefix = Pad(GetT(xref, 0, 15), 15);
    std::vector<std::vector<char>> splits;
    double T = 0;
    char skey[64];
    // Padding to 21 leaves the split number blank, so reading starts at the first split of this
    // document line.
    std::snprintf(skey, sizeof skey, "%-21.21s", prefix.c_str());
    file_findkey(kPonlcodeTable, 1, 'D', 1, skey);
    char split[splitrow::kRowLength];
    while (file_read(kPonlcodeTable, 1, 'N', 1, skey, 0, split, 0) == 1 &&
           Pad(GetT(split, 0, 15), 15) == prefix) {
      // The splits are collected before any is posted because each share needs the total T and the
      // last split must be known.
      splits.emplace_back(split, split + splitrow::kRowLength);
      T += GetD(split, splitrow::kValue);
    }
    const int n = static_cast<int>(splits.size());
    double V = -A;
    // By quantity, A is a number of units and is priced here; otherwise it is already a value.
    if (by_qty) V = Rounded(V * GetD(link, 30), decimals);
    double RC = V;
    if (using_da0361() && using_da0370()) {
      const double F = VatFactor(ext);
      V = Rounded(V * F, decimals);
      RC = Rounded(RC * F, decimals);
    }
    // Each form counts down its own rest, as both passes hand out the same amount.
    double RG = RC;
    for (int j = 0; j < n; ++j) {
      std::vector<char> s = splits[static_cast<size_t>(j)];
      const std::string nl = GetT(s.data(), splitrow::kNlCode, 16);
      // The order's split of the same NL code gives the key.
      std::vector<char> order_split(splitrow::kRowLength, '\0');
      com_find_order_split(order_split.data(), ("O" + ref).c_str(), nl.c_str());
      const bool mapped = order_split[0] == 'O';
      // Takes over only the first 30 bytes: kind, line reference and split number. The keys then
      // point at the order's commitment, while NL code and value stay those of the
      // cross-referenced split, so the shares still add up to T.
      if (mapped) std::memcpy(s.data(), order_split.data(), splitrow::kNlCode);
      // Splits that add up to 0 share the amount equally.
      const double share = T != 0 ? GetD(s.data(), splitrow::kValue) / T : 1.0 / n;
      const int split_no = std::atoi(GetT(s.data(), splitrow::kSplit, 6).c_str());
      char ext_row[splitrow::kProjectRowLength] = {};
      const bool project = Yes("PR_INSTAL") && mapped && com_split_project(s.data(), ext_row) == 1;

      for (int pass = 0; pass < 2; ++pass) {
        const bool gross = pass == 1;
        if (gross ? !gross_on : !currency_on) continue;
        const int hist = gross ? gross_h : currency_h;
        const int table = gross ? kNlcohisgTable : kNlcohisTable;
        const char* form = gross ? "G" : "C";
        double& R = gross ? RG : RC;
        char N[cohisrow::kRowLength] = {};
        char Nx[cohisrow::kXLength] = {};
        // Copied into a string because the routine's buffer is overwritten by its next call.
        const std::string new_key = com_history_new_key("O", hist, nl.c_str(), s.data(), form);
        char H[cohisrow::kRowLength] = {};
        char Hx[cohisrow::kXLength] = {};
        bool found = false;
        if (mapped) {
          std::snprintf(H, sizeof H, "%-16.16s2%-14.14s%6d%6d", nl.c_str(), ref.c_str(), split_no,
                        1);
          found = (gross ? com_history_read_g(H, Hx, 1) : com_history_read(H, Hx, 1)) == 1;
        } else {
          // No split of the order line carries the NL code: no commitment.
          std::snprintf(H, sizeof H, "%-16.16s2%-14.14s", nl.c_str(), ref.c_str());
          fw::fpopmsg(gross ? "commitment_missing_g" : "commitment_missing", nullptr);
          fw::fpopmsg("missing_com_key", ref.c_str(), nl.c_str(), nullptr);
          fw::fpopmsg("press_return", nullptr);
          std::memset(H, 0, sizeof H);
        }
        if (using_da0659() && found) {
          com_conv_from(&conv, GetT(H, cohisrow::kCurrency, 4), GetD(Hx, cohisrow::kXExrate1),
                        GetT(Hx, cohisrow::kXExop1, 2).c_str(), GetD(Hx, cohisrow::kXExrate2),
                        GetT(Hx, cohisrow::kXExop2, 2).c_str());
          conv_built = true;
        }
        com_history_header(3, document.data(), line_record.data(), gross ? nullptr : N, P,
                           gross ? N : nullptr, form);
        PutT(N, 0, 44, new_key);
        PutD(N, cohisrow::kExrate, rate);
        PutT(N, cohisrow::kGrninvno, 11, Pad(GetT(invoice_line, 8, 10), 10));
        PutT(N, cohisrow::kFulfilled, 2, fulfilled ? "y" : "n");
        // For V = -10 over three equal splits each value is -3.33. After the last one R is -0.01,
        // which is added to make it -3.34.
        double value = Rounded(share * V, decimals);
        double base = using_da0659() && found ? cur_convert(value, &conv, -1)
                                              : Rounded(value / rate, bd);
        R -= value;
        if (j == n - 1) {
          const double rest = Rounded(R, decimals);
          value = Rounded(value + rest, decimals);
          // A missing commitment row: the movement's own rate.
          const double hrate = found && GetD(H, cohisrow::kExrate) != 0
                                   ? GetD(H, cohisrow::kExrate)
                                   : rate;
          base += using_da0659() && found ? cur_convert(rest, &conv, -1) : Rounded(rest / hrate, bd);
        }
        PutD(N, cohisrow::kTransvalue, value);
        PutD(N, cohisrow::kBasevalue, base);
        // These are the values before this invoice; when posting directly they are recomputed
        // after the loop.
        if (found) {
          PutD(N, cohisrow::kOsTransvalue, GetD(H, cohisrow::kOsTransvalue));
          PutD(N, cohisrow::kOsBasevalue, GetD(H, cohisrow::kOsBasevalue));
        }
        com_history_alt_keys("O", line_record.data(), link, gross ? nullptr : N,
                             gross ? N : nullptr, form);
        if (using_da0659() && found) PutRates(Nx, conv);
        // With both forms on, only the currency row is parked and the gross row goes straight into
        // the history. The gross row is parked when it is the only form.
        const bool park = !direct && (!gross || !currency_on);
        if (park) {
          char image[cohisrow::kRowLength + cohisrow::kXLength];
          std::memcpy(image, N, cohisrow::kRowLength);
          std::memcpy(image + cohisrow::kRowLength, Nx, cohisrow::kXLength);
          com_invoice_commit_write(batch.c_str(), il_key.c_str(), gross ? nullptr : image,
                                   gross ? image : nullptr, "", "", "", req_ref.c_str(), decimals,
                                   form);
        } else {
          WriteByHandle(hist, N, Nx);
          if (project) {
            com_project_history_add(s.data(), ext_row, P6, new_key.c_str(), line_record.data(),
                                    document.data(), link, form, "A", gross ? "" : flag);
          }
          if (da0585 && fulfilled) com_mark_fulfilled(new_key, form);
        }
        // One vote-ledger row per split: from the currency pass, or from the gross pass when the
        // currency form is off.
        if (vote >= 0 && (!gross || !currency_on)) {
          PutT(N, 0, 44, Mapped(new_key));
          AWrite(vote, N, cohisrow::kRowLength, 1);
        }
        file_unlock(table, 2);
        if (hist >= 0) fw::dbi_unlock(hist, 0);
      }
    }
  }
  // Has to come after all movements are written, since the outstanding values are worked out from
  // the order line's rows. Parked invoices leave them untouched.
  if (direct) {
    // With no split processed the rows convert by their own rates.
    cur_conv* recalc_conv = conv_built ? &conv : nullptr;
    if (currency_on) {
      com_recalc_outstanding(&currency_h, &vote, line, decimals, bd, recalc_conv);
    }
    if (gross_on) com_recompute_order_os(gross_h, vote, ref.c_str(), decimals, bd, recalc_conv);
  }
  fw::restapp();
  return 1;
}

}  // namespace tp
