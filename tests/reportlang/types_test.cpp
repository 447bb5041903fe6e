// The operator and assignment type rules, checked over every pair of the
// eight value types against the tables they are meant to follow, and the
// messages of a refused operation or assignment.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/globals.h"
#include "reportlang/program_end.h"
#include "reportlang/driver.h"
#include "reportlang/tree.h"
#include "reportlang/types.h"

namespace {

using namespace tp::rsl;

// The driver's state is cleared around each test, so record types made by one are not carried into
// the next.
class Types : public ::testing::Test {
 protected:
  void SetUp() override { rsl_reset(); }
  void TearDown() override { rsl_reset(); }
};

using tptest::Ends;

// The loops use one number both as an index here and as the kind given to Std, so this order must
// match the T_ constants, from string at 0 to unit at 7.
const char* const kNames[] = {"string", "date",     "float", "integer",
                              "money",  "time",     "duration", "unit"};

// Kind 7, the unit, is reached through the default branch, and so is a number outside the table.
const Type* Std(int kind) {
  switch (kind) {
    case T_STR: return ty_defstr();
    case T_DATE: return ty_date();
    case T_FLOAT: return ty_float();
    case T_INT: return ty_int();
    case T_MONEY: return ty_money();
    case T_TIME: return ty_time();
    case T_DUR: return ty_dur();
    default: return ty_unit();
  }
}

// A table row: the eight results for the right operand string, date, float,
// integer, money, time, duration, unit ("-": refused).
using Table = std::vector<std::string>;

// Cells are split on blanks, so a refused pair needs its "-"; leaving it out would shift the later
// cells and fail the size check.
std::vector<std::string> Cells(const std::string& row) {
  std::istringstream in(row);
  std::vector<std::string> cells;
  for (std::string w; in >> w;) cells.push_back(w);
  return cells;
}

// The result of `op` on the operand kinds: the type's name, or "-" when the
// run ends with the invalid-operation message.
std::string Result(int op, int left, int right) {
  // A negative right means an operation on one operand, which passes a null type to ty_op and
  // expects the shorter message. Ends gives -1 when ty_op returned; otherwise the run must have
  // ended with status 1 and named the operator and its operand types.
  std::string err;
  const Type* result = nullptr;
  int status = Ends([&] { result = ty_op(op, Std(left), right < 0 ? nullptr : Std(right)); }, &err);
  if (status == -1) return typename_of(result);
  std::string want = right < 0 ? std::string("operation `") + ty_opname(op) +
                                     "' is invalid on type `" + kNames[left] + "'"
                               : std::string("operation `") + ty_opname(op) +
                                     "' is invalid on types `" + kNames[left] + "' and `" +
                                     kNames[right] + "'";
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find(want), std::string::npos) << err;
  return "-";
}

// The left operand picks the row and the right one the column, so each operator is tried on 64
// pairs. The sizes are asserted before the cells are indexed, since a short row would be read past
// its end.
void CheckBinary(const char* what, const std::vector<int>& ops, const Table& table) {
  ASSERT_EQ(table.size(), 8u);
  for (int op : ops)
    for (int l = 0; l < 8; ++l) {
      std::vector<std::string> want = Cells(table[l]);
      ASSERT_EQ(want.size(), 8u) << what << " row " << l;
      for (int r = 0; r < 8; ++r)
        EXPECT_EQ(Result(op, l, r), want[r])
            << what << " (" << ty_opname(op) << "): " << kNames[l] << " with " << kNames[r];
    }
}

TEST_F(Types, BinaryOperatorsFollowTheirTables) {
  // Order matters in a few sums: duration + unit gives a duration, while unit + duration gives a
  // unit. Two dates cannot be added, and two strings add up to a float.
  CheckBinary("addition", {O_ADD},
              {"float date float float money time duration unit",
               "date - date date - - date date",
               "float date float float money time duration unit",
               "float date float integer money time duration unit",
               "money - money money money - - money",
               "time - time time - - time time",
               "duration date duration duration - time duration duration",
               "unit date unit unit money time unit unit"});
  // The difference of two dates or of two times is a duration. A date less an integer is a date,
  // but an integer less a date is refused.
  CheckBinary("subtraction", {O_SUB},
              {"float duration float float money - duration unit",
               "duration duration date date - - date date",
               "float - float float money - duration unit",
               "float - float integer money - duration unit",
               "money - money money money - - money",
               "time - time time - duration time time",
               "duration - duration duration - - duration duration",
               "unit - unit unit money - unit unit"});
  // Money times money and unit times unit both give a plain float. Dates and times cannot be
  // multiplied at all, nor can a duration by a duration.
  CheckBinary("multiplication", {O_MUL},
              {"float - float float money - duration unit",
               "- - - - - - - -",
               "float - float float money - duration unit",
               "float - float integer money - duration unit",
               "money - money money float - - money",
               "- - - - - - - -",
               "duration - duration duration - - - duration",
               "unit - unit unit money - duration float"});
  // Two integers divide to a float, not an integer. Dividing like by like drops the type for
  // money, duration and unit, so money by money is a float while money by integer stays money.
  CheckBinary("division", {O_DIV, O_REM},
              {"float - float float float - - float",
               "- - - - - - - -",
               "float - float float float - - float",
               "float - float float float - - float",
               "money - money money float - - money",
               "- - - - - - - -",
               "duration - duration duration - - float duration",
               "unit - unit unit - - - float"});
  // Each accepted pair gives an integer, whatever its operands. Money is accepted on the right
  // just when the left is money too, although it may stand on the left of a float or an integer.
  CheckBinary("integer division", {O_MDIV, O_MOD},
              {"integer - integer integer - - integer integer",
               "- - - - - - - -",
               "integer - integer integer - - integer integer",
               "integer - integer integer - - integer integer",
               "integer - integer integer integer - integer integer",
               "- - - - - - - -",
               "integer - integer integer - - integer integer",
               "integer - integer integer - - integer integer"});
  // The answer of a comparison is an integer. A string compares with all eight types, but a date
  // otherwise just with a date and a time with a time, and money does not compare with a duration.
  CheckBinary("comparison", {O_LT, O_LE, O_EQ, O_NE, O_GE, O_GT},
              {"integer integer integer integer integer integer integer integer",
               "integer integer - - - - - -",
               "integer - integer integer integer - integer integer",
               "integer - integer integer integer - integer integer",
               "integer - integer integer integer - - integer",
               "integer - - - - integer - -",
               "integer - integer integer - - integer integer",
               "integer - integer integer integer - integer integer"});
  // These two give a string for every pair, so the table is one row repeated eight times.
  CheckBinary("concatenation and using", {O_CAT, O_USING},
              Table(8, "string string string string string string string string"));
}

