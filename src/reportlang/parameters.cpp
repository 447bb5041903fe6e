// Program parameters and field parameters: their prompt entries, the
// values given on the command line as name=value, and the check that every
// parameter has one. Stand-ins until their units land (see README): the
// parameter forms are not asked (terminal or screen) and no report block
// can be opened.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/dates.h"
#include "framework/settings.h"
#include "reportlang/actions.h"
#include "reportlang/compile_errors.h"
#include "reportlang/tree.h"
#include "reportlang/types.h"

namespace tp::rsl {

struct ReportBlock;

namespace {

// A parameter declared with `prompt(text, default)`.
struct PromptEntry {
  const char* name;
  std::string prompt;
  Node* default_value;
};

thread_local std::vector<PromptEntry> t_prompts;  // newest last
thread_local std::vector<Symbol*> t_field_params;

const PromptEntry* prompt_find(const char* name) {
  for (auto it = t_prompts.rbegin(); it != t_prompts.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

// Binds field parameter `fp` to a field, or a path of fields through nested
// records, of its record.
void setfieldparam(const char* name, Symbol* fp, const char* value) {
  Type* record = fp->owner;
  if (Symbol* f = record ? sym_lookup(rsl_intern(value), record) : nullptr;
      f && !(f->flags & S_FIELDPARAM)) {
    fp->index = f->index;
    fp->type = f->type;
    fp->flags &= ~S_FIELDPARAM;
    fp->flags |= S_HASVALUE;
    return;
  }
  std::string path = value;
  Node* chain = nullptr;
  Type* at = record;
  size_t from = 0;
  for (;;) {
    size_t dot = path.find('.', from);
    std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    Symbol* f = at ? sym_lookup(rsl_intern(part.c_str()), at) : nullptr;
    if (!f || (f->flags & S_FIELDPARAM)) {
      rsl_cerror("field parameter %s: %s is not a valid fieldname", name, value);
      return;
    }
    Node* v = tree_var(f);
    chain = chain ? tree_node2(O_DOT, chain, v) : v;
    if (dot == std::string::npos) break;
    if (!f->type || f->type->kind != T_RECORD) {
      rsl_cerror("field parameter %s: %s is not a record", name, part.c_str());
      return;
    }
    at = f->type;
    from = dot + 1;
  }
  fp->actual_field = chain;
  fp->flags |= S_HASVALUE;
}

void set_field_param_path(const char* name, const char* value) {
  std::string path = name;
  size_t from = 0;
  Symbol* sym = nullptr;
  for (;;) {
    size_t dot = path.find('.', from);
    std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    const char* iname = rsl_intern(part.c_str());
    if (!sym) {
      sym = sym_lookup(iname, nullptr);
    } else {
      if (!sym->type || sym->type->kind != T_RECORD) {
        rsl_cerror("program parameter %s: %s is not a record variable", name, sym->name);
        return;
      }
      sym = sym_lookup(iname, sym->type);
    }
    if (!sym) {
      rsl_cerror("program parameter %s: unknown variable %s", name, part.c_str());
      return;
    }
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  if (!(sym->flags & S_FIELDPARAM) || sym->kind != V_FIELD) {
    rsl_cerror("program parameter %s does not name a field parameter", name);
    return;
  }
  setfieldparam(name, sym, value);
}

void set_program_param(const char* name, const char* value) {
  if (std::strchr(name, '.')) {
    set_field_param_path(name, value);
    return;
  }
  Symbol* s = sym_lookup(rsl_intern(name), nullptr);
  if (!s || s->kind != V_PROGPAR) {
    rsl_cerror("%s is not a program parameter", name);
    return;
  }
  std::string text = value;
  int kind = s->type ? s->type->kind : -1;
  char buf[16];
  if (kind == T_DATE && (text == "today" || text == "TODAY")) {
    int d, m, y;
    fw::today(&d, &m, &y);
    std::snprintf(buf, sizeof buf, "%.2d/%.2d/%.4d", d, m, y);
    text = buf;
  } else if (kind == T_TIME && (text == "now" || text == "NOW")) {
    text = fw::Getsystime();
  }
  dcl_init(s, tree_strconst(rsl_intern(text.c_str())));
}

thread_local std::vector<Symbol*> t_unset;

void note_unset(Symbol* s) {
  if (s->kind == V_PROGPAR && !(s->flags & S_HASVALUE) && !prompt_find(s->name))
    t_unset.push_back(s);
}

}  // namespace

void add_param_init(Symbol* symbol, Node* initialiser) {
  if (!initialiser || initialiser->op != O_PROMPT) {
    rsl_cerror("parameters may only be initialised with prompt()");
    return;
  }
  Node* args = initialiser->left;
  if (!args || args->op != O_LIST) rsl_badtree("add_param_init");
  if (!args->left || args->left->op != O_STR) {
    rsl_cerror("prompt() first parameter must be a constant string");
    return;
  }
  t_prompts.push_back(PromptEntry{symbol->name, args->left->str, args->right});
}

void buildform(const char* form, Node* list) {
  (void)form;
  (void)list;
}

Node* field_param(const char* name, Node* initialiser, Node* record) {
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
  t_field_params.push_back(f);
  if (initialiser) add_param_init(f, initialiser);
  return tree_node2(O_DOT, record, tree_var(f));
}

void set_program_params(int count, char** arguments) {
  for (int i = 0; i < count; ++i) {
    std::string arg = arguments[i];
    size_t eq = arg.find('=');
    if (eq == std::string::npos) continue;
    size_t name_end = eq > 0 && arg[eq - 1] == ':' ? eq - 1 : eq;
    std::string name = arg.substr(0, name_end);
    set_program_param(name.c_str(), arg.c_str() + eq + 1);
  }
}

void params_check() {
  // Reported in declaration order.
  t_unset.clear();
  sym_walk(note_unset, nullptr);
  std::sort(t_unset.begin(), t_unset.end(), [](const Symbol* a, const Symbol* b) {
    if (a->pos.file != b->pos.file) return a->pos.file < b->pos.file;
    if (a->pos.line != b->pos.line) return a->pos.line < b->pos.line;
    return a->pos.col < b->pos.col;
  });
  for (Symbol* p : t_unset) {
    pushpos_at(p->pos);
    rsl_cerror("program parameter %s must be given a value", p->name);
    pospop();
  }
  t_unset.clear();
  for (Symbol* f : t_field_params) {
    if (!(f->flags & S_FIELDPARAM) || (f->flags & S_HASVALUE) || prompt_find(f->name)) continue;
    pushpos_at(f->pos);
    rsl_cerror("field parameter %s must be associated with an actual field", f->name);
    pospop();
  }
}

void parameters_reset() {
  t_prompts.clear();
  t_field_params.clear();
}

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
