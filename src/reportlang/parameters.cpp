// Program parameters and field parameters: their prompt entries and forms,
// the values given on the command line as name=value, the check that every
// parameter has one, and the asking of the others on the parameter screen
// or the terminal.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/dates.h"
#include "framework/settings.h"
#include "reportlang/actions.h"
#include "reportlang/compile_errors.h"
#include "reportlang/driver.h"
#include "reportlang/eval.h"
#include "reportlang/param_screen.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/values.h"
#include "reportlang/tree.h"
#include "reportlang/types.h"

namespace tp::rsl {

namespace {

// A parameter declared with `prompt(text, default)`.
struct PromptEntry {
  // Compared by pointer in prompt_find(), so it must be the interned name.
  const char* name;
  std::string prompt;
  // Kept as a tree and evaluated by default_text() only when the parameter is asked; may be null,
  // which gives an empty default.
  Node* default_value;
};

thread_local std::vector<PromptEntry> t_prompts;  // newest last
// Filled by field_param() and gone through by params_check() to find those left without a field.
thread_local std::vector<Symbol*> t_field_params;

// A parameter form: the members of one `parameter` section.
struct ParamForm {
  const char* name;  // interned, or null
  std::vector<Symbol*> members;
  // Set by form_ask() for all sections it merged, so that params_ask() does not ask them again.
  bool done = false;
};
thread_local std::vector<ParamForm> t_forms;

// Searches from the newest entry, so the latest prompt for a name wins. The returned pointer
// refers into the vector and does not survive another add_param_init().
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
    // For a direct field the parameter takes over its index and type and loses S_FIELDPARAM, so
    // from here on it looks like an ordinary field. Another field parameter is not accepted as the
    // target.
    fp->index = f->index;
    fp->type = f->type;
    fp->flags &= ~S_FIELDPARAM;
    fp->flags |= S_HASVALUE;
    return;
  }
  // A dotted path is built into a chain of O_DOT nodes, "a.b.c" as (a.b).c. A plain name that
  // failed the lookup above also comes here and gets its error message from the first pass.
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
  // Set only once the whole path has resolved, so a bad path leaves the parameter without a value.
  // S_FIELDPARAM stays set in this case, and param_has_value() therefore tests both flags.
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
    // The first part is looked up as a variable, each later one as a field in the record type of
    // the part before it. In "r.s.f=x", r and s must be records and f the field parameter.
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
  // A parameter already bound to a direct field has lost S_FIELDPARAM, so giving it a second value
  // ends in this error.
  if (!(sym->flags & S_FIELDPARAM) || sym->kind != V_FIELD) {
    rsl_cerror("program parameter %s does not name a field parameter", name);
    return;
  }
  setfieldparam(name, sym, value);
}

void set_program_param(const char* name, const char* value) {
  // A dot in the name means a field parameter inside a record; plain names must be program
  // parameters.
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
  // The words are recognised only for the matching type and only in all lower or all upper case.
  // For a string parameter "today" remains plain text.
  if (kind == T_DATE && (text == "today" || text == "TODAY")) {
    int d, m, y;
    fw::today(&d, &m, &y);
    // Day first and padded with zeros: 7 March 2024 gives "07/03/2024".
    std::snprintf(buf, sizeof buf, "%.2d/%.2d/%.4d", d, m, y);
    text = buf;
  } else if (kind == T_TIME && (text == "now" || text == "NOW")) {
    text = fw::Getsystime();
  }
  // The value is handed over as a string constant whatever the parameter's type.
  dcl_init(s, tree_strconst(rsl_intern(text.c_str())));
}

// Lets the sym_walk() callback note_unset() pass its findings to params_check(), which empties the
// list before and after use.
thread_local std::vector<Symbol*> t_unset;

void note_unset(Symbol* s) {
  // A parameter with a prompt is not an error yet, since it can still be asked.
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
  // The text is stored as it stands, without evaluation, so it has to be a literal. The default on
  // the right may be an expression.
  if (!args->left || args->left->op != O_STR) {
    rsl_cerror("prompt() first parameter must be a constant string");
    return;
  }
  t_prompts.push_back(PromptEntry{symbol->name, args->left->str, args->right});
}

