// The column layer: single columns of a described row into report-language
// value cells and back, with the money and unit columns whose currency or
// stock unit lives in other columns or another table.
#ifndef TP_REPORTLANG_COLUMNS_H_
#define TP_REPORTLANG_COLUMNS_H_

#include <string>

#include "framework/dictionary.h"
#include "reportlang/values.h"

namespace tp::rsl {

// Reads column `col` of `row` into the cell: texts into the buffer the cell
// points at (holding the column's length + 1), money and unit columns into
// the record the cell points at, other kinds into the cell itself.
void col_read(const fw::DbColumn& col, const char* row, Payload* cell);
// Writes the cell's value as the column's bytes at `dest` (a row at the
// column's offset or a key part); money and unit write only the amount.
void _col_write(const fw::DbColumn& col, char* dest, const Payload* cell, bool key = false);
// Writes the cell into a row: money and unit columns also write their code
// columns (and the unit's decimals override).
void col_write(const fw::DbColumn& col, char* row, const Payload* cell);
// Money and unit readers; 1 when every lookup succeeded, 0 when a foreign
// row was missing.
int moneycol_read(const fw::DbColumn& col, const char* row, MoneyRec* m);
int unitcol_read(const fw::DbColumn& col, const char* row, UnitRec* u);

// The report-language kind of a dictionary column type (T_STR ...), -1 for
// a type the language does not know.
int col_kind(int type);

// A dictionary table described once for the run: missing is fatal
// "Missing dictionary table: <label>".
struct DictTable {
  const fw::DbDescription* desc = nullptr;
  void describe(const char* name, const char* label);
  int col(const char* name) const;  // fatal when the column is missing
  // Column texts without trailing blanks, numbers.
  std::string text(const char* row, int col) const;
  double number(const char* row, int col) const;
  int integer(const char* row, int col) const;
  // Writes a text key part (blank-padded to the part's width) into `key`.
  void key_text(char* key, int index, int part, const char* text) const;
  void key_int(char* key, int index, int part, int value) const;
  int keylen(int index, int parts) const;  // the width of the first parts
};

// The description of a table by dictionary name, kept for the run; null
// when the dictionary has no such table.
const fw::DbDescription* col_table(const std::string& name);
// Forgets the kept descriptions (a new run; tests).
void columns_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_COLUMNS_H_
