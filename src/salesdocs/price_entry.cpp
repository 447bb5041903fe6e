// Price and discount entry.
#include "salesdocs/price_entry.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/dates.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "salesdocs/price_lookup.h"
#include "salesdocs/rate_conv.h"
#include "salesdocs/stock_row.h"
#include "table/rowops.h"

namespace tp {
namespace {

// The first four characters of message `id`, upper-cased.
std::string Abbreviation(const char* id) {
  std::string s(fw::fmsg(id, nullptr));
  // A text shorter than four characters is kept whole, since substr clips the count. A text
  // starting with "Special" would end up as "SPEC".
  s = s.substr(0, 4);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The percentage is signed, so a reduction comes in negative. It is turned into an amount and
// rounded to `d` decimals before being added, and the sum is rounded again: list 80 with discount
// -12.5 gives 80 + (-10) = 70.
double Net(double list, double discount, int d) {
  return fw::veskround(list + fw::veskround(discount * list / 100, d, 0), d, 0);
}

// The price-unit figures are dereferenced here while the line-unit and stock-unit ones go in as
// pointers, so the price-unit list, net and discount must be set before the call.
void Derive(PriceEntryBlock* b) {
  price_amounts_derive(b->price_unit, b->stock_unit, b->su_list, b->su_net, b->su_disc,
                       *b->pu_list, *b->pu_net, *b->pu_disc, b->lu_list, b->lu_net, b->lu_disc,
                       b->decimals, b->line_rate, b->line_op, b->pu_rate, b->pu_op,
                       *b->disc_kind);
}

// Leaves the net prices alone. It is used where the net price by itself carries the outcome, so
// that no leftover percentage or discount contradicts it.
void ZeroDiscounts(PriceEntryBlock* b) {
  *b->pu_disc = *b->lu_disc = *b->su_disc = 0;
  *b->percentage = 0;
}

}  // namespace

// The list prices are settled first because the discount is worked out from them. The discount
// text is then tried as a code, as blank, as an amount and last as a percentage. Results go
// straight through the block's pointers, so a refused discount still leaves the new list prices
// behind. Apart from the entries of `line_amounts`, the pointers are used without a null test and
// must be set.
int price_validate(PriceEntryBlock* b) {
  const int d = b->decimals;
  if (fw::numchk(b->list_price_text, b->pu_list, d) != 0) {
    fw::fpopmsg("list_price_invalid", nullptr);
    return 0;
  }
  *b->lu_list = *b->pu_list;
  // The typed price is per price unit and has just been copied to the line unit. With units off,
  // the stock unit takes the same figure. With units on, it comes from the full derivation or from
  // reversing the line rate.
  if (b->units_on != 0) {
    if (b->full_derivation != 0) {
      Derive(b);
    } else {
      *b->su_list = rate_reverse(*b->lu_list, d, b->line_rate, b->line_op);
    }
  } else {
    *b->su_list = *b->lu_list;
  }
  // The discount text, trimmed in front and upper-cased.
  std::string text = b->discount_text;
  // A text of nothing but blanks has no first non-blank position, so the whole length is erased
  // and the entry counts as empty.
  text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                 : text.find_first_not_of(' '));
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The copy fits the caller's buffer because the text can only have become shorter. Trailing
  // blanks stay in it; the comparisons below use `trimmed` instead.
  std::strcpy(b->discount_text, text.c_str());
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  // The codes follow the message texts, so what a user may type changes with the wording of those
  // messages.
  const std::string sp = Abbreviation("special_price");
  const std::string fc = Abbreviation("free_of_charge");
  if (trimmed == sp) {
    // The net prices are not touched here: a special price keeps the nets that the line already
    // holds.
    ZeroDiscounts(b);
    return 1;
  }
  if (trimmed == fc) {
    *b->pu_net = *b->lu_net = *b->su_net = 0;
    // An entry may be null when the caller has no such amount, hence the test.
    for (double* a : b->line_amounts) {
      if (a != nullptr) *a = 0;
    }
    ZeroDiscounts(b);
    return 1;
  }
  if (trimmed.empty()) {
    *b->pu_net = *b->pu_list;
    *b->lu_net = *b->lu_list;
    *b->su_net = *b->su_list;
    ZeroDiscounts(b);
    return 1;
  }
  // A plain number is an amount. Only a text that fails this check can be a percentage, so "5"
  // takes off 5 and "5%" takes off five percent.
  if (fw::numchk(b->discount_text, b->pu_disc, d) != 0) {
    // A percentage: a number followed by "%".
    if (trimmed.back() != '%') {
      fw::fpopmsg("disc_invalid_format", nullptr);
      *b->status = 2;
      return 0;
    }
    // The sign has to go before the number check: "12.5%" is read as 12.5, with up to nine
    // decimals whatever the price decimals are.
    trimmed.pop_back();
    double pct = 0;
    if (fw::numchk(trimmed.c_str(), &pct, 9) != 0 || pct > 100) {
      fw::fpopmsg("discount_invalid", nullptr);
      *b->status = 2;
      return 0;
    }
    *b->percentage = pct;
    // Kind 'M' survives a percentage entry; any other kind is reset to blank.
    if (*b->disc_kind != 'M') *b->disc_kind = ' ';
    if (pct == 0) {
      b->discount_text[0] = '\0';
      return 1;
    }
    *b->lu_disc = *b->pu_disc = *b->su_disc = -pct;
    *b->su_net = Net(*b->su_list, *b->su_disc, d);
    *b->pu_net = Net(*b->pu_list, *b->pu_disc, d);
    *b->lu_net = Net(*b->lu_list, *b->lu_disc, d);
    return 1;
  }
  // An amount taken off the list price.
  *b->disc_kind = 'Y';
  *b->pu_net = fw::veskround(*b->pu_list - *b->pu_disc, d, 0);
  // The price-unit net and discount are set by now, as Derive reads them. Without full derivation,
  // the discount passes unchanged to the line unit and is converted to the stock unit with the
  // same line rate as the list price.
  if (b->full_derivation != 0) {
    Derive(b);
  } else {
    *b->lu_disc = *b->pu_disc;
    *b->su_disc = rate_reverse(*b->lu_disc, d, b->line_rate, b->line_op);
  }
  // The comparison is made in stock units. A discount equal to the list price passes and gives a
  // net of 0.
  if (*b->su_disc > *b->su_list) {
    fw::fpopmsg("disc_greater_price", nullptr);
    *b->status = 2;
    return 0;
  }
  *b->lu_net = fw::veskround(*b->lu_list - *b->lu_disc, d, 0);
  *b->su_net = fw::veskround(*b->su_list - *b->su_disc, d, 0);
  b->discount_text[0] = '\0';
  // An accepted amount survives only in the net prices. With list 50 and discount 8 in one unit
  // throughout, the nets become 42 while the text, the percentage and the three discounts are
  // cleared.
  ZeroDiscounts(b);
  return 1;
}

namespace {

// Sets the fields that come from the call's arguments. The layout-specific pointers, rates and
// price unit are left to the caller, which must fill them before price_validate runs.
void EntryBlock(PriceEntryBlock* b, const char* list_price_text, char* discount_text,
                const char* stock_unit, int units_on, int full_derivation, int decimals,
                int* status) {
  b->list_price_text = list_price_text;
  b->discount_text = discount_text;
  b->stock_unit = stock_unit;
  b->units_on = units_on;
  b->full_derivation = full_derivation;
  b->decimals = decimals;
  b->status = status;
}

}  // namespace

int price_entry_sales(SalesDocLine* l, const char* list_price_text, char* discount_text,
                      const char* stock_unit, int units_on, int full_derivation, int decimals,
                      int* status) {
  PriceEntryBlock b;
  EntryBlock(&b, list_price_text, discount_text, stock_unit, units_on, full_derivation, decimals,
             status);
  // These pointers aim into the line itself, so price_validate updates it in place and nothing is
  // copied back afterwards.
  b.percentage = &l->percentage;
  b.pu_disc = &l->pu_disc, b.lu_disc = &l->lu_disc, b.su_disc = &l->su_disc;
  b.pu_list = &l->pu_list, b.lu_list = &l->lu_list, b.su_list = &l->su_list;
  b.pu_net = &l->pu_net, b.lu_net = &l->lu_net, b.su_net = &l->su_net;
  for (int i = 0; i < 3; ++i) b.line_amounts[i] = &l->line_amounts[i];
  b.disc_kind = &l->disc_kind;
  b.pu_rate = l->pu_rate;
  b.pu_op = l->pu_op;
  b.line_rate = l->line_rate;
  b.line_op = l->line_op;
  b.price_unit = l->price_unit;
  return price_validate(&b);
}

int price_entry_purchase(PurchaseDocLine* l, const char* list_price_text, char* discount_text,
                         const char* stock_unit, int units_on, int full_derivation, int decimals,
                         int* status) {
  // The buffers stand in for fields this layout lacks. They must stay in scope until
  // price_validate returns, as the block keeps pointers to them.
  double pu_list = 0, pu_net = 0, pu_disc = 0, lu_disc = 0, percentage = 0;
  double amounts[3] = {0, 0, 0};
  const double pu_rate = 0;
  const char pu_op[2] = "";
  const char price_unit[7] = "";
  l->su_disc = -l->su_disc;
  // The kind is a string in this layout. The block points at its first character, so a later 'Y'
  // or ' ' replaces that one character and keeps the terminator.
  if (std::strcmp(l->disc_kind, "V") != 0) std::strcpy(l->disc_kind, " ");
  PriceEntryBlock b;
  EntryBlock(&b, list_price_text, discount_text, stock_unit, units_on, full_derivation, decimals,
             status);
  b.percentage = &percentage;
  b.pu_disc = &pu_disc, b.lu_disc = &lu_disc, b.su_disc = &l->su_disc;
  b.pu_list = &pu_list, b.lu_list = &l->lu_list, b.su_list = &l->su_list;
  b.pu_net = &pu_net, b.lu_net = &l->lu_net, b.su_net = &l->su_net;
  for (int i = 0; i < 3; ++i) b.line_amounts[i] = &amounts[i];
  b.disc_kind = l->disc_kind;
  b.pu_rate = pu_rate;
  b.pu_op = pu_op;
  b.line_rate = l->line_rate;
  b.line_op = l->line_op;
  b.price_unit = price_unit;
  return price_validate(&b);
}

// Unlike the first purchase layout, this one has its own price-unit figures, percentage and
// line-unit discount, so those results stay on the line.
int price_entry_purchase2(PurchaseDocLine2* l, const char* list_price_text,
                          char* discount_text, const char* stock_unit, int units_on,
                          int full_derivation, int decimals, int* status) {
  double amounts[3] = {0, 0, 0};
  PriceEntryBlock b;
  EntryBlock(&b, list_price_text, discount_text, stock_unit, units_on, full_derivation, decimals,
             status);
  b.percentage = &l->percentage;
  b.pu_disc = &l->pu_disc, b.lu_disc = &l->lu_disc, b.su_disc = &l->su_disc;
  b.pu_list = &l->pu_list, b.lu_list = &l->lu_list, b.su_list = &l->su_list;
  b.pu_net = &l->pu_net, b.lu_net = &l->lu_net, b.su_net = &l->su_net;
  for (int i = 0; i < 3; ++i) b.line_amounts[i] = &amounts[i];
  b.disc_kind = &l->disc_kind;
  b.pu_rate = l->pu_rate;
  b.pu_op = l->pu_op;
  b.line_rate = l->line_rate;
  b.line_op = l->line_op;
  b.price_unit = l->price_unit;
  return price_validate(&b);
}

// The result is -1 for an acceptable code and 0 for a refused one, so it must not be tested as a
// found count.
int price_list_check(int purchase, const char* list, const char* account, int mandatory,
                     int show_messages) {
  const std::string code = list != nullptr ? list : "";
  if (code.find_first_not_of(' ') == std::string::npos) {
    if (mandatory == 0) return -1;
    if (show_messages != 0) fw::fpopmsg("mandatory_list", nullptr);
    return 0;
  }
  // Both key forms are 33 characters, padded with blanks after the list code: 8 + 3 + 22 for
  // purchase, where the account comes first, and 3 + 30 for sales.
  char key[kMaxKeyLength + 1] = {};
  if (purchase != 0) {
    std::snprintf(key, sizeof key, "%-8.8s%-3.3s%22s", account != nullptr ? account : "",
                  code.c_str(), "");
  } else {
    std::snprintf(key, sizeof key, "%-3.3s%30s", code.c_str(), "");
  }
  // Only the existence of the row matters. The static buffer is shared by all calls, so its
  // content means nothing afterwards.
  static char row[kPriceListRowLength];
  if (file_read(purchase != 0 ? kPurchaseListTable : kSalesListTable, 1, 'D', 1, key, 0, row,
                0) != 0) {
    return -1;
  }
  if (show_messages != 0) fw::fpopmsg("list_not_on_file", nullptr);
  return 0;
}

int price_on_list_check(int purchase, const char* list, const char* product, const char* account,
                        const char* date_text) {
  // The undated price is read only when the dated read finds nothing. `row` merely receives the
  // data; the answer is whether either read succeeds.
  PriceListRow row;
  if (list_price_read_dated(purchase, list, product, account, &row, fw::datchk(date_text),
                            nullptr) != 0 ||
      list_price_read(purchase, list, product, account, &row, nullptr) != 0) {
    return -1;
  }
  fw::fpopmsg("not_on_list", nullptr);
  return 0;
}

namespace {

// `dest` must hold 24 bytes, the size of each PriceDisplay column; longer text is cut to 23
// characters.
void Format(char* dest, const char* format, double value) {
  std::snprintf(dest, 24, format, value);
}

void Number(char* dest, double value) {
  char text[fw::kNumTextSize];
  fw::encnum(text, value);
  std::snprintf(dest, 24, "%.23s", text);
}

}  // namespace

void price_discount_display(PriceDisplay* out, double list, double net, double list_b,
                            double net_b, double list_c, double net_c, double percentage,
                            char disc_kind, const char* format, int show_second, int use_third) {
  // Columns that the chosen layout does not fill stay empty strings.
  std::memset(out, 0, sizeof *out);
  bool fixed = true;  // a text of its own rather than an amount
  // A percentage outranks the tests on the net price, so a line at 100% shows its percentage and
  // not the free-of-charge code.
  if (percentage != 0) {
    char number[fw::kNumTextSize];
    fw::encnum(number, percentage);
    std::snprintf(out->discount, sizeof out->discount, "%.22s%%", number);
    if (show_second != 0) std::snprintf(out->discount2, sizeof out->discount2, "%s", out->discount);
  } else {
    // This test comes before the comparison with the list price, so a line with list 0 and net 0
    // reads as free of charge.
    if (net == 0) {
      std::snprintf(out->discount, sizeof out->discount, "%s", Abbreviation("free_of_charge").c_str());
    } else if (net == list) {
      std::snprintf(out->discount, sizeof out->discount, "      ");
    } else if (disc_kind == ' ') {
      std::snprintf(out->discount, sizeof out->discount, "%s", Abbreviation("special_price").c_str());
    } else {
      fixed = false;
      const double difference = use_third != 0 ? list_c - net_c : list - net;
      // With two columns the second-currency difference goes first. For 100/90 as the main pair
      // and 120/108 as the second, `discount` gets 12 and `discount2` gets 10.
      if (show_second != 0) {
        Number(out->discount2, difference);
        Number(out->discount, list_b - net_b);
      } else {
        Number(out->discount, difference);
      }
    }
    if (fixed) std::snprintf(out->discount2, sizeof out->discount2, "%s", out->discount);
  }
  // With the third pair in use, it takes the place of the main pair in the ordinary columns, and
  // the main pair moves to the third-currency columns.
  if (use_third != 0) {
    if (show_second != 0) {
      Format(out->list, format, list_b);
      Format(out->net, format, net_b);
      Format(out->list2, format, list_c);
      Format(out->net2, format, net_c);
    } else {
      Format(out->list, format, list_c);
      Format(out->net, format, net_c);
    }
    price_discount_text(out, list, net, percentage, disc_kind, out->discount, format);
  } else if (show_second != 0) {
    Format(out->list, format, list_b);
    Format(out->net, format, net_b);
    Format(out->list2, format, list);
    Format(out->net2, format, net);
  } else {
    Format(out->list, format, list);
    Format(out->net, format, net);
  }
}

void price_discount_text(PriceDisplay* out, double list, double net, double percentage,
                         char disc_kind, const char* discount_text, const char* format) {
  // These conditions must match the ones by which price_discount_display picks a percentage or a
  // fixed text. Otherwise a difference worked out from another currency pair would be copied here.
  if (percentage != 0 || net == 0 || net == list || disc_kind == ' ') {
    std::snprintf(out->discount3, sizeof out->discount3, "%s", discount_text);
  } else {
    Number(out->discount3, list - net);
  }
  Format(out->list3, format, list);
  Format(out->net3, format, net);
}

// A zero standard or current cost is returned as it is. For method 'A' with average cost 0 and
// fallback 'S', the standard cost is returned.
void stock_cost_by_method(char method, char fallback, double* cost, const char* row) {
  const auto by = [row](char m) {
    if (m == 'S') return stock_double(row, kStockStandardCost);
    if (m == 'C' || m == 'L') return stock_double(row, kStockCurrentCost);
    return stock_double(row, kStockAverageCost);
  };
  *cost = by(method);
  if (method != 'S' && method != 'C' && method != 'L' && *cost == 0) *cost = by(fallback);
}

}  // namespace tp
