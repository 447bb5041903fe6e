// Report-definition printing: the print statements of each event registered
// as fields of generated forms before the run, every printed value stored
// with its form, subform and record number while the run prints, and the
// report definition completed when a printed output closes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/dates.h"
#include "framework/report_defs.h"
#include "reportlang/driver.h"
#include "reportlang/output.h"
#include "reportlang/output_state.h"

namespace tp::rsl {

namespace {

constexpr const char* kModule = "rw";
constexpr const char* kApplication = "report_writer";
constexpr const char* kGeneratedForm = "rsl_srd_form";

// Registration record of one print statement (offsets as the framework's
// addFieldToSubformMap reads them).
struct RegRecord {
  char bytes[fw::kRsfRecordLength] = {};
  void text(int offset, int width, const char* value) {
    if (value) std::snprintf(bytes + offset, static_cast<size_t>(width), "%s", value);
  }
  // Several offsets, such as 83 and 99, are not multiples of four, so the value is copied bytewise
  // rather than stored through an int32_t pointer.
  void number(int offset, int32_t value) { std::memcpy(bytes + offset, &value, 4); }
};

std::string generated_form() {
  const std::string& definition = ou_state().definition;
  return definition.empty() ? kGeneratedForm : std::string(kGeneratedForm) + "_" + definition;
}

// Registration of the print statements of one event body: the running
// position carried from print to print, positions saved per depth for the
// branches of an `if`.
struct Walk {
  int kind;
  const char* form;
  const char* subform;
  int group;
  int job;
  bool any = false;
  int row = 1;
  int column = 0;
  int spacing = 0;
  // Slot d holds the position at an `if` of depth d; from depth 30 on nothing is saved or
  // restored.
  int saved_row[30] = {};
  int saved_column[30] = {};
  RegRecord* record = nullptr;  // the print being registered
  int print_depth = 0;
};

int32_t num(const RegRecord& r, int offset) {
  int32_t v;
  std::memcpy(&v, r.bytes + offset, 4);
  return v;
}

bool is_int_var(const Node* n) {
  return n && n->op == O_VAR && n->sym && n->sym->type && n->sym->type->kind == T_INT;
}

// An integer of a position or paste: a constant, or an integer variable's
// value as the report definition keeps it.
bool int_of(Node* n, int* out) {
  // On false `out` is left alone and the callers skip their write, so the record keeps its earlier
  // value when the expression cannot be worked out before the run.
  if (n && n->op == O_INT) {
    *out = static_cast<int>(n->ival);
    return true;
  }
  if (is_int_var(n)) {
    *out = fw::report_definitions().GetRSLVariableValue(n->sym->name);
    return true;
  }
  return false;
}

// A paste value goes to the first or the second slot by the
// record's toggle.
void fill_pair(RegRecord* r, int first, int second, int value) {
  // The toggle at 87 flips with each value: a paste of 2 and 5 puts 2 at 54 and 5 at 58. If only
  // the right one is known, it goes to 54.
  int toggle = num(*r, 87);
  r->number(toggle == 0 ? first : second, value);
  r->number(87, toggle == 0 ? 1 : 0);
}

void add_text(RegRecord* r, const char* text) {
  // Names collect in 20 characters plus a NUL, separated by blanks, and the rest is cut. strnlen
  // keeps the read inside the slot.
  std::string now(r->bytes + 103, strnlen(r->bytes + 103, 21));
  if (!now.empty()) now += " ";
  now += text;
  std::snprintf(r->bytes + 103, 21, "%s", now.c_str());
}

void walk_print(Walk* w, Node* n) {
  if (!n) return;
  RegRecord* r = w->record;
  int value = 0;
  switch (n->op) {
    case O_ROWCOL:
      // Rows count from 1, so a row of 0 or less becomes 1; the column is stored unchanged.
      if (int_of(n->left, &value)) r->number(46, std::max(1, value));
      if (int_of(n->right, &value)) r->number(50, value);
      return;
    case O_PASTE:
      r->number(87, 0);
      if (int_of(n->left, &value)) fill_pair(r, 54, 58, value);
      if (int_of(n->right, &value)) fill_pair(r, 54, 58, value);
      r->number(87, 0);
      return;
    case O_SPACE:
      // `n space`: the constant count is the item's spacing.
      walk_print(w, n->left);
      r->number(128, n->left && n->left->op == O_INT ? static_cast<int32_t>(n->left->ival) : 1);
      r->number(124, 2);
      return;
    case O_STR: {
      size_t width = std::strlen(n->str);
      // Each literal adds its length plus one: "Total" and "Due" make 6 + 4 = 10. An empty literal
      // adds 1 and no text, but sets the spacing to 1.
      r->number(99, num(*r, 99) + static_cast<int32_t>(width) + 1);
      if (width == 0) r->number(128, 1);
      else add_text(r, n->str);
      return;
    }
    case O_USING:
      walk_print(w, n->left);
      if (n->right && n->right->op == O_STR) r->text(62, 21, n->right->str);
      return;
    case O_FIELD:
      if (n->left && n->left->op == O_STR) add_text(r, n->left->str);
      return;
    case O_DOT:
      // A record member: the reference starts and is completed with the
      // member's name.
      r->number(124, 1);
      // The left side is not walked, so the record's own name does not enter the text.
      if (n->right && n->right->op == O_STR) add_text(r, n->right->str);
      r->number(140, num(*r, 140) + 1);
      return;
    case O_VAR:
      if (n->sym && n->sym->owner) {
        r->number(124, 1);
        add_text(r, n->sym->name);
        r->number(140, num(*r, 140) + 1);
      }
      return;
    default:
      walk_print(w, n->left);
      walk_print(w, n->right);
  }
}

void register_print(Walk* w, Node* node, int depth) {
  RegRecord r;
  std::string form = w->form ? w->form : generated_form();
  r.text(0, 21, form.c_str());
  if (w->subform) r.text(21, 21, w->subform);
  else r.number(132, node->pos.line);
  r.number(83, w->kind);
  r.number(91, 1);
  r.number(95, depth);
  // The position carried over from the previous print. Row, column and spacing items met in the
  // walk below overwrite it, so it has to be written first.
  if (!w->form) {
    r.number(46, w->row);
    r.number(50, w->column);
    r.number(128, w->spacing);
    r.number(136, w->column);
  }
  if (w->group > 0) r.number(144, w->group);
  w->record = &r;
  walk_print(w, node->left);
  walk_print(w, node->right);
  w->record = nullptr;
  r.number(124, 2);
  // A print through a designed form registers no field and leaves the running position alone.
  if (w->form) return;
  w->any = true;
  int answer = fw::report_definitions().addFieldToSubformMap(
      ou_state().definition.c_str(), kModule, kApplication, r.bytes, ou_state().section_state,
      ou_state().section, w->job, 0);
  // The next print carries on from this one's position.
  w->row = num(r, 46);
  // A negative answer counts as 0. A print at column 10 answered with 8 puts the next one at 18.
  w->column = num(r, 50) + std::max(0, answer);
  w->spacing = num(r, 128);
}

void walk(Walk* w, Node* node, int depth) {
  if (!node) return;
  switch (node->op) {
    case O_LIST:
      // A list two levels below an `if` returns to the position saved there, so both branches
      // start from the same place instead of one following the other.
      if (depth >= 2 && depth - 2 < 30) {
        w->row = w->saved_row[depth - 2];
        w->column = w->saved_column[depth - 2];
      }
      walk(w, node->left, depth);
      walk(w, node->right, depth);
      return;
    case O_PRINT:
      register_print(w, node, depth);
      return;
    case O_IF:
      if (depth < 30) {
        w->saved_row[depth] = w->row;
        w->saved_column[depth] = w->column;
      }
      break;
    case O_ASSIGN: {
      Node* var = node->left;
      Node* e = node->right;
      // Constant assignments and steps such as n = n + 2 are tracked, so that later positions
      // using the variable can be worked out; the last argument is 0 to set, 1 to add, 2 to
      // subtract. Other right-hand sides leave the tracked value as it was.
      if (is_int_var(var) && e) {
        if (e->op == O_INT) {
          fw::report_definitions().UpdateRSLVariableValue(var->sym->name, static_cast<int>(e->ival), 0);
        } else if ((e->op == O_ADD || e->op == O_SUB) && e->left && e->left->op == O_VAR &&
                   e->left->sym == var->sym && e->right && e->right->op == O_INT) {
          fw::report_definitions().UpdateRSLVariableValue(
              var->sym->name, static_cast<int>(e->right->ival), e->op == O_ADD ? 1 : 2);
        }
      }
      break;
    }
    default:
      break;
  }
  walk(w, node->left, depth + 1);
  walk(w, node->right, depth + 1);
}

}  // namespace

const char* srd_definition() {
  const std::string& d = ou_state().definition;
  return d.empty() ? rsl_report_id() : d.c_str();
}

void srd_register(int kind, Node* body, const char* output, const char* form,
                  const char* subform, int group) {
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  // The job number must already be set for `output`; rdef_register_output does that before it
  // reaches the events.
  Walk w{kind, form, subform, group, calls.getRSLReportJobno(output)};
  walk(&w, body, 0);
  // Raised but not cleared here: one registered print in any event is enough for srd_complete to
  // prune unused fields.
  if (w.any) ou_state().has_fields = true;
  if (form) {
    calls.addToRSLEventTypeMap(form, subform ? subform : "", kind);
  } else {
    calls.dbp_dbi_create(kModule, kApplication, kGeneratedForm);
  }
}

void srd_switch_job(const char* output_name) {
  OutputState& st = ou_state();
  // Cut to 23 characters as at registration, or the job lookup for a longer name would not match.
  std::string name = std::string(output_name ? output_name : "").substr(0, 23);
  st.previous_job = st.job;
  st.job = fw::report_definitions().getRSLReportJobno(name.c_str());
}

void srd_store_value(Stream* s, const Item& item, const char* text) {
  OutputState& st = ou_state();
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  Routevent* ev = st.event;
  const char* field = item.field ? item.field->name : "";
  if (ev && ev->form && ev->subform && ev->loaded) {
    // Through a subform of a designed form: the value goes to its field.
    calls.StoreRSLValue(rsl_run_module(), rsl_run_application(), ev->form, ev->subform, field,
                        0, 0, s->count + st.job, text, item.line, s->dest->spool, 0);
    calls.addFormPrintMap(ev->form, ev->subform, st.form_map);
    return;
  }
  // Negative means not set: the fallback is row 1, column 0, the same start that Walk uses.
  int column = item.column < 0 ? 0 : item.column;
  int row = item.row < 0 ? 1 : item.row;
  int group = 0;
  // The group is looked up by the source position of its expression, the key it was registered
  // under.
  if (ev && ev->group)
    group = calls.getRSLGroup(item.event, ev->group->pos.line, ev->group->pos.col);
  char subform[40];
  // Event 3 in row 2 is stored under "3_2", or under "3_2_5" for group 5. Three 32-bit numbers and
  // two underscores fit in the 40 bytes.
  if (group != 0) std::snprintf(subform, sizeof subform, "%d_%d_%d", item.event, row, group);
  else std::snprintf(subform, sizeof subform, "%d_%d", item.event, row);
  std::string form = generated_form();
  calls.StoreRSLValue(kModule, kApplication, form.c_str(), subform, field, row, column,
                      s->count + st.job, text, item.line, s->dest->spool, group);
  calls.addFormPrintMap(form.c_str(), subform, st.form_map);
}

void srd_text_only_row(Stream* s) {
  OutputState& st = ou_state();
  Routevent* ev = st.event;
  if (!ev || !ev->form || !ev->subform) return;
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  std::string table =
      std::string(rsl_run_module()) + "_" + rsl_run_application() + "_" + ev->form;
  // A row of fixed text stores no value of its own, so one blank value stands for it. A subform
  // already in the print map is skipped, which keeps that blank from being stored again.
  if (!calls.TextOnlyForm(table.c_str()) || calls.isSubformInFormPrintMap(ev->form, ev->subform))
    return;
  calls.StoreRSLValue(rsl_run_module(), rsl_run_application(), ev->form, ev->subform, " ", 0, 0,
                      s->count + st.job, " ", 0, s->dest->spool, 0);
  calls.addFormPrintMap(ev->form, ev->subform, st.form_map);
}

void srd_blank_rows(int n, long record, int job, int form_map) {
  if (n <= 0) return;
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  // The count is part of the subform name, so three blank rows become one value in
  // "rpt_blank_subform3".
  std::string subform = "rpt_blank_subform" + std::to_string(n);
  calls.StoreRSLValue(kModule, kApplication, "rpt_blank_form", subform.c_str(), "", 0, 0,
                      record + job, " ", 0, 0, 0);
  calls.addFormPrintMap("rpt_blank_form", subform.c_str(), form_map);
}

namespace {

bool special_field(const std::string& n) {
  return n == "[rpt_sp_parent_lineno]" || n == "[rpt_sp_print_lineno]" ||
         n == "[rpt_sp_line_type]" || n.rfind("[rpt_sp_group", 0) == 0;
}

// "module_application_form" split at its first two underscores.
void form_parts(const std::string& name, std::string* module, std::string* application,
                std::string* form) {
  // "ar_ledger_bal_sheet" gives "ar", "ledger" and "bal_sheet": later underscores stay in the
  // form. With fewer than two underscores the whole name is the form.
  size_t a = name.find('_');
  size_t b = a == std::string::npos ? a : name.find('_', a + 1);
  if (b == std::string::npos) {
    *module = *application = "";
    *form = name;
    return;
  }
  *module = name.substr(0, a);
  *application = name.substr(a + 1, b - a - 1);
  *form = name.substr(b + 1);
}

}  // namespace

void srd_view_list(int flag, int handle) {
  OutputState& st = ou_state();
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  // Has to come before the view is fetched, since the loops below work on that copy.
  if (!flag) calls.RemoveRedundantForms();
  std::vector<fw::RslViewSubform> view = calls.GetRSLViewSubforms();
  std::string previous;
  for (const fw::RslViewSubform& sub : view) {
    if (sub.form == "ur_report_writer_rsl_srd_form" || sub.form == "rw_report_writer_system_log")
      continue;
    std::string module, application, form;
    form_parts(sub.form, &module, &application, &form);
    if (form != previous) calls.dbp_dbi_create(module.c_str(), application.c_str(), form.c_str());
    previous = form;
    ++st.section;
    char key[80];
    // Fixed columns of 36, 2, 20, 4 and 4 characters, padded or cut, 66 in all. The section number
    // wraps: 10001 is written as "0001".
    std::snprintf(key, sizeof key, "%-36.36s%-2.2s%-20.20s%-4.4s%04d", srd_definition(),
                  module.c_str(), application.c_str(), "0001", st.section % 10000);
    calls.SetSectionType(srd_definition(),
                         calls.GetRSLEventType(sub.form.c_str(), sub.subform.c_str()), key);
    calls.InitialiseSectionInfo(srd_definition(), key, st.section_state, handle);
    for (const fw::RslViewField& f : sub.fields) {
      // The listed name drops the first five characters and the last one: "[abc_total]" becomes
      // "total". Names under six characters are passed over, since size() - 6 would wrap around.
      if (special_field(f.name) || f.name.size() < 6) continue;
      std::string shown = f.name.substr(5, f.name.size() - 6);
      calls.addFieldToViewList(shown.c_str(), f.type, 'R');
    }
  }
  if (!flag) {
    for (const fw::RslViewSubform& sub : view)
      if (sub.printed) calls.setSubformViewTempMarker(sub.form.c_str(), sub.subform.c_str());
    calls.removeFormsFromReportViewList();
  }
}

// Runs once per job: the job is noted before the work starts, so a second close returns at once.
// The view list is built first, then the stored values are turned into print buffers, and the
// definition is generated last, after unused fields are removed.
void srd_complete(Stream* s) {
  OutputState& st = ou_state();
  if (std::find(st.completed_jobs.begin(), st.completed_jobs.end(), st.job) !=
      st.completed_jobs.end())
    return;
  st.completed_jobs.push_back(st.job);
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  int handle = s->dest->spool;
  calls.findRPTSpoolDef(-1, 0, handle);
  srd_view_list(s->rdef_flag, handle);
  calls.addRSLReportTitle(srd_definition(), kModule, kApplication, "rsl_srd_title_form", "title",
                          s->dest->title ? s->dest->title : "");
  fw::RslStoredValue v, last;
  bool open = false;
  // Works on `last`, because `v` may already hold the first value of the next buffer.
  auto write_buffer = [&] {
    calls.UpdateSubFormNoOfFields(last.form.c_str(), last.subform.c_str(), -1);
    calls.DoWriteDBLevelInfo();
    calls.DoWriteDBPrintBufferToDB();
  };
  while (calls.GetNextRSLValue(&v)) {
    // A buffer takes consecutive values that agree in all six keys; a change in any one of them
    // writes it and opens the next.
    if (!open || v.form != last.form || v.subform != last.subform || v.section != last.section ||
        v.field != last.field || v.record != last.record || v.line != last.line) {
      if (open) write_buffer();
      calls.DoInitDBPrintBuffer(v.form.c_str(), v.subform.c_str(), v.section.c_str());
      open = true;
    }
    std::string field = v.field;
    char type = 'S';
    // A value stored without a field name keeps type 'S' and gets its name from form, subform and
    // line.
    if (!field.empty()) type = calls.getFieldType(v.form.c_str(), v.subform.c_str(), field.c_str());
    else field = calls.GetRSLFieldXRef(v.form.c_str(), v.subform.c_str(), v.line);
    std::string text = v.text;
    if (type == 'D') {
      std::string t = text;
      // For an all-blank text find_last_not_of returns npos, and npos + 1 is 0, so everything is
      // erased. The trimmed copy serves the check only: a valid date is passed on with its blanks.
      t.erase(t.find_last_not_of(' ') + 1);
      if (t.empty() || fw::datchk(t.c_str()) < 0) text.clear();
    }
    calls.addToDBPrintBuffer(field.c_str(), type, text.c_str());
    calls.markUsedField(v.form.c_str(), v.subform.c_str(), field.c_str());
    calls.doAddFieldToViewList(field.c_str(), type, 'R');
    if (type == 'N') calls.doAddFieldToViewList((field + "_srd_dp").c_str(), type, 'R');
    last = v;
  }
  if (open) write_buffer();
  calls.InitialiseReport(1);
  if (st.has_fields) {
    calls.RemoveUnusedFields();
    calls.RemoveViewListUnusedFields();
  }
  calls.GenerateRequiredReportDefinition();
}

}  // namespace tp::rsl
