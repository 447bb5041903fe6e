/*
 * Posts receipts against gross commitments and takes them back again, and fills the keys, header
 * and amounts of gross project commitment rows. A posting goes from the document line text to the
 * document, its split and the commitment row at sequence 1. That row's outstanding values are
 * lowered first, then those of the project line, and the receipt rows are written from the same
 * figures. Receipts are stored with the sign reversed, and the purge depends on that to restore
 * what was taken. The purge walks its tables in slot 4 and locks project commitment lines through
 * slot 2.
 */
#include "projects/com_gross.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "projects/com_history.h"
#include "projects/com_rows.h"
#include "projects/com_summaries.h"
#include "projects/commitments.h"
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

// The base value of `value` at `exrate` or through `conv` (DA0659).
double Base(double value, double exrate, int decimals, cur_conv* conv) {
  // With DA0659 the conversion record decides, and neither `exrate` nor `decimals` is used.
  // Otherwise 100 at a rate of 1.25 gives 80, and a rate of 0 counts as 1 so that the division is
  // defined.
  if (using_da0659()) return cur_convert(value, conv, -1);
  return fw::veskround(value / (exrate == 0 ? 1 : exrate), decimals);
}

// Reads the first row of a project commitment line (prcog.m) with lock
// through slot 2, showing "proj_commit_locked" before each new attempt.
int ProjectLineRead(const ProjectKey& k, char* row) {
  char key[128];
  for (;;) {
    // Status -8 means the row is locked and is tried again; any other failure ends with 0. After a
    // 1 the row is held in slot 2, so the caller has to rewrite and unlock it through that slot.
    com_project_key1(k, key);
    if (prcog_read(row, 1, 2, 'D', 1, key) == 1) return 1;
    if (Status() != -8) return 0;
    fw::fpopmsg("proj_commit_locked", k.project, k.expense, k.document, nullptr);
  }
}

}  // namespace

void com_ref_split(char* document, char* reference, const char* text) {
  document[0] = '\0';
  reference[0] = '\0';
  if (text == nullptr || text[0] == '\0') return;
  const std::string t = text;
  const size_t slash = t.find('/');
  // Without a "/" the position is the largest possible size, so the minimum gives 10 and the
  // document still receives the first ten characters of the text.
  std::snprintf(document, 11, "%s", t.substr(0, std::min<size_t>(slash, 10)).c_str());
  // Without a "/" among the first ten characters there is no line number,
  // and so no line to find.
  if (slash == std::string::npos || slash > 10) return;
  // For "P123/7" the document is "P123", and the reference is "P123" padded to ten characters
  // followed by the 7 right-aligned in four.
  std::string line = comrow::Trim(t.substr(slash + 1, 4));
  // This runs before the four-character format below, so blanks which that format adds in front
  // stay blanks.
  if (document[0] == 'R') {
    for (char& c : line) {
      if (c == ' ') c = '0';
    }
  }
  std::snprintf(reference, 15, "%-10.10s%4.4s", document, line.c_str());
}

// Starts at the bare 15-character prefix and steps forward until a row of another line turns up.
// The first split with the NL code wins, and `out` is left as it was when there is none.
int com_split_find(const char* prefix, const char* nl_code, char* out) {
  const std::string p = Pad(std::string(prefix, strnlen(prefix, 15)), 15);
  char key[64];
  std::snprintf(key, sizeof key, "%s", p.c_str());
  file_findkey(kPonlcodeTable, 1, 'D', 1, key);
  char row[splitrow::kRowLength];
  while (file_read(kPonlcodeTable, 1, 'N', 1, key, 0, row, 0) == 1 &&
         Pad(GetT(row, 0, 15), 15) == p) {
    if (Same(GetT(row, splitrow::kNlCode, 16), nl_code)) {
      std::memcpy(out, row, splitrow::kRowLength);
      return 1;
    }
  }
  return 0;
}

void com_prcog_header(int kind, const char* document, const char* line, const char* split,
                      char* row, const char* period) {
  com_project_header(kind, document, line, split, row, period);
}

