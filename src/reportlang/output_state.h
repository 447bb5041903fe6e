// The output side's shared state: streams, destinations, blocks, lines and
// items, used by the units of the output side only.
#ifndef TP_REPORTLANG_OUTPUT_STATE_H_
#define TP_REPORTLANG_OUTPUT_STATE_H_

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "framework/form_slots.h"
#include "framework/spooler.h"
#include "reportlang/actions.h"
#include "reportlang/heap.h"
#include "reportlang/rfile.h"
#include "reportlang/values.h"

namespace tp::rsl {

enum ItemKind { kItemText = 0, kItemNeed = 1, kItemNewPage = 2 };

// A field of a loaded subform; a second field of the same name in the
// subform is the next occurrence of the first.
struct FormField {
  const char* name = nullptr;  // interned
  int row = 0;                 // within the subform
  int column = 0;
  int width = 0;
  int attribute = 0;
  char type = 'S';
  std::string picture;
  bool printable = true;
  std::vector<std::pair<std::string, std::string>> table;
  FormField* next = nullptr;
};

struct Item {
  int kind = kItemText;
  int column = -1;  // -1: directly after the item inserted before it
  int row = -1;     // as given; -1 none
  int event = 0;
  int width = 0;    // text items: the text's width; need items: lines needed
  std::string text;
  bool null = false;
  int line = 0;     // source line of the print statement
  const FormField* field = nullptr;  // printed through a subform field
};

struct Line {
  int row = 1;
  std::vector<Item> items;
  int last = -1;  // index of the item inserted last
};

// A subform of a loaded form: its fixed text under the printed items (text
// mode), its fixed items (XML mode) and its fields.
struct SubformText {
  const char* name = nullptr;  // interned
  int first_line = 0;          // form line where it begins
  int nlines = 0;
  std::vector<std::string> text;  // text lines 1..nlines (at most 24)
  std::vector<fw::FormFixed> fixed;  // lines relative to the subform
  std::list<FormField> fields;
};

// A form loaded for the run (key: the form name, "!" before it for a
// text-mode load).
struct LoadedForm {
  std::string key;
  std::list<SubformText> subforms;
};

struct Block {
  int row = 1;
  int retain = 0;
  int before = 0;
  int after = 0;
  std::list<Line> lines;
  Line* current = nullptr;
  const SubformText* subform = nullptr;
};

struct Destination {
  int kind = 0;  // 0 file, else printer
  const char* name = nullptr;   // interned
  const char* title = nullptr;  // interned; null for files
  int line = 1;
  int page_length = 0;
  bool open = false;
  FILE* file = nullptr;
  int spool = 0;
  fw::SpoolBlock block{};
  std::string path;
};

struct Stream {
  long count = 0;
  RecordFile* sort = nullptr;
  Rprint decl{};
  Symbol* symbol = nullptr;
  const char* name = nullptr;   // destination name and title written to
  const char* title = nullptr;
  Heap* heap = nullptr;         // the saved value lives here
  Payload saved{};
  Block body;
  Block page;
  bool page_event = false;
  int trailer_reserve = 0;
  int rdef_flag = 0;
  Destination* dest = nullptr;
};

struct OutputState {
  Stream* current = nullptr;
  Routevent* event = nullptr;
  int event_kind = -1;
  std::vector<std::unique_ptr<Stream>> streams;
  std::vector<std::unique_ptr<Destination>> dests;
  bool retain_mode = false;
  bool page_break_pending = false;
  bool need_in_progress = false;
  bool after_running = false;
  bool inside_raise = false;
  bool header_sees_previous = false;
  bool trailer_sees_previous = false;
  bool finishing = false;
  // Report-definition printing.
  int job = 0;
  int previous_job = 0;
  int form_map = 0;
  int definitions_opened = 0;
  std::string definition;  // current report-definition name
  std::vector<int> completed_jobs;
  int section = 0;        // section number of the view list
  int section_state = 0;  // the framework's section state
  bool has_fields = false;
  int xml_form_open = 0;  // 1 a line's form, 2 a block's form
  bool xml_written = false;
};

OutputState& ou_state();

inline bool is_printer(const Stream* s) { return s->dest && s->dest->kind != 0; }

// events.cpp
void raise_event(Stream* stream, int kind, bool force);
int lines_left(const Stream* stream);
void break_page(Stream* stream, bool at_end);
int trailer_reserve(const Rprint& decl);
// A need or new-page item met while a line is emitted; *column is the
// emitting column.
void emit_need(Stream* stream, Block* block, const Item& item, int* column);

// output.cpp
void write_text(Stream* stream, const char* text);
void write_line_ends(Stream* stream, Block* block, int n);
void emit_line(Stream* stream, Block* block, Line* line);
Block& active_block(Stream* stream);

// spool.cpp
void rsl_spool_open(Stream* stream);
void rsl_spool_close(Stream* stream);
void rsl_outfile_open(Stream* stream);
// False when what was written could not all be stored (a failed write or close).
bool rsl_outfile_close(Stream* stream);
// Whether system key RWMAP asks for the user's paper mapping.
bool rwmap_on();
void paper_map_reset();

// print_forms.cpp: report-definition printing.
void srd_store_value(Stream* stream, const Item& item, const char* text);
void srd_blank_rows(int n, long record, int job, int form_map);
void srd_switch_job(const char* output_name);
void srd_complete(Stream* stream);
// Stores the blank row of a text-only subform once.
void srd_text_only_row(Stream* stream);
// Rebuilds the report's view list (`flag`: the stream's report-definition
// flag) for spool job `handle`.
void srd_view_list(int flag, int handle);
// print_forms.cpp: forms of the events of a new stream (the stream's
// report-definition flag), the subform of a form, and the forms of the run.
int ou_load_event_forms(Stream* stream);
const SubformText* subform_find(const char* form_key, const char* subform);
const FormField* subform_field(const SubformText* subform, const char* name);
void forms_reset();
// XML output of printed lines and subform blocks.
bool xml_on(const Stream* stream);
void xml_item(Stream* stream, Block* block, const Item& item, const char* text);
void xml_line_end(Stream* stream);
void xml_block_start(Stream* stream, Block* block);
void xml_block_end(Stream* stream, Block* block);
// The name of the report-definition the printer outputs use: the current
// definition name, else the report id.
const char* srd_definition();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_OUTPUT_STATE_H_
