// Currencies, rates, stock units, conversions and the column layer of the
// report language, on both engines, over dictionary rows loaded per test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "fixtures/program_end.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/db_dict.h"
#include "framework/dictionary.h"
#include "framework/syskeys.h"
#include "reportlang/columns.h"
#include "reportlang/convert.h"
#include "reportlang/driver.h"
#include "reportlang/dump.h"
#include "reportlang/eval.h"
#include "reportlang/heap.h"
#include "reportlang/money.h"
#include "reportlang/picture.h"
#include "reportlang/rsl_run.h"
#include "reportlang/types.h"
#include "reportlang/units.h"
#include "reportlang/values.h"

namespace tptest {
namespace {

using namespace tp::rsl;

// Exercises currencies, rates, stock units and table columns by calling the report runtime
// directly, with two short reports run through RunRsl. SetUp pins today to 15 June 2026 and the
// base currency to GBP, then resets the runtime, which remembers lookups between calls. A test
// loads its dictionary rows first, builds operands with Money and Unit, then compares amounts and
// interned code pointers. Tests that change rows between cases call rsl_reset again, so that a
// remembered answer does not stand in for the new rows. Calls that may end the run go through
// Fatal, which hands back the message.
class MoneyTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip raised in the base SetUp does not leave this function by itself, so the rest is
    // passed over here.
    if (IsSkipped()) return;
    // The date must not depend on the clock: rate lookups choose rows by today's date and year,
    // and the rows below are written around this day.
    setenv("TALLYPORT_TODAY", "15/06/2026", 1);
    fw::syskey_write("BASECURR", "GBP");
    rsl_reset();
    heap_run_init();
  }
  void TearDown() override {
    rsl_reset();
    unsetenv("TALLYPORT_TODAY");
    EngineTest::TearDown();
  }
  // Loads CSV rows (header line first) into a dictionary table.
  void Load(const std::string& table, const std::string& csv) {
    std::string path = company().dir() + "/" + table + ".csv";
    std::ofstream(path) << csv;
    std::string error;
    // A failed ASSERT leaves only Load, not the test that called it; the test goes on and fails
    // again on its own checks.
    ASSERT_TRUE(fw::load_csv(table, path, nullptr, &error)) << error;
  }
  // CHF is the one currency with method `/`, so its rate divides where the others multiply. ZER
  // exists for the zero rate test. Type SP is looked up by date and PE by period.
  void Currencies() {
    Load("currency",
         "currency_code,base_currency,description,conversion_method,display_precision,"
         "rounding_method,smallest_unit\n"
         "GBP,GBP,Pound,*,2,2,0.01\nUSD,GBP,Dollar,*,2,2,0.01\nCHF,GBP,Franc,/,2,2,0.01\n"
         "ZER,GBP,Zero,*,2,2,0.01\n");
    Load("currency_type", "currency_type,description,frequency\nSP,Spot,S\nPE,Period,P\n");
  }
  // The row with module sy and a blank transaction type is the last one the default lookup falls
  // back to, so it answers for any module.
  void DefaultType() { Load("currency_def_type", "module,transaction_type,currency_type\nsy,,SP\n"); }
  // kg to g multiplies by 1000 and g to kg divides by it. A second g to kg row, marked R, divides
  // the factor by the amount instead. box has no conversions, which gives the tests a unit that
  // meets no other.
  void Units() {
    Load("st_unit_desc",
         "unit_code,description,long_desc,dec_places\nkg,Kilogram,Kilograms,3\ng,Gram,Grams,0\n"
         "box,Box,Boxes,0\n");
    Load("st_unit_conv",
         "unit_code,converted_unit,alt_unit,conv_method,conv_factor\nkg,g,,*,1000\n"
         "g,kg,,/,1000\ng,kg,R,R,1000\n");
  }
  // The fatal message a call ends the run with ("" when it does not).
  std::string Fatal(const std::function<void()>& fn) {
    ::testing::internal::CaptureStderr();
    // The call runs in this process, so what it assigns through captured references is still there
    // afterwards; the type rule test relies on that.
    fw::ProgramEnd end = program_end(fn);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Only an end with status 1 counts as fatal. Anything else gives an empty string, so a search
    // for a message in it fails as it should.
    return end.status == 1 ? err : "";
  }
  bool IsSkipped() { return ::testing::Test::IsSkipped(); }
  // Deletes every row of a dictionary table (or of the table at `path`).
  static void Clear(const std::string& table, const std::string& path = "") {
    fw::DbDescription* d = fw::db_describe(table.c_str());
    ASSERT_NE(d, nullptr) << table;
    int h = fw::dbi_genopen(path.empty() ? d->path.c_str() : path.c_str(), d->name.c_str(), 1);
    // The description is released before the handle is checked, so a failed open does not leak it.
    // Its path and name are used only by the open above.
    fw::db_undescribe(d);
    ASSERT_GE(h, 0) << table;
    EXPECT_EQ(fw::DBDelete(h, ""), 0);
    fw::dbi_close(h);
  }
  // Interning gives equal codes the same pointer, which is why the tests can compare currencies,
  // types and units with EXPECT_EQ on plain pointers.
  static const char* C(const char* code) { return code_intern(code); }
  // Codes are interned here because the runtime compares and returns interned pointers; a plain
  // literal in the record would not match them.
  static Value Money(double amount, const char* currency, const char* ctype) {
    MoneyRec* m = rval_new_money(nullptr);
    m->amount = amount;
    m->currency = C(currency);
    m->ctype = C(ctype);
    Payload p{};
    p.p = m;
    return Value{ty_money(), p};
  }
  // A null unit makes a bare quantity. The decimals stay as rval_new_unit set them, so a test that
  // depends on them sets them itself.
  static Value Unit(double amount, const char* unit) {
    UnitRec* u = rval_new_unit(nullptr);
    u->amount = amount;
    u->unit = unit ? C(unit) : nullptr;
    Payload p{};
    p.p = u;
    return Value{ty_unit(), p};
  }
};

