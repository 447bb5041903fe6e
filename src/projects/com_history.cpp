/*
 * Builds, finds, recalculates, moves and removes commitment history rows, and fills the matching
 * project, vote ledger and invoice commitment rows. A new history row is built in steps that
 * depend on each other: the header sets the exchange rate, the amounts are converted with it, a
 * new key 1 takes the next sequence of its split, and the alternate keys are cut from key 1.
 * Currency and gross rows share one layout, and a form letter with the system settings decides
 * which is filled. Rows are reached through handles, so the same code serves whichever history
 * file the caller has opened.
 */
#include "projects/com_history.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/vote_ledger.h"
#include "extensions/fx_layout.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "projects/com_rows.h"
#include "projects/com_summaries.h"
#include "projects/commitments.h"
#include "salesdocs/po_keys.h"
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

constexpr int kXLength = cohisrow::kXLength;

int Status() { return *fw::Geterrcode(); }
bool Yes(const char* key) { return syskey_yes(key, "00") != 0; }
int Today() { return fw::datchk(fw::Getsysdate()); }

// The forms a row builder fills: the gross row when DA0585 and NLCOMMGRS
// hold and the form is "G"; the currency row when DA0585 is off, or
// NLCOMMCURR holds and the form is "C".
struct Forms {
  // A null pointer means that this form is not to be filled, and ForEach passes over it.
  char* currency;
  char* gross;
};
// The two forms are never selected together. With DA0585 off the currency row is taken whatever
// the letter; with it on, a null `form` counts as blank and selects nothing, so the builders leave
// the caller's rows untouched.
Forms Selected(char* currency_row, char* gross_row, const char* form) {
  const bool da0585 = using_da0585() != 0;
  const char f = form == nullptr ? ' ' : form[0];
  Forms s{nullptr, nullptr};
  if (da0585 && Yes("NLCOMMGRS") && f == 'G') s.gross = gross_row;
  if (!da0585 || (Yes("NLCOMMCURR") && f == 'C')) s.currency = currency_row;
  return s;
}
template <typename F>
void ForEach(const Forms& s, F f) {
  if (s.currency != nullptr) f(s.currency);
  if (s.gross != nullptr) f(s.gross);
}

// Positions of the document and line fields by kind (record positions:
// the kind byte first).
struct DocFields {
  int currency, exrate, year_indicator, description, rate_digit;
};
DocFields FieldsOf(const char* document) {
  if (document[0] == 'R') return {128, 1043, 1009, 74, 160};
  return {738, 746, 812, 79, 360};
}

// The exchange rate of a new row: 1 when the currency is blank or the
// document's rate rounds to 0 at the line's rate decimals.
double RateOf(const char* document, const char* line) {
  const DocFields d = FieldsOf(document);
  if (comrow::Blank(GetT(document, d.currency, 4))) return 1;
  const double rate = GetD(document, d.exrate);
  // The decimals serve the zero test alone, and the rate is returned unrounded. With digit "2" a
  // rate of 0.004 rounds to 0 and becomes 1, while 1.2345 comes back as it is. Anything but a
  // digit counts as 0 decimals.
  const char digit = line[d.rate_digit];
  const int decimals = digit >= '0' && digit <= '9' ? digit - '0' : 0;
  return fw::veskround(rate, decimals) == 0 ? 1 : rate;
}

// The two-digit year of the period text, moved by the document's year
// indicator ("N" on, "P" back) when `shift`.
int YearOf(const char* document, const char* period, bool shift) {
  int year = std::atoi(std::string(period, 2).c_str());
  if (!shift) return year;
  const char ind = document[FieldsOf(document).year_indicator];
  // The year wraps within the century: 99 moved on gives 00, and 00 moved back gives 99. Adding 99
  // avoids a negative remainder.
  if (ind == 'N' || ind == 'n') year = (year + 1) % 100;
  if (ind == 'P' || ind == 'p') year = (year + 99) % 100;
  return year;
}

// Any number other than 1 to 3 gives "R", so the 4 passed for receipts needs no case of its own.
const char* Transtype(int type) {
  switch (type) {
    case 1: return "C";
    case 2: return "G";
    case 3: return "A";
    default: return "R";
  }
}

// The actual commitment year and period of the requisition behind a
// requisition document record (DA0585), when both are set.
bool ActualPeriod(const char* document, std::string* year, std::string* period) {
  const std::string number = GetT(document, 10, 10);
  std::string y, p;
  if (!com_requisition_column(number.c_str(), 1, "act_comm_year", &y) ||
      !com_requisition_column(number.c_str(), 1, "act_comm_period", &p)) {
    return false;
  }
  // The outputs are written only once both values are set. com_history_header passes in its
  // default period text and relies on it surviving a false.
  if (comrow::Blank(y) || comrow::Blank(p)) return false;
  *year = Pad(y, 2).substr(0, 2);
  *period = Pad(p, 2).substr(0, 2);
  return true;
}

