// Report-definition printing: the print statements of each event registered
// as fields of generated forms before the run, every printed value stored
// with its form, subform and record number while the run prints, and the
// report definition completed when a printed output closes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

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
  void number(int offset, int32_t value) { std::memcpy(bytes + offset, &value, 4); }
};

std::string generated_form() {
  const std::string& definition = ou_state().definition;
  return definition.empty() ? kGeneratedForm : std::string(kGeneratedForm) + "_" + definition;
}

int const_of(Node* n) { return n && n->op == O_INT ? static_cast<int>(n->ival) : 0; }

struct Walk {
  int kind;
  const char* form;
  const char* subform;
  int group;
  int job;
  bool any = false;
};

void walk(Walk* w, Node* node, int depth) {
  if (!node) return;
  if (node->op == O_LIST) {
    walk(w, node->left, depth);
    walk(w, node->right, depth);
    return;
  }
  if (node->op == O_PRINT) {
    RegRecord r;
    std::string form = w->form ? w->form : generated_form();
    r.text(0, 21, form.c_str());
    if (w->subform) r.text(21, 21, w->subform);
    Node* pos = node->left;
    if (pos && pos->op == O_ROWCOL) {
      r.number(46, std::max(1, const_of(pos->left)));
      r.number(50, const_of(pos->right));
    } else if (pos && pos->op == O_FIELD && pos->left) {
      r.text(103, 21, pos->left->str);
    }
    if (node->right && node->right->op == O_USING && node->right->right &&
        node->right->right->op == O_STR)
      r.text(62, 21, node->right->right->str);
    r.number(83, w->kind);
    r.number(91, 1);
    r.number(95, depth);
    r.number(124, 2);
    if (!w->subform) r.number(132, node->pos.line);
    if (w->group > 0) r.number(144, w->group);
    if (!w->form) {
      w->any = true;
      fw::report_definitions().addFieldToSubformMap(ou_state().definition.c_str(), kModule,
                                                    kApplication, r.bytes, 2, 0, w->job, 0);
    }
    return;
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
  Walk w{kind, form, subform, group, calls.getRSLReportJobno(output)};
  walk(&w, body, 0);
  if (form) {
    calls.addToRSLEventTypeMap(form, subform ? subform : "", kind);
  } else {
    calls.dbp_dbi_create(kModule, kApplication, kGeneratedForm);
  }
}

void srd_switch_job(const char* output_name) {
  OutputState& st = ou_state();
  std::string name = std::string(output_name ? output_name : "").substr(0, 23);
  st.previous_job = st.job;
  st.job = fw::report_definitions().getRSLReportJobno(name.c_str());
}

void srd_store_value(Stream* s, const Item& item, const char* text) {
  OutputState& st = ou_state();
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  int column = item.column < 0 ? 0 : item.column;
  int row = item.row < 0 ? 1 : item.row;
  int group = 0;
  if (st.event && st.event->group)
    group = calls.getRSLGroup(item.event, st.event->group->pos.line, st.event->group->pos.col);
  char subform[40];
  if (group != 0) std::snprintf(subform, sizeof subform, "%d_%d_%d", item.event, row, group);
  else std::snprintf(subform, sizeof subform, "%d_%d", item.event, row);
  std::string form = generated_form();
  calls.StoreRSLValue(kModule, kApplication, form.c_str(), subform, "", row, column,
                      s->count + st.job, text, item.line, s->dest->spool, group);
  calls.addFormPrintMap(form.c_str(), subform, st.form_map);
}

void srd_blank_rows(int n, long record, int job, int form_map) {
  if (n <= 0) return;
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  std::string subform = "rpt_blank_subform" + std::to_string(n);
  calls.StoreRSLValue(kModule, kApplication, "rpt_blank_form", subform.c_str(), "", 0, 0,
                      record + job, " ", 0, 0, 0);
  calls.addFormPrintMap("rpt_blank_form", subform.c_str(), form_map);
}

void srd_complete(Stream* s) {
  OutputState& st = ou_state();
  if (std::find(st.completed_jobs.begin(), st.completed_jobs.end(), st.job) !=
      st.completed_jobs.end())
    return;
  st.completed_jobs.push_back(st.job);
  fw::report_definitions().CompleteReportDefinition(srd_definition(),
                                                    s->dest->title ? s->dest->title : "",
                                                    s->dest->spool);
}

}  // namespace tp::rsl