// Key 1 must already be in the row, because document, line and sequence are unpacked from it. Key
// 2 takes its project and expense from the split's extension row and its period from
// `project_period`.
void com_prcog_keys(char* row, const char* split_ext, const char* line, const char* link,
                    const char* project_period, const char* document) {
  (void)document;
  ProjectKey k;
  com_project_key_unpack(row, &k);
  ProjectKey k2 = k;
  std::snprintf(k2.project, sizeof k2.project, "%s", GetT(split_ext, splitrow::kProject, 20).c_str());
  std::snprintf(k2.expense, sizeof k2.expense, "%s", GetT(split_ext, splitrow::kExpense, 20).c_str());
  std::snprintf(k2.period, sizeof k2.period, "%.6s", project_period);
  char key2[80];
  com_project_key2(k2, key2);
  std::memcpy(row + prcorow::kKey2, key2, 68);
  PutT(row, prcorow::kKey3, 21, Pad(k.document, 10) + Pad(k.line, 4) + Pad(k.sequence, 6));
  std::string req;
  // `line` has its kind in the first byte, so the number starts at position 1. An order takes the
  // requisition from its link row instead, or blanks when DA0585 is on and POCOMMST is "PORDER".
  if (line[0] == 'R') {
    req = Pad(GetT(line, 1, 10), 10) + Pad(GetT(line, 11, 4), 4);
  } else if (using_da0585() && Same(syskey_val("POCOMMST", "00"), "PORDER")) {
    req = std::string(14, ' ');
  } else {
    req = Pad(GetT(link, 15, 10), 10) + Pad(GetT(link, 25, 4), 4);
  }
  PutT(row, prcorow::kKey4, 21, req + Pad(k.sequence, 6));
}

// Reads the exchange rate from the row, so the header has to be filled first. With `recommit` set,
// a value of 100 and 30 used leave 70 outstanding, and 130 used leave 0 and not -30.
void com_prcog_amounts(const char* split, char* row, int decimals, cur_conv* conv, double used,
                       int recommit) {
  PutT(row, prcorow::kFulfilled, 2, " ");
  PutT(row, prcorow::kGrninvno, 11, std::string(10, ' '));
  const double value = GetD(split, splitrow::kValue);
  const double exrate = GetD(row, prcorow::kExrate);
  const double base = Base(value, exrate, decimals, conv);
  PutD(row, prcorow::kTransvalue, value);
  PutD(row, prcorow::kBasevalue, base);
  if (recommit && used != 0) {
    const double os = std::max(0.0, value - used);
    PutD(row, prcorow::kOsTransvalue, os);
    PutD(row, prcorow::kOsBasevalue, Base(os, exrate, decimals, conv));
  } else {
    PutD(row, prcorow::kOsTransvalue, value);
    PutD(row, prcorow::kOsBasevalue, base);
  }
}

// The check also shows a message when it finds the document, so it is more than a silent test.
int com_gross_doc_in_file(const char* kind, const char* document_number, int handle) {
  return com_doc_in_history(kind, document_number, handle);
}

