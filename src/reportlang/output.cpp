/*
 * Turns `write` and print statements into report lines in files or spool jobs. A record goes to
 * the stream for its symbol, destination name and title; an unsorted stream runs its events at
 * once, while a sorted one stores the record until ou_finish replays it in order through the same
 * process_record. Prints made during an event become items in the stream's active block, and
 * emit_line turns a line of items into text. g_state.current links the two halves: it must point
 * to the stream while its events run, because the print and shaping statements find their block
 * through it.
 */
#include "reportlang/output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "framework/form_slots.h"
#include "framework/report_defs.h"
#include "framework/spooler.h"
#include "framework/syskeys.h"
#include "reportlang/convert.h"
#include "reportlang/dump.h"
#include "reportlang/eval.h"
#include "reportlang/output_state.h"
#include "reportlang/rsl_messages.h"

namespace tp::rsl {

namespace {

OutputState g_state;  // one report runs at a time: per process

[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/output)", routine);
}

// A forced sort wins over no_sort; an order clause alone sorts unless no_sort is set.
bool sorted(const Rprint& d) { return d.force_sort || (d.order && !d.no_sort); }

// Names and titles are compared by address, so callers must pass interned strings. Streams with
// the same kind, name and title share one destination, and with it the open file or job and the
// line count.
Destination* find_destination(int kind, const char* name, const char* title) {
  for (auto& d : g_state.dests)
    if (d->kind == kind && d->name == name && d->title == title) return d.get();
  auto d = std::make_unique<Destination>();
  d->kind = kind;
  d->name = name;
  d->title = title;
  g_state.dests.push_back(std::move(d));
  return g_state.dests.back().get();
}

// The name and title in the write statement win over those of the declaration; a printer falls
// back to "normal" and "Report Output", while a file's name may stay null.
Stream* find_stream(Symbol* sym, Node* statement) {
  const auto* out = static_cast<const OutputStruct*>(sym->owner_struct);
  const Rprint& decl = *out->print;
  Node* dest = statement ? statement->right : nullptr;
  const char* name = dest && dest->left ? dest->left->str : nullptr;
  const char* title = dest && dest->right ? dest->right->str : nullptr;
  if (!name) name = decl.name;
  bool printer = decl.dest_kind != 0;
  if (printer) {
    if (!name) name = rsl_intern("normal");
    if (!title) title = decl.title ? decl.title : rsl_intern("Report Output");
  } else {
    // Without this, writes to one file under different titles would get separate streams.
    title = nullptr;
  }
  // The paper mapping renames paper types only; file names stay as written.
  char mapped[16];
  // Done before the lookup, so two paper names mapped to the same name share a stream. The result
  // is interned again because the lookup compares addresses.
  if (printer && rwmap_on() && paper_map(name, mapped) == 0) name = rsl_intern(mapped);
  for (auto& s : g_state.streams)
    if (s->symbol == sym && s->name == name && s->title == title) return s.get();
  if (printer && fw::DB_PRINTING()) srd_switch_job(sym->name);
  auto s = std::make_unique<Stream>();
  s->symbol = sym;
  s->name = name;
  s->title = title;
  s->decl = decl;
  s->dest = find_destination(decl.dest_kind, name, title);
  s->heap = heap_new(256);
  s->saved = rsl_rval_new(sym->type, s->heap);
  g_state.streams.push_back(std::move(s));
  // Kept in the list first: a form that cannot be loaded ends the run, and
  // the clean-up frees what the list holds.
  Stream* added = g_state.streams.back().get();
  added->rdef_flag = ou_load_event_forms(added);
  added->trailer_reserve = trailer_reserve(decl);
  return added;
}

// Called for each record, not when the stream is made, so an output that gets no record opens no
// file or job.
void open_destination(Stream* s) {
  if (s->dest->open) return;
  if (is_printer(s)) {
    rsl_spool_open(s);
    if (fw::DB_PRINTING()) g_state.form_map = g_state.job;
  } else {
    rsl_outfile_open(s);
  }
}

// The count is raised first, so 1 marks the first record. For later records the after-group events
// come before the before-group ones, so a finished group closes before the next one opens.
void process_record(Stream* s) {
  OutputState& st = g_state;
  ++s->count;
  if (s->count % 10 == 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%5ld", s->count);
    rsl_progress("Records written", text);
  }
  if (is_printer(s) && fw::DB_PRINTING() && st.definitions_opened > 0)
    fw::report_definitions().SetRSLMultiReportMode();
  open_destination(s);
  if (s->count == 1) {
    raise_event(s, EV_BEFORE_FIRST, false);
  } else {
    raise_event(s, EV_AFTER_GROUP, false);
  }
  raise_event(s, EV_BEFORE_GROUP, s->count == 1);
  raise_event(s, EV_EVERY_ROW, false);
  Symbol* sym = s->symbol;
  // This order matters: after records A and B on one stream, saved holds A and old holds B.
  // Swapped, both would hold B.
  rval_copy(&s->saved, sym->old, sym->type);
  rval_copy(&sym->old, sym->value, sym->type);
}

void report_write(Symbol* sym, Node* statement) {
  g_state.retain_mode = std::getenv("TIRETAIN") != nullptr;
  Stream* s = find_stream(sym, statement);
  g_state.current = s;
  if (sorted(s->decl)) {
    // A sorted record is just stored here; its events run in ou_finish.
    if (!s->sort) s->sort = rf_open(sym->type);
    rf_write_next(s->sort, sym->value);
  } else {
    process_record(s);
  }
  g_state.current = nullptr;
}

// The text of a printed value (null: the caller's null marker).
std::string value_text(Value v) {
  if (v.type->kind != T_STR) v = ev_clip(O_CLIP, v);
  return v.p.s ? std::string(v.p.s) : std::string();
}

// Keeps the lines in ascending row order: with rows 2 and 5 present, row 3 goes in between. A
// negative row means the current line, or row 1 if there is none. The list keeps its elements in
// place, so b.current stays valid across inserts.
Line* choose_line(Block& b, int row) {
  if (row < 0) {
    if (b.current) return b.current;
    if (!b.lines.empty() && b.lines.front().row == 1) return &b.lines.front();
    b.lines.push_front(Line{});
    return &b.lines.front();
  }
  auto it = b.lines.begin();
  while (it != b.lines.end() && it->row < row) ++it;
  if (it != b.lines.end() && it->row == row) return &*it;
  Line line;
  line.row = row;
  return &*b.lines.insert(it, std::move(line));
}

// With columns 1 and 20 present, an item for column 10 gets index 1 and last becomes 1; a
// following item without a column then gets index 2, ahead of column 20. An item with an equal
// column goes after the existing one.
void insert_item(Line* line, Item item) {
  auto& items = line->items;
  size_t at = items.size();
  if (item.column < 0) {
    if (line->last >= 0) at = static_cast<size_t>(line->last) + 1;
  } else {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].column > item.column) {
        at = i;
        break;
      }
    }
  }
  items.insert(items.begin() + static_cast<long>(at), std::move(item));
  line->last = static_cast<int>(at);
}