// The non-recoverable VAT of the extension row counts as committed when DA0361 and DA0370 are both
// on: a split of 200 with 15 of such VAT commits 215. A null extension row adds nothing.
double Committed(const char* split, const char* split_ext) {
  double value = GetD(split, splitrow::kValue);
  if (using_da0361() && using_da0370() && split_ext != nullptr) {
    value += GetD(split_ext, splitrow::kXNonRecovVat);
  }
  return value;
}

// A null `conv` falls back to the plain rate even under DA0659. A rate of 0 divides as 1.
double ToBase(double value, double exrate, int decimals, cur_conv* conv) {
  if (using_da0659() && conv != nullptr) return cur_convert(value, conv, -1);
  return fw::veskround(value / (exrate == 0 ? 1 : exrate), decimals);
}

int TableOf(int handle) { return handle_table(handle); }

// Reads a history row with its extension by handle.
int ReadH(int handle, char mode, int index, char* key, int lock, char* row, char* x) {
  const int table = TableOf(handle);
  // A negative number means the handle has no catalogue table. The row is then read without its
  // extension, `x` stays as the caller set it, and success is judged by the status.
  if (table < 0) {
    const int m = mode == 'D' ? 1 : mode == 'N' ? 2 : mode == 'P' ? 3 : mode == 'F' ? 4 : 5;
    ARead(handle, m, key, index, lock, row, cohisrow::kRowLength);
    return Status() >= 0 ? 1 : 0;
  }
  file_select_ext(table, -1, 0);
  return file_readx(table, -1, handle, mode, index, key, lock, row, x, 0, cohisrow::kRowLength,
                    kXLength);
}
int RewriteH(int handle, const char* row, const char* x) {
  const int table = TableOf(handle);
  // For a handle without a catalogue table the row alone is rewritten and `x` is not stored.
  if (table < 0) return ARewrite(handle, row, cohisrow::kRowLength, 1) >= 0 ? 1 : 0;
  file_select_ext(table, -1, 0);
  return file_rewritex(table, -1, handle, row, x, nullptr, cohisrow::kRowLength, kXLength);
}
// Follows the same split as RewriteH: the extension is written only when the handle has a
// catalogue table.
int WriteH(int handle, const char* row, const char* x) {
  const int table = TableOf(handle);
  if (table < 0) return AWrite(handle, row, cohisrow::kRowLength, 1) >= 0 ? 1 : 0;
  file_select_ext(table, -1, 0);
  return file_writex(table, -1, handle, row, x, 1, cohisrow::kRowLength, kXLength);
}
// Positions the handle at `key` on `index` without reading a row.
void Position(int handle, const char* key, int index) {
  char k[256];
  // The key is copied because the read takes a writable buffer. No result is returned, since
  // callers pass partial keys that need not match a row and then step with "N" or "P".
  std::snprintf(k, sizeof k, "%s", key);
  ARead(handle, 1, k, index, 0, nullptr, 0);
}

void ShowMissing(const std::string& key) {
  // The padding makes both cuts valid for a shorter key. Positions 17 to 30 are the line reference
  // and 0 to 15 the NL code; the stage between them is not shown.
  const std::string k = Pad(key, 43);
  fw::fpopmsg("commitment_missing", nullptr);
  fw::fpopmsg("missing_com_key", k.substr(17, 14).c_str(), k.substr(0, 16).c_str(), nullptr);
  fw::fpopmsg("press_return", nullptr);
}

// The index and document number through which a document's rows are found.
struct DocScan {
  // Index 4 is ordered by requisition and index 2 by order, both with the document number in
  // front, so a document's rows lie together.
  int index;
  std::string number;
  bool requisition;
};
DocScan ScanOf(const char* document) {
  // With the kind byte in front, the requisition number starts at position 10 and the order number
  // at position 1.
  if (document[0] == 'R') return {4, Pad(GetT(document, 10, 10), 10), true};
  return {2, Pad(GetT(document, 1, 10), 10), false};
}
// The index key of `row` for `index`.
std::string IndexKey(const char* row, int index) {
  const int at = index == 4 ? cohisrow::kReqKey : index == 2 ? cohisrow::kOrderKey
                                                             : cohisrow::kNlCodeKey;
  // Padded to full width so that the number at its front compares equal with a document number
  // padded to ten.
  return Pad(GetT(row, at, 43), 42);
}

}  // namespace

// ---------------------------------------------------------------------------
// Row building

void com_history_header(int type, const char* document, const char* line, char* currency_row,
                        const char* period, char* gross_row, const char* form) {
  // The row's key is not touched here. The exchange rate stored in the row is what
  // com_history_amounts reads, so this step comes before it.
  const Forms s = Selected(currency_row, gross_row, form);
  const DocFields d = FieldsOf(document);
  std::string year_text, period_text = std::string(period + 2, 2);
  char buffer[8];
  // Only a new commitment of a requisition under DA0585 uses the actual period. When that is not
  // set, the condition fails and the period passed in applies.
  if (type == 1 && using_da0585() && document[0] == 'R' &&
      ActualPeriod(document, &year_text, &period_text)) {
    // The requisition's actual commitment period.
  } else {
    // Without DA0585 a commitment follows the document's year indicator: period "2503" with "N"
    // gives year 26 and period 03. The other row types keep year 25.
    const bool shift = type == 1 && !using_da0585();
    std::snprintf(buffer, sizeof buffer, "%02d", YearOf(document, period, shift));
    year_text = buffer;
  }
  const double rate = RateOf(document, line);
  ForEach(s, [&](char* row) {
    PutT(row, cohisrow::kSource, 3, "PO");
    PutI(row, cohisrow::kTransdate, Today());
    PutT(row, cohisrow::kPoPeriod, 3, period_text);
    PutT(row, cohisrow::kYear, 3, year_text);
    PutT(row, cohisrow::kDescription, 41, GetT(line, d.description, 40));
    PutT(row, cohisrow::kCurrency, 4, GetT(document, d.currency, 3));
    PutT(row, cohisrow::kTranstype, 2, Transtype(type));
    PutD(row, cohisrow::kExrate, rate);
  });
}