// A failed lookup of the line, split or commitment clears `ok` and the later steps are skipped.
// One early exit then unlocks the history and restores the application settings saved at the
// start.
void com_gross_receipt_post(const char* reference, const char* text, const char* nl_code,
                            const char* project, const char* expense, double amount) {
  fw::saveapp();
  fw::setapp("po", "commitment_posting");
  char P[8] = {};
  com_period(po_keys_load(), P);
  char P6[8];
  std::snprintf(P6, sizeof P6, "%s", yypp_to_yyyypp(P));
  const int decimals = com_base_decimals();

  char D[16], ref[16];
  com_ref_split(D, ref, text);
  const bool requisition = D[0] == 'R';
  std::string document(1700, '\0'), line(700, '\0');
  char link[64] = {};
  // Both buffers hold the kind byte first and the record from position 1, which is the form the
  // row builders expect.
  document[0] = line[0] = requisition ? 'R' : 'O';
  char key[128];
  bool ok = ref[0] != '\0';
  if (ok) {
    std::snprintf(key, sizeof key, "%s", D);
    const int header_table = requisition ? kPoreqTable : kPoheadTable;
    const int line_table = requisition ? kPoreqdTable : kPodetTable;
    // A missing header does not stop the posting. The zeroed record makes the header builders fall
    // back to an exchange rate of 1.
    if (file_read(header_table, 1, 'D', 1, key, 0, document.data() + 1, 0) != 1) {
      std::memset(document.data() + 1, 0, document.size() - 1);
    }
    std::snprintf(key, sizeof key, "%s", ref);
    if (file_read(line_table, 1, 'D', 1, key, 0, line.data() + 1, 0) != 1) ok = false;
    // A void line is not posted.
    if (ok && line[1 + (requisition ? 261 : 498)] == 'V') ok = false;
    if (ok && !requisition) {
      std::snprintf(key, sizeof key, "%s", GetT(line.data() + 1, 0, 14).c_str());
      // An order line without a link row is still posted; the cleared link leaves the requisition
      // part of its keys blank.
      if (file_read(kPodetcTable, 1, 'D', 1, key, 0, link, 0) != 1) std::memset(link, 0, 38);
    }
  }
  const char stage = requisition ? '1' : '2';
  const std::string line_ref = Pad(GetT(line.data() + 1, 0, 14), 14);
  char split[splitrow::kRowLength] = {};
  if (ok) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%c%-14.14s", requisition ? 'R' : 'O', line_ref.c_str());
    ok = com_split_find(prefix, nl_code, split) == 1;
  }
  char H[cohisrow::kRowLength] = {};
  char Hx[cohisrow::kXLength] = {};
  if (ok) {
    // Key 1 is NL code 16, stage 1, line reference 14, split 6 and sequence 6, 43 characters in
    // all. Sequence 1 is the commitment itself; receipts take later numbers.
    std::snprintf(H, sizeof H, "%-16.16s%c%-14.14s%6d%6d", nl_code, stage, line_ref.c_str(),
                  std::atoi(GetT(split, splitrow::kSplit, 6).c_str()), 1);
    ok = com_history_read_g(H, Hx, 1) == 1;
  }
  if (!ok) {
    file_unlock(kNlcohisgTable, 2);
    fw::restapp();
    return;
  }
  cur_conv conv{};
  if (using_da0659()) {
    com_conv_from(&conv, GetT(H, cohisrow::kCurrency, 4), GetD(Hx, cohisrow::kXExrate1),
                  GetT(Hx, cohisrow::kXExop1, 2).c_str(), GetD(Hx, cohisrow::kXExrate2),
                  GetT(Hx, cohisrow::kXExop2, 2).c_str());
  }
  // An amount of 30 against 100 leaves 70. The base value is converted anew from the 70, not
  // reduced by a converted 30, so the two outstanding values stay in step.
  const double os = GetD(H, cohisrow::kOsTransvalue) - amount;
  const double os_base = Base(os, GetD(H, cohisrow::kExrate), decimals, &conv);
  PutD(H, cohisrow::kOsTransvalue, os);
  PutD(H, cohisrow::kOsBasevalue, os_base);
  file_rewrite(kNlcohisgTable, 2, H);

  // The project commitment line follows.
  char ext[splitrow::kProjectRowLength] = {};
  bool project_found = false;
  ProjectKey pk{};
  // The project part needs a project and expense from the caller as well as on the split's own
  // extension row, which is kept in `ext` for building the receipt's keys.
  if (Yes("PR_INSTAL") && !comrow::Blank(project ? project : "") &&
      !comrow::Blank(expense ? expense : "") && com_split_project(split, ext) == 1) {
    std::snprintf(pk.project, sizeof pk.project, "%s", project);
    std::snprintf(pk.expense, sizeof pk.expense, "%s", expense);
    std::snprintf(pk.period, sizeof pk.period, "%.6s", P6);
    pk.stage[0] = stage;
    pk.stage[1] = '\0';
    std::snprintf(pk.document, sizeof pk.document, "%s", line_ref.substr(0, 10).c_str());
    std::snprintf(pk.line, sizeof pk.line, "%s", line_ref.substr(10, 4).c_str());
    std::snprintf(pk.sequence, sizeof pk.sequence, "%6d", 1);
    char prow[prcorow::kRecordLength] = {};
    if (ProjectLineRead(pk, prow) == 1) {
      project_found = true;
      // Taken before the old base value is overwritten: going from 80 to 56 sends -24 to the
      // summaries.
      const double difference = os_base - GetD(prow, prcorow::kOsBasevalue);
      PutD(prow, prcorow::kOsTransvalue, os);
      PutD(prow, prcorow::kOsBasevalue, os_base);
      prcog_rewrite(prow, 2);
      prcog_unlock(2);
      com_project_update(pk.project, pk.expense, P6, kComUpdateCommitment, difference, -1);
    }
  }

  // The receipt row.
  char N[cohisrow::kRowLength] = {};
  char Nx[cohisrow::kXLength] = {};
  const char* kind = requisition ? "R" : "O";
  com_history_header(4, document.data(), line.data(), nullptr, P, N, "G");
  PutT(N, cohisrow::kGrninvno, 11, Pad(reference == nullptr ? "" : reference, 10));
  // A receipt of 30 is stored as -30. com_receipts_purge subtracts this stored value to give the
  // amount back.
  const double value = -amount;
  const double base = Base(value, GetD(N, cohisrow::kExrate), decimals, &conv);
  PutD(N, cohisrow::kTransvalue, value);
  PutD(N, cohisrow::kBasevalue, base);
  PutD(N, cohisrow::kOsTransvalue, os);
  PutD(N, cohisrow::kOsBasevalue, os_base);
  PutT(N, cohisrow::kFulfilled, 2, GetT(H, cohisrow::kFulfilled, 1));
  // Key 1 goes in before the alternate keys, which are cut out of it.
  PutT(N, 0, 44, com_history_new_key(kind, file_handle(kNlcohisgTable, 2), nl_code, split, "G"));
  com_history_alt_keys(kind, line.data(), link, nullptr, N, "G");
  if (using_da0659()) {
    PutD(Nx, cohisrow::kXExrate1, conv.rate1);
    PutD(Nx, cohisrow::kXExrate2, conv.rate2);
    PutT(Nx, cohisrow::kXExop1, 2, conv.op1);
    PutT(Nx, cohisrow::kXExop2, 2, conv.op2);
  }
  file_select_ext(kNlcohisgTable, -1, 0);
  file_writex(kNlcohisgTable, 2, -1, N, Nx, 1, 0, 0);

  // The project receipt row.
  if (project_found) {
    char Q[prcorow::kRecordLength] = {};
    com_prcog_header(4, document.data(), line.data(), split, Q, P);
    PutT(Q, prcorow::kGrninvno, 11, Pad(reference == nullptr ? "" : reference, 10));
    PutD(Q, prcorow::kTransvalue, value);
    PutD(Q, prcorow::kBasevalue, base);
    PutD(Q, prcorow::kOsTransvalue, os);
    PutD(Q, prcorow::kOsBasevalue, os_base);
    char k1[80] = {};
    com_project_next_key(kind, line.data(), ext, nullptr, P6, k1, "G");
    // com_prcog_keys unpacks this key from the row, so the copy has to come first.
    std::memcpy(Q, k1, 68);
    com_prcog_keys(Q, ext, line.data(), link, P6, document.data());
    if (using_da0659()) {
      PutD(Q, prcorow::kExrate1, conv.rate1);
      PutD(Q, prcorow::kExrate2, conv.rate2);
      PutT(Q, prcorow::kExop1, 2, conv.op1);
      PutT(Q, prcorow::kExop2, 2, conv.op2);
    }
    prcog_write(Q, 2, 1);
    // `base` has the reversed sign, so `-base` passes goods received as a positive figure.
    com_project_update(pk.project, pk.expense, P6, 4, -base, -1);
  }
  file_unlock(kNlcohisgTable, 2);
  fw::restapp();
}

