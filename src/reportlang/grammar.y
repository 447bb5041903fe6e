/* The report language's grammar. The actions build the program tree and
   declare the report's names through the declaration and section actions. */

%code requires {
#include "reportlang/compile_errors.h"

namespace tp::rsl {
struct Node;
struct Type;
struct FromItem;
}
}

%code {
#include <cstring>

#include "reportlang/actions.h"
#include "reportlang/compile_errors.h"
#include "reportlang/lexer.h"
#include "reportlang/parser.h"
#include "reportlang/source_input.h"
#include "reportlang/symtab.h"
#include "reportlang/tree.h"
#include "reportlang/types.h"

using namespace tp::rsl;

/* Stack growth follows YYSTACKSIZE and YYSTACKINC (parser.cpp); the first
   call moves the stacks off the tiny initial arrays. When they cannot grow
   the parser gives up (its message has been reported). */
#define YYINITDEPTH 1
#define yyoverflow(msg, ss, ss_bytes, vs, vs_bytes, ls, ls_bytes, size)                 \
  do {                                                                                  \
    if (!rsl_yyoverflow((void**)(ss), sizeof(**(ss)), (void**)(vs), sizeof(**(vs)),    \
                        (void**)(ls), sizeof(**(ls)),                                   \
                        (long)((ss_bytes) / sizeof(**(ss))), (size)))                   \
      goto yyexhaustedlab;                                                              \
  } while (0)

/* A token's location is the input position at its end; a rule's is that of
   its last token (an empty rule takes the end of the token before it). While
   a rule's action runs, nodes and messages take the rule's location rather
   than the input position, which may already be past a token read ahead. */
#define YYLLOC_DEFAULT(Current, Rhs, N)                           \
  do {                                                            \
    (Current) = (N) ? YYRHSLOC(Rhs, N) : YYRHSLOC(Rhs, 0);        \
    parse_position_set(Current);                                  \
  } while (0)
}

%define api.pure full
%locations
%define api.location.type {tp::rsl::SrcPos}
%initial-action { @$ = src_input_pos(); }
/* One shift/reduce conflict, resolved as shift: right after `program`, an
   error token may start the section's own error alternative (shift) or a
   statement `error` after an empty statement list (reduce). The section's
   alternative skips to `end program`; once a statement list exists the
   statement alternative recovers. */
%expect 1

%union {
  tp::rsl::Node* node;
  const char* text;
  int num;
  tp::rsl::Type* type;
  tp::rsl::FromItem* from;
}

%token K_AFTER 257 K_ELSE 258 K_HEADER 259 K_MARGIN 260 K_OUTPUT 261 K_SUBFORM 262
%token K_AND 263 K_ELSIF 264 K_IF 265 K_MONEY 266 K_PAGE 267 K_TITLE 268 K_BEFORE 269
%token K_END 270 K_INDEX 271 K_NEED 272 K_PRINT 273 K_TODAY 274 K_BOTTOM 275 K_INPUT 276
%token K_NEWPAGE 277 K_RECORD 278 K_TOP 279 K_BY 280 K_EVERY 281 K_INTEGER 282 K_NOT 283
%token K_RETAIN 284 K_TRAILER 285 K_CHAR 286 K_EXIT 287 K_INTERFACE 288 K_NULL 289
%token K_RIGHT 290 K_TRANSFER 291 K_CLIPPED 292 K_FILE 293 K_IS 294 K_OF 295 K_ROW 296
%token K_USING 297 K_COLUMN 298 K_FIRST 299 K_LAST 300 K_OLD 301 K_WHERE 303
%token K_CONTINUE 304 K_FLOAT 305 K_LEFT 306 K_ON 307 K_SELECT 308 K_NOW 309 K_DATE 310
%token K_FROM 311 K_OR 313 K_DEFINE 315 K_GROUP 316 K_LIKE 317 K_ORDER 318 K_SPACE 319
%token K_SORT 320 K_WHILE 321 K_TO 322 K_PROGRAM 323 K_INCREASING 324 K_DECREASING 325
%token K_PRINTER 326 K_PARAMETER 327 K_DBDEFINE 328 K_CONSTANT 329 K_READ 330 K_WRITE 331
%token K_WITH 332 K_REPEAT 333 K_LOOP 334 K_FORM 335 K_OUTER 336 K_FIELD 337
%token K_INCLUDE 338 K_CALL 339 K_TIME 340 K_DURATION 341 K_UNIT 342
%token <text> IDENT 343 TEXTCONST 344
%token <num> INTCONST 345
%token <text> FLOATCONST 346
%token ASSIGN 347 LE_OP 348 GE_OP 349 NE_OP 350

