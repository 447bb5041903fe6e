// Price explosions: a stock or production cost split into its material,
// overhead, labour and outwork parts, each against its own explosion code
// (chosen from system keys), accumulated per project, code and analysis code
// in two keyed lists and posted as stock price transactions (stprtr.m).
#ifndef TP_SALESDOCS_PRICE_EXPLOSION_H_
#define TP_SALESDOCS_PRICE_EXPLOSION_H_

#include "foundation/linkedlist.h"

namespace tp {

struct StSettings;

inline constexpr int kPriceTrTable = 845;  // stprtr.m
inline constexpr int kPriceMcTable = 831;  // stprmc.m
inline constexpr int kPriceTrRowLength = 722;

// An entry of an explosion list (66 bytes): the first key part (20: project
// or cost code), the second (20: explosion code), the third (16: analysis
// code), a NUL and a pad byte, then the amount (double, unaligned).
inline constexpr int kPriceExpEntrySize = 66;
inline constexpr int kPriceExpKeyLength = 56;
inline constexpr int kPriceExpAmount = 58;

// The caller's line: its project, then the four explosion codes (material,
// overhead, labour, outwork), filled here when blank.
struct PriceExpLine {
  char project[22];
  char codes[4][22];
};
static_assert(sizeof(PriceExpLine) == 110);

// The caller's cost record.
struct PriceExpCost {
  double total;
  double labour;
  double overhead;
  double outwork;
  char cost_code[22];
  char codes[4][22];  // material, overhead, labour, outwork; filled when blank
  char anals[4][18];  // their analysis codes
};

// The source record of a stock price transaction (the caller's): the key's
// code and reference, the texts and date copied into the row, and the amount.
struct PriceTrSource {
  char code[17];       // 0: code (16)
  char reference[11];  // 17: reference (10)
  char pad[2];
  char text[62];   // 30: copied to the row's bytes 36-97
  char date[10];   // 92: date text ("dd/mm/yy")
  char text2[18];  // 102: copied to the row's bytes 696-713
  double amount;   // 120
};
static_assert(sizeof(PriceTrSource) == 128);

// The two explosion lists (created together by price_exp_lists_create).
llist& price_exp_project_list();
llist& price_exp_costcode_list();

// Fills blank explosion codes (22 bytes each) from the system keys: a blank
// material code takes STPRMATEXP; with BMPRMATBRK "TOTAL" the other three
// are emptied, otherwise each blank one takes STPROVREXP, STPRLABEXP and
// STPROUTEXP.
void price_exp_keys(char* material, char* overhead, char* labour, char* outwork);

// A description of item `code` of type `type`: "P" the product's material
// category (stock.m's extension stockpr.m), "S" the material's (bmmat.m by
// characters 3-22 of the code, extension bmmatpr.m); "" for another type or
// a row not found. The text lives in a static buffer.
const char* price_exp_desc(const char* type, const char* code);

// Empties the cost defaults of the settings block.
void price_exp_clear(StSettings* settings);

// Creates (record size 66, unique key of 56 at 0) and frees both lists.
void price_exp_lists_create();
void price_exp_lists_close();

// Adds `amount` rounded to the base currency under the three key parts;
// an amount that rounds to 0 adds nothing.
void price_exp_add(llist* list, const char* first, const char* second, const char* third,
                   double amount);

// Adds the parts of `cost` for `line` to the project list, then to the
// cost-code list.
void price_exp_explode(PriceExpLine* line, PriceExpCost* cost);
void price_exp_project(PriceExpLine* line, PriceExpCost* cost);
void price_exp_costcode(PriceExpLine* line, PriceExpCost* cost);

// Writes every entry of `list` with a non-zero amount as a stprtr.m row
// (built in `row`, 722 bytes) from `source`: the amount negated unless `sign`
// is 1, the project and explosion code from the key parts, a row keyed by
// the analysis code when the entry has one. Returns 0.
int price_exp_post(int sign, char type, llist* list, const PriceTrSource* source, char* row);

// Fills `row` from `source` for transaction type `type`, keyed by the
// source's code and reference with the next sequence number.
void price_tr_init(char type, const PriceTrSource* source, char* row);

// The next sequence number of code + reference in stprtr.m (0 for the first).
int price_tr_next_seq(const char* code, const char* reference);

// `amount` rounded to the decimals of the base currency.
double base_round(double amount);

}  // namespace tp

#endif  // TP_SALESDOCS_PRICE_EXPLOSION_H_
