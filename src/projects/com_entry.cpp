/*
 * Posts, withdraws and moves the commitments of requisitions and orders, and books goods receipts
 * against them. Apart from com_requisition_nl_lines, which writes nlpocom.m rows itself, the entry
 * points wrap the raw header in a record with a leading kind byte, open the history handles for
 * that record, do their work and close them. Posting hands the lines to com_line_commit;
 * withdrawing erases rows by document or by order line. A goods receipt is spread over the NL code
 * splits of the linked requisition lines as negative movements, after which the outstanding values
 * are worked out again.
 */
#include "projects/com_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/vote_ledger.h"
#include "foundation/calendar.h"
#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/text.h"
#include "projects/com_closeoff.h"
#include "projects/com_commit.h"
#include "projects/com_gross.h"
#include "projects/com_history.h"
#include "projects/com_rows.h"
#include "projects/com_rules.h"
#include "projects/com_summaries.h"
#include "projects/com_xref.h"
#include "projects/commitments.h"
#include "salesdocs/po_keys.h"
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

// Row lengths without the kind byte, which Record adds.
constexpr int kRequisitionLength = 1083;
constexpr int kOrderLength = 1613;

bool Yes(const char* key) { return syskey_yes(key, "00") != 0; }

std::vector<char> Record(char kind, const char* row, int length) {
  // The kind byte shifts everything by one: header offset 800 is offset 801 in the record. `row`
  // must have at least `length` readable bytes.
  std::vector<char> r(static_cast<size_t>(length) + 1, '\0');
  r[0] = kind;
  std::memcpy(r.data() + 1, row, static_cast<size_t>(length));
  return r;
}

// Opens a purchase-module table by path from POFILESDD.
int OpenPo(const char* name, int mode) {
  const std::string path = std::string(syskey_val("POFILESDD", "00")) + name;
  return AOpen(path.c_str(), nullptr, mode, nullptr, 1, 0);
}

// The history handles of a document, and closing the ones opened for it
// (the table layer's slot handles stay open).
struct Handles {
  int currency = -1;
  int vote = -1;
  int gross = -1;
  void Close() {
    if (vote >= 0) fw::dbi_close(vote);
    // Currency and gross are closed only with POPLMULTI set to "YES"; otherwise they are shared
    // slot handles that later calls still use.
    if (comrow::Same(syskey_val("POPLMULTI", "00"), "YES")) {
      if (currency >= 0) fw::dbi_close(currency);
      if (gross >= 0) fw::dbi_close(gross);
    }
    // Resetting to -1 makes a second Close do nothing.
    currency = vote = gross = -1;
  }
};

Handles Open(const char* document) {
  Handles h;
  com_open_files(document, &h.currency, &h.vote, &h.gross);
  return h;
}

// Erases the rows whose order key begins with `ref`, which must be padded to 14 characters because
// it is compared with a padded field. A handle of -1 is skipped.
void RemoveLineRows(int handle, const std::string& ref) {
  if (handle < 0) return;
  char key[64];
  std::snprintf(key, sizeof key, "%s", ref.c_str());
  ARead(handle, 1, key, 2, 0, nullptr, 0);
  char row[cohisrow::kRowLength];
  for (;;) {
    int status;
    for (;;) {
      status = ARead(handle, 2, key, 2, 1, row, cohisrow::kRowLength);
      // Only -8 repeats the read; another negative status ends the removal.
      if (status != -8) break;
    }
    if (status < 0 || Pad(GetT(row, cohisrow::kOrderKey, 14), 14) != ref) break;
    AErase(handle);
    // The position is set anew after each erase, so the next read starts from the first row still
    // left for the line.
    std::snprintf(key, sizeof key, "%s", ref.c_str());
    ARead(handle, 1, key, 2, 0, nullptr, 0);
  }
  // The loop can end on a row of another line that was read but not erased, so the handle is
  // unlocked here.
  fw::dbi_unlock(handle, 0);
}

