/*
 * Decides whether a customer is within the credit limit, over it or a bad debtor, from the open
 * ledger items and, by setting, the outstanding orders. There are two checks: one works on base
 * amounts from a customer row the caller holds, the other reads the customer itself and works on
 * transaction amounts. Each can go through the ledger rows directly or use the caller's
 * SlCreditItems, which keeps the items of each customer with running sums. Those sums follow the
 * same rules as the row loops, so a rule changed in one place has to be changed in the other. Rows
 * added to the ledger must be reported through Written for the kept items to stay current.
 */
#include "posting/sl_credit_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bill_records.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/text.h"
#include "posting/slitem.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// The field ends at its first NUL or at its full width, and trailing blanks are dropped, so padded
// and unpadded values compare equal.
std::string Field(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
// Copying the bytes works at any offset, while a direct double access would need an aligned
// address.
double GetD(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
std::string Key(const char* name) { return syskey_val(name, "00"); }

SlCreditItems::Settings ReadSettings() {
  SlCreditItems::Settings s;
  // A setting that is empty or not a number gives 0 days.
  s.days = std::atoi(Key("SLCREDDAYS").c_str());
  // Only the first letter counts; anything but "I" makes the age run from the due date.
  s.from_invoice = Key("SLCRCHECK").compare(0, 1, "I") == 0;
  s.orders = Key("OPOUTORD") == "YES";
  return s;
}

// The customer's open items through the shared handle (opened for the call
// when it is closed).
std::vector<std::string> OpenItems(const std::string& customer) {
  std::vector<std::string> items;
  // The handle is shared, so it is left as it was found: opened and closed here only if it was
  // closed before.
  const bool was_open = slitem_handle(3, 0) >= 0;
  if (!was_open) slitem_handle(1, fw::kOpenRead);
  const int h = slitem_handle(3, 0);
  if (h < 0) return items;
  char key[kMaxKeyLength + 1];
  // The customer code alone, padded to 8, sorts before all of the customer's items, so reading on
  // from there starts at the first one.
  std::snprintf(key, sizeof key, "%-8.8s", customer.c_str());
  ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> row(slitemrow::kRowLength + 1, '\0');
  while (ARead(h, fw::kReadNext, key, 1, 0, row.data(), slitemrow::kRowLength) >= 0) {
    // The rows are in customer order, so the first row of another customer ends the list.
    if (Field(row.data(), slitemrow::kCustomer, 8) != customer) break;
    // The length is given because the rows hold binary doubles, whose zero bytes would otherwise
    // cut the copy short.
    items.emplace_back(row.data(), slitemrow::kRowLength);
  }
  if (!was_open) slitem_handle(2, 0);
  return items;
}

// The day number from which an item's age counts.
int AgeDay(const char* item, bool from_invoice) {
  return fw::datchk(Field(item, from_invoice ? slitemrow::kInvoiceDate : slitemrow::kDueDate, 9)
                        .c_str());
}

// The cutoff day itself is not overdue: with today at day 1000 and 30 days allowed the cutoff is
// 970, so an item of day 969 is overdue and one of day 970 is not. A day number of 0 or less never
// counts.
bool Overdue(const char* item, bool from_invoice, int cutoff) {
  const int day = AgeDay(item, from_invoice);
  return day > 0 && day < cutoff;
}

bool Overdue(int day, int cutoff) { return day > 0 && day < cutoff; }

// Whether the ledger orders `key` as its bytes do: every character a
// printable one (a space pads the fields, so shorter values sort first as
// the ledger's trailing-blank comparison does).
bool Printable(const char* key) {
  for (; *key != '\0'; ++key) {
    const unsigned char ch = static_cast<unsigned char>(*key);
    if (ch < 0x20 || ch > 0x7e) return false;
  }
  return true;
}

// Starts `sum` again when it was never added up or under other terms.
template <typename Sum>
void StartUnder(const SlCreditItems::Terms& terms, Sum* sum) {
  // Valid sums under the same terms are kept, so the caller only adds what came after `done`. The
  // cutoff is part of the terms, so a new day starts the sums again.
  if (sum->valid && sum->terms == terms) return;
  *sum = Sum();
  sum->valid = true;
  sum->terms = terms;
}

// Whether a check passes over an open "COP" item under switch DA0417, by
// the item's amount and balance as that check reads them.
bool CopPassedOver(const SlCreditItems::Terms& terms, bool cop, double amount, double balance) {
  if (!terms.da0417 || !cop) return false;
  const std::string& pay_type = terms.pay_type;
  // Pay type "n" leaves out every such item, "c" those with a positive amount and "d" those with a
  // negative balance; under other pay types none is left out.
  return pay_type == "n" || (pay_type == "c" && amount > 0) || (pay_type == "d" && balance < 0);
}

// Adds the customer's items not added yet to `sum`, as the engine's own
// check adds them (from the first item when the terms changed).
void AddOwn(const std::vector<SlCreditItems::Item>& items, const SlCreditItems::Terms& terms,
            SlCreditItems::OwnSum* sum) {
  StartUnder(terms, sum);
  const std::string& pay_type = terms.pay_type;
  // `done` stays with the sum between calls and also counts items that were passed over, so each
  // item is looked at once per set of terms.
  for (; sum->done < items.size(); ++sum->done) {
    const SlCreditItems::Item& item = items[sum->done];
    if (item.open_ind != 'O') continue;
    const bool cop = item.cop;
    const double base = item.base;
    const double open = item.base_open;
    if (CopPassedOver(terms, cop, base, open)) continue;
    // Under pay type "c" a negative "COP" item counts with its full base amount instead of what is
    // still open.
    const double added = terms.da0417 && pay_type == "c" && cop && base < 0 ? base : open;
    sum->total += added;
    const bool tested = item.inv || (terms.da0417 && cop);
    const int day = terms.from_invoice ? item.invoice_day : item.due_day;
    // Truncating means an amount such as 0.80 or -0.80 never makes a bad debtor, although it is in
    // the total.
    if (tested && std::trunc(added) != 0 && Overdue(day, terms.cutoff)) sum->bad = true;
  }
}

// The same as the general check adds them (without switch DA0799).
void AddGeneral(const std::vector<SlCreditItems::Item>& items, const SlCreditItems::Terms& terms,
                SlCreditItems::GeneralSum* sum) {
  StartUnder(terms, sum);
  const std::string& pay_type = terms.pay_type;
  for (; sum->done < items.size(); ++sum->done) {
    const SlCreditItems::Item& item = items[sum->done];
    if (item.open_ind != 'O') continue;
    const bool cop = item.cop;
    const double amount = item.amount;
    const double balance = item.open;
    if (CopPassedOver(terms, cop, amount, balance)) continue;
    // Here a negative "COP" amount is turned round, so -500 adds 500 to the total, whereas AddOwn
    // adds it with its sign.
    if (terms.da0417 && cop && (pay_type == "y" || pay_type == "c") && amount < 0) {
      sum->total += -amount;
    } else {
      sum->total += balance;
    }
    // Credit notes are in the total already; this second sum is set against the overdue items when
    // SLCREDCRN is on.
    if (item.crn) sum->credits += balance;
    const bool tested = item.inv || (terms.da0417 && cop);
    const int day = terms.from_invoice ? item.invoice_day : item.due_day;
    if (tested && Overdue(day, terms.cutoff)) {
      sum->overdue += balance;
      sum->bad = true;
      // The first of the oldest, as sl_oldest_overdue keeps it.
      if (sum->oldest_day == 0 || day < sum->oldest_day) {
        // 0 can stand for "none yet" because an overdue item always has a day above 0.
        sum->oldest_day = day;
        sum->oldest_item = item.ref;
      }
    }
  }
}

}  // namespace

// Keeps just what the two checks need of a ledger row. Both day numbers are stored, so a kept item
// serves whichever date the terms ask for.
SlCreditItems::Item SlCreditItems::FromRow(const char* row) {
  Item item;
  const std::string ref = Field(row, slitemrow::kItem, 10);
  // Customer padded to 8 and item to 10 characters, so that comparing the keys as strings sorts by
  // customer and then item.
  std::snprintf(item.key, sizeof item.key, "%-8.8s%-10.10s",
                Field(row, slitemrow::kCustomer, 8).c_str(), ref.c_str());
  std::snprintf(item.ref, sizeof item.ref, "%s", ref.c_str());
  const std::string type = Field(row, slitemrow::kType, 4);
  item.inv = type == "INV";
  item.crn = type == "CRN";
  item.cop = type == "COP";
  item.open_ind = row[slitemrow::kOpenInd];
  item.base = GetD(row, slitemrow::kBase);
  item.amount = GetD(row, slitemrow::kAmount);
  item.base_open = GetD(row, slitemrow::kBaseOpen);
  item.open = GetD(row, slitemrow::kOpen);
  item.invoice_day = AgeDay(row, true);
  item.due_day = AgeDay(row, false);
  return item;
}

// Reads a customer's items from the ledger on first use and returns the kept ones after that. A
// customer without items is kept as well and is not looked up again.
SlCreditItems::Customer& SlCreditItems::Of(const std::string& customer) {
  auto it = customers_.find(customer);
  if (it != customers_.end()) return it->second;
  ++reads_;
  Customer& c = customers_[customer];
  for (const std::string& row : OpenItems(customer)) {
    c.items.push_back(FromRow(row.data()));
    // A single key with an unusual character is enough to stop Written from placing new items by
    // comparison.
    if (!Printable(c.items.back().key)) c.printable = false;
  }
  return c;
}

void SlCreditItems::Written(const char* row) {
  const std::string customer = Field(row, slitemrow::kCustomer, 8);
  auto it = customers_.find(customer);
  // Nothing is kept for this customer, so the next check reads the ledger with the new row in it.
  if (it == customers_.end()) return;
  Customer& c = it->second;
  Item item = FromRow(row);
  if (!c.printable || !Printable(item.key)) {
    // The place of the item cannot be told from its key, so the customer is dropped and read again
    // on next use.
    customers_.erase(it);
    return;
  }
  auto before = [](const Item& a, const Item& b) { return std::strcmp(a.key, b.key) < 0; };
  std::vector<Item>& items = c.items;
  // An item behind the last one leaves the sums valid: `done` still points at it, and the next
  // check adds only this item.
  if (items.empty() || before(items.back(), item)) {
    items.push_back(item);
    return;
  }
  items.insert(std::upper_bound(items.begin(), items.end(), item, before), item);
  // An insertion further up shifts items across `done`, which would count one twice and miss the
  // new one, so both sums have to start again.
  c.own.valid = false;
  c.general.valid = false;
}

// The settings are read once per object; a later change to the system keys is not seen by it.
const SlCreditItems::Settings& SlCreditItems::settings() {
  if (!settings_read_) {
    settings_ = ReadSettings();
    settings_read_ = true;
  }
  return settings_;
}

// The check on base amounts. `outstanding` receives the total including orders when those are
// switched on, and may be null.
int sl_credit_check_own(const char* customer_row, double rate, const cur_conv* conv,
                        double* outstanding, SlCreditItems* items) {
  double total = 0;
  int result = kCreditWithin;
  const SlCreditItems::Settings settings = items != nullptr ? items->settings() : ReadSettings();
  const int cutoff = fw::datchk(fw::Getsysdate()) - settings.days;
  const bool from_invoice = settings.from_invoice;
  const bool da0417 = using_da0417() != 0;
  const std::string pay_type = Field(customer_row, slcustpost::kPayType, 2);
  const std::string customer = Field(customer_row, slcustpost::kCustomer, 8);
  if (items != nullptr) {
    SlCreditItems::Customer& c = items->Of(customer);
    AddOwn(c.items, SlCreditItems::Terms{pay_type, da0417, from_invoice, cutoff}, &c.own);
    total = c.own.total;
    if (c.own.bad) result = kCreditBadDebtor;
  }
  // With kept items this loop runs over an empty list, because AddOwn has done the work.
  for (const std::string& it : items != nullptr ? std::vector<std::string>() : OpenItems(customer)) {
    const char* item = it.data();
    if (item[slitemrow::kOpenInd] != 'O') continue;
    const std::string type = Field(item, slitemrow::kType, 4);
    const double base = GetD(item, slitemrow::kBase);
    const double open = GetD(item, slitemrow::kBaseOpen);
    if (da0417 && type == "COP") {
      if (pay_type == "n" || (pay_type == "c" && base > 0) || (pay_type == "d" && open < 0)) continue;
    }
    const double added = da0417 && pay_type == "c" && type == "COP" && base < 0 ? base : open;
    total += added;
    // Amounts between -1 and 1 are never tested for overdue.
    const bool tested = type == "INV" || (da0417 && type == "COP");
    if (tested && std::trunc(added) != 0 && Overdue(item, from_invoice, cutoff)) {
      result = kCreditBadDebtor;
    }
  }
  if (settings.orders) {
    double orders = GetD(customer_row, slcustpost::kOutstandingOrders);
    if (!Field(customer_row, slcustpost::kCurrency, 4).empty()) {
      if (using_da0659() && conv != nullptr && conv->source[0] != '\0') {
        // The conversion takes a pointer it may write through, so it gets a copy and the caller's
        // record stays as it is.
        cur_conv copy = *conv;
        orders = cur_convert(orders, &copy, -1);
      } else {
        // The rate divides the orders, and 0 counts as 1: orders of 500 at 1.25 add 400.
        double r = fw::veskround(rate, 9);
        if (r == 0) r = 1;
        orders /= r;
      }
    }
    total += orders;
  }
  const double limit = GetD(customer_row, slcustpost::kCreditLimit);
  // A limit of 0 means that none is tested. Being over the limit replaces a bad debtor result.
  if (limit != 0 && limit < total) result = kCreditOverLimit;
  if (outstanding != nullptr) *outstanding = total;
  return result;
}

// The check by customer code, on transaction amounts. It finds the customer row, settles the
// special limits, converts the limit if needed, adds up the items and compares last. `extra` is
// added to the total for the comparison, and `deduct` is taken off the outstanding orders.
int sl_credit_check(const char* customer, const char* statement_customer, double extra,
                    double* outstanding, double deduct, SlCreditItems* items) {
  sl_oldest_overdue(0, nullptr, nullptr);
  // Set first, so that every early return leaves 0 and not an old value.
  if (outstanding != nullptr) *outstanding = 0;
  const std::string dir = Key("SLFILESDD");
  int h = AOpen(fw::evalpath(dir, "slcust.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  std::vector<char> row(slcustpost::kRowLength + 1, '\0');
  // Fills the shared `row`. A null or empty code, or a table that did not open, is simply "not
  // found".
  auto read = [&](const char* code) {
    if (h < 0 || code == nullptr || code[0] == '\0') return false;
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", code);
    return ARead(h, fw::kReadDirect, key, 1, 0, row.data(), slcustpost::kRowLength) >= 0;
  };
  bool found = false;
  const bool statement = Key("OPSTATORD") == "YES" && statement_customer != nullptr &&
                         statement_customer[0] != '\0' && statement_customer[0] != ' ';
  if (statement) {
    found = read(statement_customer);
    if (!found) fw::fpopmsg("no_stat_cust", statement_customer, nullptr);
  }
  // A statement customer that is missing is reported, and the check then goes on with the customer
  // itself.
  if (!found) found = read(customer);
  if (h >= 0) fw::dbi_close(h);
  if (!found) {
    fw::fpopmsg("no_customer", customer != nullptr ? customer : "", nullptr);
    return kCreditNoCustomer;
  }
  const char* c = row.data();
  double limit = GetD(c, slcustpost::kCreditLimit);
  // -2 and -1 are markers and not amounts. They are answered before any item is read, and before
  // the conversion below could change them.
  if (limit == -2) return kCreditWithin;
  if (limit == -1) return kCreditAlways;
  const std::string currency = Field(c, slcustpost::kCurrency, 4);
  const std::string ccy_mode = Key("SLCREDCCY");
  // The limit is converted into the customer's currency, so that it can be compared with
  // transaction amounts.
  if ((ccy_mode.empty() || ccy_mode == "LOCAL") && !currency.empty()) {
    const std::string base = Key("BASECURR"), type = Key("SLCURRTYPE");
    const std::string year = Key("SLYEAR"), period = Key("SLPERIOD");
    if (using_da0659()) {
      cur_conv_get(base.c_str(), currency.c_str(), type.c_str(), year.c_str(), period.c_str(),
                   fw::Getsysdate(), "", 0, 0);
      limit = cur_convert_back(limit, cur_conv_last(), -1);
    } else if (cur_rate_lookup(base.c_str(), year.c_str(), currency.c_str(), type.c_str(),
                               period.c_str(), fw::Getsysdate(), "") >= 0) {
      const cur_rate_rec* r = cur_rate_last();
      const double rate = r->rate == 0 ? 1 : r->rate;
      // The operator decides the direction: a limit of 1000 at a rate of 1.25 becomes 1250 with
      // "/" and 800 otherwise.
      limit = r->op[0] == '/' ? limit * rate : limit / rate;
      limit = fw::veskround(limit, r->decimals);
    } else {
      // After this message the check goes on with the limit as it stands on the customer row.
      fw::fpopmsg("rate_missing", year.c_str(), currency.c_str(), type.c_str(), nullptr);
    }
  }
  const double orders = GetD(c, slcustpost::kOutstandingOrders) - deduct;
  const bool da0799 = using_da0799() != 0;
  const bool da0417 = using_da0417() != 0;
  const std::string pay_type = Field(c, slcustpost::kPayType, 2);
  const SlCreditItems::Settings settings = items != nullptr ? items->settings() : ReadSettings();
  const int cutoff = fw::datchk(fw::Getsysdate()) - settings.days;
  const bool from_invoice = settings.from_invoice;
  double total = 0, credits = 0, overdue = 0;
  int result = kCreditWithin;
  // The kept sums know nothing of the risk amounts used under DA0799, so this case goes through
  // the ledger rows.
  if (da0799) items = nullptr;
  if (items != nullptr) {
    // The code comes from the row that was read, which may be the statement customer and not the
    // one passed in.
    SlCreditItems::Customer& kept = items->Of(Field(c, slcustpost::kCustomer, 8));
    AddGeneral(kept.items, SlCreditItems::Terms{pay_type, da0417, from_invoice, cutoff},
               &kept.general);
    const SlCreditItems::GeneralSum& sum = kept.general;
    total = sum.total;
    credits = sum.credits;
    overdue = sum.overdue;
    if (sum.bad) {
      result = kCreditBadDebtor;
      if (using_da1046()) {
        // The kept sum is read-only here, so copies are handed over by pointer.
        int day = sum.oldest_day;
        std::string ref = sum.oldest_item;
        sl_oldest_overdue(2, &day, &ref);
      }
    }
  }
  for (const std::string& it : items != nullptr ? std::vector<std::string>()
                                                 : OpenItems(Field(c, slcustpost::kCustomer, 8))) {
    const char* item = it.data();
    const std::string type = Field(item, slitemrow::kType, 4);
    const bool open = item[slitemrow::kOpenInd] == 'O';
    // Under DA0799 a "COP" item counts even when it is no longer open, as its risk can outlast it.
    if (!open && !(da0799 && type == "COP")) continue;
    const double amount = GetD(item, slitemrow::kAmount);
    const double balance = GetD(item, slitemrow::kOpen);
    if (!da0799 && da0417 && type == "COP") {
      if (pay_type == "n" || (pay_type == "c" && amount > 0) || (pay_type == "d" && balance < 0)) {
        continue;
      }
    }
    if (da0799 && type == "COP") {
      const double risk = cm_letter_risk_amount(item, pay_type.c_str());
      // An item without risk is skipped altogether, so it is not tested for overdue either.
      if (risk == 0) continue;
      total += risk;
    } else if (!da0799 && da0417 && type == "COP" && (pay_type == "y" || pay_type == "c") &&
               amount < 0) {
      total += -amount;
    } else {
      total += balance;
    }
    if (open && type == "CRN") credits += balance;
    const bool tested = type == "INV" || (da0417 && type == "COP");
    if (tested && Overdue(item, from_invoice, cutoff)) {
      overdue += balance;
      result = kCreditBadDebtor;
      int day = AgeDay(item, from_invoice);
      std::string ref = Field(item, slitemrow::kItem, 10);
      // This loop passes on every overdue item, while the kept sum above passes on just the
      // oldest.
      if (using_da1046()) sl_oldest_overdue(2, &day, &ref);
    }
  }
  // Credit notes that cover the overdue items lift the bad debtor result: credits of -300 against
  // 250 overdue give -50. This comes before the limit test, so it cannot hide an exceeded limit.
  if (Key("SLCREDCRN") == "YES" && fw::veskround(credits + overdue, 6) <= 0) result = kCreditWithin;
  // With a limit of 1000, a total of 800, an extra of 150 and orders of 100 the sum is 1050 and
  // over the limit; without orders it is 950 and within. A limit of exactly the sum is still
  // within.
  if (limit > 0) {
    double compared = total + extra;
    if (settings.orders) compared += orders;
    if (limit < compared) result = kCreditOverLimit;
  }
  // Only the items are reported; `extra` and the orders are part of the comparison alone.
  if (outstanding != nullptr) *outstanding = total;
  return result;
}

}  // namespace tp
