/*
 * Writes the movement that follows a re-committed order line's new commitment row: the part
 * already consumed, entered as a negative row. com_convert_line works out the period and base
 * decimals and, as the system keys ask, runs Pass for the currency form, the gross form or both.
 * Pass reads the commitment row named by out_key, writes a row under the next sequence and, when a
 * project applies, mirrors it in the project table and its summary. com_conv_topup instead changes
 * the commitment rows in place. Both paths depend on out_key and the project memos, so the
 * commitment rows must be written first.
 */
#include "projects/com_convert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/text.h"
#include "projects/com_history.h"
#include "projects/com_rows.h"
#include "projects/commitments.h"
#include "salesdocs/po_keys.h"
#include "table/accessors.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {
namespace {

using comrow::GetD;
using comrow::GetT;
using comrow::Pad;
using comrow::PutD;
using comrow::PutI;
using comrow::PutT;

bool Yes(const char* key) { return syskey_yes(key, "00") != 0; }
int Today() { return fw::datchk(fw::Getsysdate()); }

bool HasProject(const ProjectKey* memo) {
  return memo != nullptr && !comrow::Blank(memo->project);
}

// The exchange rate of a conversion row: the header's, 1 when the currency
// is blank or the rate rounds to 0 at the line's rate decimals.
double Rate(const char* header, const char* line) {
  if (comrow::Blank(GetT(header, 737, 4))) return 1;
  const double rate = GetD(header, 745);
  const char digit = line[359];
  // Anything but a digit counts as 0 decimals, so a rate of 0.4 then rounds to 0 and the function
  // gives 1.
  const int decimals = digit >= '0' && digit <= '9' ? digit - '0' : 0;
  // Rounding serves only as the test; the rate itself is returned unrounded. At 2 decimals 0.004
  // becomes 1, while 0.126 stays 0.126.
  return fw::veskround(rate, decimals) == 0 ? 1 : rate;
}

// The invoice reference of the line's order-invoice lines: the first one's,
// "CONV" when there is none or a later one differs.
std::string InvoiceReference(const char* line) {
  char key[64];
  std::snprintf(key, sizeof key, "%s", Pad(GetT(line, 0, 15), 15).c_str());
  const std::string prefix = Pad(GetT(line, 0, 15), 15);
  file_findkey(kPoinvdTable, 1, 'D', 2, key);
  char row[256];
  std::string reference;
  // The reads run on in key order past this line's rows, so the 15 character prefix test is what
  // ends the loop.
  while (file_read(kPoinvdTable, 1, 'N', 2, key, 0, row, 0) == 1 &&
         std::string(key, 15) == prefix) {
    const std::string r = Pad(GetT(row, 8, 10), 10);
    // Padding makes even a blank reference ten characters long, so an empty string means that no
    // row has been seen yet.
    if (reference.empty()) {
      reference = r;
    } else if (r != reference) {
      return "CONV";
    }
  }
  return reference.empty() ? "CONV" : reference;
}

// One pass: the history table and project table of the form.
void Pass(bool gross, double consumed, const char* out_key, const ProjectKey* memo,
          const char* header, const char* line, const char* period, const char* period6,
          int bd, char* conversion_text) {
  const int table = gross ? kNlcohisgTable : kNlcohisTable;
  char H[cohisrow::kRowLength] = {};
  char Hx[cohisrow::kXLength] = {};
  char key[64];
  std::snprintf(key, sizeof key, "%s", GetT(out_key, 0, 43).c_str());
  file_select_ext(table, -1, 0);
  if (file_readx(table, 1, -1, 'D', 1, key, 0, H, Hx, 0, 0, 0) != 1) {
    // A missing commitment row leaves the outstanding values and rates 0.
    std::memset(H, 0, sizeof H);
    std::memset(Hx, 0, sizeof Hx);
  }
  const double price = GetD(line, 421);
  const double RP = fw::veskround(GetD(line, 229) * price, bd);
  const double IP = fw::veskround(GetD(line, 237) * price, bd);
  // With price 10, 5 at offset 229 and 3 at 237, the currency form compares 50 with 30 and takes
  // "G"; equal values take "A". The gross form takes "A" whatever the values.
  const char* T = gross || IP >= RP ? "A" : "G";

  char N[cohisrow::kRowLength] = {};
  char Nx[cohisrow::kXLength] = {};
  PutT(N, cohisrow::kSource, 3, "PO");
  PutI(N, cohisrow::kTransdate, Today());
  // The period is YYPP: "2403" gives period "03" here and year "24" below.
  PutT(N, cohisrow::kPoPeriod, 3, std::string(period + 2, 2));
  PutT(N, cohisrow::kYear, 3, std::string(period, 2));
  PutT(N, cohisrow::kDescription, 41, GetT(line, 78, 40));
  PutT(N, cohisrow::kCurrency, 4, GetT(header, 737, 3));
  const double rate = Rate(header, line);
  PutD(N, cohisrow::kExrate, rate);
  // Negative, because the row is a movement against the commitment row that precedes it.
  PutD(N, cohisrow::kTransvalue, -consumed);
  PutT(N, cohisrow::kTranstype, 2, T);
  std::string reference;
  if (T[0] == 'A') {
    reference = InvoiceReference(line);
  } else {
    // The text is written into the caller's buffer only while it is empty, so a reference passed
    // in is kept and later splits given the same buffer reuse it.
    if (conversion_text[0] == '\0') std::snprintf(conversion_text, 11, "%-8.8s", "CONV");
    reference = conversion_text;
  }
  PutT(N, cohisrow::kGrninvno, 11, Pad(reference, 10));
  if (gross) {
    // Follows the commitment row's outstanding value, not this movement. A commitment row that was
    // not found was zeroed above and so also gives "y".
    PutT(N, cohisrow::kFulfilled, 2, GetD(H, cohisrow::kOsTransvalue) == 0 ? "y" : "");
  } else {
    PutT(N, cohisrow::kFulfilled, 2, comrow::Blank(GetT(line, 134, 2)) ? "n" : "y");
  }
  cur_conv conv{};
  double base;
  if (using_da0659()) {
    // Takes the rates and operators stored with the commitment row instead of looking up new ones,
    // so that both rows convert alike.
    com_conv_from(&conv, GetT(N, cohisrow::kCurrency, 4), GetD(Hx, cohisrow::kXExrate1),
                  GetT(Hx, cohisrow::kXExop1, 2).c_str(), GetD(Hx, cohisrow::kXExrate2),
                  GetT(Hx, cohisrow::kXExop2, 2).c_str());
    base = cur_convert(-consumed, &conv, -1);
    PutD(Nx, cohisrow::kXExrate1, conv.rate1);
    PutD(Nx, cohisrow::kXExrate2, conv.rate2);
    PutT(Nx, cohisrow::kXExop1, 2, conv.op1);
    PutT(Nx, cohisrow::kXExop2, 2, conv.op2);
  } else {
    // The currency value is divided by the rate: 100 consumed at 1.25 gives a base value of -80.
    base = fw::veskround(-consumed / rate, bd);
  }
  PutD(N, cohisrow::kBasevalue, base);
  // The outstanding amounts are carried over as the commitment row has them; the consumed part is
  // not taken off them here.
  PutD(N, cohisrow::kOsTransvalue, GetD(H, cohisrow::kOsTransvalue));
  PutD(N, cohisrow::kOsBasevalue, GetD(H, cohisrow::kOsBasevalue));
  char nkey[64];
  com_conv_history_key(out_key, nkey);
  PutT(N, 0, 44, nkey);
  const std::string k = Pad(nkey, 43);
  const int split_no = std::atoi(k.substr(31, 6).c_str());
  const int seq = std::atoi(k.substr(37, 6).c_str());
  char buf[64];
  // The history key holds the NL code (16), a kind character, the order reference (14), the split
  // number (6) and the sequence (6). The order key puts the reference first and leaves the kind
  // character out, which makes 42 characters.
  std::snprintf(buf, sizeof buf, "%-14.14s%-16.16s%6d%6d", k.substr(17, 14).c_str(),
                k.substr(0, 16).c_str(), split_no, seq);
  PutT(N, cohisrow::kOrderKey, 43, buf);
  // The first 36 characters come from the commitment row, so both rows sort together under this
  // key and differ only in sequence.
  std::snprintf(buf, sizeof buf, "%-36.36s%6d", Pad(GetT(H, cohisrow::kNlCodeKey, 42), 42).c_str(),
                seq);
  PutT(N, cohisrow::kNlCodeKey, 43, buf);
  std::snprintf(buf, sizeof buf, "%-36.36s%6d", Pad(GetT(H, cohisrow::kReqKey, 42), 42).c_str(),
                seq);
  PutT(N, cohisrow::kReqKey, 43, buf);
  file_select_ext(table, -1, 0);
  file_writex(table, 2, -1, N, Nx, 1, 0, 0);

  if (!Yes("PR_INSTAL") || !HasProject(memo)) return;
  char M[prcorow::kRecordLength];
  char mk[128];
  com_project_key1(*memo, mk);
  auto read = gross ? prcog_read : prco_read;
  // The project movement needs its commitment row for the GL code. Without one the function stops
  // here, with the history row already written and the summary untouched.
  if (read(M, 0, 1, 'D', 1, mk) != 1) return;
  char Q[prcorow::kRecordLength] = {};
  PutT(Q, prcorow::kGlCode, 17, GetT(M, prcorow::kGlCode, 16));
  PutT(Q, prcorow::kSource, 3, "PO");
  PutI(Q, prcorow::kTransdate, Today());
  PutT(Q, prcorow::kPoPeriod, 3, std::string(period + 2, 2));
  PutT(Q, prcorow::kYear, 3, std::string(period, 2));
  PutT(Q, prcorow::kDescription, 41, GetT(line, 78, 40));
  PutT(Q, prcorow::kCurrency, 4, GetT(header, 737, 3));
  PutT(Q, prcorow::kTranstype, 2, T);
  double qrate = GetD(header, 745);
  // Only a blank currency or an exact 0 gives 1 here, with no rounding test as in Rate. The base
  // value below is reused from the history row, not worked out from this rate.
  if (comrow::Blank(GetT(header, 737, 4)) || qrate == 0) qrate = 1;
  PutD(Q, prcorow::kExrate, qrate);
  PutT(Q, prcorow::kGrninvno, 11, Pad(reference, 10));
  PutT(Q, prcorow::kFulfilled, 2, "n");
  PutD(Q, prcorow::kTransvalue, -consumed);
  PutD(Q, prcorow::kBasevalue, base);
  PutD(Q, prcorow::kOsTransvalue, GetD(N, cohisrow::kOsTransvalue));
  PutD(Q, prcorow::kOsBasevalue, GetD(N, cohisrow::kOsBasevalue));
  ProjectKey qk;
  com_conv_project_key(&qk, *memo);
  char k1[128];
  com_project_key1(qk, k1);
  // Key 1 must be in the row before the next call, which unpacks it to build the other keys.
  std::memcpy(Q, k1, 68);
  com_conv_project_keys(gross ? nullptr : Q, gross ? Q : nullptr, gross ? "G" : "C",
                        GetT(header, 813, 10).c_str());
  if (using_da0659()) {
    PutD(Q, prcorow::kExrate1, conv.rate1);
    PutD(Q, prcorow::kExrate2, conv.rate2);
    PutT(Q, prcorow::kExop1, 2, conv.op1);
    PutT(Q, prcorow::kExop2, 2, conv.op2);
  }
  if (gross) {
    prcog_write(Q, 2, 1);
  } else {
    prco_write(Q, 2, 1);
  }
  com_project_update(memo->project, memo->expense, period6, kComUpdateCommitment, base,
                     gross ? -1 : 0);
}

// Adds `amount` to the transvalue of the commitment row `out_key` of the
// form and gives its project row the raised values.
void TopUp(bool gross, double amount, cur_conv* conv, int decimals, const char* out_key,
           const ProjectKey* memo) {
  const int table = gross ? kNlcohisgTable : kNlcohisTable;
  char H[cohisrow::kRowLength] = {};
  char Hx[cohisrow::kXLength] = {};
  char key[64];
  std::snprintf(key, sizeof key, "%s", GetT(out_key, 0, 43).c_str());
  file_select_ext(table, -1, 0);
  // Read, rewrite and unlock all use slot 4. If the history row is missing, the project row is
  // left alone too.
  if (file_readx(table, 4, -1, 'D', 1, key, 1, H, Hx, 0, 0, 0) != 1) return;
  const double value = fw::veskround(GetD(H, cohisrow::kTransvalue) + amount, decimals);
  const double rate = GetD(H, cohisrow::kExrate);
  // The base value is converted afresh from the raised total, not added to, so rounding
  // differences do not pile up.
  const double base = using_da0659() ? cur_convert(value, conv, -1)
                                     : fw::veskround(value / (rate == 0 ? 1 : rate), decimals);
  PutD(H, cohisrow::kTransvalue, value);
  PutD(H, cohisrow::kBasevalue, base);
  file_rewrite(table, 4, H);
  file_unlock(table, 4);
  if (!HasProject(memo)) return;
  char M[prcorow::kRecordLength];
  char mk[128];
  com_project_key1(*memo, mk);
  auto read = gross ? prcog_read : prco_read;
  if (read(M, 1, 2, 'D', 1, mk) != 1) return;
  // The project row receives the history row's new totals, not the amount added, so the two end up
  // equal.
  PutD(M, prcorow::kTransvalue, value);
  PutD(M, prcorow::kBasevalue, base);
  if (gross) {
    prcog_rewrite(M, 2);
    prcog_unlock(2);
  } else {
    prco_rewrite(M, 2);
    prco_unlock(2);
  }
}

}  // namespace

