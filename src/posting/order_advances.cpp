/*
 * Looks up the advance recorded for an order and later sets it off against an invoice.
 * order_advance_read returns the order and amount once its checks have passed.
 * order_advance_allocate walks the advance rows of that customer and order, and for each one
 * writes the invoice into the receipt's cash row and adjusts the receipt's open item. Rows dealt
 * with are erased together at the end. A refused database write is reported through *refused, a
 * receipt that was not found through the return value.
 */
#include "posting/order_advances.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "posting/sl_credit_check.h"
#include "posting/sl_xref.h"
#include "posting/slitem.h"
#include "table/cash_layouts.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kOphadvLength = 20;
constexpr int kOphadvAmount = 12;

std::string Field(const char* row, int offset, int width) {
  // strnlen keeps the read inside fields that fill their width without a terminator. Trailing
  // blanks go, so values compared with the result must have none either.
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
double GetD(const char* row, int offset) {
  double v;
  // Copied bytewise because a row offset need not be aligned for a double; kOphadvAmount, for one,
  // is 12.
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
void PutD(char* row, int offset, double v) { std::memcpy(row + offset, &v, sizeof v); }
int Open(const char* dirkey, const char* file, int mode) {
  return AOpen(fw::evalpath(syskey_val(dirkey, "00"), file).c_str(), nullptr, mode, nullptr, 1, 0);
}

// Finds the receipt `receipt` of `customer` in the sales cash batch and
// puts the invoice and amount into its first empty slot. True when found;
// *refused set when its rewrite was refused.
bool AllocateReceipt(int cash, const std::string& customer, const std::string& receipt,
                     const std::string& invoice, double amount, bool* refused) {
  char key[kMaxKeyLength + 1] = "";
  // Full rows through the cash-batch wrappers, whatever the stored layout.
  std::vector<char> row(slcash::kFullLength + 1, '\0');
  slcash_sql_readx_first(cash, key, 0, row.data(), nullptr);
  if (*fw::Geterrcode() < 0) return false;
  do {
    char* r = row.data();
    if (Field(r, slcashrow::kCustomer, 8) != customer ||
        Field(r, slcashrow::kReference, 10) != receipt) {
      // In a do-while, continue goes to the condition, which reads the next row before testing the
      // status.
      continue;
    }
    char rkey[kMaxKeyLength + 1];
    // The matching row is read again by its own key, the first 30 characters, before it is
    // changed; its lock is released after the rewrite.
    std::snprintf(rkey, sizeof rkey, "%.30s", r);
    slcash_sql_readx(cash, rkey, 1, r, nullptr, 0);
    if (*fw::Geterrcode() < 0) return false;
    for (int n = slcashrow::kFirstSlot; n <= slcashrow::kLastSlot; ++n) {
      if (!Field(r, slcashrow::kAllocRef + 12 * n, 11).empty()) continue;
      // Slot n has its reference 12 * n bytes and its amount 8 * n bytes from their bases, so slot
      // 2 lies 24 and 16 bytes in. The break keeps the invoice to a single slot.
      std::snprintf(r + slcashrow::kAllocRef + 12 * n, 12, "%.10s", invoice.c_str());
      PutD(r, slcashrow::kAllocAmount + 8 * n, amount);
      break;
    }
    slcash_sql_rewritex(cash, r, nullptr, 0);
    if (*fw::Geterrcode() < 0) {
      *refused = true;
      // True because the receipt was found; the caller must look at *refused to learn that the
      // write failed.
      return true;
    }
    fw::dbi_unlock(cash);
    sl_xref_update(cash, rkey, slitem_handle(3, 0));
    return true;
  } while ((slcash_sql_readx_next(cash, key, 0, row.data(), nullptr, 0), *fw::Geterrcode() >= 0));
  return false;
}

}  // namespace

bool order_advance_read(const std::string& reference, OrderAdvance* advance) {
  *advance = OrderAdvance{};
  if (reference.empty()) return false;
  const int head = Open("OPFILESDD", "ophead.m", fw::kOpenRead);
  const int ext = Open("OPFILESDD", "ophadv.m", fw::kOpenRead);
  std::vector<char> order(opheadrow::kRowLength + 1, '\0');
  char adv[kOphadvLength + 1] = {};
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", reference.c_str());
  bool found = head >= 0 && ARead(head, fw::kReadDirect, key, 1, 0, order.data(),
                                  opheadrow::kRowLength) >= 0;
  std::snprintf(key, sizeof key, "%s", reference.c_str());
  found = found && ext >= 0 && ARead(ext, fw::kReadDirect, key, 1, 0, adv, kOphadvLength) >= 0;
  // Both handles are closed before the results are judged, so no return below leaves them open.
  if (head >= 0) fw::dbi_close(head);
  if (ext >= 0) fw::dbi_close(ext);
  // An advance of zero or less counts as none. The caller then gets the empty OrderAdvance set at
  // the start.
  if (!found || GetD(adv, kOphadvAmount) <= 0) return false;
  // The order's customer must exist and not be an open-item account.
  const int customers = Open("SLFILESDD", "slcust.m", fw::kOpenRead);
  std::vector<char> c(slcustpost::kRowLength + 1, '\0');
  std::snprintf(key, sizeof key, "%s", Field(order.data(), opheadrow::kCustomer, 10).c_str());
  const bool customer = customers >= 0 && ARead(customers, fw::kReadDirect, key, 1, 0, c.data(),
                                                slcustpost::kRowLength) >= 0;
  if (customers >= 0) fw::dbi_close(customers);
  if (!customer || c[slcustpost::kAccountKind] == 'O') return false;
  advance->order = reference;
  advance->amount = GetD(adv, kOphadvAmount);
  return true;
}

bool order_advance_allocate(const std::string& customer, const std::string& invoice,
                            const OrderAdvance& advance, bool* refused) {
  bool refused_here = false;
  // Lets the code below write through the pointer in any case. A caller's flag must be false on
  // entry: it is not cleared here, and a true one would skip the erasing at the end.
  if (refused == nullptr) refused = &refused_here;
  const int rows = Open("OPFILESDD", "opadvd.m", fw::kOpenUpdate);
  if (rows < 0) return true;
  const int cash = Open("SLFILESDD", "slcash.m", fw::kOpenUpdate);
  bool all = true;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s", customer.c_str(), advance.order.c_str());
  // Takes no row data; it only places the cursor at the customer and order, from where the loop
  // reads on.
  ARead(rows, fw::kReadDirect, key, 1, 0, nullptr, 0);
  char row[opadvdrow::kRowLength + 1] = {};
  std::vector<std::string> taken;
  while (ARead(rows, fw::kReadNext, key, 1, 0, row, opadvdrow::kRowLength) >= 0) {
    // Another customer ends the walk, while another order of the same customer is merely passed
    // over.
    if (Field(row, opadvdrow::kCustomer, 8) != customer) break;
    if (Field(row, opadvdrow::kOrder, 10) != advance.order) continue;
    const std::string receipt = Field(row, opadvdrow::kReceipt, 10);
    const double amount = GetD(row, opadvdrow::kAmount);
    // Each receipt's allocation under a savepoint of its own: one the
    // database refuses is taken back whole, and the transaction stays fit
    // to end as a failure (PostgreSQL abandons it otherwise).
    bool found = false;
    const bool kept = RunAlone([&] {
      bool refused_now = false;
      found = cash >= 0 && AllocateReceipt(cash, customer, receipt, invoice, amount, &refused_now);
      // True only ends the savepoint normally; `found` tells the code after it that the receipt
      // was missing.
      if (!found) return true;  // nothing written
      if (refused_now) return false;
      // The receipt's open item takes the advance back.
      char ikey[kMaxKeyLength + 1];
      std::snprintf(ikey, sizeof ikey, "%-8.8s%-10.10s", customer.c_str(), receipt.c_str());
      std::vector<char> it(slitemrow::kRowLength + 1, '\0');
      const int items = slitem_handle(3, 0);
      // A receipt without a readable open item is no failure: the step is skipped and the cash
      // allocation is kept.
      if (items >= 0 &&
          ARead(items, fw::kReadDirect, ikey, 1, 1, it.data(), slitemrow::kRowLength) >= 0) {
        // Both open amounts rise by the advance: an open amount of -100 with an advance of 40
        // becomes -60.
        PutD(it.data(), slitemrow::kBaseOpen, GetD(it.data(), slitemrow::kBaseOpen) + amount);
        PutD(it.data(), slitemrow::kOpen, GetD(it.data(), slitemrow::kOpen) + amount);
        refused_now = ARewrite(items, it.data(), slitemrow::kRowLength, 0) < 0;
        fw::dbi_unlock(items);
      }
      return !refused_now;
    });
    // Stops at the first refusal. Since *refused is now set, the rows collected so far are not
    // erased either.
    if (!kept) {
      *refused = true;
      break;
    }
    if (!found) {
      fw::printlog(fw::fmsg("no_adv_xref", receipt.c_str(), invoice.c_str(), nullptr), nullptr);
      all = false;
      // The other receipts are still tried. This row does not enter `taken`, so it remains in the
      // table.
      continue;
    }
    // Keeps the 28-character key for later. Erasing at this point would need a direct read on the
    // handle whose position the loop's next read depends on.
    taken.emplace_back(row, 28);
  }
  // The advance rows allocated are erased (alone, as above).
  if (!*refused && !taken.empty() && !RunAlone([&] {
        for (const std::string& k : taken) {
          std::snprintf(key, sizeof key, "%s", k.c_str());
          // AErase is given no key and works on the row just read, so each row is fetched first.
          // One failure takes back all erasures of this step.
          if (ARead(rows, fw::kReadDirect, key, 1, 1, row, opadvdrow::kRowLength) < 0 ||
              AErase(rows) < 0) {
            return false;
          }
        }
        return true;
      })) {
    *refused = true;
  }
  if (cash >= 0) fw::dbi_close(cash);
  fw::dbi_close(rows);
  return all;
}

}  // namespace tp
