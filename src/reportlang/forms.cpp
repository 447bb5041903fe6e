// Print forms of report events: forms loaded from the run module's form
// files once per run, the subform each event prints through, and XML output
// of printed lines and subform blocks.
#include <cstring>
#include <list>
#include <string>

#include "framework/form_slots.h"
#include "framework/messages.h"
#include "framework/report_defs.h"
#include "framework/user.h"
#include "reportlang/driver.h"
#include "reportlang/output.h"
#include "reportlang/output_state.h"
#include "reportlang/rsl_messages.h"

namespace tp::rsl {

namespace {

// The forms of this run, kept until its end.
thread_local std::list<LoadedForm> t_forms;

SubformText* find_or_add(LoadedForm* form, const std::string& name) {
  for (SubformText& s : form->subforms)
    if (std::strcmp(s.name, name.c_str()) == 0) return &s;
  form->subforms.emplace_back();
  form->subforms.back().name = rsl_intern(name.c_str());
  return &form->subforms.back();
}

// A leading `!` in the key asks for the text version even when XML output is on, and is cut off to
// get the form's name. The text version keeps the lines' text, the XML version the fixed items.
LoadedForm* form_load(const std::string& key) {
  bool text_mode = !(fw::XML(1) && key[0] != '!');
  std::string name = key[0] == '!' ? key.substr(1) : key;
  // The form is looked up under the run module's own application, and the caller's setting is
  // restored before the result is tested.
  fw::saveapp();
  fw::setapp(rsl_run_module(), rsl_run_application(), 0);
  fw::FormSlotData* data = fw::openformslotdata(name.c_str());
  fw::restapp();
  if (!data) rsl_fatal(1, "cannot find a form file for module `%s'", rsl_run_module());
  t_forms.emplace_back();
  LoadedForm* form = &t_forms.back();
  form->key = key;
  // The end is extended to the last line that belongs to a subform, so lines below the recorded
  // last line are not lost.
  int last = data->last_line;
  for (int l = 1; l <= fw::kFormLines; ++l)
    if (!data->subform[static_cast<size_t>(l)].empty()) last = std::max(last, l);
  for (int l = data->first_line; l <= last && l <= fw::kFormLines; ++l) {
    const std::string& owner = data->subform[static_cast<size_t>(l)];
    if (owner.empty()) continue;
    SubformText* sub = find_or_add(form, owner);
    if (sub->first_line == 0) sub->first_line = l;
    sub->nlines = l - sub->first_line + 1;
    if (text_mode && sub->text.size() < static_cast<size_t>(fw::kFormLines))
      sub->text.push_back(data->text[static_cast<size_t>(l)].substr(0, fw::kFormLineWidth));
  }
  // Gives null for a line outside the form or one that belongs to no subform; such items are left
  // out.
  auto subform_of = [&](int line) -> SubformText* {
    if (line < 1 || line > fw::kFormLines) return nullptr;
    const std::string& owner = data->subform[static_cast<size_t>(line)];
    return owner.empty() ? nullptr : find_or_add(form, owner);
  };
  if (!text_mode) {
    for (const fw::FormFixed& f : data->fixed) {
      SubformText* sub = subform_of(f.line);
      if (!sub) continue;
      fw::FormFixed item = f;
      item.line = f.line - sub->first_line + 1;
      sub->fixed.push_back(item);
    }
  }
  for (const fw::FormFieldDef& def : data->fields) {
    SubformText* sub = subform_of(def.line);
    if (!sub) continue;
    FormField field;
    field.name = rsl_intern(def.name.c_str());
    field.row = def.line - sub->first_line + 1;
    field.column = def.column;
    field.width = def.width;
    field.attribute = def.attribute;
    field.type = def.type;
    field.picture = fw::buildfmt(def);
    field.printable = def.printable;
    if (def.type == 'T' || def.type == 'M') field.table = def.table;
    sub->fields.push_back(std::move(field));
    FormField* added = &sub->fields.back();
    // Fields that share a name are chained in form order through `next`: the search stops at the
    // first one and appends to its tail. Names are compared as pointers, which relies on both
    // having come from rsl_intern. The links are addresses within sub->fields, so its elements
    // must stay in place.
    for (FormField& f : sub->fields) {
      if (&f == added || f.name != added->name) continue;
      FormField* tail = &f;
      while (tail->next) tail = tail->next;
      tail->next = added;
      break;
    }
  }
  // The form data is closed last, because the loops above read from it throughout.
  fw::pclosform(data);
  return form;
}

}  // namespace

// Loads the form on the first request for its key and finds it in the list afterwards. A std::list
// does not move its elements, so forms already handed out stay valid as others are loaded. Null
// means that the form has no such subform.
const SubformText* subform_find(const char* form_key, const char* subform) {
  LoadedForm* form = nullptr;
  for (LoadedForm& f : t_forms)
    if (f.key == form_key) form = &f;
  if (!form) form = form_load(form_key);
  for (const SubformText& s : form->subforms)
    if (std::strcmp(s.name, subform) == 0) return &s;
  return nullptr;
}

// Returns the first field of that name; further ones are reached through its `next`.
const FormField* subform_field(const SubformText* subform, const char* name) {
  if (!subform || !name) return nullptr;
  for (const FormField& f : subform->fields)
    if (std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

// Sets `loaded` for each event of the stream, which trailer_reserve and run_event depend on.
// Returns 1 if any form was registered with the report definitions, otherwise 0.
int ou_load_event_forms(Stream* s) {
  int registered = 0;
  bool xml_printer = fw::XML(1) && is_printer(s);
  for (int kind = 0; kind < 7; ++kind) {
    for (Routevent* ev = s->decl.events[kind]; ev; ev = ev->next) {
      if (!ev->form || !ev->subform) {
        ev->loaded = nullptr;
        continue;
      }
      // Only a printer stream with XML on uses the plain key. Both versions of one form can
      // therefore be in the list side by side.
      std::string key = xml_printer ? ev->form : std::string("!") + ev->form;
      // This must be found out before subform_find, which adds the form to the list and would make
      // the answer true each time.
      bool loaded_before = false;
      for (const LoadedForm& f : t_forms)
        if (f.key == key) loaded_before = true;
      const SubformText* sub = subform_find(key.c_str(), ev->subform);
      ev->loaded = const_cast<SubformText*>(sub);
      OutputState& st = ou_state();
      if (fw::DB_PRINTING() && loaded_before && sub && st.job != st.previous_job) {
        fw::saveapp();
        fw::setapp(rsl_run_module(), rsl_run_application(), 0);
        std::string table = std::string(rsl_run_module()) + "_" + rsl_run_application() + "_" +
                            ev->form;
        fw::ReportDefinitionCalls& calls = fw::report_definitions();
        for (const LoadedForm& f : t_forms) {
          if (f.key != key) continue;
          for (const SubformText& each : f.subforms) {
            calls.AddRPTViewTable(table.c_str(), each.name);
            calls.GetTableReference(table.c_str(), each.name);
            for (const FormField& field : each.fields) {
              std::string n = field.name;
              // These names are kept out of the view list. The length test also guards the cut
              // below, which takes six characters off the name.
              if (n == "[rpt_sp_parent_lineno]" || n == "[rpt_sp_print_lineno]" ||
                  n == "[rpt_sp_line_type]" || n.rfind("[rpt_sp_group", 0) == 0 || n.size() < 6)
                continue;
              // Drops the first five characters and the last one, so `[rpt_total]` becomes
              // `total`.
              std::string shown = n.substr(5, n.size() - 6);
              calls.addFieldToViewList(shown.c_str(), field.type, 'R');
            }
          }
        }
        fw::restapp();
        registered = 1;
      }
    }
  }
  return registered;
}

// The events' `loaded` pointers refer into this list, so they must be set again by
// ou_load_event_forms before the events are used.
void forms_reset() { t_forms.clear(); }

// ---- XML output ----

bool xml_on(const Stream* s) { return fw::XML(1) && is_printer(s); }

// Does nothing while a form is open, so callers can ask for one before every item.
void xml_block_start(Stream* s, Block* b) {
  OutputState& st = ou_state();
  if (st.xml_form_open) return;
  const SubformText* sub = b->subform;
  // A subform's form is kept on one page: 5 lines need at least 4 left below the current one. Page
  // events are exempt, since a break from within one would raise page events again.
  if (sub && !s->page_event && lines_left(s) < sub->nlines - 1) break_page(s, false);
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  calls.xform(s->dest->spool, sub ? sub->nlines : 1, sub ? sub->name : nullptr);
  if (sub)
    for (const fw::FormFixed& f : sub->fixed)
      calls.xfixed(s->dest->spool, f.line - 1, f.column - 1, f.text.c_str());
  // 2 marks a subform's form, which stays open until the block ends, 1 a form for a single line,
  // and 0 none. emit_need reads this and xml_written to decide whether a page break has to wait.
  st.xml_form_open = sub ? 2 : 1;
  st.xml_written = false;
}

void xml_item(Stream* s, Block* b, const Item& item, const char* text) {
  OutputState& st = ou_state();
  xml_block_start(s, b);
  st.xml_written = true;
  fw::ReportDefinitionCalls& calls = fw::report_definitions();
  // Report columns count from 1 and the XML calls from 0; a column of 0 or less is taken as the
  // first.
  int column = item.column > 0 ? item.column - 1 : 0;
  // An item with a field takes its row, picture and attribute from the form. One without goes to
  // row 0 with the general string format.
  if (item.field) {
    calls.xfield(s->dest->spool, item.field->name, item.field->picture.c_str(),
                 item.field->row - 1, column, item.width, item.field->attribute, text);
  } else {
    std::string format = fw::Get_strfmt();
    if (format.size() >= 3) format[2] = 'X';
    calls.xfield(s->dest->spool, nullptr, format.c_str(), 0, column, item.width, 0, text);
  }
}

void xml_line_end(Stream* s) {
  OutputState& st = ou_state();
  // A subform's form stays open across line ends and is closed by xml_block_end.
  if (st.xml_form_open != 1) return;
  fw::report_definitions().xformend(s->dest->spool);
  st.xml_form_open = 0;
}

void xml_block_end(Stream* s, Block* b) {
  OutputState& st = ou_state();
  // Without a subform there is nothing to close here, as each line's form was ended by
  // xml_line_end.
  if (!b->subform) return;
  // An empty block still writes its (empty) form.
  xml_block_start(s, b);
  if (st.xml_form_open != 2) return;
  fw::report_definitions().xformend(s->dest->spool);
  st.xml_form_open = 0;
}

}  // namespace tp::rsl
