/*
 * Turns the rows of one sales invoice into VAT register entries. The first row supplies the header
 * fields of a single record, which is then reused: each line with an account sets its code and
 * amounts in it and passes it to AddEntry, which adds one or two entries. Rows hides whether the
 * data comes from the batch table or from the caller's memory. The entries are added between
 * vatreg_begin and vatreg_flush, and the result of the flush is the result of the whole run.
 */
#include "posting/sl_tax_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/vat_codes.h"
#include "framework/text.h"
#include "posting/vat_register.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// The sales-invoice batch row (slinv.m, table 156): the fields read.
constexpr int kSlinvTable = 156;
constexpr int kRowLength = 1376;
// Batch (6), customer (8) and item (10) together; rows that agree in these bytes belong to one
// document.
constexpr int kDocKey = 24;
constexpr int kCustomer = 6;       // 8
constexpr int kItem = 14;          // 10
constexpr int kReference = 30;     // 11
constexpr int kDate = 42;          // 8
constexpr int kCurrency = 106;     // 3
constexpr int kTotal = 118;        // double: below 0 for a credit note
constexpr int kCodes = 142;        // 18 x 10
constexpr int kLineValues = 902;   // 8 x 10
constexpr int kLineBase = 982;     // 8 x 10
constexpr int kLineTypes = 1145;   // 2 x 10
constexpr int kVatCodes = 1165;    // 4 x 10
constexpr int kPostingDate = 1297; // 9
constexpr int kSlots = 10;

