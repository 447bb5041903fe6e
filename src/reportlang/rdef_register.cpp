// Print-output registration for report definitions: before the run, the
// framework learns each printed output's job number and the forms and
// groups of its events.
#include <cstdio>
#include <string>

#include "framework/report_defs.h"
#include "reportlang/output.h"
#include "reportlang/output_state.h"

namespace tp::rsl {

void srd_register(int kind, Node* body, const char* output, const char* form,
                  const char* subform, int group);

namespace {

// Registration texts: output names of at most 23 characters, the report id
// of at most 36 (longer ones are cut, never overrun).
constexpr size_t kOutputNameMax = 23;
constexpr size_t kReportIdMax = 36;

struct Registration {
  std::string report_id;
  std::string previous_output;
  std::string current_output;
  bool first = true;
  int before_group = 0;
  int after_group = 0;
};

Registration g_reg;

bool has_action(const Routevent* ev) {
  return ev->body && !(ev->body->op == O_LIST && !ev->body->left && !ev->body->right);
}

void rdef_register_event(int kind, Routevent* first, const char* output) {
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  if (kind == EV_BEFORE_GROUP || kind == EV_AFTER_GROUP) {
    int& counter = kind == EV_BEFORE_GROUP ? g_reg.before_group : g_reg.after_group;
    for (Routevent* ev = first; ev; ev = ev->next) {
      if (!has_action(ev)) continue;
      int group = counter;
      int line = ev->group ? ev->group->pos.line : 0;
      int column = ev->group ? ev->group->pos.col : 0;
      calls.setRSLGroup(kind, line, column, group);
      srd_register(kind, ev->body, output, ev->form, ev->subform, group);
      ++counter;
    }
    return;
  }
  if (first && has_action(first))
    srd_register(kind, first->body, output, first->form, first->subform, 0);
}

void rdef_register_output(const Rprint* print, const char* output) {
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  // An output names no report definition of its own: the report id is it.
  const std::string& definition = g_reg.report_id;
  char status[4] = "";
  char letter = calls.UpdateReportControlFile(g_reg.report_id.c_str(), definition.c_str(), status);
  if (letter == 'L') return;
  g_reg.current_output = std::string(output).substr(0, kOutputNameMax);
  int job = 0;
  if (!g_reg.first && g_reg.current_output != g_reg.previous_output)
    job = calls.getRSLReportJobno(g_reg.previous_output.c_str()) + 1;
  calls.setRSLReportJobno(g_reg.current_output.c_str(), job);
  g_reg.previous_output = g_reg.current_output;
  g_reg.first = false;
  calls.addRPTSpoolDef(job, g_reg.report_id.c_str(), definition.c_str(), 0, letter, 0);
  for (int kind = 0; kind < 7; ++kind)
    if (print->events[kind])
      rdef_register_event(kind, print->events[kind], g_reg.current_output.c_str());
}

}  // namespace

void rsl_set_report_id(const char* id) {
  g_reg = Registration{};
  g_reg.report_id = std::string(id ? id : "").substr(0, kReportIdMax);
}

const char* rsl_report_id() { return g_reg.report_id.c_str(); }

void rdef_output_prepare(const Program& program) {
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  calls.InitialiseViewList();
  calls.InitialiseRPTSpoolDef();
  for (OutputStruct* out = program.outputs; out; out = out->next) {
    if (out->kind != 0 || !out->print || out->print->dest_kind == 0 || !out->record) continue;
    rdef_register_output(out->print, out->record->name);
  }
}

}  // namespace tp::rsl