// The forms are removed under the same system key rules by which com_convert_line writes them. The
// vote ledger's rows go whenever that handle is open, and the project rows last.
void WithdrawDocument(const std::vector<char>& document) {
  Handles h = Open(document.data());
  const bool da0585 = using_da0585() != 0;
  if (da0585 && Yes("NLCOMMGRS") && h.gross >= 0) com_remove_doc_rows(document.data(), h.gross, "G");
  if ((!da0585 || Yes("NLCOMMCURR")) && h.currency >= 0) {
    com_remove_doc_rows(document.data(), h.currency, "C");
  }
  if (h.vote >= 0) com_remove_doc_rows(document.data(), h.vote, "");
  if (Yes("PR_INSTAL")) com_project_withdraw_doc(document.data());
  h.Close();
}

// Writes one nlpocom.m row under the first free sequence from `from`.
int NlLineWrite(int handle, const char* nl, const char* header, const char* line,
                const char* split, int sign, int from) {
  char row[158] = {};
  int sequence = from;
  char key[64];
  for (;; ++sequence) {
    std::snprintf(key, sizeof key, "%-16.16s%-10.10s%-4.4s%6d", nl, GetT(header, 9, 10).c_str(),
                  GetT(line, 10, 4).c_str(), sequence);
    char probe[64];
    // Probes with a copy, so that `key` stays as built whatever the read does to its buffer.
    std::snprintf(probe, sizeof probe, "%s", key);
    // A failed read means that the key is free. With sequences 1 and 2 taken and `from` 1, the row
    // is written under 3.
    if (ARead(handle, 1, probe, 1, 0, row, sizeof row) < 0) break;
  }
  // Probes that found a row have filled the buffer, so it is cleared before the new row is built.
  std::memset(row, 0, sizeof row);
  PutT(row, 0, 37, key);
  char k2[32];
  std::snprintf(k2, sizeof k2, "%-10.10s%-16.16s", GetT(header, 40, 10).c_str(), nl);
  PutT(row, 37, 27, k2);
  PutI(row, 64, comrow::GetI(header, 1038));
  PutT(row, 68, 2, "C");
  PutT(row, 70, 3, "  ");
  PutT(row, 73, 11, std::string(10, ' '));
  PutT(row, 84, 2, GetT(header, 1008, 1));
  PutT(row, 86, 11, std::string(10, ' '));
  char desc[48];
  std::snprintf(desc, sizeof desc, "%-40.40s", GetT(line, 73, 40).c_str());
  PutT(row, 97, 41, desc);
  PutT(row, 138, 4, GetT(header, 127, 3));
  // Sign 0 turns the values round: a split of 150.00 is written as -150.00, which offsets a row
  // written earlier with another sign.
  const double factor = sign == 0 ? -1 : 1;
  PutD(row, 142, factor * GetD(split, splitrow::kValue2));
  PutD(row, 150, factor * GetD(split, splitrow::kValue));
  AWrite(handle, row, sizeof row, 1);
  return sequence;
}

}  // namespace

void com_post_requisition(const char* kind, char* header, int first_order_line,
                          const char* stamp, int recommit) {
  const int splits = OpenPo("ponlcode.m", 0);
  const int lines = OpenPo("poreqd.m", 0);
  // The stamp has to come before Record, which copies the header; a later change would not reach
  // the document passed on.
  com_stamp_document(header, stamp);
  std::vector<char> document = Record('R', header, kRequisitionLength);
  Handles h = Open(document.data());
  // The walk over the requisition's lines.
  const std::string number = Pad(GetT(header, 9, 10), 10);
  char key[64];
  std::snprintf(key, sizeof key, "%s", number.c_str());
  ARead(lines, 1, key, 1, 0, nullptr, 0);
  char row[316];
  int counter = 0;
  while (ARead(lines, 2, key, 1, 0, row, sizeof row) >= 0 && Pad(GetT(row, 0, 10), 10) == number) {
    const char type = row[15];
    const bool counted = type == 'P' || type == 'S' || (type == 'C' && std::strncmp(row + 17, "dr", 2) != 0);
    // Order lines are numbered as the walk goes. With first_order_line 5, lines of type P, C and S
    // get 5, 6 and 7, although the C line posts nothing; a C line marked "dr" takes no number.
    // Since 0 means "not started", first_order_line must not be 0.
    if (kind[0] == 'O' && counted) counter = counter == 0 ? first_order_line : counter + 1;
    if (type != 'P' && type != 'S') continue;
    std::vector<char> line = Record('R', row, sizeof row);
    char link[38] = {};
    char out_key[44] = {};
    // Fresh for each line, so a conversion reference set for one line does not carry over to the
    // next.
    char text[16] = {};
    com_line_commit(kind, document.data(), line.data(), counter, link, splits, h.currency, h.vote,
                    h.gross, recommit, out_key, text);
  }
  h.Close();
  fw::dbi_close(lines);
  fw::dbi_close(splits);
}

