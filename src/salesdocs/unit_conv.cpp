// Units of measure and unit conversions.
#include "salesdocs/unit_conv.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/text.h"
#include "salesdocs/order_units.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Settings and caches kept between calls. A zero char means "not read yet", so the system keys are
// read on first use only; unit_conv_reset puts the zeros back and makes the next call read them
// again.
char g_default_digit = 0;  // 0: STQTYDEC not read yet
// 'Y', 'N' or 'W' once read; unit_conv_find uses 0 here as the sign that neither this nor
// g_altunit has been read, so the two must be set together.
char g_checkdec = 0;
char g_altunit = 0;
bool g_dist_cleared = false;
// These three remember the units of the last distribution call so that a missing conversion is
// logged once and not on every call. They are shared by dist_units_convert and dist_units_factors,
// so a failure logged by one also silences the other for the same main unit and slot.
char g_last_main[7];
char g_last_alt[7];
// One entry for each of the five slots: the unit that last had no conversion there. A slot that
// converts leaves its entry alone.
char g_slot_cache[5][7];

void ResetAtEnd() { unit_conv_reset(); }
// Called wherever a cache is first filled, so that a filled cache has its reset registered with
// onfinish.
void Register() { fw::onfinish(1, &ResetAtEnd); }

// The distribution caches start cleared on their first use in a run.
void ClearDistOnce() {
  // unit_conv_reset clears this flag too, so the first distribution call after a reset registers
  // the reset again.
  if (g_dist_cleared) return;
  g_dist_cleared = true;
  Register();
  std::memset(g_last_main, 0, sizeof g_last_main);
  std::memset(g_last_alt, 0, sizeof g_last_alt);
  std::memset(g_slot_cache, 0, sizeof g_slot_cache);
}

// The first 6 characters of `code`, blank-padded.
std::string Code6(const char* code) {
  char b[8];
  // The precision stops the read after six characters, so a code field that fills its six bytes
  // without a NUL can be passed. A null code gives six blanks, which Blank then reports as blank.
  std::snprintf(b, sizeof b, "%-6.6s", code != nullptr ? code : "");
  return b;
}

