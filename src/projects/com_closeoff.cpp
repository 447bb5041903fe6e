/*
 * Keeps purchase order commitments and their project rows in step when a line is closed or a
 * history row is added. com_line_close_gross walks the account splits of an order line, clears the
 * outstanding values of each split's first gross history row, has com_close_row_gross write a
 * closing row and passes that row's key to com_project_history_add. That method copies the history
 * row into the project table and calls com_project_os_update, which changes the row with sequence
 * 1, where the line's outstanding values are kept. Project rows are rewritten and unlocked on slot
 * 2 before the summaries are updated.
 */
#include "projects/com_closeoff.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "projects/com_gross.h"
#include "projects/com_history.h"
#include "projects/com_rows.h"
#include "projects/com_rules.h"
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
using comrow::PutI;
using comrow::PutT;
using comrow::Same;

int Status() { return *fw::Geterrcode(); }
bool Yes(const char* key) { return syskey_yes(key, "00") != 0; }
int Today() { return fw::datchk(fw::Getsysdate()); }

// `amount` is a copy, so whatever the call does through the pointer stays out of the caller's
// value.
void PbOrder(const ProjectKey& k, double amount) {
  if (!using_da0552()) return;
  char order_key[32];
  std::snprintf(order_key, sizeof order_key, "%-10.10s%-4.4s", k.document, k.line);
  pb_order_read(order_key, &amount);
}

// The rows of a line differ in sequence, and the outstanding values are kept on the first. The
// number is right-aligned: five blanks and a 1.
ProjectKey FirstKey(const ProjectKey& k) {
  ProjectKey first = k;
  std::snprintf(first.sequence, sizeof first.sequence, "%6d", 1);
  return first;
}

}  // namespace

// Builds the row in cleared buffers. No value or outstanding field is set here, so the closing row
// records the close without adding an amount. `line_record` and `document` carry a type byte
// before the row, which is why offsets are taken from + 1.
void com_close_row_gross(const char* reference, char* key_out, const char* period,
                         const char* split, const char* line_record, const char* document,
                         const char* link) {
  char N[cohisrow::kRowLength] = {};
  char Nx[cohisrow::kXLength] = {};
  const std::string nl = GetT(split, splitrow::kNlCode, 16);
  PutT(N, 0, 44, com_history_new_key("O", file_handle(kNlcohisgTable, 1), nl.c_str(), split, "G"));
  com_history_alt_keys("O", line_record, link, nullptr, N, "G");
  PutT(N, cohisrow::kTranstype, 2, "X");
  PutT(N, cohisrow::kSource, 3, "PO");
  PutI(N, cohisrow::kTransdate, Today());
  PutT(N, cohisrow::kFulfilled, 2, "y");
  PutT(N, cohisrow::kPoPeriod, 3, std::string(period + 2, 2));
  PutT(N, cohisrow::kYear, 3, std::string(period, 2));
  PutT(N, cohisrow::kGrninvno, 11, GetT(reference == nullptr ? "" : reference, 0, 10));
  PutT(N, cohisrow::kDescription, 41, GetT(line_record + 1, 78, 40));
  PutT(N, cohisrow::kCurrency, 4, GetT(document + 1, 737, 3));
  double rate = GetD(document + 1, 745);
  if (comrow::Blank(GetT(document + 1, 737, 4)) || rate == 0) rate = 1;
  PutD(N, cohisrow::kExrate, rate);
  PutD(Nx, cohisrow::kXExrate1, 1);
  PutD(Nx, cohisrow::kXExrate2, 1);
  file_select_ext(kNlcohisgTable, -1, 0);
  file_writex(kNlcohisgTable, 4, -1, N, Nx, 1, 0, 0);
  std::snprintf(key_out, 44, "%-43.43s", GetT(N, 0, 43).c_str());
}

