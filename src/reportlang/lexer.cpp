/*
 * Turns source characters into tokens for the parser, one for each call of yylex. next_token skips
 * white space and comments, then chooses by the first character: operators and strings are
 * finished inside the switch, numbers and words after it. It reads one character too far to find
 * where a token ends and gives that character back, so the next call starts in the right place.
 * Words go through the keyword table before they count as identifiers. Lexical errors are reported
 * and scanning goes on, so one run can report several.
 */
#include "reportlang/lexer.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "reportlang/compile_errors.h"
#include "reportlang/source_input.h"
#include "reportlang/tree.h"

namespace tp::rsl {

namespace {

struct Keyword {
  const char* text;
  int16_t token;
};

// Sorted by text.
constexpr Keyword kKeywords[] = {
    {"after", K_AFTER},         {"and", K_AND},
    {"before", K_BEFORE},       {"bottom", K_BOTTOM},
    {"by", K_BY},               {"call", K_CALL},
    {"char", K_CHAR},           {"clipped", K_CLIPPED},
    {"column", K_COLUMN},       {"constant", K_CONSTANT},
    {"continue", K_CONTINUE},   {"date", K_DATE},
    {"dbdefine", K_DBDEFINE},   {"decreasing", K_DECREASING},
    {"define", K_DEFINE},       {"duration", K_DURATION},
    {"else", K_ELSE},           {"elsif", K_ELSIF},
    {"end", K_END},             {"every", K_EVERY},
    {"exit", K_EXIT},           {"field", K_FIELD},
    {"file", K_FILE},           {"first", K_FIRST},
    {"float", K_FLOAT},         {"form", K_FORM},
    {"from", K_FROM},           {"group", K_GROUP},
    {"header", K_HEADER},       {"if", K_IF},
    {"include", K_INCLUDE},     {"increasing", K_INCREASING},
    {"index", K_INDEX},         {"input", K_INPUT},
    {"integer", K_INTEGER},     {"interface", K_INTERFACE},
    {"is", K_IS},               {"last", K_LAST},
    {"left", K_LEFT},           {"like", K_LIKE},
    {"loop", K_LOOP},           {"margin", K_MARGIN},
    {"money", K_MONEY},         {"need", K_NEED},
    {"newpage", K_NEWPAGE},     {"not", K_NOT},
    {"now", K_NOW},             {"null", K_NULL},
    {"of", K_OF},               {"old", K_OLD},
    {"on", K_ON},               {"or", K_OR},
    {"order", K_ORDER},         {"outer", K_OUTER},
    {"output", K_OUTPUT},       {"page", K_PAGE},
    {"parameter", K_PARAMETER}, {"print", K_PRINT},
    {"printer", K_PRINTER},     {"program", K_PROGRAM},
    {"read", K_READ},           {"record", K_RECORD},
    {"repeat", K_REPEAT},       {"retain", K_RETAIN},
    {"right", K_RIGHT},         {"row", K_ROW},
    {"rows", K_ROW},            {"select", K_SELECT},
    {"sort", K_SORT},           {"space", K_SPACE},
    {"spaces", K_SPACE},        {"subform", K_SUBFORM},
    {"time", K_TIME},           {"title", K_TITLE},
    {"to", K_TO},               {"today", K_TODAY},
    {"top", K_TOP},             {"trailer", K_TRAILER},
    {"transfer", K_TRANSFER},   {"unit", K_UNIT},
    {"using", K_USING},         {"where", K_WHERE},
    {"while", K_WHILE},         {"with", K_WITH},
    {"write", K_WRITE},
};
constexpr int kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
// Adding or removing a keyword means changing this number too, or the build stops.
static_assert(kKeywordCount == 85);

constexpr int kIdentMax = 128;
constexpr int kNumberMax = 90;
constexpr int kTextMax = 999;

// Position in kKeywords of the first word with each letter, or -1 when no keyword starts with it.
thread_local int t_letter_index[26];
thread_local bool t_index_built = false;
// The one character read ahead is given back to the input, which also takes
// its position back, so every token and message has the right position.
int next_char() { return inp_getc(); }
void push_back(int c) { inp_ungetc(c); }

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

void build_index() {
  for (int& i : t_letter_index) i = -1;
  // Going backwards lets the lowest position win: for 'b' the entries 4, 3 and 2 are written in
  // turn, and 2 ("before") stays.
  for (int i = kKeywordCount - 1; i >= 0; --i) t_letter_index[kKeywords[i].text[0] - 'a'] = i;
  t_index_built = true;
}

}  // namespace

// Searches from the letter's first entry until the first letter changes, which is why the table
// must stay sorted. Case matters: "Print" is no keyword. The check on the first character also
// keeps the index inside its 26 entries.
int kw_lookup(const char* word) {
  if (!word || !(word[0] >= 'a' && word[0] <= 'z')) return -1;
  if (!t_index_built) build_index();
  int i = t_letter_index[word[0] - 'a'];
  if (i < 0) return -1;
  for (; i < kKeywordCount && kKeywords[i].text[0] == word[0]; ++i)
    if (std::strcmp(kKeywords[i].text, word) == 0) return kKeywords[i].token;
  return -1;
}

// Nothing to clear: between calls the lexer keeps just the keyword index, which does not depend on
// the source.
void lexer_reset() {}

}  // namespace tp::rsl

using namespace tp::rsl;

