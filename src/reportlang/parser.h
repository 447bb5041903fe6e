// The parser's entry and its stack settings.
#ifndef TP_REPORTLANG_PARSER_H_
#define TP_REPORTLANG_PARSER_H_

#include <cstddef>

namespace tp::rsl {

// Makes the standard types and parses the pushed input. Returns 1 when the
// parse ended normally (errors it recovered from are counted), 0 when it gave
// up ("syntax error" has then been reported).
int rsl_parse();

// Grows the parser's stacks when full (called by the generated parser):
// the first call moves them off the initial arrays to YYSTACKSIZE entries
// (default 150), later calls grow by YYSTACKINC (unset: doubling; 0:
// "Parser stack overflow"). False, with the message reported, when they
// cannot grow: the parser then gives up.
bool rsl_yyoverflow(void** states, size_t state_size, void** values, size_t value_size,
                    void** locations, size_t location_size, long used, long* stacksize);

// Process-wide stack settings (tests reset them).
void parser_stack_settings_reset();

}  // namespace tp::rsl

#include "grammar.h"

void yyerror(YYLTYPE* location, const char* message);
int yyparse();

#endif  // TP_REPORTLANG_PARSER_H_
