/*
 * Splits a cost into material, overhead, labour and outwork, collects the parts in two in-memory
 * lists and writes the lists out as price transactions. One list groups by project and the other
 * by cost code. The lists are shared module state: price_exp_lists_create must run before
 * price_exp_explode adds to them, and price_exp_post then walks one list at a time. Amounts with
 * the same key are summed on the way in, so posting writes at most one row per key. A system key
 * can switch the split off, leaving a single total per cost.
 */
#include "salesdocs/price_explosion.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/project_validation.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/text.h"
#include "projects/pb_actuals.h"
#include "salesdocs/stock_row.h"
#include "salesdocs/stock_settings.h"
#include "table/accessors.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kStockMaterialExt = 832;  // stockpr.m
constexpr int kMaterialTable = 476;     // bmmat.m
constexpr int kMaterialExt = 846;       // bmmatpr.m
constexpr int kTrSlot = 2;

// Row offsets of stprtr.m.
constexpr int kTrKey = 0;
constexpr int kTrType = 34;
constexpr int kTrText = 36;
// The date and the amount lie at offsets that are not multiples of their size, so they are moved
// with memcpy and never through a cast pointer.
constexpr int kTrDate = 98;
constexpr int kTrProjectFlag = 102;
constexpr int kTrProject = 104;
constexpr int kTrExplosion = 126;
constexpr int kTrText2 = 696;
constexpr int kTrAmount = 714;

llist g_project_list;
llist g_costcode_list;
int g_last_seq = 0;

