/*
 * Records the commitment of one requisition or order line. com_line_commit reads the line's
 * account splits and for each one writes a history row in currency form, gross form or both, a
 * copy for the vote ledger when a handle is given, and project rows with their summaries when the
 * split has a project. The amounts use the conversion found by com_conv_lookup when that feature
 * is on. A re-commit of an order line also works out how much is already invoiced or received,
 * shares it over the splits, converts the shares and posts what is left over at the end.
 */
#include "projects/com_commit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cashbook/vote_ledger.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/text.h"
#include "projects/com_convert.h"
#include "projects/com_gross.h"
#include "projects/com_history.h"
#include "projects/com_rows.h"
#include "projects/com_summaries.h"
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

bool Yes(const char* key) { return syskey_yes(key, "00") != 0; }

void PutRates(char* x, const cur_conv& conv) {
  PutD(x, cohisrow::kXExrate1, conv.rate1);
  PutD(x, cohisrow::kXExrate2, conv.rate2);
  PutT(x, cohisrow::kXExop1, 2, conv.op1);
  PutT(x, cohisrow::kXExop2, 2, conv.op2);
}
void PutProjectRates(char* row, const cur_conv& conv) {
  PutD(row, prcorow::kExrate1, conv.rate1);
  PutD(row, prcorow::kExrate2, conv.rate2);
  PutT(row, prcorow::kExop1, 2, conv.op1);
  PutT(row, prcorow::kExop2, 2, conv.op2);
}

// A handle that belongs to no table is written through AWrite, and then the extension `x`, with
// its rates, is not stored.
int WriteHistory(int handle, const char* row, const char* x) {
  const int table = handle_table(handle);
  if (table < 0) return AWrite(handle, row, cohisrow::kRowLength, 1) >= 0 ? 1 : 0;
  file_select_ext(table, -1, 0);
  return file_writex(table, -1, handle, row, x, 1, cohisrow::kRowLength, cohisrow::kXLength);
}

// The project period of a line's project rows: a requisition's own
// commitment year and period (DA0585, both set), else the commitment
// period.
std::string ProjectPeriod(const char* document, const char* period) {
  if (document[0] == 'R' && using_da0585()) {
    const std::string number = GetT(document, 10, 10);
    std::string y, p;
    if (com_requisition_column(number.c_str(), 1, "act_comm_year", &y) &&
        com_requisition_column(number.c_str(), 1, "act_comm_period", &p)) {
      y = comrow::Trim(y);
      p = comrow::Trim(p);
      if (!y.empty() && !p.empty()) {
        char out[8];
        // Each part takes two characters, right-aligned, so a one-digit period 3 becomes a blank
        // and a 3.
        std::snprintf(out, sizeof out, "%2.2s%2.2s", y.c_str(), p.c_str());
        return out;
      }
    }
  }
  return std::string(period, 4);
}

}  // namespace

void com_conv_lookup(cur_conv* record, const char* currency) {
  // cur_conv_get leaves its result in one shared record. The old content is saved and put back, so
  // this lookup does not disturb a conversion that other code still relies on.
  const cur_conv saved = *cur_conv_last();
  std::string from = comrow::Trim(currency == nullptr ? "" : currency);
  if (from.empty()) from = comrow::Trim(syskey_val("BASECURR", "00"));
  const std::string type = syskey_val("PLCURRTYPE", "00");
  const std::string year = syskey_val("POYEAR", "00");
  const std::string period = syskey_val("POPERIOD", "00");
  cur_conv_get(po_keys_load()->nlbasecurr, from.c_str(), type.c_str(), year.c_str(),
               period.c_str(), fw::Getsysdate(), "", 0, 0);
  *record = *cur_conv_last();
  *cur_conv_last() = saved;
}