bool Blank(const char* text, size_t width) {
  // The scan ends at a NUL, so an empty string counts as blank, whatever the width.
  for (size_t i = 0; i < width && text[i] != '\0'; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

// The decimal places of a unit row: its digit, 0 when none.
int RowDecimals(const UnitRow& row) {
  return row.dec_places[0] >= '0' && row.dec_places[0] <= '9' ? row.dec_places[0] - '0' : 0;
}

char DefaultDigit() {
  if (g_default_digit == 0) {
    Register();
    const char* v = syskey_val("STQTYDEC", "00");
    g_default_digit = v[0] != '\0' ? v[0] : '0';
  }
  return g_default_digit;
}

// Reads the general conversion `key` (13 characters) into conv: true found.
bool ReadGeneral(const std::string& key, UnitConv* conv) {
  char k[kMaxKeyLength + 1] = {};
  std::snprintf(k, sizeof k, "%s", key.c_str());
  // Read into a local row first, so that *conv keeps its contents when nothing is found and the
  // caller can go on to another search.
  UnitConv row;
  if (file_read(kUnitConvTable, 1, 'D', 1, k, 0, &row, 0) == 0) return false;
  *conv = row;
  return true;
}

std::string ConvKey(const char* from, const char* to, const char* type) {
  char k[16];
  // Six, six and one characters, always 13 in all: "KG" to "G" with no type is "KG", four blanks,
  // "G", five blanks and a blank type. A null, an empty and a blank type therefore all give the
  // same key.
  std::snprintf(k, sizeof k, "%-6.6s%-6.6s%-1.1s", from, to, type != nullptr ? type : "");
  return k;
}

void SetKey(UnitConv* conv, const std::string& key) {
  std::memset(conv->key, 0, sizeof conv->key);
  // The copy leaves out the last byte, which stays NUL from the clearing above.
  std::memcpy(conv->key, key.data(), std::min(key.size(), sizeof conv->key - 1));
}

// The product rows whose key begins with `prefix`, in key order; `visit`
// returns true to stop.
template <typename Visit>
bool WalkProduct(const std::string& prefix, Visit visit) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  UnitProductConv row;
  // A row returned by the direct read is visited first when it has the prefix. With or without
  // one, the 'N' reads carry on from that position, and the first row with another prefix ends the
  // walk. The visitors in Derive read only the general table, so they do not move the position in
  // the product table.
  if (file_read(kUnitProductTable, 1, 'D', 1, key, 0, &row, 0) != 0 &&
      std::memcmp(&row, prefix.data(), prefix.size()) == 0 && visit(row)) {
    return true;
  }
  while (file_read(kUnitProductTable, 1, 'N', 1, key, 0, &row, 0) != 0) {
    if (std::memcmp(&row, prefix.data(), prefix.size()) != 0) break;
    if (visit(row)) return true;
  }
  return false;
}

// A leg of a derived conversion.
struct Leg {
  // '*' or '/' for a leg that can be chained. 'R' divides the factor by the quantity, so it is not
  // a plain scaling and cannot be merged into one combined factor.
  char method;
  double factor;
  double from_to_break;
  double to_from_break;
};

Leg LegOf(const UnitConv& c) {
  // Both overloads reduce a row to the same four values, so that Combine can take a general and a
  // product row in either place.
  return {c.conv_method[0], c.conv_factor, c.from_to_break, c.to_from_break};
}
Leg LegOf(const UnitProductConv& r) {
  return {r.method[0], r.factor, r.from_to_break, r.to_from_break};
}

// A leg that can take part in a chain: '*' or '/' by a non-zero factor.
bool Usable(const Leg& l) { return (l.method == '*' || l.method == '/') && l.factor != 0; }

// A break rounded to the decimals of unit `unit`, floored at its smallest
// quantity when the source break was not 0.
double BreakIn(double value, double source, const char* unit) {
  UnitRow row;
  int decimals = 0;
  // With an unknown unit there are no decimals to round to, so the break goes back unrounded.
  if (unit_lookup(Code6(unit).c_str(), &row, "", nullptr, nullptr, &decimals) == 0) return value;
  double v = fw::veskround(value, decimals, 0);
  // Keeps a small break from vanishing: 0.004 at 2 decimals rounds to 0 and becomes 0.01. A source
  // break of 0 stays 0.
  if (v == 0 && source != 0) v = int_power(10, -decimals);
  return v;
}

// Combines leg 1 (F to X) with leg 2 (X to T) into conv, keyed F, T, type.
void Combine(const Leg& l1, const Leg& l2, const char* product, const char* from, const char* to,
             const char* type, const char* stage, UnitConv* conv) {
  // The result keeps the method of leg 1, so this operator says how the two factors merge under
  // it: equal methods multiply, different ones divide. With '/' 4 then '*' 2, a quantity of 8
  // gives 8 / 4 * 2 = 4; combined it is '/' by 4 / 2 = 2, and 8 / 2 is 4 again.
  const char op = l1.method == '/' ? (l2.method == '*' ? '/' : '*') : l2.method;
  std::memset(conv, 0, sizeof *conv);
  SetKey(conv, ConvKey(from, to, type));
  conv->conv_factor = op == '/' ? l1.factor / l2.factor : l1.factor * l2.factor;
  conv->conv_method[0] = l1.method;
  // The break of leg 2 is in units of X and has to be expressed in F, so leg 1 is applied
  // backwards: with '*' 10, a break of 50 X is 5 F.
  const double ft = l1.method == '*' ? l2.from_to_break / l1.factor : l2.from_to_break * l1.factor;
  // The break of leg 1 in the other direction is also in X and is carried forward to T through leg
  // 2.
  const double tf = l2.method == '*' ? l1.to_from_break * l2.factor : l1.to_from_break / l2.factor;
  conv->from_to_break = BreakIn(ft, l2.from_to_break, from);
  conv->to_from_break = BreakIn(tf, l1.to_from_break, to);
  // With DEBUG set to "Y" in the environment, each combined step is shown with its stage, which
  // tells which of the searches in Derive supplied the conversion.
  const char* debug = std::getenv("DEBUG");
  if (debug != nullptr && std::strcmp(debug, "Y") == 0) {
    char line1[120], line2[80];
    std::snprintf(line1, sizeof line1, "%-22.22s%-13.13s %s %c %-15.9f", product, conv->key,
                  stage, conv->conv_method[0], static_cast<double>(conv->conv_factor));
    std::snprintf(line2, sizeof line2, "%-15.9f %-15.9f",
                  static_cast<double>(conv->from_to_break),
                  static_cast<double>(conv->to_from_break));
    fw::poplist("key, debug code, operator, factor", line1, "from_min_break, to_min_break",
                line2, nullptr);
  }
}

// Derives the conversion of product P from F to T from stored rows.
bool Derive(const char* product, const char* from, const char* to, const char* type,
            UnitConv* conv) {
  char p[24];
  std::snprintf(p, sizeof p, "%-22.22s", product != nullptr ? product : "");
  // The stages run from the narrowest search to the widest and the first usable chain in key order
  // wins, so changing their order can change the factor a product gets. The general legs are read
  // with a blank type; `type` only goes into the key of the result.
  const std::string f = Code6(from), t = Code6(to);
  const std::string blank = " ";
  // Stage 1: a product row F to X, then the general X to T.
  if (WalkProduct(std::string(p) + f, [&](const UnitProductConv& r) {
        UnitConv g;
        const Leg l1 = LegOf(r);
        // A row that cannot be used, or has no general partner, returns false so that the walk
        // tries the next one.
        if (!Usable(l1) || !ReadGeneral(ConvKey(std::string(r.to_unit, 6).c_str(), t.c_str(), ""), &g))
          return false;
        if (!Usable(LegOf(g))) return false;
        Combine(l1, LegOf(g), p, f.c_str(), t.c_str(), type, "1", conv);
        return true;
      })) {
    return true;
  }
  // Stage 2: the general F to Y, then a product row Y to T.
  if (WalkProduct(p, [&](const UnitProductConv& r) {
        // The product key starts with the from unit, so rows ending in T cannot be reached by a
        // prefix; all rows of the product are walked and filtered here.
        if (std::memcmp(r.to_unit, t.data(), 6) != 0) return false;
        UnitConv g;
        const Leg l2 = LegOf(r);
        if (!Usable(l2) ||
            !ReadGeneral(ConvKey(f.c_str(), std::string(r.from_unit, 6).c_str(), ""), &g))
          return false;
        if (!Usable(LegOf(g))) return false;
        Combine(LegOf(g), l2, p, f.c_str(), t.c_str(), type, "2", conv);
        return true;
      })) {
    return true;
  }
  // Stages 3A and 3B: the general F to Y, a product row Y to Z, the general Z to T.
  return WalkProduct(p, [&](const UnitProductConv& r) {
    UnitConv g1, g2, mid;
    const std::string y(r.from_unit, 6), z(r.to_unit, 6);
    if (!Usable(LegOf(r)) || !ReadGeneral(ConvKey(f.c_str(), y.c_str(), ""), &g1) ||
        !ReadGeneral(ConvKey(z.c_str(), t.c_str(), ""), &g2))
      return false;
    if (!Usable(LegOf(g1)) || !Usable(LegOf(g2))) return false;
    // Two steps through `mid`, which holds F to Z. Only the second writes to *conv, so the
    // caller's row is touched only when the whole chain exists.
    Combine(LegOf(g1), LegOf(r), p, f.c_str(), z.c_str(), type, "3A", &mid);
    Combine(LegOf(mid), LegOf(g2), p, f.c_str(), t.c_str(), type, "3B", conv);
    return true;
  });
}

// Stores `row` in stunitc.m through slot 2 with lock: rewritten when it
// exists (after "record_exists"), else written.
void StoreConv(const UnitConv& row) {
  char key[kMaxKeyLength + 1] = {};
  std::memcpy(key, row.key, 13);
  UnitConv old;
  int found;
  // Error -8 is taken as a locked row: the message is shown and the read repeated, so the loop
  // goes on until the row is read or the read fails with another code.
  for (;;) {
    found = file_read(kUnitConvTable, 2, 'D', 1, key, 1, &old, 0);
    if (found != 0 || *fw::Geterrcode() != -8) break;
    fw::fpopmsg("record_locked", std::string(row.key, 13).c_str(), nullptr);
  }
  if (found != 0) {
    fw::fpopmsg("record_exists", std::string(row.key, 13).c_str(), nullptr);
    file_rewrite(kUnitConvTable, 2, &row);
  } else {
    file_write(kUnitConvTable, 2, &row, 0);
  }
}

}  // namespace

