/*
 * Supplies posting helpers for analysis codes and for the foreign-currency details of batch rows
 * and items. For analysis, a document's stored keys are collected once into a set; a line's codes
 * are then looked up when its key is in that set, with the header's codes filling the blanks. For
 * currency, rates are lifted from a batch row's extension row into a conversion record, and such a
 * record can be stored with an item. The item writers try an insert first and, if it fails,
 * rewrite the existing record under lock.
 */
#include "posting/plipst_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "foundation/analysis_codes.h"
#include "foundation/currency.h"
#include "framework/db.h"
#include "framework/text.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Extension rows of plinv.m ("plinve.m") and plitem.m ("pliteme.m"): the
// base row's key, then the two rates and their operators.
constexpr int kPlinveLength = 50;
// The fields run on without gaps to the end of the row: 30 + 8 = 38, 38 + 8 = 46, then two bytes
// per operator up to 50.
constexpr int kPlinveRate1 = 30;
constexpr int kPlinveRate2 = 38;
constexpr int kPlinveOp1 = 46;
constexpr int kPlinveOp2 = 48;
constexpr int kPlitemeLength = 40;
constexpr int kPlitemeRate1 = 20;
constexpr int kPlitemeRate2 = 28;
constexpr int kPlitemeOp1 = 36;
constexpr int kPlitemeOp2 = 38;

// Batch-row fields read here.
constexpr int kRowKey = 28;
constexpr int kCurrency = 106;
constexpr int kEffDate = 1261;

std::string Trimmed(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

int plipst_anal_table(int operation, int argument) {
  return anal_table("pl", operation, argument);
}

// Slots must stay within 0 to 9 for the numbers not to collide: row 1 gives 0 to 9, and slot 3 of
// row 2 gives 13.
int plipst_line_number(int row_number, int slot) { return 10 * (row_number - 1) + slot; }

std::set<std::string> anal_document_keys(const std::string& part1, const std::string& part2) {
  std::set<std::string> keys;
  const int handle = anal_table("", kAnalGet, 0);
  if (handle < 0) return keys;
  // Blanks sort before every line number the key can hold.
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.*s    ", 2 * kAnalPartWidth,
                anal_key(part1.c_str(), part2.c_str(), 0));
  const std::string prefix(key, 2 * kAnalPartWidth);
  char row[kAnalRowLength + 1] = {};
  // A row whose line number is itself blank is caught here, since the next reads start beyond it.
  if (ARead(handle, fw::kReadDirect, key, 1, 0, row, kAnalRowLength) >= 0) {
    keys.emplace(row, kAnalKeyLength);
  }
  while (ARead(handle, fw::kReadNext, key, 1, 0, row, kAnalRowLength) >= 0 &&
         std::strncmp(row, prefix.data(), prefix.size()) == 0) {
    keys.emplace(row, kAnalKeyLength);
  }
  return keys;
}

void plipst_line_anal(const std::string& supplier, const std::string& invoice, int line,
                      const std::set<std::string>& keys, const std::string header[3],
                      std::string codes[3]) {
  char found[3][kAnalCodeSize] = {};
  const char* anal = anal_key(supplier.c_str(), invoice.c_str(), line);
  // The set spares a lookup for lines without analysis; their three codes stay empty and come from
  // the header.
  if (keys.count(std::string(anal, kAnalKeyLength)) != 0) {
    anal_get_codes(anal, found[0], found[1], found[2]);
  }
  for (int i = 0; i < 3; ++i) {
    codes[i] = Trimmed(found[i], kAnalCodeSize);
    // The fallback works per code: stored "A", blank, "C" with header "X", "Y", "Z" gives "A",
    // "Y", "C".
    if (codes[i].empty()) codes[i] = header[i];
  }
}

// `conv` is reset first, so a false result leaves it blank. It must be a record of the caller's
// own: were it the shared one, it would be cleared before the save, and the restore would leave it
// blank.
bool plipst_row_conversion(int plinve, const char* row, const std::string& base_currency,
                           cur_conv* conv) {
  *conv = cur_conv{};
  const std::string currency = Trimmed(row + kCurrency, 4);
  if (plinve < 0 || currency.empty()) return false;
  char key[40];
  std::snprintf(key, sizeof key, "%.*s", kRowKey, row);
  char ext[kPlinveLength + 1] = {};
  if (ARead(plinve, fw::kReadDirect, key, 1, 0, ext, kPlinveLength) < 0) return false;
  double rate1, rate2;
  std::memcpy(&rate1, ext + kPlinveRate1, sizeof rate1);
  std::memcpy(&rate2, ext + kPlinveRate2, sizeof rate2);
  char op1[3] = {}, op2[3] = {};
  std::memcpy(op1, ext + kPlinveOp1, 2);
  std::memcpy(op2, ext + kPlinveOp2, 2);
  const std::string date = Trimmed(row + kEffDate, 9);
  // The fill leaves its record in the shared one: the caller's record is
  // restored there afterwards.
  const cur_conv saved = *cur_conv_last();
  cur_conv_set(base_currency.c_str(), currency.c_str(), rate1, op1, rate2, op2, date.c_str(), "",
               0, 0);
  *conv = *cur_conv_last();
  *cur_conv_last() = saved;
  return true;
}