/* Loosest first. ARGPREC makes a comma after an argument separate arguments
   (elsewhere it concatenates). */
%precedence ASSIGN
%left K_OR
%left K_AND
%nonassoc '<' LE_OP '=' NE_OP GE_OP '>'
%precedence K_IS
%left K_USING
%left ','
%precedence ARGPREC
%precedence K_SPACE K_CLIPPED
%left '+' '-'
%left '*' '/' '%'
%precedence UMINUS K_NOT
%precedence '['

%type <node> decl_list decl name_list opt_init initialiser arg_list expr variable name_ref
%type <node> opt_args constant signed_const var_list param_list param_decl statements
%type <node> statement print_pos opt_row pos_value opt_column opt_dest else_part
%type <node> select_list select_item opt_where opt_order order_list order_item event_head
%type <node> input_record
%type <text> form_name file_name opt_paper opt_title loop_ref opt_index param_form
%type <num> opt_minus opt_constant
%type <type> opt_type type_spec scalar_type
%type <from> from_list from_item outer_item table_ref

%%

report
  : %empty
  | report K_DEFINE decl_list { dclvars($3, V_VAR); }
  | report K_DBDEFINE decl_list { dclvars($3, V_TABLE); }
  | report K_PARAMETER param_form param_list { buildform($3, $4); param_section_leave(); }
  | report K_PROGRAM program_start error end_program { yyerrok; program_section_leave(); }
  | report K_PROGRAM program_start statements end_program {
      set_program($4);
      program_section_leave();
    }
  | report K_OUTPUT error end_output { yyerrok; output_abandon(); }
  | report K_INPUT error end_input { yyerrok; input_abandon(); }
  | report K_DEFINE error { yyerrok; }
  | report K_INPUT input_decl end_input
  | report K_OUTPUT output_start output_decl end_output
  | report error
  ;

decl_list
  : decl_list ',' decl { $$ = tree_node2(O_LIST, $1, $3); }
  | decl
  ;

decl
  : name_list opt_constant opt_type {
      $$ = tree_node2($2 ? O_CONDEC : O_VARDEC, $1, tree_typenode($3));
    }
  ;

name_list
  : IDENT opt_init { $$ = newvar_node($1, $2); }
  | name_list IDENT opt_init { $$ = tree_node2(O_LIST, $1, newvar_node($2, $3)); }
  ;

opt_init
  : %empty { $$ = nullptr; }
  | ASSIGN initialiser { $$ = $2; }
  ;

initialiser
  : IDENT '(' arg_list ')' { $$ = tree_call($1, $3, 0); }
  | signed_const
  ;

arg_list
  : arg_list ',' expr { $$ = tree_node2(O_LIST, $1, $3); }
  | expr %prec ARGPREC
  ;

expr
  : variable ASSIGN expr { $$ = tree_node2(O_ASSIGN, $1, $3); }
  | variable
  | expr K_USING expr { $$ = tree_node2(O_USING, $1, $3); }
  | expr '+' expr { $$ = tree_node2(O_ADD, $1, $3); }
  | expr '-' expr { $$ = tree_node2(O_SUB, $1, $3); }
  | expr '*' expr { $$ = tree_node2(O_MUL, $1, $3); }
  | expr '/' expr { $$ = tree_node2(O_DIV, $1, $3); }
  | expr '%' expr { $$ = tree_node2(O_REM, $1, $3); }
  | expr ',' expr { $$ = tree_node2(O_CAT, $1, $3); }
  | expr '<' expr { $$ = tree_node2(O_LT, $1, $3); }
  | expr LE_OP expr { $$ = tree_node2(O_LE, $1, $3); }
  | expr '=' expr { $$ = tree_node2(O_EQ, $1, $3); }
  | expr NE_OP expr { $$ = tree_node2(O_NE, $1, $3); }
  | expr GE_OP expr { $$ = tree_node2(O_GE, $1, $3); }
  | expr '>' expr { $$ = tree_node2(O_GT, $1, $3); }
  | expr K_AND expr { $$ = tree_node2(O_AND, $1, $3); }
  | expr K_OR expr { $$ = tree_node2(O_OR, $1, $3); }
  | '-' expr %prec UMINUS { $$ = tree_node2(O_NEG, $2, nullptr); }
  | K_NOT expr { $$ = tree_node2(O_NOT, $2, nullptr); }
  | '(' expr ')' { $$ = $2; }
  | IDENT '(' opt_args ')' { $$ = tree_call($1, $3, 0); }
  | expr K_IS K_NOT K_NULL %prec K_IS {
      $$ = tree_node2(O_NOT, tree_node2(O_ISNULL, $1, nullptr), nullptr);
    }
  | expr K_IS K_NULL %prec K_IS { $$ = tree_node2(O_ISNULL, $1, nullptr); }
  | K_READ variable { $$ = read_check(tree_node2(O_READ, $2, nullptr)); }
  | expr '[' expr ':' expr ']' {
      $$ = tree_node2(O_SLICE, $1, tree_node2(O_PASTE, $3, $5));
    }
  | K_OLD variable { $$ = tree_node2(O_OLD, $2, nullptr); }
  | expr K_SPACE { $$ = tree_node2(O_SPACE, $1, nullptr); }
  | expr K_CLIPPED { $$ = tree_node2(O_CLIP, $1, nullptr); }
  | constant
  ;

