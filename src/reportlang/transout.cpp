// Transfer tables: a transfer output's writes become rows of a table the
// run creates from the output record's layout.
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/db.h"
#include "framework/db_dict.h"
#include "framework/dictionary.h"
#include "framework/syskeys.h"
#include "reportlang/columns.h"
#include "reportlang/convert.h"
#include "reportlang/output.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/sql_pass.h"

namespace tp::rsl {

namespace {

// One open transfer table. The row buffer is allocated once and reused for every write, and the
// handle stays -1 until db_open has been called.
struct TransferTable {
  const char* name;  // interned
  std::unique_ptr<fw::DbDescription> desc;
  int handle = -1;
  std::vector<char> row;
  long written = 0;
};

// Holds pointers rather than the tables themselves, so a TransferTable* stays valid when a later
// output makes the vector grow.
std::vector<std::unique_ptr<TransferTable>> g_tables;

[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/output/transout)", routine);
}

int rwltodbtype(int kind) {
  switch (kind) {
    case T_STR: return fw::kTypeText;
    case T_DATE: return fw::kTypeDayNumber;
    case T_FLOAT: return fw::kTypeDouble;
    case T_INT: return fw::kTypeLong;
    case T_MONEY: return fw::kTypeMoney;
    case T_TIME: return fw::kTypeTime;
    case T_DUR: return fw::kTypeSeconds;
    case T_UNIT: return fw::kTypeUnit;
    default: badcase("rwltodbtype");
  }
}

// A companion column's name: the member name, cut to 18 characters when the
// name and the two-character suffix would pass 20.
std::string companion(const char* name, const char* suffix) {
  std::string n = name;
  if (n.size() + 2 > 20) n.resize(18);
  return n + suffix;
}

// Flattens nested records into one list of columns, depth first. valtobuf walks the fields in the
// same order and finds columns by position, so the two must be changed together. The set of names
// is shared by all levels, so equal field names in two nested records collide.
void addcols(fw::DbDescription* d, const Type* type, const char* table,
             std::set<std::string>* names) {
  // Companion names are checked as well: two money fields that share their first 18 characters and
  // are longer than that both give the same "_c" name, which ends the run.
  auto note = [&](const std::string& column) {
    if (!names->insert(column).second)
      rsl_fatal(1, "Duplicate column name `%s' in transfer file `%s'", column.c_str(), table);
  };
  for (int i = 0; i < type->nfields; ++i) {
    Symbol* f = type->fields[i];
    if (!f || !f->type || f->type->kind == T_VOID) badcase("addcols");
    if (f->type->kind == T_RECORD) {
      addcols(d, f->type, table, names);
      continue;
    }
    int dbtype = rwltodbtype(f->type->kind);
    note(f->name);
    int rc;
    // Money and unit fields take three names: the field's own and two companions. valtobuf steps
    // over three columns for them.
    if (dbtype == fw::kTypeMoney || dbtype == fw::kTypeUnit) {
      bool money = dbtype == fw::kTypeMoney;
      std::string a = companion(f->name, money ? "_c" : "_n");
      std::string b = companion(f->name, money ? "_t" : "_d");
      note(a);
      note(b);
      rc = money ? fw::db_addmoneycol(d, f->name, a.c_str(), b.c_str())
                 : fw::db_addunitcol(d, f->name, a.c_str(), b.c_str());
    } else {
      int length = dbtype == fw::kTypeText ? f->type->length : 0;
      rc = fw::db_addcolumn(d, f->name, dbtype, length, 32, 1);
    }
    if (rc != 0) rsl_fatal(1, "db_addcolumn failed (%s.%s)", table, f->name);
  }
}

// Whether transfer tables go to the master database: always when this is
// the master database; otherwise when the SQL pass-through is on, unless
// system key RWTRANSDB begins "DISABLE" (a missing key does not disable it).
bool master_database() {
  if (fw::ismasterdb()) return true;
  if (!rwsql_enabled()) return false;
  return std::strncmp(fw::syskey("RWTRANSDB", 0), "DISABLE", 7) != 0;
}

// Builds the table in a fixed order: description, columns, key, definition, opening, row buffer.
// It joins g_tables only when all of that has succeeded, so a table found there is ready for
// writing.
TransferTable* create_table(Symbol* sym, const char* name) {
  auto t = std::make_unique<TransferTable>();
  t->name = name;
  t->desc = fw::db_new_dbase(name, "", 1, "RWTRANSDD", name, master_database() ? 1 : 0);
  if (!t->desc) rsl_fatal(1, "db_new failed");
  std::set<std::string> names;
  addcols(t->desc.get(), sym->type, name, &names);
  if (t->desc->columns.empty()) rsl_fatal(1, "db_addcolumn failed (%s.%s)", name, sym->name);
  const std::string& first = t->desc->columns.front().name;
  // The key is named after the first column, and the prefix is added only while the result fits in
  // 20 characters: a name of 18 becomes one of 20, while a name of 19 is used unchanged.
  std::string key = first.size() < 19 ? "i_" + first : first;
  int number = 0;
  if (fw::db_addkey(t->desc.get(), key.c_str(), 1, 0, 1, 1, &number) != 0)
    rsl_fatal(1, "db_addkey failed (%s.%s)", name, sym->name);
  // The error cases have no break, as they count on rsl_runerror not returning.
  switch (fw::db_define(t->desc.get(), 1, 1, 1)) {
    case -5: rsl_runerror(0, "transfer file `%s' - creation failed (already in use)", name);
    case -4: case -1: rsl_runerror(0, "transfer file `%s' - creation failed", name);
    case -3:
      rsl_runerror(0, "transfer file `%s' - creation failed (system table with same name)", name);
    case -2:
      rsl_runerror(0, "transfer file `%s' - creation failed (cannot access dictionary)", name);
    default: break;
  }
  t->handle = fw::db_open(t->desc.get(), fw::kOpenUpdate);
  if (t->handle < 0) rsl_runerror(0, "transfer file `%s' - creation failed", name);
  t->row = fw::db_recfor(t->desc.get());
  g_tables.push_back(std::move(t));
  // The pointer is taken from the vector because the move has left t empty.
  return g_tables.back().get();
}

// Null values write these instead.
Payload nulltonil(const Type* type, Payload p, MoneyRec* m, UnitRec* u) {
  Payload out{};
  switch (type->kind) {
    case T_STR: out.s = const_cast<char*>(""); break;
    case T_DATE: case T_INT: case T_TIME: case T_DUR: out.i = 0; break;
    case T_FLOAT: out.f = 0.0; break;
    // Money and unit payloads point to the caller's m and u, which must therefore live until the
    // value is written.
    case T_MONEY: *m = MoneyRec{0.0, nullptr, nullptr}; out.p = m; break;
    case T_UNIT: *u = UnitRec{0.0, -1, nullptr}; out.p = u; break;
    default: badcase("nulltonil");
  }
  (void)p;
  return out;
}

// Fills the row from the record's values. `index` is the next column and is shared with the calls
// for nested records. For an integer, a money and a text field the values go to columns 0, 1 and
// 4, as the money field takes up 1 to 3.
void valtobuf(TransferTable* t, const Type* type, Payload record, size_t* index) {
  auto* fields = static_cast<Payload*>(record.p);
  for (int i = 0; i < type->nfields; ++i) {
    Symbol* f = type->fields[i];
    if (!f || !f->type || f->type->kind == T_VOID) badcase("valtobuf");
    if (f->type->kind == T_RECORD) {
      valtobuf(t, f->type, fields[i], index);
      continue;
    }
    // Running past the last column means the layout no longer matches the one addcols made, and
    // ends the run.
    if (*index >= t->desc->columns.size()) badcase("valtobuf");
    const fw::DbColumn& col = t->desc->columns[*index];
    Payload cell = fields[i];
    MoneyRec m{};
    UnitRec u{};
    if (rval_isnull(cell, f->type)) cell = nulltonil(f->type, cell, &m, &u);
    col_write(col, t->row.data(), &cell);
    *index += (col.type == fw::kTypeMoney || col.type == fw::kTypeUnit) ? 3 : 1;
  }
}

}  // namespace

