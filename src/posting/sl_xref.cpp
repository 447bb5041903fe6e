#include "posting/sl_xref.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/sales_xref.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/text.h"
#include "posting/slitem.h"
#include "table/cash_layouts.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

namespace cash = slcashrow;

// slxref.m (79 bytes).
constexpr int kXrefItem = 20;      // 12
constexpr int kXrefDate = 32;      // 10
constexpr int kXrefAmount = 42;    // double
constexpr int kXrefText = 50;      // 12
constexpr int kXrefType = 62;      // 4
constexpr int kXrefCurrency = 66;  // 4
constexpr int kXrefPosted = 70;    // 9

std::string Field(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
void PutT(char* row, int offset, int width, const std::string& v) {
  std::memset(row + offset, 0, static_cast<size_t>(width));
  std::memcpy(row + offset, v.data(), std::min(v.size(), static_cast<size_t>(width - 1)));
}
double GetD(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

// slxrefmc.m (61 bytes): the currency row of a cross-reference.
constexpr int kMcRowLength = 61;
constexpr int kMcFlag = 36;       // 1: "Y"
constexpr int kMcCurrency1 = 37;  // 4
constexpr int kMcAmount1 = 41;    // double
constexpr int kMcCurrency2 = 49;  // 4
constexpr int kMcAmount2 = 53;    // double
constexpr int kItemTable = 76;    // slitem.m
constexpr int kItemMcTable = 992; // slitemmc.m

// The item's payment-currency row: its currency when its flag is "Y" and
// its amount in that currency, else an empty currency.
struct ItemMc {
  std::string currency;
  double amount = 0;
};
ItemMc ReadItemMc(int items, const char* key) {
  ItemMc mc;
  const FxDefinitionData* def = fx_definition_data(kItemTable);
  const int x_size = def != nullptr ? fx_x_size(*def) : 0;
  const int flag_at = fx_x_offset(kItemTable, "mc_extension");
  const int cur_at = fx_x_offset(kItemTable, "trn_currency");
  const int amount_at = fx_x_offset(kItemTable, "trn_amount");
  if (items < 0 || x_size <= 0 || flag_at < 0 || cur_at < 0 || amount_at < 0) return mc;
  std::vector<char> row(slitemrow::kRowLength + 8, '\0');
  std::vector<char> x(static_cast<size_t>(x_size) + 8, '\0');
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key);
  file_select_ext(kItemTable, kItemMcTable, 0);
  if (readx(kItemTable, items, 'D', 1, k, 0, row.data(), x.data(), 0, slitemrow::kRowLength,
            x_size) == 0) {
    return mc;
  }
  if (x[static_cast<size_t>(flag_at)] == 'Y') {
    mc.currency = Field(x.data(), cur_at, 4);
    mc.amount = GetD(x.data(), amount_at);
  }
  return mc;
}

}  // namespace

double sl_xref_journal_amount(double slot_amount, const char* doc_currency,
                              const char* base_currency, double item_amount,
                              double item_base) {
  const std::string cur = doc_currency != nullptr ? doc_currency : "";
  if (cur.empty() || cur == (base_currency != nullptr ? base_currency : "") || item_base == 0) {
    return slot_amount;
  }
  // The item's "rate" here is its base amount: dividing by a rate (currency
  // per base unit) would not give an amount; base to currency at the item's
  // own ratio does.
  return fw::veskround(item_amount * slot_amount / item_base, curr_decimals(cur.c_str()));
}