// Needs the exchange rate that com_history_header put in the row. The value comes from the split,
// including any VAT that counts as committed.
void com_history_amounts(const char* split, char* currency_row, int decimals,
                         const char* split_ext, cur_conv* conv, char* gross_row, const char* form,
                         double amount_done, int use_amount_done) {
  const Forms s = Selected(currency_row, gross_row, form);
  ForEach(s, [&](char* row) {
    PutT(row, cohisrow::kFulfilled, 2, " ");
    PutT(row, cohisrow::kGrninvno, 11, std::string(10, ' '));
    const double value = Committed(split, split_ext);
    const double exrate = GetD(row, cohisrow::kExrate);
    const double base = ToBase(value, exrate, decimals, conv);
    PutD(row, cohisrow::kTransvalue, value);
    PutD(row, cohisrow::kBasevalue, base);
    // Of 100 with 40 done 60 stays outstanding, and with 120 done 0. The outstanding base value is
    // converted from that result, and a done amount of 0 leaves the full value open.
    if (use_amount_done && amount_done != 0) {
      const double os = std::max(0.0, value - amount_done);
      PutD(row, cohisrow::kOsTransvalue, os);
      PutD(row, cohisrow::kOsBasevalue, ToBase(os, exrate, decimals, conv));
    } else {
      PutD(row, cohisrow::kOsTransvalue, value);
      PutD(row, cohisrow::kOsBasevalue, base);
    }
  });
}

// Key 1 must be in the row already, since the NL code, split and sequence are taken from it. They
// keep their values in each alternate key, and only the order of the parts changes.
void com_history_alt_keys(const char* kind, const char* line, const char* link,
                          char* currency_row, char* gross_row, const char* form) {
  const Forms s = Selected(currency_row, gross_row, form);
  ForEach(s, [&](char* row) {
    const std::string key = Pad(GetT(row, 0, 43), 43);
    const std::string nl = key.substr(0, 16);
    const int split = std::atoi(key.substr(31, 6).c_str());
    const int seq = std::atoi(key.substr(37, 6).c_str());
    char k[64];
    // For a requisition, number and line come from the line record behind its kind byte. The order
    // key is left as it was, because no order is involved.
    if (kind[0] == 'R') {
      const std::string doc = Pad(GetT(line, 1, 10), 10), ln = Pad(GetT(line, 11, 4), 4);
      std::snprintf(k, sizeof k, "%-16.16s%-10.10s%-4.4s%6d%6d", nl.c_str(), doc.c_str(),
                    ln.c_str(), split, seq);
      PutT(row, cohisrow::kNlCodeKey, 43, k);
      std::snprintf(k, sizeof k, "%-10.10s%-4.4s%-16.16s%6d%6d", doc.c_str(), ln.c_str(),
                    nl.c_str(), split, seq);
      PutT(row, cohisrow::kReqKey, 43, k);
      return;
    }
    // An order row carries its requisition's reference unless POCOMMST is "PORDER". It can
    // therefore also turn up in a walk by requisition, which is why such walks test the stage at
    // position 16.
    const std::string req = Same(syskey_val("POCOMMST", "00"), "PORDER")
                                ? std::string(14, ' ')
                                : Pad(GetT(link, 15, 14), 14);
    std::snprintf(k, sizeof k, "%-16.16s%-14.14s%6d%6d", nl.c_str(), req.c_str(), split, seq);
    PutT(row, cohisrow::kNlCodeKey, 43, k);
    std::snprintf(k, sizeof k, "%-14.14s%-16.16s%6d%6d", req.c_str(), nl.c_str(), split, seq);
    PutT(row, cohisrow::kReqKey, 43, k);
    std::snprintf(k, sizeof k, "%-14.14s%-16.16s%6d%6d", key.substr(17, 14).c_str(), nl.c_str(),
                  split, seq);
    PutT(row, cohisrow::kOrderKey, 43, k);
  });
}