double int_power(double base, int n) {
  // Only one of the loops runs, depending on the sign of n: (10, 2) gives 100, (10, -2) gives 1 /
  // 10 / 10 = 0.01, and n = 0 gives 1.
  double r = 1;
  for (int i = 0; i < n; ++i) r *= base;
  for (int i = 0; i > n; --i) r /= base;
  return r;
}

int unit_desc_open() { return file_handle(kUnitDescTable, 1); }
int unit_conv_open() { return file_handle(kUnitConvTable, 1); }

// Fills *row in every case and returns 1 for a blank or known code, 0 for an unknown one. The code
// is copied before the row is written, so `code` may point into *row.
int unit_lookup(const char* code, UnitRow* row, const char* decimals_text, char* format_out,
                char* picture_out, int* decimals_out) {
  const char digit = DefaultDigit();
  const std::string c = Code6(code);
  const bool has_text = decimals_text != nullptr && decimals_text[0] != '\0';
  int found = 1;
  if (Blank(c.c_str(), 6)) {
    // A blank unit is not an error: it counts as found, with the default decimals and empty
    // descriptions.
    std::memset(row, 0, sizeof *row);
    std::memset(row->code, ' ', 6);
    row->dec_places[0] = digit;
  } else {
    char key[kMaxKeyLength + 1] = {};
    std::memcpy(key, c.data(), 6);
    UnitRow r;
    if (file_read(kUnitDescTable, 1, 'D', 1, key, 0, &r, 0) != 0) {
      *row = r;
    } else {
      found = 0;
      // An unknown unit still gets a row that can be shown: the code, the not-found message cut to
      // fit as its description, and the caller's or the default decimals.
      std::memset(row, 0, sizeof *row);
      std::memcpy(row->code, c.data(), 6);
      std::snprintf(row->long_desc, 31, "%.30s", fw::fmsg("unit_not_found", nullptr));
      std::snprintf(row->description, 11, "%.10s", row->long_desc);
      row->dec_places[0] = has_text ? decimals_text[0] : digit;
    }
  }
  // The caller's decimals win over those of the row, but only in the outputs below; a row found on
  // file keeps its own digit. With a row digit of '3' and the text "1", *decimals_out is 1 and
  // dec_places stays '3'.
  const int n = has_text ? std::atoi(decimals_text) : std::atoi(std::string(row->dec_places, 1).c_str());
  if (decimals_out != nullptr) *decimals_out = n;
  // The doubled percent sign leaves a printf format in the output: 2 decimals give "%-20.2f".
  if (format_out != nullptr) std::snprintf(format_out, 16, "%%-20.%df", n);
  if (picture_out != nullptr) std::snprintf(picture_out, 16, "N20.%df", n);
  return found;
}

