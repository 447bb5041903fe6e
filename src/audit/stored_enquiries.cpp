// The stored enquiry engine: loading and checking a definition, the visit of
// its windows with the selection step, and the browse windows (key range,
// row filter, reading in key or sort order, pages, keys, calls and the
// windows that follow an earlier window's current line).
//
// Definitions and typed selections are user data: a table or column they name
// is used only after the dictionary check found it, by the dictionary's own
// name; ranges and filters are keyed reads and in-memory comparisons, no SQL.
#include "audit/stored_enquiries.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audit/linked_enquiries.h"
#include "audit/row_enquiry.h"
#include "audit/row_history.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/text.h"
#include "reportlang/columns.h"
#include "reportlang/symtab.h"
#include "table/audit_hook.h"
#include "table/catalogue.h"
#include "table/dict_helpers.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Catalogue numbers of the definition tables.
constexpr int kHeaders = 53;
constexpr int kWindows = 54;
constexpr int kColumns = 55;
constexpr int kHeaderLength = 114;
constexpr int kWindowLength = 269;
constexpr int kColumnLength = 397;
// Most keys the key choice looks at, and parts it counts per key.
constexpr int kMaxChoiceKeys = 20;
constexpr int kMaxChoiceParts = 8;
// Estimated bytes a sort may hold.
constexpr long kSortBudget = 100000;
constexpr int kSortTextLength = 30;
// Decimals of the doubles drawn on a page.
constexpr int kShownDecimals = 2;
// Reads after which the "searching" notice is raised.
constexpr int kReadsBeforeNotice = 20;

// ---------------------------------------------------------------------------
// Small text helpers

std::string Field(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string Trim(const std::string& text) {
  size_t a = 0;
  size_t b = text.size();
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  return text.substr(a, b - a);
}

std::string RTrim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, std::min(text.size(), width));
  out.resize(width, ' ');
  return out;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsTextType(int type) {
  return type == fw::kTypeText || type == fw::kTypeText4 || type == fw::kTypeDateText ||
         type == fw::kTypeDateText10 || type == fw::kTypeYesNo || type == fw::kTypeTimeText;
}

// A selection part is a cross-reference when it holds "." and does not begin
// with a digit.
bool IsReference(const std::string& part) {
  const std::string t = Trim(part);
  if (t.find('.') == std::string::npos) return false;
  return t.empty() || !std::isdigit(static_cast<unsigned char>(t[0]));
}

// ---------------------------------------------------------------------------
// Records of one run

struct EnqTable {
  std::string name;
  DescriptionPtr description;
  std::vector<char> row_a;
  std::vector<char> row_b;
  int unique_key = -1;  // index of the first unique key
};

struct EnqColumn {
  std::string window;
  std::string name;
  std::string default_text;
  int decimals = -1;
  char exact = 'Y';
  struct Lookup {
    std::string enquiry, return_table, position, return_column, value2_column, target;
  } lookups[2];
  const fw::DbColumn* column = nullptr;
  std::string field;
  char entered[kEnqSelectionLength + 1] = {};
  std::string current;    // current selection text (the default, then what was accepted)
  std::string low, high;  // checked texts (a literal, or a window name / "P")
  const fw::DbColumn* low_ref = nullptr;
  const fw::DbColumn* high_ref = nullptr;
  std::string low_value, high_value;  // resolved values
};

struct EnqLine {
  std::vector<char> row;
  std::string key;  // the used key's text of the row
  int sort_index = -1;
};

struct SortEntry {
  std::string text;
  std::string key;
};

struct EnqWindow {
  std::vector<char> row;  // the definition row
  std::string name, sequence_text, description, table_name, prefix, select_form, browse_form;
  std::string array_column, call_name, sort_column;
  char key_default = '0';
  char ask_returning = ' ', ask_advancing = ' ', select_back = ' ', select_forward = ' ';
  char xref_help = ' ', stop_returning = ' ', stop_advancing = ' ', browse_back = ' ';
  char take_paging = ' ', call_type = ' ', sort_order = ' ';
  int sequence = 0;
  bool main = false;
  int level = 0;
  EnqTable* table = nullptr;
  const fw::DbColumn* sort = nullptr;
  bool sorted = false;
  std::vector<SortEntry> sort_list;
  int sort_at = -1;
  std::vector<EnqLine> lines;
  int per_page = 1;
  int last_line = -1;
  int current_line = -1;
  int handle = -1;
  char key_number_text[2] = {'0', '\0'};
  int key_number = 1;
  bool key_unique = false;
  char direction = 'N';
  bool end_reached = false;
  std::string start_key, end_key, passed_key;
  int start_length = 0, end_length = 0;
  bool start_blank_ref = false, end_blank_ref = false;
  bool accepting = false;
  bool opened = false;
  bool range_ok = false;
  std::string current_form;
  int variant = 0, variants = 0;
  int attr_title_inactive = 9, attr_title_active = 3, attr_line_inactive = 9, attr_line_active = 3;
  int status_attr = 0;  // the status field's attribute when its form was opened
  bool sel_enterable = false, has_key_field = false;
  std::string anchor;
  std::map<std::string, std::string> msg;  // message ids by plain name
  std::vector<EnqColumn*> columns;         // in column-name order
  std::string F(const char* kind, const char* name) const { return prefix + kind + name; }
  const char* Msg(const char* name) const {
    auto it = msg.find(name);
    return it == msg.end() ? name : it->second.c_str();
  }
  bool HasRows() const { return last_line >= 0; }
  const char* CurrentRow() const {
    return current_line >= 0 ? lines[static_cast<size_t>(current_line)].row.data() : nullptr;
  }
};

struct EnqRun {
  EnqCall* call = nullptr;
  std::string name, application, related_table;
  DescriptionPtr related;
  std::vector<std::unique_ptr<EnqTable>> tables;
  std::vector<std::unique_ptr<EnqWindow>> windows;            // in sequence-text order
  std::map<std::string, std::unique_ptr<EnqColumn>> columns;  // window + "\n" + column
  int last_main = 0;
  char direction = 'N';
  bool accepted = false;
  int paging = 0;  // sequence of the paging window; 0 none
  EnqWindow* selection_active = nullptr;
  int reads = 0;
  bool notice = false;
  int loop_sequence = 0;  // the window whose keys are being taken

  EnqWindow* Window(const std::string& name) {
    for (auto& w : windows) {
      if (w->name == name) return w.get();
    }
    return nullptr;
  }
  EnqWindow* Paging() {
    for (auto& w : windows) {
      if (w->main && w->sequence == paging) return w.get();
    }
    return nullptr;
  }
  ~EnqRun() {
    for (auto& w : windows) {
      if (w->handle >= 0) {
        fw::dbi_scroll(w->handle, 0);
        fw::dbi_close(w->handle);
      }
    }
  }
};

// ---------------------------------------------------------------------------
// Error pop-up of a definition

// Removes the notice; the reads towards the next one count from here.
void RemoveNotice(EnqRun* run) {
  if (run->notice) fw::popdown();
  run->notice = false;
  run->reads = 0;
}

int DefinitionError(EnqRun* run, const std::string& window, const std::string& column,
                    const std::string& text) {
  RemoveNotice(run);
  const std::string head = fw::fmsg("enquiry_error", run->name.c_str(), nullptr);
  const std::string w =
      window.empty() ? "" : fw::fmsg("enquiry_error_window", window.c_str(), nullptr);
  const std::string c =
      column.empty() ? "" : fw::fmsg("enquiry_error_column", column.c_str(), nullptr);
  const std::string press = fw::fmsg("press_label", fw::getlabel(fw::kKeyReturn), nullptr);
  fw::poplist(head.c_str(), "", w.c_str(), c.c_str(), "", text.c_str(), "", press.c_str(), nullptr);
  return 0;
}

// ---------------------------------------------------------------------------
// Values

// The bytes of a value of `column` given as (stored) text.
std::vector<char> ValueBytes(const fw::DbColumn& column, const std::string& text) {
  std::vector<char> out(static_cast<size_t>(column.length) + 1, '\0');
  switch (column.type) {
    case fw::kTypeLong:
    case fw::kTypeInt:
    case fw::kTypeDayNumber: {
      int32_t v = column.type == fw::kTypeDayNumber ? fw::datchk(text.c_str())
                                                    : static_cast<int32_t>(std::atol(text.c_str()));
      if (column.length >= 4) std::memcpy(out.data(), &v, sizeof v);
      break;
    }
    case fw::kTypeShort: {
      int16_t v = static_cast<int16_t>(std::atoi(text.c_str()));
      std::memcpy(out.data(), &v, sizeof v);
      break;
    }
    case fw::kTypeDouble: {
      double v = std::atof(text.c_str());
      if (column.length == 8) std::memcpy(out.data(), &v, sizeof v);
      break;
    }
    default: {
      // A NUL-terminated column holds the text and zeros; others are padded.
      const bool terminated = (column.flags & fw::kColumnTerminated) != 0;
      std::string value = terminated ? text.substr(0, static_cast<size_t>(column.length))
                                     : Padded(text, static_cast<size_t>(column.length));
      std::memcpy(out.data(), value.data(), value.size());
      break;
    }
  }
  return out;
}

// The entry text of `column` in `row`; "" when it cannot be formatted.
std::string EntryText(const fw::DbColumn& column, const char* row, int precision = 9) {
  char text[201] = {};
  if (!DbValToEdit(column, text, row + column.offset, precision)) return "";
  std::string s(text);
  if (s.size() > static_cast<size_t>(kEnqSelectionLength)) s.resize(kEnqSelectionLength);
  return RTrim(s);
}

// Converts a selection text to stored form ('I') or entry form ('E').
bool SelConvert(const std::string& text, int type, char direction, std::string* out) {
  std::vector<std::string> parts;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    parts.push_back(text);
  } else {
    parts.push_back(text.substr(0, colon));
    parts.push_back(text.substr(colon + 1));
  }
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    if (!IsReference(part) && !Trim(part).empty()) {
      std::vector<char> buffer(std::max<size_t>(part.size() + 1, 81), '\0');
      std::memcpy(buffer.data(), part.data(), part.size());
      if (!DbValConvert(buffer.data(), buffer.data(), type, direction == 'I' ? 'I' : 'E')) {
        return false;
      }
      part = buffer.data();
    }
    if (i > 0) joined += ":";
    joined += part;
  }
  if (joined.size() >= static_cast<size_t>(kEnqSelectionLength + 1)) {
    fw::fpopmsg("too_large_formatted", nullptr);
    return false;
  }
  *out = joined;
  return true;
}

// Decimals typed after the point of a number text.
int DecimalsOf(const std::string& text) {
  const size_t point = text.find_first_of(".,");
  if (point == std::string::npos) return 0;
  int n = 0;
  for (size_t i = point + 1; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
       ++i) {
    ++n;
  }
  return n;
}

