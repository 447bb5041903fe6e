// Price and discount lookup.
#include "salesdocs/price_lookup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "maintenance/disc_display.h"
#include "salesdocs/order_units.h"
#include "salesdocs/rate_conv.h"
#include "salesdocs/stock_row.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Table numbers passed to file_read; the first holds the extension rows that ReadIndia reads by
// list-row key.
inline constexpr int kIndiaTable = 251;     // oplistt.m
inline constexpr int kCustomerLocation = 643;  // slcustloc.m
// The key number that picks the alternative quantity. A caller's preset_answer is compared with
// the same number, so a preset of 7 acts like pressing the key.
inline constexpr int kKeySelectAlt = 7;

// Reads at most `width` characters, so a fixed-width field without a terminating NUL can be passed
// straight from a row. Null gives an empty string, and only trailing blanks are dropped.
std::string Trim(const char* text, size_t width) {
  std::string s = text != nullptr ? std::string(text, strnlen(text, width)) : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Null, empty and space-filled texts count as blank alike.
bool Blank(const char* text, size_t width) { return Trim(text, width).empty(); }

// Compares on six characters without the padding, so "EA" equals "EA    ". Two blank units are
// equal too, so callers test for blank first where that matters.
bool SameUnit(const char* a, const char* b) { return Trim(a, 6) == Trim(b, 6); }

// The 33-character key of a list row.
std::string ListKey(int purchase, const char* list, const char* product, const char* band,
                    const char* account) {
  // Both layouts are 33 characters: 8+3+20+2 for a purchase, 3+20+2+8 for a sale. The precision in
  // each field cuts longer texts and the width pads shorter ones, so the parts stay at fixed
  // offsets. The dated search relies on these offsets.
  char key[40];
  if (purchase != 0) {
    std::snprintf(key, sizeof key, "%-8.8s%-3.3s%-20.20s%-2.2s", account, list, product, band);
  } else {
    std::snprintf(key, sizeof key, "%-3.3s%-20.20s%-2.2s%-8.8s", list, product, band, account);
  }
  return key;
}

int ListTable(int purchase) { return purchase != 0 ? kPurchaseListTable : kSalesListTable; }

// Under the India setting, the 2-character value of the row's extension.
void ReadIndia(const PriceListRow& row, char* india_value) {
  // The caller's value is written only when an extension row is found with a non-blank value;
  // otherwise it keeps what it held, possibly from an earlier row of the same lookup.
  if (india_value == nullptr || using_india() == 0) return;
  char key[kMaxKeyLength + 1] = {};
  // The extension shares the list row's own 33-character key; the zeroed buffer supplies the NUL.
  std::memcpy(key, row.key, 33);
  char ext[36];
  if (file_read(kIndiaTable, 1, 'D', 1, key, 0, ext, 0) != 0 && !Blank(ext + 34, 2)) {
    std::snprintf(india_value, 3, "%.2s", ext + 34);
  }
}

// Cuts the text to fit and skips a null destination, so optional outputs need no test at the call.
void SetText(char* dest, size_t size, const char* text) {
  if (dest != nullptr) std::snprintf(dest, size, "%s", text);
}

}  // namespace

int list_price_read(int purchase, const char* list, const char* product, const char* account,
                    PriceListRow* row, char* india_value) {
  char key[kMaxKeyLength + 1] = {};
  // Two blanks as date band select the undated row.
  std::snprintf(key, sizeof key, "%s", ListKey(purchase, list, product, "  ", account).c_str());
  // Read into a local row so that the caller's row is untouched when nothing is found.
  PriceListRow r;
  if (file_read(ListTable(purchase), 1, 'D', 1, key, 0, &r, 0) == 0) return 0;
  *row = r;
  ReadIndia(r, india_value);
  return -1;
}