void com_conv_history_key(const char* key, char* out) {
  const std::string k = Pad(GetT(key, 0, 43), 43);
  char buf[64];
  // The first 37 characters stay and the sequence is right-aligned in six: "     1" becomes "
  // 2". `out` must have room for 44 bytes.
  std::snprintf(buf, sizeof buf, "%-37.37s%6d", k.c_str(), std::atoi(k.substr(37, 6).c_str()) + 1);
  std::memcpy(out, buf, 43);
  out[43] = '\0';
}

void com_conv_project_key(ProjectKey* out, const ProjectKey& key) {
  *out = key;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%6d", std::atoi(key.sequence) + 1);
  std::snprintf(out->sequence, sizeof out->sequence, "%.6s", buf);
}

void com_prco_key_copy(ProjectKey* out, const ProjectKey& key) { *out = key; }

void com_conv_project_keys(char* currency_row, char* gross_row, const char* form,
                           const char* requisition) {
  // Only the row of the chosen form is used, so the caller may pass null for the other one; a null
  // chosen row ends the call.
  char* row = form != nullptr && form[0] == 'G' ? gross_row : currency_row;
  if (row == nullptr) return;
  ProjectKey k;
  com_project_key_unpack(row, &k);
  char key2[80];
  com_project_key2(k, key2);
  std::memcpy(row + prcorow::kKey2, key2, 68);
  PutT(row, prcorow::kKey3, 21, Pad(k.document, 10) + Pad(k.line, 4) + Pad(k.sequence, 6));
  const std::string req = comrow::Trim(requisition == nullptr ? "" : requisition);
  std::string line;
  if (!req.empty()) {
    char l[8];
    // Key 4 takes the line number as four digits, "12" as "0012", and only when there is a
    // requisition; otherwise that part stays blank.
    std::snprintf(l, sizeof l, "%04d", std::atoi(k.line));
    line = l;
  }
  PutT(row, prcorow::kKey4, 21, Pad(req, 10) + Pad(line, 4) + Pad(k.sequence, 6));
}

