/*
 * Splits sales and purchase line amounts into net, VAT, a second tax and excise, and works out
 * margins, stock costs, order totals and pack counts from raw fixed-layout rows. A line's codes
 * are turned into rates, the amount is split and rounded, and the gross functions write the parts
 * back before passing them on to the fiscal taxes of legal paper. Purchase lines take their
 * inclusive flag and net from one shared header record, which callers fill beforehand and read
 * afterwards. Sales taxes are also rounded to a minimum currency unit, whose value and last order
 * and customer stay cached until min_unit_reset.
 */
#include "foundation/line_tax.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "maintenance/excise.h"
#include "salesdocs/legal_paper.h"
#include "salesdocs/legal_paper_tax.h"
#include "salesdocs/sales_tax.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Sales-order line.
constexpr int kLnOrder = 0;        // 10
constexpr int kLnType = 16;        // 'b' bonus, 'C' cancelled
constexpr int kLnQty3 = 202;
constexpr int kLnQty2 = 210;
constexpr int kLnQty1 = 218;
constexpr int kLnTotal = 234;      // line total for the margin
constexpr int kLnNet = 250;
constexpr int kLnMargin = 258;
constexpr int kLnCost = 266;
constexpr int kLnInclusive = 437;  // 'Y'
constexpr int kLnVat = 443;
constexpr int kLnVatRate = 451;
// Three price bases follow each other eight bytes apart, at 507, 515 and 523, just before the
// multiplier.
constexpr int kLnBase1 = 507;
constexpr int kLnMultiplier = 531;
constexpr int kLnVatCode = 700;
constexpr int kLnTaxCode = 704;
constexpr int kLnTax = 708;
constexpr int kLnTaxRate = 716;
constexpr int kLnBonus = 732;  // 'B'

// Order header, customer, document, item and excise record.
constexpr int kHeaderLength = 1542;
constexpr int kHeaderCustomer = 22;
constexpr int kCustomerLength = 2048;  // at least the customer table's row
constexpr int kCustomerRoundFlag = 652;
constexpr int kCustomerExcise = 142;  // code (3), inclusive at +4, exempt at +6
constexpr int kDocOperation = 71;
constexpr int kDocTax = 91;
constexpr int kDocTaxBack = 99;
constexpr int kItemExcise = 154;
constexpr int kItemSecondBase = 232;
constexpr int kExInclusive = 15;
constexpr int kExExempt = 17;
constexpr int kExAmount = 23;
constexpr int kExRate = 31;
constexpr int kExCode = 11;
constexpr int kExNet = 39;
constexpr int kExUnitValue = 47;

// Purchase-order line.
constexpr int kPoQty = 200;
constexpr int kPoVat = 401;
constexpr int kPoVatRate = 409;
constexpr int kPoBaseQty = 433;   // price base of a line with a quantity
constexpr int kPoBaseNoQty = 441; // price base of a line without one
constexpr int kPoMultiplier = 457;
constexpr int kPoVatCode = 642;
constexpr int kPoTaxCode = 646;
constexpr int kPoTax = 650;
constexpr int kPoTaxRate = 658;
constexpr int kPoDocOperation = 75;

// Legal-paper header row: price-basis bits, state of delivery and the flag
// that reduces the ICMS base to the state's percentage.
constexpr int kLpPriceBits = 294;
constexpr int kLpState = 69;
constexpr int kLpIcmsFlag = 300;
constexpr int kLpStateType = 7;
constexpr int kLpStateIcmsBase = 121;