void com_withdraw_requisition(const char* header) {
  WithdrawDocument(Record('R', header, kRequisitionLength));
}

void com_withdraw_order(const char* header) { WithdrawDocument(Record('O', header, kOrderLength)); }

void com_withdraw_order_line(const char* header, const char* line_reference) {
  std::vector<char> document = Record('O', header, kOrderLength);
  Handles h = Open(document.data());
  // The reference may come without a terminator, as at most 14 characters are read; shorter ones
  // are padded to match the stored key.
  const std::string ref = Pad(std::string(line_reference, strnlen(line_reference, 14)), 14);
  const bool da0585 = using_da0585() != 0;
  if (!da0585 || Yes("NLCOMMCURR")) {
    RemoveLineRows(h.currency, ref);
    RemoveLineRows(h.vote, ref);
  }
  if (da0585 && Yes("NLCOMMGRS")) {
    RemoveLineRows(h.gross, ref);
    // The vote ledger's copy goes with either form. When both are in use, the first call has
    // already removed these rows and this one finds none.
    RemoveLineRows(h.vote, ref);
  }
  if (Yes("PR_INSTAL")) com_project_withdraw_line(ref.c_str());
  h.Close();
}

int com_order_in_history(const char* header) {
  std::vector<char> document = Record('O', header, kOrderLength);
  Handles h;
  // Only the currency handle is asked for; the other two stay at -1, so Close passes over them.
  com_open_files(document.data(), &h.currency, nullptr, nullptr);
  const int found = com_doc_in_history("O", GetT(header, 0, 10).c_str(), h.currency);
  h.Close();
  return found;
}

// Returns 0 when the order already has rows in the history of its present company, and 1
// otherwise, also when both companies share one table and nothing is moved.
int com_move_order_company(const char* header, const char* previous_company) {
  std::vector<char> document = Record('O', header, kOrderLength);
  Handles target;
  com_open_files(document.data(), &target.currency, nullptr, nullptr);
  if (com_doc_in_history("O", GetT(header, 0, 10).c_str(), target.currency) == 1) {
    target.Close();
    return 0;
  }
  // Puts the previous company into the copied record only, so that the next open finds the old
  // table while the caller's header keeps the new company. Clearing first leaves no trace of a
  // longer code.
  std::memset(document.data() + 801, 0, 3);
  std::memcpy(document.data() + 801, previous_company,
              strnlen(previous_company == nullptr ? "" : previous_company, 3));
  Handles source;
  com_open_files(document.data(), &source.currency, nullptr, nullptr);
  // One shared table: nothing to move (copying rows onto themselves before
  // erasing them would lose them).
  if (source.currency != target.currency) {
    com_move_doc_rows(document.data(), target.currency, source.currency);
  }
  source.Close();
  target.Close();
  return 1;
}

