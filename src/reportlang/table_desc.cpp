/*
 * Turns dictionary tables into record types that the compiler can use like its own. table_symbol
 * looks for a global symbol first and asks dbtable to build one from the dictionary when there is
 * none; dbtable adds a field for each column and for each alias of the site's mapping file. The
 * mapping and the alias columns are held for each thread until table_desc_reset, and the symbols
 * point into the alias columns.
 */
#include "reportlang/table_desc.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/files.h"
#include "reportlang/actions.h"
#include "reportlang/columns.h"
#include "reportlang/compile_errors.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/tree.h"
#include "reportlang/types.h"

namespace tp::rsl {

namespace {

// The site's alternative column names, in the reverse order of the file's
// lines (the later of two lines naming one column is met first).
thread_local std::vector<MappingEntry> t_mapping;
thread_local bool t_mapping_found = false;
// Column descriptions of alias fields: copies carrying the alias's name.
thread_local std::list<fw::DbColumn> t_alias_columns;

}  // namespace

std::string mapping_path() {
  return std::string(fw::rmc(fw::Get_mdpath())) + "/rw" + "/rwlrwl.txt";
}

bool mapping_load(std::vector<MappingEntry>* list) {
  FILE* f = std::fopen(mapping_path().c_str(), "r");
  if (!f) return false;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    // A line that starts with a blank is skipped like a comment, even when two names follow the
    // blank.
    if (line[0] == '#' || line[0] == ' ' || line[0] == '\t' || line[0] == '\n' ||
        line[0] == '\r' || line[0] == '\0')
      continue;
    char alias[256] = "", column[256] = "";
    if (std::sscanf(line, "%255[^ \t\r\n] %255[^ \t\r\n]", alias, column) != 2) continue;
    // Names are at most 20 characters; longer ones cannot name a column.
    if (std::strlen(alias) > 20 || std::strlen(column) > 20) continue;
    list->insert(list->begin(), MappingEntry{alias, column});
  }
  std::fclose(f);
  return true;
}

// The length matters only for codes 1 and 61; the other types ignore it.
Type* dbtorsltype(int type, int length) {
  switch (type) {
    case 1: case 61: return type_string(length);
    case 2: case 3: case 4: case 50: case 51: case 52: return ty_int();
    case 5: case 60: case 62: return ty_float();
    case 6: return ty_money();
    case 7: case 8: case 53: case 54: case 55: case 56: case 57: return ty_date();
    case 9: case 10: case 59: return ty_time();
    case 11: case 58: return ty_dur();
    case 12: return ty_unit();
    default: rsl_fatal(1, "internal error in %s (rsl/table)", "dbtorsltype");
  }
}

Symbol* dbtable(const char* text) {
  const char* name = rsl_intern(text);
  if (Symbol* s = sym_lookup(name, nullptr)) return s;
  const fw::DbDescription* d = col_table(name);
  if (!d) return nullptr;
  // A missing file, or one without a usable line, leaves the list empty, so the next new table
  // tries to read it again.
  if (t_mapping.empty()) t_mapping_found = mapping_load(&t_mapping);
  // At most one alias per column: the first entry naming it.
  std::vector<std::pair<size_t, const MappingEntry*>> aliases;
  if (t_mapping_found) {
    for (size_t i = 0; i < d->columns.size(); ++i) {
      for (const MappingEntry& e : t_mapping) {
        if (e.column == d->columns[i].name) {
          // Inserting at the front puts the aliases in reverse column order. With three columns,
          // of which 0 and 2 have aliases, the record has five fields: the alias of column 2 is
          // field 3 and that of column 0 is field 4.
          aliases.insert(aliases.begin(), {i, &e});
          break;
        }
      }
    }
  }
  int n = static_cast<int>(d->columns.size() + aliases.size());
  Type* rec = type_record(n);
  int index = 0;
  for (const fw::DbColumn& c : d->columns) {
    Symbol* f = sym_declare_field(rsl_intern(c.name.c_str()), rec, index);
    f->type = dbtorsltype(c.type, c.length);
    f->column = const_cast<fw::DbColumn*>(&c);
    rec->fields[index++] = f;
  }
  for (const auto& [i, e] : aliases) {
    // The field keeps a pointer to this copy. A std::list never moves its elements when it grows,
    // which a vector would do, leaving earlier fields with dangling pointers.
    t_alias_columns.push_back(d->columns[i]);
    t_alias_columns.back().name = e->alias;
    // An alias that equals a column name of the same table is reported here as declared twice in
    // the record.
    Symbol* f = sym_declare_field(rsl_intern(e->alias.c_str()), rec, index);
    f->type = dbtorsltype(d->columns[i].type, d->columns[i].length);
    f->column = &t_alias_columns.back();
    rec->fields[index++] = f;
  }
  Symbol* t = sym_declare(name, V_TABLE);
  t->type = rec;
  t->column = const_cast<fw::DbDescription*>(d);
  return t;
}

// The kind is checked before the cast because `column` of a field symbol holds a column
// description, not a table description.
const fw::DbDescription* table_description(const Symbol* table) {
  return table && table->kind == V_TABLE ? static_cast<const fw::DbDescription*>(table->column)
                                         : nullptr;
}

// Alias fields point into t_alias_columns, so their `column` must not be used after this call.
void table_desc_reset() {
  t_mapping.clear();
  t_mapping_found = false;
  t_alias_columns.clear();
}

// `transfer` changes only the wording of the errors; both kinds of table are looked up in the same
// way.
Symbol* table_symbol(const char* name, bool transfer) {
  Symbol* s = sym_lookup(name, nullptr);
  if (s && s->kind == V_TABLE && s->type && s->type->kind == T_RECORD) return s;
  if (!s) s = dbtable(name);
  if (s && s->kind == V_TABLE && s->type && s->type->kind == T_RECORD) return s;
  if (s && s->kind == V_TABLE) return s;  // reported before
  if (s) {
    rsl_cerror(transfer ? "`%s' is not a transfer file" : "`%s' is not a database table", name);
    return s;
  }
  rsl_cerror(transfer ? "unknown transfer file `%s'" : "unknown database table `%s'", name);
  // The integer type marks a name already reported: the next call finds a V_TABLE symbol without a
  // record type and returns it without a second error.
  s = sym_declare(name, V_TABLE);
  s->type = ty_int();
  return s;
}

}  // namespace tp::rsl
