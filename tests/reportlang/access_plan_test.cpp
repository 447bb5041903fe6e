// Access plans of `select` inputs: where terms, costs and the join order,
// the order-by preference, the outer-join checks, and the SQL statements
// written for each join syntax.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "framework/company_store.h"
#include "framework/dictionary.h"
#include "reportlang/access_plan.h"
#include "reportlang/driver.h"
#include "reportlang/exec.h"
#include "reportlang/parser.h"
#include "reportlang/rsl_run.h"
#include "reportlang/source_input.h"
#include "reportlang/sql_pass.h"
#include "reportlang/types.h"

namespace tptest {
namespace {

using tp::rsl::AccessPlan;

// The first column of each table has a unique key and the second has none. The tests below rely on
// that difference: a lookup through rwp_q.k can use a key, one through rwp_p.x cannot.
const char* kPlanTables[] = {
    "table rwp_t\nfile rwpt.m\ndirkey -\nreclen 16\n"
    "column a 1 0 4\ncolumn c 1 4 4\nkey by_a unique a\n",
    "table rwp_s\nfile rwps.m\ndirkey -\nreclen 16\n"
    "column b 1 0 4\ncolumn x 1 4 4\nkey by_b unique b\n",
    // No index on x: read whole or joined through q's key.
    "table rwp_p\nfile rwpp.m\ndirkey -\nreclen 16\n"
    "column y 1 0 4\ncolumn x 1 4 4\nkey by_y unique y\n",
    "table rwp_q\nfile rwpq.m\ndirkey -\nreclen 16\n"
    "column k 1 0 4\ncolumn z 1 4 4\nkey by_k unique k\n",
};

class AccessPlanTest : public RslTest {
 protected:
  // The base SetUp has to finish before anything is stored. The definitions are parsed one at a
  // time but stored in a single dictionary_store call. A failed ASSERT here makes googletest skip
  // the test body.
  void SetUp() override {
    RslTest::SetUp();
    std::vector<fw::DbDefinition> defs;
    for (const char* text : kPlanTables) {
      fw::DbDefinition def;
      std::string error;
      ASSERT_TRUE(fw::parse_definition(text, &def, &error)) << error;
      defs.push_back(def);
    }
    std::string error;
    ASSERT_TRUE(fw::dictionary_store(defs, &error)) << error;
  }
  void TearDown() override {
    tp::rsl::rsl_reset();
    RslTest::TearDown();
  }
  // The first line of csv names the columns. The stream is a temporary, so the file is flushed and
  // closed at the end of that statement, before load_csv opens it. A failed ASSERT leaves only
  // this helper; the calling test goes on.
  void Load(const std::string& table, const std::string& csv) {
    std::string path = company().dir() + "/" + table + ".csv";
    std::ofstream(path) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, path, nullptr, &error)) << error;
  }
  // Compiles a report up to its plans (as the driver does before a run).
  AccessPlan* Compile(const std::string& text) {
    // Starting from a reset lets one test compile several reports. The tests fetch the plan again
    // after each call and do not go on using the earlier pointer.
    tp::rsl::rsl_reset();
    tp::rsl::types_init();
    tp::rsl::heap_run_init();
    // The input layer gets a raw pointer, so the source is kept in a member that outlives this
    // call rather than in the caller's temporary string.
    text_ = text;
    tp::rsl::inp_push_string(text_.c_str(), "<test>");
    // The capture spans parsing and planning, so messages from both steps end up in err_ and can
    // be shown when an expectation fails.
    testing::internal::CaptureStderr();
    int parsed = tp::rsl::rsl_parse();
    program_ = tp::rsl::rsl_take_program();
    tp::rsl::var_init_all();
    tp::rsl::checkouter(&program_);
    err_ = testing::internal::GetCapturedStderr();
    // EXPECT is used because ASSERT needs a function returning void. A report without inputs
    // yields nullptr, which callers must check before using the plan.
    EXPECT_TRUE(parsed) << err_;
    return program_.inputs ? tp::rsl::plan_of(program_.inputs) : nullptr;
  }
  std::vector<std::string> Terms(const AccessPlan* plan) {
    std::vector<std::string> out;
    for (const auto& t : plan->terms) out.push_back(tp::rsl::term_text(plan, t));
    return out;
  }
  std::string text_;
  std::string err_;
  tp::rsl::Program program_{};
};