int list_price_read_dated(int purchase, const char* list, const char* product,
                          const char* account, PriceListRow* row, int day, char* india_value) {
  // In the sales layout the customer follows the date band, so it cannot be part of the search
  // prefix: it is left blank here and compared row by row below. The supplier leads the purchase
  // key and is part of the prefix.
  const std::string start = ListKey(purchase, list, product, "  ", purchase != 0 ? account : "");
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", start.c_str());
  const int table = ListTable(purchase);
  // The rows of the list and product (and supplier) from the start key on.
  const int prefix_at = 0;
  // The key up to the date band: supplier 8 + list 3 + product 20 = 31 for a purchase, list 3 +
  // product 20 = 23 for a sale.
  const int prefix_length = purchase != 0 ? 31 : 23;
  char account_text[10];
  std::snprintf(account_text, sizeof account_text, "%-8.8s", account != nullptr ? account : "");
  // Positions on the start key; the reads in the loop then step through the rows in key order.
  file_findkey(table, 1, 'D', 1, key);
  PriceListRow r;
  while (file_read(table, 1, 'N', 1, key, 0, &r, 0) != 0) {
    // Rows come in key order, so the first one with another prefix ends the search.
    if (std::memcmp(r.key + prefix_at, start.data() + prefix_at, prefix_length) != 0) break;
    const char* band = r.key + (purchase != 0 ? 31 : 23);
    // Undated rows share the prefix but belong to list_price_read, so they are passed over here.
    if (band[0] == '\0' || (band[0] == ' ' && band[1] == ' ')) continue;
    // Sales customer at 23 + 2 = 25. A blank account matches only rows without a customer, so
    // another customer's price is not taken for a general one.
    if (purchase == 0 && Trim(r.key + 25, 8) != Trim(account_text, 8)) continue;
    const int from = fw::datchk(r.start_date);
    const int to = fw::datchk(r.end_date);
    // Both end days are included. The first match in key order wins, so where date ranges overlap
    // the lower date band decides.
    if (from <= day && day <= to) {
      *row = r;
      ReadIndia(r, india_value);
      return -1;
    }
  }
  return 0;
}

int discount_row_read(int purchase, const char* account_disc, const char* product_disc,
                      const char* list, DiscountRow* row) {
  char key[kMaxKeyLength + 1] = {};
  // Fixed widths with slashes, 4+1+8+1+3 = 17 characters. A blank code becomes spaces, which is
  // how price_lookup asks for the less specific rows.
  std::snprintf(key, sizeof key, "%-4.4s/%-8.8s/%-3.3s", account_disc, product_disc, list);
  DiscountRow r;
  if (file_read(purchase != 0 ? kPurchaseDiscountTable : kSalesDiscountTable, 1, 'D', 1, key, 0,
                &r, 0) == 0) {
    return 0;
  }
  *row = r;
  return -1;
}

int price_list_has_product(const char* list, const char* product) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", ListKey(0, list, product, "  ", "").c_str());
  PriceListRow r;
  // Only the existence of the row counts; its contents are dropped.
  return file_read(kSalesListTable, 3, 'D', 1, key, 0, &r, 0) != 0 ? -1 : 0;
}

double price_qty_choose(PriceCtx* ctx, double* stock_qty, int* flags) {
  const bool da0194 = project_installed("DA0194") != 0;
  // A positive alternative that differs from the line quantity is a real choice, settled by the
  // user's key or by the preset answer. An equal or negative alternative is handled after this
  // block.
  if (ctx->alt_qty > 0 && ctx->alt_qty != ctx->line_qty) {
    bool opened = false;
    // The form is shown only with DA0194 and no preset. Otherwise the preset stands in for the key
    // pressed, so without DA0194 a preset of 0 yields the line quantity.
    if (ctx->preset_answer == 0 && da0194) {
      // The form belongs to another application context; the current one is saved here and
      // restored once the form is closed.
      fw::saveapp();
      fw::setapp("op", "prices");
      fw::openform("select_quantity");
      opened = true;
      char current[40], original[40];
      std::snprintf(current, sizeof current, "%-20.*f", ctx->qty_decimals, ctx->alt_qty);
      std::snprintf(original, sizeof original, "%-20.*f", ctx->qty_decimals, ctx->line_qty);
      fw::putfield("select_quantity", "current", current, "original", original, nullptr);
      fw::allowkey(kKeySelectAlt, 9, 0);
      fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
      fw::getkey(0);
    } else {
      *fw::Getgotkey() = ctx->preset_answer;
    }
    double qty;
    if (*fw::Getgotkey() == kKeySelectAlt) {
      qty = ctx->alt_qty;
      *stock_qty = ctx->alt_stock_qty;
      // With DA0194 a preset key prices the alternative silently: neither the flag nor alt_chosen
      // is set, so price_lookup still stores the new net price and discount. In the other cases
      // alt_chosen makes it leave both as they were.
      if (ctx->preset_answer == 0 || !da0194) {
        *flags += 1;
        ctx->alt_chosen = 1;
      }
    } else {
      qty = ctx->line_qty;
      *stock_qty = ctx->line_stock_qty;
    }
    fw::allowkey(0);
    if (opened) {
      fw::closform("select_quantity");
      fw::restapp();
    }
    return qty;
  }
  // A negative alternative is forced without asking. For example, -12 prices a quantity of 12
  // together with alt_stock_qty, and sets flag 1 but not alt_chosen.
  if (ctx->alt_qty < 0) {
    *stock_qty = ctx->alt_stock_qty;
    *flags += 1;
    return -ctx->alt_qty;
  }
  // Reached with a positive alternative only when it equals the line quantity. When repricing it
  // is still flagged, so a type '1' discount keeps the line's percentage.
  if (ctx->alt_qty > 0 && ctx->repricing != 0) *flags += 1;
  *stock_qty = ctx->line_stock_qty;
  return ctx->line_qty;
}