// Finds the highest sequence of the split and answers with the next. The result lies in a static
// buffer that the next call overwrites, and nothing is reserved: write the row before asking again
// for the same split.
const char* com_history_new_key(const char* kind, int handle, const char* nl_code,
                                const char* split, const char* /*form*/) {
  static char result[64];
  const char stage = kind[0] == 'R' ? '1' : '2';
  const std::string ref = Pad(GetT(split, splitrow::kLineRef, 14), 14);
  const int split_no = std::atoi(GetT(split, splitrow::kSplit, 6).c_str());
  char probe[64];
  // The "~" sorts behind digits and blanks, so the position lies after the last sequence of this
  // split and one step back reaches it.
  std::snprintf(probe, sizeof probe, "%-16.16s%c%-14.14s%6d~", nl_code, stage, ref.c_str(),
                split_no);
  Position(handle, probe, 1);
  char row[cohisrow::kRowLength] = {};
  char x[kXLength] = {};
  char key[256];
  std::snprintf(key, sizeof key, "%s", probe);
  int sequence = 1;
  // The row found may belong to another split, so the first 37 characters must agree. With a last
  // sequence of 3 the new one is 4; without a matching row it stays 1.
  if (ReadH(handle, 'P', 1, key, 0, row, x) == 1 &&
      Pad(GetT(row, 0, 43), 43).compare(0, 37, std::string(probe, 37)) == 0) {
    sequence = std::atoi(Pad(GetT(row, 0, 43), 43).substr(37, 6).c_str()) + 1;
  }
  std::snprintf(result, sizeof result, "%-31.31s%6d%6d", probe, split_no, sequence);
  return result;
}

// Fills a project row much as com_history_header fills a history row, but without form selection
// and without the requisition's actual period. It does not write the keys.
void com_project_header(int type, const char* document, const char* line, const char* split,
                        char* project_row, const char* period) {
  const DocFields d = FieldsOf(document);
  PutT(project_row, prcorow::kGlCode, 17, GetT(split, splitrow::kNlCode, 16));
  PutT(project_row, prcorow::kSource, 3, "PO");
  PutI(project_row, prcorow::kTransdate, Today());
  PutT(project_row, prcorow::kPoPeriod, 3, std::string(period + 2, 2));
  char year[8];
  std::snprintf(year, sizeof year, "%02d", YearOf(document, period, type == 1 && !using_da0585()));
  PutT(project_row, prcorow::kYear, 3, year);
  PutT(project_row, prcorow::kDescription, 41, GetT(line, d.description, 40));
  PutT(project_row, prcorow::kCurrency, 4, GetT(document, d.currency, 3));
  PutT(project_row, prcorow::kTranstype, 2, Transtype(type));
  // Only a blank currency or a rate of exactly 0 becomes 1 here; the line's rate decimals play no
  // part, unlike in RateOf.
  double rate = GetD(document, d.exrate);
  if (comrow::Blank(GetT(document, d.currency, 4)) || rate == 0) rate = 1;
  PutD(project_row, prcorow::kExrate, rate);
}

// The project counterpart of com_history_amounts: it needs the rate left by com_project_header and
// also keeps the outstanding value from going below 0.
void com_project_amounts(const char* split, const char* split_ext, char* project_row,
                         int decimals, cur_conv* conv, double amount_done, int use_amount_done) {
  PutT(project_row, prcorow::kFulfilled, 2, " ");
  PutT(project_row, prcorow::kGrninvno, 11, std::string(10, ' '));
  const double value = Committed(split, split_ext);
  const double exrate = GetD(project_row, prcorow::kExrate);
  const double base = ToBase(value, exrate, decimals, conv);
  PutD(project_row, prcorow::kTransvalue, value);
  PutD(project_row, prcorow::kBasevalue, base);
  double os = value, os_base = base;
  if (use_amount_done && amount_done != 0) {
    os = std::max(0.0, value - amount_done);
    os_base = ToBase(os, exrate, decimals, conv);
  }
  PutD(project_row, prcorow::kOsTransvalue, os);
  PutD(project_row, prcorow::kOsBasevalue, os_base);
}

// ---------------------------------------------------------------------------
// Finding and checking

int com_history_read_prefix(char* row, int handle, const char* prefix, char* x) {
  // The 31 characters are NL code, stage and line reference, so any split and sequence will do.
  // The caller is expected to have positioned the handle at the prefix, as com_vl_copy_os_first
  // does.
  const std::string text = Pad(std::string(prefix, strnlen(prefix, 31)), 31);
  fw::dbi_unlock(handle, 0);
  char key[256];
  std::snprintf(key, sizeof key, "%s", text.c_str());
  // The first read takes no lock, so a row of another line is not held while its key is being
  // compared.
  if (ReadH(handle, 'N', 1, key, 0, row, x) == 1 &&
      Pad(GetT(row, 0, 43), 43).compare(0, 31, text) == 0) {
    std::snprintf(key, sizeof key, "%s", GetT(row, 0, 43).c_str());
    for (;;) {
      // The row is read again by its exact key, now with lock, and retried while another user
      // holds it. On 1 the caller owns the lock and must release it.
      if (ReadH(handle, 'D', 1, key, 1, row, x) == 1) return 1;
      if (Status() != -8) break;
    }
  }
  ShowMissing(text);
  return 0;
}

