// The symbol table: every declared name (variables, constants, program
// parameters, tables, record fields) in one hash table of 64 buckets. Record
// fields are told apart by the record type that owns them.
#ifndef TP_REPORTLANG_SYMTAB_H_
#define TP_REPORTLANG_SYMTAB_H_

#include <cstdint>

#include "reportlang/compile_errors.h"
#include "reportlang/types.h"

namespace tp::rsl {

enum SymKind { V_UNK = 0, V_VAR = 1, V_FIELD = 2, V_PROGPAR = 3, V_TABLE = 4 };

enum SymFlag {
  S_HASVALUE = 0x001,
  S_SET = 0x002,
  S_USED = 0x004,
  S_KEPT = 0x008,
  S_CONST = 0x010,
  S_INREC = 0x020,
  S_OUTREC = 0x040,
  S_RECROLE = 0x060,
  S_FIELDPARAM = 0x080,
  S_OWNUNIT = 0x100
};

// The 8-byte payload of a value.
union Payload {
  int64_t i;
  double f;
  char* s;
  void* p;
};

struct Symbol {
  int kind;
  const char* name;  // interned
  Type* type;
  Type* owner;         // V_FIELD: the record type it belongs to
  void* owner_struct;  // input or output record: its input or output structure
  int flags;
  int16_t index;
  SrcPos pos;
  Payload value;
  Payload old;          // the run: previous value
  Node* init;           // folded initial value (constant node)
  void* runtime[2];     // further words used by the run
  void* column;         // a field copied from a table: its column description
  Node* actual_field;   // a bound field parameter: the field's tree
  Symbol* next;
};

Symbol* sym_new(const char* name);
Symbol* sym_lookup(const char* name, const Type* owner);
Symbol* sym_declare(const char* name, int kind);
Symbol* sym_declare_field(const char* name, Type* record, int index);
void sym_walk(void (*function)(Symbol*), const Type* owner);
void sym_walk_fields(void (*function)(Symbol*), const Type* owner);
void sym_sweep();
void sym_warn_never_used(Symbol* symbol);
void symtab_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_SYMTAB_H_
