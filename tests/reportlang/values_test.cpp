// Values on their own: rounding, null forms and conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "reportlang/driver.h"
#include "reportlang/eval.h"
#include "reportlang/values.h"

namespace {

using namespace tp::rsl;

// Exercises the report language's values without running a report. The tests build values by hand
// or with the val_ and rval_ helpers, then check rounding, null forms, casts, truth and
// comparison. Each test begins with rsl_reset followed by heap_run_init and ends with another
// reset, so each starts from the same run state.
class Values : public ::testing::Test {
 protected:
  void SetUp() override {
    rsl_reset();
    heap_run_init();
  }
  void TearDown() override { rsl_reset(); }
};

// Method 0 rounds up, 1 down, 2 halves away from zero and 3 halves to even. The double 2.675 lies
// just below its decimal text, yet must give 2.68, and 2.999999 rounded down must give 3, so near
// misses snap first.
TEST_F(Values, RoundingMethodsAndTheSnap) {
  struct Case {
    double x, unit;
    int method;
    double want;
  };
  const Case cases[] = {
      {2.675, 0.01, 2, 2.68},     {-2.675, 0.01, 2, -2.68},   {2.5, 1, 3, 2},
      {2.5, 1, 2, 3},             {-2.5, 1, 2, -3},           {0.2, 1, 3, 0},
      {12.345, 0.01, 1, 12.34},   {2.999999, 1, 1, 3},        {7, 5, 1, 5},
      {1.005, 0.01, 2, 1.01},
      // The snap tolerance does not grow with the quotient.
      {1234.567, 0.01, 0, 1234.57}, {1000.004, 0.01, 0, 1000.01}, {1234.567, 0.01, 3, 1234.57},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(val_round(c.x, c.unit, c.method), c.want, 1e-9)
        << c.x << " " << c.unit << " " << c.method;
}

TEST_F(Values, NullFormsAndMoneyKeepsItsCurrency) {
  // A money record made by hand: new money values take their defaults from
  // the company's dictionary, which this test has none of.
  MoneyRec rec{kNullFloat, "GBP", "SP"};
  Payload payload{};
  payload.p = &rec;
  Value m{ty_money(), payload};
  EXPECT_TRUE(val_isnull(m));
  pmoney(m.p)->amount = 10;
  pmoney(m.p)->currency = "EUR";
  EXPECT_FALSE(val_isnull(m));
  // Nulling a money value clears the amount only; the currency set above stays.
  rval_tonull(&m.p, m.type);
  EXPECT_TRUE(val_isnull(m));
  EXPECT_STREQ(pmoney(m.p)->currency, "EUR");
  Value s = val_str("x");
  // A first byte of 1 marks a string as null.
  s.p.s[0] = 1;
  EXPECT_TRUE(val_isnull(s));
  EXPECT_TRUE(val_isnull(rval_void()));
  EXPECT_FALSE(val_truth(rval_void()));
}

TEST_F(Values, CastsToTextAndBack) {
  EXPECT_STREQ(val_cast(val_int(42), rval_strtype(1)).p.s, "4");
  // Both halves go towards minus infinity; cutting the fraction would give -2 here.
  EXPECT_EQ(pint(val_cast(val_float(-2.5), ty_int()).p), -3);
  EXPECT_EQ(pint(val_cast(val_float(2.5), ty_int()).p), 2);
  EXPECT_TRUE(val_isnull(val_cast(val_str(""), ty_int())));
  EXPECT_EQ(pint(val_cast(val_str("0"), ty_int()).p), 0);
  Value d = val_kind(T_DUR, -(86400 + 3600 + 60 + 1));
  EXPECT_STREQ(val_cast(d, rval_strtype(16)).p.s, "-01d 01h 01m 01s");
  // The full text takes 16 characters, so a width of 15 loses the final s.
  EXPECT_STREQ(val_cast(d, rval_strtype(15)).p.s, "-01d 01h 01m 01");
  EXPECT_EQ(pint(val_cast(val_str("-1d 1h 1m 1s"), ty_dur()).p), -(86400 + 3600 + 60 + 1));
  EXPECT_EQ(pint(val_cast(val_str("-1s"), ty_dur()).p), -1);
  EXPECT_TRUE(val_isnull(val_cast(val_str("-x"), ty_dur())));
  EXPECT_FALSE(val_truth(val_str("0.0")));
  EXPECT_FALSE(val_truth(val_str("x")));
  EXPECT_TRUE(val_truth(val_str("1")));
  // A huge float is cut, never overrun.
  Value big = val_cast(val_float(1e300), rval_strtype(250));
  EXPECT_LT(std::strlen(big.p.s), 200u);
}

TEST_F(Values, DifferTreatsTwoNullsAsEqual) {
  EXPECT_EQ(val_differ(rval_void(), rval_void()), 0);
  // Only a null against a non-null value differs; trailing blanks in text do not count.
  EXPECT_EQ(val_differ(val_int(1), rval_void()), 1);
  EXPECT_EQ(val_differ(val_int(1), val_int(1)), 0);
  EXPECT_EQ(val_differ(val_str("a"), val_str("a  ")), 0);
}

}  // namespace