// A printed text through a field: its translation table applied in order
// (each entry sees the text the ones before left), then its picture.
std::string field_text(const Stream* s, const FormField* f, std::string text) {
  for (const auto& [from, to] : f->table) {
    std::string t = text;
    // Trailing blanks don't count in the comparison. For an all-blank text the search gives npos,
    // and npos + 1 is 0, so the whole text is erased and can match an empty entry.
    t.erase(t.find_last_not_of(' ') + 1);
    if (t == from) text = to;
  }
  // XML output takes the translated text without the picture.
  if (xml_on(s)) return text;
  if (f->picture.size() > 1 && (f->picture[1] == 'y' || f->picture[1] == 'Y'))
    text = fw::yntran(text);
  return fw::fmtfld(text, f->picture, f->width);
}

void place_item(Stream* s, int row, int column, Value v, int event, int source_line,
                const FormField* field = nullptr) {
  Block& b = active_block(s);
  Line* line = choose_line(b, row);
  b.current = line;
  Item item;
  item.kind = kItemText;
  item.column = column;
  item.row = row;
  item.event = event;
  item.line = source_line;
  item.field = field;
  if (val_isnull(v)) {
    item.null = true;
    item.width = field ? field->width : 0;
  } else {
    item.text = value_text(v);
    if (field) item.text = field_text(s, field, item.text);
    // Through a field, the field's width counts and not the text's length; emit_line moves its
    // column by this value.
    item.width = field ? field->width : static_cast<int>(item.text.size());
  }
  insert_item(line, std::move(item));
}