// Many of these offsets are odd, so values are copied bytewise; a cast pointer would be
// misaligned.
double GetD(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
void PutD(char* row, int offset, double v) { std::memcpy(row + offset, &v, sizeof v); }
int GetI(const char* row, int offset) {
  int v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

// Trailing blanks are removed so that a blank code tests as empty, which the callers use to tell
// whether a second tax applies.
std::string Text(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

double R(double value, int decimals) { return fw::veskround(value, decimals); }

bool LegalPaper() { return legal_paper_type() != 0; }

// An empty or unknown code gives rate 0, with no fallback to a default code as in
// vat_rate_or_default.
double CodeRate(const std::string& code) {
  double rate = 0;
  if (code.empty() || !vat_code_rate(code.c_str(), &rate, 0)) return 0;
  return rate;
}

// The customer's excise of `amount`: 0 when exempt, inclusive or exclusive
// by its flags.
double CustomerExcise(double amount, const char* customer, int decimals) {
  if (customer == nullptr) return 0;
  if (customer[kCustomerExcise + 6] == 'Y') return 0;
  const double rate = excise_rate(Text(customer, kCustomerExcise, 3).c_str());
  const char inclusive = customer[kCustomerExcise + 4];
  // An inclusive rate is taken out of the amount, an exclusive one is applied on top: at 10
  // percent, 110 holds an excise of 10 when inclusive and bears 11 when exclusive.
  if (inclusive == 'Y' || inclusive == 'y') return R(rate / (100 + rate) * amount, decimals);
  return R(rate / 100 * amount, decimals);
}

// The minimum unit cache.
double g_unit = -1;
int g_unit_decimals = 0;
std::string g_order;
std::string g_customer;
bool g_applies = false;

void ReadUnit() {
  // The value -1 marks the unit as not yet read. After the first call the system key is not read
  // again until the cache is reset.
  if (g_unit != -1) return;
  g_unit = syskey_real("CEMINUNIT", "00");
  // The decimals are counted from the key's text, because the number alone cannot tell "0.50" (two
  // decimals) from "0.5" (one).
  const std::string text = syskey_val("CEMINUNIT", "00");
  const size_t dot = text.find('.');
  g_unit_decimals = 0;
  if (dot != std::string::npos) {
    for (size_t i = dot + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      ++g_unit_decimals;
    }
  }
}

// Rounding applies only to a customer whose row can be read and whose flag field is blank. The
// answer is kept for the last customer, so successive calls for the same one cost no further read.
void CustomerApplies(const std::string& customer) {
  if (customer == g_customer) return;
  g_customer = customer;
  std::vector<char> row(kCustomerLength + 1);
  char key[16];
  std::snprintf(key, sizeof key, "%-8.8s", customer.c_str());
  g_applies = file_read(kCustomerTable, 1, 'D', 1, key, 0, row.data(), 0) == 1 &&
              Text(row.data(), kCustomerRoundFlag, 2).empty();
  *fw::Geterrcode() = 0;
}

// The ICMS base of a legal-paper line: the amount, or, when the header's
// flag asks for it, the state's ICMS base percentage of it. A state row that
// cannot be read pops up "invalid_icms_value" and leaves the full amount.
double IcmsBase(double amount, const char* lp_record, int decimals) {
  if (lp_record == nullptr || std::toupper(static_cast<unsigned char>(lp_record[kLpIcmsFlag])) != 'Y') {
    return amount;
  }
  // The row buffer takes its size from the table itself, with one byte over.
  std::vector<char> state(static_cast<size_t>(lp_length(kLpStateType)) + 1);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", Text(lp_record, kLpState, 3).c_str());
  if (!lp_read(1, 0, key, 0, state.data(), kLpStateType)) {
    fw::fpopmsg("invalid_icms_value", nullptr);
    return amount;
  }
  // A state percentage of 70 turns an amount of 200 into a base of 140.
  return R(GetD(state.data(), kLpStateIcmsBase) / 100 * amount, decimals);
}

// The fiscal taxes of a legal-paper line (lp_tax_amounts) on `base`.
int LineFiscalTaxes(const char* document, double amount, double base, double vat, double net,
                    int decimals) {
  // These are fresh for each call, so nothing carries over from one line to the next, and the
  // caller sees only the return value.
  double first_tax = 0;
  double second_tax = 0;
  double previous_amount = 0;
  double previous_value = 0;
  char previous1[8] = {};
  char previous2[8] = {};
  return lp_tax_amounts(Text(document, 0, 1).c_str(), 0, 0, &first_tax, &second_tax, base, vat,
                        "N", &net, "", "", amount, &previous_amount, previous1, previous2,
                        &previous_value, decimals);
}

// The record outlives each call, so a caller moving to another purchase line must set the
// inclusive flag and the net first, or those of the previous line are used.
PoLineHeader g_po_header;

}  // namespace

PoLineHeader& po_line_header() { return g_po_header; }

// Call this after the system key, an order's customer or a customer's rounding flag changes; until
// then the cached answers stay in force. The unit's decimals need no clearing, as the next read
// counts them afresh.
void min_unit_reset() {
  g_unit = -1;
  g_order.clear();
  g_customer.clear();
  g_applies = false;
}

// The amount comes back unchanged when the unit is zero or negative, or when the customer is not
// subject to rounding. `key` is an order number or a customer code according to `table`; with
// another table the answer of the last lookup stands.
double min_unit_round(double amount, int table, const char* key) {
  ReadUnit();
  if (g_unit <= 0) return amount;
  const std::string k = key != nullptr ? key : "";
  // The order is compared with the last one, so the lines of one order read its header only once.
  if (table == kOrderHeaderTable && k != g_order) {
    g_order = k;
    std::vector<char> header(kHeaderLength + 1);
    char order[16];
    std::snprintf(order, sizeof order, "%-10.10s", k.c_str());
    if (file_read(kOrderHeaderTable, 1, 'D', 1, order, 0, header.data(), 0) == 1) {
      CustomerApplies(Text(header.data(), kHeaderCustomer, 8));
    } else {
      // Without a readable header the customer is unknown: rounding is switched off, and the
      // cached customer is cleared so that the next one is looked up again.
      g_customer.clear();
      g_applies = false;
    }
    *fw::Geterrcode() = 0;
  } else if (table == kCustomerTable) {
    CustomerApplies(k);
  }
  if (!g_applies) return amount;
  // Half a unit is added away from zero before truncating, so positive and negative amounts round
  // alike. With a unit of 0.05, 1.23 becomes 1.255, which is 25.1 units, cut to 25, giving 1.25;
  // -1.23 gives -1.25.
  const double shifted = amount < 0 ? amount - g_unit / 2 : amount + g_unit / 2;
  // The quotient is rounded to 9 decimals first: 0.25 + 0.05 over 0.10 is
  // 2.9999999999999996 in binary and would lose a whole unit.
  const double units = std::trunc(R(shifted / g_unit, 9));
  // Multiplying back can leave a binary residue, so the result is rounded to the decimals written
  // in the key.
  return R(units * g_unit, g_unit_decimals);
}

// `code_out` receives the code as given, cut to three characters, even when the rate comes from
// the default code. Callers cannot tell from it that the fallback was used.
double vat_rate_or_default(char* code_out, const char* code) {
  const std::string given = code != nullptr ? code : "";
  if (code_out != nullptr) std::snprintf(code_out, 4, "%s", given.c_str());
  double rate = 0;
  std::string c = given;
  while (!c.empty() && c.back() == ' ') c.pop_back();
  // A known code with a rate of 0 returns 0 here; only a blank or unknown code goes on to the
  // default.
  if (!c.empty() && vat_code_rate(c.c_str(), &rate, 0)) return rate;
  const std::string fallback = std::string(syskey_val("OPVATCODE", "00")).substr(0, 3);
  return CodeRate(fallback);
}

// Returns the VAT and second tax together. It is not a pure calculation: a line with a second tax
// code has its stored net replaced.
double order_line_vat(double amount, char* line, int decimals, const char* customer) {
  // With this feature the stored taxes are returned as they are, without recalculation or
  // minimum-unit rounding.
  if (using_da0263()) return GetD(line, kLnVat) + GetD(line, kLnTax);
  const double rate = vat_rate_or_default(nullptr, Text(line, kLnVatCode, 4).c_str());
  if (using_india() && customer != nullptr) {
    char excise[80];
    const std::string code = Text(customer, kCustomerExcise, 3);
    if (excise_code_read(code.c_str(), excise, 0) && customer[kCustomerExcise + 4] == 'N' &&
        customer[kCustomerExcise + 6] != 'Y') {
      // An excise the price does not include becomes part of the taxed amount: at 10 percent, 100
      // becomes 110 and the VAT below is worked out on 110.
      amount += R(excise_rate(code.c_str()) / 100 * amount, decimals);
    }
  }
  const std::string second_code = Text(line, kLnTaxCode, 4);
  const double second = second_code.empty() ? 0 : CodeRate(second_code);
  double net = GetD(line, kLnNet);
  if (!second_code.empty()) {
    // Both rates are taken out together. With 20 and 5 percent, 125 holds 25 of tax and leaves a
    // net of 100.
    net = amount - R((rate + second) / (100 + rate + second) * amount, decimals);
    PutD(line, kLnNet, net);
  }
  double vat;
  double tax;
  if (line[kLnInclusive] == 'Y') {
    // With a second code both taxes are taken on the common net, so they fit the split above: 20
    // and 5 on a net of 100. Without one, the VAT is taken directly out of the amount: at 20
    // percent, 120 holds 20.
    vat = !second_code.empty() ? R(rate / 100 * net, decimals)
                               : R(rate / (100 + rate) * amount, decimals);
    tax = R(second / 100 * net, decimals);
  } else {
    vat = R(rate / 100 * amount, decimals);
    tax = R(second / 100 * amount, decimals);
  }
  double result = vat + tax;
  // Legal paper uses the taxes already stored in the line, so they must be up to date before the
  // call. The sum just calculated is dropped, but a net rewritten above stays.
  if (LegalPaper()) result = R(GetD(line, kLnVat), decimals) + R(GetD(line, kLnTax), decimals);
  return min_unit_round(result, kOrderHeaderTable, Text(line, kLnOrder, 10).c_str());
}

// Stores the VAT rate, VAT, second tax and net in the line. The result is -1 with the line
// untouched when the feature below is on, 0 without legal paper, and otherwise that of the fiscal
// tax calculation. `document` is read under legal paper and must then be given.
int lp_gross_line(double amount, char* line, int decimals, const char* document,
                  const char* lp_record, const char* item) {
  if (using_da0263()) return -1;
  const std::string order = Text(line, kLnOrder, 10);
  const double rate = CodeRate(Text(line, kLnVatCode, 4));
  PutD(line, kLnVatRate, rate);
  const bool lp = LegalPaper();
  const bool gross = lp && syskey_yes("LPGROSCALC", "00");
  if (gross) {
    // The price base the header's price-basis bits choose.
    const int bits = lp_record != nullptr ? GetI(lp_record, kLpPriceBits) : 0;
    // Bit 2 wins over bit 1, and bit 1 over bit 4; bit 2 and no bits at all both mean the first
    // base. Bits of 5 therefore choose offset 515, and bits of 6 choose 507.
    int base = kLnBase1;
    if ((bits & 2) == 0 && (bits & 1) != 0) {
      base = kLnBase1 + 8;
    } else if ((bits & 2) == 0 && (bits & 4) != 0) {
      base = kLnBase1 + 16;
    }
    // From here on this product replaces the amount passed in, for the fiscal taxes at the end as
    // well.
    amount = GetD(line, base) * GetD(line, kLnMultiplier);
  }
  const bool india = using_india() != 0;
  const double item_excise = india && item != nullptr ? GetD(item, kItemExcise) : 0;
  // Under legal paper only operations whose code starts with "1" carry these taxes. For the others
  // both are zeroed, and the stored net is left alone.
  if (lp && Text(document, kDocOperation, 1) != "1") {
    PutD(line, kLnVat, 0);
    PutD(line, kLnTax, 0);
  } else {
    const std::string second_code = Text(line, kLnTaxCode, 4);
    const bool has_second = !second_code.empty();
    double second = 0;
    double net = GetD(line, kLnNet);
    if (has_second) {
      second = CodeRate(second_code);
      PutD(line, kLnTaxRate, second);
      net = amount - R((rate + second) / (100 + rate + second) * amount, decimals);
    }
    const bool inclusive = line[kLnInclusive] == 'Y';
    double vat;
    if (inclusive) {
      vat = has_second ? R(rate / 100 * net, decimals) : R(rate / (100 + rate) * amount, decimals);
      // The VAT is rounded to the minimum unit before the net is derived, so the two still add up
      // to the amount. With 10.00 at 20 percent and a unit of 0.05, the VAT 1.67 becomes 1.65 and
      // the net 8.35, without excise.
      vat = min_unit_round(vat, kOrderHeaderTable, order.c_str());
      if (gross) {
        net -= vat;
      } else if (!has_second) {
        net = amount - vat - item_excise;
      }
    } else {
      if (!gross) net = amount - item_excise;
      vat = min_unit_round(R(rate / 100 * amount, decimals), kOrderHeaderTable, order.c_str());
    }
    PutD(line, kLnVat, vat);
    if (has_second) {
      // The second tax is normally taken on the net of an inclusive line or the amount of an
      // exclusive one. The two features replace that base, the first by a quantity times the
      // item's unit base, the second by the VAT just found; the first wins when both are on.
      double base = inclusive ? net : amount;
      if (using_da0483()) {
        double qty = 0;
        // The first quantity above zero counts, tried in this order. When none is, the base and so
        // the second tax are 0.
        for (int at : {kLnQty1, kLnQty2, kLnQty3}) {
          if (GetD(line, at) > 0) {
            qty = GetD(line, at);
            break;
          }
        }
        base = qty * (item != nullptr ? GetD(item, kItemSecondBase) : 0);
      } else if (using_da0691()) {
        base = vat;
      }
      PutD(line, kLnTax,
           min_unit_round(R(second / 100 * base, decimals), kOrderHeaderTable, order.c_str()));
      // The split for an inclusive line with two taxes has not yet taken out the item's excise. It
      // comes off only now, because the second tax above may use the net that still includes it.
      if (india && inclusive) net -= item_excise;
    }
    PutD(line, kLnNet, net);
  }
  if (!lp) return 0;
  // VAT and net are read back from the line, so the zeros stored for other operations are what the
  // calculation receives.
  return LineFiscalTaxes(document, amount, IcmsBase(amount, lp_record, decimals),
                         GetD(line, kLnVat), GetD(line, kLnNet), decimals);
}

// Outside legal paper only the VAT is returned, without the second tax; under legal paper it is
// the sum of both stored taxes. The line itself is not changed, but the shared header's net is,
// whenever the line has a second tax code.
double po_line_vat(double amount, char* line, int decimals) {
  const double rate = CodeRate(Text(line, kPoVatCode, 4));
  const std::string second_code = Text(line, kPoTaxCode, 4);
  PoLineHeader& header = po_line_header();
  if (!second_code.empty()) {
    const double second = CodeRate(second_code);
    header.net = amount - R((rate + second) / (100 + rate + second) * amount, decimals);
  }
  if (LegalPaper()) return R(GetD(line, kPoVat), decimals) + R(GetD(line, kPoTax), decimals);
  if (header.inclusive != 'Y') return R(rate / 100 * amount, decimals);
  if (!second_code.empty()) return R(rate / 100 * header.net, decimals);
  return R(rate / (100 + rate) * amount, decimals);
}

// The purchase counterpart of lp_gross_line, with the same return values. The net goes to the
// shared header instead of the line, and no minimum-unit rounding takes place.
int lp_gross_po_line(double amount, char* line, int decimals, const char* document,
                     const char* lp_record, char* excise) {
  if (using_da0263()) return -1;
  PoLineHeader& header = po_line_header();
  const double rate = CodeRate(Text(line, kPoVatCode, 4));
  PutD(line, kPoVatRate, rate);
  const bool lp = LegalPaper();
  const bool gross = lp && syskey_yes("LPGROSCALC", "00");
  if (gross) {
    // The quantity is rounded to 6 decimals before the test, so a residue such as 0.0000001 counts
    // as no quantity.
    const int base = R(GetD(line, kPoQty), 6) == 0 ? kPoBaseNoQty : kPoBaseQty;
    amount = GetD(line, base) * GetD(line, kPoMultiplier);
  }
  // Under India the excise record is worked out for the line; an excise
  // the amount does not include is added to it.
  double line_excise_amount = 0;
  if (using_india() && excise != nullptr) {
    PutD(excise, kExNet, header.net);
    // The rate has to be in the record before line_excise runs, as that function takes it and the
    // flags from there and leaves the amount for the line below.
    PutD(excise, kExRate, excise_rate(Text(excise, kExCode, 3).c_str()));
    line_excise(excise, amount, decimals);
    line_excise_amount = GetD(excise, kExAmount);
    if (excise[kExInclusive] != 'Y') amount += line_excise_amount;
  }
  if (lp && Text(document, kPoDocOperation, 1) != "1") {
    PutD(line, kPoVat, 0);
    PutD(line, kPoTax, 0);
  } else {
    const std::string second_code = Text(line, kPoTaxCode, 4);
    const bool has_second = !second_code.empty();
    double second = 0;
    double net = header.net;
    if (has_second) {
      second = CodeRate(second_code);
      PutD(line, kPoTaxRate, second);
      net = amount - R((rate + second) / (100 + rate + second) * amount, decimals);
    }
    const bool inclusive = header.inclusive == 'Y';
    double vat;
    if (inclusive) {
      vat = has_second ? R(rate / 100 * net, decimals) : R(rate / (100 + rate) * amount, decimals);
      if (gross) {
        net -= vat;
      } else if (!has_second) {
        // The excise inside the amount comes off along with the VAT. On an exclusive line of 100
        // with 10 of added excise, the amount is 110, the VAT at 20 percent is 22, and the net
        // returns to 100.
        net = amount - vat - line_excise_amount;
      }
    } else {
      if (!gross) net = amount - line_excise_amount;
      vat = R(rate / 100 * amount, decimals);
    }
    PutD(line, kPoVat, vat);
    if (has_second) {
      double base = inclusive ? net : amount;
      if (using_da0483()) {
        // Without an excise record the unit value counts as 0, and so does the second tax.
        base = (excise != nullptr ? GetD(excise, kExUnitValue) : 0) * GetD(line, kPoQty);
      } else if (using_da0691()) {
        base = vat;
      }
      PutD(line, kPoTax, R(second / 100 * base, decimals));
      if (using_india() && inclusive) net -= line_excise_amount;
    }
    // The net is passed on only here, so for operations without these taxes the header keeps the
    // net the caller set.
    header.net = net;
  }
  if (!lp) return 0;
  return LineFiscalTaxes(document, amount, IcmsBase(amount, lp_record, decimals),
                         GetD(line, kPoVat), header.net, decimals);
}

void line_excise(char* record, double amount, int decimals) {
  const double rate = GetD(record, kExRate);
  double excise;
  if (record[kExExempt] == 'Y' || record[kExExempt] == 'y') {
    excise = 0;
  } else if (record[kExInclusive] == 'Y') {
    excise = R(rate / (100 + rate) * amount, decimals);
  } else {
    excise = R(rate / 100 * amount, decimals);
  }
  PutD(record, kExAmount, excise);
}

// The margin is a percentage of the net, after the taxes contained in the total are removed. An
// inclusive total of 120 at 20 percent leaves 100, and with a cost of 75 the margin is 25. A total
// of zero or less stores 0.
void line_margin(char* line, const char* tax_record, int decimals, const char* document,
                 const char* customer) {
  const double total = GetD(line, kLnTotal);
  double margin = 0;
  if (total > 0) {
    double net = total;
    if (LegalPaper() && document != nullptr) {
      net = net - GetD(document, kDocTax) + GetD(document, kDocTaxBack);
    }
    if (line[kLnInclusive] == 'Y') {
      net -= using_da0418() ? stax_line_amount(line, decimals, tax_record)
                            : order_line_vat(total, line, decimals, customer);
    }
    if (using_india() && customer != nullptr && customer[kCustomerExcise + 4] == 'Y') {
      // The excise is worked out on the full total, not on what is left after VAT.
      net -= CustomerExcise(total, customer, decimals);
    }
    // A net that rounds to zero at 9 decimals would make the division meaningless, so the margin
    // then stays 0.
    if (R(net, 9) != 0) margin = (net - GetD(line, kLnCost)) * 100 / net;
    margin = R(margin, 5);
    // The stored figure is held between -99 and 100: a cost of 300 against a net of 100 would be
    // -200 and is stored as -99.
    if (margin < -99) margin = -99;
    if (margin > 100) margin = 100;
  }
  PutD(line, kLnMargin, margin);
}

// Type 'E' takes a single cost and ignores the letters. Otherwise the letters choose cost parts to
// add up, and without letters one whole cost is returned.
double stock_cost(const char* stock, const char* letters, const char* item) {
  const std::string type = syskey_val("STCOSTTYPE", "00");
  const bool flagged = using_da0432() && item != nullptr && item[146] == 'Y';
  if (!type.empty() && type[0] == 'E') return GetD(stock, flagged ? 682 : 690);
  if (letters != nullptr && letters[0] != 0) {
    // Type 'C' or the item's flag selects the second set of part costs: "LM" then adds offsets
    // 1258 and 1250 instead of 1122 and 1138. A letter given twice counts twice, and unknown
    // letters add nothing.
    const bool current = (!type.empty() && type[0] == 'C') || flagged;
    double sum = 0;
    for (const char* l = letters; *l != 0; ++l) {
      switch (*l) {
        case 'L': sum += GetD(stock, current ? 1258 : 1122); break;
        case 'M': sum += GetD(stock, current ? 1250 : 1138); break;
        case 'O': sum += GetD(stock, current ? 1266 : 1130); break;
        case 'S': sum += GetD(stock, current ? 1274 : 1146); break;
        default: break;
      }
    }
    return sum;
  }
  if (!type.empty() && type[0] == 'C') return GetD(stock, 682);
  return GetD(stock, flagged ? 682 : 674);
}

double order_lines_total(const char* key, int handle) {
  static double total;
  total = 0;
  char k[64];
  std::snprintf(k, sizeof k, "%-10.10s", key != nullptr ? key : "");
  // The order number is kept apart from the key buffer given to the reads, so the comparison that
  // ends the loop does not depend on that buffer.
  const std::string order(k, 10);
  // This read only positions the file at the order. Its result does not matter, since the loop
  // fetches the lines by reading onwards.
  fw::dbi_read(handle, fw::kReadDirect, k, 1, 0, nullptr, 0);
  std::vector<char> line(kOrderLineLength + 1);
  while (fw::dbi_read(handle, fw::kReadNext, k, 1, 0, line.data(), kOrderLineLength) &&
         std::memcmp(line.data(), order.data(), 10) == 0) {
    std::vector<char> lp_row(static_cast<size_t>(lp_length(kLpOrderLine)) + 1);
    char lp_key[32];
    std::snprintf(lp_key, sizeof lp_key, "%.20s", line.data());
    lp_read(1, 0, lp_key, 0, lp_row.data(), kLpOrderLine);
    if (line[kLnType] == 'C') continue;
    // The stored net is summed, so it must be current before the call; bonus lines count as 0.
    total += bonus_zero(line.data(), GetD(line.data(), kLnNet));
  }
  *fw::Geterrcode() = 0;
  return total;
}

// Either mark is enough, a small 'b' as line type or a capital 'B' in the bonus field.
double bonus_zero(const char* line, double amount) {
  if (line[kLnType] == 'b' || line[kLnBonus] == 'B') return 0;
  return amount;
}

double pack_count(const char* line, const char* item, double quantity,
                  const char* alternative_item) {
  // Passing 1 turns the amount function into a test: a result of 0 means a bonus line, which needs
  // no packs.
  if (line != nullptr && bonus_zero(line, 1) == 0) return 0;
  int pack = item != nullptr ? GetI(item, 15) : 1;
  if (using_india() && alternative_item != nullptr && GetI(alternative_item, 150) != 0) {
    pack = GetI(alternative_item, 150);
  }
  // A pack size of zero or less counts as 1, which also keeps the division below defined.
  if (pack <= 0) pack = 1;
  // A started pack counts as a whole one: 25 in packs of 12 gives 3. Rounding to 9 decimals first
  // keeps a residue from adding a pack, so 24.0000000001 still gives 2.
  return std::ceil(R(quantity / pack, 9));
}

}  // namespace tp