int unit_pair_check(UnitRow* from_unit, UnitRow* to_unit, const char* from_decimals,
                    const char* to_decimals) {
  // Both codes are copied first because the rows they come from are overwritten by the lookups.
  const std::string f = Code6(from_unit->code), t = Code6(to_unit->code);
  if (unit_lookup(f.c_str(), from_unit, from_decimals, nullptr, nullptr, nullptr) == 0) {
    fw::fpopmsg("from_unit_noexist", f.c_str(), nullptr);
    return 0;
  }
  if (unit_lookup(t.c_str(), to_unit, to_decimals, nullptr, nullptr, nullptr) == 0) {
    fw::fpopmsg("to_unit_noexist", t.c_str(), nullptr);
    return 0;
  }
  // unit_lookup leaves the digit of a found row as it is on file, so the caller's is put in here.
  // The decimals check in unit_conv_verify_apply reads it from the row: a digit of '3' overridden
  // by "0" makes the smallest quantity 1 instead of 0.001.
  if (from_decimals != nullptr && from_decimals[0] != '\0') from_unit->dec_places[0] = from_decimals[0];
  if (to_decimals != nullptr && to_decimals[0] != '\0') to_unit->dec_places[0] = to_decimals[0];
  return -1;
}

// Returns -1 with *result set, or 0 after a message with *result left alone.
int unit_conv_apply(double quantity, const UnitConv* conv, double* result) {
  const double factor = conv->conv_factor;
  switch (conv->conv_method[0]) {
    case '*':
      *result = quantity * factor;
      return -1;
    case '/':
      // A zero factor would give an infinite quantity.
      if (factor == 0) {
        fw::fpopmsg("le_zero_factor", nullptr);
        return 0;
      }
      *result = quantity / factor;
      return -1;
    // Here the quantity divides the factor: factor 100 and quantity 4 give 25. A zero quantity
    // gives 0 instead of a division by zero.
    case 'R':
      *result = quantity != 0 ? factor / quantity : 0;
      return -1;
    default:
      fw::fpopmsg("invalid_method", nullptr);
      return 0;
  }
}

int unit_conv_verify_apply(const UnitRow* from_unit, const UnitRow* to_unit, const UnitConv* conv,
                           double quantity, double* result, char check_letter,
                           int* abandon_out) {
  const char method = conv->conv_method[0];
  // 'R' has no fixed step to test, 'N' turns the check off, and an unknown method is passed on so
  // that unit_conv_apply reports it.
  if (method == 'R' || check_letter == 'N' || (method != '*' && method != '/')) {
    return unit_conv_apply(quantity, conv, result);
  }
  // The check looks at the units and not at the quantity: one smallest step of the from unit must
  // become a whole number of smallest steps of the to unit. With no decimals on either side, '*'
  // 12 turns 1 into 12 and passes, while '/' 12 gives 0.083 and fails, even for a quantity of 24.
  const double smallest = int_power(10, -RowDecimals(*from_unit));
  const double factor = conv->conv_factor;
  const double converted =
      method == '*' ? smallest * factor : (factor != 0 ? smallest / factor : 0);
  const double v = int_power(10, RowDecimals(*to_unit)) * converted;
  // Whole within a relative 1e-9: 0.1 x 3 into 2 places is 30, not
  // 30.000000000000004.
  const bool exact = v != 0 && std::fabs(v - std::nearbyint(v)) <= 1e-9 * std::fabs(v) &&
                     std::nearbyint(v) != 0;
  if (exact) return unit_conv_apply(quantity, conv, result);
  const std::string from = Code6(from_unit->code);
  // With 'W' the user decides: the accept key converts in spite of the rounding, and another key
  // returns 0. With 'Y' there is only the message and the refusal below.
  if (check_letter == 'W') {
    fw::allowkey(fw::kKeyAbandon, fw::kKeyAccept, 0);
    const int key = fw::poplist(fw::fmsg("round_error", from.c_str(), nullptr),
                                fw::fmsg("list_19", nullptr), nullptr);
    fw::allowkey(0);
    if (key == fw::kKeyAccept) return unit_conv_apply(quantity, conv, result);
    if (key == fw::kKeyAbandon) {
      // Reported apart from the plain 0 so that unit_conv_entry can return to its fields. The key
      // is cleared because it has been dealt with here.
      if (abandon_out != nullptr) *abandon_out = -1;
      *fw::Getgotkey() = 0;
    }
    return 0;
  }
  fw::fpopmsg("round_error", from.c_str(), nullptr);
  return 0;
}

