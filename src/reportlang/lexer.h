// The lexical analyser: characters of the source input into the parser's
// tokens (keywords, identifiers, constants, operators), skipping white space
// and comments and carrying out `include` itself.
#ifndef TP_REPORTLANG_LEXER_H_
#define TP_REPORTLANG_LEXER_H_

#include "grammar.h"

// The next token; its value goes into *value and the input position at its
// end into *location.
int yylex(YYSTYPE* value, YYLTYPE* location);

namespace tp::rsl {

// The keyword's token, or -1 when the word is no keyword.
int kw_lookup(const char* word);
void lexer_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_LEXER_H_