// Positions at the document number on its own index and looks at the next row. Finding one also
// shows a message, and the application settings are restored on both outcomes.
int com_doc_in_history(const char* kind, const char* document_number, int handle) {
  fw::saveapp();
  fw::setapp("po", "commitment_posting");
  const bool requisition = kind[0] == 'R';
  const int index = requisition ? 4 : 2;
  const std::string number = Pad(std::string(document_number, strnlen(document_number, 10)), 10);
  Position(handle, number.c_str(), index);
  char row[cohisrow::kRowLength] = {};
  char x[kXLength] = {};
  char key[256];
  std::snprintf(key, sizeof key, "%s", number.c_str());
  int found = 0;
  // For a requisition the stage must be "1", because order rows made from it carry its number in
  // the same key.
  if (ReadH(handle, 'N', index, key, 0, row, x) == 1 &&
      IndexKey(row, index).compare(0, 10, number) == 0 &&
      (!requisition || row[16] == '1')) {
    fw::fpopmsg(requisition ? "req_in_nlcom_file" : "ord_in_nlcom_file", number.c_str(), nullptr);
    found = 1;
  }
  fw::restapp();
  return found;
}

// The key is the 15 characters of kind and line reference followed by the split number. Both
// project and expense must be set for a 1; `ext_row` may have been filled even when the answer is
// 0.
int com_split_project(const char* split, char* ext_row) {
  char key[64];
  std::snprintf(key, sizeof key, "%s%s", Pad(GetT(split, 0, 15), 15).c_str(),
                Pad(GetT(split, splitrow::kSplit, 6), 6).c_str());
  if (file_read(kPonlextTable, 1, 'D', 1, key, 0, ext_row, 0) != 1) return 0;
  return !comrow::Blank(GetT(ext_row, splitrow::kProject, 20)) &&
                 !comrow::Blank(GetT(ext_row, splitrow::kExpense, 20))
             ? 1
             : 0;
}