int unit_conv_product(const char* product, const char* from, const char* to, const char* type,
                      UnitConv* conv) {
  char key[kMaxKeyLength + 1] = {};
  // The stored row for exactly this product, pair and type goes first; Derive is tried only when
  // there is none. When that fails too, *conv is unchanged.
  std::snprintf(key, sizeof key, "%-22.22s%-6.6s%-6.6s%-1.1s", product != nullptr ? product : "",
                from, to, type != nullptr ? type : "");
  UnitProductConv row;
  if (file_read(kUnitProductTable, 1, 'D', 1, key, 0, &row, 0) == 0) {
    return Derive(product, from, to, type, conv) ? -1 : 0;
  }
  std::memset(conv, 0, sizeof *conv);
  // After the 22 bytes of the product, the row's key continues with from unit, to unit and type,
  // the same 13 characters as a general key, so the result looks like a general row to the
  // callers.
  std::memcpy(conv->key, reinterpret_cast<const char*>(&row) + 22, 13);
  conv->conv_factor = row.factor;
  conv->conv_method[0] = row.method[0];
  conv->from_to_break = row.from_to_break;
  conv->to_from_break = row.to_from_break;
  return -1;
}

int unit_conv_find(UnitRow* from_unit, UnitRow* to_unit, const char* from_decimals,
                   const char* to_decimals, const char* type, double quantity, UnitConv* conv,
                   const char* product, int caller_code, double* result, int interactive) {
  fw::saveapp();
  fw::setapp("st", "st_unit_conv");
  // Restores the application on every return path below, so an early return needs no call of its
  // own.
  struct Restore {
    ~Restore() { fw::restapp(); }
  } restore;
  if (g_checkdec == 0) {
    Register();
    const char c = syskey_val("STCHECKDEC", "00")[0];
    // Any value other than the three known letters, an empty one included, counts as 'Y', the
    // strict check.
    g_checkdec = c == 'N' || c == 'W' || c == 'Y' ? c : 'Y';
    g_altunit = using_da0326() != 0 && syskey_yes("STALTUNIT", "00") != 0 ? 'Y' : 'N';
  }
  const std::string f = Code6(from_unit->code), t = Code6(to_unit->code);
  if (Blank(f.c_str(), 6)) {
    fw::fpopmsg("from_unit_blank", nullptr);
    return 0;
  }
  if (Blank(t.c_str(), 6)) {
    fw::fpopmsg("to_unit_blank", nullptr);
    return 0;
  }
  // Equal units are settled before unit_pair_check, so they need not be on file and no table is
  // read for them; *conv becomes a multiplication by 1.
  if (f == t) {
    std::memset(conv, 0, sizeof *conv);
    SetKey(conv, ConvKey(t.c_str(), f.c_str(), type));
    conv->conv_factor = 1;
    conv->conv_method[0] = '*';
    *result = quantity;
    return -1;
  }
  if (unit_pair_check(from_unit, to_unit, from_decimals, to_decimals) == 0) return 0;
  const std::string key = ConvKey(f.c_str(), t.c_str(), type);
  // Product conversions come first when they are switched on, and the general row for the same
  // type is the fallback.
  bool found = g_altunit == 'Y' && unit_conv_product(product, f.c_str(), t.c_str(), type, conv) != 0;
  if (!found) found = ReadGeneral(key, conv);
  if (found) {
    int abandon = 0;
    return interactive != 0
               ? unit_conv_verify_apply(from_unit, to_unit, conv, quantity, result, g_checkdec,
                                        &abandon)
               : unit_conv_apply(quantity, conv, result);
  }
  // 99 is the code dist_units_convert passes. With these features on, a missing conversion then
  // returns 0 at once, without opening the entry form.
  if (caller_code == 99 &&
      (using_da0514() != 0 || (using_da0743() != 0 && using_da0326() != 0))) {
    return 0;
  }
  std::memset(conv, 0, sizeof *conv);
  // unit_conv_entry fills in factor, method and breaks but not the key, which StoreConv later
  // reads, so it must be set before the call.
  SetKey(conv, key);
  return unit_conv_entry(from_unit, to_unit, conv, quantity, result, g_checkdec, product, type,
                         caller_code);
}

