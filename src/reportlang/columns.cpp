/*
 * Moves single columns between raw row buffers and the typed cells of the report language. Reading
 * and writing both choose their path by col_kind. A money or unit column holds just an 8-byte
 * amount; its currency, type, unit and decimals come from other columns of the row, or from a row
 * fetched through a foreign key. Table descriptions are kept per thread in t_tables, and pointers
 * to them hold until columns_reset. DictTable gives access by name to one dictionary table and
 * needs describe to run before its other methods.
 */
#include "reportlang/columns.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "framework/db.h"
#include "framework/db_dict.h"
#include "reportlang/money.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/units.h"

namespace tp::rsl {

namespace {

// Code columns are read into work areas of 12 characters: a wider column is
// read cut to 11.
constexpr int kCodeWork = 12;

[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/eval/column)", routine);
}

// Owns the descriptions: db_undescribe is the deleter, so erasing an entry releases it.
thread_local std::map<std::string, std::unique_ptr<fw::DbDescription, void (*)(fw::DbDescription*)>>
    t_tables;

// A text column of `table` read from `row` into a 12-character work area:
// empty when the column is missing.
std::string code_text(const fw::DbDescription* table, const char* row, const std::string& name) {
  int c = fw::db_findcol(table, name.c_str());
  if (c < 0) return "";
  const fw::DbColumn& col = table->columns[static_cast<size_t>(c)];
  // One byte more than the column's length, for the terminator.
  std::vector<char> buf(static_cast<size_t>(col.length) + 1);
  fw::db_col_read(col, row, buf.data());
  std::string s(buf.data());
  // A 15-character column holding "ABCDEFGHIJKLMNO" comes back as "ABCDEFGHIJK".
  if (s.size() > kCodeWork - 1) s.resize(kCodeWork - 1);
  return s;
}

std::string stripped(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Reads the row of `foreign` whose key (index `fkey`) is made of the own
// row's columns of index `lkey`. False when a table or key is unknown or the
// row is missing.
bool foreign_fetch(const fw::DbDescription* own, const char* row, const std::string& table,
                   const std::string& lkey_name, const std::string& fkey_name,
                   std::vector<char>* out, const fw::DbDescription** ftable) {
  const fw::DbDescription* f = col_table(table);
  if (!f) return false;
  int lkey = fw::db_findkey(own, lkey_name.c_str());
  int fkey = fw::db_findkey(f, fkey_name.c_str());
  if (lkey < 0 || fkey < 0) return false;
  // The two keys are matched by position: part 0 of the local key fills part 0 of the foreign key,
  // and so on until the shorter one ends. Parts beyond that keep what db_keyfor put there.
  const fw::DbKey& lk = own->keys[static_cast<size_t>(lkey)];
  const fw::DbKey& fk = f->keys[static_cast<size_t>(fkey)];
  std::vector<char> key = fw::db_keyfor(f, fkey);
  *out = fw::db_recfor(f);
  for (int i = 0; i < fk.nparts() && i < lk.nparts(); ++i) {
    const fw::DbColumn& from = own->columns[static_cast<size_t>(lk.parts[static_cast<size_t>(i)])];
    const fw::DbColumn& to = f->columns[static_cast<size_t>(fk.parts[static_cast<size_t>(i)])];
    // The own column read as the foreign key column's kind, through the
    // foreign row buffer used as scratch.
    std::vector<char> cell(static_cast<size_t>(std::max(from.length, 8)) + 1, '\0');
    // The value passes through `cell`, a buffer of its own with at least 9 bytes, so a number of
    // up to 8 bytes fits as well as a text with its terminator. Nothing converts it between the
    // read and the write, so both columns must use the same form in memory.
    fw::db_col_read(from, row, cell.data());
    fw::_db_col_write(to, key.data() + fw::db_keypart_offset(f, fkey, i), cell.data(), true);
  }
  int h = fw::db_open(f, 0);
  if (h < 0) return false;
  int s = fw::db_read(h, 1, fkey, 0, key.data(), out->data(), -1);
  // Closed before the result is looked at, so a failed read does not leave the table open.
  fw::db_close(h);
  *ftable = f;
  // `out` and `ftable` are already set when the read fails; the return value alone tells whether
  // the row can be used.
  return s >= 0;
}

}  // namespace

const fw::DbDescription* col_table(const std::string& name) {
  auto it = t_tables.find(name);
  if (it != t_tables.end()) return it->second.get();
  fw::DbDescription* d = fw::db_describe(name.c_str());
  // A failed lookup is not remembered, so the next call asks the dictionary again.
  if (!d) return nullptr;
  // Adding tables does not move the descriptions already kept, so pointers returned earlier stay
  // good.
  auto& slot = t_tables.emplace(name, std::unique_ptr<fw::DbDescription, void (*)(fw::DbDescription*)>(
                                          d, fw::db_undescribe))
                   .first->second;
  return slot.get();
}

// Several storage types share one kind. The kind settles which member of the cell is used, so a
// new type must go where its in-memory form fits.
int col_kind(int type) {
  switch (type) {
    case 1: case 61: return T_STR;
    case 2: case 3: case 4: case 50: case 51: case 52: return T_INT;
    case 5: case 60: case 62: return T_FLOAT;
    case 7: case 8: case 53: case 54: case 55: case 56: case 57: return T_DATE;
    case 9: case 10: case 59: return T_TIME;
    case 11: case 58: return T_DUR;
    case 6: return T_MONEY;
    case 12: return T_UNIT;
    default: return -1;
  }
}

void col_read(const fw::DbColumn& col, const char* row, Payload* cell) {
  int kind = col_kind(col.type);
  if (kind < 0) badcase("col_read");
  if (kind == T_STR) fw::db_col_read(col, row, cell->s);
  else if (kind == T_MONEY) moneycol_read(col, row, pmoney(*cell));
  else if (kind == T_UNIT) unitcol_read(col, row, punit(*cell));
  else if (kind == T_FLOAT) fw::db_col_read(col, row, &cell->f);
  else {
    // Integers, dates, times and durations are read as a 32-bit number and then assigned, which
    // sets the whole of cell->i whatever it held before.
    int32_t v = 0;
    fw::db_col_read(col, row, &v);
    cell->i = v;
  }
}

// Money and unit amounts are copied as raw bytes and ignore `key`; the other kinds pass it on to
// the framework.
void _col_write(const fw::DbColumn& col, char* dest, const Payload* cell, bool key) {
  int kind = col_kind(col.type);
  if (kind < 0) badcase("_col_write");
  if (kind == T_STR) fw::_db_col_write(col, dest, cell->s, key);
  else if (kind == T_MONEY) std::memcpy(dest, &pmoney(*cell)->amount, 8);
  else if (kind == T_UNIT) std::memcpy(dest, &punit(*cell)->amount, 8);
  else if (kind == T_FLOAT) fw::_db_col_write(col, dest, &cell->f, key);
  else {
    // Narrowed to 32 bits, so the cell's number has to fit that range.
    auto v = static_cast<int32_t>(cell->i);
    fw::_db_col_write(col, dest, &v, key);
  }
}

void col_write(const fw::DbColumn& col, char* row, const Payload* cell) {
  // The table is needed just for the companion columns, so a column without extra information
  // skips the lookup.
  const fw::DbDescription* own = col.info ? col_table(col.owner) : nullptr;
  auto put_text = [&](const std::string& name, const char* text) {
    int c = fw::db_findcol(own, name.c_str());
    // A companion column the table does not have is passed over without an error.
    if (c < 0) return;
    const fw::DbColumn& t = own->columns[static_cast<size_t>(c)];
    fw::_db_col_write(t, row + t.offset, text ? text : "");
  };
  if (col.type == fw::kTypeMoney) {
    // The code of such a column sits in another table's row, which this function does not have at
    // hand; stopping here keeps the amount from being stored under a code it does not belong to.
    if (col.info && !col.info->foreign_table.empty())
      rsl_fatal(1, "col_write: cannot update foreign money code info");
    _col_write(col, row + col.offset, cell);
    const MoneyRec* m = pmoney(*cell);
    // A null currency is written as empty text, which clears the code column.
    if (col.info && !col.info->code_column.empty()) put_text(col.info->code_column, m->currency);
    if (col.info && !col.info->ctype_column.empty()) put_text(col.info->ctype_column, m->ctype);
    return;
  }
  if (col.type == fw::kTypeUnit) {
    if (col.info && !col.info->foreign_table.empty())
      rsl_fatal(1, "col_write: cannot update foreign unit info");
    const UnitRec* u = punit(*cell);
    // Decimals above 9 have no one-character form the reader takes back.
    if (u->decimals > 9)
      rsl_fatal(1, "col_write: cannot store %d decimal places in a unit column", u->decimals);
    _col_write(col, row + col.offset, cell);
    if (col.info && !col.info->code_column.empty()) put_text(col.info->code_column, u->unit);
    if (col.info && !col.info->override_column.empty()) {
      // Negative decimals mean "no override" and are stored as a blank, which unitcol_read takes
      // back as such; 3 is stored as "3".
      char dp[2] = {u->decimals < 0 ? ' ' : static_cast<char>('0' + u->decimals), '\0'};
      put_text(col.info->override_column, dp);
    }
    return;
  }
  _col_write(col, row + col.offset, cell);
}

namespace {

// Where a money or unit column finds its currency or unit code: the own
// row, or the row of the foreign table the column's information names.
struct CodeSource {
  // For a foreign source `row` points into foreign_row. The object must therefore outlive the use
  // of `row`, and a copy would still point into the original's buffer.
  const fw::DbDescription* table = nullptr;
  const char* row = nullptr;
  std::vector<char> foreign_row;
  // The code in `column`, stripped and interned; null when there is no such
  // column or the code is blank.
  const char* code(const std::string& column) const {
    if (column.empty()) return nullptr;
    std::string text = code_text(table, row, column);
    // The first character decides: a code that starts with a blank counts as blank, whatever
    // follows it.
    if (text.empty() || text[0] == ' ') return nullptr;
    return code_intern(stripped(text).c_str());
  }
};

// False when the column names a foreign row that cannot be read.
bool code_source(const fw::DbDescription* own, const char* row, const fw::DbColumnInfo& info,
                 CodeSource* src) {
  src->table = own;
  src->row = row;
  if (info.foreign_table.empty()) return true;
  if (!foreign_fetch(own, row, info.foreign_table, info.local_key, info.foreign_key,
                     &src->foreign_row, &src->table))
    return false;
  // Set after the fetch, because foreign_fetch replaces the buffer's contents and an earlier
  // pointer could be stale.
  src->row = src->foreign_row.data();
  return true;
}

}  // namespace

int moneycol_read(const fw::DbColumn& col, const char* row, MoneyRec* m) {
  // The amount, base currency and default type are filled in first, so each early return leaves a
  // complete record.
  std::memcpy(&m->amount, row + col.offset, 8);
  m->currency = money_basecurr();
  m->ctype = money_default_type(nullptr, nullptr);
  const fw::DbColumnInfo* info = col.info.get();
  if (!info) return 1;
  const fw::DbDescription* own = col_table(col.owner);
  if (!own) return 0;
  CodeSource src;
  if (!code_source(own, row, *info, &src)) return 0;
  if (const char* code = src.code(info->code_column)) m->currency = code;
  if (!info->ctype_column.empty()) {
    // Read from the own row, even when the currency code came from a foreign one.
    std::string type = code_text(own, row, info->ctype_column);
    if (!type.empty() && type[0] != ' ') m->ctype = code_intern(stripped(type).c_str());
    return 0;
  }
  const char* txtype = nullptr;
  std::string tx;
  // A fixed transaction type in the column's information wins over one read from a column. That
  // column may lie in a further table with its own pair of keys.
  if (info->has_txtype) {
    txtype = code_intern(info->txtype.c_str());
  } else if (!info->tx_column.empty()) {
    const fw::DbDescription* txt = own;
    const char* tx_row = row;
    std::vector<char> trow;
    if (!info->tx_table.empty()) {
      if (!foreign_fetch(own, row, info->tx_table, info->tx_local_key, info->tx_foreign_key, &trow,
                         &txt))
        return 0;
      tx_row = trow.data();
    }
    tx = code_text(txt, tx_row, info->tx_column);
    if (!tx.empty() && tx[0] != ' ') txtype = code_intern(stripped(tx).c_str());
  }
  // An empty module name is passed as null, and so is a transaction type that was not found or is
  // blank.
  m->ctype = money_default_type(info->module.empty() ? nullptr : code_intern(info->module.c_str()),
                                txtype);
  return 1;
}

int unitcol_read(const fw::DbColumn& col, const char* row, UnitRec* u) {
  std::memcpy(&u->amount, row + col.offset, 8);
  // No unit and -1 decimals are what the caller sees when a lookup ends the function early.
  u->unit = nullptr;
  u->decimals = -1;
  const fw::DbColumnInfo* info = col.info.get();
  if (!info) return 1;
  const fw::DbDescription* own = col_table(col.owner);
  if (!own) return 0;
  CodeSource src;
  if (!code_source(own, row, *info, &src)) return 0;
  if (const char* code = src.code(info->code_column)) u->unit = code;
  char dp = ' ';
  if (!info->override_column.empty()) {
    // Unlike the currency type of a money column, the override is read from the same row as the
    // code, own or foreign.
    std::string o = code_text(src.table, src.row, info->override_column);
    dp = o.empty() ? ' ' : o[0];
  }
  // The override digit comes first, then the unit's own decimals, then those of the column's
  // information. With a unit of 3 decimals, an override of "2" gives 2 and a blank gives 3; a
  // blank with an unknown unit gives info->decimals.
  if (dp == ' ') {
    StockUnit* s = u->unit ? unit_find(u->unit) : nullptr;
    u->decimals = static_cast<int16_t>(s ? s->decimals : info->decimals);
  } else if (dp >= '0' && dp <= '9') {
    u->decimals = static_cast<int16_t>(dp - '0');
  } else {
    rsl_fatal(1, "unitcol_read: illegal override dp %c", dp);
  }
  return 1;
}

void DictTable::describe(const char* name, const char* label) {
  // Repeated calls cost nothing, so callers may describe the table before each use.
  if (desc) return;
  desc = col_table(name);
  if (!desc) rsl_fatal(1, "Missing dictionary table: %s", label);
}

// The index returned is what text, number and integer expect as their column argument.
int DictTable::col(const char* name) const {
  int c = fw::db_findcol(desc, name);
  if (c < 0) rsl_fatal(1, "Missing dictionary column: %s.%s", desc->name.c_str(), name);
  return c;
}

std::string DictTable::text(const char* row, int c) const {
  const fw::DbColumn& column = desc->columns[static_cast<size_t>(c)];
  std::vector<char> buf(static_cast<size_t>(column.length) + 1);
  fw::db_col_read(column, row, buf.data());
  return stripped(buf.data());
}

double DictTable::number(const char* row, int c) const {
  // The framework writes a double here, so the column must be of a floating kind; nothing checks
  // this.
  double d = 0;
  fw::db_col_read(desc->columns[static_cast<size_t>(c)], row, &d);
  return d;
}

int DictTable::integer(const char* row, int c) const {
  int32_t v = 0;
  fw::db_col_read(desc->columns[static_cast<size_t>(c)], row, &v);
  return v;
}

void DictTable::key_text(char* key, int index, int part, const char* text) const {
  const fw::DbKey& k = desc->keys[static_cast<size_t>(index)];
  // A key part holds a column index, which gives the format; its place in the key buffer comes
  // from db_keypart_offset.
  const fw::DbColumn& c = desc->columns[static_cast<size_t>(k.parts[static_cast<size_t>(part)])];
  fw::_db_col_write(c, key + fw::db_keypart_offset(desc, index, part), text, true);
}

void DictTable::key_int(char* key, int index, int part, int value) const {
  const fw::DbKey& k = desc->keys[static_cast<size_t>(index)];
  const fw::DbColumn& c = desc->columns[static_cast<size_t>(k.parts[static_cast<size_t>(part)])];
  int32_t v = value;
  fw::_db_col_write(c, key + fw::db_keypart_offset(desc, index, part), &v, true);
}

// The offset where part number `parts` would start is the width of the parts before it: with
// packed parts of 4 and 6 bytes, 2 gives 10.
int DictTable::keylen(int index, int parts) const { return fw::db_keypart_offset(desc, index, parts); }

// Frees the descriptions, so pointers obtained from col_table before this call must not be used
// afterwards.
void columns_reset() { t_tables.clear(); }

}  // namespace tp::rsl