namespace {

// The parameters a section's list declares, in order: one member per name.
void form_members(Node* n, std::vector<Symbol*>* out) {
  if (!n) return;
  if (n->op == O_NEWVAR) {
    if (!n->left || !n->left->str) rsl_badtree("buildform");
    // Found by name, so the parameters must already be declared when buildform() runs. Names that
    // are not program parameters are passed over.
    Symbol* s = sym_lookup(n->left->str, nullptr);
    if (s && s->kind == V_PROGPAR) out->push_back(s);
    return;
  }
  // The shape field_param() returns: the record on the left, the field parameter on the right.
  if (n->op == O_DOT) {
    if (n->right && n->right->op == O_VAR && n->right->sym &&
        n->right->sym->kind == V_FIELD)
      out->push_back(n->right->sym);
    return;
  }
  if (n->op > O_LEAFSTART) return;
  // Left before right keeps the order of declaration. For a declaration only the left side is
  // walked, so names used on its right do not become members.
  form_members(n->left, out);
  if (n->op != O_VARDEC && n->op != O_CONDEC) form_members(n->right, out);
}

bool param_has_value(const Symbol* s) {
  // A field without S_FIELDPARAM has been bound directly by setfieldparam(); one bound through a
  // path keeps the flag and has S_HASVALUE.
  if (s->kind == V_FIELD) return !(s->flags & S_FIELDPARAM) || (s->flags & S_HASVALUE);
  return s->flags & S_HASVALUE;
}

// Gives the letters that ParamEntry::type expects. A type that cannot be entered ends in a fatal
// error.
char rwltoparamtype(const Type* t) {
  switch (t ? t->kind : -1) {
    case T_STR: return 'S';
    case T_DATE: return 'D';
    case T_FLOAT: case T_UNIT: return 'F';
    case T_INT: return 'I';
    case T_MONEY: return 'M';
    case T_TIME: return 'T';
    case T_DUR: return 'E';
    default: rsl_fatal(1, "internal error in %s (rsl/param)", "rwltoparamtype");
  }
}

// Every field path of a record, nested records joined with ".".
void field_paths(const Type* rec, const std::string& prefix, std::vector<std::string>* out) {
  for (int i = 0; i < rec->nfields; ++i) {
    Symbol* f = rec->fields[i];
    // Field parameters are left out because setfieldparam() would refuse them as targets.
    if (!f || (f->flags & S_FIELDPARAM)) continue;
    std::string path = prefix + f->name;
    // A nested record is not listed itself, only the fields below it: a record with a and a
    // subrecord s holding b gives "a" and "s.b". Paths over 80 characters are left out, as they
    // would not fit an entry's value.
    if (f->type && f->type->kind == T_RECORD) field_paths(f->type, path + ".", out);
    else if (path.size() <= 80) out->push_back(path);
  }
}

// The default text of a prompt: its value as text, at most 1024 characters.
std::string default_text(const PromptEntry* p) {
  if (!p->default_value) return "";
  // The evaluation uses the current heap, which is released to this mark afterwards; the text must
  // be copied into out before that.
  HeapMark* mark = heap_mark(heap_current());
  Value v = ev_expr(p->default_value);
  std::string out;
  if (!val_isnull(v)) {
    Value t = val_cast(v, rval_strtype(1024));
    if (t.type->kind == T_STR && !val_isnull(t)) out = t.p.s;
  }
  heap_release(heap_current(), mark);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void form_ask(size_t index) {
  ParamForm& form = t_forms[index];
  std::vector<Symbol*> members;
  // Sections with the same name are asked together as one form, and unnamed ones likewise, since
  // their null names compare equal. Members that have a value or no prompt are left out.
  for (size_t i = index; i < t_forms.size(); ++i) {
    if (t_forms[i].name != form.name) continue;
    for (Symbol* s : t_forms[i].members)
      if (!param_has_value(s) && prompt_find(s->name)) members.push_back(s);
    t_forms[i].done = true;
  }
  if (members.empty()) return;
  // Runs parallel to members: entry i belongs to member i, which the loop after the asking relies
  // on.
  std::vector<ParamEntry> entries(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    Symbol* s = members[i];
    const PromptEntry* p = prompt_find(s->name);
    if (!p) rsl_fatal(1, "internal error in %s (rsl/param)", "formalgen");
    ParamEntry& e = entries[i];
    e.name = s->name;
    e.prompt = p->prompt;
    e.def = default_text(p);
    if (s->kind == V_FIELD) {
      if (!s->owner || s->owner->kind != T_RECORD) rsl_fatal(1, "bad type in formalgen");
      // A field parameter is offered as a choice among the field paths of its own record.
      e.type = 'C';
      field_paths(s->owner, "", &e.allowed);
    } else {
      e.type = rwltoparamtype(s->type);
    }
  }
  // Without a form name param_screen() uses its standard form.
  int abandoned = rsl_screen_mode()
                      ? param_screen(rsl_run_module(), rsl_run_application(), form.name, &entries,
                                     nullptr, nullptr)
                      : param_value_check(&entries);
  // Giving up the entry ends the run with status 0, before any value is stored.
  if (abandoned) rsl_exit(0);
  for (size_t i = 0; i < members.size(); ++i) {
    // This also reduces the 80 blanks that param_normalise() writes for an empty string to an
    // empty text.
    std::string v = entries[i].value;
    while (!v.empty() && v.back() == ' ') v.pop_back();
    Symbol* s = members[i];
    if (s->kind == V_FIELD) setfieldparam(s->name, s, v.c_str());
    else dcl_init(s, tree_strconst(rsl_intern(v.c_str())));
  }
}

}  // namespace

void buildform(const char* form, Node* list) {
  ParamForm f;
  f.name = form ? rsl_intern(form) : nullptr;
  form_members(list, &f.members);
  t_forms.push_back(std::move(f));
}

// Forms are asked in order of declaration. One already asked together with an earlier section of
// the same name is skipped.
void params_ask() {
  for (size_t i = 0; i < t_forms.size(); ++i)
    if (!t_forms[i].done) form_ask(i);
}

Node* field_param(const char* name, Node* initialiser, Node* record) {
  Symbol* r = undot(record);
  if (!in_param_section()) rsl_cerror("`field of' allowed only in `parameter' section");
  Symbol* f;
  if (!r || !r->type || r->type->kind != T_RECORD) {
    rsl_cerror("`field of' requires record variable");
    // After the error a symbol outside any record is still made, so that the caller gets a tree
    // and compilation can go on.
    f = sym_new(name);
    f->kind = V_FIELD;
  } else {
    // The index stays -1 and the type void until setfieldparam() copies those of a direct field.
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
    // Both "n=5" and "n:=5" give the name "n". The first "=" splits, so the value may contain
    // others; the test for eq > 0 guards an argument that begins with "=".
    size_t name_end = eq > 0 && arg[eq - 1] == ':' ? eq - 1 : eq;
    std::string name = arg.substr(0, name_end);
    set_program_param(name.c_str(), arg.c_str() + eq + 1);
  }
}

void params_check() {
  // Reported in declaration order.
  t_unset.clear();
  sym_walk(note_unset, nullptr);
  // Sorted by file, line and column so that the messages do not depend on the order of the symbol
  // walk.
  std::sort(t_unset.begin(), t_unset.end(), [](const Symbol* a, const Symbol* b) {
    if (a->pos.file != b->pos.file) return a->pos.file < b->pos.file;
    if (a->pos.line != b->pos.line) return a->pos.line < b->pos.line;
    return a->pos.col < b->pos.col;
  });
  for (Symbol* p : t_unset) {
    // Makes the error point at the parameter's declaration; each push needs its pop.
    pushpos_at(p->pos);
    rsl_cerror("program parameter %s must be given a value", p->name);
    pospop();
  }
  t_unset.clear();
  for (Symbol* f : t_field_params) {
    // Skips parameters already bound to a field and those with a prompt, which are asked below.
    if (!(f->flags & S_FIELDPARAM) || (f->flags & S_HASVALUE) || prompt_find(f->name)) continue;
    pushpos_at(f->pos);
    rsl_cerror("field parameter %s must be associated with an actual field", f->name);
    pospop();
  }
  bool ask = false;
  for (const ParamForm& form : t_forms)
    for (Symbol* s : form.members)
      if (!param_has_value(s) && prompt_find(s->name)) ask = true;
  if (ask) params_ask();
}

// The lists last as long as the thread, so they must be emptied before another program is compiled
// on it, or its prompts and forms would mix with the old ones.
void parameters_reset() {
  t_prompts.clear();
  t_field_params.clear();
  t_forms.clear();
}


}  // namespace tp::rsl