namespace {

// Returns 0 at the end of the input. A `continue` inside the switch starts again with the next
// character, which is how skipped text and reported errors lead on to the following token.
int next_token(YYSTYPE* value) {
  for (;;) {
    int c = next_char();
    switch (c) {
      case '\t': case '\n': case '\v': case '\f': case ' ':
        continue;
      case '#':
        while (c != '\n' && c != -1) c = next_char();
        if (c == '\n') push_back(c);
        continue;
      case '{': {
        bool warned = false;
        for (;;) {
          c = next_char();
          if (c == '}') break;
          if (c == -1) {
            rsl_cerror("end of file in comment");
            break;
          }
          // Comments do not nest, so the first `}` closes. The warning comes once per comment and
          // helps to find one left unclosed.
          if (c == '{' && !warned) {
            rsl_cwarning("{ inside comment");
            warned = true;
          }
        }
        if (c == -1) return 0;
        continue;
      }
      case '}':
        rsl_cerror("unexpected end comment character `}'");
        continue;
      case '!': {
        int d = next_char();
        if (d == '=') return NE_OP;
        push_back(d);
        // A lone `!` is the same token as the word `not`.
        return K_NOT;
      }
      case ':': case '<': case '>': {
        int d = next_char();
        if (d == '=') return c == ':' ? ASSIGN : c == '<' ? LE_OP : GE_OP;
        push_back(d);
        return c;
      }
      case '%': case '(': case ')': case '*': case '+': case ',': case '-': case '.':
      case '/': case '=': case '[': case ']':
        return c;
      case -1:
        return 0;
      case '\'': case '"': {
        int quote = c;
        std::string text;
        for (;;) {
          c = next_char();
          if (c == quote) {
            int d = next_char();
            if (d == quote) {
              // A doubled quote stands for one: 'it''s' gives it's. Characters past kTextMax are
              // dropped but still read, so the closing quote is found.
              if (static_cast<int>(text.size()) < kTextMax) text += static_cast<char>(c);
              continue;
            }
            push_back(d);
            break;
          }
          if (c == '\n' || c == -1) {
            rsl_cerror("no closing quote for string");
            // The string ends with the line, and the text so far is still returned as a constant.
            if (c == '\n') push_back(c);
            break;
          }
          if (static_cast<int>(text.size()) < kTextMax) text += static_cast<char>(c);
        }
        value->text = rsl_intern(text.c_str());
        return TEXTCONST;
      }
      default:
        break;
    }
    if (is_digit(c)) {
      std::string text(1, static_cast<char>(c));
      int digits = 1;
      // `digits` counts the digits since the last point or exponent letter. A sign belongs to the
      // number just after that letter: 1.5e-3 is one constant, while in 1-2 the number ends before
      // the minus.
      bool point = false, exponent = false, sign_allowed = false;
      for (;;) {
        c = next_char();
        bool take = false;
        if (c == -1 || c >= 128) {
          take = false;
        } else if (is_digit(c)) {
          take = true;
          ++digits;
        } else if (c == '.') {
          take = !point;
          point = true;
          digits = 0;
        } else if (c == 'e' || c == 'E') {
          take = digits > 0 && !exponent;
          if (take) {
            exponent = true;
            digits = 0;
          }
        } else if (c == '+' || c == '-') {
          take = sign_allowed;
        }
        if (!take) break;
        sign_allowed = c == 'e' || c == 'E';
        if (static_cast<int>(text.size()) >= kNumberMax - 1) {
          // Up to 89 characters are kept. Beyond that the collected text is dropped and reading
          // goes on, so the rest of the constant is consumed as well.
          rsl_cerror("constant too long");
          text.clear();
        }
        text += static_cast<char>(c);
      }
      push_back(c);
      // For 12ab the error is reported, 12 is still returned, and ab is read as the next word.
      if (is_letter(c) || c == '_') rsl_cerror("white space must separate numbers and identifiers");
      if (point || exponent) {
        value->text = rsl_intern(text.c_str());
        return FLOATCONST;
      }
      int64_t v = 0;
      bool too_large = false;
      for (char d : text) {
        int64_t next = v * 10 + (d - '0');
        // A digit that would pass the 32-bit limit is left out, so `next` cannot overflow 64 bits:
        // 2147483648 reports the error and yields 214748364.
        if (next > 2147483647) {
          too_large = true;
          continue;
        }
        v = next;
      }
      if (too_large) rsl_cerror("number too large for host machine");
      value->num = static_cast<int>(v);
      return INTCONST;
    }
    if (is_letter(c) || c == '_') {
      std::string word(1, static_cast<char>(c));
      for (;;) {
        c = next_char();
        if (c == -1 || c >= 128 || !(is_letter(c) || is_digit(c) || c == '_')) break;
        // Longer words are cut to 128 characters but read to their end, so names that differ only
        // after that are the same identifier.
        if (static_cast<int>(word.size()) < kIdentMax) word += static_cast<char>(c);
      }
      push_back(c);
      int kw = kw_lookup(word.c_str());
      if (kw == K_INCLUDE) {
        // The parser does not see this keyword. The character after the word was given back first,
        // so the input can read what follows it.
        inp_include();
        continue;
      }
      if (kw >= 0) return kw;
      value->text = rsl_intern(word.c_str());
      return IDENT;
    }
    // The character is dropped after the message, which shows it in octal: `$` appears as 044.
    // Bytes from 128 up also end here when outside strings and comments.
    rsl_cerror("unknown character: (%.3o)", static_cast<unsigned>(c & 0xff));
  }
}

}  // namespace

int yylex(YYSTYPE* value, YYLTYPE* location) {
  // The parser reads on: what it makes and reports from here is placed by
  // the input again.
  parse_position_clear();
  // The position must be read after the token, since reading it moves the input.
  int token = next_token(value);
  *location = src_input_pos();
  return token;
}