variable
  : name_ref { $$ = variable_ref($1); }
  ;

name_ref
  : name_ref '.' IDENT { $$ = tree_node2(O_DOT, $1, tree_strconst($3)); }
  | ':' ':' IDENT { $$ = where_check(resolve_name($3, true), $3); }
  | IDENT { $$ = where_check(resolve_name($1, false), $1); }
  ;

opt_args
  : %empty { $$ = nullptr; }
  | arg_list
  ;

constant
  : K_NULL { $$ = tree_node(O_NULL); }
  | K_NOW { $$ = tree_node(O_NOW); }
  | K_TODAY { $$ = tree_node(O_TODAY); }
  | TEXTCONST { $$ = tree_strconst($1); }
  | FLOATCONST { $$ = tree_strconst($1); }
  | INTCONST { $$ = tree_intconst($1); }
  ;

signed_const
  : opt_minus constant { $$ = $1 ? negate_const($2) : $2; }
  ;

opt_minus
  : %empty { $$ = 0; }
  | '-' { $$ = 1; }
  ;

opt_constant
  : %empty { $$ = 0; }
  | K_CONSTANT { $$ = 1; }
  ;

opt_type
  : %empty { $$ = nullptr; }
  | type_spec
  ;

type_spec
  : K_RECORD K_LIKE K_GROUP '(' var_list ')' { $$ = mklikegroup($5); }
  | K_RECORD K_LIKE variable { $$ = type_like($3, true); }
  | K_RECORD decl_list opt_comma end_record { $$ = dclrecord($2); }
  | K_LIKE variable { $$ = type_like($2, false); }
  | scalar_type
  ;

var_list
  : var_list ',' variable { $$ = tree_node2(O_LIST, $1, $3); }
  | variable
  ;

opt_comma
  : %empty
  | ','
  ;

end_record
  : K_END K_RECORD
  ;

scalar_type
  : K_CHAR { rsl_cerror("must specify size of string"); $$ = ty_defstr(); }
  | K_UNIT { $$ = ty_unit(); }
  | K_DURATION { $$ = ty_dur(); }
  | K_TIME { $$ = ty_time(); }
  | K_MONEY { $$ = ty_money(); }
  | K_DATE { $$ = ty_date(); }
  | K_CHAR '(' constant ')' { $$ = type_string(const_strlen($3)); }
  | K_FLOAT { $$ = ty_float(); }
  | K_INTEGER { $$ = ty_int(); }
  ;

param_form
  : %empty { param_section_enter(); $$ = nullptr; }
  | K_FORM form_name { param_section_enter(); $$ = $2; }
  ;

form_name
  : IDENT
  | TEXTCONST
  ;

param_list
  : param_list ',' param_decl { $$ = tree_node2(O_LIST, $1, $3); }
  | param_decl
  ;

param_decl
  : IDENT opt_init K_FIELD K_OF variable { $$ = field_param($1, $2, $5); }
  | decl { dclvars($1, V_PROGPAR); $$ = $1; }
  ;

program_start
  : %empty { program_section_enter(); }
  ;

end_program
  : K_END K_PROGRAM
  ;

statements
  : %empty { $$ = nullptr; }
  | statements statement { $$ = $1 ? tree_node2(O_LIST, $1, $2) : $2; }
  ;