std::string Text(const char* p, size_t width) {
  std::string s(p, strnlen(p, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Cuts the text to leave room for the NUL and clears the rest, so nothing of a longer earlier
// value stays behind when the record is reused.
void Put(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

double GetD(const char* p, int at) {
  double v = 0;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

// One batch row with its extension columns in `x`. A column that is not defined, or does not fit
// into `x`, reads as empty text or 0, which is also what a held row gives for each of them.
struct Row {
  std::vector<char> main = std::vector<char>(kRowLength + 1, '\0');
  std::vector<char> x;
  std::string XText(const char* name, size_t width) const {
    const int at = fx_x_offset(kSlinvTable, name);
    if (at < 0 || static_cast<size_t>(at) + width > x.size()) return {};
    return Text(x.data() + at, width);
  }
  double XDouble(const char* name) const {
    const int at = fx_x_offset(kSlinvTable, name);
    if (at < 0 || static_cast<size_t>(at) + 8 > x.size()) return 0;
    return GetD(x.data(), at);
  }
};

bool ReadRow(int handle, char mode, char* key, Row* row) {
  const FxDefinitionData* def = fx_definition_data(kSlinvTable);
  // The extension buffer is sized anew for each read, and without a definition it is empty and a
  // null pointer is passed for it.
  row->x.assign(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
  file_select_ext(kSlinvTable, -1, 0);
  return readx(kSlinvTable, handle, mode, 1, key, 0, row->main.data(),
               row->x.empty() ? nullptr : row->x.data(), 0, kRowLength,
               static_cast<int>(row->x.size())) == 1;
}

// The document's rows in key order: read from the batch through a handle,
// or taken from the rows the caller holds (without extension columns).
class Rows {
 public:
  Rows(int handle, const char* doc_key, const std::vector<std::vector<char>>* held)
      : handle_(handle), held_(held) {
    // The document key is padded or cut to 24 characters, so that the prefix covers all three
    // parts even when the item is short.
    std::snprintf(key_, sizeof key_, "%-24.24s", doc_key);
    prefix_.assign(key_, kDocKey);
    // This read only positions the handle before the document's rows; held rows need no such
    // start.
    if (held_ == nullptr) ARead(handle_, 1, key_, 1, 0, nullptr, 0);
  }
  // The next row of the document into *row; false after its last.
  bool Next(Row* row) {
    if (held_ == nullptr) {
      return ReadRow(handle_, 'N', key_, row) &&
             std::strncmp(row->main.data(), prefix_.data(), kDocKey) == 0;
    }
    // Held rows are taken from the front, and the first one that is too short or of another
    // document ends the sequence. It is not skipped, so the document's rows must come first and
    // without a gap.
    if (next_ >= held_->size()) return false;
    const std::vector<char>& from = (*held_)[next_++];
    if (from.size() < static_cast<size_t>(kRowLength) ||
        std::strncmp(from.data(), prefix_.data(), kDocKey) != 0) {
      return false;
    }
    std::memcpy(row->main.data(), from.data(), kRowLength);
    // Cleared so that no extension values of an earlier row can be taken for this one's.
    row->x.clear();
    return true;
  }

 private:
  int handle_;
  const std::vector<std::vector<char>>* held_;
  size_t next_ = 0;
  char key_[kMaxKeyLength + 1] = {};
  std::string prefix_;
};

// Adds `r` once, or for a register pair of type "C" (DA0370) twice: a goods
// line with its registers in order (letter "C") and exchanged (letter "N"),
// any other line with the registers its sign asks for.
void AddEntry(const VatregRecord& r, const std::string& account, bool da0370, bool pair,
              bool goods, const std::string& reg, const std::string& reg2) {
  if (da0370 && pair) {
    if (goods) {
      VatregRecord in_order = r;
      Put(in_order.reg_type, sizeof in_order.reg_type, "C");
      vatreg_add(&in_order, account.c_str(), "C");
      // Both registers and both protocol numbers are copied from `r`, not from `swapped`, where
      // the first copy has already overwritten a value. Registers A and B give one entry with A, B
      // and one with B, A.
      VatregRecord swapped = r;
      std::memcpy(swapped.reg, r.reg2, sizeof swapped.reg);
      std::memcpy(swapped.reg2, r.reg, sizeof swapped.reg2);
      std::memcpy(swapped.reg_protno, r.reg2_protno, sizeof swapped.reg_protno);
      std::memcpy(swapped.reg2_protno, r.reg_protno, sizeof swapped.reg2_protno);
      Put(swapped.reg_type, sizeof swapped.reg_type, "N");
      vatreg_add(&swapped, account.c_str(), "N");
    } else {
      VatregRecord other = r;
      vatreg_reverse_registers(&other, reg.c_str(), reg2.c_str(), r.reg_protno, r.reg2_protno);
      vatreg_add(&other, account.c_str(), other.reg_type);
    }
    return;
  }
  // The caller goes on using its record for the next line, so vatreg_add is handed a copy.
  VatregRecord copy = r;
  vatreg_add(&copy, account.c_str(), da0370 ? r.reg_type : "");
}

}  // namespace

int sl_vatreg_from_invoice(const char* doc_key, const char* year, const char* period,
                           int multi_company, int batch, int letter, const char* protno,
                           const char* protno2, const std::vector<std::vector<char>>* held) {
  if (doc_key == nullptr) return 0;
  const bool da0370 = using_da0370() != 0;
  // The held rows lack the extension columns: they serve unless the lines
  // take a register, its type or the exchange rates from those columns.
  if (held != nullptr && (da0370 || using_da0659()) && fx_definition_data(kSlinvTable) != nullptr) {
    held = nullptr;
  }
  // This comes after the held rows may have been dropped: a caller that passes them without a
  // batch handle gets 0 in that case.
  if (held == nullptr && batch < 0) return 0;
  Rows rows(batch, doc_key, held);
  Row row;
  // A document without rows ends here, before vatreg_begin, so nothing has been started that needs
  // a flush.
  if (!rows.Next(&row)) return 0;
  const bool skip_tax = using_da0460_unless_0417() != 0;
  const bool split = intphase_check() != 0;
  // `first` points into the buffer that each later row overwrites, so the header fields have to be
  // taken before the loop.
  const char* first = row.main.data();
  const bool credit = GetD(first, kTotal) < 0;
  const std::string vat_type = row.XText("vat_type", 1);

  VatregRecord r{};
  Put(r.year, sizeof r.year, Text(year != nullptr ? year : "", 2));
  Put(r.period, sizeof r.period, Text(period != nullptr ? period : "", 2));
  Put(r.source, sizeof r.source, "SL");
  // A credit note has its amounts turned positive by `sign` below: a line of -100 is entered as
  // "CRN" with 100. With DA0370 and a letter it is entered as "INV", `sign` stays 1 and the amount
  // stays -100.
  const std::string type = da0370 && letter != 0 ? "INV" : (credit ? "CRN" : "INV");
  Put(r.trantype, sizeof r.trantype, type);
  Put(r.tranno, sizeof r.tranno, Text(first + kItem, 10));
  Put(r.corscode, sizeof r.corscode, Text(first + kCustomer, 8));
  Put(r.defer, sizeof r.defer, da0370 && vat_type == "P" ? "Y" : "N");
  Put(r.trannoind, sizeof r.trannoind, " ");
  Put(r.trandate_s, sizeof r.trandate_s, Text(first + kDate, 8));
  Put(r.batno, sizeof r.batno, Text(first, 6));
  Put(r.tcurrcode, sizeof r.tcurrcode, Text(first + kCurrency, 3));
  if (using_da0659()) {
    r.exrate1 = row.XDouble("exrate1");
    r.exrate2 = row.XDouble("exrate2");
    Put(r.exop1, sizeof r.exop1, row.XText("exop1", 1));
    Put(r.exop2, sizeof r.exop2, row.XText("exop2", 1));
  }
  std::string reg, reg2;
  if (da0370) {
    reg = row.XText("vat_register", 3);
    // For type "N" the second register stays empty.
    if (vat_type != "N") {
      char normal[8] = {};
      vatreg_normal_of(reg.c_str(), normal);
      reg2 = Text(normal, 3);
    }
    Put(r.reg, sizeof r.reg, reg);
    Put(r.reg2, sizeof r.reg2, reg2);
    Put(r.reg_protno, sizeof r.reg_protno, Text(protno != nullptr ? protno : "", 10));
    Put(r.reg2_protno, sizeof r.reg2_protno, Text(protno2 != nullptr ? protno2 : "", 10));
    std::memcpy(r.ext_year, r.year, sizeof r.ext_year);
    std::memcpy(r.ext_period, r.period, sizeof r.ext_period);
    Put(r.reg_type, sizeof r.reg_type, vat_type);
    Put(r.trans_item, sizeof r.trans_item, Text(first + kItem, 10));
    Put(r.second_ref, sizeof r.second_ref, Text(first + kReference, 10));
  }
  // The record is handed over with its header complete; the loop sets only posting date, code,
  // type and amounts.
  vatreg_begin(&r, multi_company);
  const bool pair = vat_type == "C";
  const double sign = type == "CRN" ? -1 : 1;
  // Whether a VAT code is replaced, looked up once per code of the
  // document: its lines mostly share one or two codes.
  std::vector<std::pair<std::string, bool>> replaced;
  // A linear search is enough for so few codes. The code is stored as a string because the
  // caller's buffer is gone after each line.
  auto code_replaced = [&replaced](const char* code) {
    for (const auto& [c, yes] : replaced) {
      if (c == code) return yes;
    }
    const bool yes = vat_code_replaced(code) != 0;
    replaced.emplace_back(code, yes);
    return yes;
  };
  // The first row is already loaded, so it is worked on before the next one is read.
  do {
    const char* m = row.main.data();
    // Taken from each row, not just the first, so the entries follow the date of the row they come
    // from.
    if (split) Put(r.posting_date, sizeof r.posting_date, Text(m + kPostingDate, 8));
    for (int n = 0; n < kSlots; ++n) {
      const char slot_type = m[kLineTypes + 2 * n];
      const std::string account = Text(m + kCodes + 18 * n, 17);
      // A slot without an account is unused and gives no entry.
      if (account.empty()) continue;
      if (skip_tax && slot_type == 'T') continue;
      char code[8] = {};
      std::snprintf(code, sizeof code, "%.3s", m + kVatCodes + 4 * n);
      Put(r.vatcode, sizeof r.vatcode, Text(code, 3));
      const bool points = code_replaced(code);
      // "N" marks a code that is not replaced; a replaced one gets "S", or "C" under DA0483. The
      // rate calculation and the second entry below depend on this letter.
      const char* kind = points ? (using_da0483() ? "C" : "S") : "N";
      Put(r.vattype, sizeof r.vattype, kind);
      const double amount = sign * GetD(m, kLineValues + 8 * n);
      const double base = sign * GetD(m, kLineBase + 8 * n);
      // The record still holds the previous line's amounts, and a line fills only the net or only
      // the VAT pair, so all four are cleared.
      r.netbase = r.vatbase = r.nettran = r.vattran = 0;
      const bool goods = slot_type == 'G';
      if (goods) {
        if (kind[0] == 'S' && using_da0691()) {
          double rate = 0;
          vat_code_rate(code, &rate, 0);
          // Only the rate's share is entered here: a base of 200 at rate 20 gives 40. The full 200
          // follows in the second entry.
          r.netbase = fw::veskround(base * rate / 100, 6);
          r.nettran = fw::veskround(amount * rate / 100, 6);
        } else {
          r.netbase = base;
          r.nettran = amount;
        }
      } else {
        // Every line type other than "G" counts as VAT.
        r.vatbase = base;
        r.vattran = amount;
      }
      AddEntry(r, account, da0370, pair, goods, reg, reg2);
      // A goods line under a code that another code replaces is entered
      // again under that code, as net amounts without VAT.
      if (goods && kind[0] != 'N') {
        char previous[8] = {};
        vat_code_resolve(code, previous, da0370 ? "R " : "");
        VatregRecord again = r;
        // `code` is read only after vat_code_resolve has had it, so the order of these steps
        // matters.
        Put(again.vatcode, sizeof again.vatcode, Text(code, 3));
        Put(again.vattype, sizeof again.vattype, "N");
        // The full amounts of the line, even where the first entry took only the rate's share.
        again.netbase = base;
        again.nettran = amount;
        again.vatbase = again.vattran = 0;
        AddEntry(again, account, da0370, pair, goods, reg, reg2);
      }
    }
  } while (rows.Next(&row));
  return vatreg_flush();
}

}  // namespace tp