TEST_F(Types, OneOperandOperationsFollowTheirTable) {
  struct Row {
    std::vector<int> ops;
    const char* results;
  };
  // Some results change type: a negated string is a float, and so is a truncated or rounded
  // integer or duration. A duration cannot be negated, although it can be rounded.
  const Row rows[] = {
      {{O_NEG}, "float - float integer money - - unit"},
      {{O_NOT}, "integer - integer integer integer - integer integer"},
      {{O_SPACE}, "string - string string - - - -"},
      {{O_SLICE, O_CLIP, O_TOLOWER}, "string string string string string string string string"},
      {{O_TRUNC, O_ROUND}, "float - float float money - float unit"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> want = Cells(row.results);
    for (int op : row.ops)
      for (int k = 0; k < 8; ++k)
        EXPECT_EQ(Result(op, k, -1), want[k]) << ty_opname(op) << " on " << kNames[k];
  }
}

TEST_F(Types, RecordAndVoidOperandsAreRefusedByName) {
  // A record without fields is enough, as the refusal depends on its being a record and not on
  // what it holds.
  Type* record = type_record(0);
  struct Case {
    int op;
    const Type* left;
    const Type* right;
    const char* message;
  };
  // The record is tried on each side, and the message keeps the operands in their order. Negation
  // appears as "unary -", which tells it from subtraction.
  const Case cases[] = {
      {O_EQ, record, ty_int(), "operation `=' is invalid on types `record' and `integer'"},
      {O_EQ, ty_int(), record, "operation `=' is invalid on types `integer' and `record'"},
      {O_ADD, ty_void(), ty_int(), "operation `+' is invalid on types `void' and `integer'"},
      {O_NEG, record, nullptr, "operation `unary -' is invalid on type `record'"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(Ends([&] { ty_op(c.op, c.left, c.right); }, &err), 1) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

TEST_F(Types, AssignmentFollowsTheComparisonTableTargetByRow) {
  // Allowed where the comparison table gives a result, the row being the
  // target's type and the column the source's.
  const char* const rows[] = {
      "y y y y y y y y", "y y - - - - - -", "y - y y y - y y", "y - y y y - y y",
      "y - y y y - - y", "y - - - - y - -", "y - y y - - y y", "y - y y y - y y"};
  // The table is symmetric: if one type may be assigned to another, the reverse is allowed too.
  // Integer into money and money into integer both pass, while date into integer and integer into
  // date are both refused.
  for (int target = 0; target < 8; ++target) {
    std::vector<std::string> allowed = Cells(rows[target]);
    for (int source = 0; source < 8; ++source) {
      std::string err;
      // A string of its own length, so the descriptors differ.
      const Type* t = target == T_STR ? type_string(7) : Std(target);
      int status = Ends([&] { ty_assign(t, Std(source)); }, &err);
      if (allowed[source] == "y") {
        EXPECT_EQ(status, -1) << kNames[source] << " into " << kNames[target] << ": " << err;
      } else {
        EXPECT_EQ(status, 1) << kNames[source] << " into " << kNames[target];
        std::string want = std::string("assignment from type `") + kNames[source] +
                           "' to type `" + kNames[target] + "'";
        EXPECT_NE(err.find(want), std::string::npos) << err;
      }
    }
  }
}

TEST_F(Types, AssignmentOfVoidOrTheSameRecordPassesAndOtherRecordsAreRefused) {
  // Both records are empty and so alike in shape, yet b into a is refused: what counts is being
  // the same type object, not having the same fields.
  Type* a = type_record(0);
  Type* b = type_record(0);
  std::string err;
  // Void passes as the source for each kind of target, although the test above shows it refused as
  // an operand of addition.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Ends([&] { ty_assign(Std(k), ty_void()); }, &err), -1);
  EXPECT_EQ(Ends([&] { ty_assign(a, ty_void()); }, &err), -1);
  EXPECT_EQ(Ends([&] { ty_assign(a, a); }, &err), -1);
  EXPECT_EQ(Ends([&] { ty_assign(a, b); }, &err), 1);
  EXPECT_NE(err.find("assignment between different record types"), std::string::npos) << err;
  // A record into an integer gets the message about different record types too, not the one naming
  // both types.
  EXPECT_EQ(Ends([&] { ty_assign(ty_int(), a); }, &err), 1);
  EXPECT_NE(err.find("assignment between different record types"), std::string::npos) << err;
}

}  // namespace
