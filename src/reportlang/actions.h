// The grammar's section and structure actions (input and output
// declarations, name resolution through the scopes, `with` scopes, loop
// labels, placement checks, folding of negative constants) and the
// declaration actions (symbols, types and initial values of `define`,
// `dbdefine`, `parameter` and `record`).
#ifndef TP_REPORTLANG_ACTIONS_H_
#define TP_REPORTLANG_ACTIONS_H_

#include "reportlang/symtab.h"
#include "reportlang/tree.h"
#include "reportlang/types.h"

namespace tp::rsl {

// Event kinds of a printed output.
enum EventKind {
  EV_BEFORE_FIRST = 0,
  EV_PAGE_HEADER = 1,
  EV_BEFORE_GROUP = 2,
  EV_EVERY_ROW = 3,
  EV_AFTER_GROUP = 4,
  EV_AFTER_LAST = 5,
  EV_PAGE_TRAILER = 6
};

struct Routevent {
  Routevent* next;
  Node* group;         // group variable (before/after group)
  Node* body;          // statements; null for a prepared group event
  const char* form;
  const char* subform;
  void* loaded;        // the subform loaded for it at run time
  int trailer_rows;    // largest print row of a page-trailer event
  int header_count;    // row count of its `header of` statement
  int trailer_count;   // row count of its `trailer of` statement
};

struct Order {
  int direction;  // 0 increasing, 1 decreasing, 2 not stated
  Symbol* field;  // null ends the array
};

struct Rprint {
  int dest_kind;      // 0 file, 1 printer
  const char* name;   // file name or paper type
  const char* title;
  int margins[4];     // top, bottom, left, right; -1 when not given
  Order* order;
  Routevent* events[7];
  bool no_sort;
  bool force_sort;
};

struct OutputStruct {
  int kind;  // 0 printed report, 1 transfer file
  Symbol* record;
  Rprint* print;               // kind 0
  const char* transfer_name;   // kind 1
  OutputStruct* next;
};

// A from-list item: a table description (kind 0) or an outer group (kind 1).
struct FromItem {
  int kind;
  Symbol* table;
  const char* index;
  FromItem* group;  // outer group: its own items
  FromItem* next;
};

struct Rselect {
  Node* where;
  Node* order;
  FromItem* from;
};

struct InputStruct {
  int kind;  // 0 select, 1 transfer file, 2 interface file
  Symbol* record;
  Rselect* select;         // kind 0
  Symbol* transfer_table;  // kind 1
  const char* file_name;   // kind 2
  InputStruct* next;
};

// The compiled program taken from the compiler.
struct Program {
  InputStruct* inputs;
  OutputStruct* outputs;
  Node* statements;
};

// Sections.
void program_section_enter();
void program_section_leave();
void param_section_enter();
void param_section_leave();
bool in_param_section();
void set_program(Node* statements);
Program rsl_take_program();
InputStruct* input_list();
OutputStruct* output_list();

// Declarations.
Node* newvar_node(const char* name, Node* initialiser);
void dclvars(Node* list, int kind);
Type* dclrecord(Node* list);
void dcl_settype(Symbol* symbol, Type* type, Node* initialiser);
void dcl_init(Symbol* symbol, Node* initialiser);
Symbol* undot(Node* node);
int const_int(Node* node, int least);
int const_strlen(Node* node);
int varcount(Node* list);

// Names and checks.
Node* resolve_name(const char* name, bool global_only);
Node* where_check(Node* tree, const char* name);
Node* variable_ref(Node* name_ref);
Node* read_check(Node* node);
Node* output_stmt_check(Node* node);
Node* rows_check(Node* node);
Node* print_pos_check(Node* node);
Node* negate_const(Node* constant);
const char* file_name_check(const char* name);
void transfer_name_check(const char* name);
void scope_push(Node* variables);
void scope_pop(Node* variables);
void loop_push(const char* label);
void loop_pop();
int loop_count(const char* label, const char* word);

// Parameters: forms of the `parameter` sections, command-line values, the
// check and the asking of the parameters still without a value.
void buildform(const char* form, Node* list);
void params_ask();
Node* field_param(const char* name, Node* initialiser, Node* record);
void set_program_params(int count, char** arguments);
void params_check();
// Forgets the prompt entries and field parameters (a new run).
void parameters_reset();

// Inputs.
Node* input_record_declare(const char* name, Type* type);
void input_interface(Node* record, const char* file);
void input_transfer(Node* record, const char* file);
void input_select(Node* record, Node* where, Node* order);
void input_abandon();
void select_record(Node* select_list);
FromItem* from_table(const char* name, const char* index);
FromItem* from_append(FromItem* list, FromItem* item);
FromItem* from_outer(FromItem* items);
void where_enter();
void where_leave();
void order_start(int word);  // 0 none, 1 sort, 2 by, 3 is
void order_none();
void order_done();

// Outputs.
void output_start();
void output_abandon();
void output_record_declare(const char* name, Type* type);
void output_destination(int kind, const char* name, const char* title);
void output_margin(int which, int value);
void output_order_build(Node* order_list);
Node* event_start(int kind, Node* group);
void event_form(const char* form, const char* subform);
void output_event_add(Node* head, Node* statements);
void output_printed_done();
void output_transfer_done(const char* file);

void actions_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_ACTIONS_H_