// A four-letter code is refused without reading the table, so the count stays 0. The unknown XYZ
// is read once and its absence remembered: two lookups, one read.
TEST_P(MoneyTest, CurrenciesAreLookedUpOnceAndLongCodesNever) {
  Currencies();
  EXPECT_EQ(money_find(C("ABCD")), nullptr);
  EXPECT_EQ(money_reads(), 0);
  EXPECT_EQ(money_find(C("XYZ")), nullptr);
  EXPECT_EQ(money_find(C("XYZ")), nullptr);
  EXPECT_EQ(money_reads(), 1);
  Currency* usd = money_find(C("USD"));
  ASSERT_NE(usd, nullptr);
  EXPECT_EQ(usd->description, "Dollar");
  EXPECT_EQ(usd->precision, 2);
  EXPECT_EQ(usd->method, '*');
  EXPECT_EQ(money_basecurr(), C("GBP"));
}

// SetUp wrote BASECURR into the system keys, so the table holding them is emptied first. The
// message has to name the missing key.
TEST_P(MoneyTest, MissingBaseCurrencyIsFatal) {
  Clear("sysdir");
  EXPECT_NE(Fatal([] { money_basecurr(); }).find("BASECURR"), std::string::npos);
}

// The order is module and transaction, module alone, sy and transaction, sy alone. In each case
// the row that should win carries PE and any later ones SP, so stopping at the wrong step shows up
// as SP.
TEST_P(MoneyTest, DefaultTypesFallBackInOrder) {
  Currencies();
  struct Case {
    const char* rows;
    const char* want;
  };
  const Case cases[] = {
      {"pl,INV,PE\npl,,SP\nsy,INV,SP\nsy,,SP\n", "PE"},
      {"pl,,PE\nsy,INV,SP\nsy,,SP\n", "PE"},
      {"sy,INV,PE\nsy,,SP\n", "PE"},
      {"sy,,PE\n", "PE"},
  };
  for (const Case& c : cases) {
    // Without the reset the default found for the previous case could be returned again, since the
    // lookup arguments are the same.
    rsl_reset();
    Load("currency_def_type", std::string("module,transaction_type,currency_type\n") + c.rows);
    EXPECT_EQ(money_default_type(C("pl"), C("INV")), C(c.want)) << c.rows;
    Clear("currency_def_type");
  }
  // The loop has just emptied the table, so no fallback row is left and the lookup must end the
  // run.
  rsl_reset();
  EXPECT_NE(Fatal([] { money_default_type(nullptr, nullptr); })
                .find("money error: missing default currency type record"),
            std::string::npos);
}