// A missing, null or below-1 position gives -1, which choose_line and insert_item read as
// "continue where the last item went".
int position(Node* expr) {
  if (!expr) return -1;
  Value v = ev_expr(expr);
  if (val_isnull(v)) return -1;
  // The value is cut to 16 bits: 40000 becomes -25536 and so counts as no position.
  int n = static_cast<int16_t>(val_toint(v));
  return n < 1 ? -1 : n;
}

// Adds a need or new-page item to the body block's current line.
void add_control_item(int kind, int lines) {
  Stream* s = g_state.current;
  if (!s) return;
  Block& b = s->body;
  Line* line = choose_line(b, -1);
  b.current = line;
  Item item;
  item.kind = kind;
  item.width = lines;
  item.event = g_state.event_kind;
  item.line = rsl_current_line();
  insert_item(line, std::move(item));
}

int row_count(Value v) {
  if (val_isnull(v)) return 0;
  int n = val_toint(v);
  return n > 0 ? n : 0;
}

void refuse_in_page_event(const char* word) {
  if (g_state.current && g_state.current->page_event)
    rsl_runerror(0, "cannot use `%s' in header or trailer events", word);
}

void close_streams(bool run_events) {
  const Destination* unstored = nullptr;
  for (auto& s : g_state.streams) {
    Destination* d = s->dest;
    if (d && d->open) {
      if (d->kind != 0) {
        if (run_events) {
          // Prints in the page events of this last page look up their stream here.
          g_state.current = s.get();
          break_page(s.get(), true);
        }
        rsl_spool_close(s.get());
      } else if (!rsl_outfile_close(s.get()) && !unstored) {
        // The first failure is kept and reported after the loop, so the remaining streams are
        // closed and their heaps freed first.
        unstored = d;
      }
    }
    if (s->sort) rf_close(s->sort);
    // The stream stays in the list after this loop; the null keeps a second pass from closing the
    // sort file again.
    s->sort = nullptr;
    heap_free(s->heap);
    s->heap = nullptr;
  }
  g_state.current = nullptr;
  // A report whose output file lost lines has not ended well (on the way
  // out after another error that error has been told already).
  if (unstored && run_events) {
    rsl_runerror(0, "output file : write failure for `%s' (%s)",
                 unstored->name ? unstored->name : "", unstored->path.c_str());
  }
}

}  // namespace

OutputState& ou_state() { return g_state; }

// Header and trailer prints gather in their own block, so a page event leaves the pending body
// lines untouched.
Block& active_block(Stream* s) { return s->page_event ? s->page : s->body; }

void ou_init() {
  output_reset();
}

Value ou_write(Symbol* sym, Node* statement) {
  const auto* out = static_cast<const OutputStruct*>(sym->owner_struct);
  if (!out) badcase("ou_write");
  switch (out->kind) {
    case 0: report_write(sym, statement); break;
    case 1: transout_write(sym); break;
    default: badcase("ou_write");
  }
  // For a sorted report or a transfer table this is the copy that updates old; process_record has
  // already made it for an unsorted report.
  rval_copy(&sym->old, sym->value, sym->type);
  return val_int(1);
}