// Reports no result: `out` stays unchanged when no split of the line has the NL code, so the
// caller has to prepare it beforehand. The walk uses slot 3 and leaves the other slots of the
// table where they are.
void com_find_order_split(char* out, const char* prefix, const char* nl_code) {
  const std::string p = Pad(std::string(prefix, strnlen(prefix, 15)), 15);
  char key[64];
  std::snprintf(key, sizeof key, "%s", p.c_str());
  file_findkey(kPonlcodeTable, 3, 'D', 1, key);
  char row[splitrow::kRowLength];
  while (file_read(kPonlcodeTable, 3, 'N', 1, key, 0, row, 0) == 1) {
    if (Pad(GetT(row, 0, 15), 15) != p) return;
    if (Same(GetT(row, splitrow::kNlCode, 16), nl_code)) {
      std::memcpy(out, row, splitrow::kRowLength);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Document maintenance

void com_remove_doc_rows(const char* document, int handle, const char* /*form*/) {
  // Walks the document's own index with lock, erasing as it goes, until a row with another number
  // or the end is reached.
  const DocScan scan = ScanOf(document);
  char row[cohisrow::kRowLength] = {};
  char x[kXLength] = {};
  char key[256];
  std::snprintf(key, sizeof key, "%s", scan.number.c_str());
  Position(handle, key, scan.index);
  for (;;) {
    int got;
    for (;;) {
      got = ReadH(handle, 'N', scan.index, key, 1, row, x);
      // Status -8 is a row locked elsewhere and is tried again, so that it is not passed over; any
      // other failure ends the walk.
      if (got == 1 || Status() != -8) break;
    }
    if (got != 1 || IndexKey(row, scan.index).compare(0, 10, scan.number) != 0) break;
    if (scan.requisition && row[16] != '1') {
      // An order row that came from the requisition stays.
      fw::dbi_unlock(handle, 0);
      continue;
    }
    // The key is saved before the erase and the handle set back to it, so that the next step
    // continues with the row behind the erased one.
    const std::string at = IndexKey(row, scan.index);
    AErase(handle);
    std::snprintf(key, sizeof key, "%s", at.c_str());
    Position(handle, key, scan.index);
  }
  // The row that ended the walk was read with lock but belongs to another document, so it is
  // released.
  fw::dbi_unlock(handle, 0);
}

void com_move_doc_rows(const char* document, int target, int source) {
  // Copies all the rows first and erases them in a second pass, so the walk through the source is
  // not disturbed. Both passes use the same stage test, so order rows found under a requisition
  // are neither copied nor erased.
  const DocScan scan = ScanOf(document);
  char row[cohisrow::kRowLength] = {};
  char x[kXLength] = {};
  char key[256];
  std::snprintf(key, sizeof key, "%s", scan.number.c_str());
  Position(source, key, scan.index);
  while (ReadH(source, 'N', scan.index, key, 0, row, x) == 1 &&
         IndexKey(row, scan.index).compare(0, 10, scan.number) == 0) {
    if (scan.requisition && row[16] != '1') continue;
    WriteH(target, row, x);
  }
  com_remove_doc_rows(document, source, "C");
}

namespace {

// The outstanding recalculation of one order line; the vote ledger takes
// each group's last row when its handle is open and `always_vote` is set or
// NLCOMMCURR is not "YES".
void Recompute(int currency_handle, int vote_handle, const char* line_reference, int decimals,
               int base_decimals, cur_conv* conv, bool always_vote) {
  const std::string ref = Pad(std::string(line_reference, strnlen(line_reference, 14)), 14);
  char key[256];
  std::snprintf(key, sizeof key, "%s", ref.c_str());
  Position(currency_handle, key, 2);
  char row[cohisrow::kRowLength] = {};
  char x[kXLength] = {};
  bool have = ReadH(currency_handle, 'N', 2, key, 1, row, x) == 1;
  // Uses the conversion record under DA0659 and otherwise the rate of the row being written, so
  // rows of one group may convert at different rates.
  auto os_base = [&](const char* r, double os) {
    if (using_da0659() && conv != nullptr) return cur_convert(os, conv, -1);
    const double rate = GetD(r, cohisrow::kExrate);
    return fw::veskround(os / (rate == 0 ? 1 : rate), base_decimals);
  };
  while (have && IndexKey(row, 2).compare(0, 14, ref) == 0) {
    // A group is the line reference (14) and the NL code (16). The split is not part of it, so
    // splits of one line with the same NL code are totalled together.
    const std::string group = IndexKey(row, 2).substr(0, 30);
    double C = 0, SA = 0, SG = 0;
    std::string first_key, last_key;
    double first_value = 0;
    while (have && IndexKey(row, 2).substr(0, 30) == group) {
      const std::string type = comrow::Trim(GetT(row, cohisrow::kTranstype, 2));
      const double value = GetD(row, cohisrow::kTransvalue);
      // The first key and value are kept for the closing step, which writes the group's final
      // figure to its first and last rows.
      if (first_key.empty()) {
        first_key = IndexKey(row, 2);
        first_value = value;
      }
      last_key = IndexKey(row, 2);
      if (type == "C") C = value;
      if (type == "A" || type == "G") {
        double& total = type == "A" ? SA : SG;
        total += value;
        // The stored reductions are negative, so the minimum is the larger one. With C 100, a "G"
        // of -40 leaves 60; an "A" of -30 after it still leaves 60, and a further "A" of -20
        // brings that total to -50 and leaves 50.
        double os = fw::veskround(C + std::min(SA, SG), decimals);
        // When the total of this row's own type exceeds the commitment, the outstanding value is 0
        // and not negative.
        if (std::fabs(total) > C) os = 0;
        PutD(row, cohisrow::kOsTransvalue, os);
        PutD(row, cohisrow::kOsBasevalue, os_base(row, os));
        RewriteH(currency_handle, row, x);
      } else {
        // Rows of other types keep their values in this pass, so the lock taken by the read is
        // given back.
        fw::dbi_unlock(currency_handle, 0);
      }
      have = ReadH(currency_handle, 'N', 2, key, 1, row, x) == 1;
    }
    // The group's first and last rows carry the line's outstanding values.
    const double smaller = std::min(SA, SG);
    // Continuing with C 100, "A" -50 and "G" -40, the first and last rows both receive 50. A
    // reduction larger than the group's first value gives 0.
    double os = fw::veskround(C + smaller, decimals);
    if (std::fabs(smaller) > first_value) os = 0;
    char edge[cohisrow::kRowLength];
    char ex[kXLength] = {};
    // In a group of one row both keys are the same, and the row is written twice with the same
    // figures.
    for (const std::string* k : {&first_key, &last_key}) {
      char ek[256];
      std::snprintf(ek, sizeof ek, "%s", k->c_str());
      if (ReadH(currency_handle, 'D', 2, ek, 1, edge, ex) != 1) continue;
      PutD(edge, cohisrow::kOsTransvalue, os);
      PutD(edge, cohisrow::kOsBasevalue, os_base(edge, os));
      RewriteH(currency_handle, edge, ex);
      // The pointers are compared, not the keys, so the vote ledger is updated at most once per
      // group, from the last row.
      if (k == &last_key && vote_handle >= 0 && (always_vote || !Yes("NLCOMMCURR"))) {
        com_vl_copy_os_first(edge, vote_handle);
      }
    }
    // Carry on after the group.
    std::snprintf(key, sizeof key, "%s~", group.c_str());
    // Reading the first and last rows moved the handle. The "~" behind the 30-character group
    // sorts after its splits, so the next read gives the first row of the following group.
    Position(currency_handle, key, 2);
    have = ReadH(currency_handle, 'N', 2, key, 1, row, x) == 1;
  }
  fw::dbi_unlock(currency_handle, 0);
}

}  // namespace

// Leaves the vote ledger alone when NLCOMMCURR is "YES"; com_recalc_outstanding updates it in
// either case, provided its handle is open.
void com_recompute_order_os(int currency_handle, int vote_handle, const char* line_reference,
                            int decimals, int base_decimals, cur_conv* conv) {
  Recompute(currency_handle, vote_handle, line_reference, decimals, base_decimals, conv, false);
}

void com_recalc_outstanding(int* currency_handle, int* vote_handle, const char* line, int decimals,
                            int base_decimals, cur_conv* conv) {
  // `line` is the bare record here, with the reference at position 0 and no kind byte in front.
  // The handles are only read through their pointers, not changed.
  const std::string ref = Pad(GetT(line, 0, 14), 14);
  Recompute(*currency_handle, *vote_handle, ref.c_str(), decimals, base_decimals, conv, true);
}

// ---------------------------------------------------------------------------
// Vote ledger

void com_vl_copy_os(const char* row, int vote_handle) {
  // The vote ledger row has the same key apart from the NL code, which is replaced by its mapped
  // account. That account must fill 16 characters, or the 27 that follow (stage, line reference,
  // split and sequence) would move out of place.
  const std::string key = std::string(vl_map_account(GetT(row, 0, 16).c_str())).substr(0, 16) +
                          Pad(GetT(row, 0, 43), 43).substr(16, 27);
  char k[256];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  char vl[cohisrow::kRowLength] = {};
  char x[kXLength] = {};
  int got;
  for (;;) {
    // A locked row is waited for. Any other failure shows the missing key and leaves the vote
    // ledger as it is.
    got = ReadH(vote_handle, 'D', 1, k, 1, vl, x);
    if (got == 1 || Status() != -8) break;
  }
  if (got != 1) {
    ShowMissing(key);
    return;
  }
  PutD(vl, cohisrow::kOsTransvalue, GetD(row, cohisrow::kOsTransvalue));
  PutD(vl, cohisrow::kOsBasevalue, GetD(row, cohisrow::kOsBasevalue));
  RewriteH(vote_handle, vl, x);
  fw::dbi_unlock(vote_handle, 0);
}

// Unlike com_vl_copy_os, this leaves split and sequence out of the key and updates the first row
// of the line under the mapped account. A missing row has already been reported by
// com_history_read_prefix.
void com_vl_copy_os_first(const char* row, int vote_handle) {
  const std::string prefix = std::string(vl_map_account(GetT(row, 0, 16).c_str())).substr(0, 16) +
                             Pad(GetT(row, 0, 43), 43).substr(16, 15);
  Position(vote_handle, prefix.c_str(), 1);
  char vl[cohisrow::kRowLength] = {};
  char x[kXLength] = {};
  if (com_history_read_prefix(vl, vote_handle, prefix.c_str(), x) != 1) return;
  PutD(vl, cohisrow::kOsTransvalue, GetD(row, cohisrow::kOsTransvalue));
  PutD(vl, cohisrow::kOsBasevalue, GetD(row, cohisrow::kOsBasevalue));
  RewriteH(vote_handle, vl, x);
  fw::dbi_unlock(vote_handle, 0);
}

// ---------------------------------------------------------------------------
// Invoice commitments

namespace {

// The parts are padded to 6, 22 and 43 characters, 71 in all. Writing and adding both build their
// key here, so an empty batch prefix means "PIINST" for both and they meet on the same row.
std::string IntcomKey(const char* batch_prefix, const char* invoice_line,
                      const std::string& commitment_key) {
  std::string prefix = batch_prefix == nullptr ? "" : batch_prefix;
  if (prefix.empty()) prefix = "PIINST";
  char k[128];
  std::snprintf(k, sizeof k, "%-6.6s%-22.22s%-43.43s", prefix.c_str(),
                invoice_line == nullptr ? "" : invoice_line, commitment_key.c_str());
  return k;
}

}  // namespace

void com_invoice_commit_write(const char* batch_prefix, const char* invoice_line,
                              const char* currency_image, const char* gross_image,
                              const char* project, const char* expense,
                              const char* project_period, const char* requisition_ref,
                              int decimals, const char* form) {
  // Any form other than "C", a null one included, takes the gross image; when the chosen image is
  // null nothing is written.
  const char* image = form != nullptr && form[0] == 'C' ? currency_image : gross_image;
  if (image == nullptr) return;
  const std::string ckey = Pad(GetT(image, 0, 43), 43);
  const std::string key = IntcomKey(batch_prefix, invoice_line, ckey);
  char R[intcomrow::kRowLength] = {};
  char k[128];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  // A row already there stays as it is, so a second write does not reset amounts that
  // com_invoice_commit_add has changed.
  if (file_read(kNlintcomTable, 1, 'D', 1, k, 0, R, 0) == 1) return;
  std::memset(R, 0, sizeof R);
  PutT(R, 0, 72, key);
  PutT(R, intcomrow::kDocument, 12, ckey.substr(17, 10));
  PutT(R, intcomrow::kOrderKey, 43, GetT(image, cohisrow::kOrderKey, 42));
  PutT(R, intcomrow::kNlCodeKey, 43, GetT(image, cohisrow::kNlCodeKey, 42));
  PutT(R, intcomrow::kReqKey, 43, GetT(image, cohisrow::kReqKey, 42));
  PutT(R, intcomrow::kSource, 7, GetT(image, cohisrow::kSource, 2));
  PutT(R, intcomrow::kFulfilled, 2, GetT(image, cohisrow::kFulfilled, 1));
  PutT(R, intcomrow::kPoPeriod, 3, GetT(image, cohisrow::kPoPeriod, 2));
  PutT(R, intcomrow::kYear, 3, GetT(image, cohisrow::kYear, 2));
  PutT(R, intcomrow::kGrninvno, 11, GetT(image, cohisrow::kGrninvno, 10));
  PutT(R, intcomrow::kDescription, 41, GetT(image, cohisrow::kDescription, 40));
  PutT(R, intcomrow::kCurrency, 4, GetT(image, cohisrow::kCurrency, 3));
  PutT(R, intcomrow::kProject, 22, project == nullptr ? "" : project);
  PutT(R, intcomrow::kExpense, 22, expense == nullptr ? "" : expense);
  PutT(R, intcomrow::kProjectPeriod, 8, project_period == nullptr ? "" : project_period);
  PutD(R, intcomrow::kExrate, GetD(image, cohisrow::kExrate));
  PutD(R, intcomrow::kTransvalue, GetD(image, cohisrow::kTransvalue));
  PutD(R, intcomrow::kBasevalue, GetD(image, cohisrow::kBasevalue));
  PutD(R, intcomrow::kOsTransvalue, GetD(image, cohisrow::kOsTransvalue));
  PutD(R, intcomrow::kOsBasevalue, GetD(image, cohisrow::kOsBasevalue));
  // The image's extension record follows the row.
  const char* x = image + cohisrow::kRowLength;
  // The image buffer must therefore be as long as the history row and its extension record
  // together.
  PutD(R, intcomrow::kExrate1, GetD(x, cohisrow::kXExrate1));
  PutD(R, intcomrow::kExrate2, GetD(x, cohisrow::kXExrate2));
  PutT(R, intcomrow::kExop1, 2, GetT(x, cohisrow::kXExop1, 1));
  PutT(R, intcomrow::kExop2, 2, GetT(x, cohisrow::kXExop2, 1));
  // With commitments made from orders only ("PORDER") there is no requisition to refer to, and the
  // field stays empty.
  if (!Same(syskey_val("POCOMMST", "00"), "PORDER") && requisition_ref != nullptr) {
    PutT(R, intcomrow::kReqLineRef, 15, requisition_ref);
  }
  PutI(R, intcomrow::kDecimals, decimals);
  file_write(kNlintcomTable, 2, R, 1);
}

// The batch prefix, line and commitment key must be those used for writing the row. A missing row
// is passed over without creating one.
void com_invoice_commit_add(const char* batch_prefix, const char* invoice_line,
                            const char* commitment_key, double amount, int decimals) {
  const std::string key =
      IntcomKey(batch_prefix, invoice_line, Pad(GetT(commitment_key, 0, 43), 43));
  char R[intcomrow::kRowLength] = {};
  char k[128];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  if (file_read(kNlintcomTable, 2, 'D', 1, k, 1, R, 0) == 1) {
    // Only the transaction value grows, rounded to `decimals`: 40 and then 12.5 make 52.5. The
    // base and outstanding values stay as they were written.
    PutD(R, intcomrow::kTransvalue,
         fw::veskround(GetD(R, intcomrow::kTransvalue) + amount, decimals));
    file_rewrite(kNlintcomTable, 2, R);
  }
  file_unlock(kNlintcomTable, 2);
}

}  // namespace tp

namespace tp {

bool com_requisition_column(const char* number, int slot, const char* name, std::string* out) {
  // The output is emptied first, so a false never leaves an older value in it.
  out->clear();
  const FxDefinitionData* d = fx_definition_data(kPoreqTable);
  const int at = fx_x_offset(kPoreqTable, name);
  // The extra zero byte keeps the buffer from being empty and ends a text that fills the extension
  // to its last byte.
  std::vector<char> x(static_cast<size_t>(d == nullptr ? 1 : fx_x_size(*d)) + 1, '\0');
  char key[32];
  std::snprintf(key, sizeof key, "%s", number);
  char row[1100] = {};
  file_select_ext(kPoreqTable, -1, 0);
  if (file_readx(kPoreqTable, slot, -1, 'D', 1, key, 0, row, x.data(), 0, 0, 0) != 1) return false;
  // True means that the requisition was read. A column that does not exist gives true with an
  // empty text, so ActualPeriod tests the values for blanks as well.
  if (at >= 0) *out = std::string(x.data() + at, strnlen(x.data() + at, x.size() - at));
  return true;
}

// Takes the decimals of the ledger's base currency from one of two sources: with DA0848 by the
// code alone, otherwise through the handle of table 66.
int com_base_decimals() {
  const char* base = po_keys_load()->nlbasecurr;
  if (using_da0848()) return curr_decimals(base);
  return ce_curr_decimals(file_handle(66, 1), base);
}

void com_conv_from(cur_conv* record, const std::string& currency, double rate1, const char* op1,
                   double rate2, const char* op2) {
  // cur_conv_set leaves its result in a shared record. That record is saved here and put back at
  // the end, so a conversion the caller has in progress is not changed.
  const cur_conv saved = *cur_conv_last();
  std::string from = comrow::Trim(currency);
  // A row with a blank currency is treated as being in the system's BASECURR.
  if (from.empty()) from = comrow::Trim(syskey_val("BASECURR", "00"));
  cur_conv_set(po_keys_load()->nlbasecurr, from.c_str(), rate1, op1, rate2, op2,
               fw::Getsysdate(), "", 0, 0);
  *record = *cur_conv_last();
  *cur_conv_last() = saved;
}

}  // namespace tp
