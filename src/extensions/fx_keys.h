// The routines that the extension definitions register beside their data:
// the keys functions of the ROWKEY tables, which build and split the key text
// at the start of a stored row from and into the key fields of the caller's
// record (the x struct), the row hook of the currency-conversion audit table
// and the main-key function of the nominal transactions.
//
// The key fields lie at the start of the x struct of each ROWKEY table with a
// keys function, in the key records below (texts are NUL-terminated within
// their field, which is one byte longer than the text's width); the declared
// columns follow them (extensions/fx_layout.h).
//
// Keys functions follow one contract: direction 'I' splits the key text at
// the start of `row` into the key fields of `x` and returns null; direction
// 'O' writes the key text of key `key_index`, built from `x`, at the start of
// `row` (never beyond its key area) and returns where that key text begins.
// A key index the table does not have ends the program (fw::aborterr) with
// "Invalid index for " and the function's name; a function that tests the
// direction ends it with "Invalid mode for " and its name for any direction
// other than 'I' and 'O'.
#ifndef TP_EXTENSIONS_FX_KEYS_H_
#define TP_EXTENSIONS_FX_KEYS_H_

#include <cstdint>

namespace tp {

// opsadet.m (sales-analysis details): key text of five parts, at most 42
// characters and a NUL, "%-8.8s%-2.2s%-20.20s%06ld%.6s" of the fields in this
// order: part1, part2, part3, number, part5 (the last one cut, not padded).
struct SalesAnalysisKey {
  char part1[9];
  char part2[3];
  char part3[21];
  char part5[7];
  int32_t number;  // 0..999999
};
static_assert(sizeof(SalesAnalysisKey) == 44);

// Width of the opsadet.m key text, without its NUL.
inline constexpr int kSalesAnalysisKeyText = 42;

// KeysSAD: the keys function of opsadet.m. Key indexes 0 and 1 give the same
// text. Every direction other than 'I' builds the key text. A number outside
// 0..999999, which the six digits of its part cannot hold, ends the program
// with "Invalid key for KeysSAD" before anything is written.
char* KeysSAD(char* row, void* x, char direction, int key_index);

// cmilett.m (bill letters): key text "%-1.1s%-8.8s%-10.10s%-3.3s", 22
// characters and a NUL.
struct BillLetterKey {
  char kind[2];
  char account[9];
  char letter[11];
  char sequence[4];
};
static_assert(sizeof(BillLetterKey) == 26);

// KeysCMILT: the keys function of cmilett.m; indexes 0 and 1; every direction
// other than 'I' builds the key text.
char* KeysCMILT(char* row, void* x, char direction, int key_index);

// The currency-conversion set-up tables: key fields of 20 and 3 characters.
struct CurrencyTableKey {  // cecurtab.m (KeysCURRTB), cecurfnd.m (KeysCURRD)
  char name[21];
};
struct CurrencyColumnKey {  // cecurcol.m (KeysCURRC)
  char table[21];
  char column[21];
};
struct CurrencyJoinKey {  // cecurjn.m (KeysCURRJ), cecurfnc.m (KeysCURRF),
                          // cecurbld.m (KeysCURRBD)
  char first[21];
  char second[21];
  char sequence[4];
};
struct CurrencyBalanceKey {  // cecurblh.m (KeysCURRBH)
  char table[21];
  char sequence[4];
};

// cecuraud.m (currency-conversion audit): six key fields and a value text of
// up to 120 characters. Key text 1 (index 0 and 1, row byte 0) is
// "%-1.1s%-1.1s%-16.16s%-20.20s%-20.20s%-6.6s", 64 characters and a NUL; key
// text 2 (index 2, row byte 65) is field4 in 20 characters and the first 100
// characters of the value in 100, and a NUL; the value's characters from the
// 101st on (at most 20) lie at row byte 185, NUL-terminated (KeysCURRATail).
struct CurrencyAuditKey {
  char field1[2];
  char field2[2];
  char field3[17];
  char field4[21];
  char field5[21];
  char field6[7];
  char value[121];
};

// The currency tables cecuop.m and cecupai.m: two currency codes,
// "%-3.3s%-3.3s" and a NUL.
struct CurrencyPairKey {
  char first[4];
  char second[4];
};

// The keys functions of the currency-conversion set-up tables; each tests its
// direction and accepts key indexes 0 and 1 (KeysCURRA also 2, which returns
// the place of key text 2).
char* KeysCURRTB(char* row, void* x, char direction, int key_index);
char* KeysCURRC(char* row, void* x, char direction, int key_index);
char* KeysCURRJ(char* row, void* x, char direction, int key_index);
char* KeysCURRF(char* row, void* x, char direction, int key_index);
char* KeysCURRD(char* row, void* x, char direction, int key_index);
char* KeysCURRBH(char* row, void* x, char direction, int key_index);
char* KeysCURRBD(char* row, void* x, char direction, int key_index);
char* KeysCURRA(char* row, void* x, char direction, int key_index);

// The row hook of cecuraud.m, called after KeysCURRA: 'I' copies the text at
// row byte 185 into the value from its 101st character on; 'O' copies the
// value from its 101st character on (at most 20 characters and a NUL) to row
// byte 185. Any other direction does nothing.
void KeysCURRATail(char* row, void* x, char direction);

// The keys functions of cecuop.m and cecupai.m: they test neither the
// direction nor the key index: 'I' splits, every other direction writes the
// key text, and the row is returned either way.
char* KeysCUOP(char* row, void* x, char direction, int key_index);
char* KeysCUPAI(char* row, void* x, char direction, int key_index);

// The main-key function of nltran.m: the texts at base row bytes 0, 371 and
// 381 as "%-20.20s%-10.10s%-10.10s", 40 characters and a NUL, in one buffer
// that the next call overwrites.
const char* NltranExtensionKey(const char* main_row);

// The size of the key record that keys function `name` reads and writes at
// the start of its x struct; -1 for a name that is not a keys function here.
int fx_key_block_size(const char* name);

}  // namespace tp

#endif  // TP_EXTENSIONS_FX_KEYS_H_
