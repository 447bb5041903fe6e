/*
 * Turns the analysis lines of a purchase document into VAT register entries and draws the protocol
 * numbers those entries carry. cevat_pl_protocols reads the registers from the document's first
 * row and fetches one number or a pair; the caller passes them on to cevat_pl_lines. That function
 * fills one record with the document's common fields, walks the rows through Source, and adds an
 * entry per usable line between vatreg_begin and a closing flush or bill split. Most register
 * handling depends on DA0370, which also brings in the extension columns.
 */
#include "posting/tax_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/features.h"
#include "posting/plipst_register.h"
#include "posting/vat_register.h"
#include "table/handles.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {

namespace {

// The purchase-invoice batch row (plinv.m, table 208): the fields read.
constexpr int kPlinvTable = 208;
constexpr int kHistoryTable = 212;  // plreghst.m: batch rows of registrations
constexpr int kHistorySlot = 1;
constexpr int kRowLength = 1393;
constexpr int kDocKey = 24;
constexpr int kSupplier = 6;       // 8
constexpr int kInvoice = 14;       // 10
constexpr int kDate = 42;          // 8
constexpr int kCurrency = 106;     // 3
constexpr int kTotal = 118;        // double: below 0 for a credit note
// Sizes such as 18 x 10 are bytes per slot by ten slots: the code of slot n starts at 142 + 18 *
// n, so slot 9 is at 304.
constexpr int kCodes = 142;        // 18 x 10
constexpr int kLineValues = 902;   // 8 x 10
constexpr int kLineBase = 982;     // 8 x 10
constexpr int kOurRef = 1176;      // 10
constexpr int kLineTypes = 1188;   // 2 x 10
constexpr int kVatCodes = 1208;    // 4 x 10
constexpr int kSlots = 10;

std::string Text(const char* p, size_t width) {
  std::string s(p, strnlen(p, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Clears the whole field first and cuts the text to size - 1, so the result is NUL-terminated and
// carries nothing over from an earlier line.
void Put(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

double GetD(const char* p, int at) {
  double v = 0;
  // Copied bytewise because the doubles are not aligned in the row; the total, for one, starts at
  // byte 118.
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

// One batch (or register-history) row with its extension columns.
struct Row {
  int table = kPlinvTable;
  std::vector<char> main = std::vector<char>(kRowLength + 1, '\0');
  std::vector<char> x;
  // A column that is not defined, or that lies beyond the bytes held, reads as empty text, and as
  // 0 in XDouble. Rows without extension data therefore need no special case in the callers.
  std::string XText(const char* name, size_t width) const {
    const int at = fx_x_offset(table, name);
    if (at < 0 || static_cast<size_t>(at) + width > x.size()) return {};
    return Text(x.data() + at, width);
  }
  double XDouble(const char* name, int index) const {
    const int at = fx_x_offset(table, name);
    if (at < 0 || static_cast<size_t>(at) + 8 * (index + 1) > x.size()) return 0;
    return GetD(x.data(), at + 8 * index);
  }
};

// Sizes the extension buffer from the table's definition before the read, since readx is told that
// length; without a definition it gets a null buffer and length 0. `key` is handed to readx as the
// caller's own buffer, and a sequential walk keeps passing the same one.
bool ReadRow(int table, int handle, char mode, char* key, Row* row) {
  row->table = table;
  const FxDefinitionData* def = fx_definition_data(table);
  row->x.assign(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
  file_select_ext(table, -1, 0);
  return readx(table, handle, mode, 1, key, 0, row->main.data(),
               row->x.empty() ? nullptr : row->x.data(), 0, kRowLength,
               static_cast<int>(row->x.size())) == 1;
}

bool ReadNext(int batch, char* key, Row* row) { return ReadRow(kPlinvTable, batch, 'N', key, row); }

// Where a document's rows come from: the batch, or the latest registration
// kept in the register history (its rows share one version character in
// place of the "/" of their keys).
struct Source {
  int table = kPlinvTable;
  int handle = -1;
  std::string prefix;  // what a row's key begins with while it is the document's
  char key[kMaxKeyLength + 1] = {};
  // The caller's rows of the document, when it holds them: taken in turn
  // instead of reading (without extension columns).
  const std::vector<std::vector<char>>* held = nullptr;
  size_t next_held = 0;

  bool First(const char* doc_key, Row* row) {
    if (held != nullptr) {
      prefix.assign(doc_key, strnlen(doc_key, kDocKey));
      prefix.resize(kDocKey, ' ');
      next_held = 0;
      return Next(row);
    }
    if (table == kPlinvTable) {
      std::snprintf(key, sizeof key, "%-24.24s", doc_key);
      prefix = std::string(key, kDocKey);
      // Only positions the handle. The result is not checked, because Next and Belongs decide
      // whether the row that follows is the document's.
      ARead(handle, 1, key, 1, 0, nullptr, 0);
      return Next(row);
    }
    // The latest version of the document's first page names the version.
    std::snprintf(key, sizeof key, "%-24.24s/001", doc_key);
    std::string latest(kRegHistRowLength + 1, '\0');
    if (reg_history_latest(handle, key, latest.data()) == 0) return false;
    // The prefix takes in the version character, so Next stops at the rows of another version of
    // the same document.
    prefix = latest.substr(0, kRegHistSuffix + 1);
    std::snprintf(key, sizeof key, "%.28s", latest.c_str());
    return ReadRow(table, handle, 'D', key, row) && Belongs(*row);
  }
  bool Next(Row* row) {
    if (held != nullptr) {
      if (next_held >= held->size()) return false;
      const std::vector<char>& from = (*held)[next_held++];
      row->table = table;
      // Held rows have no extension columns; clearing the buffer keeps values of an earlier read
      // from being taken for theirs.
      row->x.clear();
      std::memcpy(row->main.data(), from.data(), std::min(from.size(), row->main.size()));
      return Belongs(*row);
    }
    return ReadRow(table, handle, 'N', key, row) && Belongs(*row);
  }
  // Rows of a document are adjacent in key order, so the first row that fails this test ends the
  // walk.
  bool Belongs(const Row& row) const {
    return std::strncmp(row.main.data(), prefix.data(), prefix.size()) == 0;
  }
};

}  // namespace

// Answers 1 with blank numbers when there is no document, no batch or no first register, so a
// caller must not take 1 as proof that a number was drawn. 0 comes back when vatreg_next gives
// none; for a pair the answer is that of vatreg_next_pair.
int cevat_pl_protocols(int batch, const char* doc_key, const char* date, int check_date,
                       char* protno, char* protno2, char* reg, char* reg2) {
  protno[0] = protno2[0] = reg[0] = reg2[0] = '\0';
  if (doc_key == nullptr || batch < 0) return 1;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-24.24s", doc_key);
  ARead(batch, 1, key, 1, 0, nullptr, 0);
  Row row;
  if (!ReadNext(batch, key, &row) || std::strncmp(row.main.data(), doc_key, kDocKey) != 0) return 1;
  const std::string first = row.XText("vat_register", 3);
  if (first.empty()) return 1;
  const std::string second = row.XText("normal_register", 3);
  const std::string type = row.XText("vat_type", 1);
  std::snprintf(reg, 4, "%s", first.c_str());
  std::snprintf(reg2, 4, "%s", second.c_str());
  // A pair is drawn only for type "C" with two different registers. If the second is blank or the
  // same, one number is drawn and copied to `protno2`, 10 characters and the NUL.
  if (type == "C" && !second.empty() && second != first) {
    return vatreg_next_pair(protno, protno2, first.c_str(), second.c_str(), date, check_date);
  }
  if (!vatreg_next(protno, first.c_str(), date, check_date)) return 0;
  if (type == "C") std::memcpy(protno2, protno, 11);
  return 1;
}

int cevat_pl_lines(const char* doc_key, const char* year, const char* period, int multi_company,
                   int batch, int number_mode, int reverse, const char* protno,
                   const char* protno2, int from_history, int split, int bill1, int bill2,
                   const std::vector<std::vector<char>>* held) {
  if (doc_key == nullptr) return 0;
  const bool da0370 = using_da0370() != 0;
  Source source;
  if (from_history != 0) {
    source.table = kHistoryTable;
    source.handle = file_handle(kHistoryTable, kHistorySlot);
  } else {
    source.handle = batch;
    // The extension columns only count under DA0370.
    if (held != nullptr && (!da0370 || fx_definition_data(kPlinvTable) == nullptr)) {
      source.held = held;
    }
  }
  // This also applies to held rows: even when nothing will be read from the batch, its handle must
  // be valid.
  if (source.handle < 0) return 0;
  const double sign = reverse != 0 ? -1 : 1;
  const bool skip_tax = using_da0460_unless_0417() != 0;
  Row row;
  if (!source.First(doc_key, &row)) return 0;

  // The document's common fields come from this first row alone; later rows supply only their
  // analysis lines.
  const char* first = row.main.data();
  VatregRecord r{};
  // Takes the first two characters, so the year must come in already cut: "2021" would be stored
  // as "20".
  Put(r.year, sizeof r.year, Text(year != nullptr ? year : "", 2));
  Put(r.period, sizeof r.period, Text(period != nullptr ? period : "", 2));
  Put(r.source, sizeof r.source, "PL");
  const bool credit = GetD(first, kTotal) < 0;
  const std::string vat_type = row.XText("vat_type", 1);
  std::string type;
  if (da0370 && vat_type == "P") {
    type = credit ? "CRN" : "INV";
  } else if (reverse != 0) {
    type = credit ? "RC0" : "RI0";
  } else {
    type = credit ? "CR0" : "IN0";
  }
  Put(r.trantype, sizeof r.trantype, type);
  Put(r.corscode, sizeof r.corscode, Text(first + kSupplier, 8));
  Put(r.defer, sizeof r.defer, "N");
  if (number_mode == 1) {
    Put(r.trannoind, sizeof r.trannoind, "O");
    Put(r.tranno, sizeof r.tranno, Text(first + kOurRef, 10));
  } else {
    Put(r.trannoind, sizeof r.trannoind, "I");
    Put(r.tranno, sizeof r.tranno, Text(first + kInvoice, 10));
  }
  Put(r.batno, sizeof r.batno, std::string(doc_key, strnlen(doc_key, 6)));
  Put(r.trandate_s, sizeof r.trandate_s, Text(first + kDate, 8));
  Put(r.tcurrcode, sizeof r.tcurrcode, Text(first + kCurrency, 3));
  std::string reg, reg2;
  if (da0370) {
    std::memcpy(r.ext_year, r.year, sizeof r.ext_year);
    std::memcpy(r.ext_period, r.period, sizeof r.ext_period);
    reg = row.XText("vat_register", 3);
    reg2 = vat_type == "N" ? "" : row.XText("normal_register", 3);
    Put(r.reg, sizeof r.reg, reg);
    Put(r.reg2, sizeof r.reg2, reg2);
    Put(r.reg_protno, sizeof r.reg_protno, Text(protno != nullptr ? protno : "", 10));
    Put(r.reg_type, sizeof r.reg_type, vat_type);
    Put(r.second_ref, sizeof r.second_ref, Text(first + kOurRef, 10));
  }
  vatreg_begin(&r, multi_company);

  const std::string negate_types = type.substr(0, 2);
  // Credit notes are stored below 0 and are turned positive here, the type code telling what they
  // are; `sign` then applies the reversal. A credit line of -100 is entered as 100 under "CR0",
  // and as -100 under "RC0" when reversed.
  const bool negate = negate_types == "CR" || negate_types == "RC";
  // First has already loaded a row, so the lines are handled before the next read.
  do {
    const char* m = row.main.data();
    for (int n = 0; n < kSlots; ++n) {
      const char slot_type = m[kLineTypes + 2 * n];
      const std::string account = Text(m + kCodes + 18 * n, 17);
      if (skip_tax && slot_type == 'T') continue;
      if (account.empty()) continue;
      if (da0370 && slot_type == 'R') continue;
      Put(r.vatcode, sizeof r.vatcode, Text(m + kVatCodes + 4 * n, 3));
      Put(r.vattype, sizeof r.vattype, "N");
      double amount = GetD(m, kLineValues + 8 * n);
      double base = GetD(m, kLineBase + 8 * n);
      if (negate) {
        amount = -amount;
        base = -base;
      }
      // The record is reused for each line, so the amounts of the line before must go: a line
      // fills either the net or the VAT fields.
      r.netbase = r.vatbase = r.nettran = r.vattran = 0;
      r.nonrec = 0;
      if (slot_type == 'G') {
        if (da0370) {
          // The non-recoverable VAT is taken out of the net: a line of 100 with 5 non-recoverable
          // gives 95. The transaction and base amounts each use their own column.
          r.nettran = sign * (amount - row.XDouble("non_rec_vat_trans", n));
          r.netbase = sign * (base - row.XDouble("non_rec_vat_loc", n));
        } else {
          r.nettran = sign * amount;
          r.netbase = sign * base;
        }
      } else {
        r.vattran = sign * amount;
        r.vatbase = sign * base;
        if (da0370) r.nonrec = sign * row.XDouble("non_rec_vat_trans", n);
      }
      if (da0370) {
        Put(r.reg2_protno, sizeof r.reg2_protno, Text(protno2 != nullptr ? protno2 : "", 10));
        if (vat_type == "C") {
          if (slot_type == 'G') {
            // Under type "C" a "G" line is entered twice: as "C" in the first register, and as "N"
            // with registers and protocol numbers exchanged. Both work on copies, so `r` keeps its
            // order of registers for the next line.
            VatregRecord pair = r;
            Put(pair.reg_type, sizeof pair.reg_type, "C");
            vatreg_add(&pair, account.c_str(), "C");
            VatregRecord swapped = r;
            std::memcpy(swapped.reg, r.reg2, sizeof swapped.reg);
            std::memcpy(swapped.reg2, r.reg, sizeof swapped.reg2);
            std::memcpy(swapped.reg_protno, r.reg2_protno, sizeof swapped.reg_protno);
            std::memcpy(swapped.reg2_protno, r.reg_protno, sizeof swapped.reg2_protno);
            Put(swapped.reg_type, sizeof swapped.reg_type, "N");
            vatreg_add(&swapped, account.c_str(), "N");
          } else {
            VatregRecord pair = r;
            vatreg_reverse_registers(&pair, reg.c_str(), reg2.c_str(), r.reg_protno,
                                     r.reg2_protno);
            // The type is read from `pair` after the call, not from `r`, so a change made by
            // vatreg_reverse_registers counts.
            vatreg_add(&pair, account.c_str(), pair.reg_type);
          }
          // Type "C" lines are complete here; going on would add the line once more below.
          continue;
        }
      }
      vatreg_add(&r, account.c_str(), da0370 ? r.reg_type : "");
    }
  } while (source.Next(&row));
  if (da0370 && split != 0) {
    const std::string key(doc_key, strnlen(doc_key, 24));
    // The size tests keep substr from throwing on a short key. The supplier is characters 6-13 of
    // the document key and the invoice 14-23, as in the batch row.
    const std::string supplier = key.size() > 6 ? key.substr(6, 8) : "";
    const std::string invoice = key.size() > 14 ? key.substr(14, 10) : "";
    return vatreg_pl_bill_split(supplier.c_str(), invoice.c_str(), bill1, bill2);
  }
  return vatreg_flush();
}

}  // namespace tp