int unit_conv_entry(UnitRow* from_unit, UnitRow* to_unit, UnitConv* conv, double quantity,
                    double* result, char check_letter, const char* product, const char* type,
                    int caller_code) {
  fw::saveapp();
  fw::setapp("st", "st_unit_conv");
  constexpr const char* kForm = "main";
  fw::openform(kForm);
  char write[8] = {};
  // No initial value on the form means "N"; one that is there but empty means "Y".
  if (fw::getinitval(kForm, "write_to_file", write, sizeof write) == 0) std::strcpy(write, "N");
  if (write[0] == '\0') std::strcpy(write, "Y");
  const std::string f = Code6(from_unit->code), t = Code6(to_unit->code);
  fw::putfield(kForm, "from_unit", f.c_str(), "to_unit", t.c_str(), nullptr);
  if (caller_code != 0) {
    fw::putfield(kForm, "prod_msg", fw::fmsg("product", nullptr), "prod_code",
                 product != nullptr ? product : "", nullptr);
  }
  char factor[24] = {}, method[4] = {}, ft_break[24] = {}, tf_break[24] = {};
  char ft_picture[8], tf_picture[8];
  // The breaks are entered with the decimals of their own unit: the first in the from unit, the
  // second in the to unit.
  std::snprintf(ft_picture, sizeof ft_picture, "N20.%d", RowDecimals(*from_unit));
  std::snprintf(tf_picture, sizeof tf_picture, "N20.%d", RowDecimals(*to_unit));
  fw::usefield(1, "conv_factor", 0, factor, "S20");
  fw::usefield(2, "conv_method", 0, method, "S1");
  fw::usefield(3, "from_to_to_break", 0, ft_break, ft_picture);
  fw::usefield(4, "to_to_from_break", 0, tf_break, tf_picture);
  fw::usefield(5, "write_to_file", 0, write, "U1");
  fw::fkeys(fw::fmsg("list_19", nullptr), nullptr);
  int applied = 0;
  bool accepted = false;
  int start = 1;
  for (;;) {
    fw::allowkey(fw::kKeyAbandon, fw::kKeyAccept, 0);
    const int key = fw::get(5, start, 0);
    fw::allowkey(0);
    // Leaving with a key other than accept ends the loop with nothing stored and a return of 0.
    if (key != fw::kKeyAccept) break;
    double fv = 0, ft = 0, tf = 0;
    const char* error = nullptr;
    int field = 0;
    // The tests run in field order and the first failure names the field where entry resumes. The
    // numchk calls also fill fv, ft and tf, so the values are complete only when the chain has run
    // to its end without an error; a new test must not cut that short.
    if (fw::numchk(factor, &fv, 5) != 0) {
      error = "bad_dec_plcs", field = 1;
    } else if (Blank(factor, sizeof factor)) {
      error = "blank_factor", field = 1;
    } else if (fv <= 0) {
      error = "le_zero_factor", field = 1;
    } else if (method[0] != '*' && method[0] != '/' && method[0] != 'R') {
      error = "invalid_method", field = 2;
    } else if (fw::numchk(ft_break, &ft, 9) != 0 || ft < 0) {
      error = "invalid_ftot_break", field = 3;
    } else if (fw::numchk(tf_break, &tf, 9) != 0 || tf < 0) {
      error = "invalid_ttof_break", field = 4;
    } else if (write[0] != 'Y' && write[0] != 'N') {
      error = "invalid_write", field = 5;
    }
    if (error != nullptr) {
      fw::fpopmsg(error, nullptr);
      start = field;
      continue;
    }
    conv->conv_factor = fv;
    conv->conv_method[0] = method[0];
    conv->conv_method[1] = '\0';
    conv->from_to_break = ft;
    conv->to_from_break = tf;
    int abandon = 0;
    applied = unit_conv_verify_apply(from_unit, to_unit, conv, quantity, result, check_letter,
                                     &abandon);
    // The user declined the rounding: entry starts again at the factor with the fields still
    // filled.
    if (abandon == -1) {
      start = 1;
      continue;
    }
    accepted = true;
    break;
  }
  if (accepted && write[0] == 'Y') {
    StoreConv(*conv);
    UnitConv reverse = *conv;
    SetKey(&reverse, ConvKey(t.c_str(), f.c_str(), type));
    // The same factor serves the way back with the opposite operator: 2 '*' 12 is 24, and 24 '/'
    // 12 is 2. 'R' stays, since dividing the factor by the result gives back the quantity.
    if (reverse.conv_method[0] == '*') {
      reverse.conv_method[0] = '/';
    } else if (reverse.conv_method[0] == '/') {
      reverse.conv_method[0] = '*';
    }
    StoreConv(reverse);
    file_unlock(kUnitConvTable, 2);
  }
  fw::fkeys(nullptr);
  fw::closform(kForm);
  fw::restapp();
  return accepted ? applied : 0;
}