void ou_print(Node* statement, int event_kind) {
  Value v = ev_expr(statement->right);
  Stream* s = g_state.current;
  if (!s) {
    prval(stdout, v.p, v.type);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return;
  }
  Node* pos = statement->left;
  if (!pos || (pos->op != O_ROWCOL && pos->op != O_FIELD)) badcase("ou_print");
  if (pos->op == O_FIELD) {
    // Every occurrence of the field in the running event's subform.
    const Routevent* ev = g_state.event;
    const auto* sub = ev ? static_cast<const SubformText*>(ev->loaded) : nullptr;
    const FormField* f = subform_field(sub, pos->left ? pos->left->str : nullptr);
    // A field that is unknown or not printable drops the print silently.
    if (!f || !f->printable) return;
    for (; f; f = f->next)
      place_item(s, f->row > 0 ? f->row : -1, f->column > 0 ? f->column : -1, v, event_kind,
                 statement->pos.line, f);
    return;
  }
  int row = position(pos->left);
  int column = position(pos->right);
  place_item(s, row, column, v, event_kind, statement->pos.line);
}

void ou_finish() {
  OutputState& st = g_state;
  st.finishing = true;
  if (fw::DB_PRINTING()) {
    st.job = 0;
    st.form_map = 0;
  }
  // The size is read anew on each pass, so a stream added while events run here is still reached.
  for (size_t i = 0; i < st.streams.size(); ++i) {
    Stream* s = st.streams[i].get();
    st.current = s;
    if (is_printer(s) && fw::DB_PRINTING()) srd_switch_job(s->symbol->name);
    if (sorted(s->decl) && s->sort) {
      Symbol* sym = s->symbol;
      std::vector<OrderKey> keys;
      for (const Order* o = s->decl.order; o && o->field; ++o)
        keys.push_back(OrderKey{o->direction == 1 ? 1 : 0, o->field});
      // rf_sort gets no count; the null field marks the end of the keys.
      keys.push_back(OrderKey{0, nullptr});
      rf_sort(s->sort, keys.data());
      rf_rewind(s->sort);
      // Otherwise the first sorted record would take the last written one as its predecessor.
      rval_tonull(&sym->value, sym->type);
      rval_tonull(&sym->old, sym->type);
      while (!rf_eof(s->sort)) {
        // Frees what each record allocated on the current heap, so memory does not grow with the
        // number of records.
        HeapMark* mark = heap_mark(heap_current());
        rf_read_next(s->sort, sym->value);
        process_record(s);
        heap_release(heap_current(), mark);
      }
      rf_close(s->sort);
      s->sort = nullptr;
    }
    if (s->count == 0) continue;  // nothing was written: no events, no output
    if (fw::DB_PRINTING()) ++s->count;
    // No further record follows to end the last group, so its after-group event is forced.
    raise_event(s, EV_AFTER_GROUP, true);
    raise_event(s, EV_AFTER_LAST, false);
  }
  close_streams(true);
  st.streams.clear();
  st.dests.clear();
  st.finishing = false;
  transout_close_all();
}

void ou_headtrail(int kind, Value rows) {
  if (kind != O_HEADER && kind != O_TRAILER) badcase("ou_headtrail");
  Stream* s = g_state.current;
  if (!s) return;
  Block& b = active_block(s);
  (kind == O_HEADER ? b.before : b.after) = row_count(rows);
}

void ou_retain(Value rows) {
  refuse_in_page_event("retain");
  if (g_state.current) g_state.current->body.retain = row_count(rows);
}

void ou_need(Value rows) {
  refuse_in_page_event("need");
  add_control_item(kItemNeed, row_count(rows));
}

void ou_newpage() {
  refuse_in_page_event("newpage");
  add_control_item(kItemNewPage, 0);
}

