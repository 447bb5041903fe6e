/*
 * Works out the excise on document lines and order discounts, sums it per code, and puts the
 * results into tax report rows and a tax form's print record. Rates come from the code's table
 * row, except in excise_line_amount, where the group carries its own. A totals table must be
 * cleared before the first add, because the '}' set by clearing is what the slot search takes for
 * a free slot; tax_form_fill then prints the summed slots. A report detail row takes its line
 * number from tax_report_next_key just before it is written.
 */
#include "maintenance/excise.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cashbook/cheque_words.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/sleep.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "maintenance/use_codes.h"
#include "table/rowops.h"

namespace tp {

namespace {

double R(double value, int decimals) { return fw::veskround(value, decimals, 0); }

// An empty text counts as blank, since the scan stops at the NUL.
bool IsBlank(const char* text, size_t width) {
  for (size_t i = 0; i < width && text[i] != '\0'; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

// Copies bytes instead of casting the pointer, because doubles in the packed rows sit at offsets
// such as 33 or 82, which need not be aligned.
double Load(const char* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void Store(char* p, double v) { std::memcpy(p, &v, sizeof v); }

// With a rate of 25, an amount of 125 gives 25 when inclusive (25 / 125 of it) and 31.25 when not.
// A blank or missing code has rate 0, so its excise is 0 as well.
double GroupAmount(double amount, const ExciseGroup& g, int decimals) {
  if (g.exempt == 'Y') return 0;
  char code[4] = {};
  std::memcpy(code, g.code, 3);
  const double rate = excise_rate(code);
  if (std::toupper(static_cast<unsigned char>(g.inclusive)) == 'Y') {
    return R(rate / (100 + rate) * amount, decimals);
  }
  return R(rate / 100 * amount, decimals);
}

// A text cut to `width` characters.
void Cut(char* out, const char* text, int width) {
  // `out` must hold width + 1 bytes. A shorter text is not padded, and a null one gives an empty
  // text.
  std::snprintf(out, static_cast<size_t>(width) + 1, "%.*s", width, text ? text : "");
}

}  // namespace

void excise_totals_clear(ExciseTotal* table) {
  for (int i = 0; i < kTotalSlots; ++i) {
    table[i] = ExciseTotal{};
    // The mark must follow the reset: a zeroed code is not taken for a free slot.
    table[i].code[0] = '}';
  }
}
void use_totals_clear(UseTotal* table) {
  for (int i = 0; i < kTotalSlots; ++i) {
    table[i] = UseTotal{};
    table[i].code[0] = '}';
  }
}

int excise_code_read(const char* code, char* row, int message) {
  // `row` is left untouched here, so a caller must test the result before reading from it.
  if (!code || IsBlank(code, 3)) return 0;
  char key[8] = {};
  Cut(key, code, 3);
  if (file_read(usecode::kExciseCodeTable, 1, 'D', 1, key, 0, row, 0) != 0) return 1;
  if (message != 0) fw::fpopmsg("exc_code_missing", key, nullptr);
  return 0;
}

double excise_rate(const char* code) {
  char row[usecode::kExciseRowLength] = {};
  if (excise_code_read(code, row, 0) == 0) return 0;
  return Load(row + usecode::kExciseRate);
}

double excise_amount(double amount, const ExciseLine* line, int decimals) {
  return GroupAmount(amount, line->excise, decimals);
}
double excise_amount_short(double amount, const ExciseShort* record, int decimals) {
  return GroupAmount(amount, record->excise, decimals);
}

double excise_line_amount(ExciseLine* line, double amount, int decimals) {
  ExciseGroup& g = line->excise;
  double result = 0;
  if (std::toupper(static_cast<unsigned char>(g.exempt)) != 'Y') {
    const double rate = g.rate;
    result = std::toupper(static_cast<unsigned char>(g.inclusive)) == 'Y'
                 ? R(rate / (100 + rate) * amount, decimals)
                 : R(rate / 100 * amount, decimals);
  }
  // An exempt line stores 0, so an amount from an earlier calculation does not stay in the group.
  g.amount = result;
  return result;
}

// Follows a chain in which a failing step ends with 0: the account type must pass its check,
// OPDISCEXC must name an item type that passes too, the two types together must yield an excise
// code, and that code's row must exist and not be flagged as having no rate.
double discount_excise_rate(const char* account_type) {
  if (excise_type_check('A', account_type, 0, -1) == 0) return 0;
  char value[fw::kSyskeyValueLength + 1] = {};
  int missing = 0;
  std::snprintf(value, sizeof value, "%s", fw::syskey("OPDISCEXC", 1, nullptr, &missing));
  if (missing != 0 || value[0] == '\0') return 0;
  char item_type[11] = {};
  Cut(item_type, value, 10);
  if (excise_type_check('I', item_type, 0, -1) == 0) return 0;
  char code[4] = {};
  if (excise_code_for(code, account_type, item_type) == 0) return 0;
  char row[usecode::kExciseRowLength] = {};
  if (excise_code_fetch(code, row, 0, 0) == 0) return 0;
  if (std::toupper(static_cast<unsigned char>(row[usecode::kExciseNoRate])) == 'Y') return 0;
  return Load(row + usecode::kExciseRate);
}

void discount_excise_split(const ExciseOrder* order, double* total, double* tax, int decimals,
                           const char* party) {
  if (std::strcmp(fw::syskey("OPSPLITVAT", 1), "YES") == 0) return;
  // `party` must hold at least six characters before the type; fewer would put the start of the
  // copy beyond its end.
  char type[11] = {};
  Cut(type, party + 6, 10);
  const double rate = discount_excise_rate(type);
  // A discount of 50 at rate 20 gives 10 here. With total 110 and tax 10, the old tax first comes
  // off the total (100), the tax becomes 20, and the total is rebuilt as 120. The subtraction has
  // to use the tax as it was before the excise is added.
  const double excise = R(rate * R(order->discount, decimals) / 100, decimals);
  *total = *total - *tax;
  *tax = *tax + excise;
  *total = R(*tax, decimals) + *total;
}

double unit_value_times(const double* first, const double* second, double quantity) {
  // The pointer not chosen by the switch is not read.
  return (using_da0690() != 0 ? *second : *first) * quantity;
}

int ceil_div(int divisor, double value) {
  if (divisor == 0) return 0;
  // The division is done in double, so the fraction survives until ceil: 7 / 2 gives 4, and -7 / 2
  // gives -3.
  return static_cast<int>(std::ceil(value / divisor));
}

namespace {
// Finds the slot of `code`, or the first free one with *fresh set, which tells the caller to fill
// in the code. Slots fill from the front and are not freed singly, so the first '}' also proves
// that the code is not further on.
template <typename Slot>
Slot* FindSlot(Slot* table, const char* code, size_t width, bool* fresh) {
  *fresh = false;
  for (int i = 0; i < kTotalSlots; ++i) {
    if (std::strncmp(table[i].code, code, width) == 0) return &table[i];
    if (table[i].code[0] == '}') {
      *fresh = true;
      return &table[i];
    }
  }
  // *fresh is still false here, so the first slot keeps its own code and the new figures are
  // summed under it.
  return &table[0];
}
}  // namespace

void excise_totals_add(ExciseTotal* table, const char* code, double amount_a, double value,
                       double amount_b) {
  char c[4] = {};
  Cut(c, code, 3);
  bool fresh = false;
  // The width includes the NUL, so whole codes are compared and "A" does not match "AB".
  ExciseTotal* slot = FindSlot(table, c, sizeof slot->code, &fresh);
  if (fresh) {
    std::memcpy(slot->code, c, sizeof slot->code);
    // The value is taken from the call that opens the slot; later ones add to the sums alone.
    // Adding A with 10, 5, 1 and then with 20, 7, 2 leaves value 5 and sums 30 and 3.
    slot->value = value;
  }
  slot->sum_a += amount_a;
  slot->sum_b += amount_b;
}

void use_totals_add(UseTotal* table, const char* code, int count) {
  char c[11] = {};
  Cut(c, code, 10);
  bool fresh = false;
  UseTotal* slot = FindSlot(table, c, sizeof slot->code, &fresh);
  if (fresh) {
    std::memcpy(slot->code, c, sizeof slot->code);
    // The description is looked up once, when the slot is opened.
    std::snprintf(slot->description, sizeof slot->description, "%s", narrative_019_text(c));
  }
  slot->count += count;
}

char* tax_report_head_key(char* out, const char* text4, const char* text10) {
  // Padding to fixed widths keeps the line number at offset 14 of a detail key: "AB" and "X1"
  // become "AB", two blanks, "X1" and eight blanks.
  std::sprintf(out, "%-*.*s%-*.*s", 4, 4, text4 ? text4 : "", 10, 10, text10 ? text10 : "");
  return out;
}

// Finds the highest line number by reading backwards from 999. The number is not reserved: until a
// row is written with it, another call gives the same one.
int tax_report_next_key(char* row, const char* text4, const char* text10) {
  char head[16] = {};
  tax_report_head_key(head, text4, text10);
  char key[24] = {};
  std::snprintf(key, sizeof key, "%s%03d", head, 999);
  char found[kTaxDetailRowLength] = {};
  int last = 0;
  if (file_read(kTaxDetailTable, 2, 'D', 1, key, 0, found, 0) != 0) {
    // Line 999 is taken: a 1000th line has no three-digit number.
    return 0;
  }
  char reached[kMaxKeyLength + 1] = {};
  std::snprintf(reached, sizeof reached, "%s", key);
  // The row before 999 may belong to another header, hence the comparison of 14 characters. In
  // that case `last` stays 0 and numbering starts at 001; after a row 007 comes 008.
  if (file_read(kTaxDetailTable, 2, 'P', 1, reached, 0, found, 0) != 0 &&
      std::strncmp(found, head, 14) == 0) {
    char digits[4] = {};
    std::memcpy(digits, found + 14, 3);
    last = std::atoi(digits);
  }
  std::snprintf(row, 18, "%s%03d", head, last + 1);
  return 1;
}

int tax_report_head_write(double amount, const char* text4, const char* text10, const char* first,
                          const char* second) {
  char key[16] = {};
  tax_report_head_key(key, text4, text10);
  char row[kTaxHeadRowLength] = {};
  int found = 0;
  // Retries for as long as the row stays locked (status -8). Any other failure leaves `found` at
  // 0, and the row is then written as a new one.
  for (;;) {
    std::memset(row, 0, sizeof row);
    char k[16] = {};
    std::memcpy(k, key, sizeof k);
    found = file_read(kTaxHeadTable, 2, 'D', 1, k, 1, row, 0);
    if (found != 0 || *fw::Geterrcode() != -8) break;
    // Locked elsewhere: wait a moment before trying again.
    fw::sleep_ms(200);
  }
  // The fields are laid end to end: 15 bytes of key with its NUL, two texts of 8 and a NUL at 15
  // and 24, and the amount at 33, which ends at the row length of 41.
  std::memcpy(row, key, 15);
  Cut(row + 15, first, 8);
  Cut(row + 24, second, 8);
  Store(row + 33, amount);
  const int ok =
      found != 0 ? file_rewrite(kTaxHeadTable, 2, row) : file_write(kTaxHeadTable, 2, row, 0);
  file_unlock(kTaxHeadTable, 2);
  return ok != 0 ? 1 : 0;
}

int tax_report_detail_write(const char* text4, const char* text10, const ExciseLine* line,
                            const ExciseShort* excise, const char* first, const char* second,
                            double rate, int decimals) {
  char row[kTaxDetailRowLength] = {};
  if (tax_report_next_key(row, text4, text10) == 0) return 0;
  // Warehouse and product fill 22 characters and a NUL, so the next field starts at 18 + 23 = 41.
  std::snprintf(row + 18, 23, "%-2.2s%-20.20s", line->wh_product, line->wh_product + 2);
  Cut(row + 41, excise->reference, 10);
  Cut(row + 52, line->vat_code, 3);
  Cut(row + 56, excise->excise.code, 3);
  row[60] = '\0';
  Cut(row + 71, first, 3);
  Cut(row + 75, second, 2);
  row[78] = excise->excise.inclusive;
  row[80] = line->tax_included;
  // The two amounts are stored as they are and again divided by the rate: 12 at rate 1.5 is also
  // kept as 8. A rate that rounds to 0 at six decimals counts as 1, which avoids dividing by zero.
  double divisor = R(rate, 6);
  if (divisor == 0) divisor = 1;
  Store(row + 82, line->vat_amount);
  Store(row + 90, excise->excise.amount);
  Store(row + 98, R(line->vat_amount / divisor, decimals));
  Store(row + 106, R(excise->excise.amount / divisor, decimals));
  Store(row + 114, line->vat_rate);
  Store(row + 122, excise->excise.rate);
  Store(row + 130, line->net_amount);
  return file_write(kTaxDetailTable, 2, row, 1) != 0 ? 1 : 0;
}

void amount_in_words(char lines[][101], const char* currency, const char* /*unused*/,
                     const char* amount, const char* passed, int currency_handle) {
  char code[kCurrCodeSize] = {};
  Cut(code, currency, kCurrCodeSize - 1);
  cencur_row cur{};
  char language[5] = "LOC";
  if (ce_curr_read(currency_handle, code, &cur) != 0) {
    Cut(language, cur.language, 3);
    // Trailing blanks go, so that a blank language is recognised as empty and falls back to "LOC".
    for (size_t n = std::strlen(language); n > 0 && language[n - 1] == ' '; --n) {
      language[n - 1] = '\0';
    }
    if (language[0] == '\0') std::snprintf(language, sizeof language, "LOC");
  }
  for (int i = 0; i < kChequeLines; ++i) std::memset(lines[i], 0, kChequeLineSize);
  char text[64] = {};
  Cut(text, amount, 63);
  cheque_words(lines, language, text, passed ? passed : "", 3);
}

void tax_form_fill(TaxFormPrint* record, const ExciseTotal* excise, const UseTotal* use,
                   double amount_a, double amount_b, const char* number_format, const char* words,
                   const char* /*unused*/, const char* const texts[6], const char* currency) {
  char amount_text[64] = {};
  std::snprintf(amount_text, sizeof amount_text, number_format, amount_a);
  // A null table leaves its part of the record as it was.
  if (excise) {
    for (int i = 0; i < kTotalSlots; ++i) {
      std::snprintf(record->grid[0][i], 21, number_format, excise[i].value);
      std::snprintf(record->grid[1][i], 21, number_format, excise[i].sum_a);
      std::snprintf(record->grid[2][i], 21, number_format, excise[i].sum_b);
    }
  }
  if (use) {
    for (int i = 0; i < kTotalSlots; ++i) {
      std::snprintf(record->use_codes[i], 11, "%s", use[i].code);
      std::snprintf(record->use_descs[i], 61, "%s", use[i].description);
      std::snprintf(record->use_counts[i], 21, "%d", use[i].count);
    }
  }
  if (words && words[0] != '\0') {
    char lines[kChequeLines][kChequeLineSize] = {};
    amount_in_words(lines, currency, nullptr, amount_text, words, -1);
    // Of the lines filled by amount_in_words, the form takes the third and fourth, padded to 100
    // characters.
    std::snprintf(record->words[0], 101, "%-*.*s", 100, 100, lines[2]);
    std::snprintf(record->words[1], 101, "%-*.*s", 100, 100, lines[3]);
  }
  for (int i = 0; i < 6; ++i) std::snprintf(record->texts[i], 32, "%s", texts[i] ? texts[i] : "");
  std::snprintf(record->amount_b, 21, number_format, amount_b);
  std::snprintf(record->amount_a, 21, number_format, amount_a);
}

}  // namespace tp