int sl_xref_mc_write(const char* customer, const char* reference, int sequence,
                     const char* item_ref, const char* currency1, double amount1,
                     const char* currency2, double amount2) {
  const std::string dir = syskey_val("SLFILESDD", "00");
  const int h = AOpen(fw::evalpath(dir, "slxrefmc.m").c_str(), nullptr, fw::kOpenUpdate, nullptr,
                      1, 0);
  if (h < 0) return 0;
  char row[kMcRowLength + 8] = {};
  char seq[16] = "";
  if (sequence >= 0) std::snprintf(seq, sizeof seq, "%05d", sequence);
  std::snprintf(row, kMcFlag, "%-8.8s%-10.10s%-5.5s%-10.10s", customer, reference, seq, item_ref);
  row[kMcFlag] = 'Y';
  PutT(row, kMcCurrency1, 4, currency1);
  std::memcpy(row + kMcAmount1, &amount1, sizeof amount1);
  PutT(row, kMcCurrency2, 4, currency2);
  std::memcpy(row + kMcAmount2, &amount2, sizeof amount2);
  int result = AWrite(h, row, kMcRowLength, 0) >= 0 ? 1 : 0;
  if (result == 0) {
    // The key is on file: the row is found and rewritten.
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%.33s", row);
    char old[kMcRowLength + 8] = {};
    if (ARead(h, fw::kReadDirect, key, 1, 1, old, kMcRowLength) >= 0) {
      result = ARewrite(h, row, kMcRowLength, 0) >= 0 ? 1 : 0;
      fw::dbi_unlock(h);
    }
  }
  fw::dbi_close(h);
  return result;
}

