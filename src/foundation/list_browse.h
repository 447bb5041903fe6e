// List browse: the records of a keyed list shown page by page in an array
// field of a form. The user moves a highlight over the lines, pages, jumps to
// the top, searches by key, switches between layouts of the form, prints the
// whole list, and accepts one record or abandons.
//
// The browse is a small engine over a table of 45 action routines: slot 0
// reads a key and returns an action number, and the engine runs the routine
// in that slot. Callers replace, add or remove behaviours by filling slots.
//
// Use:
//   tp::lb_browse b;
//   tp::lb_init(&b, &list, &record, "inibrowse", "shortname");
//   tp::lb_add(&b, record.name, "shortname");
//   tp::lb_add(&b, record.description, "description");
//   if (tp::lb_run(&b) == 9) { ... record holds the chosen one ... }
#ifndef TP_FOUNDATION_LIST_BROWSE_H_
#define TP_FOUNDATION_LIST_BROWSE_H_

#include "foundation/linkedlist.h"

namespace tp {

inline constexpr int kLbSlots = 45;
inline constexpr int kLbNameSize = 21;     // form and field names: 20 characters
inline constexpr int kLbKeySize = 201;     // the first-line key: 200 characters
inline constexpr int kLbSearchKeyMax = 78;

struct lb_browse;
// An action: runs on the browse; may change last_action (the run loop ends on
// 1, and on 9 while lines are shown). Slot 0's result is the action number;
// the other slots' results are not used.
using LbAction = int (*)(lb_browse* browse);
// A record filter: non-zero shows the record.
using LbFilter = int (*)(lb_browse* browse, void* record, void* data);
// A column formatter: the text to show for `value` (the column's value
// address, or the record buffer when it has none). Used at once.
using LbFormatter = const char* (*)(const void* value, void* data);

// A record of the column list (key: the field name).
struct LbColumn {
  char name[kLbNameSize];  // the form field the column fills
  const void* value;       // the value text (usually inside the record buffer)
  LbFormatter formatter;   // may be null
  void* formatter_data;
};

// The browse object. Owned by the caller; lb_init sets it up, lb_run (through
// lb_close) releases what it holds.
struct lb_browse {
  llist* list = nullptr;   // the keyed list browsed
  int key = 0;             // key of the list that orders the browse
  char direction = 'A';    // 'A' ascending, 'D' descending
  void* record = nullptr;  // receives each record read
  char form[kLbNameSize] = {};
  char line_field[kLbNameSize] = {};  // array field: number of lines, highlight
  int highlight = 1;                  // display attribute of the current line
  int paging = 0;                     // -1 paging mode, 0 scrolling mode
  llist columns;
  LbAction actions[kLbSlots] = {};
  void* action_data[kLbSlots] = {};
  LbFilter filter = nullptr;
  void* filter_data = nullptr;
  int last_action = 0;
  int lines = 0;     // lines per page
  int variants = 0;  // layouts: the base form and form_02, form_03 ...
  char first_key[kLbKeySize] = {};
  int page = 0;
  int shown = 0;    // records on the current page
  int current = 0;  // highlighted line, 1-based
  int variant = 0;  // layout in use, 1 = the base form
  char current_form[kLbNameSize] = {};
};

// Default action slots (the action number is the key code slot 0 returns).
inline constexpr int kLbAbandon = 1;
inline constexpr int kLbSearch = 2;
inline constexpr int kLbTop = 3;
inline constexpr int kLbNextPage = 6;
inline constexpr int kLbPrevPage = 7;
inline constexpr int kLbAccept = 9;
inline constexpr int kLbPrint = 10;
inline constexpr int kLbReturn = 31;
inline constexpr int kLbLeft = 33;
inline constexpr int kLbRight = 34;
inline constexpr int kLbUp = 35;
inline constexpr int kLbDown = 36;

// Sets up `browse` over `list` (records read into `record`) on form `form`
// whose array field `line_field` gives the lines: key 0 ascending, highlight
// 1, scrolling mode, the default actions, an empty column list. Ends the
// program ("browse_start_not_1") when the field does not start at element 1.
void lb_init(lb_browse* browse, llist* list, void* record, const char* form,
             const char* line_field);
// Adds a column showing the text at `value` in field `field`; a field already
// present gets the new column.
void lb_add(lb_browse* browse, const void* value, const char* field);
void lb_add_ex(lb_browse* browse, const void* value, const char* field, LbFormatter formatter,
               void* formatter_data);
// Changes the key (unless -1) and the direction (unless NUL).
void lb_set_key(lb_browse* browse, int key, char direction);
// Copies the line field (when given), sets the highlight (unless -1) and
// opens the form (when given) as the base form.
void lb_set_form(lb_browse* browse, const char* form, const char* line_field, int highlight);
// Fills or empties an action slot (0-44; others ignored). Slot 0 cannot be
// emptied.
void lb_set_action(lb_browse* browse, int slot, LbAction action, void* data);
void lb_clear_action(lb_browse* browse, int slot);
// Sets the record filter; paging mode is then switched off (pop-up
// "paging_and_select").
void lb_set_filter(lb_browse* browse, LbFilter filter, void* data);
// Switches paging mode on, unless a filter is set (pop-up "paging_and_select").
void lb_set_paging(lb_browse* browse);
// Shows the page around the record in the record buffer and runs actions
// until the user abandons (1) or accepts (9: the record buffer then holds
// the chosen record). Closes the browse.
int lb_run(lb_browse* browse);
// Locates `key` (null: the key of the record in the record buffer) with the
// located record on `line` (0: the middle; scrolling mode) and repaints.
void lb_position(lb_browse* browse, const char* key, int line);
// Re-reads the current page and repaints.
void lb_refresh(lb_browse* browse);
// One step of the run loop: reads an action number and runs its slot (the
// bell when the slot is empty). Returns the last action.
int lb_step(lb_browse* browse);
// Closes the form in use and the column list.
void lb_close(lb_browse* browse);

// The default actions, for callers that put them in other slots.
int lb_get_key(lb_browse* browse);
int lb_act_abandon(lb_browse* browse);
int lb_act_search(lb_browse* browse);
int lb_act_top(lb_browse* browse);
int lb_act_next_page(lb_browse* browse);
int lb_act_prev_page(lb_browse* browse);
int lb_act_accept(lb_browse* browse);
int lb_act_print(lb_browse* browse);
int lb_act_line_down(lb_browse* browse);
int lb_act_line_up(lb_browse* browse);
int lb_act_prev_variant(lb_browse* browse);
int lb_act_next_variant(lb_browse* browse);

}  // namespace tp

#endif  // TP_FOUNDATION_LIST_BROWSE_H_