// Checks one side of a selection; a reference is replaced by its window name
// (or "P") and its column returned in *ref.
// Pops up message `id` (arguments ended by a null pointer) when `show` is set.
template <typename... Args>
void Say(bool show, const char* id, Args... args) {
  if (show) fw::fpopmsg(id, args...);
}

bool CheckSide(EnqRun* run, const EnqColumn& column, std::string* side, int level,
               const fw::DbColumn** ref, bool show) {
  *ref = nullptr;
  if (!IsReference(*side)) {
    const std::string value = Trim(*side);
    if (value.empty()) {
      side->clear();
      return true;
    }
    if (!CheckDbValue(*column.column, value.c_str(), show)) return false;
    if (column.column->type == fw::kTypeDouble && column.decimals >= 0 &&
        DecimalsOf(value) > column.decimals) {
      Say(show, "too_many_dec", nullptr);
      return false;
    }
    *side = value;
    return true;
  }
  const size_t dot = side->find('.');
  const std::string window = Trim(side->substr(0, dot));
  const std::string column_name = Trim(side->substr(dot + 1));
  if (window.empty() || window.size() >= 21) {
    Say(show, "xref_window_missing", window.c_str(), nullptr);
    return false;
  }
  const fw::DbDescription* table = nullptr;
  if (window == "P" && run->related) {
    table = run->related.get();
  } else {
    EnqWindow* w = run->Window(window);
    if (w == nullptr) {
      Say(show, "xref_window_missing", window.c_str(), nullptr);
      return false;
    }
    if (w->sequence == 0) {
      Say(show, "xref_window_detail", window.c_str(), nullptr);
      return false;
    }
    if (level != 0 && w->sequence >= level) {
      Say(show, "xref_window_too_late", window.c_str(), nullptr);
      return false;
    }
    table = w->table->description.get();
  }
  if (column_name.size() >= 21) {
    Say(show, "column_missing", column_name.c_str(), table->name.c_str(), nullptr);
    return false;
  }
  const fw::DbColumn* found = nullptr;
  if (!CheckColumn(*table, column_name.c_str(), ' ', show, &found, nullptr)) return false;
  if (found->length > 200) {
    Say(show, "col_too_long", column_name.c_str(), nullptr);
    return false;
  }
  *side = window;
  *ref = found;
  return true;
}

// The selection check: splits `text` into low and high and checks each.
bool SelectionCheck(EnqRun* run, EnqColumn* column, const std::string& text, int level,
                    bool show = true) {
  std::string low = text;
  std::string high = text;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    low = text.substr(0, colon);
    high = text.substr(colon + 1);
  }
  const fw::DbColumn* low_ref = nullptr;
  const fw::DbColumn* high_ref = nullptr;
  if (!CheckSide(run, *column, &low, level, &low_ref, show)) return false;
  if (!CheckSide(run, *column, &high, level, &high_ref, show)) return false;
  column->low = low;
  column->high = high;
  column->low_ref = low_ref;
  column->high_ref = high_ref;
  return true;
}

// ---------------------------------------------------------------------------
// Loading

EnqTable* TableEntry(EnqRun* run, const std::string& name, const std::string& window_line) {
  for (auto& t : run->tables) {
    if (t->name == name) return t.get();
  }
  DescriptionPtr description;
  if (!CheckTable(name.c_str(), "SAU", false, &description) || !description) {
    DefinitionError(run, window_line, "", fw::fmsg("cannot_obtain_table", name.c_str(), nullptr));
    return nullptr;
  }
  auto table = std::make_unique<EnqTable>();
  table->name = name;
  table->row_a.assign(static_cast<size_t>(description->reclen) + 1, '\0');
  table->row_b.assign(static_cast<size_t>(description->reclen) + 1, '\0');
  for (size_t k = 0; k < description->keys.size(); ++k) {
    if (description->keys[k].flags & fw::kKeyUnique) {
      table->unique_key = static_cast<int>(k);
      break;
    }
  }
  table->description = std::move(description);
  run->tables.push_back(std::move(table));
  return run->tables.back().get();
}

void WindowFromRow(EnqWindow* w, const char* row) {
  w->row.assign(row, row + kWindowLength);
  w->name = Field(row, 20, 20);
  w->sequence_text = std::string(row + 61, 3);
  w->sequence = std::atoi(Trim(w->sequence_text).c_str());
  w->main = w->sequence > 0;
  w->description = Field(row, 65, 50);
  w->table_name = Field(row, 116, 20);
  w->key_default = row[137] == '\0' ? '0' : row[137];
  w->prefix = Trim(Field(row, 139, 2));
  w->select_form = Field(row, 142, 20);
  w->ask_returning = row[163];
  w->ask_advancing = row[165];
  w->select_back = row[167];
  w->select_forward = row[169];
  w->xref_help = row[171];
  w->browse_form = Field(row, 173, 20);
  w->stop_returning = row[194];
  w->stop_advancing = row[196];
  w->browse_back = row[198];
  w->take_paging = row[200];
  w->array_column = Field(row, 202, 20);
  w->call_name = Field(row, 223, 20);
  w->call_type = row[244];
  w->sort_column = Field(row, 246, 20);
  w->sort_order = row[267];
}

std::unique_ptr<EnqColumn> ColumnFromRow(const char* row) {
  auto c = std::make_unique<EnqColumn>();
  c->window = Field(row, 20, 20);
  c->name = Field(row, 40, 20);
  c->default_text = Field(row, 61, 78);
  const std::string decimals = Trim(Field(row, 140, 2));
  c->decimals = decimals.empty() ? -1 : std::atoi(decimals.c_str());
  c->exact = row[143] == 'N' ? 'N' : 'Y';
  for (int i = 0; i < 2; ++i) {
    c->lookups[i].enquiry = Field(row, 145 + 21 * i, 20);
    c->lookups[i].return_table = Field(row, 187 + 21 * i, 20);
    c->lookups[i].position = Field(row, 229 + 21 * i, 20);
    c->lookups[i].return_column = Field(row, 271 + 21 * i, 20);
    c->lookups[i].value2_column = Field(row, 313 + 21 * i, 20);
    c->lookups[i].target = Field(row, 355 + 21 * i, 20);
  }
  return c;
}

int AttrKey(const char* name, int fallback) {
  const std::string v = Trim(syskey_val(name, "00"));
  return v.empty() ? fallback : std::atoi(v.c_str());
}

// The level of a window reached only by a call: one above the sequence of
// the first main window that calls it ("W"); 0 when none does.
int CalledLevel(EnqRun* run, const EnqWindow& w) {
  for (auto& other : run->windows) {
    if (other->sequence_text < "  0" || Trim(other->sequence_text).empty()) continue;
    if (other->call_type == 'W' && other->call_name == w.name) return other->sequence + 1;
  }
  return 0;
}

void SetMessages(EnqWindow* w) {
  for (const char* name : {"enq_sel_title", "enq_title", "enq_closed", "enq_no_rows", "end_of_file",
                           "file_start", "enq_accept", "enq_detail", "cannot_sort"}) {
    const std::string id = w->prefix + "_" + name;
    w->msg[name] = !w->prefix.empty() && fw::message_known(id.c_str()) ? id : name;
  }
}

EnqColumn* ColumnOf(EnqRun* run, const std::string& window, const std::string& column) {
  auto it = run->columns.find(window + "\n" + column);
  return it == run->columns.end() ? nullptr : it->second.get();
}

void CollectColumns(EnqRun* run, EnqWindow* w) {
  w->columns.clear();
  const std::string prefix = w->name + "\n";
  for (auto it = run->columns.lower_bound(prefix);
       it != run->columns.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    w->columns.push_back(it->second.get());
  }
}