void unit_conv_log_missing(const char* order_number, const char* product, const char* from_unit,
                           const char* to_unit) {
  // Taken as copies before setapp is called, so that the log line names the module and program
  // that were current for the caller.
  const std::string module = fw::Get_module();
  const std::string program = fw::getprog();
  fw::saveapp();
  fw::setapp("st", "st_unit_conv");
  const int ch = fw::sysopen();
  // Without a log channel nothing is printed, and the application is still restored below.
  if (ch >= 0) {
    fw::useprint("sys_form", ch);
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    fw::printfld("missing_conversion", "module", module.c_str(), "program", program.c_str(),
                 "date", fw::Getsyspdate(), "time", fw::Getsystime(), "order_number",
                 order_number != nullptr ? order_number : "", "product_code",
                 product != nullptr ? product : "", "from_unit", from_unit, "to_unit", to_unit,
                 nullptr);
    fw::endprint("sys_form");
    fw::sysclose(ch);
  }
  fw::restapp();
}

void dist_units_convert(const char* main_unit, double quantity, int decimals,
                        const char* product, DistUnits* block, const char* order_number,
                        int silent) {
  ClearDistOnce();
  const std::string main = Code6(main_unit);
  char dec_text[12];
  std::snprintf(dec_text, sizeof dec_text, "%d", decimals);
  for (int i = 0; i < 5; ++i) {
    const std::string unit = Code6(block->unit[i]);
    // Blank slots are skipped and keep the quantity they had.
    if (Blank(unit.c_str(), 6)) continue;
    if (unit == main) {
      block->qty[i] = quantity;
      continue;
    }
    // Fresh rows for each slot, because unit_conv_find fills them from file. Both get the same
    // decimals, which replace those of the units.
    UnitRow from{}, to{};
    std::memcpy(from.code, main.data(), 6);
    std::memcpy(to.code, unit.data(), 6);
    UnitConv conv;
    double result = 0;
    if (unit_conv_find(&from, &to, dec_text, dec_text, " ", quantity, &conv, product, 99, &result,
                       1) != 0) {
      // On failure the slot is set to 0 and logged only when `silent` is 0; otherwise its old
      // quantity stays.
      block->qty[i] = result;
    } else if (silent == 0) {
      block->qty[i] = 0;
      // Logs only when the main unit or the slot's failed unit is new. If "KG" to "BOX" fails in
      // slot 0 on two calls running, the second is quiet; a call with another main unit logs
      // again.
      if (!(main == Code6(g_last_main) && Code6(g_slot_cache[i]) == unit)) {
        unit_conv_log_missing(order_number, product, main.c_str(), unit.c_str());
      }
      std::snprintf(g_slot_cache[i], 7, "%s", unit.c_str());
    }
  }
  // Stored after the loop, so that all five slots are compared with the main unit of the previous
  // call.
  std::snprintf(g_last_main, 7, "%s", main.c_str());
}

namespace {

// The quantity of unit `main` in one unit of `other`: 1 for the same unit,
// 0 when `other` is not defined or no conversion is found (false then).
bool MainPerUnit(const std::string& main, const std::string& other, const char* product,
                 double* value) {
  *value = 0;
  if (main == other) {
    *value = 1;
    return true;
  }
  UnitRow row;
  int decimals = 0;
  // An undefined unit returns true with the value 0, so the caller writes a 0 and does not log a
  // missing conversion.
  if (unit_lookup(other.c_str(), &row, "", nullptr, nullptr, &decimals) == 0) return true;
  UnitConv conv;
  bool found = using_da0326() != 0 &&
               unit_conv_product(product, main.c_str(), other.c_str(), " ", &conv) != 0;
  // The general row is looked for in both directions, since either one is enough to work out the
  // ratio.
  if (!found) found = ReadGeneral(ConvKey(main.c_str(), other.c_str(), ""), &conv);
  if (!found) found = ReadGeneral(ConvKey(other.c_str(), main.c_str(), ""), &conv);
  const double factor = conv.conv_factor;
  // A zero factor is no conversion.
  if (!found || factor == 0) return false;
  // The start of the key tells which way the row found runs. For main "EA" and other "BOX", an EA
  // to BOX row with '/' 12 gives 12 directly, and so does a BOX to EA row with '*' 12; the
  // remaining two cases need the inverse.
  const bool from_main = std::memcmp(conv.key, main.data(), 6) == 0;
  const bool star = conv.conv_method[0] == '*';
  // Rounded to the decimals of `other`: for an EA to BOX row with '*' 0.0833 and no decimals, 1 /
  // 0.0833 is about 12.005 and becomes 12.
  const double inverse = fw::veskround(1 / factor, decimals, 0);
  *value = from_main ? (star ? inverse : factor) : (star ? factor : inverse);
  return true;
}

}  // namespace