void com_line_close_gross(const char* reference, const char* header, const char* line,
                          const char* link) {
  char P[8] = {};
  com_period(po_keys_load(), P);
  char P6[8];
  std::snprintf(P6, sizeof P6, "%.6s", yypp_to_yyyypp(P));
  std::vector<char> document(1 + 1613, '\0'), line_record(1 + 640, '\0');
  // The helpers expect a type byte ahead of the row, so both rows are copied behind an 'O'. The
  // caller's buffers must hold at least 1613 and 640 bytes.
  document[0] = line_record[0] = 'O';
  std::memcpy(document.data() + 1, header, 1613);
  std::memcpy(line_record.data() + 1, line, 640);
  const std::string ref = Pad(GetT(line, 0, 14), 14);
  char key[64];
  std::snprintf(key, sizeof key, "O%-14.14s", ref.c_str());
  // Places slot 3 at the first split of the line; the reads then run on in key order until the
  // leading 15 characters, 'O' plus the reference, change.
  file_findkey(kPonlcodeTable, 3, 'D', 1, key);
  char split[splitrow::kRowLength];
  while (file_read(kPonlcodeTable, 3, 'N', 1, key, 0, split, 0) == 1 &&
         Pad(GetT(split, 0, 15), 15) == "O" + ref) {
    char H[cohisrow::kRowLength] = {};
    char Hx[cohisrow::kXLength] = {};
    // The key of the split's first history row: account 16, a '2', reference 14, split 6 and
    // sequence 6, together 43 characters.
    std::snprintf(H, sizeof H, "%-16.16s2%-14.14s%6d%6d",
                  GetT(split, splitrow::kNlCode, 16).c_str(), ref.c_str(),
                  std::atoi(GetT(split, splitrow::kSplit, 6).c_str()), 1);
    // Without that row the split is passed over whole: no closing row and no change to its project
    // line.
    if (com_history_read_g(H, Hx, 1) != 1) continue;
    PutD(H, cohisrow::kOsTransvalue, 0);
    PutD(H, cohisrow::kOsBasevalue, 0);
    file_rewrite(kNlcohisgTable, 2, H);
    file_unlock(kNlcohisgTable, 2);
    char closing[64] = {};
    com_close_row_gross(reference, closing, P, split, line_record.data(), document.data(), link);
    char ext[splitrow::kProjectRowLength] = {};
    if (!Yes("PR_INSTAL") || com_split_project(split, ext) != 1) continue;
    ProjectKey k{};
    std::snprintf(k.project, sizeof k.project, "%s", GetT(ext, splitrow::kProject, 20).c_str());
    std::snprintf(k.expense, sizeof k.expense, "%s", GetT(ext, splitrow::kExpense, 20).c_str());
    // The period stored with the split finds the project row; the summary and the closing row
    // below use P6 from com_period.
    std::snprintf(k.period, sizeof k.period, "%.6s",
                  yypp_to_yyyypp(Pad(GetT(ext, 72, 4), 4).c_str()));
    k.stage[0] = '2';
    std::snprintf(k.document, sizeof k.document, "%s", ref.substr(0, 10).c_str());
    std::snprintf(k.line, sizeof k.line, "%s", ref.substr(10, 4).c_str());
    std::snprintf(k.sequence, sizeof k.sequence, "%6d", 1);
    char prow[prcorow::kRecordLength];
    char pk[128];
    int got;
    // Status -8 marks a locked row: the message is shown and the read tried again, without limit.
    // Any other failure leaves the loop and skips the split's project part.
    for (;;) {
      com_project_key1(k, pk);
      got = prcog_read(prow, 1, 2, 'D', 1, pk);
      if (got == 1 || Status() != -8) break;
      fw::fpopmsg("proj_commit_locked", k.project, k.expense, k.document, nullptr);
    }
    if (got != 1) continue;
    // Taken before the field is cleared: an outstanding 250 gives a difference of -250.
    const double difference = 0 - GetD(prow, prcorow::kOsBasevalue);
    PutD(prow, prcorow::kOsTransvalue, 0);
    PutD(prow, prcorow::kOsBasevalue, 0);
    prcog_rewrite(prow, 2);
    prcog_unlock(2);
    PbOrder(k, difference);
    com_project_update(k.project, k.expense, P6, kComUpdateCommitment, difference, -1);
    // com_close_row_gross sets no values, so the outstanding update at the end of this call
    // subtracts nothing more from the line.
    com_project_history_add(split, ext, P6, closing, line_record.data(), document.data(), link,
                            "G", "X", "");
  }
}