void com_post_order_line(const char* header, const char* line, const char* link, int recommit,
                         char* conversion_text) {
  const int splits = OpenPo("ponlcode.m", 0);
  std::vector<char> document = Record('O', header, kOrderLength);
  std::vector<char> line_record = Record('O', line, 640);
  Handles h = Open(document.data());
  char out_key[44] = {};
  // The counter is 0 because the document is already an order. The commitment key is dropped here,
  // while conversion_text is the caller's buffer and keeps its reference between lines.
  com_line_commit("O", document.data(), line_record.data(), 0, link, splits, h.currency, h.vote,
                  h.gross, recommit, out_key, conversion_text);
  h.Close();
  fw::dbi_close(splits);
}

void com_requisition_nl_lines(char* header, int sign, const char* stamp) {
  const bool vote_ledger = Yes("VL_INSTAL");
  const int lines = OpenPo("poreqd.m", 0);
  const int splits = OpenPo("ponlcode.m", 0);
  int nlpocom = -1, vote = -1;
  // With POPLMULTI the table belongs to the company in the header; otherwise the one nlpocom.m
  // under NLFILESDD is used.
  if (comrow::Same(syskey_val("POPLMULTI", "00"), "YES")) {
    char company[kCoCodeSize] = {};
    std::snprintf(company, sizeof company, "%.3s", comrow::Trim(GetT(header, 62, 3)).c_str());
    co_open_table(company, nullptr, "nlpocom.m", 1, &nlpocom, 1, 0);
  } else {
    const std::string path = std::string(syskey_val("NLFILESDD", "00")) + "nlpocom.m";
    nlpocom = AOpen(path.c_str(), nullptr, 1, nullptr, 1, 0);
  }
  if (vote_ledger) {
    const std::string path = std::string(syskey_val("VLFILESDD", "00")) + "nlpocom.m";
    vote = AOpen(path.c_str(), nullptr, 1, nullptr, 1, 0);
  }
  com_stamp_document(header, stamp);
  const std::string number = Pad(GetT(header, 9, 10), 10);
  char key[64];
  std::snprintf(key, sizeof key, "%s", number.c_str());
  ARead(lines, 1, key, 1, 0, nullptr, 0);
  char row[316];
  while (ARead(lines, 2, key, 1, 0, row, sizeof row) >= 0 && Pad(GetT(row, 0, 10), 10) == number) {
    if (row[15] != 'P' && row[15] != 'S') continue;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "R%-10.10s%-4.4s", number.c_str(), GetT(row, 10, 4).c_str());
    char skey[64];
    // The 15 character prefix is padded over the six characters of the split number, which places
    // the search before the line's first split.
    std::snprintf(skey, sizeof skey, "%-21.21s", prefix);
    ARead(splits, 1, skey, 1, 0, nullptr, 0);
    char split[splitrow::kRowLength];
    while (ARead(splits, 2, skey, 1, 0, split, sizeof split) >= 0 &&
           Pad(GetT(split, 0, 15), 15) == Pad(prefix, 15)) {
      const std::string nl = GetT(split, splitrow::kNlCode, 16);
      const int sequence = NlLineWrite(nlpocom, nl.c_str(), header, row, split, sign, 1);
      if (vote >= 0) {
        // The vote ledger row goes under the mapped account, and its search for a free sequence
        // starts after the one just used: 1 in the nominal table means starting at 2 here.
        NlLineWrite(vote, vl_map_account(nl.c_str()), header, row, split, sign, sequence + 1);
      }
    }
  }
  fw::dbi_close(lines);
  fw::dbi_close(splits);
  if (nlpocom >= 0) fw::dbi_close(nlpocom);
  if (vote >= 0) fw::dbi_close(vote);
}

