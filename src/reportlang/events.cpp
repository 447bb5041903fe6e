// Report events and page control: which events run on a record, the block
// each event prints, where pages end, and the page-header and page-trailer
// events.
#include <algorithm>

#include "framework/report_defs.h"
#include "framework/spooler.h"
#include "reportlang/eval.h"
#include "reportlang/exec.h"
#include "reportlang/output.h"
#include "reportlang/output_state.h"
#include "reportlang/rsl_messages.h"

namespace tp::rsl {

namespace {

[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/output)", routine);
}

// An event with no group never counts as changed, so raise_event runs it on force or by its place
// in the list.
bool changed(Routevent* ev) {
  if (!ev->group) return false;
  Value now = var_rvalue(ev->group);
  Value before = var_oldvalue(ev->group);
  return val_differ(now, before) != 0;
}

void start_page(Stream* s);
void end_page(Stream* s);
void flush_block(Stream* s, Block* b);

// The body first fills the stream's active block, and flush_block then prints it. The event and
// its kind are saved on entry and put back at the end, because printing can itself raise page
// events that come through here again.
void run_event(Stream* s, Routevent* ev, int kind, bool previous) {
  OutputState& st = ou_state();
  if (!ev->body) return;  // a prepared group event without statements
  Routevent* saved_event = st.event;
  int saved_kind = st.event_kind;
  st.event = ev;
  st.event_kind = kind;
  Block& b = active_block(s);
  b.row = 1;
  if (!st.retain_mode) b.retain = 0;
  b.before = b.after = 0;
  b.current = nullptr;
  b.subform = static_cast<const SubformText*>(ev->loaded);
  Symbol* sym = s->symbol;
  Payload cur = sym->value, last = sym->old;
  // With `previous` set, the record's current and previous payloads each move back one record
  // while the body runs, so an ordinary reference to a field reads the record before. They are put
  // back before flush_block, because page events raised there make their own choice.
  if (previous) {
    sym->value = last;
    sym->old = s->saved;
  }
  rsl_exec(ev->body, kind);
  if (previous) {
    sym->value = cur;
    sym->old = last;
  }
  flush_block(s, &b);
  st.event = saved_event;
  st.event_kind = saved_kind;
}

int overflow(const Stream* s, int c, int n, int d) {
  int line = s->dest->line;
  int target = c > 0 ? line + c : n > 0 ? 0 : d > 0 ? line + d : 0;
  int over = target - (s->dest->page_length + 1);
  return over > 0 ? over : 0;
}

// Prints the block's lowest remaining row: a stored line if one stands at row 1, otherwise the
// subform's own text for that row, or just a line end.
void emit_row1(Stream* s, Block* b) {
  auto sub_line = [&] {
    bool in_subform = b->subform && b->row >= 1 && b->row <= b->subform->nlines;
    if (in_subform && !xml_on(s) && static_cast<size_t>(b->row) <= b->subform->text.size())
      write_text(s, b->subform->text[static_cast<size_t>(b->row - 1)].c_str());
    if (in_subform && fw::DB_PRINTING() && is_printer(s)) srd_text_only_row(s);
    write_line_ends(s, b, 1);
  };
  if (b->lines.empty()) {
    sub_line();
  } else if (b->lines.front().row == 1) {
    Line line = std::move(b->lines.front());
    b->lines.pop_front();
    emit_line(s, b, &line);
  } else {
    sub_line();
  }
  // The remaining lines move up by one. With lines at rows 1 and 3, the second call finds its
  // front line at row 2 and prints a gap, and the third call finds it at row 1.
  for (Line& l : b->lines) --l.row;
}

// Each pass of the loop writes one piece, either the blank lines before, one row, or the blank
// lines after, so the page check comes between pieces and a block can spread over pages.
void flush_block(Stream* s, Block* b) {
  OutputState& st = ou_state();
  int c = b->before, d = b->after, o = 0;
  if (st.page_break_pending) break_page(s, false);
  int e = 0;
  for (const Line& l : b->lines) e = std::max(e, l.row);
  if (b->subform) e = std::max(e, b->subform->nlines);
  // Retained rows are held back from printing. With 5 rows and a retain of 2, the first 3 are
  // printed; a retain larger than the block prints none.
  int n = e - std::min(b->retain, e);
  // The lines emitted are taken from the front; the current line may go.
  b->current = nullptr;
  while (c + n + d != 0) {
    // Page events skip the check, because start_page and end_page print through this same function
    // and would otherwise start further pages from within.
    if (is_printer(s) && !s->page_event) {
      // A page ends once the next line would fall below the usable area
      // (lines left -1 or fewer), so blank lines before a block can never
      // carry printing into the page trailer's place.
      if (lines_left(s) <= -1) {
        end_page(s);
        st.page_break_pending = false;
        o = 0;
      } else {
        o = overflow(s, c, n, d);
      }
      if (s->dest->line == 1) start_page(s);
    }
    if (c > 0) {
      write_line_ends(s, b, std::max(0, c - o));
      c = 0;
    } else if (n > 0) {
      // Once the last row of an after-group block is about to go out, later page headers belong to
      // the new record. The inside_raise test keeps a page event nested in that block from
      // switching too early.
      if (n <= 1 && st.after_running && !st.inside_raise) st.header_sees_previous = false;
      emit_row1(s, b);
      --n;
    } else if (d > 0) {
      int blank = std::max(0, d - o);
      write_line_ends(s, b, blank);
      if (fw::DB_PRINTING() && is_printer(s)) srd_blank_rows(blank, s->count, st.job, st.form_map);
      d = 0;
    } else {
      break;
    }
  }
  // This has to come before the subform is cleared below, since it looks at b->subform to close
  // the XML form.
  if (xml_on(s)) xml_block_end(s, b);
  if (!st.retain_mode) b->retain = 0;
  b->before = b->after = 0;
  b->subform = nullptr;
}

void start_page(Stream* s) {
  s->page_event = true;
  int top = s->decl.margins[0] > 0 ? s->decl.margins[0] : 0;
  write_line_ends(s, &s->page, top);
  raise_event(s, EV_PAGE_HEADER, true);
  if (lines_left(s) < 0 && s->dest->page_length > 0)
    s->dest->line = s->dest->line % s->dest->page_length;
  s->page_event = false;
}

void end_page(Stream* s) {
  s->page_event = true;
  raise_event(s, EV_PAGE_TRAILER, true);
  fw::printpg(s->dest->spool);
  s->dest->line = 1;
  s->page_event = false;
}

}  // namespace