int dist_units_factors(const char* main_unit, const char* alt_unit, const char* product,
                       const char (*slot_units)[7], char (*out_texts)[22],
                       const char* order_number, char* alt_text, int precision) {
  ClearDistOnce();
  const std::string main = Code6(main_unit);
  UnitRow row;
  // An unusable main or alternative unit returns 0 before any of the output texts is written.
  if (Blank(main.c_str(), 6) || unit_lookup(main.c_str(), &row, "", nullptr, nullptr, nullptr) == 0)
    return 0;
  const bool has_alt = alt_unit != nullptr;
  const std::string alt = has_alt ? Code6(alt_unit) : std::string();
  if (has_alt &&
      (Blank(alt.c_str(), 6) || unit_lookup(alt.c_str(), &row, "", nullptr, nullptr, nullptr) == 0))
    return 0;
  // Worked out before the loop because g_last_main is replaced at the end of the call.
  const bool main_changed = main != Code6(g_last_main);
  for (int i = 0; i < 5; ++i) {
    const std::string unit = Code6(slot_units[i]);
    if (Blank(unit.c_str(), 6)) {
      out_texts[i][0] = '\0';
      continue;
    }
    double value = 0;
    if (!MainPerUnit(main, unit, product, &value)) {
      // The same once-only logging as in dist_units_convert. The slot still gets a text, showing
      // 0.
      if (main_changed || Code6(g_slot_cache[i]) != unit) {
        unit_conv_log_missing(order_number, product, main.c_str(), unit.c_str());
      }
      std::snprintf(g_slot_cache[i], 7, "%s", unit.c_str());
    }
    // Left-aligned in 20 characters with `precision` decimals: 12 at precision 2 is "12.00"
    // followed by blanks.
    std::snprintf(out_texts[i], 22, "%-20.*f", precision, value);
  }
  if (has_alt && alt_text != nullptr) {
    double value = 0;
    // The arguments are turned round here: the result is the quantity of the alternative unit in
    // one main unit.
    if (!MainPerUnit(alt, main, product, &value)) {
      if (main_changed || alt != Code6(g_last_alt)) {
        unit_conv_log_missing(order_number, product, alt.c_str(), main.c_str());
      }
    }
    std::snprintf(g_last_alt, 7, "%s", alt.c_str());
    std::snprintf(alt_text, 22, "%-20.*f", precision, value);
  }
  std::snprintf(g_last_main, 7, "%s", main.c_str());
  return -1;
}

void dist_units_check(DistUnits* block, int default_decimals, int flag) {
  for (int i = 0; i < 5; ++i) {
    const std::string unit = Code6(block->unit[i]);
    if (Blank(unit.c_str(), 6)) continue;
    UnitRow row;
    if (unit_lookup(unit.c_str(), &row, "", nullptr, nullptr, nullptr) == 0) {
      const std::string module = fw::Get_module();
      const std::string program = fw::getprog();
      fw::saveapp();
      fw::setapp("st", "st_unit_conv");
      const int ch = fw::sysopen();
      if (ch >= 0) {
        fw::useprint("sys_form", ch);
        fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
        fw::printfld("missing_dstrbn_unit", "module", module.c_str(), "program", program.c_str(),
                     "date", fw::Getsyspdate(), "time", fw::Getsystime(), "distribution_unit",
                     unit.c_str(), nullptr);
        fw::endprint("sys_form");
        fw::sysclose(ch);
      }
      fw::restapp();
      // The unknown unit is blanked in the caller's block, so that dist_units_convert skips the
      // slot. The blanking comes after the log, which prints the code from its own copy.
      std::memset(block->unit[i], ' ', 6);
      block->unit[i][6] = '\0';
      continue;
    }
    char text[4] = {};
    block->decimals[i] = unit_qty_decimals(flag, unit.c_str(), text, "", default_decimals);
    block->dec_text[i][0] = text[0];
    block->dec_text[i][1] = '\0';
  }
}

void unit_conv_reset() {
  // Back to the state before first use: the system keys are read again and missing conversions are
  // logged again.
  g_default_digit = 0;
  g_checkdec = 0;
  g_altunit = 0;
  g_dist_cleared = false;
  std::memset(g_last_main, 0, sizeof g_last_main);
  std::memset(g_last_alt, 0, sizeof g_last_alt);
  std::memset(g_slot_cache, 0, sizeof g_slot_cache);
}

}  // namespace tp
