// Program parameters, parameter forms and report blocks. Stand-ins until the
// parameter unit lands (see README): parameters are declared, their prompts
// and forms are not kept, command-line values are not applied, and no report
// block can be opened.
#include <cstdio>

#include "reportlang/actions.h"
#include "reportlang/compile_errors.h"

namespace tp::rsl {

struct ReportBlock;

void add_param_init(Symbol* symbol, Node* initialiser) {
  (void)symbol;
  (void)initialiser;
}

void buildform(const char* form, Node* list) {
  (void)form;
  (void)list;
}

Node* field_param(const char* name, Node* initialiser, Node* record) {
  (void)initialiser;
  Symbol* r = undot(record);
  if (!in_param_section()) rsl_cerror("`field of' allowed only in `parameter' section");
  Symbol* f;
  if (!r || !r->type || r->type->kind != T_RECORD) {
    rsl_cerror("`field of' requires record variable");
    f = sym_new(name);
    f->kind = V_FIELD;
  } else {
    f = sym_declare_field(name, r->type, -1);
  }
  f->type = ty_void();
  f->flags |= S_FIELDPARAM;
  return tree_node2(O_DOT, record, tree_var(f));
}

void set_program_params(int count, char** arguments) {
  (void)count;
  (void)arguments;
}

void params_check() {}

ReportBlock* block_open(const char* table, const char* report, bool read_only, bool scrambled) {
  (void)table;
  (void)report;
  (void)read_only;
  (void)scrambled;
  return nullptr;
}

int block_getc(ReportBlock* block) {
  (void)block;
  return -1;
}

void block_close(ReportBlock* block) { (void)block; }

}  // namespace tp::rsl