bool PrepareWindow(EnqRun* run, EnqWindow* w) {
  const std::string line = w->name;
  w->attr_title_inactive = AttrKey("CEENQATTI", 9);
  w->attr_title_active = AttrKey("CEENQATTA", 3);
  w->key_number_text[0] = w->key_default;
  EnqCall* call = run->call;
  w->accepting = call->return_table[0] != '\0' && w->table_name == call->return_table &&
                 w->sort_column.empty();
  w->table = TableEntry(run, w->table_name, line);
  if (w->table == nullptr) return false;
  const fw::DbDescription& d = *w->table->description;
  if (!w->sort_column.empty() && w->table->unique_key >= 0) {
    const fw::DbColumn* sort = nullptr;
    const bool found = find_column(d, w->sort_column.c_str(), &sort, nullptr);
    const bool sortable =
        found && (sort->type == fw::kTypeText || sort->type == fw::kTypeDateText ||
                  sort->type == fw::kTypeLong || sort->type == fw::kTypeDouble ||
                  sort->type == fw::kTypeDayNumber || sort->type == fw::kTypeInt ||
                  sort->type == fw::kTypeDateText10);
    if (!sortable) {
      return DefinitionError(run, line, w->sort_column,
                             fw::fmsg("invalid_sort_column", line.c_str(), w->sort_column.c_str(),
                                      nullptr)) != 0;
    }
    w->sort = sort;
    w->sorted = true;
  }
  w->handle = fw::dbi_genopen(d.path.c_str(), d.name.c_str(), fw::kOpenRead);
  if (w->handle >= 0) fw::dbi_scroll(w->handle, 1);
  if (!w->prefix.empty() &&
      static_cast<int>(w->prefix.size()) + longest_column_name(d, nullptr) + 1 > 20) {
    return DefinitionError(run, line, "",
                           fw::fmsg("prefix_too_long", w->prefix.c_str(), nullptr)) != 0;
  }
  SetMessages(w);
  if (!w->select_form.empty()) {
    if (fw::openform(w->select_form.c_str()) != 0) {
      return DefinitionError(run, line, "",
                             fw::fmsg("form_missing", w->select_form.c_str(), nullptr)) != 0;
    }
    std::string last_added;
    for (const fw::DbColumn& c : d.columns) {
      const std::string field = w->F("S", c.name.c_str());
      if (fw::FieldExistence(w->select_form.c_str(), field.c_str()) <= 1) continue;
      if (ColumnOf(run, w->name, c.name) != nullptr) continue;
      auto column = std::make_unique<EnqColumn>();
      column->window = w->name;
      column->name = c.name;
      column->exact = c.type == fw::kTypeText ? 'Y' : 'N';
      run->columns[w->name + "\n" + c.name] = std::move(column);
      last_added = c.name;
    }
    const std::string key_field = w->F("S", "_KEY_NUMBER");
    const int key_exists = fw::FieldExistence(w->select_form.c_str(), key_field.c_str());
    w->anchor = last_added.empty() ? "" : w->F("S", last_added.c_str());
    if (key_exists > 0) w->anchor = key_field;
    int stop_level = key_exists;
    if (key_exists <= 1) {
      std::vector<std::string> names;
      for (const fw::DbColumn& c : d.columns) names.push_back(c.name);
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        const std::string field = w->F("S", name.c_str());
        const int exists = fw::FieldExistence(w->select_form.c_str(), field.c_str());
        if (exists <= 0) continue;
        w->anchor = field;
        stop_level = exists;
        if (exists > 1) break;
      }
    }
    w->sel_enterable = stop_level > 1 || key_exists > 1;
    w->has_key_field = key_exists > 1;
    if (w->anchor.empty() && (w->select_back == 'S' || w->select_forward == 'S')) {
      fw::closform(w->select_form.c_str());
      return DefinitionError(run, line, "", fw::fmsg("close_sub_no_field", nullptr)) != 0;
    }
    fw::closform(w->select_form.c_str());
  }
  CollectColumns(run, w);
  for (EnqColumn* c : w->columns) {
    c->field = w->F("S", c->name.c_str());
    if (!find_column(d, c->name.c_str(), &c->column, nullptr)) {
      return DefinitionError(
                 run, line, c->name,
                 fw::fmsg("cannot_obtain_column", line.c_str(), c->name.c_str(), nullptr)) != 0;
    }
    c->current = c->default_text;
    if (!SelectionCheck(run, c, c->current, w->level)) {
      return DefinitionError(
                 run, line, c->name,
                 fw::fmsg("invalid_selection", line.c_str(), c->name.c_str(), nullptr)) != 0;
    }
  }
  w->per_page = 1;
  if (!w->browse_form.empty()) {
    if (fw::openform(w->browse_form.c_str()) != 0) {
      return DefinitionError(run, line, "",
                             fw::fmsg("form_missing", w->browse_form.c_str(), nullptr)) != 0;
    }
    const bool has_title =
        fw::FieldExistence(w->browse_form.c_str(), w->F("D", "_TITLE").c_str()) > 0;
    w->attr_line_inactive = AttrKey(has_title ? "CEENQATCI" : "CEENQATCTI", 9);
    w->attr_line_active = AttrKey(has_title ? "CEENQATCA" : "CEENQATCTA", 3);
    const fw::DbColumn* array = nullptr;
    if (!find_column(d, w->array_column.c_str(), &array, nullptr)) {
      fw::closform(w->browse_form.c_str());
      return DefinitionError(run, line, w->array_column,
                             fw::fmsg("high_column_invalid", w->array_column.c_str(), nullptr)) !=
             0;
    }
    const std::string array_field = w->F("D", w->array_column.c_str());
    int first = 0;
    int last = 0;
    if (!fw::arraylim(w->browse_form.c_str(), array_field.c_str(), &first, &last)) {
      fw::closform(w->browse_form.c_str());
      return DefinitionError(run, line, w->array_column,
                             fw::fmsg("high_field_missing", array_field.c_str(),
                                      w->browse_form.c_str(), nullptr)) != 0;
    }
    if (first > 1) {
      fw::closform(w->browse_form.c_str());
      return DefinitionError(run, line, w->array_column,
                             fw::fmsg("start_array_not_1", array_field.c_str(),
                                      w->browse_form.c_str(), nullptr)) != 0;
    }
    w->per_page = last - first + 1;
    fw::closform(w->browse_form.c_str());
    bool shared = w->browse_form.size() >= 20;
    for (auto& other : run->windows) {
      if (other->select_form == w->browse_form ||
          (other.get() != w && other->browse_form == w->browse_form)) {
        shared = true;
      }
    }
    w->variants = 0;
    for (int n = 1; !shared && n <= 9; ++n) {
      const std::string variant = w->browse_form + std::to_string(n);
      if (fw::openform(variant.c_str()) != 0) break;
      int a = 0;
      int b = 0;
      const bool carries = fw::arraylim(variant.c_str(), array_field.c_str(), &a, &b) != 0;
      fw::closform(variant.c_str());
      if (!carries) break;
      w->variants = n;
    }
  }
  w->lines.assign(static_cast<size_t>(w->per_page), EnqLine{});
  for (EnqLine& l : w->lines) l.row.assign(static_cast<size_t>(d.reclen) + 1, '\0');
  w->last_line = -1;
  w->current_line = -1;
  return true;
}

// Reads rows of a definition table from `key` on while `same` holds.
template <typename Same, typename Each>
void ReadRows(int table, int key_number, const std::string& key_text, int length, Same same,
              Each each) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", key_text.c_str());
  std::vector<char> row(static_cast<size_t>(length) + 1, '\0');
  int found = file_read(table, 1, 'D', key_number, key, 0, row.data(), 0);
  if (!found) found = file_read(table, 1, 'N', key_number, key, 0, row.data(), 0);
  while (found && same(row.data())) {
    each(row.data());
    found = file_read(table, 1, 'N', key_number, key, 0, row.data(), 0);
  }
}