// Each form goes through header, amounts, first key, alternate keys and write in that order, so a
// row is complete when it is stored. `out_key` needs 44 bytes and is filled on a re-commit; a
// negative `vote_handle` means no vote ledger copy. `document` and `line` begin with a type byte.
void com_line_commit(const char* kind, const char* document, const char* line, int counter,
                     const char* link, int split_handle, int currency_handle, int vote_handle,
                     int gross_handle, int recommit, char* out_key, char* conversion_text) {
  char P[8] = {};
  com_period(po_keys_load(), P);
  const bool da0585 = using_da0585() != 0;
  // Without DA0585 the currency form alone is written. With it, the two settings are independent,
  // so both forms or neither may be on.
  const bool currency_on = !da0585 || Yes("NLCOMMCURR");
  const bool gross_on = da0585 && Yes("NLCOMMGRS");
  const int bd = com_base_decimals();
  static const char kNoLink[38] = {};
  if (link == nullptr) link = kNoLink;
  const bool requisition_line = kind[0] == 'R';
  const bool order_line = line[0] == 'O';
  const char* row = line + 1;  // the line row

  char prefix[32];
  if (requisition_line) {
    std::snprintf(prefix, sizeof prefix, "R%-10.10s%-4.4s", GetT(line, 1, 10).c_str(),
                  GetT(line, 11, 4).c_str());
  } else if (document[0] == 'R') {
    // An order line made from a requisition: the order number is taken from the requisition and
    // `counter` becomes the line number, right-aligned in 4 characters.
    std::snprintf(prefix, sizeof prefix, "O%-10.10s%4d", GetT(document, 41, 10).c_str(), counter);
  } else {
    std::snprintf(prefix, sizeof prefix, "O%-14.14s", GetT(line, 1, 14).c_str());
  }

  // Re-commit amounts.
  double IV = 0, CV = 0, LV = 1;
  const bool recommit_order = recommit != 0 && order_line;
  if (recommit_order) {
    // With price 5, 4 invoiced, 6 received and a line quantity of 10, IV is 20, CV is 30 and LV is
    // 50. CV uses the larger quantity, so goods both received and invoiced count once.
    const double price = GetD(row, 421);
    const double invoiced = GetD(row, 405), received = GetD(row, 397);
    IV = fw::veskround(invoiced * price, bd);
    CV = fw::veskround(std::max(invoiced, received) * price, bd);
    LV = fw::veskround(GetD(row, 389) * price, bd);
    // A line of value 0 shares by the split values themselves.
    if (LV == 0) LV = 1;
  }

  char key[64];
  // The 15-character prefix is followed by 6 blanks, which sort before a split number, so the walk
  // starts at the line's first split.
  std::snprintf(key, sizeof key, "%-21.21s", prefix);
  ARead(split_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  const int split_table = handle_table(split_handle);
  char split[splitrow::kRowLength];
  char sx[splitrow::kExtLength];
  double CR = 0, IR = 0;
  bool any = false;
  cur_conv conv{};
  ProjectKey memo_c{}, memo_g{};
  for (;;) {
    std::memset(split, 0, sizeof split);
    std::memset(sx, 0, sizeof sx);
    int got;
    if (split_table >= 0) {
      file_select_ext(split_table, -1, 0);
      got = file_readx(split_table, -1, split_handle, 'N', 1, key, 0, split, sx, 0,
                       splitrow::kRowLength, splitrow::kExtLength);
    } else {
      got = ARead(split_handle, fw::kReadNext, key, 1, 0, split, splitrow::kRowLength) >= 0;
    }
    if (got != 1 || Pad(GetT(split, 0, 15), 15) != Pad(prefix, 15)) break;
    const std::string nl = GetT(split, splitrow::kNlCode, 16);
    double PC = 0, PI = 0;
    if (recommit != 0) {
      if (!any) {
        CR = CV;
        IR = IV;
      }
      // Cleared for each split, so that a split without a project does not pass on the project
      // keys of the one before.
      memo_c = ProjectKey{};
      memo_g = ProjectKey{};
      // The split's share of the line. A split of 20 in a line of 50 gives 0.4, so with CV 30 and
      // IV 20 the shares are PC 12 and PI 8.
      const double S = GetD(split, splitrow::kValue) / LV;
      PC = fw::veskround(CV * S, bd);
      PI = fw::veskround(IV * S, bd);
    }
    any = true;

    char C[cohisrow::kRowLength] = {}, Cx[cohisrow::kXLength] = {};
    char G[cohisrow::kRowLength] = {}, Gx[cohisrow::kXLength] = {};
    const std::string doc_currency = GetT(document, document[0] == 'R' ? 128 : 738, 3);
    cur_conv conv_c{}, conv_g{};
    if (currency_on) {
      com_history_header(1, document, line, C, P, nullptr, "C");
      if (using_da0659()) com_conv_lookup(&conv_c, doc_currency.c_str());
      com_history_amounts(split, C, bd, sx, &conv_c, nullptr, "C", PC, recommit);
      PutT(C, 0, 44, com_history_new_key(kind, currency_handle, nl.c_str(), split, "C"));
      conv = conv_c;
    }
    if (gross_on) {
      com_history_header(1, document, line, nullptr, P, G, "G");
      if (using_da0659()) com_conv_lookup(&conv_g, doc_currency.c_str());
      com_history_amounts(split, nullptr, bd, sx, &conv_g, G, "G", PI, recommit);
      PutT(G, 0, 44, com_history_new_key(kind, gross_handle, nl.c_str(), split, "G"));
      // `conv` keeps the conversion of the latest split for the top-up after the loop; the
      // currency form's wins when both are on.
      if (!currency_on) conv = conv_g;
    }
    const char* alt_link = requisition_line ? kNoLink : link;
    if (gross_on) {
      com_history_alt_keys(kind, line, alt_link, nullptr, G, "G");
      if (using_da0659()) PutRates(Gx, conv_g);
      WriteHistory(gross_handle, G, Gx);
      // When both forms are on, the currency block below overwrites this, so the caller ends up
      // with the currency key.
      if (recommit != 0) std::snprintf(out_key, 44, "%s", GetT(G, 0, 43).c_str());
    }
    if (currency_on) {
      com_history_alt_keys(kind, line, alt_link, C, nullptr, "C");
      if (using_da0659()) PutRates(Cx, conv_c);
      WriteHistory(currency_handle, C, Cx);
      if (recommit != 0) std::snprintf(out_key, 44, "%s", GetT(C, 0, 43).c_str());
      if (vote_handle >= 0) {
        // The vote ledger's copy under its own account.
        const std::string k = Pad(GetT(C, 0, 43), 43);
        // The 16-character account is replaced and the other 27 characters of the key stay as they
        // are. C is overwritten here, so the currency row and `out_key` must be dealt with first.
        char mapped[64];
        std::snprintf(mapped, sizeof mapped, "%-16.16s%-27.27s", vl_map_account(nl.c_str()),
                      k.substr(16).c_str());
        PutT(C, 0, 44, mapped);
        com_history_alt_keys(kind, line, alt_link, C, nullptr, "C");
        WriteHistory(vote_handle, C, Cx);
      }
    }

    // Project rows.
    char ext[splitrow::kProjectRowLength] = {};
    if (Yes("PR_INSTAL") && com_split_project(split, ext) == 1) {
      const std::string project = GetT(ext, splitrow::kProject, 20);
      const std::string expense = GetT(ext, splitrow::kExpense, 20);
      char P6[8];
      // The project key and summaries may fall in the requisition's own period, while the row's
      // header is filled from P.
      std::snprintf(P6, sizeof P6, "%.6s", yypp_to_yyyypp(ProjectPeriod(document, P).c_str()));
      if (gross_on) {
        char Q[prcorow::kRecordLength] = {};
        char k1[80] = {};
        com_project_next_key(kind, line, ext, nullptr, P6, k1, "G");
        std::memcpy(Q, k1, 68);
        com_prcog_keys(Q, ext, line, alt_link, P6, document);
        com_prcog_header(1, document, line, split, Q, P);
        com_prcog_amounts(split, Q, bd, &conv_g, PI, recommit);
        if (using_da0659()) PutProjectRates(Q, conv_g);
        prcog_write(Q, 2, 1);
        if (recommit != 0) com_project_key_unpack(Q, &memo_g);
        com_project_update(project.c_str(), expense.c_str(), P6, kComUpdateCommitment,
                           GetD(Q, prcorow::kBasevalue), -1);
      }
      if (currency_on) {
        char Q[prcorow::kRecordLength] = {};
        char k1[80] = {};
        com_project_next_key(kind, line, ext, k1, P6, nullptr, "C");
        std::memcpy(Q, k1, 68);
        com_project_alt_keys(Q, ext, line, alt_link, P6);
        com_project_header(1, document, line, split, Q, P);
        com_project_amounts(split, sx, Q, bd, &conv_c, PC, recommit);
        if (using_da0659()) PutProjectRates(Q, conv_c);
        prco_write(Q, 2, 1);
        if (recommit != 0) com_project_key_unpack(Q, &memo_c);
        if (recommit == 0 && using_da0552()) {
          ProjectKey k;
          com_project_key_unpack(Q, &k);
          char order_key[32];
          std::snprintf(order_key, sizeof order_key, "%-10.10s%-4.4s", k.document, k.line);
          double amount = GetD(Q, prcorow::kBasevalue);
          pb_order_read(order_key, &amount);
        }
        com_project_update(project.c_str(), expense.c_str(), P6, kComUpdateCommitment,
                           GetD(Q, prcorow::kBasevalue), 0);
      }
    }

    // What the re-committed line had already consumed.
    if (recommit_order && (GetD(row, 229) != 0 || GetD(row, 237) != 0)) {
      com_convert_line(PC, PI, document + 1, row, out_key, &memo_c, &memo_g, conversion_text);
      // The rounded shares come off the running totals, so after the last split CR and IR hold
      // what rounding left over.
      CR -= PC;
      IR -= PI;
    }
  }
  if (any && recommit_order && (CR > 0 || IR > 0)) {
    // At two decimals, a total of 10 over three equal splits gives 3.33 each and leaves 0.01,
    // which is posted with the keys of the last split. When neither remainder is positive no
    // top-up is made.
    com_conv_topup(CR, IR, &conv, bd, out_key, &memo_c, &memo_g);
  }
}

}  // namespace tp