void com_receipts_purge() {
  char row[cohisrow::kRowLength];
  char x[cohisrow::kXLength];
  char key[128] = "";
  file_select_ext(kNlcohisgTable, -1, 0);
  int got = file_readx(kNlcohisgTable, 4, -1, 'F', 1, key, 0, row, x, 0, 0, 0);
  while (got == 1) {
    // The key is kept because the reads below use the same slot and move it away from this row.
    const std::string rkey = GetT(row, 0, 43);
    if (Same(GetT(row, cohisrow::kTranstype, 2), "R")) {
      char c[cohisrow::kRowLength];
      char cx[cohisrow::kXLength];
      char ck[128];
      // The first 37 characters name the split, and sequence 1 behind them names the commitment
      // the receipt was posted against.
      std::snprintf(ck, sizeof ck, "%-37.37s%6d", rkey.c_str(), 1);
      file_select_ext(kNlcohisgTable, -1, 0);
      if (file_readx(kNlcohisgTable, 4, -1, 'D', 1, ck, 1, c, cx, 0, 0, 0) == 1) {
        // Subtracting the negative receipt raises the outstanding value: 70 - (-30) gives 100.
        PutD(c, cohisrow::kOsTransvalue,
             GetD(c, cohisrow::kOsTransvalue) - GetD(row, cohisrow::kTransvalue));
        PutD(c, cohisrow::kOsBasevalue,
             GetD(c, cohisrow::kOsBasevalue) - GetD(row, cohisrow::kBasevalue));
        file_rewrite(kNlcohisgTable, 4, c);
      }
      // Slot 4 now stands on the commitment, so the receipt is read again with lock before it is
      // erased.
      std::snprintf(ck, sizeof ck, "%s", rkey.c_str());
      file_select_ext(kNlcohisgTable, -1, 0);
      if (file_readx(kNlcohisgTable, 4, -1, 'D', 1, ck, 1, c, cx, 0, 0, 0) == 1) {
        file_erasex(kNlcohisgTable, 4, -1, ck, -1);
      }
    }
    // The walk goes on from the saved key, whatever row the slot was left on.
    std::snprintf(key, sizeof key, "%s", rkey.c_str());
    file_select_ext(kNlcohisgTable, -1, 0);
    file_findkey(kNlcohisgTable, 4, 'D', 1, key);
    got = file_readx(kNlcohisgTable, 4, -1, 'N', 1, key, 0, row, x, 0, 0, 0);
  }
  if (!Yes("PR_INSTAL")) return;
  char prow[prcorow::kRecordLength];
  std::memset(key, ' ', 67);
  key[67] = '\0';
  key[0] = '\0';
  got = prcog_read(prow, 0, 4, 'F', 1, key);
  while (got == 1) {
    const std::string pkey = GetT(prow, 0, 67);
    if (Same(GetT(prow, prcorow::kTranstype, 2), "R")) {
      ProjectKey k;
      com_project_key_unpack(prow, &k);
      // Only the sequence changes, so the key leads from the receipt to the first row of the same
      // project line. That row is held in slot 2, apart from the walk in slot 4.
      std::snprintf(k.sequence, sizeof k.sequence, "%6d", 1);
      char first[prcorow::kRecordLength];
      if (ProjectLineRead(k, first) == 1) {
        PutD(first, prcorow::kOsTransvalue,
             GetD(first, prcorow::kOsTransvalue) - GetD(prow, prcorow::kTransvalue));
        PutD(first, prcorow::kOsBasevalue,
             GetD(first, prcorow::kOsBasevalue) - GetD(prow, prcorow::kBasevalue));
        prcog_rewrite(first, 2);
        prcog_unlock(2);
        // The sign is turned round again: a receipt of -24 in base currency puts 24 back into the
        // summaries.
        com_project_update(k.project, k.expense, k.period, kComUpdateCommitment,
                           -GetD(prow, prcorow::kBasevalue), -1);
      }
      char again[prcorow::kRecordLength];
      char rk[128];
      std::snprintf(rk, sizeof rk, "%s", pkey.c_str());
      if (prcog_read(again, 1, 4, 'D', 1, rk) == 1) prcog_delete(4);
    }
    std::snprintf(key, sizeof key, "%s", pkey.c_str());
    prcog_findkey(key, 4, 'D', 1);
    got = prcog_read(prow, 0, 4, 'N', 1, key);
  }
}

}  // namespace tp
