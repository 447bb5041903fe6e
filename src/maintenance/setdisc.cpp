/*
 * Works out a document's settlement discount in four steps, each a rate, a number of days, a date
 * and an amount held in parallel arrays of SetdiscTerms. settlement_discount reads the category's
 * row, lets setdisc_apply_pl or setdisc_apply_op merge it with what the terms already hold, and
 * for certain caller keys opens a form whose entries setdisc_validate turns back into numbers.
 * Without a category, setdisc_amounts_dates takes typed amounts and dates instead, and the rates
 * then carry amounts. Merging compares the new category with the stored one, so the stored one is
 * replaced afterwards.
 */
#include "maintenance/setdisc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/general_helpers.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "table/rowops.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"

namespace tp {

namespace {

double R(const SetdiscTerms* t, double v) { return fw::veskround(v, t->decimals, 0); }
// Rates and amounts are computed doubles, so zero is tested after rounding to 6 decimals:
// 0.0000004 counts as nothing, 0.000001 does not.
bool Zero6(double v) { return std::fabs(fw::veskround(v, 6, 0)) < 5e-7; }
bool Empty(const char* text) {
  for (; *text; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}
// An empty date becomes day 0, which the callers read as no date; SetDate turns a day of 0 or less
// back into an empty text.
int Day(const char* date) { return Empty(date) ? 0 : fw::datchk(date); }
void SetDate(char* dest, int day) {
  char out[16] = {};
  if (day > 0) fw::datconv(out, day);
  std::snprintf(dest, 10, "%.9s", out);
}
bool Same(const SetdiscTerms* t, const char* category) {
  return std::strncmp(t->category, category, 2) == 0;
}

// The step texts from the numbers ("0" for nothing).
void FillTexts(SetdiscTerms* t) {
  // Zero days need their own branch because "%.0d" prints nothing for 0. The sizes cut longer
  // texts: a rate of 100 becomes "100.0" in its 5 characters.
  for (int k = 0; k < 4; ++k) {
    if (Zero6(t->rates[k]))
      std::snprintf(t->rate_texts[k], 6, "0");
    else
      std::snprintf(t->rate_texts[k], 6, "%-2.2f", t->rates[k]);
    if (t->days[k] == 0)
      std::snprintf(t->days_texts[k], 5, "0");
    else
      std::snprintf(t->days_texts[k], 5, "%-2.0d", t->days[k]);
    if (Zero6(t->amounts[k]))
      std::snprintf(t->amount_texts[k], 21, "0");
    else
      std::snprintf(t->amount_texts[k], 21, "%-20.*f", t->decimals, t->amounts[k]);
  }
}

int FieldNo(const char* name, int occurrence) { return fw::getfieldno(name, occurrence); }

}  // namespace

// Leaves the document's own dates, amount and decimals alone, as well as the table handle.
void setdisc_clear(SetdiscTerms* t) {
  std::memset(t->category, 0, sizeof t->category);
  std::memset(t->step_dates, 0, sizeof t->step_dates);
  std::memset(t->rate_texts, 0, sizeof t->rate_texts);
  std::memset(t->days_texts, 0, sizeof t->days_texts);
  std::memset(t->amount_texts, 0, sizeof t->amount_texts);
  for (int k = 0; k < 4; ++k) {
    t->rates[k] = 0;
    t->amounts[k] = 0;
    t->days[k] = 0;
  }
}

int sett_cat_read(const char* code, int handle, SettCatRow* row) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-2.2s", code);
  fw::dbi_read(handle, fw::kReadDirect, key, 1, 0, row, sizeof *row);
  // Success is read from the error code, not from the call's result; after a 0 the row must not be
  // used.
  return *fw::Geterrcode() >= 0 ? 1 : 0;
}

void sett_cat_text(char* out, const SettCatRow* row) {
  char r[4][fw::kNumTextSize] = {};
  for (int k = 0; k < 4; ++k) fw::encnum(r[k], row->rates[k]);
  int d[4];
  for (int k = 0; k < 4; ++k) d[k] = row->days[k];
  // The last step with days decides how many pairs are written, so a gap stays visible: days 10,
  // 0, 30, 0 give three pairs. With no days at all the text is empty, whatever the rates. `out`
  // needs 60 bytes.
  if (d[3] != 0)
    std::snprintf(out, 60, "%.8s %d, %.8s %d, %.8s %d, %.8s %d", r[0], d[0], r[1], d[1], r[2], d[2], r[3],
                  d[3]);
  else if (d[2] != 0)
    std::snprintf(out, 60, "%.8s %d, %.8s %d, %.8s %d", r[0], d[0], r[1], d[1], r[2], d[2]);
  else if (d[1] != 0)
    std::snprintf(out, 60, "%.8s %d, %.8s %d", r[0], d[0], r[1], d[1]);
  else if (d[0] != 0)
    std::snprintf(out, 60, "%.8s %d", r[0], d[0]);
  else
    out[0] = '\0';
}

namespace {
// Shared by successive calls of CatColumn: the next row's text overwrites the last one.
char g_cat_text[64];
const char* CatColumn(const char* row) {
  sett_cat_text(g_cat_text, reinterpret_cast<const SettCatRow*>(row));
  return g_cat_text;
}
}  // namespace

int sett_cat_browse(char* category, int handle) {
  SettCatRow row{};
  fw::BrFormat(1, "cat", 'S', 2, 0, row.category);
  fw::BrFormat(2, "description", 'S', 59, 0, row.category);
  fw::brfmtfld(2, CatColumn);
  fw::BrTitle(fw::fmsg("sett_disc_cats", nullptr));
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.2s", category);
  const int result = fw::browse(2, handle, key, 3, 1, reinterpret_cast<char*>(&row), sizeof row);
  // Key 9 picks the row; any other answer leaves the caller's category as it was.
  if (result == 9) std::snprintf(category, 3, "%.2s", row.category);
  return result == 9 ? 1 : 0;
}

// Merges the row with dates and amounts already in the terms. For an unchanged category a step's
// existing date and amount win and its days and rate are worked back from them; a changed category
// takes the row's values. With an empty category the row is not read.
void setdisc_apply_pl(SetdiscTerms* t, const SettCatRow* row, const char* category,
                      const char* ledger) {
  const int d0 = Day(t->doc_date);
  const int due = Day(t->due_date);
  const bool none = Empty(category);
  const bool same = Same(t, category);
  bool reached = false;
  for (int k = 0; k < 4; ++k) {
    char* date = t->step_dates[k];
    // A date of day 1010 on a document of day 1000 gives 10 days. Otherwise the row's days set the
    // date, and 0 days leave it empty.
    if (none || (!Empty(date) && same)) {
      t->days[k] = Empty(date) ? 0 : Day(date) - d0;
    } else {
      t->days[k] = row->days[k];
      const int day = d0 + t->days[k];
      SetDate(date, day == d0 ? 0 : day);
    }
    if (none) {
      // Without a category the rate slot holds the amount itself, so the rate comparisons in
      // setdisc_validate work on amounts.
      t->rates[k] = t->amounts[k];
    } else if (Zero6(t->amounts[k]) && !Zero6(t->rates[0]) && std::strcmp(ledger, "PO") == 0 &&
               same) {
      // An order with rates of its own keeps them and gets its amounts from them instead of
      // falling back to the row's rates.
      t->amounts[k] = R(t, t->doc_amount * t->rates[k] / 100);
    } else if (Zero6(t->amounts[k]) || !same) {
      t->rates[k] = row->rates[k];
      t->amounts[k] = R(t, t->doc_amount * t->rates[k] / 100);
    } else if (t->doc_amount != 0) {  // a document of 0 keeps the step's rate
      // Works the rate back from a kept amount: 5 on a document of 200 gives 2.5.
      t->rates[k] = t->amounts[k] / t->doc_amount * 100;
    }
    // A document without a due date has no cut (a due day of 0 would empty every date).
    if (none || due == 0) continue;
    // The first step past the due day is pulled back to it and keeps its rate and amount; later
    // ones past it are emptied. With document day 1000, due day 1030 and steps of 10, 45 and 60
    // days, the second becomes 30 days and the third is cleared. A step exactly on the due day
    // also counts as reached. An empty date is day 0 and is never cut.
    const int day = Day(date);
    if (day >= due + 1) {
      if (!reached) {
        t->days[k] = due - d0;
        SetDate(date, due);
        reached = true;
      } else {
        t->days[k] = 0;
        t->rates[k] = 0;
        t->amounts[k] = 0;
        date[0] = '\0';
      }
    } else if (day == due) {
      reached = true;
    }
  }
}

// Here days lead and dates follow, the reverse of setdisc_apply_pl. Days and rate are kept
// separately when non-zero under an unchanged category, else taken from the row.
void setdisc_apply_op(SetdiscTerms* t, const SettCatRow* row, const char* category) {
  const int d0 = Day(t->doc_date);
  const int due = Day(t->due_date);
  const bool same = Same(t, category);
  for (int k = 0; k < 4; ++k) {
    if (t->days[k] == 0 || !same) t->days[k] = row->days[k];
    SetDate(t->step_dates[k], t->days[k] == 0 ? 0 : d0 + t->days[k]);
    if (Zero6(t->rates[k]) || !same) t->rates[k] = row->rates[k];
    t->amounts[k] = t->doc_amount * t->rates[k] / 100;
    // A step past the due day is emptied outright, not pulled back to it.
    if (due != 0 && Day(t->step_dates[k]) > due) {
      t->days[k] = 0;
      t->rates[k] = 0;
      t->amounts[k] = 0;
      t->step_dates[k][0] = '\0';
    }
  }
}

// Checks the steps in order and stops at the first failure, after a pop-up and with *field set to
// the field to return to. Steps before the failing one already have their dates rewritten. Answers
// -1 when all four pass.
int setdisc_validate(const char* ledger, SetdiscTerms* t, int* field) {
  const bool with_cat = !Empty(t->category);
  const int d0 = Day(t->doc_date);
  const int due = Day(t->due_date);
  for (int k = 0; k < 4; ++k) {
    const int occ = k + 1;
    // With a category the typed texts are the source and replace the numbers. Without one, the
    // days and rates must already have been set by setdisc_apply_pl.
    if (with_cat) {
      t->days[k] = std::atoi(t->days_texts[k]);
      t->rates[k] = std::atof(t->rate_texts[k]);
      t->amounts[k] = R(t, t->doc_amount * t->rates[k] / 100);
    }
    const int days = t->days[k];
    const double rate = t->rates[k];
    if (days == 0 && !Zero6(rate)) {
      fw::fpopmsg("enter_details", nullptr);
      *field = FieldNo(with_cat ? "days" : "date", occ);
      return 0;
    }
    // Negative days mean a date before the document's. This applies without a category, where the
    // days came from typed dates.
    if (!with_cat && (days < 0 || (due != 0 && days > due - d0))) {
      fw::fpopmsg("invalid_date", nullptr);
      *field = FieldNo("date", occ);
      return 0;
    }
    // For "OP" a first step past the due day is a question, not an error: key 1 goes back to the
    // days, another answer lets it stand.
    if (k == 0 && std::strcmp(ledger, "OP") == 0 && !Zero6(rate) && days != 0 && due != 0 &&
        days > due - d0) {
      fw::allowkey(1, 9, 0);
      const int key = fw::poplist(fw::fmsg("blank_days", nullptr), fw::fmsg("list_19c", nullptr),
                                  nullptr);
      fw::allowkey(0);
      if (key == 1) {
        *field = FieldNo("days", 1);
        return 0;
      }
    }
    if (k > 0 && !Zero6(rate) && days != 0) {
      // Days must rise strictly from step to step: 10 then 30 passes, 30 then 30 does not. Steps
      // without a rate or days are not compared.
      if (days <= t->days[k - 1] || (due != 0 && days > due - d0)) {
        fw::fpopmsg(with_cat ? "invalid_days" : "invalid_date", nullptr);
        *field = FieldNo(with_cat ? "days" : "date", occ);
        return 0;
      }
    }
    if (k > 0) {
      const double prev = t->rates[k - 1];
      // Discounts may not grow with time: 5 then 2.5 passes, 2.5 then 5 does not. Sizes are
      // compared, so the rule also holds for negative amounts, and 5e-7 absorbs rounding noise.
      if (std::fabs(rate) > std::fabs(prev) + 5e-7 || (rate > 0 && prev < 0)) {
        fw::fpopmsg(with_cat ? "invalid_rate" : "invalid_amount", nullptr);
        *field = FieldNo(with_cat ? "rate" : "amount", k);
        return 0;
      }
    }
    *field = FieldNo(with_cat ? "rate" : "amount", k == 0 ? 1 : k);
    const double a = t->doc_amount;
    const double d = t->amounts[k];
    // The discount may not go beyond the document amount in its own direction: on -100, a discount
    // of -120 is refused. The next test refuses one of the opposite sign.
    if ((a >= 0 && d > a) || (a < 0 && d < a)) {
      fw::fpopmsg("invalid_discount1", nullptr);
      return 0;
    }
    if ((a > 0 && d < 0) || (a < 0 && d > 0)) {
      fw::fpopmsg("invalid_discount2", nullptr);
      return 0;
    }
    // Days typed into a step that had none leave its date still empty here. The document date
    // stands in so that the date test can run; the real date is set from the days at the end of
    // the pass.
    if (!Zero6(d) && Empty(t->step_dates[k])) std::snprintf(t->step_dates[k], 10, "%.9s", t->doc_date);
    if (!Empty(t->step_dates[k]) && fw::datchk(t->step_dates[k]) <= 0) {
      fw::fpopmsg("disc_date_invalid", nullptr);
      return 0;
    }
    SetDate(t->step_dates[k], days == 0 ? 0 : d0 + days);
  }
  return -1;
}

void setdisc_amounts_dates(SetdiscTerms* t, const SettCatRow* row, const char* /*category*/) {
  // Taken before the form opens, because attempts with F9 change the terms even when validation
  // then refuses them.
  SetdiscTerms copy = *t;
  fw::openform("amounts_and_dates");
  fw::useform("amounts_and_dates");
  char picture[16];
  std::snprintf(picture, sizeof picture, "N15.%1d", t->decimals);
  fw::fkeys(msg_join("1", "9", nullptr), nullptr);
  // Dates are edited in buffers of their own: validation rewrites the dates in the terms, while a
  // refused entry stays on the form as typed.
  char dates[4][10] = {};
  for (int k = 0; k < 4; ++k) {
    std::snprintf(t->amount_texts[k], 21, "%-20.*f", t->decimals, t->amounts[k]);
    std::snprintf(dates[k], 10, "%.9s", t->step_dates[k]);
    fw::AccessScreen(fw::kAccessText, nullptr, picture, 2 * k + 1, "amount", k + 1, 15,
                     t->amount_texts[k], 0, 0);
    fw::AccessScreen(fw::kAccessText, nullptr, "D8", 2 * k + 2, "date", k + 1, 8, dates[k], 0, 0);
  }
  fw::setkeys(1, 1, 0, 0, 9, 2, 0, 0, 0);
  int key = 0;
  int field = 1;
  do {
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    key = fw::enewget(0, 8, field, 0, 0);
    if (key == 9) {
      for (int k = 0; k < 4; ++k) {
        double v = 0;
        fw::numchk(t->amount_texts[k], &v, t->decimals);
        t->amounts[k] = v;
        std::snprintf(t->step_dates[k], 10, "%.9s", dates[k]);
      }
      // The empty category makes this derive days from the dates and put the amounts into the
      // rates. It has to run before setdisc_validate, which reads both.
      setdisc_apply_pl(t, row, "", "");
      FillTexts(t);
      t->category[0] = '\0';
      if (!setdisc_validate("", t, &field)) key = 0;
    }
  } while (key != 1 && key != 9);
  // F1 undoes the earlier attempts too, not just the last entry.
  if (key == 1) *t = copy;
  fw::closform("amounts_and_dates");
  fw::clear_declarations();
}

// Answers -1 when no rate form was needed, 1 when it was accepted with F9, and 0 for an unknown
// category or a form left with F1.
int settlement_discount(const char* ledger, SetdiscTerms* t, const char* category) {
  // Read first, before later calls can change the function key; it decides below whether a form
  // opens.
  const int caller_key = *fw::Getfnkey();
  fw::saveapp();
  fw::setapp("sy", "settlement_discount", 0);
  SettCatRow row{};
  if (Empty(category)) {
    // Without a category, "PL" and "PO" keep amounts and dates already entered, and F10 opens them
    // for editing. The other ledgers lose their steps.
    const bool pl_po = std::strcmp(ledger, "PL") == 0 || std::strcmp(ledger, "PO") == 0;
    if (!pl_po) {
      setdisc_clear(t);
    } else {
      t->category[0] = '\0';
      if (caller_key == 10) setdisc_amounts_dates(t, &row, category);
    }
    fw::restapp();
    return -1;
  }
  if (!sett_cat_read(category, t->handle, &row)) {
    fw::fpopmsg("invalid_setdisc", nullptr);
    fw::restapp();
    return 0;
  }
  const bool op = std::strcmp(ledger, "OP") == 0 || std::strcmp(ledger, "SO") == 0;
  const bool pl = std::strcmp(ledger, "PL") == 0 || std::strcmp(ledger, "SL") == 0 ||
                  std::strcmp(ledger, "PO") == 0;
  if (pl) setdisc_apply_pl(t, &row, category, ledger);
  if (op) setdisc_apply_op(t, &row, category);
  // The form opens on F10 for the ledgers handled by setdisc_apply_pl and on F3 for "OP" and "SO".
  // A ledger in neither group has nothing merged and gets the form regardless.
  bool screen = true;
  if (pl) screen = caller_key == 10;
  if (op) screen = caller_key == 3;
  // Must follow the merging: both apply functions compare the stored category with the new one to
  // tell whether existing values may be kept.
  std::snprintf(t->category, 3, "%.2s", category);
  if (!screen) {
    fw::restapp();
    return -1;
  }
  fw::openform("sett_disc");
  fw::useform("sett_disc");
  FillTexts(t);
  for (int k = 0; k < 4; ++k) {
    fw::AccessScreen(fw::kAccessText, nullptr, "N5.2", 2 * k + 1, "rate", k + 1, 5,
                     t->rate_texts[k], 0, 0);
    fw::AccessScreen(fw::kAccessText, nullptr, "S3", 2 * k + 2, "days", k + 1, 3, t->days_texts[k],
                     0, 0);
  }
  fw::fkeys(msg_join("1", "9", nullptr), nullptr);
  fw::setkeys(1, 1, 0, 0, 9, 2, 0, 0, 0);
  int key = 0;
  int field = 1;
  do {
    // Amounts and dates are shown but not entered on this form, so they are put out again on each
    // pass with what validation has recomputed.
    for (int k = 0; k < 4; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "amount%d", k + 1);
      fw::putfield("sett_disc", name, t->amount_texts[k], nullptr);
      std::snprintf(name, sizeof name, "ddate%d", k + 1);
      fw::putfield("sett_disc", name, t->step_dates[k], nullptr);
    }
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    key = fw::enewget(0, 8, field, 0, 0);
    // A refused F9 becomes 0 to keep the loop going, and the texts are rebuilt from the numbers
    // just parsed.
    if (key == 9 && !setdisc_validate(ledger, t, &field)) {
      key = 0;
      *fw::Getfnkey() = 0;
      FillTexts(t);
    }
  } while (key != 1 && key != 9);
  if (key != 9) key = 0;
  fw::closform("sett_disc");
  fw::clear_declarations();
  fw::restapp();
  return key == 9 ? 1 : 0;
}

}  // namespace tp