int sl_xref_update(int batch, const char* row_key, int items) {
  if (batch < 0 || row_key == nullptr) return 0;
  const std::string doc(row_key, strnlen(row_key, cash::kDocKey));
  const bool numbered = using_da0167() != 0;
  const bool receipt = doc.compare(0, 2, "SC") == 0;
  const bool flags = using_da0688() != 0 && receipt;
  const std::string dir = syskey_val("SLFILESDD", "00");
  const int out = AOpen(fw::evalpath(dir, numbered ? "slxrefr.m" : "slxref.m").c_str(), nullptr,
                        fw::kOpenUpdate, nullptr, 1, 0);
  if (out < 0) return 0;

  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", doc.c_str());
  ARead(batch, fw::kReadDirect, key, 1, 0, nullptr, 0);
  // Rows are read and rewritten through the cash-batch wrappers, which
  // convert between the company's stored layout and the full row; the fields
  // used here lie in the part both layouts share.
  std::vector<char> row(slcash::kFullLength + 1, '\0');
  int written = 0;
  int sequence = -1;
  char xref[kSlxrefRowLength] = {};
  // Payment-currency mode: each allocation also gets its currency row;
  // a journal's in the base currency, a receipt's or refund's from the
  // row's extension record.
  const bool mc = using_da0814_and_0659() != 0;
  const bool journal = doc.compare(0, 2, "SJ") == 0;
  const int refund = doc.compare(0, 2, "SR") == 0 ? 1 : 0;
  const int cash_table = refund ? slcash::kRefundTable : slcash::kTable;
  const FxDefinitionData* cash_def = fx_definition_data(cash_table);
  std::vector<char> x(static_cast<size_t>(std::max(cash_def != nullptr ? fx_x_size(*cash_def) : 0,
                                                   slcash::kExtLength)) + 8, '\0');
  const bool with_x = mc && !journal;
  const std::string base = syskey_val("BASECURR", "00");
  auto next = [&] {
    slcash_sql_readx_next(batch, key, flags ? 1 : 0, row.data(), with_x ? x.data() : nullptr,
                          with_x ? refund : 0);
    return *fw::Geterrcode() >= 0;
  };
  auto xd = [&](const char* name, int slot) {
    const int at = fx_x_offset(cash_table, name);
    return at < 0 ? 0.0 : GetD(x.data(), at + 8 * slot);
  };
  while (next() && std::strncmp(row.data(), doc.c_str(), doc.size()) == 0) {
    char* r = row.data();
    const std::string customer = Field(r, cash::kCustomer, 8);
    const std::string reference = Field(r, cash::kReference, 10);
    if (sequence < 0) {
      std::memset(xref, 0, sizeof xref);
      std::snprintf(xref, 19, "%-8.8s%-10.10s", customer.c_str(), reference.c_str());
      PutT(xref, kXrefDate, 10, Field(r, cash::kDate, 8));
      PutT(xref, kXrefText, 12, Field(r, cash::kText, 10));
      PutT(xref, kXrefPosted, 9, fw::Getsysdate());
      PutT(xref, kXrefCurrency, 4, GetD(r, cash::kRate) == 0 ? "" : Field(r, cash::kCurrency, 3));
      sequence = numbered ? slxrefr_next_seq(customer.c_str(), reference.c_str()) : 0;
    }
    bool changed = false;
    for (int n = cash::kFirstSlot; n <= cash::kLastSlot; ++n) {
      const std::string ref = Field(r, cash::kAllocRef + 12 * n, 11);
      if (ref.empty()) continue;
      if (flags) {
        if (r[cash::kAllocFlag + 2 * n] == 'Y') continue;
        PutT(r, cash::kAllocFlag + 2 * n, 2, "Y");
        changed = true;
      }
      char ikey[kMaxKeyLength + 1];
      std::snprintf(ikey, sizeof ikey, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
      std::vector<char> it(slitemrow::kRowLength + 1, '\0');
      if (items >= 0 &&
          ARead(items, fw::kReadDirect, ikey, 1, 0, it.data(), slitemrow::kRowLength) >= 0) {
        PutT(xref, kXrefType, 4, Field(it.data(), slitemrow::kType, 4));
      }
      const ItemMc item_mc = mc ? ReadItemMc(items, ikey) : ItemMc();
      PutT(xref, kXrefItem, 12, ref);
      const double slot_amount = GetD(r, cash::kAllocAmount + 8 * n);
      // A journal in payment-currency mode cross-references its allocation
      // in the document's currency: the slot amount at the item's own rate
      // (its currency amount to its base amount), unless the document is in
      // the base currency or the item has no rate.
      const std::string doc_cur = Field(r, cash::kCurrency, 4);
      double amount = slot_amount;
      if (mc && journal) {
        amount = sl_xref_journal_amount(slot_amount, doc_cur.c_str(), base.c_str(),
                                        GetD(it.data(), slitemrow::kAmount),
                                        GetD(it.data(), slitemrow::kBase));
      }
      std::memcpy(xref + kXrefAmount, &amount, sizeof amount);
      if (numbered) {
        char numbered_row[kSlxrefrRowLength];
        slxrefr_key(xref, numbered_row, ++sequence);
        AWrite(out, numbered_row, kSlxrefrRowLength, 0);
      } else {
        AWrite(out, xref, kSlxrefRowLength, 0);
      }
      ++written;
      if (mc) {
        const std::string item_cur =
            !item_mc.currency.empty() ? item_mc.currency : Field(it.data(), slitemrow::kCurrency, 4);
        std::string cur1, cur2;
        double amount1 = 0, amount2 = 0;
        if (journal) {
          // The base currency with the slot amount; the item's currency
          // (or the document's) with the amount cross-referenced.
          cur1 = base;
          amount1 = slot_amount;
          cur2 = !item_mc.currency.empty() ? item_mc.currency : doc_cur;
          amount2 = amount;
        } else {
          const int cur_at = fx_x_offset(cash_table, "trn_currency");
          cur1 = cur_at < 0 ? std::string() : Field(x.data(), cur_at, 4);
          amount1 = xd("alloc_trn", n);
          cur2 = item_cur;
          amount2 = xd("alloc_orig", n);
        }
        sl_xref_mc_write(customer.c_str(), reference.c_str(), numbered ? sequence : -1,
                         ref.c_str(), cur1.c_str(), amount1, cur2.c_str(), amount2);
      }
    }
    if (changed) {
      slcash_sql_rewritex(batch, r, nullptr, 0);
      char again[kMaxKeyLength + 1];
      std::snprintf(again, sizeof again, "%.30s", r);
      ARead(batch, fw::kReadDirect, again, 1, 0, nullptr, 0);
    }
    fw::dbi_unlock(batch);
  }
  // The first row of the document is read again.
  std::snprintf(key, sizeof key, "%s", doc.c_str());
  ARead(batch, fw::kReadDirect, key, 1, 0, nullptr, 0);
  slcash_sql_readx_next(batch, key, 0, row.data(), nullptr, 0);
  fw::dbi_close(out);
  return written;
}

}  // namespace tp