statement
  : variable ASSIGN expr { $$ = tree_node2(O_ASSIGN, $1, $3); }
  | K_PRINT print_pos expr { $$ = tree_node2(O_PRINT, $2, $3); }
  | error { $$ = tree_node(O_PLASTIC); }
  | K_NEWPAGE { $$ = output_stmt_check(tree_node(O_NEWPAGE)); }
  | K_NEED expr K_ROW { $$ = output_stmt_check(tree_node2(O_NEED, $2, nullptr)); }
  | K_RETAIN expr K_ROW { $$ = output_stmt_check(tree_node2(O_RETAIN, $2, nullptr)); }
  | K_TRAILER K_OF expr K_ROW {
      $$ = rows_check(output_stmt_check(tree_node2(O_TRAILER, $3, nullptr)));
    }
  | K_HEADER K_OF expr K_ROW {
      $$ = rows_check(output_stmt_check(tree_node2(O_HEADER, $3, nullptr)));
    }
  | K_WRITE variable opt_dest { $$ = tree_node2(O_WRITE, $2, $3); }
  | K_WITH var_list { scope_push($2); } statements end_with {
      scope_pop($2);
      $$ = $4;
    }
  | K_CONTINUE loop_ref {
      $$ = tree_node(O_CONTINUE);
      $$->ival = loop_count($2, "continue");
    }
  | K_EXIT loop_ref {
      $$ = tree_node(O_EXIT);
      $$->ival = loop_count($2, "exit");
    }
  | opt_label K_REPEAT statements end_repeat {
      $$ = tree_node2(O_WHILE, tree_intconst(1), $3);
      loop_pop();
    }
  | opt_label K_WHILE expr statements end_while {
      $$ = tree_node2(O_WHILE, $3, $4);
      loop_pop();
    }
  | K_IF expr statements else_part end_if {
      $$ = tree_node2(O_IF, $2, tree_node2(O_THENELSE, $3, $4));
    }
  | K_CALL IDENT '(' opt_args ')' { $$ = tree_call($2, $4, 1); }
  ;

print_pos
  : K_FIELD form_name { $$ = tree_node2(O_FIELD, tree_strconst($2), nullptr); }
  | opt_row opt_column { $$ = print_pos_check(tree_node2(O_ROWCOL, $1, $2)); }
  ;

opt_row
  : %empty { $$ = nullptr; }
  | K_ROW '(' expr ')' { $$ = $3; }
  | K_ROW pos_value { $$ = $2; }
  ;

pos_value
  : constant
  | variable
  ;

opt_column
  : %empty { $$ = nullptr; }
  | K_COLUMN '(' expr ')' { $$ = $3; }
  | K_COLUMN pos_value { $$ = $2; }
  ;

opt_dest
  : %empty { $$ = tree_node2(O_PAPER, nullptr, nullptr); }
  | K_TO K_FILE file_name { $$ = tree_node2(O_PAPER, tree_strconst($3), nullptr); }
  | K_TO K_PRINTER opt_paper opt_title {
      $$ = tree_node2(O_PAPER, $3 ? tree_strconst($3) : nullptr,
                      $4 ? tree_strconst($4) : nullptr);
    }
  ;

file_name
  : TEXTCONST { $$ = file_name_check($1); }
  | IDENT { $$ = file_name_check($1); }
  ;

opt_paper
  : %empty { $$ = nullptr; }
  | TEXTCONST
  ;

opt_title
  : %empty { $$ = nullptr; }
  | K_TITLE TEXTCONST { $$ = $2; }
  ;

end_with
  : K_END K_WITH
  ;

loop_ref
  : K_LOOP { $$ = nullptr; }
  | IDENT
  ;

opt_label
  : %empty { loop_push(nullptr); }
  | IDENT ':' { loop_push($1); }
  ;

end_repeat
  : K_END K_REPEAT
  ;

end_while
  : K_END K_WHILE
  ;

else_part
  : K_ELSE statements { $$ = $2; }
  | %empty { $$ = nullptr; }
  | K_ELSIF expr statements else_part {
      $$ = tree_node2(O_IF, $2, tree_node2(O_THENELSE, $3, $4));
    }
  ;

end_if
  : K_END K_IF
  ;

end_output
  : K_END K_OUTPUT
  ;

end_input
  : K_END K_INPUT
  ;

