// The compiler's parts on their own: value heap, messages, positions, lexer,
// symbol table, string table and tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/globals.h"
#include "reportlang/program_end.h"
#include "reportlang/compile_errors.h"
#include "reportlang/driver.h"
#include "reportlang/heap.h"
#include "reportlang/lexer.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/source_input.h"
#include "reportlang/symtab.h"
#include "reportlang/tree.h"

namespace {

using namespace tp::rsl;

// The compiler's parts share global state such as the error count, the source position and the
// symbol table. Resetting on both sides keeps a test independent of what ran before it and leaves
// nothing behind for the next.
class Compiler : public ::testing::Test {
 protected:
  void SetUp() override { rsl_reset(); }
  void TearDown() override { rsl_reset(); }
};

using tptest::Ends;

// Sizes are rounded up to multiples of 8: a block of 1 becomes 8, and a 5-byte piece takes 8, so
// the next piece starts 8 bytes on. A request too big for the current block size gets a new block
// and raises block_size: 2000 + 12 = 2012, rounded up to 2016.
TEST_F(Compiler, HeapRoundsAlignsAndGrows) {
  Heap* h = heap_new(1);
  EXPECT_EQ(h->block_size, 8u);
  heap_free(h);
  h = heap_new(1024);
  EXPECT_EQ(h->block_size, 1024u);
  char* a = static_cast<char*>(heap_alloc(h, 5));
  char* b = static_cast<char*>(heap_alloc(h, 1));
  EXPECT_EQ(b - a, 8);
  heap_alloc(h, 2000);
  EXPECT_EQ(h->block_size, 2012u + 4u);  // 2000 + 12, rounded up to 8
  EXPECT_NE(h->first->next, nullptr);
  heap_free(h);
}

// Marks are stored in the heap itself. Releasing to the outer mark also drops the inner one and
// the block added for the 200 bytes, and it frees the mark's own space, so the next allocation
// returns the address of a. A released mark must not be used as a mark again.
TEST_F(Compiler, HeapReleaseReturnsToTheMark) {
  Heap* h = heap_new(64);
  HeapMark* a = heap_mark(h);
  heap_alloc(h, 16);
  heap_mark(h);
  heap_alloc(h, 200);  // a new block
  HeapBlock* first = h->first;
  heap_release(h, a);
  EXPECT_EQ(h->marks, nullptr);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(heap_alloc(h, 4), static_cast<void*>(a));
  heap_free(h);
}

// Line number 0 means that no position is known and drops the "Line N:" part. For rsl_fatal the
// first argument is the exit status, not a line.
TEST_F(Compiler, RunErrorNamesTheLine) {
  std::string err;
  EXPECT_EQ(Ends([] { rsl_runerror(12, "illegal statement"); }, &err), 1);
  EXPECT_EQ(err, "runtime error: Line 12: illegal statement\n");
  EXPECT_EQ(Ends([] { rsl_runerror(0, "no line"); }, &err), 1);
  EXPECT_EQ(err, "runtime error: no line\n");
  EXPECT_EQ(Ends([] { rsl_fatal(3, "bad %s", "thing"); }, &err), 3);
  EXPECT_EQ(err, "fatal error: bad thing\n");
}

TEST_F(Compiler, WarningsOnlyUnderTesting) {
  std::string err;
  // The variable may already be set in the environment the tests run in, so it is cleared first.
  // The second half needs rsl_warning to see a change made while the process runs.
  unsetenv("TESTING");
  Ends([] { rsl_warning(nullptr, "quiet"); }, &err);
  EXPECT_EQ(err, "");
  setenv("TESTING", "1", 1);
  Ends([] { rsl_warning(nullptr, "loud"); }, &err);
  unsetenv("TESTING");
  EXPECT_EQ(err, "warning: loud\n");
}

TEST_F(Compiler, PositionsAndFatalErrors) {
  inp_push_string("a\nb\nc", "<stdin>");
  while (inp_getc() != 'c') {
  }
  std::string err;
  Ends([] { rsl_cerror("something %d", 1); }, &err);
  EXPECT_EQ(err, "\"<stdin>\", line 3: something 1\n");
  EXPECT_EQ(rsl_error_count(), 1);
  // A fatal check after an error shows only that compilation is abandoned.
  EXPECT_EQ(Ends([] { rsl_badtree("undot"); }, &err), 1);
  EXPECT_EQ(err, "compiler: \"<stdin>\", line 3: errors too severe; compilation abandoned\n");
  // With the count back at 0, the same call shows its own message instead of the abandonment
  // notice.
  rsl_set_error_count(0);
  EXPECT_EQ(Ends([] { rsl_badtree("undot"); }, &err), 1);
  EXPECT_EQ(err, "compiler: \"<stdin>\", line 3: bad tree in undot\n");
}

// The limit concerns depth, not distinct nodes, so one node can be pushed repeatedly. The 51st
// push ends the compilation with status 1.
TEST_F(Compiler, FiftyPositionsNestButNotFiftyOne) {
  Node* n = tree_node(O_NULL);
  for (int i = 0; i < 50; ++i) pushpos(n);
  std::string err;
  EXPECT_EQ(Ends([&] { pushpos(n); }, &err), 1);
  EXPECT_NE(err.find("excessive recursion (pushpos)"), std::string::npos);
}

TEST_F(Compiler, EndOfInputPositionIsTheLastTextLine) {
  for (const char* text : {"x\ny", "x\ny\n"}) {
    source_input_reset();
    inp_push_string(text, "f");
    while (inp_getc() != -1) {
    }
    EXPECT_EQ(src_input_pos().line, 2) << text;
  }
}

// Input and lexer are both reset, so calls do not affect each other. Token 0 ends the loop.
// Integers carry a number instead of a text, so they are converted to fit in the same list;
// keywords and operators add nothing to texts.
std::vector<int> Tokens(const char* text, std::vector<std::string>* texts = nullptr) {
  source_input_reset();
  lexer_reset();
  inp_push_string(text, "t");
  std::vector<int> tokens;
  for (;;) {
    YYSTYPE v{};
    YYLTYPE at{};
    int t = yylex(&v, &at);
    if (t == 0) break;
    tokens.push_back(t);
    if (texts && (t == IDENT || t == TEXTCONST || t == FLOATCONST)) texts->push_back(v.text);
    if (texts && t == INTCONST) texts->push_back(std::to_string(v.num));
  }
  return tokens;
}

// The longest match wins: "1..2" reads "1." as a float before the lone dot, and "!=" is one token
// while "!" alone is K_NOT. Keywords match in lower case only. A doubled quote inside a string
// stands for one, and trailing blanks of a string are dropped.
TEST_F(Compiler, LexerTokens) {
  struct LexCase {
    const char* input;
    std::vector<int> tokens;
    std::vector<std::string> texts;
  };
  const LexCase cases[] = {
      {"12 1.5 2e10 2E+3", {INTCONST, FLOATCONST, FLOATCONST, FLOATCONST},
       {"12", "1.5", "2e10", "2E+3"}},
      {"1..2", {FLOATCONST, '.', INTCONST}, {"1.", "2"}},
      {"rows row spaces space", {K_ROW, K_ROW, K_SPACE, K_SPACE}, {}},
      {"IF If if", {IDENT, IDENT, K_IF}, {"IF", "If"}},
      {"a:=b <= >= != ! : <", {IDENT, ASSIGN, IDENT, LE_OP, GE_OP, NE_OP, K_NOT, ':', '<'},
       {"a", "b"}},
      {"'it''s' \"a\"\"b\" 'x  '", {TEXTCONST, TEXTCONST, TEXTCONST}, {"it's", "a\"b", "x"}},
      {"2147483647", {INTCONST}, {"2147483647"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    EXPECT_EQ(Tokens(c.input, &texts), c.tokens) << c.input;
    EXPECT_EQ(texts, c.texts) << c.input;
  }
  EXPECT_EQ(rsl_error_count(), 0);
  // These pin the token numbering at several points; inserting or moving a token between them
  // shifts the later values.
  EXPECT_EQ(K_AFTER, 257);
  EXPECT_EQ(K_UNIT, 342);
  EXPECT_EQ(IDENT, 343);
  EXPECT_EQ(NE_OP, 350);
  EXPECT_EQ(kw_lookup("include"), K_INCLUDE);
  EXPECT_EQ(kw_lookup("Include"), -1);
  EXPECT_EQ(kw_lookup("zebra"), -1);
}

// EXPECT_EQ on char pointers compares addresses, so this checks that equal texts share one copy.
// Trailing blanks do not count, which is why "abc  " and "abc" give the same pointer.
TEST_F(Compiler, InternedTextsAreIdentical) {
  EXPECT_EQ(rsl_intern("abc  "), rsl_intern("abc"));
  EXPECT_NE(rsl_intern("abc"), rsl_intern("abd"));
  EXPECT_STREQ(rsl_intern("x "), "x");
}

TEST_F(Compiler, SymbolsRedeclaredAndFields) {
  const char* x = rsl_intern("x");
  const char* a = rsl_intern("a");
  std::string err;
  Symbol* first = nullptr;
  Symbol* second = nullptr;
  // A redeclaration is reported but not fatal, so the lambda runs on and second is set. The newer
  // symbol then hides the first in lookups.
  Ends([&] {
    first = sym_declare(x, V_VAR);
    second = sym_declare(x, V_VAR);
  }, &err);
  EXPECT_NE(err.find("x redeclared; last declared on line"), std::string::npos);
  EXPECT_EQ(sym_lookup(x, nullptr), second);
  EXPECT_NE(first, second);
  Type* r1 = type_record(1);
  Type* r2 = type_record(1);
  Symbol* f1 = sym_declare_field(a, r1, 0);
  Symbol* f2 = sym_declare_field(a, r2, 0);
  Symbol* va = sym_declare(a, V_VAR);
  // The record type is part of the lookup, so the same name can be a field of two records and a
  // variable at once; nullptr asks for the variable. Only a repeat within one record is an error.
  EXPECT_EQ(sym_lookup(a, r1), f1);
  EXPECT_EQ(sym_lookup(a, r2), f2);
  EXPECT_EQ(sym_lookup(a, nullptr), va);
  Ends([&] { sym_declare_field(a, r1, 1); }, &err);
  EXPECT_NE(err.find("a declared twice in this record"), std::string::npos);
}

TEST_F(Compiler, ListsFlattenInOrder) {
  Node* a = tree_intconst(1);
  Node* b = tree_intconst(2);
  Node* c = tree_intconst(3);
  // The list nests to the left, as (a, b), c. Flattening writes the elements from the given index
  // on and returns the next free one, so the array needs room for tree_count entries.
  Node* list = tree_node2(O_LIST, tree_node2(O_LIST, a, b), c);
  EXPECT_EQ(tree_count(list), 3);
  Node* out[3];
  EXPECT_EQ(tree_flatten(out, list, 0), 3);
  EXPECT_EQ(out[0], a);
  EXPECT_EQ(out[2], c);
  Symbol* s = sym_declare(rsl_intern("r"), V_VAR);
  Node* dot = tree_node2(O_DOT, tree_var(s), tree_var(s));
  // Copying duplicates the child nodes but shares the symbol they refer to.
  Node* copy = tree_copy(dot);
  EXPECT_NE(copy->left, dot->left);
  EXPECT_EQ(copy->left->sym, s);
}

}  // namespace