// A comparison of two columns is entered twice, once from each side, so either table can be the
// inner one; each copy needs the other table's row first. A comparison with a constant gives one
// term. Column rwp_t.c is in no key and still shows [key rwp_t], so that mark does not prove that
// an index exists.
TEST_F(AccessPlanTest, TermsAreKeyConditionsWithTheirMirrors) {
  AccessPlan* plan = Compile(
      "input r select a, b from rwp_t, rwp_s where rwp_t.a = \"5\" and rwp_s.b = rwp_t.c\n"
      "end input\nprogram\nend program\n");
  ASSERT_NE(plan, nullptr) << err_;
  EXPECT_EQ(Terms(plan), (std::vector<std::string>{
                             "rwp_t.a = \"5\" [key rwp_t]",
                             "rwp_s.b = rwp_t.c [key rwp_s] [needs rwp_t]",
                             "rwp_t.c = rwp_s.b [key rwp_t] [needs rwp_s]",
                         }));
  // A constant on the left: the sides change and so does the comparison.
  plan = Compile("input r select a from rwp_t where \"5\" < rwp_t.a end input\n"
                 "program\nend program\n");
  ASSERT_NE(plan, nullptr) << err_;
  EXPECT_EQ(Terms(plan), (std::vector<std::string>{"rwp_t.a > \"5\" [key rwp_t]"}));
  // Swapping the sides is not negation: a <= b becomes b >= a, not b > a, and equality stays as it
  // is.
  EXPECT_EQ(tp::rsl::revrelop(tp::rsl::O_LE), tp::rsl::O_GE);
  EXPECT_EQ(tp::rsl::revrelop(tp::rsl::O_EQ), tp::rsl::O_EQ);
}

// Both tables get 100 rows, and row i of rwp_p matches row i of rwp_q. The from clause names rwp_q
// first, so the expected order cannot come from the source order.
TEST_F(AccessPlanTest, TheCheaperLoopOrderPutsTheUnindexedTableOutermost) {
  std::string p = "y,x\n", q = "k,z\n";
  for (int i = 0; i < 100; ++i) {
    p += "p" + std::to_string(i) + ",q" + std::to_string(i) + "\n";
    q += "q" + std::to_string(i) + ",z\n";
  }
  Load("rwp_p", p);
  Load("rwp_q", q);
  AccessPlan* plan = Compile(
      "input r select y, z from rwp_q, rwp_p where rwp_p.x = rwp_q.k end input\n"
      "program\nend program\n");
  ASSERT_NE(plan, nullptr) << err_;
  ASSERT_EQ(plan->steps.size(), 2u);
  EXPECT_STREQ(plan->steps[0].table->name, "rwp_p");
  // The total agrees with the costs checked below: 400 to read rwp_p whole plus 100 rows times 4
  // for a keyed lookup in rwp_q. By the same sum the other order would be 400 + 100 * 400 = 40400.
  EXPECT_EQ(plan->cost, 800);
  // The other order: q read whole (400), then p read whole for each row.
  for (auto& t : plan->terms) t.used = false;
  // Steps are in loop order, while best_index_cost takes table indexes and a bit mask of the
  // tables already placed in outer loops, hence the conversion and the shifts.
  int pi = tp::rsl::plan_index(plan, plan->steps[0].table);
  int qi = tp::rsl::plan_index(plan, plan->steps[1].table);
  EXPECT_EQ(tp::rsl::best_index_cost(plan, qi, 0, nullptr, nullptr), 400);
  // Having a row of rwp_q at hand does not help here, because rwp_p has no key on x; the cost
  // stays that of a whole read.
  EXPECT_EQ(tp::rsl::best_index_cost(plan, pi, 1u << qi, nullptr, nullptr), 400);
  int index = -1, k = -1;
  // With rwp_p outside, its x supplies a value for the key on rwp_q.k, and the cost drops from 400
  // to 4. The last two arguments receive the choice made; the calls above pass nullptr because
  // they check the cost alone.
  EXPECT_EQ(tp::rsl::best_index_cost(plan, qi, 1u << pi, &index, &k), 4);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(plan->steps[1].k, 1);
  EXPECT_EQ(plan->steps[1].mode, 1);
}