int discount_apply(PriceCtx* ctx, const DiscountRow* row, double* discount, double* net,
                   double* rate, char* op, int* flags, double line_discount) {
  double stock_qty = 0;
  // Comes first because it may set flag 1, which the type '1' case reads. The flags are added up
  // as bits: 1 alternative quantity, 2 measured by value, 4 by stock quantity, 8 by quantity in
  // the line's or the row's unit.
  const double qty = price_qty_choose(ctx, &stock_qty, flags);
  *rate = 1;
  std::strcpy(op, "*");
  const int pd = ctx->price_decimals;
  const double list = *ctx->pu_list;
  double measure;
  // Type '5' breaks go by the line's value, not its quantity: a list price of 4 per line unit
  // times 25 measures 100. This needs lu_list to be set already.
  if (row->type == '5') {
    measure = *ctx->lu_list * qty;
    *flags += 2;
  } else if (ctx->units_on != 0 && (Blank(row->unit, 6) || SameUnit(row->unit, ctx->stock_unit))) {
    measure = stock_qty;
    *flags += 4;
  } else if (ctx->units_on != 0 && SameUnit(row->unit, ctx->line_unit)) {
    measure = qty;
    *flags += 8;
  } else if (ctx->units_on != 0) {
    char unit[8];
    // Padded copies of six characters, because the row's unit field may not be padded the way the
    // conversion call is given its units elsewhere here.
    std::snprintf(unit, sizeof unit, "%-6.6s", row->unit);
    char line[8];
    std::snprintf(line, sizeof line, "%-6.6s", ctx->line_unit);
    if (unit_pair_factor(ctx->product, unit, ctx->stock_unit, line, rate, op, ctx->line_rate,
                         ctx->line_op, ctx->stock_row, ctx->purchase != 0 ? 2 : 1,
                         ctx->line_kind[0] == 'P' ? 2 : 1) == 0) {
      // The break cannot be measured without a conversion; price_lookup turns this 0 into -1.
      return 0;
    }
    char text[4];
    const int decimals = unit_qty_decimals(1, unit, text, "", ctx->qty_decimals);
    // The thresholds are in a third unit, so the line quantity is converted into it. *rate and op
    // stay set for converting the break value below.
    measure = rate_reverse(qty, decimals, *rate, op);
    *flags += 8;
  } else {
    measure = stock_qty;
    *flags += 4;
  }
  int n = 0;
  // Counts the breaks reached, relying on ascending thresholds. With thresholds 10, 50, 100 and a
  // measure of 60, the loop stops at 100 with n = 2 and values[1] applies. A measure equal to a
  // threshold reaches it, and n = 0 means no break was reached.
  while (n < 7) {
    const double t = row->thresholds[n], v = row->values[n];
    if ((t == 0 && v == 0) || t > measure) break;
    ++n;
  }
  const double value = n > 0 ? static_cast<double>(row->values[n - 1]) : 0;
  // The rate and operator that turn a break value into the price unit.
  double r = *rate;
  char o[4];
  std::snprintf(o, sizeof o, "%s", op);
  // A stock-quantity break has its value per stock unit. Inverting the line operator makes the
  // reversing step of rate_reverse_apply run forwards, from stock unit to line unit, before the
  // price-unit rate is applied. The work is done on a copy so that the context's operator is not
  // changed.
  if ((*flags & 4) != 0) {
    r = ctx->line_rate;
    std::snprintf(o, sizeof o, "%.1s", ctx->line_op);
    method_reverse(o);
  }
  switch (row->type) {
    case '1': {
      // A percentage added to the list price, so reductions are negative: list 200 with -10 gives
      // 200 - 20 = 180. Under flag 1 the discount the line already had replaces the break value.
      const double pct = (*flags & 1) != 0 ? line_discount : value;
      *discount = pct;
      *net = list + fw::veskround(list * pct / 100, pd, 0);
      break;
    }
    case '2': {
      // An amount per unit, converted to the price unit and added to the list price. It is marked
      // by 'Y' and reported in the net price, with the discount itself at 0.
      const double amount =
          n == 0 ? 0 : rate_reverse_apply(value, pd, r, o, *ctx->pu_rate, ctx->pu_op);
      *net = list + amount;
      *ctx->disc_kind = 'Y';
      *discount = 0;
      break;
    }
    // The break value is itself the net price. Below the first break the list price stands, but
    // the VAT indicator is taken from the row either way. *discount keeps the caller's value.
    case '3':
      *net = n == 0 ? list : rate_reverse_apply(value, pd, r, o, *ctx->pu_rate, ctx->pu_op);
      *ctx->vat_incl = row->vat_incl[0];
      break;
    case '5': {
      *discount = value;
      // The value is a percentage of the list price, as in type '1'; only the measure for the
      // breaks differs.
      const double amount = qty != 0 ? fw::veskround(list * value / 100, pd, 0) : 0;
      *net = list + amount;
      *ctx->disc_kind = ' ';
      break;
    }
    // Other types leave *discount and *net as the caller set them and still count as success.
    default:
      break;
  }
  return 1;
}