int enq_load(EnqRun* run) {
  EnqCall* call = run->call;
  if (call->notice_kind == 1 || call->notice_kind == 2) {
    fw::popup(fw::fmsg(call->notice_kind == 1 ? "enq_please_wait" : "searching", nullptr), nullptr);
    run->notice = true;
  }
  int first_main = 0;
  ReadRows(
      kWindows, 2, Padded(run->name, 20), kWindowLength,
      [&](const char* row) { return Field(row, 41, 20) == run->name; },
      [&](const char* row) {
        auto w = std::make_unique<EnqWindow>();
        WindowFromRow(w.get(), row);
        if (w->main) {
          if (first_main == 0) first_main = w->sequence;
          run->last_main = w->sequence;
        }
        const std::string window = w->name;
        run->windows.push_back(std::move(w));
        ReadRows(
            kColumns, 1, Padded(run->name, 20) + Padded(window, 20), kColumnLength,
            [&](const char* c) {
              return Field(c, 0, 20) == run->name && Field(c, 20, 20) == window;
            },
            [&](const char* c) {
              auto column = ColumnFromRow(c);
              const std::string key = window + "\n" + column->name;
              run->columns[key] = std::move(column);
            });
      });
  // Blank sequences first (a blank sorts before a digit), as the key gives them.
  std::stable_sort(run->windows.begin(), run->windows.end(), [](const auto& a, const auto& b) {
    return a->sequence_text < b->sequence_text;
  });
  if (call->lock) file_unlock(kHeaders, 1);
  if (!run->related_table.empty()) {
    DescriptionPtr related;
    if (!CheckTable(run->related_table.c_str(), "SAU", false, &related) || !related) {
      return DefinitionError(run, "", "",
                             fw::fmsg("cannot_obtain_table", run->related_table.c_str(), nullptr));
    }
    run->related = std::move(related);
  }
  if (first_main == 0) return DefinitionError(run, "", "", fw::fmsg("no_windows", nullptr));
  if (run->windows.back()->browse_form.empty()) {
    return DefinitionError(run, run->windows.back()->name, "",
                           fw::fmsg("no_last_window_main", nullptr));
  }
  for (auto& w : run->windows) {
    if (Trim(w->sequence_text).empty()) continue;
    w->level = w->sequence;
    if (!PrepareWindow(run, w.get())) return 0;
  }
  for (auto& w : run->windows) {
    if (!Trim(w->sequence_text).empty()) continue;
    w->level = CalledLevel(run, *w);
    if (!PrepareWindow(run, w.get())) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Browse windows: key range, filter, reading

// The key text of `row` on key `key` of `d` (text parts blank-padded).
std::string RowKey(const fw::DbDescription& d, const fw::DbKey& key, const char* row) {
  std::string out;
  for (int part : key.parts) {
    const fw::DbColumn& c = d.columns[static_cast<size_t>(part)];
    std::string value(row + c.offset, static_cast<size_t>(c.length));
    if (IsTextType(c.type)) {
      value.resize(strnlen(value.c_str(), value.size()));
      value.resize(static_cast<size_t>(c.length), ' ');
    }
    out += value;
  }
  return out;
}

// Resolves one bound of a column; false when it cannot be resolved.
bool ResolveBound(EnqRun* run, const EnqWindow& w, EnqColumn* c, const std::string& text,
                  const fw::DbColumn* ref, std::string* value) {
  if (ref == nullptr) {
    *value = RTrim(text);
    return true;
  }
  const char* row = nullptr;
  if (text == "P" && run->related) {
    row = run->call->caller_row;
  } else if (EnqWindow* other = run->Window(text)) {
    row = other->CurrentRow();
  }
  if (row == nullptr || ref->length > 200) return false;
  const std::string entry = EntryText(*ref, row);
  (void)w;
  if (!entry.empty() && !CheckDbValue(*c->column, entry.c_str(), false)) return false;
  *value = RTrim(entry);
  return true;
}

bool HasLow(const EnqColumn& c) { return c.low_ref != nullptr || !c.low_value.empty(); }
bool HasHigh(const EnqColumn& c) { return c.high_ref != nullptr || !c.high_value.empty(); }

int ChooseKey(EnqWindow* w) {
  const fw::DbDescription& d = *w->table->description;
  if (d.keys.size() > static_cast<size_t>(kMaxChoiceKeys)) fw::aborterr("too_many_indexes");
  int best = 0;
  int best_small = 0;
  int best_large = 0;
  int best_sum_key = 0;
  int best_sum = 0;
  for (size_t k = 0; k < d.keys.size(); ++k) {
    int lows = 0;
    int highs = 0;
    bool low_run = true;
    bool high_run = true;
    for (int p = 0; p < d.keys[k].nparts() && p < kMaxChoiceParts; ++p) {
      const std::string& name =
          d.columns[static_cast<size_t>(d.keys[k].parts[static_cast<size_t>(p)])].name;
      const EnqColumn* c = nullptr;
      for (const EnqColumn* x : w->columns) {
        if (x->name == name) c = x;
      }
      low_run = low_run && c != nullptr && HasLow(*c);
      high_run = high_run && c != nullptr && HasHigh(*c);
      if (low_run) ++lows;
      if (high_run) ++highs;
    }
    const int small = std::min(lows, highs);
    const int large = std::max(lows, highs);
    if (small > 0 && (small > best_small || (small == best_small && large > best_large))) {
      best = static_cast<int>(k) + 1;
      best_small = small;
      best_large = large;
    }
    if (lows + highs > best_sum) {
      best_sum = lows + highs;
      best_sum_key = static_cast<int>(k) + 1;
    }
  }
  if (best > 0) return best;
  if (best_sum_key > 0) return best_sum_key;
  return 1;
}

// The key bytes of `text` (entry form) in number column `column`.
std::string KeyBytes(const fw::DbColumn& column, const std::string& text) {
  const std::vector<char> bytes = ValueBytes(column, RTrim(text));
  return std::string(bytes.data(), static_cast<size_t>(column.length));
}

// The key bytes of a number or day-number key part whose low and high values
// select one value; false for any other part (a double's stored bytes are
// not what its rounded comparison in the filter admits, so doubles never
// narrow the key).
bool NumberKeyPart(const fw::DbColumn& column, const std::string& low, const std::string& high,
                   std::string* stored) {
  if (column.type != fw::kTypeLong && column.type != fw::kTypeInt &&
      column.type != fw::kTypeShort && column.type != fw::kTypeDayNumber) {
    return false;
  }
  if (RTrim(low).empty() || RTrim(high).empty()) return false;
  const std::string a = KeyBytes(column, low);
  if (a != KeyBytes(column, high)) return false;
  *stored = a;
  return true;
}

// Builds the key range of a window from its selection; false when a
// reference cannot be resolved (the page stays empty).
bool BuildRange(EnqRun* run, EnqWindow* w) {
  for (EnqColumn* c : w->columns) {
    if (!ResolveBound(run, *w, c, c->low, c->low_ref, &c->low_value)) return false;
    if (!ResolveBound(run, *w, c, c->high, c->high_ref, &c->high_value)) return false;
    if (c->exact == 'N') {
      c->low_value = Upper(c->low_value);
      c->high_value = Lower(c->high_value);
    }
  }
  const fw::DbDescription& d = *w->table->description;
  int number = w->key_number_text[0] - '0';
  if (number == 0) number = ChooseKey(w);
  if (number < 1 || number > static_cast<int>(d.keys.size())) fw::aborterr("error 6");
  w->key_number = number;
  const fw::DbKey& key = d.keys[static_cast<size_t>(number - 1)];
  w->key_unique = (key.flags & fw::kKeyUnique) != 0;
  w->start_key.clear();
  w->end_key.clear();
  w->passed_key.clear();
  bool start_refs = true;
  bool end_refs = true;
  EnqCall* call = w->accepting ? run->call : nullptr;
  for (int part : key.parts) {
    const fw::DbColumn& column = d.columns[static_cast<size_t>(part)];
    const EnqColumn* c = nullptr;
    for (const EnqColumn* x : w->columns) {
      if (x->name == column.name) c = x;
    }
    std::string low = c != nullptr ? c->low_value : "";
    std::string high = c != nullptr ? c->high_value : "";
    if (!IsTextType(column.type)) {
      // A number or day-number part is held in the key as its raw bytes,
      // whose byte order is not the order of the numbers: only a selection
      // of one value (equal low and high) narrows the key there; any other
      // range of the part is left to the row filter, and the key stops.
      std::string stored;
      if (!NumberKeyPart(column, low, high, &stored)) break;
      start_refs = start_refs && c->low_ref != nullptr && low.empty();
      end_refs = end_refs && c->high_ref != nullptr && high.empty();
      w->start_key += stored;
      w->end_key += stored;
      if (call != nullptr) {
        std::string passed = stored;
        if (call->value1 != nullptr && column.name == call->position_column1) {
          passed = KeyBytes(column, call->value1);
        }
        if (call->value2 != nullptr && column.name == call->column2) {
          passed = KeyBytes(column, call->value2);
        }
        w->passed_key += passed;
      }
      continue;
    }
    const bool high_ref = c != nullptr && c->high_ref != nullptr;
    start_refs = start_refs && c != nullptr && c->low_ref != nullptr && low.empty();
    end_refs = end_refs && high_ref && high.empty();
    if (high.empty() && !high_ref) {
      high = fw::HighChar(std::min(column.length, kMaxKeyLength));
    } else if (column.type == fw::kTypeDateText && !high.empty()) {
      std::string stored;
      if (SelConvert(high, column.type, 'I', &stored)) high = stored;
    }
    if (column.type == fw::kTypeDateText && !low.empty()) {
      std::string stored;
      if (SelConvert(low, column.type, 'I', &stored)) low = stored;
    }
    const size_t width = static_cast<size_t>(column.length);
    w->start_key += Padded(low, width);
    w->end_key += Padded(high, width);
    if (call != nullptr) {
      std::string passed = low;
      if (call->value1 != nullptr && column.name == call->position_column1) passed = call->value1;
      if (call->value2 != nullptr && column.name == call->column2) passed = call->value2;
      w->passed_key += Padded(passed, width);
    }
  }
  if (call != nullptr && call->value1 != nullptr && call->position_column1[0] == '\0') {
    w->passed_key = std::string(call->value1).substr(0, kMaxKeyLength);
  }
  w->start_blank_ref = !w->columns.empty() && start_refs;
  w->end_blank_ref = !w->columns.empty() && end_refs;
  if (w->start_key.size() > static_cast<size_t>(kMaxKeyLength)) w->start_key.resize(kMaxKeyLength);
  if (w->end_key.size() > static_cast<size_t>(kMaxKeyLength)) w->end_key.resize(kMaxKeyLength);
  if (run->name == "sales_order_track") {
    w->start_length = static_cast<int>(w->start_key.size());
    w->end_length = static_cast<int>(w->end_key.size());
  } else {
    w->start_length = static_cast<int>(RTrim(w->start_key).size());
    w->end_length = static_cast<int>(RTrim(w->end_key).size());
  }
  return true;
}

// The row filter of a window.
bool Passes(EnqWindow* w, const char* row) {
  const fw::DbDescription& d = *w->table->description;
  const bool order_header = d.name == "sop_order_header";
  if (order_header) {
    const fw::DbColumn* status = nullptr;
    if (find_column(d, "status", &status, nullptr) && status->type == fw::kTypeText) {
      // The status is read through the report language's column reader.
      std::vector<char> text(static_cast<size_t>(status->length) + 1, '\0');
      rsl::Payload cell{};
      cell.s = text.data();
      rsl::col_read(*status, row, &cell);
      if (RTrim(text.data()) == "T") return false;
    }
  }
  for (EnqColumn* c : w->columns) {
    if (c->column == nullptr) continue;
    bool low = HasLow(*c);
    bool high = HasHigh(*c);
    if (order_header && c->name == "from_indicator" && c->low_value == "A") low = high = false;
    const int precision = c->decimals >= 0 ? c->decimals : -1;
    const bool exact = c->exact == 'Y';
    const char* value = row + c->column->offset;
    if (low) {
      const std::vector<char> bound = ValueBytes(*c->column, c->low_value);
      if (CompareDbVal(*c->column, bound.data(), value, precision, exact) > 0) return false;
    }
    if (high) {
      const std::vector<char> bound = ValueBytes(*c->column, c->high_value);
      if (CompareDbVal(*c->column, bound.data(), value, precision, exact) < 0) return false;
    }
  }
  return true;
}

void CountRead(EnqRun* run, const EnqWindow& w) {
  ++run->reads;
  if (!run->notice && (run->reads >= kReadsBeforeNotice || w.accepting)) {
    fw::popup(fw::fmsg("searching", nullptr), nullptr);
    run->notice = true;
  }
}

// Reads one row in key order into `line`.
bool ReadKeyOrder(EnqRun* run, EnqWindow* w, char mode, EnqLine* line) {
  const fw::DbDescription& d = *w->table->description;
  const fw::DbKey& key = d.keys[static_cast<size_t>(w->key_number - 1)];
  char buffer[kMaxKeyLength + 1] = {};
  auto take = [&]() {
    line->key = RowKey(d, key, line->row.data());
    return true;
  };
  if (w->handle < 0) return false;
  if (mode == 'F' || mode == 'Z') {
    std::string start = w->start_key;
    if (mode == 'Z' && w->passed_key > w->start_key) start = w->passed_key;
    // Number parts are raw bytes and may hold NULs: copy the whole key.
    std::memcpy(buffer, start.data(), std::min(start.size(), static_cast<size_t>(kMaxKeyLength)));
    CountRead(run, *w);
    if (fw::dbi_read(w->handle, fw::kReadDirect, buffer, w->key_number, 0, line->row.data(),
                     d.reclen) &&
        Passes(w, line->row.data())) {
      return take();
    }
    const bool found = ReadKeyOrder(run, w, 'N', line);
    if (!found && mode == 'Z') {
      std::memset(buffer, 0, sizeof buffer);
      std::memcpy(buffer, start.data(), std::min(start.size(), static_cast<size_t>(kMaxKeyLength)));
      fw::dbi_read(w->handle, fw::kReadDirect, buffer, w->key_number, 0, nullptr, 0);
      return ReadKeyOrder(run, w, 'P', line);
    }
    return found;
  }
  const bool forwards = mode == 'N';
  for (;;) {
    CountRead(run, *w);
    if (!fw::dbi_read(w->handle, forwards ? fw::kReadNext : fw::kReadPrevious, buffer,
                      w->key_number, 0, line->row.data(), d.reclen)) {
      return false;
    }
    const std::string row_key = RowKey(d, key, line->row.data());
    if (forwards && (!RTrim(w->end_key).empty() || w->end_blank_ref)) {
      const size_t n = static_cast<size_t>(w->end_length);
      if (row_key.substr(0, n) > w->end_key.substr(0, n)) return false;
    }
    if (!forwards && (!RTrim(w->start_key).empty() || w->start_blank_ref)) {
      const size_t n = static_cast<size_t>(w->start_length);
      if (row_key.substr(0, n) < w->start_key.substr(0, n)) return false;
    }
    if (Passes(w, line->row.data())) return take();
  }
}

// The 30-character sort text of a row.
std::string SortText(const fw::DbColumn& c, const char* row) {
  char text[64] = {};
  const char* value = row + c.offset;
  auto number = [&](double v, double limit, bool is_double) {
    if (v < 0 && v + limit > 0) {
      if (is_double) {
        std::snprintf(text, sizeof text, "%*f", kSortTextLength, v + limit);
      } else {
        std::snprintf(text, sizeof text, "%*.0f", kSortTextLength, v + limit);
      }
    } else if (v >= 0 && v <= limit) {
      if (is_double) {
        std::snprintf(text, sizeof text, "%*f", kSortTextLength, v);
      } else {
        std::snprintf(text, sizeof text, "%*.0f", kSortTextLength, v);
      }
      text[0] = fw::GetHighCharVal();
    }
  };
  switch (c.type) {
    case fw::kTypeLong:
    case fw::kTypeDayNumber:
    case fw::kTypeInt: {
      int32_t v = 0;
      std::memcpy(&v, value, sizeof v);
      number(v, 1000000000.0, false);
      break;
    }
    case fw::kTypeDouble: {
      double v = 0;
      std::memcpy(&v, value, sizeof v);
      number(v, 1e14, true);
      break;
    }
    case fw::kTypeDateText10: {
      const std::string date(value, strnlen(value, static_cast<size_t>(c.length)));
      std::snprintf(text, sizeof text, "%*d", kSortTextLength, fw::datchk(date.c_str()));
      break;
    }
    default:
      std::snprintf(text, sizeof text, "%.*s",
                    static_cast<int>(strnlen(value, std::min(c.length, kSortTextLength))), value);
      break;
  }
  std::string s(text, strnlen(text, kSortTextLength));
  s.resize(kSortTextLength, ' ');
  return s;
}

// Builds the sort list of a window; false when the rows cost too much (the
// window then reads in key order).
bool BuildSortList(EnqRun* run, EnqWindow* w) {
  w->sort_list.clear();
  const fw::DbDescription& d = *w->table->description;
  const fw::DbKey& unique = d.keys[static_cast<size_t>(w->table->unique_key)];
  EnqLine line;
  line.row.assign(static_cast<size_t>(d.reclen) + 1, '\0');
  long cost = 0;
  for (bool found = ReadKeyOrder(run, w, 'F', &line); found;
       found = ReadKeyOrder(run, w, 'N', &line)) {
    cost += unique.length + 87;
    if (cost > kSortBudget) {
      RemoveNotice(run);
      fw::fpopmsg(w->Msg("cannot_sort"), nullptr);
      w->sort_list.clear();
      return false;
    }
    w->sort_list.push_back(
        {SortText(*w->sort, line.row.data()), RowKey(d, unique, line.row.data())});
  }
  std::stable_sort(w->sort_list.begin(), w->sort_list.end(),
                   [](const SortEntry& a, const SortEntry& b) { return a.text < b.text; });
  return true;
}

// Reads one row in sort order: each row again by its unique key.
bool ReadSorted(EnqRun* run, EnqWindow* w, char mode, EnqLine* line) {
  const fw::DbDescription& d = *w->table->description;
  const int count = static_cast<int>(w->sort_list.size());
  const bool descending = w->sort_order == 'D';
  int step = 0;
  if (mode == 'F' || mode == 'Z') {
    w->sort_at = descending ? count - 1 : 0;
  } else {
    step = (mode == 'N') != descending ? 1 : -1;
    w->sort_at += step;
  }
  if (step == 0) step = descending ? -1 : 1;
  for (; w->sort_at >= 0 && w->sort_at < count; w->sort_at += step) {
    char key[kMaxKeyLength + 1] = {};
    const std::string& saved = w->sort_list[static_cast<size_t>(w->sort_at)].key;
    std::memcpy(key, saved.data(), std::min(saved.size(), static_cast<size_t>(kMaxKeyLength)));
    CountRead(run, *w);
    if (!fw::dbi_read(w->handle, fw::kReadDirect, key, w->table->unique_key + 1, 0,
                      line->row.data(), d.reclen)) {
      continue;
    }
    if (!Passes(w, line->row.data())) continue;
    line->sort_index = w->sort_at;
    line->key = saved;
    return true;
  }
  w->sort_at = std::clamp(w->sort_at, -1, count);
  return false;
}

bool ReadRow(EnqRun* run, EnqWindow* w, char mode, EnqLine* line) {
  if (w->sorted) return ReadSorted(run, w, mode, line);
  return ReadKeyOrder(run, w, mode, line);
}

// Positions a window's reading on the row of `line` again.
void Reposition(EnqRun* run, EnqWindow* w, const EnqLine& line) {
  if (w->sorted) {
    w->sort_at = line.sort_index;
    return;
  }
  const fw::DbDescription& d = *w->table->description;
  char key[kMaxKeyLength + 1] = {};
  std::memcpy(key, line.key.data(), std::min(line.key.size(), static_cast<size_t>(kMaxKeyLength)));
  std::vector<char> row(static_cast<size_t>(d.reclen) + 1, '\0');
  CountRead(run, *w);
  if (!fw::dbi_read(w->handle, fw::kReadDirect, key, w->key_number, 0, row.data(), d.reclen)) {
    return;
  }
  // Equal keys of a key with duplicates: step on to the very row.
  for (int guard = 0; !w->key_unique && guard < 100000; ++guard) {
    if (std::memcmp(row.data(), line.row.data(), static_cast<size_t>(d.reclen)) == 0) return;
    CountRead(run, *w);
    if (!fw::dbi_read(w->handle, fw::kReadNext, key, w->key_number, 0, row.data(), d.reclen)) {
      return;
    }
    if (RowKey(d, d.keys[static_cast<size_t>(w->key_number - 1)], row.data()) != line.key) return;
  }
}

void FillForward(EnqRun* run, EnqWindow* w) {
  int filled = 1;
  while (filled < w->per_page && ReadRow(run, w, 'N', &w->lines[static_cast<size_t>(filled)])) {
    ++filled;
  }
  w->last_line = filled - 1;
  w->current_line = 0;
  w->direction = 'N';
  w->end_reached = filled < w->per_page;
}

bool ReadFirstPage(EnqRun* run, EnqWindow* w, bool rebuild);

void FillBackward(EnqRun* run, EnqWindow* w) {
  // The row in hand is in line 0: it goes to the last line.
  const int last = w->per_page - 1;
  std::swap(w->lines[0], w->lines[static_cast<size_t>(last)]);
  int at = last;
  while (at > 0 && ReadRow(run, w, 'P', &w->lines[static_cast<size_t>(at - 1)])) --at;
  if (at > 0) {
    ReadFirstPage(run, w, false);
    return;
  }
  w->last_line = last;
  w->current_line = 0;
  w->direction = 'P';
  w->end_reached = false;
}

bool ReadFirstPage(EnqRun* run, EnqWindow* w, bool rebuild) {
  w->last_line = -1;
  w->current_line = -1;
  if (rebuild) {
    w->range_ok = BuildRange(run, w);
    if (w->range_ok && w->sorted && w->table->unique_key >= 0) {
      w->sorted = true;
      if (!BuildSortList(run, w)) w->sorted = false;
    }
  }
  if (!w->range_ok) return false;
  if (!ReadRow(run, w, w->accepting ? 'Z' : 'F', &w->lines[0])) return false;
  FillForward(run, w);
  return true;
}

// ---------------------------------------------------------------------------
// Showing

void PutWithAttr(const std::string& form, const std::string& field, int element,
                 const std::string& text, int attr) {
  const int old = fw::chattr(attr);
  fw::putarray(form.c_str(), field.c_str(), element, text.c_str());
  fw::chattr(old);
}

void DrawLine(EnqWindow* w, int line) {
  const fw::DbDescription& d = *w->table->description;
  const char* row = w->lines[static_cast<size_t>(line)].row.data();
  for (const fw::DbColumn& c : d.columns) {
    if (c.length > 200) continue;
    const std::string field = w->F("D", c.name.c_str());
    if (d.name == "sop_audit") {
      // The value columns are drawn only on the rows of their own type.
      static const char* kValueColumns[] = {"character_value", "integer_value", "double_value",
                                            "date_value", "ddmmyy_value"};
      bool value_column = false;
      for (const char* v : kValueColumns) value_column = value_column || c.name == v;
      if (value_column) {
        const fw::DbColumn* type = nullptr;
        if (find_column(d, "data_type", &type, nullptr) &&
            std::atoi(EntryText(*type, row).c_str()) != c.type) {
          continue;
        }
      }
    }
    std::string text = EntryText(c, row, kShownDecimals);
    if (text.empty()) fw::putarray(w->current_form.c_str(), field.c_str(), line + 1, ".");
    fw::putarray(w->current_form.c_str(), field.c_str(), line + 1, text.c_str());
  }
}

void ClearLine(EnqWindow* w, int line) {
  for (const fw::DbColumn& c : w->table->description->columns) {
    fw::putarray(w->current_form.c_str(), w->F("D", c.name.c_str()).c_str(), line + 1, "");
  }
}

bool IsActiveWindow(EnqRun* run, const EnqWindow& w) {
  return (w.main && w.sequence == run->paging) || !w.main;
}

void MarkCurrentLine(EnqRun* run, EnqWindow* w) {
  if (w->current_line < 0 || w->current_form.empty()) return;
  const fw::DbColumn* array = nullptr;
  if (!find_column(*w->table->description, w->array_column.c_str(), &array, nullptr)) return;
  const int attr = IsActiveWindow(run, *w) ? w->attr_line_active : w->attr_line_inactive;
  PutWithAttr(w->current_form, w->F("D", w->array_column.c_str()), w->current_line + 1,
              EntryText(*array, w->lines[static_cast<size_t>(w->current_line)].row.data()), attr);
}

void ShowPage(EnqRun* run, EnqWindow* w) {
  RemoveNotice(run);
  if (w->current_form.empty()) return;
  const std::string form = w->current_form;
  const std::string eof = w->F("D", "_END_OF_FILE");
  for (int i = 0; i < w->per_page; ++i) fw::putarray(form.c_str(), eof.c_str(), i + 1, "");
  if (!w->HasRows()) {
    fw::putfield(form.c_str(), w->F("D", "_KEY_NUMBER").c_str(), "", nullptr);
    for (int i = 0; i < w->per_page; ++i) ClearLine(w, i);
    fw::putarray(form.c_str(), eof.c_str(), 1, fw::fmsg(w->Msg("end_of_file"), nullptr));
    PutWithAttr(form, w->F("D", "_STATUS"), 1, fw::fmsg(w->Msg("enq_no_rows"), nullptr),
                IsActiveWindow(run, *w) ? w->attr_line_active : w->attr_line_inactive);
    return;
  }
  PutWithAttr(form, w->F("D", "_STATUS"), 1, "", w->status_attr);
  if (w->table->name == "sop_audit") {
    for (int i = 0; i < w->per_page; ++i) ClearLine(w, i);
  }
  const std::string number = std::to_string(w->key_number);
  fw::putfield(form.c_str(), w->F("D", "_KEY_NUMBER").c_str(), number.c_str(), nullptr);
  for (int i = 0; i <= w->last_line; ++i) DrawLine(w, i);
  MarkCurrentLine(run, w);
  if (w->last_line + 1 < w->per_page) {
    ClearLine(w, w->last_line + 1);
    fw::putarray(form.c_str(), eof.c_str(), w->last_line + 2,
                 fw::fmsg(w->Msg("end_of_file"), nullptr));
  }
  for (int i = w->last_line + 2; i < w->per_page; ++i) ClearLine(w, i);
}

// Window status marks of the selection form ('S') or the browse form ('D').
void Mark(EnqRun* run, EnqWindow* w, char form_kind, bool active) {
  const std::string form = form_kind == 'S' ? w->select_form : w->current_form;
  if (form.empty()) return;
  const char kind[2] = {form_kind, '\0'};
  PutWithAttr(form, w->F(kind, "_TITLE"), 1,
              fw::fmsg(w->Msg(form_kind == 'S' ? "enq_sel_title" : "enq_title"), nullptr),
              active ? w->attr_title_active : w->attr_title_inactive);
  fw::putfield(form.c_str(), w->F(kind, "_ACTIVE").c_str(), active ? "*" : "", nullptr);
  if (form_kind == 'D') {
    if (!w->HasRows()) {
      PutWithAttr(form, w->F("D", "_STATUS"), 1, fw::fmsg(w->Msg("enq_no_rows"), nullptr),
                  active ? w->attr_line_active : w->attr_line_inactive);
    } else {
      MarkCurrentLine(run, w);
    }
  }
}

bool Pageable(const EnqWindow& w) {
  return !w.browse_form.empty() && w.opened && (w.HasRows() || w.call_type != ' ');
}

void SetPaging(EnqRun* run, EnqWindow* w) {
  if (EnqWindow* old = run->Paging()) {
    run->paging = 0;
    Mark(run, old, 'D', false);
  }
  run->paging = w != nullptr ? w->sequence : 0;
  if (w != nullptr) Mark(run, w, 'D', true);
}

// Opens `form` as the window's current browse form and saves the attribute
// its status field has, which the field gets back whenever the marks of an
// empty page leave it.
void OpenBrowseForm(EnqWindow* w, const std::string& form) {
  w->current_form = form;
  fw::openform(form.c_str());
  w->status_attr = std::max(0, fw::fieldattr(form.c_str(), w->F("D", "_STATUS").c_str(), 1));
}

bool OpenBrowse(EnqRun* run, EnqWindow* w) {
  w->opened = false;
  ReadFirstPage(run, w, true);
  if (!w->HasRows() && w->accepting && !run->call->no_rows_suppressed) {
    RemoveNotice(run);
    fw::fpopmsg("no_records", nullptr);
    run->direction = 'P';
    return false;
  }
  w->opened = true;
  if (!w->browse_form.empty()) {
    w->variant = 0;
    OpenBrowseForm(w, w->browse_form);
    ShowPage(run, w);
    if (Pageable(*w) && (run->paging == 0 || w->take_paging == 'Y')) {
      SetPaging(run, w);
    } else {
      Mark(run, w, 'D', false);
    }
  }
  RemoveNotice(run);
  return true;
}

// Refreshes the main windows after `w`, up to the window whose keys are taken,
// that follow its current line.
void RefreshDependents(EnqRun* run, EnqWindow* w) {
  if (!w->main) return;
  std::set<std::string> followed = {w->name};
  for (auto& x : run->windows) {
    if (!x->main || x->sequence <= w->sequence || x->sequence > run->loop_sequence) continue;
    bool depends = false;
    for (EnqColumn* c : x->columns) {
      if ((c->low_ref != nullptr && followed.count(c->low)) ||
          (c->high_ref != nullptr && followed.count(c->high))) {
        depends = true;
      }
    }
    if (!depends) continue;
    followed.insert(x->name);
    ReadFirstPage(run, x.get(), true);
    ShowPage(run, x.get());
    if (!x->current_form.empty()) Mark(run, x.get(), 'D', x->sequence == run->paging);
  }
}

void NextPage(EnqRun* run, EnqWindow* w) {
  if (w->last_line + 1 < w->per_page) {
    fw::fpopmsg(w->Msg("end_of_file"), nullptr);
    return;
  }
  Reposition(run, w, w->lines[static_cast<size_t>(w->last_line)]);
  EnqLine line;
  line.row.assign(w->lines[0].row.size(), '\0');
  if (!ReadRow(run, w, 'N', &line)) {
    w->direction = 'N';
    w->end_reached = true;
    RemoveNotice(run);
    fw::fpopmsg(w->Msg("end_of_file"), nullptr);
    return;
  }
  w->lines[0] = line;
  FillForward(run, w);
}

void PreviousPage(EnqRun* run, EnqWindow* w) {
  Reposition(run, w, w->lines[0]);
  EnqLine line;
  line.row.assign(w->lines[0].row.size(), '\0');
  if (!ReadRow(run, w, 'P', &line)) {
    w->direction = 'P';
    RemoveNotice(run);
    fw::fpopmsg(w->Msg("file_start"), nullptr);
    return;
  }
  w->lines[0] = line;
  FillBackward(run, w);
}

// F3, F6 and F7 on a window; true when the page changed.
bool TurnPage(EnqRun* run, EnqWindow* w, int key) {
  if (key == 3) {
    ReadFirstPage(run, w, false);
  } else if (key == 6) {
    NextPage(run, w);
  } else {
    PreviousPage(run, w);
  }
  ShowPage(run, w);
  return true;
}

void SwitchVariant(EnqRun* run, EnqWindow* w, bool forwards) {
  const int count = w->variants + 1;
  w->variant = (w->variant + (forwards ? 1 : count - 1)) % count;
  fw::closform(w->current_form.c_str());
  OpenBrowseForm(w, w->variant == 0 ? w->browse_form : w->browse_form + std::to_string(w->variant));
  ShowPage(run, w);
  Mark(run, w, 'D', true);
}

// Copies a value of the accepted row into a call's value buffer.
void ReturnValue(EnqWindow* w, const char* column_name, char* buffer) {
  if (buffer == nullptr) return;
  const char* row = w->CurrentRow();
  const fw::DbColumn* column = nullptr;
  std::string text;
  if (column_name[0] != '\0' &&
      find_column(*w->table->description, column_name, &column, nullptr)) {
    text = EntryText(*column, row);
  } else {
    text = RTrim(w->lines[static_cast<size_t>(w->current_line)].key);
  }
  std::snprintf(buffer, kEnqSelectionLength + 1, "%s", text.c_str());
}

int ChooseWindow(EnqRun* run, EnqWindow* asking, bool xref, std::string* name, std::string* table);
void CallWindow(EnqRun* run, EnqWindow* w);

void Call(EnqRun* run, EnqWindow* w) {
  if (w->call_type == 'E') {
    char name[21] = {};
    if (!w->call_name.empty()) {
      std::snprintf(name, sizeof name, "%s", w->call_name.c_str());
    } else if (!enq_choose(name, fw::fmsg("browse_enquiry_calls", nullptr), w->table_name.c_str(),
                           0, run->name.c_str())) {
      return;
    }
    Mark(run, w, 'D', false);
    EnqCall call{};
    std::snprintf(call.enquiry_name, sizeof call.enquiry_name, "%s", name);
    std::snprintf(call.table_name, sizeof call.table_name, "%s", w->table_name.c_str());
    call.caller_row = w->CurrentRow();
    call.mode = 'E';
    call.lock = -1;
    call.notice_kind = 1;
    enq_run(&call);
    fw::useform(w->current_form.c_str());
    Mark(run, w, 'D', true);
    return;
  }
  if (w->call_type == 'W') {
    std::string name = w->call_name;
    if (name.empty()) {
      std::string table;
      if (!ChooseWindow(run, w, false, &name, &table)) return;
    }
    EnqWindow* called = run->Window(name);
    if (called == nullptr) return;
    CallWindow(run, called);
    fw::useform(w->current_form.c_str());
    Mark(run, w, 'D', true);
  }
}

void CallWindow(EnqRun* run, EnqWindow* called) {
  EnqWindow* paging = run->Paging();
  ReadFirstPage(run, called, true);
  if (paging != nullptr) Mark(run, paging, 'D', false);
  called->opened = true;
  called->variant = 0;
  OpenBrowseForm(called, called->browse_form);
  ShowPage(run, called);
  Mark(run, called, 'D', true);
  for (;;) {
    const bool rows = called->HasRows();
    const char* paging_legend = rows ? "f3_f6_f7_a" : "";
    const char* variant_legend = rows && called->variants > 0 ? "left_right" : "";
    fw::fkeys(msg_join("1", paging_legend, nullptr), msg_join(variant_legend, nullptr), nullptr);
    fw::allowkey(1, 3, 6, 7, fw::kKeyLeft, fw::kKeyRight, 0);
    fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
    const int key = fw::getkey(1);
    fw::allowkey(0);
    if (key == 1) break;
    if ((key == 3 || key == 6 || key == 7) && rows) {
      TurnPage(run, called, key);
      Mark(run, called, 'D', true);
    } else if ((key == fw::kKeyLeft || key == fw::kKeyRight) && rows && called->variants > 0) {
      SwitchVariant(run, called, key == fw::kKeyRight);
    } else if (fw::input_ended()) {
      break;
    }
  }
  fw::closform(called->current_form.c_str());
  called->current_form.clear();
}

// The key loop of a browse window.
void enq_browse(EnqRun* run, EnqWindow* w) {
  run->loop_sequence = w->sequence;
  for (;;) {
    EnqWindow* p = run->Paging();
    const bool rows = p != nullptr && p->HasRows();
    const bool accept_row = rows && p->accepting;
    const bool accept_next = !accept_row && w->sequence < run->last_main;
    int table_number = -1;
    const bool history =
        rows && audit_on() && audit_table_check(p->table_name.c_str(), 0, &table_number, 0);
    bool other_pageable = false;
    for (auto& x : run->windows) {
      if (x->main && x->sequence <= w->sequence && x.get() != p && Pageable(*x)) {
        other_pageable = true;
      }
    }
    const bool call = p != nullptr && p->call_type != ' ' && p->call_type != '\0';
    const bool join = p != nullptr && !call && rows && syskey_yes("AUJOIN", "00");
    const char* accept_legend =
        accept_row ? "f9_accept" : (accept_next ? w->Msg("enq_accept") : "");
    const char* moving = rows ? (p->variants > 0 ? "up_down_left_right" : "up_down") : "";
    const char* f8 = call ? p->Msg("enq_detail") : (join ? "f8_join" : "");
    const char* line1 = msg_join("1", rows ? "f3_f6_f7_a" : "", accept_legend, nullptr);
    const char* line2 = msg_join(moving, other_pageable ? "f4_switch_paging" : "", f8, nullptr);
    const char* line3 =
        msg_join(history ? "f11_row_history" : "", rows ? "f12_all_columns" : "", nullptr);
    fw::fkeys(line1, line2, line3, nullptr);
    if (p == nullptr) {
      fw::allowkey(1, 9, 0);
    } else {
      fw::allowkey(1, 3, 4, 6, 7, 8, 9, 11, 12, fw::kKeyUp, fw::kKeyDown, fw::kKeyLeft,
                   fw::kKeyRight, 0);
    }
    fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
    const int key = fw::getkey(1);
    fw::allowkey(0);
    if (key == 1 || (fw::input_ended() && key != 9)) {
      run->direction = 'P';
      return;
    }
    if (p == nullptr && key != 9) continue;
    switch (key) {
      case 3:
      case 6:
      case 7:
        if (!rows) break;
        TurnPage(run, p, key);
        Mark(run, p, 'D', true);
        RefreshDependents(run, p);
        break;
      case fw::kKeyUp:
      case fw::kKeyDown: {
        if (!rows) break;
        const int count = p->last_line + 1;
        p->current_line = (p->current_line + (key == fw::kKeyDown ? 1 : count - 1)) % count;
        ShowPage(run, p);
        Mark(run, p, 'D', true);
        RefreshDependents(run, p);
        break;
      }
      case fw::kKeyLeft:
      case fw::kKeyRight:
        if (rows && p->variants > 0) SwitchVariant(run, p, key == fw::kKeyRight);
        break;
      case 9:
        if (accept_row) {
          EnqCall* c = run->call;
          if (c->accepted_row != nullptr) {
            std::memcpy(c->accepted_row, p->CurrentRow(),
                        static_cast<size_t>(p->table->description->reclen));
          }
          ReturnValue(p, c->return_column1, c->value1);
          ReturnValue(p, c->column2, c->value2);
          run->accepted = true;
          run->direction = 'P';
          return;
        }
        if (accept_next) {
          run->direction = 'N';
          return;
        }
        break;
      case 11:
        if (history) {
          int offset = 0;
          int length = 0;
          PrimaryKeyProperties(*p->table->description, &offset, &length, nullptr);
          const std::string key_text(p->CurrentRow() + offset, static_cast<size_t>(length));
          audit_row_history(*p->table->description, table_number, key_text.c_str(), 1, "N", "");
          fw::useform(p->current_form.c_str());
        }
        break;
      case 12:
        if (rows) {
          audit_show_row(*p->table->description, p->CurrentRow(), 1, "Y", "", "");
          fw::useform(p->current_form.c_str());
        }
        break;
      case 4:
        if (other_pageable) {
          std::vector<EnqWindow*> pageable;
          for (auto& x : run->windows) {
            if (x->main && x->sequence <= w->sequence && Pageable(*x)) pageable.push_back(x.get());
          }
          auto at = std::find(pageable.begin(), pageable.end(), p);
          EnqWindow* next =
              at == pageable.end() || at + 1 == pageable.end() ? pageable.front() : *(at + 1);
          SetPaging(run, next);
        }
        break;
      case 8:
        if (call) {
          Call(run, p);
        } else if (join) {
          Mark(run, p, 'D', false);
          ShowRelatedRows(*p->table->description, p->CurrentRow(), "", nullptr, "", "", 0);
          fw::useform(p->current_form.c_str());
          Mark(run, p, 'D', true);
        }
        break;
      default:
        break;
    }
  }
}

void ClearBrowseForm(EnqRun* run, EnqWindow* w) {
  (void)run;
  fw::putfield(w->current_form.c_str(), w->F("D", "_KEY_NUMBER").c_str(), "", nullptr);
  for (int i = 0; i < w->per_page; ++i) ClearLine(w, i);
  PutWithAttr(w->current_form, w->F("D", "_STATUS"), 1, fw::fmsg(w->Msg("enq_closed"), nullptr),
              w->status_attr);
}

void BrowsePart(EnqRun* run, EnqWindow* w) {
  const bool stop = !run->accepted && ((run->direction == 'N' && w->stop_advancing == 'Y') ||
                                       (run->direction == 'P' && w->stop_returning == 'Y') ||
                                       w->sequence == run->last_main);
  if (stop) {
    if (run->selection_active != nullptr) {
      Mark(run, run->selection_active, 'S', false);
      run->selection_active = nullptr;
    }
    if (EnqWindow* p = run->Paging()) Mark(run, p, 'D', true);
    enq_browse(run, w);
  }
  if (run->direction != 'P') return;
  if (run->paging == w->sequence) {
    EnqWindow* before = nullptr;
    for (auto& x : run->windows) {
      if (x->main && x->sequence < w->sequence && Pageable(*x)) before = x.get();
    }
    run->paging = before != nullptr ? before->sequence : 0;
    Mark(run, w, 'D', false);
    if (before != nullptr) Mark(run, before, 'D', true);
  }
  if (w->current_form.empty()) return;
  if (w->browse_back == 'Y') {
    fw::closform(w->current_form.c_str());
    w->current_form.clear();
    w->opened = false;
  } else {
    ClearBrowseForm(run, w);
    if (w->browse_back == 'S')
      fw::clearsub(w->current_form.c_str(), w->F("D", w->array_column.c_str()).c_str());
  }
}

// ---------------------------------------------------------------------------
// Selection

void ShowSelections(EnqWindow* w) {
  for (EnqColumn* c : w->columns) {
    std::string entry;
    if (!SelConvert(c->current, c->column->type, 'E', &entry)) entry = c->current;
    fw::putfield(w->select_form.c_str(), c->field.c_str(), entry.c_str(), nullptr);
  }
}

void ClearSelections(EnqRun* run, EnqWindow* w) {
  for (EnqColumn* c : w->columns)
    fw::putfield(w->select_form.c_str(), c->field.c_str(), "", nullptr);
  Mark(run, w, 'S', false);
}

// Runs lookup `n` of column `c`.
void RunLookup(EnqRun* run, EnqWindow* w, EnqColumn* c, int n) {
  const EnqColumn::Lookup& l = c->lookups[n];
  EnqCall call{};
  std::snprintf(call.enquiry_name, sizeof call.enquiry_name, "%s", l.enquiry.c_str());
  call.mode = 'E';
  call.lock = -1;
  call.notice_kind = 2;
  std::snprintf(call.return_table, sizeof call.return_table, "%s", l.return_table.c_str());
  std::snprintf(call.position_column1, sizeof call.position_column1, "%s", l.position.c_str());
  std::snprintf(call.return_column1, sizeof call.return_column1, "%s", l.return_column.c_str());
  call.value1 = c->entered;
  EnqColumn* target = l.target.empty() ? nullptr : ColumnOf(run, w->name, l.target);
  if (target != nullptr) {
    std::snprintf(call.column2, sizeof call.column2, "%s", l.value2_column.c_str());
    call.value2 = target->entered;
  }
  enq_run(&call);
}

// Chooses between the two lookups of a column: 0, 1, or -1 for none.
int ChooseLookup(const EnqColumn& c) {
  std::string lines[2];
  for (int i = 0; i < 2; ++i) {
    lines[i] = fw::fmsg((c.lookups[i].enquiry.substr(0, 18) + "B").c_str(), nullptr);
  }
  bool restored = false;
  if (fw::openform("choose_browse") != 0) {
    fw::saveapp();
    fw::setapp("ce", "enquiry");
    restored = true;
    fw::openform("choose_browse");
  }
  char first[81] = {};
  char second[81] = {};
  std::snprintf(first, sizeof first, "%s", lines[0].c_str());
  std::snprintf(second, sizeof second, "%s", lines[1].c_str());
  fw::clear_declarations();
  fw::AccessScreen(fw::kAccessDisplay, "choose_browse", nullptr, 1, "name", 1, 0, first, 0, 0);
  fw::AccessScreen(fw::kAccessDisplay, "choose_browse", nullptr, 2, "name", 2, 0, second, 0, 0);
  fw::fkeys(msg_join("1", "f9_accept", nullptr), nullptr);
  fw::allowkey(1, 9, 0);
  fw::WRecordSourceLocation("MENU", __FILE__, __LINE__);
  const int key = fw::menu(2, 1, 0);
  const int line = fw::Getfieldnum();
  fw::allowkey(0);
  fw::closform("choose_browse");
  if (restored) fw::restapp();
  if (key != 9) return -1;
  return line == 2 ? 1 : 0;
}

// F3 on a selection field: the cross-reference help.
void XrefHelp(EnqRun* run, EnqWindow* w, EnqColumn* c) {
  std::string text = Trim(c->entered);
  if (text == "P.") text = "P";
  std::string table;
  if (text == "P" && !run->related_table.empty()) {
    table = run->related_table;
  } else {
    std::string name;
    if (!ChooseWindow(run, w, true, &name, &table)) return;
    text = name;
  }
  text = Trim(text) + ".";
  char column[fw::kDictNameLength + 1] = {};
  std::snprintf(column, sizeof column, "%s", c->name.c_str());
  if (BrowseColumns(column, table.c_str())) text += column;
  std::snprintf(c->entered, sizeof c->entered, "%s", text.c_str());
}

char SelectionStep(EnqRun* run, EnqWindow* w) {
  if (EnqWindow* p = run->Paging()) Mark(run, p, 'D', false);
  Mark(run, w, 'S', true);
  for (EnqColumn* c : w->columns) {
    std::string entry;
    if (!SelConvert(c->current, c->column->type, 'E', &entry)) fw::aborterr("error 10");
    std::snprintf(c->entered, sizeof c->entered, "%s", entry.c_str());
  }
  int start = 1;
  for (;;) {
    fw::useform(w->select_form.c_str());
    fw::clear_declarations();
    int n = 0;
    bool lookups = w->has_key_field;
    for (EnqColumn* c : w->columns) {
      fw::usefield(++n, c->field.c_str(), 0, c->entered, "S78");
      lookups = lookups || !c->lookups[0].enquiry.empty();
    }
    const int key_field = w->has_key_field ? ++n : 0;
    if (key_field) {
      fw::usefield(key_field, w->F("S", "_KEY_NUMBER").c_str(), 0, w->key_number_text, "S1");
    }
    const bool xref = w->xref_help == 'Y';
    fw::fkeys(
        msg_join("1", lookups ? "2" : "", xref ? "f3_browse_xrefs" : "", "f9_accept", nullptr),
        nullptr);
    if (lookups && xref) {
      fw::allowkey(1, 2, 3, 9, 0);
    } else if (lookups) {
      fw::allowkey(1, 2, 9, 0);
    } else if (xref) {
      fw::allowkey(1, 3, 9, 0);
    } else {
      fw::allowkey(1, 9, 0);
    }
    fw::WRecordSourceLocation("GET", __FILE__, __LINE__);
    const int key = fw::get(n, std::clamp(start, 1, std::max(n, 1)), 0);
    fw::allowkey(0);
    const int at = fw::Getfieldnum();
    start = at;
    EnqColumn* c = at >= 1 && at <= static_cast<int>(w->columns.size())
                       ? w->columns[static_cast<size_t>(at - 1)]
                       : nullptr;
    if (key == 1 || (fw::input_ended() && key != 9)) {
      Mark(run, w, 'S', false);
      return 'P';
    }
    if (key == 2) {
      if (key_field != 0 && at == key_field) {
        char number[5] = {};
        if (BrowseKeys(number, w->table_name.c_str(), nullptr)) {
          const int k = std::atoi(number);
          if (k >= 1 && k <= 9) w->key_number_text[0] = static_cast<char>('0' + k);
        }
      } else if (c != nullptr) {
        if (c->lookups[0].enquiry.empty()) {
          fw::fpopmsg("no_browse", nullptr);
        } else {
          const int which = c->lookups[1].enquiry.empty() ? 0 : ChooseLookup(*c);
          if (which >= 0) RunLookup(run, w, c, which);
        }
      }
      continue;
    }
    if (key == 3) {
      if (c != nullptr) XrefHelp(run, w, c);
      continue;
    }
    if (key != 9) continue;
    const int keys = static_cast<int>(w->table->description->keys.size());
    const int number = std::isdigit(static_cast<unsigned char>(w->key_number_text[0]))
                           ? w->key_number_text[0] - '0'
                           : -1;
    if (number < 0 || number > keys || w->key_number_text[1] != '\0') {
      fw::fpopmsg("keyno_missing", w->key_number_text, w->table_name.c_str(), nullptr);
      start = key_field != 0 ? key_field : 1;
      continue;
    }
    // The columns are checked on copies: a refused F9 leaves every column's
    // bounds as last accepted, which is what the window reads by until then.
    bool ok = true;
    std::vector<std::string> converted(w->columns.size());
    std::vector<EnqColumn> trials;
    trials.reserve(w->columns.size());
    for (size_t i = 0; ok && i < w->columns.size(); ++i) {
      EnqColumn* x = w->columns[i];
      trials.push_back(*x);
      EnqColumn& trial = trials.back();
      if (!SelConvert(x->entered, x->column->type, 'I', &converted[i])) {
        ok = false;
      } else if (run->call->mode != 'S' && !SelectionCheck(run, &trial, converted[i], w->level)) {
        ok = false;
      } else if (run->call->mode == 'S' &&
                 !SelectionCheck(run, &trial, converted[i], w->level, false)) {
        // Any typed selection is taken: one that does not check is used as
        // plain values.
        const size_t colon = converted[i].find(':');
        trial.low = Trim(converted[i].substr(0, colon));
        trial.high = colon == std::string::npos ? trial.low : Trim(converted[i].substr(colon + 1));
        trial.low_ref = nullptr;
        trial.high_ref = nullptr;
      }
      if (!ok) start = static_cast<int>(i) + 1;
    }
    if (!ok) continue;
    for (size_t i = 0; i < w->columns.size(); ++i) {
      EnqColumn* x = w->columns[i];
      x->low = trials[i].low;
      x->high = trials[i].high;
      x->low_ref = trials[i].low_ref;
      x->high_ref = trials[i].high_ref;
      x->current = converted[i];
    }
    return 'N';
  }
}

void SelectionPart(EnqRun* run, EnqWindow* w) {
  const bool ask = !run->accepted && w->sel_enterable &&
                   ((run->direction == 'N' && w->ask_advancing == 'Y') ||
                    (run->direction == 'P' && w->ask_returning == 'Y'));
  if (ask) {
    fw::openform(w->select_form.c_str());
    ShowSelections(w);
    run->direction = SelectionStep(run, w);
    if (run->direction == 'N') run->selection_active = w;
  } else if (run->direction == 'N') {
    fw::openform(w->select_form.c_str());
    ShowSelections(w);
    Mark(run, w, 'S', false);
  }
  const char action = run->direction == 'P' ? w->select_back : w->select_forward;
  if (action == 'Y') {
    fw::closform(w->select_form.c_str());
  } else if (action == 'S') {
    if (run->direction == 'P') ClearSelections(run, w);
    if (!w->anchor.empty()) fw::clearsub(w->select_form.c_str(), w->anchor.c_str());
  } else if (run->direction == 'P') {
    ClearSelections(run, w);
  }
  if (!(action != 'Y' && action != 'S' && run->direction == 'N')) {
    if (run->selection_active == w) run->selection_active = nullptr;
  }
}

EnqWindow* NextMain(EnqRun* run, EnqWindow* w, bool forwards) {
  EnqWindow* found = nullptr;
  for (auto& x : run->windows) {
    if (!x->main) continue;
    if (forwards && x->sequence > w->sequence &&
        (found == nullptr || x->sequence < found->sequence)) {
      found = x.get();
    }
    if (!forwards && x->sequence < w->sequence &&
        (found == nullptr || x->sequence > found->sequence)) {
      found = x.get();
    }
  }
  return found;
}

// The visit of the main windows.
int Visit(EnqRun* run) {
  run->direction = 'N';
  run->accepted = false;
  run->paging = 0;
  EnqWindow* w = nullptr;
  for (auto& x : run->windows) {
    if (x->main && (w == nullptr || x->sequence < w->sequence)) w = x.get();
  }
  if (w == nullptr) fw::aborterr("error 8");
  for (;;) {
    if (!w->select_form.empty()) SelectionPart(run, w);
    if (run->direction == 'N') OpenBrowse(run, w);
    if (run->direction == 'P') {
      EnqWindow* before = NextMain(run, w, false);
      if (before == nullptr) break;
      w = before;
    }
    if (w->opened && !w->browse_form.empty()) BrowsePart(run, w);
    if (run->direction == 'N') {
      EnqWindow* after = NextMain(run, w, true);
      if (after == nullptr) fw::aborterr("error 2");
      w = after;
    }
  }
  for (auto& x : run->windows) {
    if (!x->current_form.empty()) fw::closform(x->current_form.c_str());
    if (!x->select_form.empty()) fw::closform(x->select_form.c_str());
  }
  if (run->call->return_table[0] != '\0' && !run->accepted) return 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Choosing

struct ChooseState {
  std::string excluded, table;
  int include_unrelated = 0;
  std::string enquiry;
  int level = 0;
  bool xref = false;
  const EnqRun* run = nullptr;
};
ChooseState g_choose;

int EnquiryFilter(const char* row) {
  const std::string name = Field(row, 0, 20);
  const std::string related = Field(row, 93, 20);
  if (!g_choose.excluded.empty() && name == g_choose.excluded) return 0;
  if (related.empty()) return g_choose.include_unrelated != 0 ? 1 : 0;
  return g_choose.table.empty() || related == g_choose.table ? 1 : 0;
}

// The highest sequence among the windows that `w`'s selections name.
int XrefLevel(const EnqRun& run, const std::string& window) {
  int level = -1;
  for (const auto& [key, c] : run.columns) {
    if (c->window != window) continue;
    std::string text = c->current;
    const size_t colon = text.find(':');
    for (const std::string& side :
         {text.substr(0, colon),
          colon == std::string::npos ? std::string() : text.substr(colon + 1)}) {
      if (!IsReference(side)) continue;
      const std::string name = Trim(side.substr(0, side.find('.')));
      for (const auto& w : run.windows) {
        if (w->name == name) level = std::max(level, w->sequence);
      }
    }
  }
  return level;
}

int WindowFilter(const char* row) {
  if (Field(row, 0, 20) != g_choose.enquiry) return 0;
  const std::string sequence = Trim(std::string(row + 61, 3));
  if (g_choose.xref) {
    if (sequence.empty()) return 0;
    const int s = std::atoi(sequence.c_str());
    return s > 0 && (g_choose.level == 0 || s < g_choose.level) ? 1 : 0;
  }
  if (!sequence.empty() || Field(row, 173, 20).empty()) return 0;
  return XrefLevel(*g_choose.run, Field(row, 20, 20)) <= g_choose.level ? 1 : 0;
}

const char* WindowName(const char* row) {
  static std::string text;
  text = Field(row, 20, 20);
  return text.c_str();
}

int ChooseWindow(EnqRun* run, EnqWindow* asking, bool xref, std::string* name, std::string* table) {
  const int handle = file_handle(kWindows, 1);
  if (handle < 0) return 0;
  g_choose = ChooseState{};
  g_choose.enquiry = run->name;
  g_choose.xref = xref;
  g_choose.level = xref ? asking->level : asking->sequence;
  g_choose.run = run;
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-20.20s", run->name.c_str());
  std::vector<char> row(kWindowLength + 1, '\0');
  fw::BrFormat(1, fw::fmsg("window_name", nullptr), 'S', 20, 0, nullptr);
  fw::brfmtfld(1, WindowName);
  fw::BrFormat(2, fw::fmsg("table_name", nullptr), 'S', 20, 0, row.data() + 116);
  fw::BrFormat(3, fw::fmsg("description", nullptr), 'S', 50, 0, row.data() + 65);
  fw::BrTitle(fw::fmsg(xref ? "browse_window_xrefs" : "browse_window_calls", nullptr));
  fw::BrSelrec(WindowFilter);
  const std::string low = Padded(run->name, 20);
  const std::string high = low + fw::HighChar(21);
  fw::brrange(low.c_str(), high.c_str());
  const int pressed = fw::browse(3, handle, key, 41, 1, row.data(), kWindowLength);
  if (pressed != 9) return 0;
  *name = Field(row.data(), 20, 20);
  if (table != nullptr) *table = Field(row.data(), 116, 20);
  return 1;
}

}  // namespace

int enq_choose(char* name, const char* title, const char* table, int include_unrelated,
               const char* excluded) {
  const int handle = file_handle(kHeaders, 1);
  if (handle < 0) return 0;
  g_choose = ChooseState{};
  g_choose.excluded = excluded != nullptr ? excluded : "";
  g_choose.table = table != nullptr ? table : "";
  g_choose.include_unrelated = include_unrelated;
  std::vector<char> row(kHeaderLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  fw::BrFormat(1, fw::fmsg("enquiry_name", nullptr), 'S', 20, 0, row.data());
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 50, 0, row.data() + 21);
  fw::BrFormat(3, fw::fmsg("related_table", nullptr), 'S', 20, 0, row.data() + 93);
  fw::BrFormat(4, fw::fmsg("application", nullptr), 'S', 20, 0, row.data() + 72);
  if (title != nullptr) fw::BrTitle(title);
  fw::BrSelrec(EnquiryFilter);
  const int pressed = fw::browse(4, handle, key, 21, 1, row.data(), kHeaderLength);
  if (pressed != 9) return 0;
  std::snprintf(name, 21, "%s", Field(row.data(), 0, 20).c_str());
  return 1;
}

int enq_run(EnqCall* call) {
  const std::string name = Trim(std::string(call->enquiry_name, strnlen(call->enquiry_name, 20)));
  if (name.empty()) {
    fw::fpopmsg("enquiry_blank", nullptr);
    return 0;
  }
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", name.c_str());
  std::vector<char> header(kHeaderLength + 1, '\0');
  if (!file_read(kHeaders, 1, 'D', 1, key, call->lock ? 1 : 0, header.data(), 0)) {
    fw::fpopmsg(*fw::Geterrcode() == fw::kStatusRowLocked ? "enquiry_locked" : "enquiry_missing",
                name.c_str(), nullptr);
    return 0;
  }
  EnqRun run;
  run.call = call;
  run.name = name;
  run.application = Trim(Field(header.data(), 72, 20));
  run.related_table = Field(header.data(), 93, 20);
  if (!run.related_table.empty() && run.related_table != Trim(call->table_name)) {
    if (call->lock) file_unlock(kHeaders, 1);
    fw::fpopmsg("passed_wrong_table", name.c_str(), run.related_table.c_str(), nullptr);
    return 0;
  }
  AuditTraceHold hold;
  fw::saveapp();
  fw::setapp("ce", run.application.c_str());
  int result = enq_load(&run);
  if (result && call->mode != 'T') result = Visit(&run);
  RemoveNotice(&run);
  if (call->lock) file_unlock(kHeaders, 1);
  fw::fkeys(nullptr);
  fw::restapp();
  return result;
}

}  // namespace tp