// Key by_k can deliver rows in ascending k, so that order needs no sort. Descending k and the
// unkeyed z do, and without an order by there is nothing to sort for.
TEST_F(AccessPlanTest, AnOrderByOnTheLeadingKeyNeedsNoSort) {
  struct {
    const char* order;
    bool sorts;
  } cases[] = {
      {"order by k", false},
      {"order by k decreasing", true},
      {"order by z", true},
      {"", false},
  };
  for (const auto& c : cases) {
    AccessPlan* plan = Compile(std::string("input r select k, z from rwp_q ") + c.order +
                               " end input\nprogram\nend program\n");
    ASSERT_NE(plan, nullptr) << err_;
    EXPECT_EQ(plan->must_sort, c.sorts) << c.order;
  }
}

// An outer table needs a condition tying it to the table just outside its group. A comparison with
// a constant ties it to nothing, and in the nested case rwp_p is related to rwp_t, skipping rwp_s,
// which directly encloses it. The last two cases check the index name given in the from clause.
TEST_F(AccessPlanTest, OuterGroupsMustBeRelatedToTheTablesAroundThem) {
  struct {
    const char* select;
    const char* message;  // "" for none
  } cases[] = {
      {"from rwp_t, outer rwp_s where rwp_s.b = rwp_t.c", ""},
      {"from rwp_t, outer rwp_s where rwp_s.b = \"1\"", "cartesian product in outer join"},
      {"from rwp_t, outer (rwp_s, outer rwp_p) where rwp_s.b = rwp_t.a and rwp_p.x = rwp_t.c",
       "illegal outer join relation"},
      {"from rwp_t index nosuch", "nosuch is not an index of table rwp_t"},
      {"from rwp_t index by_a", ""},
  };
  for (const auto& c : cases) {
    Put("r.rw", std::string("input r select a from rwp_t ") + "end input\nprogram\nend program\n");
    Put("r.rw", std::string("input r select a ") + c.select + " end input\nprogram\nend program\n");
    RslResult r = Run({"-c", "r.rw"});
    if (*c.message == '\0') {
      EXPECT_EQ(r.status, 0) << c.select << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.select;
    // If the message is absent, at is npos and at + 1 wraps to 0, so the second search covers the
    // whole text and adds no further failure.
    size_t at = r.err.find(c.message);
    EXPECT_NE(at, std::string::npos) << c.select << r.err;
    // Reported once.
    EXPECT_EQ(r.err.find(c.message, at + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "** 1 error(s) in all\n") << c.select;
  }
}

// The file in.txt is never created and the run only compiles, so the error has to come from the
// declaration, not from a failed open.
TEST_F(AccessPlanTest, AnInterfaceFileInputIsACompileError) {
  Put("r.rw", "input r record a char(4) end record interface file \"in.txt\" end input\n"
              "program\nend program\n");
  RslResult r = Run({"-c", "r.rw"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("interface file `in.txt' cannot be read as an input"), std::string::npos)
      << r.err;
}

// The statement of a plan on a fake statement layer: table names "t1"...
// by plan index, each table's row as "<alias>.*".
std::string Statement(AccessPlan* plan, int kind, std::string* why) {
  tp::rsl::SqlStatement st;
  bool ok = tp::rsl::sql_build(
      plan, kind, [](int i) { return "t" + std::to_string(i + 1); },
      [](int, const std::string& alias) { return alias + ".*"; }, &st, why);
  // An empty string stands for failure, with the reason left in why.
  return ok ? st.text : "";
}

// No rows are loaded and the inner join may be planned in either order, so the first half works
// out the aliases from the plan instead of fixing them.
TEST_F(AccessPlanTest, EachJoinSyntaxWritesItsStatement) {
  AccessPlan* plan = Compile(
      "input r select a, b from rwp_t, rwp_s where rwp_t.c = rwp_s.b end input\n"
      "program\nend program\n");
  ASSERT_NE(plan, nullptr) << err_;
  std::string why;
  // Aliases follow the loop order, the from clause the source order.
  std::string ta = plan->steps[0].table == plan->tables[0] ? "a" : "b";
  std::string sa = ta == "a" ? "b" : "a";
  std::string text = Statement(plan, 1, &why);
  EXPECT_NE(text.find(" from t1 " + ta + " join t2 " + sa + " on (" + ta + ".\"c\"=" + sa +
                      ".\"b\")"),
            std::string::npos)
      << text << why;
  // Kind 1 moves the join condition into the on clause, which leaves nothing for a where clause;
  // kind 2 lists the tables with commas and keeps the condition in where.
  EXPECT_EQ(text.find(" where "), std::string::npos) << text;
  text = Statement(plan, 2, &why);
  EXPECT_NE(text.find(" from t1 " + ta + ", t2 " + sa + " where (" + ta + ".\"c\"=" + sa +
                      ".\"b\")"),
            std::string::npos)
      << text << why;

  plan = Compile(
      "input r select a, b from rwp_t, outer rwp_s where rwp_s.b = rwp_t.c and rwp_t.a = \"x\"\n"
      "end input\nprogram\nend program\n");
  ASSERT_NE(plan, nullptr) << err_;
  // Kind 4 marks the outer table's column with (+) and keeps both conditions in where. The
  // constant "x" is written as a ? parameter, and its column is wrapped in rtrim.
  text = Statement(plan, 4, &why);
  EXPECT_NE(text.find(" from t1 a, t2 b where (a.\"c\"=b.\"b\"(+)) and (rtrim(a.\"a\")=?)"),
            std::string::npos)
      << text << why;
  // The condition on rwp_t must stay in where. Inside the on clause of a left outer join it would
  // not remove rows of rwp_t, only leave them without a match.
  text = Statement(plan, 1, &why);
  EXPECT_NE(text.find(" from t1 a left outer join t2 b on (b.\"b\"=a.\"c\") where "
                      "(rtrim(a.\"a\")=?)"),
            std::string::npos)
      << text << why;
  // Kind 2 refuses an outer join instead of writing it as an inner one, which would lose the
  // unmatched rows.
  EXPECT_EQ(Statement(plan, 2, &why), "");
  EXPECT_NE(why.find("outer join not supported"), std::string::npos) << why;
}

// Only the number of steps is set, since the limit is what counts here. Aliases count in base 26
// with a as zero: 25 is z, and 26 is 1 * 26 + 0, so it gives "ba" and not "aa".
TEST_F(AccessPlanTest, SixteenTablesAreTooManyForOneStatement) {
  AccessPlan plan;
  plan.steps.resize(16);
  std::string why;
  EXPECT_EQ(Statement(&plan, 1, &why), "");
  EXPECT_EQ(why, "get_sort_info: Too many tables defined");
  EXPECT_EQ(tp::rsl::get_alias_name(0), "a");
  EXPECT_EQ(tp::rsl::get_alias_name(25), "z");
  EXPECT_EQ(tp::rsl::get_alias_name(26), "ba");
}

}  // namespace
}  // namespace tptest