// An empty string counts as blank, and the scan stops at the first NUL even if `width` is larger.
bool Blank(const char* text, size_t width) {
  for (size_t i = 0; i < width && text[i] != '\0'; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

// The text of a fixed field without trailing blanks or NULs.
std::string Field(const char* text, size_t width) {
  // strnlen keeps the read inside the field when the text fills it without a terminator.
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// In this mode a cost is not split: its whole total goes under the material code.
bool MatBreakTotal() { return std::strcmp(syskey_val("BMPRMATBRK", "00"), "TOTAL") == 0; }

// Fills in the system key's value only where no code is given, so a code already on the line or
// the cost wins. `code` must hold 22 bytes.
void KeyCode(char* code, const char* key) {
  if (Blank(code, 22)) std::snprintf(code, 22, "%s", syskey_val(key, "00"));
}

// The key sits at the front of each entry and the amount is kept outside it, so an amount can be
// rewritten without moving the entry.
void ListDefine(llist* list) {
  list->record_size = kPriceExpEntrySize;
  list->key0_rule = 'U';
  list->key_count = 1;
  list->key_offset[0] = 0;
  list->key_length[0] = kPriceExpKeyLength;
}

// The project's type letter allows an explosion (P, O, p, o).
bool ExplodingProject(const char* project) {
  std::vector<char> row(kPrpjRecordLength);
  char key[32];
  std::snprintf(key, sizeof key, "%-20.20s", project);
  if (prpj_read(row.data(), 0, 1, 'D', 1, key) != 1) return false;
  // strchr also matches the terminator of its search string, so an empty type letter would pass
  // without the second test.
  return std::strchr("POpo", row[kPrpjAttrOffset]) != nullptr && row[kPrpjAttrOffset] != '\0';
}

// The four parts under first key part `first` and, when `with_second`, the
// explosion codes as second key parts.
void AddParts(llist* list, const char* first, bool with_second, const PriceExpCost& cost) {
  const char* const none = "";
  // Material is what remains of the total. With total 100, overhead 10, labour 20 and outwork 5 it
  // is 65, so the four parts add up to the total.
  const double parts[4] = {cost.total - cost.overhead - cost.labour - cost.outwork, cost.overhead,
                           cost.labour, cost.outwork};
  for (int i = 0; i < 4; ++i) {
    const std::string code = with_second ? Field(cost.codes[i], 22) : std::string();
    price_exp_add(list, first, with_second ? code.c_str() : none, Field(cost.anals[i], 18).c_str(),
                  parts[i]);
  }
}

}  // namespace

llist& price_exp_project_list() { return g_project_list; }
llist& price_exp_costcode_list() { return g_costcode_list; }

// The arrays are changed in place. When the split is off, the last three codes are emptied even if
// they were given, because only the material code is used then.
void price_exp_keys(char* material, char* overhead, char* labour, char* outwork) {
  KeyCode(material, "STPRMATEXP");
  if (MatBreakTotal()) {
    overhead[0] = '\0';
    labour[0] = '\0';
    outwork[0] = '\0';
    return;
  }
  KeyCode(overhead, "STPROVREXP");
  KeyCode(labour, "STPRLABEXP");
  KeyCode(outwork, "STPROUTEXP");
}

// The result is never null, but it points to a static buffer that the next call overwrites. An
// unknown type, a missing definition or a missing row gives an empty text.
const char* price_exp_desc(const char* type, const char* code) {
  static char text[32];
  text[0] = '\0';
  const char kind = type != nullptr ? static_cast<char>(std::toupper(type[0])) : '\0';
  int table = 0;
  int ext = 0;
  char key[48] = {};
  if (kind == 'P') {
    table = kStockTable;
    ext = kStockMaterialExt;
    std::snprintf(key, sizeof key, "%.24s", code);
  } else if (kind == 'S') {
    table = kMaterialTable;
    ext = kMaterialExt;
    // The first two characters of the code are not part of this table's key: "AB1234" looks up
    // "1234", and a code of two characters or fewer looks up an empty key.
    std::snprintf(key, sizeof key, "%.20s", std::strlen(code) > 2 ? code + 2 : "");
  } else {
    return text;
  }
  const FxDefinitionData* def = fx_definition_data(table);
  if (def == nullptr) return text;
  const int offset = fx_x_offset(table, "material_category", ext);
  // The extra zero byte ends a text that runs up to the last byte of the extension record.
  std::vector<char> x(static_cast<size_t>(fx_x_size(*def)) + 1);
  std::vector<char> row(4096);
  file_select_ext(table, ext, 0);
  if (file_readx(table, 1, -1, 'D', 1, key, 0, row.data(), x.data(), 0, 0, 0) == 0) return text;
  if (offset >= 0) std::snprintf(text, sizeof text, "%.11s", x.data() + offset);
  return text;
}

// Zeroed codes count as blank to the helpers here, as does an empty string.
void price_exp_clear(StSettings* settings) {
  std::memset(settings->cost_codes, 0, sizeof settings->cost_codes);
  std::memset(settings->cost_anals, 0, sizeof settings->cost_anals);
}

// Closing first lets a repeated call start over with new lists. The layout is set before ll_create
// is called on each list.
void price_exp_lists_create() {
  price_exp_lists_close();
  ListDefine(&g_project_list);
  ListDefine(&g_costcode_list);
  ll_create(&g_project_list);
  ll_create(&g_costcode_list);
}

void price_exp_lists_close() {
  ll_close(&g_project_list);
  ll_close(&g_costcode_list);
}

void price_exp_add(llist* list, const char* first, const char* second, const char* third,
                   double amount) {
  const double rounded = base_round(amount);
  if (rounded == 0) return;
  char entry[kPriceExpEntrySize + 1] = {};
  std::snprintf(entry, kPriceExpKeyLength + 1, "%-20.20s%-20.20s%-16.16s", first, second, third);
  char key[kPriceExpKeyLength + 1];
  std::memcpy(key, entry, sizeof key);
  char found[kPriceExpEntrySize];
  if (ll_read(list, 'D', 0, key, found) != 0) {
    double sum;
    std::memcpy(&sum, found + kPriceExpAmount, sizeof sum);
    sum += rounded;
    std::memcpy(found + kPriceExpAmount, &sum, sizeof sum);
    ll_rewrite(list, found);
    return;
  }
  // The amount goes in after the key text, since snprintf also writes a terminator behind the key.
  std::memcpy(entry + kPriceExpAmount, &rounded, sizeof rounded);
  ll_write(list, entry);
}

void price_exp_project(PriceExpLine* line, PriceExpCost* cost) {
  const std::string project = Field(line->project, 22);
  const std::string code = Field(cost->cost_code, 22);
  llist* list = &g_project_list;
  // The split applies only to a named project that differs from the cost code and has an exploding
  // type. Every other cost goes whole under a blank key.
  if (!project.empty() && project != code && ExplodingProject(project.c_str())) {
    price_exp_keys(line->codes[0], line->codes[1], line->codes[2], line->codes[3]);
    if (MatBreakTotal()) {
      price_exp_add(list, project.c_str(), Field(line->codes[0], 22).c_str(), "", cost->total);
      return;
    }
    const double parts[4] = {cost->total - cost->overhead - cost->labour - cost->outwork,
                             cost->overhead, cost->labour, cost->outwork};
    for (int i = 0; i < 4; ++i) {
      price_exp_add(list, project.c_str(), Field(line->codes[i], 22).c_str(), "", parts[i]);
    }
    return;
  }
  price_exp_add(list, "", "", "", cost->total);
}

// A cost code equal to the project is entered with blank first and second parts, so only the
// analysis codes tell its entries apart. A different cost code is entered under its own name with
// the explosion codes.
void price_exp_costcode(PriceExpLine* line, PriceExpCost* cost) {
  llist* list = &g_costcode_list;
  const std::string code = Field(cost->cost_code, 22);
  if (code.empty()) {
    price_exp_add(list, "", "", "", cost->total);
    return;
  }
  const std::string material_anal = Field(cost->anals[0], 18);
  if (code != Field(line->project, 22)) {
    price_exp_keys(cost->codes[0], cost->codes[1], cost->codes[2], cost->codes[3]);
    if (MatBreakTotal()) {
      price_exp_add(list, code.c_str(), Field(cost->codes[0], 22).c_str(), material_anal.c_str(),
                    cost->total);
      return;
    }
    AddParts(list, code.c_str(), true, *cost);
    return;
  }
  if (MatBreakTotal()) {
    price_exp_add(list, "", "", material_anal.c_str(), cost->total);
    return;
  }
  AddParts(list, "", false, *cost);
}

// The same cost enters both lists. They are two views of one amount and must not be added
// together.
void price_exp_explode(PriceExpLine* line, PriceExpCost* cost) {
  price_exp_project(line, cost);
  price_exp_costcode(line, cost);
}

// Finds the next free number for a code and reference: if the highest existing row ends in 000004
// the result is 5, and with no row it is 0. Nothing is reserved, so the row must be written before
// the next call for the same pair.
int price_tr_next_seq(const char* code, const char* reference) {
  char key[40];
  std::snprintf(key, sizeof key, "%-16.16s%-10.10s999999", code, reference);
  const std::string prefix(key, 26);
  char row[kPriceTrRowLength];
  g_last_seq = 0;
  // This read looks for the highest possible key, and its result is ignored; the 'P' read that
  // follows fetches the row before it.
  stprtr_read(row, 0, kTrSlot, 'D', 1, key);
  // The row before may belong to another code or reference, so its first 26 characters are
  // compared before its number is used.
  if (stprtr_read(row, 0, kTrSlot, 'P', 1, key) == 1 &&
      std::memcmp(row + kTrKey, prefix.data(), prefix.size()) == 0) {
    g_last_seq = std::atoi(std::string(row + kTrKey + 26, 6).c_str()) + 1;
  }
  return g_last_seq;
}

void price_tr_init(char type, const PriceTrSource* source, char* row) {
  std::memset(row, 0, kPriceTrRowLength);
  row[kTrType] = type;
  std::memcpy(row + kTrText, source->text, sizeof source->text);
  // The source date has no guaranteed terminator, so it is copied into a buffer one byte longer.
  char date[sizeof source->date + 1] = {};
  std::memcpy(date, source->date, sizeof source->date);
  const int day = fw::datchk(date);
  // A date that does not convert to a positive day number is stored as 0.
  const int day_number = day > 0 ? day : 0;
  std::memcpy(row + kTrDate, &day_number, sizeof day_number);
  std::memcpy(row + kTrText2, source->text2, sizeof source->text2);
  row[kTrProjectFlag] = ' ';
  std::memcpy(row + kTrAmount, &source->amount, sizeof source->amount);
  const std::string code = Field(source->code, 16);
  const std::string reference = Field(source->reference, 10);
  // The key takes 16 + 10 + 6 = 32 characters plus the terminator, which is why the limit is 33.
  std::snprintf(row + kTrKey, 33, "%-16.16s%-10.10s%06d", code.c_str(), reference.c_str(),
                price_tr_next_seq(code.c_str(), reference.c_str()));
}

// `row` is the caller's work buffer, rebuilt for each entry. A `sign` other than 1 turns the
// amounts round, so 65 is posted as -65.
int price_exp_post(int sign, char type, llist* list, const PriceTrSource* source, char* row) {
  char entry[kPriceExpEntrySize];
  const std::string reference = Field(source->reference, 10);
  for (int found = ll_read(list, 'F', 0, nullptr, entry); found != 0;
       found = ll_read(list, 'N', 0, nullptr, entry)) {
    double amount;
    std::memcpy(&amount, entry + kPriceExpAmount, sizeof amount);
    // Entries can reach 0 when later amounts cancel earlier ones; they get no row.
    if (amount == 0) continue;
    price_tr_init(type, source, row);
    if (sign != 1) amount = -amount;
    std::memcpy(row + kTrAmount, &amount, sizeof amount);
    const std::string first = Field(entry, 20);
    const std::string second = Field(entry + 20, 20);
    const std::string third = Field(entry + 40, 16);
    std::snprintf(row + kTrProject, 22, "%s", first.c_str());
    std::snprintf(row + kTrExplosion, 22, "%s", second.c_str());
    // Two bytes are copied, the letter and its terminator, which exactly fill the space before the
    // project field.
    if (!first.empty()) std::memcpy(row + kTrProjectFlag, "P", 2);
    // An analysis code replaces the source's code in the key, and the sequence number is looked up
    // again because numbering runs per code and reference.
    if (!third.empty()) {
      std::snprintf(row + kTrKey, 33, "%-16.16s%-10.10s%06d", third.c_str(), reference.c_str(),
                    price_tr_next_seq(third.c_str(), reference.c_str()));
    }
    // A row the table refused gets no posting link: the link would name a
    // price transaction that does not exist.
    const bool written = stprtr_write(row, kTrSlot, 1) == 1;
    if (written && using_da0552() != 0) pb_post_write(row, reference.c_str());
  }
  return 0;
}

// The number of decimals follows the base currency, so the threshold below which price_exp_add
// drops an amount depends on it too.
double base_round(double amount) {
  char code[5] = {};
  std::snprintf(code, sizeof code, "%.4s", base_curr());
  return fw::veskround(amount, curr_decimals(code), 0);
}

}  // namespace tp