Value transout_write(Symbol* sym) {
  const auto* out = static_cast<const OutputStruct*>(sym->owner_struct);
  const char* name = out->transfer_name;
  TransferTable* t = nullptr;
  // Names are interned, so comparing the pointers is enough.
  for (auto& e : g_tables)
    if (e->name == name) t = e.get();
  // The table is created by the first write, so an output that is never written creates none.
  if (!t) t = create_table(sym, name);
  ++t->written;
  // Progress is shown at every tenth row (10, 20, ...), counted before the row is written.
  if (t->written % 10 == 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%5ld", t->written);
    rsl_progress("Records written", text);
  }
  // The buffer still holds the previous row, so it is cleared before the new values go in.
  std::fill(t->row.begin(), t->row.end(), '\0');
  size_t index = 0;
  valtobuf(t, sym->type, sym->value, &index);
  if (fw::db_write(t->handle, t->row.data()) != 0)
    rsl_runerror(0, "transfer file `%s' - write failed", name);
  return val_int(1);
}

void transout_close_all() {
  for (auto& t : g_tables)
    if (t->handle >= 0) fw::db_close(t->handle);
  // Frees the descriptions and row buffers too; a later write to the same name would go through
  // create_table again.
  g_tables.clear();
}

// Goes through the whole list of outputs and passes over those that are not of kind 1, have no
// transfer name or are unknown to the dictionary.
void transout_drop(OutputStruct* outputs) {
  for (OutputStruct* o = outputs; o; o = o->next) {
    if (o->kind != 1 || !o->transfer_name) continue;
    fw::DbDescription* d = fw::db_describe(o->transfer_name);
    if (!d) continue;
    // Only transfer tables are dropped: a report never removes another
    // table that happens to bear the name.
    if (d->type_letter == 'T' && d->name == o->transfer_name) {
      // The path is copied first because dbi_drop needs it after db_delete has worked on the
      // description.
      std::string path = d->path;
      fw::db_delete(d, 0);
      fw::dbi_drop(path.c_str(), 0, 0);
    }
    // Releases the description whether or not the table was dropped.
    fw::db_undescribe(d);
  }
}

}  // namespace tp::rsl
