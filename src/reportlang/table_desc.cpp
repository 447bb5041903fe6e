#include "reportlang/table_desc.h"

#include "reportlang/compile_errors.h"

namespace tp::rsl {

Symbol* dbtable(const char* name) {
  (void)name;
  return nullptr;
}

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
  s = sym_declare(name, V_TABLE);
  s->type = ty_int();
  return s;
}

}  // namespace tp::rsl
