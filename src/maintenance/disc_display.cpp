/*
 * Keeps one discount table in the static state `g` and draws it on a form with the reached break
 * highlighted. disc_display_setup must come first: it decodes the row into texts and numbers.
 * disc_display_show then calls disc_display_value, which opens the form when needed and computes
 * the comparison value, and places the rows, scrolling when they do not fit. Closing sets the
 * count to 0, so another setup is needed before anything shows again. user_id8 stands apart from
 * this state.
 */
#include "maintenance/disc_display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/user.h"
#include "salesdocs/rate_conv.h"

namespace tp {

namespace {

constexpr int kBreaks = 7;
constexpr int kTypeOffset = 18;
// Seven 8-byte breaks from 42 end at 98, where seven discounts begin and end at 154, so kBreaks
// and these offsets belong together.
constexpr int kBreakOffset = 42;
constexpr int kDiscountOffset = 98;
constexpr int kUnitOffset = 154;
constexpr const char* kForm = "discounts";

struct Display {
  char type = ' ';
  int count = 0;
  char break_text[kBreaks][21] = {};
  char disc_text[kBreaks][21] = {};
  double break_value[kBreaks] = {};
  std::string type_mess, amount_mess, break_mess;
  char unit[7] = {};
  int basis = 0;
  double rate = 1;
  char op[4] = "*";
  int decimals = 0;
  double value = 0;
  bool open = false;
  // Set once the array limits have been read; closing the form does not reset it, so they are read
  // a single time.
  bool geometry = false;
  int first = 1, last = 1, roll = 0, visible = 1;
};
Display g;

double Load(const char* p) {
  double v;
  // The numbers start at offset 42, which is not a multiple of 8, so they are copied bytewise.
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Runs `f` with the pricing application current, so that the form and its
// messages are found there.
template <typename F>
void InPrices(F f) {
  // The application is switched back only after `f` returns, so `f` must not leave by an
  // exception.
  fw::saveapp();
  fw::setapp("op", "prices");
  f();
  fw::restapp();
}

void PutRow(int j, const char* message, const char* brk, const char* disc, bool high) {
  const char* pointer = high ? ">" : "";
  const char* pointer2 = high ? "<" : "";
  // Each row has a normal and a highlighted set of fields. One is filled and the other blanked, so
  // a redraw leaves no old highlight behind.
  fw::putarray(kForm, "message", j, high ? "" : message);
  fw::putarray(kForm, "hi_message", j, high ? message : "");
  fw::putarray(kForm, "qty_break", j, high ? "" : brk);
  fw::putarray(kForm, "discount", j, high ? "" : disc);
  fw::putarray(kForm, "qty_break_hi", j, high ? brk : "");
  fw::putarray(kForm, "discount_hi", j, high ? disc : "");
  fw::putarray(kForm, "qty_pointer", j, "");
  fw::putarray(kForm, "qty_pointer2", j, "");
  fw::putarray(kForm, "hi_qty_pointer", j, pointer);
  fw::putarray(kForm, "hi_qty_pointer2", j, pointer2);
}

}  // namespace

void disc_display_setup(const char* row, int basis, double rate, const char* op, int decimals,
                        int precision) {
  const char type = row[kTypeOffset];
  if (type == '4' || type == '6' || type == '7') {
    // Only type and count are reset; a form still open is closed by the next disc_display_value,
    // which finds the count 0.
    g.type = ' ';
    g.count = 0;
    return;
  }
  g.type = type;
  g.basis = basis;
  g.rate = rate;
  std::snprintf(g.op, sizeof g.op, "%s", op ? op : "*");
  g.decimals = decimals;
  int n = 0;
  for (; n < kBreaks; ++n) {
    const double brk = Load(row + kBreakOffset + 8 * n);
    const double disc = Load(row + kDiscountOffset + 8 * n);
    // The first pair with both numbers 0 ends the table; a break of 0 with a discount still counts
    // as a row.
    if (brk == 0 && disc == 0) break;
    std::snprintf(g.break_text[n], 21, "%-20.2f", brk);
    if (type == '3') {
      std::snprintf(g.disc_text[n], 21, "%-20.*f", precision, disc);
    } else {
      // The sign is turned for display: a stored -12.5 shows as "12.5". Special prices above keep
      // their sign.
      std::snprintf(g.disc_text[n], 21, "%-20.5g", -disc);
    }
    g.break_value[n] = brk;
  }
  g.count = n;
  InPrices([&] {
    char id[32];
    std::snprintf(id, sizeof id, "disc_type_mess%c", type);
    g.type_mess = fw::fmsg(id, nullptr);
    g.amount_mess = fw::fmsg(type == '2'   ? "disc_value"
                             : type == '3' ? "disc_sp_price"
                                           : "disc_percentage",
                             nullptr);
    g.break_mess = fw::fmsg(type == '5' ? "disc_value_brk" : "disc_quantity_brk", nullptr);
  });
  std::snprintf(g.unit, sizeof g.unit, "%.6s", row + kUnitOffset);
  // Clears what an earlier row with more breaks left behind.
  for (int i = n; i < kBreaks; ++i) {
    g.break_text[i][0] = '\0';
    g.disc_text[i][0] = '\0';
    g.break_value[i] = 0;
  }
}

int disc_display_value(double v1, double v2, double v3, double v4, double v5, double* value) {
  // *value is not set on this path.
  if (g.count == 0) {
    disc_display_close();
    return 0;
  }
  if (!g.open) {
    InPrices([&] { g.open = fw::openform(kForm) == 0; });
    if (g.open) {
      fw::putfield(kForm, "break_mess", g.break_mess.c_str(), "perc_mess", g.amount_mess.c_str(),
                   "disc_type_mess", g.type_mess.c_str(), "disc_unit", g.unit, nullptr);
    }
  }
  if (!g.geometry && g.open) {
    g.geometry = true;
    fw::arraylim(kForm, "qty_break", &g.first, &g.last);
    if (g.last > 9) g.last = 9;
    char roll[8] = {};
    fw::getinitval(kForm, "start_roll", roll, sizeof roll);
    g.roll = std::atoi(roll);
    // Without a start_roll value, scrolling starts two rows above the last: limits 1 to 9 give
    // roll 7 and 9 visible rows.
    if (g.roll == 0) g.roll = g.last - 2;
    g.visible = g.last - g.first + 1;
  }
  switch (g.basis) {
    case 2:
      // With v3 = 10 and v5 = 2.5 this gives 25, which the conversion below then turns into the
      // measure of the breaks.
      g.value = v3 * v5;
      break;
    case 3:
      g.value = v1 * v5;
      break;
    case 4:
      g.value = v4;
      break;
    case 5:
      g.value = v2;
      break;
    case 8:
      g.value = v3;
      break;
    case 9:
      g.value = v1;
      break;
    case 16:
      g.value = rate_reverse(v3, g.decimals, g.rate, g.op);
      break;
    default:
      break;
  }
  g.value = rate_reverse(g.value, g.decimals, g.rate, g.op);
  *value = g.value;
  return 1;
}

void disc_display_show(double v1, double v2, double v3, double v4, double v5) {
  double value = 0;
  if (disc_display_value(v1, v2, v3, v4, v5, &value) == 0 || !g.open) return;
  int reached = -1;
  for (int i = 0; i < g.count; ++i) {
    // There is no early exit, so the last break not above the value wins; -1 means that none is
    // reached.
    if (g.break_value[i] <= value) reached = i;
  }
  const std::string none = [] {
    std::string t;
    InPrices([&] { t = fw::fmsg("no_discount", nullptr); });
    return t;
  }();
  const std::string max = [] {
    std::string t;
    InPrices([&] { t = fw::fmsg("max_discount", nullptr); });
    return t;
  }();
  for (int j = g.first; j <= g.last; ++j) {
    // k is the break shown on row j, with -1 for the "no_discount" row and g.count for the
    // "max_discount" row. A value of 0 starts at break 0 and so leaves out the "no_discount" row.
    int k = value == 0 ? j - g.first : j - g.first - 1;
    // Scrolls only when the count + 2 rows do not fit. With rows 1 to 5, roll 3 and 7 breaks,
    // reached 4 adds 3, so break 4 stands on row 3. Reached 6 would run past the end, so 4 is
    // added instead and "max_discount" stands on row 5.
    if (reached > g.roll - 2 && g.visible < g.count + 2) {
      if (reached + g.visible - g.roll > g.count) {
        k += g.count + 2 - g.visible;
      } else {
        k += reached + 2 - g.roll;
      }
    }
    if (k < -1 || k > g.count) {
      PutRow(j, "", "", "", false);
    } else if (k == -1) {
      PutRow(j, none.c_str(), "", "", reached == -1);
    } else if (k == g.count) {
      // Highlighted together with the last break once that one is reached.
      PutRow(j, max.c_str(), "", "", k == reached + 1);
    } else {
      PutRow(j, "", g.break_text[k], g.disc_text[k], k == reached);
    }
  }
}

void disc_display_close() {
  if (g.open) fw::closform(kForm);
  g.open = false;
  g.count = 0;
}

int disc_display_count() { return g.count; }
bool disc_display_open() { return g.open; }

const char* user_id8() {
  // The next call overwrites the buffer, so a caller that keeps the code must copy it.
  static char id[9];
  std::snprintf(id, sizeof id, "%-*.*s", 8, 8, fw::ch_getuser());
  return id;
}

}  // namespace tp
