// Settlement-discount terms: up to four steps (pay within so many days, or by
// a date, and deduct a rate of the document amount or an amount), derived
// from a category of "cesett.m" or entered directly, validated, and shown on
// the terms screen (ledger "sy", application "settlement_discount").
#ifndef TP_MAINTENANCE_SETDISC_H_
#define TP_MAINTENANCE_SETDISC_H_

#include <cstdint>

namespace tp {

#pragma pack(push, 1)
// A category row of "cesett.m" (51 bytes).
struct SettCatRow {
  char category[3];
  int32_t days[4];
  double rates[4];
};
static_assert(sizeof(SettCatRow) == 51);

// The terms record exchanged with the document programs (302 bytes).
struct SetdiscTerms {
  char category[3];
  char step_dates[4][10];
  char doc_date[10];
  char due_date[10];
  char text[11];
  char rate_texts[4][6];
  char days_texts[4][5];
  char amount_texts[4][21];
  double rates[4];
  double amounts[4];
  double doc_amount;
  int32_t days[4];
  int32_t decimals;
  int32_t value;
  int32_t handle;
};
static_assert(sizeof(SetdiscTerms) == 302);
#pragma pack(pop)

// Applies category `category` to `terms` for `ledger` and shows the terms
// screen when the caller's last key asks for it. 1 when the screen was
// accepted with F9, 0 when it was left or the category is invalid
// ("invalid_setdisc"), -1 when no screen was shown.
int settlement_discount(const char* ledger, SetdiscTerms* terms, const char* category);
// -1 when the four steps are valid; else the pop-up, 0, and the number of
// the field to go to in *field.
int setdisc_validate(const char* ledger, SetdiscTerms* terms, int* field);
// The purchase / sales / purchase-order rule of applying a category.
void setdisc_apply_pl(SetdiscTerms* terms, const SettCatRow* row, const char* category,
                      const char* ledger);
// The order-processing / sales-order rule.
void setdisc_apply_op(SetdiscTerms* terms, const SettCatRow* row, const char* category);
// The direct entry of amounts and dates (form "amounts_and_dates"); F1
// leaves the record as it was.
void setdisc_amounts_dates(SetdiscTerms* terms, const SettCatRow* row, const char* category);
// Empties the category, the step dates and the texts; zeroes rates, amounts
// and days.
void setdisc_clear(SetdiscTerms* terms);
// Reads category `code` ("%-2.2s") with `handle` into `row`; TRUE when found.
int sett_cat_read(const char* code, int handle, SettCatRow* row);
// Browse of the categories of `handle` from the code in `category` (3
// bytes); F9 copies the chosen code. 1 when chosen, else 0.
int sett_cat_browse(char* category, int handle);
// The browse description of a category: its rates and days, pair by pair up
// to the last step with days, into `out` (at least 60 bytes).
void sett_cat_text(char* out, const SettCatRow* row);

}  // namespace tp

#endif  // TP_MAINTENANCE_SETDISC_H_
