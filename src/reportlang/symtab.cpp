/*
 * Keeps declared names in 64 hash chains, one set for each thread. The declare functions report an
 * earlier symbol of the name, then add a new one at the head of its chain, so a lookup meets the
 * newest first. Names are compared by address, so callers must pass interned strings. Fields share
 * the chains and are found only when their owning record is given.
 */
#include "reportlang/symtab.h"

#include <cstdint>

namespace tp::rsl {

namespace {

constexpr int kBuckets = 64;
thread_local Symbol* t_buckets[kBuckets];

// The mask works as a modulo because kBuckets is a power of two: an address ending in 0x50 (80)
// goes to bucket 16.
int bucket(const char* name) {
  return static_cast<int>(reinterpret_cast<uintptr_t>(name) & (kBuckets - 1));
}

}  // namespace

Symbol* sym_new(const char* name) {
  auto* s = static_cast<Symbol*>(rsl_calloc(sizeof(Symbol), "symbol table entry"));
  s->kind = V_UNK;
  s->name = name;
  s->pos = src_pos();
  int b = bucket(name);
  s->next = t_buckets[b];
  t_buckets[b] = s;
  return s;
}

Symbol* sym_lookup(const char* name, const Type* owner) {
  for (Symbol* s = t_buckets[bucket(name)]; s; s = s->next) {
    if (s->name != name) continue;
    if (!owner && s->kind != V_FIELD) return s;
    if (owner && s->kind == V_FIELD && s->owner == owner) return s;
  }
  return nullptr;
}

Symbol* sym_declare(const char* name, int kind) {
  if (Symbol* old = sym_lookup(name, nullptr))
    rsl_cerror("%s redeclared; last declared on line %d", name, old->pos.line);
  // A redeclared name still gets its new symbol, which hides the older one from sym_lookup.
  Symbol* s = sym_new(name);
  s->kind = kind;
  return s;
}

Symbol* sym_declare_field(const char* name, Type* record, int index) {
  if (Symbol* old = sym_lookup(name, record))
    rsl_cerror("%s declared twice in this record; last declared on line %d", name, old->pos.line);
  Symbol* s = sym_new(name);
  s->kind = V_FIELD;
  s->owner = record;
  s->index = static_cast<int16_t>(index);
  return s;
}

void sym_walk(void (*function)(Symbol*), const Type* owner) {
  for (Symbol* head : t_buckets) {
    for (Symbol* s = head; s; s = s->next) {
      if (!owner ? s->kind != V_FIELD : (s->kind == V_FIELD && s->owner == owner)) function(s);
    }
  }
}

void sym_walk_fields(void (*function)(Symbol*), const Type* owner) {
  for (Symbol* head : t_buckets) {
    for (Symbol* s = head; s; s = s->next) {
      if (s->kind == V_FIELD && (!owner || s->owner == owner)) function(s);
    }
  }
}

void sym_sweep() {
  for (Symbol*& head : t_buckets) {
    // Stops at the first kept symbol, so everything declared before it in the same bucket stays
    // too, flagged or not.
    while (head && !(head->flags & S_KEPT)) {
      Symbol* s = head;
      head = s->next;
      sym_warn_never_used(s);
      rsl_free(s);
    }
  }
}

void sym_warn_never_used(Symbol* s) {
  if (s->kind != V_VAR && s->kind != V_PROGPAR && s->kind != V_TABLE) return;
  if ((s->flags & S_USED) || s->pos.line == 0) return;
  rsl_cwarning("%s declared (line %d)%s but never used", s->name, s->pos.line,
               (s->flags & S_SET) ? " and set" : "");
}

// Only empties the chains: no symbol is freed and no unused name is reported here.
void symtab_reset() {
  for (Symbol*& head : t_buckets) head = nullptr;
}

}  // namespace tp::rsl
