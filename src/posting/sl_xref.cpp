#include "posting/sl_xref.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/sales_xref.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "posting/slitem.h"
#include "table/cash_layouts.h"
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

}  // namespace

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
  auto next = [&] {
    slcash_sql_readx_next(batch, key, flags ? 1 : 0, row.data(), nullptr, 0);
    return *fw::Geterrcode() >= 0;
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
      PutT(xref, kXrefItem, 12, ref);
      const double amount = GetD(r, cash::kAllocAmount + 8 * n);
      std::memcpy(xref + kXrefAmount, &amount, sizeof amount);
      if (numbered) {
        char numbered_row[kSlxrefrRowLength];
        slxrefr_key(xref, numbered_row, ++sequence);
        AWrite(out, numbered_row, kSlxrefrRowLength, 0);
      } else {
        AWrite(out, xref, kSlxrefRowLength, 0);
      }
      ++written;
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