void price_amounts_derive(const char* price_unit, const char* stock_unit, double* su_list,
                          double* su_net, double* su_disc, double list, double net,
                          double discount, double* lu_list, double* lu_net, double* lu_disc,
                          int decimals, double line_rate, const char* line_op, double pu_rate,
                          const char* pu_op, char disc_kind) {
  // A rate of 0 is treated as no conversion, like 1, so the values are copied without rounding.
  if (pu_rate == 0 || pu_rate == 1) {
    *lu_list = list;
    *lu_net = net;
    *lu_disc = discount;
  } else {
    *lu_list = rate_reverse(list, decimals, pu_rate, pu_op);
    *lu_net = rate_reverse(net, decimals, pu_rate, pu_op);
    *lu_disc = *lu_net != 0 && *lu_net != *lu_list && disc_kind == 'Y'
                   ? rate_reverse(discount, decimals, pu_rate, pu_op)
                   : discount;
  }
  // The stock-unit values go through the line unit, hence the line rate on the results above. When
  // the price unit is already the stock unit, or either is blank, the price-unit values are copied
  // instead, which avoids rounding there and back. A discount is converted only when it is an
  // amount ('Y') and net and list differ; a percentage is the same in each unit.
  if (!Blank(price_unit, 6) && !Blank(stock_unit, 6) && !SameUnit(price_unit, stock_unit)) {
    const double l = *lu_list, n = *lu_net, d = *lu_disc;
    *su_list = rate_reverse(l, decimals, line_rate, line_op);
    *su_net = rate_reverse(n, decimals, line_rate, line_op);
    *su_disc = *su_net != 0 && *su_net != *su_list && disc_kind == 'Y'
                   ? rate_reverse(d, decimals, line_rate, line_op)
                   : d;
  } else {
    *su_list = list;
    *su_net = net;
    *su_disc = discount;
  }
}

