/*
 * Browses a keyed list through an array field of a form: reads records, paints them on the lines
 * and runs the routine chosen by an action number. Records pass from the list into the caller's
 * record buffer, where column values and formatters pick up their text. The list's own position is
 * the shared state: PaintPage starts after it and leaves it on the last record shown, and the
 * paging, accept and print actions count their steps from there. Code that moves the position must
 * therefore restore it or repaint. lb_init comes first, then columns and settings, then lb_run,
 * which also closes the browse.
 */
#include "foundation/list_browse.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/general_helpers.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"

namespace tp {
namespace {

// dest must hold kLbNameSize bytes. A null src gives an empty name, and a longer one is cut to 20
// characters.
void CopyName(char* dest, const char* src) {
  const size_t n = src != nullptr ? strnlen(src, kLbNameSize - 1) : 0;
  if (n > 0) std::memcpy(dest, src, n);
  dest[n] = 0;
}

// One read of the data list, unfiltered.
int RawRead(lb_browse* b, char mode) {
  return ll_read(b->list, mode, b->key, nullptr, b->record);
}

// Steps N or P until the filter accepts a record or the list ends.
int FilteredStep(lb_browse* b, char mode) {
  // RawRead fills the record buffer before the filter looks at it, so rejected records pass
  // through the buffer too. After a failed step the position is in the gap at that end of the
  // list.
  while (RawRead(b, mode)) {
    if (b->filter == nullptr || b->filter(b, b->record, b->filter_data)) return -1;
  }
  return 0;
}

// Every read of the browse: the direction swaps the modes, and F and L land
// on the first and last records the filter accepts.
int Read(lb_browse* b, char mode) {
  if (b->direction == 'D') {
    switch (mode) {
      case 'F': mode = 'L'; break;
      case 'L': mode = 'F'; break;
      case 'N': mode = 'P'; break;
      case 'P': mode = 'N'; break;
      default: break;
    }
  }
  if (mode == 'F') {
    // Stepping back from the raw first record puts the position in the front gap, so the filtered
    // N below tests that first record as well. Mode L does the same from the end gap.
    RawRead(b, 'F');
    RawRead(b, 'P');
    return FilteredStep(b, 'N');
  }
  if (mode == 'L') {
    RawRead(b, 'L');
    RawRead(b, 'N');
    return FilteredStep(b, 'P');
  }
  return FilteredStep(b, mode);
}

// Reads key `key` directly (a miss lands in the gap before the first greater
// record).
int ReadKey(lb_browse* b, const char* key) {
  // The null record leaves the record buffer untouched, and mode D does not write to the key,
  // which makes the const_cast harmless. The browse key must have a length, as mode D requires
  // one.
  return ll_read(b->list, 'D', b->key, const_cast<char*>(key), nullptr);
}

// Returns the number of successful reads. A result below times means the list ended in that
// direction; zero or a negative count reads nothing.
int Repeat(lb_browse* b, char mode, int times) {
  int done = 0;
  while (done < times && Read(b, mode)) ++done;
  return done;
}

int KeyLength(const lb_browse* b) { return b->list->key_length[b->key]; }

// The key of the record in the record buffer, cut to the key length.
std::string RecordKey(const lb_browse* b) {
  const char* at = static_cast<const char*>(b->record) + b->list->key_offset[b->key];
  return std::string(at, strnlen(at, static_cast<size_t>(KeyLength(b))));
}

void PaintLine(lb_browse* b, int line, bool empty) {
  fw::putarray(b->current_form, "end_of_file", line, "");
  LbColumn column;
  char name[kLbNameSize] = {};
  for (int found = ll_read(&b->columns, 'F', 0, name, &column); found;
       found = ll_read(&b->columns, 'N', 0, name, &column)) {
    const char* text = "";
    if (!empty) {
      // Column values are addresses, usually inside the record buffer, so the text is fetched at
      // paint time, after the read that filled the buffer.
      if (column.formatter != nullptr) {
        text = column.formatter(column.value != nullptr ? column.value : b->record,
                                column.formatter_data);
      } else if (column.value != nullptr) {
        text = static_cast<const char*>(column.value);
      }
      if (text == nullptr) text = "";
    }
    const bool is_line = std::strcmp(column.name, b->line_field) == 0;
    int previous = 0;
    // The highlight applies to the line field alone; the earlier attribute is kept and put back
    // after the field is painted.
    if (is_line) previous = fw::chattr(!empty && line == b->current ? b->highlight : 0);
    fw::putarray(b->current_form, column.name, line, text);
    if (is_line) fw::chattr(previous);
  }
}

int PageCount(const lb_browse* b) {
  // Rounds up: with 10 lines, 20 records make 2 pages and 21 make 3. An empty list counts as one
  // page.
  return b->list->record_count == 0 ? 1 : (b->list->record_count - 1) / b->lines + 1;
}

// Paints the page from the record after the list's position.
void PaintPage(lb_browse* b) {
  if (b->paging) {
    fw::putfield(b->current_form, "lines", ring_fmt_int(b->list->record_count, 1), "page",
                 ring_fmt_int(b->page, 1), "pages", ring_fmt_int(PageCount(b), 1), nullptr);
  }
  int shown = 0;
  while (shown < b->lines && Read(b, 'N')) {
    ++shown;
    if (shown == 1) std::snprintf(b->first_key, kLbKeySize, "%s", RecordKey(b).c_str());
    PaintLine(b, shown, false);
  }
  b->shown = shown;
  for (int line = shown + 1; line <= b->lines; ++line) PaintLine(b, line, true);
  if (shown < b->lines) {
    if (!b->paging) fw::putarray(b->current_form, "end_of_file", shown + 1, fw::fmsg("end_of_file", nullptr));
    // The failed N left the position in the end gap. This step returns it to the last record shown
    // and reloads that record into the buffer.
    Read(b, 'P');
  }
  if (shown == 0) {
    std::memset(b->record, 0, static_cast<size_t>(b->list->record_size));
    b->first_key[0] = 0;
  } else if (b->current > shown) {
    b->current = shown;
    PaintLine(b, shown, false);
  }
  fw::scrflush(1);
}

// Positions before the page holding `key` and sets page and line.
void Locate(lb_browse* b, const char* key, int line) {
  if (b->paging) {
    // Counting back to the front gives the page: with 10 lines and 23 records before the key, page
    // is 3 and current is 4. The 20 steps forward then leave the position just before that page.
    ReadKey(b, key);
    int before = 0;
    while (Read(b, 'P')) ++before;
    b->page = before / b->lines + 1;
    b->current = before % b->lines + 1;
    Repeat(b, 'N', (b->page - 1) * b->lines);
    return;
  }
  // Going back n records puts the located one on line n, because painting starts after the
  // position: with 10 lines, n is 5 and four records precede it. If the front comes first, done
  // records precede it, so it lands on line done + 1. After a miss, the next record in browse
  // order takes that line.
  const int n = line == 0 ? (b->lines + 1) / 2 : line;
  ReadKey(b, key);
  const int done = Repeat(b, 'P', n);
  b->current = done == n ? n : done + 1;
}

// Opens `form` as the base form: lines per page from the line field's
// bounds, and the variants form_02, form_03 ... that exist.
void OpenForm(lb_browse* b, const char* form) {
  CopyName(b->form, form);
  CopyName(b->current_form, form);
  fw::openform(b->form);
  int first = 0;
  int last = 0;
  fw::arraylim(b->form, b->line_field, &first, &last);
  if (first != 1) {
    fw::closform(b->form);
    fw::aborterr(fw::fmsg("browse_start_not_1", b->form, b->line_field, nullptr));
  }
  b->lines = last - first + 1;
  b->variant = 1;
  b->variants = 1;
  // A suffix such as _02 adds three characters, so 17 is the longest base name that still fits the
  // 20-character limit.
  if (std::strlen(b->form) < 18) {
    for (int n = 2;; ++n) {
      char name[kLbNameSize + 8];
      std::snprintf(name, sizeof name, "%s_%02d", b->form, n);
      // Probing stops at the first form that does not open, so variants must be numbered without
      // gaps. The base form is selected again after each probe.
      if (fw::openform(name) != 0) break;
      fw::closform(name);
      fw::useform(b->form);
      b->variants = n;
    }
  }
}

void ChangeVariant(lb_browse* b, int step) {
  if (b->variants <= 1) {
    fw::bell();
    return;
  }
  // Wraps at both ends: with 3 variants, 3 goes on to 1 and 1 goes back to 3. The line count stays
  // as measured on the base form, so variants need the same lines.
  b->variant += step;
  if (b->variant > b->variants) b->variant = 1;
  if (b->variant < 1) b->variant = b->variants;
  fw::closform(b->current_form);
  char name[kLbNameSize + 8];
  if (b->variant == 1) {
    std::snprintf(name, sizeof name, "%s", b->form);
  } else {
    std::snprintf(name, sizeof name, "%s_%02d", b->form, b->variant);
  }
  CopyName(b->current_form, name);
  fw::openform(b->current_form);
  lb_refresh(b);
}

void PrintAll(lb_browse* b) {
  const std::string base = b->form;
  // Where the page starts: the records before its first line.
  int before = 0;
  if (b->shown > 0) {
    // Moves from the last record shown to the first, then counts what lies before it. For a page
    // showing records 21 to 30, before is 20, and the final Repeat steps 30 records from the
    // front.
    Repeat(b, 'P', b->shown - 1);
    while (Read(b, 'P')) ++before;
  }
  std::vector<std::string> slots;
  int spool = -1;
  int output = -1;
  fw::spoolopn(4, nullptr, &spool, &output, "");
  const std::string print_form = base + "_PF";
  fw::useprint(print_form.c_str(), spool);
  fw::printfld((base + "_PH").c_str(), nullptr);
  const std::string section = base + "_PS";
  Read(b, 'F');
  Read(b, 'P');
  while (Read(b, 'N')) {
    slots.clear();
    LbColumn column;
    char name[kLbNameSize] = {};
    int n = 0;
    std::vector<LbColumn> columns;
    for (int found = ll_read(&b->columns, 'F', 0, name, &column); found;
         found = ll_read(&b->columns, 'N', 0, name, &column)) {
      columns.push_back(column);
    }
    slots.reserve(columns.size());
    for (const LbColumn& c : columns) {
      if (c.formatter != nullptr) {
        const char* text = c.formatter(c.value != nullptr ? c.value : b->record, c.formatter_data);
        // The text is copied at once, since a formatter may reuse its buffer on the next call.
        slots.emplace_back(std::string(text != nullptr ? text : "").substr(0, 130));
      } else {
        slots.emplace_back(c.value != nullptr ? static_cast<const char*>(c.value) : "");
      }
    }
    // Binding passes pointers into slots, so the strings are complete before the first bind and
    // stay unchanged until the fields are unbound.
    for (const LbColumn& c : columns) {
      fw::print_bind_field(n + 1, c.name, slots[static_cast<size_t>(n)].c_str());
      ++n;
    }
    fw::printout(section.c_str(), n);
    fw::print_unbind_fields();
  }
  fw::endprint(print_form.c_str());
  fw::spoolcl(spool, output);
  // Back where the page was: on its last record.
  Read(b, 'F');
  Read(b, 'P');
  Repeat(b, 'N', before + b->shown);
}

}  // namespace

void lb_init(lb_browse* b, llist* list, void* record, const char* form, const char* line_field) {
  *b = lb_browse{};
  b->list = list;
  b->record = record;
  b->direction = 'A';
  b->key = 0;
  b->actions[0] = lb_get_key;
  b->actions[kLbAbandon] = lb_act_abandon;
  b->actions[kLbSearch] = lb_act_search;
  b->actions[kLbTop] = lb_act_top;
  b->actions[kLbNextPage] = lb_act_next_page;
  b->actions[kLbPrevPage] = lb_act_prev_page;
  b->actions[kLbAccept] = lb_act_accept;
  b->actions[kLbPrint] = lb_act_print;
  b->actions[kLbReturn] = lb_act_line_down;
  b->actions[kLbLeft] = lb_act_prev_variant;
  b->actions[kLbRight] = lb_act_next_variant;
  b->actions[kLbUp] = lb_act_line_up;
  b->actions[kLbDown] = lb_act_line_down;
  // Columns are themselves a keyed list, unique on the field name, so painting goes in field name
  // order, not in the order of adding.
  b->columns.record_size = sizeof(LbColumn);
  b->columns.key0_rule = 'U';
  b->columns.key_count = 1;
  b->columns.key_offset[0] = 0;
  b->columns.key_length[0] = kLbNameSize - 1;
  ll_create(&b->columns);
  lb_set_form(b, form, line_field, 1);
}

void lb_add(lb_browse* b, const void* value, const char* field) {
  lb_add_ex(b, value, field, nullptr, nullptr);
}

// Stores the addresses, not the text, so value and formatter_data must stay valid as long as the
// browse paints or prints.
void lb_add_ex(lb_browse* b, const void* value, const char* field, LbFormatter formatter,
               void* formatter_data) {
  LbColumn column{};
  CopyName(column.name, field);
  column.value = value;
  column.formatter = formatter;
  column.formatter_data = formatter_data;
  // A refused write means the field is already present. Reading it by name makes it the current
  // record, and the rewrite is allowed because the name, its key, is the same.
  if (!ll_write_if_new(&b->columns, &column)) {
    LbColumn old;
    ll_read(&b->columns, 'D', 0, column.name, &old);
    ll_rewrite(&b->columns, &column);
  }
}

void lb_set_key(lb_browse* b, int key, char direction) {
  if (key != -1) b->key = key;
  if (direction != 0) b->direction = direction;
}

void lb_set_form(lb_browse* b, const char* form, const char* line_field, int highlight) {
  // The line field must be set before OpenForm, which takes the page size from its bounds.
  if (line_field != nullptr) CopyName(b->line_field, line_field);
  if (highlight != -1) b->highlight = highlight;
  if (form != nullptr) OpenForm(b, form);
}

void lb_set_action(lb_browse* b, int slot, LbAction action, void* data) {
  if (slot < 0 || slot >= kLbSlots) return;
  if (slot == 0 && action == nullptr) return;
  b->actions[slot] = action;
  b->action_data[slot] = data;
}

void lb_clear_action(lb_browse* b, int slot) {
  if (slot <= 0 || slot >= kLbSlots) return;
  b->actions[slot] = nullptr;
  b->action_data[slot] = nullptr;
}

void lb_set_filter(lb_browse* b, LbFilter filter, void* data) {
  b->filter = filter;
  b->filter_data = data;
  // Page numbers are computed from record_count, which includes records a filter would hide, so a
  // filter and paging mode exclude each other.
  if (b->paging) {
    fw::fpopmsg("paging_and_select", nullptr);
    b->paging = 0;
  }
}

void lb_set_paging(lb_browse* b) {
  if (b->filter != nullptr) {
    fw::fpopmsg("paging_and_select", nullptr);
    return;
  }
  b->paging = -1;
}

int lb_run(lb_browse* b) {
  // The key is copied first because the reads in Locate overwrite the record buffer.
  const std::string key = RecordKey(b);
  Locate(b, key.c_str(), 0);
  PaintPage(b);
  int action = 0;
  for (;;) {
    action = lb_step(b);
    if (action == kLbAbandon) break;
    // Accepting on an empty page does not end the loop, as there is no record to return.
    if (action == kLbAccept && b->shown != 0) break;
  }
  lb_close(b);
  return action;
}

void lb_position(lb_browse* b, const char* key, int line) {
  std::string text;
  if (key == nullptr) {
    text = RecordKey(b);
  } else {
    // Copied because key may point into the record buffer, which Locate overwrites.
    text.assign(key, strnlen(key, kLbKeySize - 1));
  }
  Locate(b, text.c_str(), line);
  PaintPage(b);
}

void lb_refresh(lb_browse* b) {
  if (b->paging) {
    const int pages = PageCount(b);
    if (b->page > pages) {
      b->page = pages;
      // Set to the bottom line when the list has shrunk below this page; PaintPage lowers it if
      // the last page is not full.
      b->current = b->lines;
    }
    if (b->page < 1) b->page = 1;
    Read(b, 'F');
    Read(b, 'P');
    Repeat(b, 'N', (b->page - 1) * b->lines);
  } else {
    // When the first key is found, one step back lets painting start on it. After a miss the
    // position is already in the gap where it stood.
    if (ReadKey(b, b->first_key)) Read(b, 'P');
    if (Read(b, 'N')) {
      Read(b, 'P');
    } else {
      // Nothing follows, so the last full page is shown: with 10 lines and 30 records, 11 steps
      // back reach record 20 and the page shows 21 to 30.
      Repeat(b, 'P', b->lines + 1);
      b->current = b->lines;
    }
  }
  PaintPage(b);
}

int lb_step(lb_browse* b) {
  // The routine may change last_action, and that changed value is returned. One that sets it to 9
  // bypasses slot 9, so it must load the chosen record into the buffer itself.
  b->last_action = b->actions[0](b);
  const int action = b->last_action;
  if (action >= 1 && action < kLbSlots && b->actions[action] != nullptr) {
    b->actions[action](b);
  } else {
    fw::bell();
  }
  return b->last_action;
}

void lb_close(lb_browse* b) {
  if (b->current_form[0] != 0) fw::closform(b->current_form);
  ll_close(&b->columns);
}

int lb_get_key(lb_browse* b) {
  const LbAction* a = b->actions;
  const char* legend = msg_join(a[1] ? "1" : "", a[2] ? "2_search" : "",
                                a[3] && a[6] && a[7] ? "f3_f6_f7_a" : "", a[9] ? "9_accept" : "",
                                a[10] ? "10" : "", nullptr);
  const char* second = "";
  if (a[35] && a[36]) {
    second = a[33] && a[34] && b->variants > 1 ? fw::fmsg("up_down_left_right", nullptr)
                                               : fw::fmsg("up_down", nullptr);
  }
  fw::fkeys(legend, second, nullptr);
  // Action numbers outside this set, such as 20, cannot come from this routine; they need a
  // different slot 0.
  fw::allowkey(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 35, 36, 33, 34, 31, 0);
  fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
  const int key = fw::getkey(1);
  fw::allowkey(0);
  if (key >= 1 && key <= 14) *fw::Getfnkey() = key;
  return key;
}

// Does nothing, but keeps slot 1 filled so that lb_step does not ring the bell; lb_run ends on the
// number itself.
int lb_act_abandon(lb_browse*) { return 0; }

int lb_act_search(lb_browse* b) {
  bool switched = false;
  if (fw::openform("search") != 0) {
    fw::saveapp();
    fw::setapp("ce", "linked_list", 10);
    switched = true;
    fw::openform("search");
  }
  fw::fkeys(msg_join("1_abandon", "9_accept", nullptr), nullptr);
  fw::allowkey(1, 9, 0);
  // The input width is the key length held within 1 to 78, so a 200-byte key gives the picture
  // S78. The buffer has one byte more for the NUL.
  int width = KeyLength(b);
  if (width > kLbSearchKeyMax) width = kLbSearchKeyMax;
  if (width < 1) width = 1;
  char picture[16];
  std::snprintf(picture, sizeof picture, "S%d", width);
  std::vector<char> text(static_cast<size_t>(width) + 1, '\0');
  fw::usefield(1, "search_key", 0, text.data(), picture);
  fw::WRecordSourceLocation("GET", __FILE__, __LINE__);
  const int key = fw::get(1, 1, 0);
  fw::allowkey(0);
  fw::closform("search");
  if (switched) fw::restapp();
  fw::useform(b->current_form);
  // Other keys leave the list position alone, so the page on screen stays valid without a repaint.
  if (key == 9) {
    Locate(b, text.data(), 0);
    PaintPage(b);
  }
  return 0;
}

int lb_act_top(lb_browse* b) {
  Read(b, 'F');
  Read(b, 'P');
  b->current = 1;
  if (b->paging) b->page = 1;
  PaintPage(b);
  return 0;
}

int lb_act_next_page(lb_browse* b) {
  if (Read(b, 'N')) {
    Read(b, 'P');
    ++b->page;
    if (b->paging) b->current = 1;
    PaintPage(b);
  } else {
    fw::fpopmsg("end_of_file", nullptr);
    Read(b, 'P');
  }
  return 0;
}

int lb_act_prev_page(lb_browse* b) {
  // Goes to the first record shown, then one further to the end of the previous page. With 10
  // lines and records 15 to 24 shown, that is 14; ten more steps reach 4, and the page shows 5 to
  // 14.
  Repeat(b, 'P', b->shown - 1);
  if (Read(b, 'P')) {
    Repeat(b, 'P', b->lines);
    --b->page;
    if (b->paging) b->current = 1;
    PaintPage(b);
  } else {
    fw::fpopmsg("file_start", nullptr);
    // The failed step left the position in the front gap; this returns it to the last record
    // shown.
    Repeat(b, 'N', b->shown);
  }
  return 0;
}

int lb_act_accept(lb_browse* b) {
  if (b->shown == 0) {
    fw::bell();
    return 0;
  }
  // Steps back from the last record shown to the highlighted one, which leaves it in the record
  // buffer for the caller.
  Repeat(b, 'P', b->shown - b->current);
  return 0;
}

int lb_act_print(lb_browse* b) {
  // The print forms add three characters (_PF, _PH, _PS), so a longer base name would exceed 20.
  if (std::strlen(b->form) > 17) {
    fw::bell();
    return 0;
  }
  PrintAll(b);
  return 0;
}

int lb_act_line_down(lb_browse* b) {
  if (b->shown == 0) {
    fw::bell();
    return 0;
  }
  b->current = b->current >= b->shown ? 1 : b->current + 1;
  lb_refresh(b);
  return 0;
}

int lb_act_line_up(lb_browse* b) {
  if (b->shown == 0) {
    fw::bell();
    return 0;
  }
  b->current = b->current <= 1 ? b->shown : b->current - 1;
  lb_refresh(b);
  return 0;
}

int lb_act_prev_variant(lb_browse* b) {
  ChangeVariant(b, -1);
  return 0;
}

int lb_act_next_variant(lb_browse* b) {
  ChangeVariant(b, 1);
  return 0;
}

}  // namespace tp