void com_project_history_add(const char* split, const char* split_ext, const char* period6,
                             const char* history_key, const char* line_record,
                             const char* document, const char* link, const char* form,
                             const char* transtype, const char* flag) {
  const char f = form == nullptr ? ' ' : form[0];
  if (f != 'C' && f != 'G') return;
  const bool gross = f == 'G';
  const int bd = com_base_decimals();
  const int table = gross ? kNlcohisgTable : kNlcohisTable;
  char H[cohisrow::kRowLength] = {};
  char Hx[cohisrow::kXLength] = {};
  char key[64];
  std::snprintf(key, sizeof key, "%s", GetT(history_key, 0, 43).c_str());
  file_select_ext(table, -1, 0);
  if (file_readx(table, 3, -1, 'D', 1, key, 0, H, Hx, 0, 0, 0) != 1) return;
  char Q[prcorow::kRecordLength] = {};
  char k1[80] = {};
  const char* kind = "O";
  if (gross) {
    // Each form has its own output buffer in this call, and the other one is null. The 68 bytes
    // copied are the 67-character key and its terminator, put in before the other keys are built
    // on Q.
    com_project_next_key(kind, line_record, split_ext, nullptr, period6, k1, "G");
    std::memcpy(Q, k1, 68);
    com_prcog_keys(Q, split_ext, line_record, link, period6, document);
  } else {
    com_project_next_key(kind, line_record, split_ext, k1, period6, nullptr, "C");
    std::memcpy(Q, k1, 68);
    com_project_alt_keys(Q, split_ext, line_record, link, period6);
  }
  (void)split;
  PutT(Q, prcorow::kTranstype, 2, transtype);
  PutT(Q, prcorow::kSource, 3, GetT(H, cohisrow::kSource, 2));
  PutT(Q, prcorow::kFulfilled, 2, GetT(H, cohisrow::kFulfilled, 1));
  PutT(Q, prcorow::kPoPeriod, 3, GetT(H, cohisrow::kPoPeriod, 2));
  PutT(Q, prcorow::kYear, 3, GetT(H, cohisrow::kYear, 2));
  PutT(Q, prcorow::kGrninvno, 11, GetT(H, cohisrow::kGrninvno, 10));
  PutT(Q, prcorow::kDescription, 41, GetT(H, cohisrow::kDescription, 40));
  PutT(Q, prcorow::kCurrency, 4, GetT(H, cohisrow::kCurrency, 3));
  PutT(Q, prcorow::kGlCode, 17, GetT(H, 0, 16));
  PutI(Q, prcorow::kTransdate, Today());
  for (auto [q, h] : {std::pair{prcorow::kExrate, cohisrow::kExrate},
                      std::pair{prcorow::kTransvalue, cohisrow::kTransvalue},
                      std::pair{prcorow::kBasevalue, cohisrow::kBasevalue},
                      std::pair{prcorow::kOsTransvalue, cohisrow::kOsTransvalue},
                      std::pair{prcorow::kOsBasevalue, cohisrow::kOsBasevalue}}) {
    PutD(Q, q, GetD(H, h));
  }
  // One block copy, so the rate fields of the project row must keep the order and sizes of the
  // history extension.
  std::memcpy(Q + prcorow::kExrate1, Hx, cohisrow::kXLength);
  ProjectKey ks;
  com_project_key_unpack(Q, &ks);
  const double value = GetD(Q, prcorow::kTransvalue);
  const double base = GetD(Q, prcorow::kBasevalue);
  if (gross) {
    prcog_write(Q, 2, 1);
    com_project_os_update(ks, value, base, 0, "G");
    return;
  }
  prco_write(Q, 2, 1);
  const char* line = line_record + 1;
  const char t = transtype == nullptr ? ' ' : transtype[0];
  double I, G;
  // For a consolidated order the totals come from the stored rows. The row just written is among
  // them, so prco_write has to come first; the sums are negated to give the amounts consumed.
  if (using_da0682() && com_order_from_consolidated(GetT(document + 1, 0, 10).c_str()) == 1) {
    double inv = 0, rec = 0;
    com_project_sum_ag(ks, &inv, &rec);
    I = -inv;
    G = -rec;
  } else {
    const double price = GetD(line, podetrow::kUnitPrice);
    I = t == 'A' && !(flag != nullptr && flag[0] == 'Y')
            ? fw::veskround(GetD(line, podetrow::kInvoicedValue), bd)
            : fw::veskround(GetD(line, podetrow::kInvoicedQty) * price, bd);
    G = fw::veskround(GetD(line, podetrow::kReceivedQty) * price, bd);
  }
  // The larger of invoiced and received counts as consumed, so goods both received and invoiced
  // are not deducted twice. On a line of 100, a receipt of 60 leaves 40. Invoicing those 60 gives
  // I = G and changes nothing; 80 invoiced in total then leaves 20.
  if (t == 'A' && I > G) {
    com_project_os_update(ks, value, base, I, "C");
  } else if (t == 'G' && G > I) {
    com_project_os_update(ks, value, base, G, "C");
  }
}