int price_lookup(PriceCtx* c) {
  // Kept before anything is written: the context's pointers lead into the caller's line, and the
  // steps below overwrite these values but later need the originals.
  const double entry_net = *c->pu_net;
  const double line_discount = *c->su_disc;
  const char entry_kind = *c->disc_kind;
  const char entry_vat = *c->vat_incl;
  *c->disc_kind = ' ';
  char unit_product[24];
  // The product key for unit conversions: built from the stock row for a stock product line,
  // otherwise two blanks followed by the product code.
  if (c->line_kind[0] == 'P' && c->stock_row != nullptr) {
    stock_product_key(c->stock_row, unit_product);
  } else {
    std::snprintf(unit_product, sizeof unit_product, "  %.20s", c->product);
  }
  const int type = c->purchase != 0 ? 2 : 1;
  const int options = c->line_kind[0] == 'P' ? 2 : 1;
  // Finds the rate and operator between two units for this line; false when there is no
  // conversion, which ends the lookup with -1.
  const auto pair = [&](char* from, const char* to, double* rate, char* op) {
    char target[8];
    std::snprintf(target, sizeof target, "%-6.6s", to);
    return unit_pair_factor(unit_product, from, c->stock_unit, target, rate, op, c->line_rate,
                            c->line_op, c->stock_row, type, options) != 0;
  };
  if (Blank(c->price_unit, 6)) SetText(c->price_unit, 7, c->stock_unit);
  // Remembers the unit in which *pu_list is expressed, so that the list price can be converted if
  // a later price brings another unit.
  char before[8];
  std::snprintf(before, sizeof before, "%s", c->price_unit);
  int result = 0;
  double work_net = *c->pu_net;
  PriceListRow row{}, r;
  // A later hit replaces an earlier one and a miss changes nothing, so the order of the calls sets
  // the priority: dated over undated, then the account's own rows over the general ones.
  const auto take = [&](int found, int code) {
    if (found != 0) {
      row = r;
      result = code;
    }
  };
  const char* blank = "";
  char* india = c->india_value;
  // Skipped when repricing after the alternative quantity was chosen, so the line keeps its list
  // price.
  if (c->main_stage != 0 && !(c->repricing != 0 && c->alt_chosen != 0)) {
    if (c->account_list_prices == 0) {
      take(list_price_read(c->purchase, c->price_list, c->product, blank, &r, india), 2);
      take(list_price_read_dated(c->purchase, c->price_list, c->product, blank, &r,
                                 c->price_date, india),
           2);
    }
    // A purchase reads the supplier's rows here as well as the general ones. A sale reads the
    // customer's rows here only when account_list_prices is set, and then not the general ones;
    // otherwise they come after the discounts.
    if (c->account_list_prices != 0 || c->purchase != 0) {
      take(list_price_read(c->purchase, c->price_list, c->product, c->account, &r, india), 2);
      take(list_price_read_dated(c->purchase, c->price_list, c->product, c->account, &r,
                                 c->price_date, india),
           2);
    }
    if (result == 2) {
      *c->pu_list = work_net = row.price;
      *c->vat_incl = row.vat_incl;
      SetText(c->price_unit, 7, Blank(row.unit, 6) ? c->stock_unit : Trim(row.unit, 6).c_str());
    }
    if (Blank(c->price_unit, 6)) SetText(c->price_unit, 7, c->stock_unit);
    // Taken again because *pu_list may now be in the unit of the row just found.
    std::snprintf(before, sizeof before, "%s", c->price_unit);
    if (c->units_on != 0) {
      // The rate and the line-unit list price must be ready before the discount matrix:
      // discount_apply measures type '5' by lu_list and converts break values with pu_rate.
      if (!pair(c->price_unit, c->line_unit, c->pu_rate, c->pu_op)) return -1;
      *c->lu_list = rate_reverse(*c->pu_list, c->price_decimals, *c->pu_rate, c->pu_op);
      *c->su_list = rate_reverse(*c->lu_list, c->price_decimals, c->line_rate, c->line_op);
    } else {
      SetText(c->price_unit, 7, c->stock_unit);
      *c->pu_rate = 1;
      SetText(c->pu_op, 2, "*");
      c->line_rate = 1;
      SetText(c->line_op, 2, "*");
      *c->lu_list = *c->su_list = *c->pu_list;
    }
  }
  // The discount matrix.
  bool applied = false;
  double disc_found = 0;
  DiscountRow drow{};
  int flags = 0;
  double measure_rate = 1;
  char measure_op[4] = "*";
  // Needs a positive line quantity. A line repriced with an alternative quantity that had no
  // discount before is not given one now.
  if (c->line_qty > 0 && using_da0514() == 0 &&
      !(c->repricing == 1 && line_discount == 0 && c->alt_qty > 0)) {
    const char* a = c->account_disc;
    const char* p = c->product_disc;
    const char* l = c->price_list;
    // From most to least specific: account, product and list codes together first, then pairs and
    // single codes. The first accepted row ends the search, even if its type is then not applied.
    const char* tries[7][3] = {{a, p, l},         {a, p, blank},     {a, blank, l},
                               {a, blank, blank}, {blank, p, l},     {blank, p, blank},
                               {blank, blank, l}};
    const bool check = syskey_yes("OPCHECKPRC", "00") != 0;
    bool accepted = false;
    for (const auto& t : tries) {
      if (discount_row_read(c->purchase, t[0], t[1], t[2], &drow) == 0) continue;
      // With the check on, a row tied to a list counts only if that list has the product;
      // otherwise the search goes on to the next, wider key.
      if (Blank(t[2], 3) || !check || price_list_has_product(t[2], c->check_product) != 0) {
        accepted = true;
        break;
      }
    }
    if (accepted) {
      // Type '4' on a line repriced with an alternative quantity keeps the line's own net price
      // and discount kind. `applied` stays false, so no break table is shown.
      if (drow.type == '4' && c->repricing == 1 && c->alt_qty > 0) {
        disc_found = line_discount;
        work_net = *c->su_net;
        *c->disc_kind = entry_kind;
      } else if (drow.type != '4' && drow.type != '6' && drow.type != '7') {
        if (discount_apply(c, &drow, &disc_found, &work_net, &measure_rate, measure_op, &flags,
                           line_discount) == 0) {
          return -1;
        }
        applied = true;
      }
    }
  }
  // Account-specific prices and the second list.
  if (c->main_stage != 0 || c->repricing != 0) {
    bool found = false;
    // As with `take`, the last hit wins: the second list beats the account's price on the main
    // list, and on the second list the account's own price beats the general one.
    const auto over = [&](int f) {
      if (f != 0) {
        row = r;
        result = 4;
        found = true;
      }
    };
    // With account_list_prices set, or for a purchase, these rows were already read in the main
    // stage.
    if (c->purchase == 0 && c->account_list_prices == 0) {
      over(list_price_read(0, c->price_list, c->product, c->account, &r, india));
      over(list_price_read_dated(0, c->price_list, c->product, c->account, &r, c->price_date,
                                 india));
    }
    if (!Blank(c->second_list, 3)) {
      over(list_price_read(c->purchase, c->second_list, c->product, blank, &r, india));
      over(list_price_read_dated(c->purchase, c->second_list, c->product, blank, &r,
                                 c->price_date, india));
      over(list_price_read(c->purchase, c->second_list, c->product, c->account, &r, india));
      over(list_price_read_dated(c->purchase, c->second_list, c->product, c->account, &r,
                                 c->price_date, india));
    }
    if (found) {
      // The alternative quantity was chosen while repricing, so the line's net price, price unit
      // and VAT indicator are kept.
      if (c->alt_chosen != 0 && c->repricing != 0 && ((flags & 1) != 0 || flags == 0)) {
        work_net = entry_net;
      } else {
        work_net = row.price;
        *c->disc_kind = ' ';
        SetText(c->price_unit, 7, Trim(row.unit, 6).c_str());
        *c->vat_incl = row.vat_incl;
      }
      // The price found is final: a matrix discount worked out above is dropped, and the break
      // display is closed at the end.
      disc_found = 0;
      applied = false;
    }
  }
  // A main-list price alone replaces the net price below but leaves the discount and its kind as
  // they were on entry. A chosen alternative quantity leaves the net price too.
  if ((applied || result == 4) && c->alt_chosen == 0) {
    *c->pu_disc = disc_found;
  } else {
    *c->disc_kind = entry_kind;
  }
  if ((applied || result == 4 || result == 2) && c->alt_chosen == 0) *c->pu_net = work_net;
  // Warns only when the line had an indicator on entry and a price or discount row changed it; the
  // new value stays in force.
  if (entry_vat != ' ' && entry_vat != '\0' && entry_vat != *c->vat_incl &&
      project_installed("DA0194") != 0 && c->vat_warning != 0) {
    const char old_text[2] = {entry_vat, '\0'};
    const char new_text[2] = {*c->vat_incl, '\0'};
    fw::fpopmsg("vat_code_change", old_text, new_text, nullptr);
  }
  if (c->units_on != 0) {
    if (Blank(c->price_unit, 6)) SetText(c->price_unit, 7, c->stock_unit);
    // Worked out again because an account or second-list price may have changed the price unit
    // since the main stage.
    if (!pair(c->price_unit, c->line_unit, c->pu_rate, c->pu_op)) return -1;
    // The net price came with the new unit, but *pu_list is still in the old one. From the stock
    // unit it goes through the line unit in two steps, from the line unit in one, and from a third
    // unit by a rate of its own.
    if (!SameUnit(c->price_unit, before)) {
      if (SameUnit(before, c->stock_unit)) {
        *c->pu_list = rate_apply_two(*c->pu_list, c->qty_decimals, c->line_rate, c->line_op,
                                     *c->pu_rate, c->pu_op);
      } else if (SameUnit(before, c->line_unit)) {
        *c->pu_list = rate_apply(*c->pu_list, c->qty_decimals, *c->pu_rate, c->pu_op);
      } else {
        double rate = 0;
        char op[4] = {};
        if (!pair(c->price_unit, before, &rate, op)) return -1;
        *c->pu_list = rate_apply(*c->pu_list, c->qty_decimals, rate, op);
      }
    }
    price_amounts_derive(c->price_unit, c->stock_unit, c->su_list, c->su_net, c->su_disc,
                         *c->pu_list, *c->pu_net, *c->pu_disc, c->lu_list, c->lu_net, c->lu_disc,
                         c->price_decimals, c->line_rate, c->line_op, *c->pu_rate, c->pu_op,
                         *c->disc_kind);
    // Restates the price in the line unit. This has to follow the derivation, which fills the
    // line-unit values copied here.
    if (c->keep_price_unit == 0) {
      SetText(c->price_unit, 7, c->line_unit);
      *c->pu_rate = 1;
      SetText(c->pu_op, 2, "*");
      *c->pu_list = *c->lu_list;
      *c->pu_net = *c->lu_net;
      *c->pu_disc = *c->lu_disc;
    }
  } else {
    // Without units there is a single unit, so the three triples are made equal and the rate is 1.
    SetText(c->price_unit, 7, c->line_unit);
    *c->pu_rate = 1;
    SetText(c->pu_op, 2, "*");
    *c->lu_list = *c->su_list = *c->pu_list;
    *c->lu_net = *c->su_net = *c->pu_net;
    *c->lu_disc = *c->su_disc = *c->pu_disc;
  }
  if (applied) {
    // Passes the raw row with the flags and measure rate, so the display can show the breaks in
    // the unit they were measured in. Without an applied row the display is closed, so an earlier
    // line's breaks do not stay up.
    disc_display_setup(reinterpret_cast<const char*>(&drow), flags, measure_rate, measure_op,
                       c->qty_decimals, c->price_decimals);
  } else {
    disc_display_close();
  }
  // Comes last so that the zeros override the prices found above. The result code is not changed,
  // so a found price is still reported as 2 or 4.
  if (using_da0432() != 0 && !Blank(c->account, 8)) {
    // A customer with a location is priced at zero.
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%.8s", c->account);
    char ext[23];
    if (file_read(kCustomerLocation, 1, 'D', 1, key, 0, ext, 0) != 0 && !Blank(ext + 12, 10)) {
      for (double* v : {c->pu_list, c->pu_net, c->pu_disc, c->lu_list, c->lu_net, c->lu_disc,
                        c->su_list, c->su_net, c->su_disc}) {
        *v = 0;
      }
    }
  }
  return result;
}

}  // namespace tp