void com_convert_currency(double consumed, const char* out_key, const ProjectKey* memo,
                          const char* header, const char* line, const char* period,
                          const char* period6, int base_decimals, char* conversion_text) {
  Pass(false, consumed, out_key, memo, header, line, period, period6, base_decimals,
       conversion_text);
}

void com_convert_gross(double consumed, const char* out_key, const ProjectKey* memo,
                       const char* header, const char* line, const char* period,
                       const char* period6, int base_decimals, char* conversion_text) {
  Pass(true, consumed, out_key, memo, header, line, period, period6, base_decimals,
       conversion_text);
}

void com_convert_line(double pc, double pi, const char* header, const char* line,
                      const char* out_key, const ProjectKey* currency_memo,
                      const ProjectKey* gross_memo, char* conversion_text) {
  char P[8] = {};
  com_period(po_keys_load(), P);
  char P6[8];
  std::snprintf(P6, sizeof P6, "%.6s", yypp_to_yyyypp(P));
  const int bd = com_base_decimals();
  const bool da0585 = using_da0585() != 0;
  // Without DA0585 the currency form is written whatever NLCOMMCURR says. With it each form
  // follows its own key, so both, one or neither may be written.
  if (!da0585 || Yes("NLCOMMCURR")) {
    com_convert_currency(pc, out_key, currency_memo, header, line, P, P6, bd, conversion_text);
  }
  if (da0585 && Yes("NLCOMMGRS") && GetD(line, 237) > 0) {
    com_convert_gross(pi, out_key, gross_memo, header, line, P, P6, bd, conversion_text);
  }
}

void com_conv_topup(double cr, double ir, cur_conv* conv, int decimals, const char* out_key,
                    const ProjectKey* currency_memo, const ProjectKey* gross_memo) {
  // Only a positive remainder is added. Three parts of 33.33 out of 100 leave 0.01, which takes
  // the last row from 33.33 to 33.34.
  if (Yes("NLCOMMCURR") && cr > 0) TopUp(false, cr, conv, decimals, out_key, currency_memo);
  if (Yes("NLCOMMGRS") && ir > 0) TopUp(true, ir, conv, decimals, out_key, gross_memo);
}

}  // namespace tp