void com_goods_received(const char* receipt, const char* header, const char* line,
                        const char* link, const char* /*ignored*/, int decimals,
                        const char* ext) {
  // Paired with restapp at the end. An early return added in between would leave the caller under
  // the wrong application name.
  fw::saveapp();
  fw::setapp("po", "commitment_posting");
  char P[8] = {};
  com_period(po_keys_load(), P);
  char P6[8];
  std::snprintf(P6, sizeof P6, "%.6s", yypp_to_yyyypp(P));
  std::vector<char> document = Record('O', header, kOrderLength);
  std::vector<char> line_record = Record('O', line, 640);
  Handles h;
  com_open_files(document.data(), &h.currency, &h.vote, nullptr);
  const int bd = com_base_decimals();
  const std::string ref = Pad(GetT(line, 0, 14), 14);
  const bool fulfilled = !comrow::Blank(GetT(line, podetrow::kStatus, 2));
  cur_conv conv{};

  char xkey[64];
  std::snprintf(xkey, sizeof xkey, "%-14.14s", ref.c_str());
  char xref[128];
  int got = file_read(kPolocrosTable, 1, 'D', 2, xkey, 0, xref, 0);
  // When the direct read finds nothing, the next row in key order is tried; the loop condition
  // then checks that it really belongs to this order line.
  if (got != 1) got = file_read(kPolocrosTable, 1, 'N', 2, xkey, 0, xref, 0);
  for (; got == 1 && Pad(GetT(xref, 16, 14), 14) == ref;
       got = file_read(kPolocrosTable, 1, 'N', 2, xkey, 0, xref, 0)) {
    double quantity = 0;
    // Cross references that this receipt did not touch are passed over.
    if (com_loc_receipt_find(receipt, xref, &quantity) != 1) continue;
    // The requisition line's splits.
    const std::string prefix = Pad(GetT(xref, 0, 15), 15);
    // The splits are collected first because each share needs the total `T` of them all, and the
    // last split must be known to take the rounding rest.
    std::vector<std::vector<char>> splits;
    double T = 0;
    char skey[64];
    std::snprintf(skey, sizeof skey, "%-21.21s", prefix.c_str());
    file_findkey(kPonlcodeTable, 1, 'D', 1, skey);
    char split[splitrow::kRowLength];
    while (file_read(kPonlcodeTable, 1, 'N', 1, skey, 0, split, 0) == 1 &&
           Pad(GetT(split, 0, 15), 15) == prefix) {
      splits.emplace_back(split, split + splitrow::kRowLength);
      T += GetD(split, splitrow::kValue);
    }
    const int n = static_cast<int>(splits.size());
    double RV = fw::veskround(quantity * GetD(link, 30), decimals);
    if (using_da0361() && using_da0370() && ext != nullptr) {
      // Adds the VAT that cannot be recovered: on 100 with 50 percent not recoverable and 20
      // percent VAT, the factor is 1.1 and the value 110.
      RV = fw::veskround(RV * (1 + GetD(ext, podetrow::kXNonRecPercent) / 100 *
                                       GetD(ext, podetrow::kXVatPercent) / 100),
                         decimals);
    }
    // What the rounded shares leave of the movement goes onto the last row.
    double remainder = -RV;
    for (int j = 0; j < n; ++j) {
      std::vector<char>& s = splits[static_cast<size_t>(j)];
      const std::string nl = GetT(s.data(), splitrow::kNlCode, 16);
      std::vector<char> order_split = s;
      com_find_order_split(order_split.data(), ("O" + ref).c_str(), nl.c_str());
      char N[cohisrow::kRowLength] = {};
      char Nx[cohisrow::kXLength] = {};
      const std::string new_key =
          com_history_new_key("O", h.currency, nl.c_str(), order_split.data(), "C");
      char H[cohisrow::kRowLength] = {};
      char Hx[cohisrow::kXLength] = {};
      char hp[64];
      std::snprintf(hp, sizeof hp, "%-16.16s2%-14.14s", nl.c_str(), ref.c_str());
      char pos[64];
      std::snprintf(pos, sizeof pos, "%s", hp);
      ARead(h.currency, 1, pos, 1, 0, nullptr, 0);
      // The order's existing row for this NL code supplies the stored conversion rates, and its
      // exchange rate for the rounding rest.
      const bool found = com_history_read_prefix(H, h.currency, hp, Hx) == 1;
      if (using_da0659()) {
        com_conv_from(&conv, GetT(H, cohisrow::kCurrency, 4), GetD(Hx, cohisrow::kXExrate1),
                      GetT(Hx, cohisrow::kXExop1, 2).c_str(), GetD(Hx, cohisrow::kXExrate2),
                      GetT(Hx, cohisrow::kXExop2, 2).c_str());
      }
      com_history_header(2, document.data(), line_record.data(), N, P, nullptr, "C");
      // The key, reference and fulfilled flag are set after com_history_header has filled the row,
      // so that it cannot overwrite them.
      PutT(N, 0, 44, new_key);
      PutT(N, cohisrow::kGrninvno, 11, Pad(receipt == nullptr ? "" : receipt, 10));
      PutT(N, cohisrow::kFulfilled, 2, fulfilled ? "y" : "n");
      // Splits that add up to 0 share the movement equally.
      const double share = T != 0 ? GetD(s.data(), splitrow::kValue) / T : 1.0 / n;
      double value = fw::veskround(share * RV * -1, decimals);
      const double rate = GetD(N, cohisrow::kExrate);
      double base = using_da0659() ? cur_convert(value, &conv, -1)
                                   : fw::veskround(value / (rate == 0 ? 1 : rate), bd);
      remainder -= value;
      // For 100 over three equal splits at 2 decimals, each value is -33.33 and the remainder ends
      // at -0.01, so the last row becomes -33.34 and the movement adds up to -100.
      if (j == n - 1) {
        const double rest = fw::veskround(remainder, decimals);
        value += rest;
        // The rest converts at the commitment row's rate when that row was found with a rate other
        // than 0, otherwise at the new row's.
        const double hrate = found && GetD(H, cohisrow::kExrate) != 0 ? GetD(H, cohisrow::kExrate)
                                                                      : rate;
        base += using_da0659() ? cur_convert(rest, &conv, -1)
                               : fw::veskround(rest / (hrate == 0 ? 1 : hrate), bd);
      }
      PutD(N, cohisrow::kTransvalue, value);
      PutD(N, cohisrow::kBasevalue, base);
      com_history_alt_keys("O", line_record.data(), link, N, nullptr, "C");
      if (using_da0659()) {
        PutD(Nx, cohisrow::kXExrate1, conv.rate1);
        PutD(Nx, cohisrow::kXExrate2, conv.rate2);
        PutT(Nx, cohisrow::kXExop1, 2, conv.op1);
        PutT(Nx, cohisrow::kXExop2, 2, conv.op2);
      }
      // A handle of the table layer is written through its table together with the extension row;
      // another handle takes the plain row alone.
      const int table = handle_table(h.currency);
      if (table >= 0) {
        file_select_ext(table, -1, 0);
        file_writex(table, -1, h.currency, N, Nx, 1, cohisrow::kRowLength, cohisrow::kXLength);
      } else {
        AWrite(h.currency, N, cohisrow::kRowLength, 1);
      }
      char pext[splitrow::kProjectRowLength] = {};
      if (Yes("PR_INSTAL") && com_split_project(order_split.data(), pext) == 1) {
        com_project_history_add(order_split.data(), pext, P6, new_key.c_str(),
                                line_record.data(), document.data(), link, "C", "G", "");
      }
      if (using_da0585() && fulfilled) com_mark_fulfilled(new_key, "C");
      if (h.vote >= 0) {
        char mapped[64];
        // Keeps the last 27 characters of the key and replaces the 16 character NL code. The row
        // buffer is reused, so this must follow the currency write.
        std::snprintf(mapped, sizeof mapped, "%-16.16s%-27.27s", vl_map_account(nl.c_str()),
                      Pad(new_key, 43).substr(16).c_str());
        PutT(N, 0, 44, mapped);
        AWrite(h.vote, N, cohisrow::kRowLength, 1);
      }
      fw::dbi_unlock(h.currency, 0);
    }
  }
  // Runs once, after all movements are written, and before Close because it works through the same
  // handles. `conv` still holds the rates of the last split handled.
  com_recalc_outstanding(&h.currency, &h.vote, line, decimals, bd, &conv);
  h.Close();
  fw::restapp();
}

}  // namespace tp