int lines_left(const Stream* s) {
  int bottom = s->decl.margins[1] > 0 ? s->decl.margins[1] : 0;
  return s->dest->page_length - s->trailer_reserve - bottom - s->dest->line;
}

// Takes the larger of the declared rows and the loaded subform's height, so the event's form must
// be loaded first. With 2 declared rows, a subform of 4 and counts of 1 and 0, the reserve is 5.
int trailer_reserve(const Rprint& decl) {
  const Routevent* ev = decl.events[EV_PAGE_TRAILER];
  if (!ev) return 0;
  int rows = ev->trailer_rows;
  if (ev->loaded) rows = std::max(rows, static_cast<const SubformText*>(ev->loaded)->nlines);
  return rows + ev->header_count + ev->trailer_count;
}

// At the end of the report `at_end` leaves out the next page's header.
void break_page(Stream* s, bool at_end) {
  OutputState& st = ou_state();
  st.page_break_pending = false;
  if (s->trailer_reserve > 0) {
    // Lines left counts down to -1 at the first line of the trailer's
    // place, so one more blank line than it says brings the page trailer
    // to the same place as on a page that filled up.
    int left = lines_left(s) + 1;
    if (left > 0) write_line_ends(s, &active_block(s), left);
  }
  end_page(s);
  if (!at_end) start_page(s);
}

void emit_need(Stream* s, Block* b, const Item& item, int* column) {
  OutputState& st = ou_state();
  int keep_row = -1;
  if (item.kind == kItemNeed) {
    st.need_in_progress = true;
    // The current line counts as one of those needed, hence the 1: a need of 3 lines is met when 2
    // are left below this one.
    if (lines_left(s) >= item.width - 1) return;
    keep_row = b->row;
  }
  if (!is_printer(s)) return;
  if (xml_on(s) && st.xml_form_open == 2) {
    // Inside a subform's XML form: the break waits for the form's end once
    // something of it was written.
    if (st.xml_written) st.page_break_pending = true;
    else break_page(s, false);
    return;
  }
  if (*column > 1) write_line_ends(s, b, 1);
  if (st.need_in_progress) break_page(s, false);
  else st.page_break_pending = true;
  if (keep_row >= 0) b->row = keep_row;
  *column = 1;
}

// Group events run as a span of their list. If only B of A, B, C changed, before-group runs B and
// C, while after-group runs A and B. With force and no change the whole list runs. Other kinds run
// just the first event of their list.
void raise_event(Stream* s, int kind, bool force) {
  OutputState& st = ou_state();
  if (kind < 0 || kind > 6) badcase("raise_event");
  if (!st.after_running) st.header_sees_previous = false;
  st.inside_raise = true;
  Routevent* list = s->decl.events[kind];
  if (kind == EV_BEFORE_GROUP || kind == EV_AFTER_GROUP) {
    if (st.retain_mode) s->body.retain = 0;
    Routevent* found = nullptr;
    for (Routevent* ev = list; ev; ev = ev->next) {
      if (!changed(ev)) continue;
      found = ev;
      if (kind == EV_BEFORE_GROUP) {
        st.need_in_progress = true;
        break;
      }
    }
    if (found || force) {
      bool passed = false;
      for (Routevent* ev = list; ev; ev = ev->next) {
        if (kind == EV_BEFORE_GROUP) {
          if (ev == found) passed = true;
          if (!(force || passed || changed(ev))) continue;
          st.header_sees_previous = false;
          st.trailer_sees_previous = false;
          run_event(s, ev, kind, false);
        } else {
          // While this is set, a page event raised by the block leaves header_sees_previous alone,
          // so a page break within an after-group block heads the new page with the record that
          // block belongs to.
          st.after_running = true;
          st.inside_raise = false;
          st.header_sees_previous = true;
          st.trailer_sees_previous = true;
          run_event(s, ev, kind, true);
          st.after_running = false;
          if (ev == found) break;
        }
      }
    }
  } else {
    if (kind == EV_EVERY_ROW) {
      st.trailer_sees_previous = false;
      st.header_sees_previous = false;
    }
    if (kind != EV_BEFORE_FIRST && st.retain_mode) s->body.retain = 0;
    // After the last record the body reads the previous one. Page headers and trailers follow the
    // flags set by whichever event was printing when the page turned.
    bool previous = kind == EV_AFTER_LAST || (kind == EV_PAGE_HEADER && st.header_sees_previous) ||
                    (kind == EV_PAGE_TRAILER && st.trailer_sees_previous);
    if (list) run_event(s, list, kind, previous);
  }
  st.inside_raise = false;
}

}  // namespace tp::rsl