// Day 739782 is today. USD has rate 2 from yesterday and 3 from tomorrow, so 2 applies. CHF has
// only tomorrow's row in year 26, so the lookup goes back to year 25 and takes the later of its
// two rows, 5 from 1 July 2025.
TEST_P(MoneyTest, RatesByDateTakeTheLatestInForce) {
  Currencies();
  DefaultType();
  Load("currency_rate",
       "year,currency_code,currency_type,base_currency,from_date,period,rate\n"
       "26,USD,SP,GBP,00739781,,2\n26,USD,SP,GBP,00739783,,3\n"
       "26,CHF,SP,GBP,00739783,,3\n25,CHF,SP,GBP,00739252,,4\n25,CHF,SP,GBP,00739433,,5\n");
  RateEntry* r = money_rate(money_find(C("USD")), C("SP"), C("GBP"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rate, 2);
  r = money_rate(money_find(C("CHF")), C("SP"), C("GBP"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rate, 5);
  // From the base currency: the reciprocal for the same method, the rate
  // itself for a different one.
  r = money_rate(money_find(C("GBP")), C("SP"), C("USD"));
  ASSERT_NE(r, nullptr);
  // GBP and USD share method `*`, so the stored rate 2 is turned into 1 / 2.
  EXPECT_DOUBLE_EQ(r->rate, 0.5);
  r = money_rate(money_find(C("GBP")), C("SP"), C("CHF"));
  ASSERT_NE(r, nullptr);
  // GBP multiplies and CHF divides, so the stored 5 already serves for the opposite direction.
  EXPECT_DOUBLE_EQ(r->rate, 5);
}

// The rate is that of the latest period not after NLPERIOD. With period 05, rows 03, 05 and 07
// give 5, and rows 03 and 07 give 3. The last case has the letter O in the period, which is no
// number, so no rate is found.
TEST_P(MoneyTest, RatesByPeriod) {
  Currencies();
  DefaultType();
  struct Case {
    const char* nlperiod;
    const char* periods;
    double want;  // 0: no rate
  };
  const Case cases[] = {{"05", "03:3,05:5,07:7", 5}, {"05", "03:3,07:7", 3}, {"O5", "03:3", 0}};
  for (const Case& c : cases) {
    rsl_reset();
    Clear("currency_rate");
    fw::syskey_write("NLPERIOD", c.nlperiod);
    std::string rows = "year,currency_code,currency_type,base_currency,from_date,period,rate\n";
    std::string list = c.periods;
    // An entry is two digits, a colon, one rate digit and a comma, hence steps of five. The last
    // entry lacks the comma, but the loop has ended by then.
    for (size_t p = 0; p < list.size(); p += 5)
      rows += "26,USD,PE,GBP,," + list.substr(p, 2) + "," + list.substr(p + 3, 1) + "\n";
    Load("currency_rate", rows);
    RateEntry* r = money_rate(money_find(C("USD")), C("PE"), C("GBP"));
    if (c.want == 0) {
      EXPECT_EQ(r, nullptr) << c.periods;
    } else {
      ASSERT_NE(r, nullptr) << c.periods;
      EXPECT_EQ(r->rate, c.want) << c.periods;
    }
  }
}

// A zero rate would make the reciprocal and the dividing method meaningless, so the lookup itself
// stops the run, before any amount is converted.
TEST_P(MoneyTest, AZeroRateEndsTheRun) {
  Currencies();
  DefaultType();
  Load("currency_rate",
       "year,currency_code,currency_type,base_currency,from_date,period,rate\n"
       "26,ZER,SP,GBP,00739617,,0\n");
  EXPECT_NE(Fatal([] { money_rate(money_find(C("ZER")), C("SP"), C("GBP")); })
                .find("money error: zero conversion rate to `GBP' type `SP'"),
            std::string::npos);
}

// With rate 2 for both, 10 USD becomes 10 * 2 = 20 GBP and 10 CHF becomes 10 / 2 = 5 GBP.
TEST_P(MoneyTest, MoneyConvertsByMethodAndRounds) {
  Currencies();
  DefaultType();
  Load("currency_rate",
       "year,currency_code,currency_type,base_currency,from_date,period,rate\n"
       "26,USD,SP,GBP,00739617,,2\n26,CHF,SP,GBP,00739617,,2\n");
  struct Case {
    const char* from;
    double want;
  };
  for (const Case& c : {Case{"USD", 20}, Case{"CHF", 5}}) {
    Value v = money_convert_value(Money(10, c.from, "SP"), C("GBP"), C("SP"));
    EXPECT_DOUBLE_EQ(pmoney(v.p)->amount, c.want) << c.from;
    EXPECT_EQ(pmoney(v.p)->currency, C("GBP"));
  }
  // No rate: a null amount in the base currency with the default type.
  Value none = money_convert_value(Money(10, "USD", "PE"), C("GBP"), C("PE"));
  // No PE rates are loaded, so this conversion finds none; the result still carries a currency and
  // a type, with only the amount null.
  EXPECT_TRUE(val_isnull(none));
  EXPECT_EQ(pmoney(none.p)->currency, C("GBP"));
  EXPECT_EQ(pmoney(none.p)->ctype, C("SP"));
  // Its own currency under another type: unchanged, type too.
  Value same = money_convert_value(Money(10, "USD", "SP"), C("USD"), C("PE"));
  EXPECT_EQ(pmoney(same.p)->ctype, C("SP"));
  // Rounding on assignment: 1.005 halves up to 1.01.
  MoneyRec m{1.005, C("GBP"), C("SP")};
  // 1.005 has no exact binary form and is stored slightly low, so plain scaling and rounding could
  // give 1.00. The check is that the half still goes up.
  money_round(&m);
  EXPECT_NEAR(m.amount, 1.01, 1e-12);
  // Two currencies add in the base currency.
  Value sum = ev_addsub(O_ADD, Money(10, "USD", "SP"), Money(5, "CHF", "SP"));
  // 10 USD is 20 GBP and 5 CHF is 2.5 GBP, giving 22.5.
  EXPECT_DOUBLE_EQ(pmoney(sum.p)->amount, 22.5);
  EXPECT_EQ(pmoney(sum.p)->currency, C("GBP"));
}

// The third argument picks the conversion row: blank takes the ordinary one, 1500 / 1000 = 1.5,
// and R the alternative, 1000 / 1500. The result takes its decimals from the target unit, 3 for
// kg.
TEST_P(MoneyTest, UnitsConvertAndMeetInTheFinerUnit) {
  Units();
  Value kg = unit_convert_value(Unit(1500, "g"), C("kg"), ' ');
  EXPECT_DOUBLE_EQ(punit(kg.p)->amount, 1.5);
  EXPECT_EQ(punit(kg.p)->decimals, 3);
  Value r = unit_convert_value(Unit(1500, "g"), C("kg"), 'R');
  EXPECT_DOUBLE_EQ(punit(r.p)->amount, 1000.0 / 1500);
  Value sum = ev_addsub(O_ADD, Unit(2, "kg"), Unit(500, "g"));
  // 2 kg becomes 2000 g before the 500 g are added, so the sum is in grams.
  EXPECT_DOUBLE_EQ(punit(sum.p)->amount, 2500);
  EXPECT_EQ(punit(sum.p)->unit, C("g"));
  // Adding needs a common unit; kg and box have none, so the result is void, whereas the
  // comparisons below still give an answer.
  EXPECT_EQ(ev_addsub(O_ADD, Unit(2, "kg"), Unit(1, "box")).type->kind, T_VOID);
  // Compared, they meet in the common unit, or else as bare quantities.
  struct Cmp {
    int op;
    Value l, r;
    int want;
  };
  for (const Cmp& c : {Cmp{O_EQ, Unit(1, "kg"), Unit(1000, "g"), 1},
                       Cmp{O_LT, Unit(1, "kg"), Unit(999, "g"), 0},
                       Cmp{O_EQ, Unit(1, "kg"), Unit(1, "box"), 1},
                       Cmp{O_LT, Unit(1, "kg"), Unit(2, "box"), 1},
                       Cmp{O_NE, Unit(3, "box"), Unit(2, "kg"), 1}}) {
    Value v = ev_cmp(c.op, c.l, c.r);
    ASSERT_EQ(v.type->kind, T_INT) << ty_opname(c.op);
    EXPECT_EQ(pint(v.p), c.want) << ty_opname(c.op);
  }
  // The flag tells a pair without a common unit apart, so a caller need not read that from the
  // null result alone.
  bool none = false;
  EXPECT_EQ(unit_common(C("kg"), C("g"), &none), C("g"));
  EXPECT_EQ(unit_common(C("kg"), C("box"), &none), nullptr);
  EXPECT_TRUE(none);
  EXPECT_EQ(unit_find(C("toolong")), nullptr);
  StockUnit* box = unit_find(C("box"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->conversions, nullptr);
}

TEST_P(MoneyTest, UnitTextsTakeTheUnitsDecimalsWhenTheValueHasNone) {
  Units();
  struct Case {
    double amount;
    int decimals;
    const char* unit;
    const char* want;
    int picture_decimals;  // the decimals a `using' picture formats with
  };
  const Case cases[] = {
      {1.5, -1, "kg", "1.500", 3},     // the unit's 3 decimals
      {1.5, 1, "kg", "1.5", 1},        // the value's own
      {1.5, -1, "g", "2", 0},          // a unit without decimals
      {1.5, -1, "zz", "1.500000", -1},  // no such unit
      {1.5, -1, nullptr, "1.500000", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit ? c.unit : "(none)");
    Value v = Unit(c.amount, c.unit);
    punit(v.p)->decimals = static_cast<int16_t>(c.decimals);
    EXPECT_STREQ(val_cast(v, rval_strtype(20)).p.s, c.want);
    char pictured[64];
    // The expected text comes from picture_number itself, so this compares the decimals that
    // `using` passes on, not the picture rules.
    picture_number(pictured, sizeof pictured, "##.####", c.amount, c.picture_decimals);
    EXPECT_STREQ(ev_using(O_USING, v, val_str("##.####")).p.s, pictured);
    // The print of a value with no output stream.
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    ASSERT_NE(f, nullptr);
    prval(f, v.p, v.type);
    // The stream's buffer is complete only once it is flushed or closed, so the text is read after
    // this; it then belongs to the test, which frees it.
    std::fclose(f);
    EXPECT_STREQ(text, c.want);
    std::free(text);
  }
}

// 10 / 4 = 2.5, 10 * 4 = 40 in either order, and the remainder of 10 by 4 is 2. No rates are
// loaded, so keeping USD and PE also shows that nothing was converted.
TEST_P(MoneyTest, MoneyWithAUnitStaysMoneyInItsCurrency) {
  Currencies();
  DefaultType();
  Units();
  struct Case {
    int op;
    bool money_left;
    double want;
  };
  for (const Case& c : {Case{O_DIV, true, 2.5}, Case{O_MUL, true, 40}, Case{O_MUL, false, 40},
                        Case{O_REM, true, 2}}) {
    SCOPED_TRACE(c.op);
    Value m = Money(10, "USD", "PE"), u = Unit(4, "kg");
    Value r = c.op == O_REM ? ev_rem(c.op, m, u)
                            : c.money_left ? ev_muldiv(c.op, m, u) : ev_muldiv(c.op, u, m);
    ASSERT_EQ(r.type->kind, T_MONEY);
    EXPECT_DOUBLE_EQ(pmoney(r.p)->amount, c.want);
    EXPECT_EQ(pmoney(r.p)->currency, C("USD"));
    EXPECT_EQ(pmoney(r.p)->ctype, C("PE"));
  }
  // A number divided by a unit is a float.
  Value f = ev_muldiv(O_DIV, val_float(10), Unit(4, "kg"));
  ASSERT_EQ(f.type->kind, T_FLOAT);
  EXPECT_DOUBLE_EQ(f.p.f, 2.5);
}

// Every operand pair that the type rules accept evaluates to a value of the
// kind those rules give the expression (or to the void value).
TEST_P(MoneyTest, ArithmeticResultsHaveTheKindsOfTheTypeRules) {
  Currencies();
  DefaultType();
  Units();
  // The samples are all non-zero, so no pair divides by zero, and the money is in the base
  // currency, so no rate row is needed.
  const auto sample = [](int kind) -> Value {
    switch (kind) {
      case T_STR: return val_str("2");
      case T_DATE: return val_kind(T_DATE, 40000);
      case T_FLOAT: return val_float(2.5);
      case T_INT: return val_int(3);
      case T_MONEY: return Money(10, "GBP", "SP");
      case T_TIME: return val_kind(T_TIME, 3600);
      case T_DUR: return val_kind(T_DUR, 7200);
      default: return Unit(4, "kg");
    }
  };
  const int kinds[] = {T_STR, T_DATE, T_FLOAT, T_INT, T_MONEY, T_TIME, T_DUR, T_UNIT};
  for (int op : {O_ADD, O_SUB, O_MUL, O_DIV, O_REM, O_MDIV, O_MOD}) {
    for (int lk : kinds) {
      for (int rk : kinds) {
        const Value l = sample(lk), r = sample(rk);
        const Type* want = nullptr;
        // ty_op ends the run for a pair it refuses, which leaves `want` null. Going through Fatal
        // lets the loop carry on with the rest of the 448 combinations.
        Fatal([&] { want = ty_op(op, l.type, r.type); });
        if (want == nullptr) continue;  // a pair the rules refuse
        Value got;
        switch (op) {
          case O_ADD: case O_SUB: got = ev_addsub(op, l, r); break;
          case O_MUL: case O_DIV: got = ev_muldiv(op, l, r); break;
          case O_REM: got = ev_rem(op, l, r); break;
          default: got = ev_idiv(op, l, r); break;
        }
        // An accepted pair may still have no value when evaluated, and the void result is allowed
        // whatever kind the rules gave.
        if (got.type->kind == T_VOID) continue;
        EXPECT_EQ(got.type->kind, want->kind)
            << ty_opname(op) << " on " << l.type->kind << " and " << r.type->kind;
      }
    }
  }
}

// The same rules seen from a whole report: the unit's decimals reach print, and the refusal of
// money times date names `money`, so the quotient's type was kept through the brackets.
TEST_P(MoneyTest, ReportsPrintUnitsAndMoneyByUnits) {
  Currencies();
  DefaultType();
  Units();
  // A unit value without decimals of its own prints with its unit's.
  RslResult r = RunRsl(
      {"-e", "define v := unitvalue(1.5, \"kg\") unit program print v end program"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1.500\n");
  // Money divided by a unit is money: times a date it is refused as money.
  r = RunRsl({"-e",
              "define m money, u unit, d date\n"
              "program m := 10 u := 4 d := today print (m / u) * d end program"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "runtime error: Line 2: operation `*' is invalid on types `money' and `date'\n");
}

// A zero factor is accepted with `*`, where it merely multiplies, and refused with `/` and R. The
// check happens when the unit is looked up, before any amount is converted.
TEST_P(MoneyTest, AZeroDivisorFactorEndsTheRun) {
  Load("st_unit_desc", "unit_code,description,long_desc,dec_places\nkg,Kilogram,Kilograms,3\n");
  struct Case {
    const char* method;
    bool fatal;
  };
  for (const Case& c : {Case{"*", false}, Case{"/", true}, Case{"R", true}}) {
    // Units are remembered with their conversions, so the reset has to come before the lookup for
    // the new row to be read.
    rsl_reset();
    Clear("st_unit_conv");
    Load("st_unit_conv", std::string("unit_code,converted_unit,alt_unit,conv_method,conv_factor\n"
                                     "kg,g,,") + c.method + ",0\n");
    std::string err = Fatal([] { unit_find(code_intern("kg")); });
    EXPECT_EQ(err.find("unit error: zero conversion factor from `kg' to `g'") != std::string::npos,
              c.fatal)
        << c.method << ": " << err;
  }
}

// A table with a money column and a unit column whose codes live in the
// same row.
const char* kItemDef =
    "table rwtest_item\nfile rwtitem.m\ndirkey -\nreclen 64\n"
    "column code 1 0 4\ncolumn price 6 8 8\ncolumn qty 12 16 8\ncolumn bare 6 24 8\n"
    "column currency 1 32 3\ncolumn ctype 1 35 2\ncolumn unit 1 37 6\ncolumn dp 1 43 1\n"
    "column plainqty 12 48 8\n"
    "key by_code unique code\n"
    "money price code=currency ctype=ctype\n"
    "money bare module=pl\n"
    "unit qty code=unit override=dp decimals=1\n"
    "unit plainqty decimals=2\n";

// Reads and writes one hand-built row through col_read and col_write. The offsets used below
// follow kItemDef: amounts at 8, 16 and 24, then currency at 32, type at 35, unit at 37 and the
// decimals override at 43.
TEST_P(MoneyTest, ColumnsReadAndWriteMoneyAndUnits) {
  Currencies();
  DefaultType();
  Units();
  fw::DbDefinition def;
  std::string error;
  ASSERT_TRUE(fw::parse_definition(kItemDef, &def, &error)) << error;
  ASSERT_TRUE(fw::dictionary_store({def}, &error)) << error;
  const fw::DbDescription* d = col_table("rwtest_item");
  ASSERT_NE(d, nullptr);
  // The name must be a column of kItemDef, since the position found is used directly as an index.
  auto col = [&](const char* name) -> const fw::DbColumn& {
    return d->columns[static_cast<size_t>(fw::db_findcol(d, name))];
  };
  // The row is as long as the table's record and filled with blanks, which is how an unset text
  // column looks.
  std::vector<char> row(64, ' ');
  double amount = 12.5;
  std::memcpy(row.data() + 8, &amount, 8);
  std::memcpy(row.data() + 16, &amount, 8);
  std::memcpy(row.data() + 24, &amount, 8);
  // Twelve bytes fill four columns at once: USD, PE, kg padded to six, and 3 as the override.
  std::memcpy(row.data() + 32, "USDPEkg    3", 12);
  Payload cell{};
  // The payload needs a record before the read, which fills in that record; later reads reuse it
  // and overwrite what it held.
  cell.p = rval_new_money(nullptr);
  col_read(col("price"), row.data(), &cell);
  EXPECT_EQ(pmoney(cell)->currency, C("USD"));
  EXPECT_EQ(pmoney(cell)->ctype, C("PE"));
  // No code columns: the amount, the base currency and the default type.
  col_read(col("bare"), row.data(), &cell);
  EXPECT_EQ(pmoney(cell)->amount, 12.5);
  EXPECT_EQ(pmoney(cell)->currency, C("GBP"));
  EXPECT_EQ(pmoney(cell)->ctype, C("SP"));
  Payload u{};
  u.p = rval_new_unit(nullptr);
  col_read(col("qty"), row.data(), &u);
  EXPECT_EQ(punit(u)->unit, C("kg"));
  EXPECT_EQ(punit(u)->decimals, 3);
  // With the override blank, the decimals come from the unit, 0 for g. When the unit is unknown
  // too, as with zz below, the column's own default of 1 applies.
  row[43] = ' ';
  std::memcpy(row.data() + 37, "g     ", 6);
  col_read(col("qty"), row.data(), &u);
  EXPECT_EQ(punit(u)->decimals, 0);  // the unit's own
  std::memcpy(row.data() + 37, "zz    ", 6);
  col_read(col("qty"), row.data(), &u);
  EXPECT_EQ(punit(u)->decimals, 1);  // the column's default
  col_read(col("plainqty"), row.data(), &u);
  // plainqty names no unit column, so the unit is null even though the row holds a code for qty,
  // and the decimals are the 2 of its definition.
  EXPECT_EQ(punit(u)->unit, nullptr);
  EXPECT_EQ(punit(u)->decimals, 2);
  // The override has to be blank or a digit; a letter ends the run with the column and the
  // character in the message.
  row[43] = 'A';
  EXPECT_NE(Fatal([&] { col_read(col("qty"), row.data(), &u); })
                .find("unitcol_read: illegal override dp A"),
            std::string::npos);
  // Writing: the decimals go to the override column.
  for (int dp : {-1, 2}) {
    punit(u)->amount = 7;
    punit(u)->unit = C("kg");
    punit(u)->decimals = static_cast<int16_t>(dp);
    col_write(col("qty"), row.data(), &u);
    // Negative decimals mean none of its own and are written as a blank, which reads back as no
    // override; 2 is written as the digit.
    EXPECT_EQ(row[43], dp < 0 ? ' ' : '2');
    EXPECT_EQ(std::string(row.data() + 37, 6), "kg    ");
  }
  // The override column is one character wide, so 10 cannot be stored and the write must end the
  // run.
  punit(u)->decimals = 10;
  EXPECT_FALSE(Fatal([&] { col_write(col("qty"), row.data(), &u); }).empty());
  pmoney(cell)->currency = C("CHF");
  pmoney(cell)->ctype = C("SP");
  col_write(col("price"), row.data(), &cell);
  // Writing price also stores its codes in the columns it names: three bytes of currency, then two
  // of type.
  EXPECT_EQ(std::string(row.data() + 32, 5), "CHFSP");
}

INSTANTIATE_TEST_SUITE_P(Engines, MoneyTest, AllEngines(), EngineParamName);

}  // namespace
}  // namespace tptest