bool plipst_item_conversion_write(int pliteme, const char* item_key, const cur_conv& conv) {
  if (pliteme < 0) return false;
  char row[kPlitemeLength] = {};
  std::snprintf(row, 19, "%.18s", item_key);
  std::memcpy(row + kPlitemeRate1, &conv.rate1, sizeof conv.rate1);
  std::memcpy(row + kPlitemeRate2, &conv.rate2, sizeof conv.rate2);
  std::memcpy(row + kPlitemeOp1, conv.op1, 2);
  std::memcpy(row + kPlitemeOp2, conv.op2, 2);
  if (AWrite(pliteme, row, kPlitemeLength, 0) >= 0) return true;
  char key[24];
  std::snprintf(key, sizeof key, "%.18s", item_key);
  char old[kPlitemeLength];
  if (ARead(pliteme, fw::kReadDirect, key, 1, 1, old, kPlitemeLength) < 0) return false;
  const bool ok = ARewrite(pliteme, row, kPlitemeLength, 0) >= 0;
  fw::dbi_unlock(pliteme);
  return ok;
}

bool plipst_item_currency_write(int plitemmc, const char* item_key, const std::string& currency,
                                double trans, double os_trans, const std::string& base_currency,
                                const std::string& date) {
  if (plitemmc < 0) return false;
  constexpr int kLength = 119;
  char row[kLength] = {};
  std::snprintf(row, 19, "%.18s", item_key);
  // plipst_item_currency_os later looks for this mark and leaves records without it unchanged.
  std::snprintf(row + 20, 2, "Y");
  std::snprintf(row + 22, 4, "%.3s", currency.c_str());
  std::memcpy(row + 59, &trans, sizeof trans);
  std::memcpy(row + 67, &os_trans, sizeof os_trans);
  const bool fixed =
      std::strcmp(cur_rate_fixed(base_currency.c_str(), currency.c_str(), date.c_str()), "Y") == 0;
  std::snprintf(row + 117, 2, "%s", fixed ? "F" : " ");
  if (AWrite(plitemmc, row, kLength, 0) >= 0) return true;
  char key[24];
  std::snprintf(key, sizeof key, "%.18s", item_key);
  if (ARead(plitemmc, fw::kReadDirect, key, 1, 1, nullptr, 0) < 0) return false;
  const bool ok = ARewrite(plitemmc, row, kLength, 0) >= 0;
  fw::dbi_unlock(plitemmc);
  return ok;
}

// No table, no readable record or no "Y" mark means there is nothing to update and counts as
// success; false is left for a failed rewrite.
bool plipst_item_currency_os(int plitemmc, const char* item_key, double os_trans, double trans) {
  if (plitemmc < 0) return true;
  constexpr int kLength = 119;
  char row[kLength + 1] = {};
  char key[24];
  std::snprintf(key, sizeof key, "%.18s", item_key);
  if (ARead(plitemmc, fw::kReadDirect, key, 1, 1, row, kLength) < 0) return true;
  if (row[20] != 'Y') {
    fw::dbi_unlock(plitemmc);
    return true;
  }
  double own = 0;
  std::memcpy(&own, row + 59, sizeof own);
  char currency[4] = {};
  std::memcpy(currency, row + 22, 3);
  double own_os = 0;
  // An outstanding amount that rounds to zero is stored as exactly 0, and a zero `trans` is kept
  // out of the division.
  if (std::fabs(fw::veskround(os_trans, 6)) > 1e-9 && std::fabs(trans) > 1e-12) {
    // The outstanding share is applied to the record's own amount: with `own` 150, `os_trans` 40
    // and `trans` 120 the result is 150 * 40 / 120 = 50, rounded to the currency's decimals.
    own_os = fw::veskround(own * os_trans / trans, curr_decimals(currency));
  }
  std::memcpy(row + 67, &own_os, sizeof own_os);
  const bool ok = ARewrite(plitemmc, row, kLength, 0) >= 0;
  fw::dbi_unlock(plitemmc);
  return ok;
}

}  // namespace tp