int com_project_os_update(const ProjectKey& k, double transvalue, double basevalue,
                          double consumed, const char* form) {
  const ProjectKey first = FirstKey(k);
  char key[128];
  com_project_key1(first, key);
  char row[prcorow::kRecordLength];
  const bool gross = form != nullptr && form[0] == 'G';
  if (!gross) {
    if (prco_read(row, 1, 2, 'D', 1, key) != 1) return 0;
    // Outstanding is worked out afresh rather than reduced, so a repeated call with the same
    // figures gives a difference of 0. With a value of 100, 60 consumed and 100 outstanding, O is
    // 40 and the difference -60.
    const double O = GetD(row, prcorow::kTransvalue) - consumed;
    const double difference = O - GetD(row, prcorow::kOsTransvalue);
    PutD(row, prcorow::kOsTransvalue, O);
    double os_base;
    if (using_da0659()) {
      cur_conv conv{};
      com_conv_from(&conv, GetT(row, prcorow::kCurrency, 4), GetD(row, prcorow::kExrate1),
                    GetT(row, prcorow::kExop1, 2).c_str(), GetD(row, prcorow::kExrate2),
                    GetT(row, prcorow::kExop2, 2).c_str());
      os_base = cur_convert(O, &conv, -1);
    } else {
      const double rate = GetD(row, prcorow::kExrate);
      os_base = fw::veskround(O / (rate == 0 ? 1 : rate), com_base_decimals());
    }
    PutD(row, prcorow::kOsBasevalue, os_base);
    prco_rewrite(row, 2);
    prco_unlock(2);
    PbOrder(k, difference);
    com_project_update(k.project, k.expense, k.period, kComUpdateCommitment, difference, 0);
    return 1;
  }
  if (prcog_read(row, 1, 2, 'D', 1, key) != 1) return 0;
  // This form subtracts from what is stored, so a repeated call deducts again. The magnitudes make
  // either sign a reduction, while the summaries get `basevalue` with its own sign.
  PutD(row, prcorow::kOsTransvalue, GetD(row, prcorow::kOsTransvalue) - std::fabs(transvalue));
  PutD(row, prcorow::kOsBasevalue, GetD(row, prcorow::kOsBasevalue) - std::fabs(basevalue));
  prcog_rewrite(row, 2);
  prcog_unlock(2);
  PbOrder(k, basevalue);
  com_project_update(k.project, k.expense, k.period, kComUpdateCommitment, basevalue, -1);
  return 1;
}

void com_project_sum_ag(const ProjectKey& k, double* invoiced, double* received) {
  *invoiced = 0;
  *received = 0;
  const ProjectKey first = FirstKey(k);
  char key[128];
  com_project_key1(first, key);
  prco_findkey(key, 3, 'D', 1);
  char row[prcorow::kRecordLength];
  int got = prco_read(row, 0, 3, 'D', 1, key);
  // When sequence 1 is missing the walk starts at the next row in key order, and the comparison
  // below decides whether it still belongs to the line.
  if (got != 1) got = prco_read(row, 0, 3, 'N', 1, key);
  while (got == 1) {
    ProjectKey r;
    com_project_key_unpack(row, &r);
    if (!Same(r.project, k.project) || !Same(r.expense, k.expense) || !Same(r.period, k.period) ||
        !Same(r.document, k.document) || !Same(r.line, k.line)) {
      // Sequence is the last key field, so the rows of a line lie together and the first foreign
      // one ends the sum.
      break;
    }
    const std::string t = comrow::Trim(GetT(row, prcorow::kTranstype, 2));
    if (t == "A") *invoiced += GetD(row, prcorow::kTransvalue);
    if (t == "G") *received += GetD(row, prcorow::kTransvalue);
    got = prco_read(row, 0, 3, 'N', 1, key);
  }
  // The walk has moved slot 3, so it is placed at the key of `k` again before returning.
  com_project_key1(k, key);
  prco_findkey(key, 3, 'D', 1);
}

int com_order_from_consolidated(const char* order_number) {
  const std::string number = Pad(GetT(order_number, 0, 10), 10);
  char key[64];
  std::snprintf(key, sizeof key, "%s", number.c_str());
  file_findkey(kPolocrosTable, 3, 'D', 2, key);
  char row[128];
  if (file_read(kPolocrosTable, 3, 'N', 2, key, 0, row, 0) != 1) return 0;
  // The 'N' read can return a later order's row, so the number is checked before the requisition
  // is used.
  if (Pad(GetT(row, 16, 10), 10) != number) return 0;
  const std::string requisition = GetT(row, 1, 10);
  if (comrow::Blank(requisition)) return 0;
  std::string consolidated;
  if (!com_requisition_column(requisition.c_str(), 3, "consolidated", &consolidated)) return 0;
  return comrow::Trim(consolidated) == "c" ? 1 : 0;
}

}  // namespace tp