input_decl
  : input_record K_INTERFACE K_FILE file_name { input_interface($1, $4); }
  | input_record K_TRANSFER K_FILE file_name { input_transfer($1, $4); }
  | input_record K_SELECT select_from opt_where opt_order { input_select($1, $4, $5); }
  ;

input_record
  : IDENT opt_type { $$ = input_record_declare($1, $2); }
  ;

select_from
  : select_list K_FROM from_list { select_record($1); }
  ;

select_list
  : select_list ',' select_item { $$ = tree_node2(O_LIST, $1, $3); }
  | select_item
  ;

select_item
  : select_item '.' IDENT { $$ = tree_node2(O_DOT, $1, tree_strconst($3)); }
  | IDENT { $$ = tree_strconst($1); }
  ;

from_list
  : from_list ',' from_item { $$ = from_append($1, $3); }
  | table_ref
  ;

from_item
  : K_OUTER outer_item { $$ = from_outer($2); }
  | table_ref
  ;

outer_item
  : '(' from_list ')' { $$ = $2; }
  | table_ref
  ;

table_ref
  : IDENT opt_index { $$ = from_table($1, $2); }
  ;

opt_index
  : %empty { $$ = nullptr; }
  | K_INDEX IDENT { $$ = $2; }
  ;

opt_where
  : K_WHERE where_start expr { where_leave(); $$ = $3; }
  | %empty { $$ = nullptr; }
  | K_WHERE error { where_leave(); $$ = nullptr; }
  ;

where_start
  : %empty { where_enter(); }
  ;

opt_order
  : %empty { order_none(); $$ = nullptr; }
  | K_ORDER order_kind order_list opt_comma { order_done(); $$ = $3; }
  ;

order_kind
  : %empty { order_start(0); }
  | K_SORT { order_start(1); }
  | K_BY { order_start(2); }
  | K_IS { order_start(3); }
  ;

order_list
  : order_list ',' order_item { $$ = tree_node2(O_LIST, $1, $3); }
  | order_item
  ;

order_item
  : variable K_DECREASING { $$ = tree_node2(O_ORDERDOWN, $1, nullptr); }
  | variable K_INCREASING { $$ = tree_node2(O_ORDERUP, $1, nullptr); }
  | variable
  ;

output_start
  : %empty { output_start(); }
  ;

output_decl
  : output_record K_TO destination margins output_order events { output_printed_done(); }
  | output_record K_TRANSFER K_FILE file_name { output_transfer_done($4); }
  ;

output_record
  : IDENT type_spec { output_record_declare($1, $2); }
  ;

destination
  : K_FILE file_name { output_destination(0, $2, nullptr); }
  | K_PRINTER opt_paper opt_title { output_destination(1, $2, $3); }
  ;

margins
  : margins K_BOTTOM K_MARGIN constant { output_margin(1, const_int($4, 0)); }
  | margins K_TOP K_MARGIN constant { output_margin(0, const_int($4, 0)); }
  | margins K_RIGHT K_MARGIN constant { output_margin(3, const_int($4, 0)); }
  | margins K_LEFT K_MARGIN constant { output_margin(2, const_int($4, 0)); }
  | %empty
  ;

output_order
  : opt_order { output_order_build($1); }
  ;

events
  : events event_head opt_form statements { output_event_add($2, $4); }
  | %empty
  ;

event_head
  : K_AFTER K_GROUP K_OF variable { $$ = event_start(4, $4); }
  | K_BEFORE K_GROUP K_OF variable { $$ = event_start(2, $4); }
  | K_AFTER K_LAST K_ROW { $$ = event_start(5, nullptr); }
  | K_ON K_EVERY K_ROW { $$ = event_start(3, nullptr); }
  | K_PAGE K_TRAILER { $$ = event_start(6, nullptr); }
  | K_PAGE K_HEADER { $$ = event_start(1, nullptr); }
  | K_BEFORE K_FIRST K_ROW { $$ = event_start(0, nullptr); }
  ;

opt_form
  : %empty { event_form(nullptr, nullptr); }
  | K_FORM TEXTCONST K_SUBFORM TEXTCONST { event_form($2, $4); }
  ;

%%

void yyerror(YYLTYPE*, const char* message) {
  // Stack exhaustion has been reported where the stacks failed to grow.
  if (std::strcmp(message, "memory exhausted") == 0) return;
  // At the token that does not fit, the one just read.
  parse_position_clear();
  rsl_cerror("Syntax error");
}