// Leaves the row and line counts alone; write_line_ends moves them, so line ends should go through
// that method.
void write_text(Stream* s, const char* text) {
  Destination* d = s->dest;
  if (!d->open) return;
  if (d->kind != 0) fw::sp_write(d->spool, text);
  else if (d->file) std::fputs(text, d->file);
}

void write_line_ends(Stream* s, Block* b, int n) {
  if (n <= 0) return;
  Destination* d = s->dest;
  // The counts advance even when the destination is not open; a null block moves the destination's
  // line alone.
  if (b) b->row += n;
  d->line += n;
  if (!d->open) return;
  if (d->kind != 0) {
    fw::printblk(d->spool, n, 99, fw::DB_PRINTING() ? g_state.form_map : 0);
  } else if (d->file) {
    for (int i = 0; i < n; ++i) std::fputc('\n', d->file);
  }
}

// Walks the items left to right; column is the 1-based position where the next character goes. The
// subform's fixed text shows through wherever no item covers it.
void emit_line(Stream* s, Block* b, Line* line) {
  int column = 1;
  bool xml = xml_on(s);
  const std::string* sub = nullptr;
  if (b->subform && b->row >= 1 && static_cast<size_t>(b->row) <= b->subform->text.size())
    sub = &b->subform->text[static_cast<size_t>(b->row - 1)];
  auto& items = line->items;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.kind != kItemText) {
      emit_need(s, b, item, &column);
      continue;
    }
    g_state.need_in_progress = false;
    if (item.column > column && xml) {
      column = item.column;
    } else if (item.column > column) {
      std::string pad;
      for (int c = column; c < item.column; ++c) {
        size_t at = static_cast<size_t>(c - 1);
        // With column 1, an item at column 6 and the fixed text "Name: ____", the pad is "Name:".
        pad += sub && at < sub->size() ? (*sub)[at] : ' ';
      }
      write_text(s, pad.c_str());
      column = item.column;
    }
    const Item* next = i + 1 < items.size() ? &items[i + 1] : nullptr;
    if (xml) {
      // The item goes out as an XML field instead of text.
      xml_item(s, b, item, item.null ? "" : item.text.c_str());
      // Counting at least 1 makes even an empty field move the column, so the line end below is
      // still written.
      column += std::max(1, item.width);
    } else if (next && next->column > 0 && next->column < column + item.width) {
      // An item at column 10 with width 5 overlaps a next one at 12, since 12 < 15. The marker
      // replaces its text and moves the column to 18, so the next item follows without padding. A
      // next item at 15 would fit.
      write_text(s, "**OVFL**");
      column += 8;
    } else if (item.null) {
      const char* mark = fw::DB_PRINTING() ? "" : "**NULL**";
      write_text(s, mark);
      column += static_cast<int>(std::strlen(mark));
    } else {
      write_text(s, item.text.c_str());
      column += item.width;
    }
    if (fw::DB_PRINTING() && is_printer(s))
      srd_store_value(s, item, item.null ? "" : item.text.c_str());
  }
  if (!xml && sub && static_cast<size_t>(column - 1) < sub->size()) {
    // The fixed text after the last item: with 10 characters and column 7, the last 4 are written
    // and column becomes 11.
    std::string rest = sub->substr(static_cast<size_t>(column - 1));
    write_text(s, rest.c_str());
    column += static_cast<int>(rest.size());
  }
  // A line whose column never left 1 gets no line end and takes up no row.
  if (column > 1) {
    if (xml) xml_line_end(s);
    write_line_ends(s, b, 1);
  }
}

// Closing comes first, because clearing the lists drops the pointers to the heaps, sort files and
// open destinations.
void output_reset() {
  close_streams(false);
  g_state.streams.clear();
  g_state.dests.clear();
  g_state = OutputState{};
  transout_close_all();
  paper_map_reset();
  forms_reset();
}

}  // namespace tp::rsl
