// Currency codes and types in the older row layout over both rate schemes:
// reads, decimals and operators, the ledger's currency settings, the handle
// holders, the pick lists and the temporary currency list.
#include "foundation/currency_codes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "currency_tables.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "scripted_keys.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;
using tptest::CurrencyTables;
using tptest::Scheme;

// Fixture for the currency code tests, run once per engine and rate scheme. SetUp stores the
// system keys first, then writes currencies, types and pairs through tables_, which picks the row
// layout of the scheme. The tests then call the code, type, handle and pick-list functions and
// expect the older row layout back under both schemes. Tests change keys and rows freely because
// the base fixture provides a fresh company for each case.
class CurrencyCodesTest : public tptest::SchemeEngineTest {
 protected:
  void SetUp() override {
    SchemeEngineTest::SetUp();
    if (IsSkipped()) return;
    currency_codes_reset();
    // LOCALDEC is 3 while the seeded currencies have 2 or 0 decimals, so a result of 3 can come
    // only from the fallback.
    Set("LOCALDEC", "3");
    Set("BASECURR", "GBP");
    // The PL and SL keys differ in both year and type, so reading one ledger's keys for the other
    // shows up in the results.
    Set("PLYEAR", "24");
    Set("PLCURRTYPE", "SP");
    Set("SLYEAR", "23");
    Set("SLCURRTYPE", "PE");
    tables_.Currency("GBP", "Pound sterling", 2);
    tables_.Currency("USD", "US dollar", 2);
    tables_.Currency("JPY", "Yen", 0);
    tables_.Currency("EUR", "Euro", 2);
    // Types go in before pairs: under the older scheme Pair copies the basis remembered by Type
    // into its rows, and a type not yet written would leave that basis empty.
    tables_.Type("SP", "Spot rates", "S");
    tables_.Type("PE", "Period rates", "P");
    // Pairs from USD and into GBP: rows between the currencies in key order.
    tables_.Pair("GBP", "USD", "/", {23, 24}, "SP");
    tables_.Pair("EUR", "USD", "*", {24}, "PE");
    // The newer scheme has no older currency table to open, so its tests pass -1 as the handle and
    // the calls must work without one.
    handle_ = Newer() ? -1 : ce_cencur_handle(1, 0);
    if (!Newer()) {
      ASSERT_GE(handle_, 0);
    }
  }
  // The temporary list is dropped while the run and the company still exist; the base TearDown
  // ends both.
  void TearDown() override {
    if (!IsSkipped()) ce_curr_temp_drop();
    SchemeEngineTest::TearDown();
  }

  static void Set(const char* name, const char* value) {
    // A failed assertion here returns from Set alone, so the calling test carries on with the key
    // unset.
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }

  CurrencyTables tables_{scheme()};
  int handle_ = -1;
};

TEST_P(CurrencyCodesTest, BlankCodeReadsTheBaseCurrencyIntoTheCallersBuffer) {
  // Three blanks count as no code. BASECURR supplies GBP, which is written back into this buffer,
  // so the buffer must have room for a full code.
  char code[kCurrCodeSize] = "   ";
  cencur_row row{};
  EXPECT_EQ(ce_curr_read(handle_, code, &row), 1);
  EXPECT_STREQ(code, "GBP");
  // The key of a currency row is ten characters under both schemes: five blanks, the three-letter
  // code, two blanks.
  EXPECT_EQ(std::string(row.key, 10), "     GBP  ");
  EXPECT_STREQ(row.desc, "Pound sterling");
  EXPECT_EQ(std::int32_t{row.decimals}, 2);  // a copy: the packed field may be misaligned
  EXPECT_STREQ(row.language, "ENG");

  char missing[kCurrCodeSize] = "CHF";
  // Filling the row with 'x' first shows that a failed read clears it and does not merely leave it
  // untouched.
  std::memset(&row, 'x', sizeof row);
  EXPECT_EQ(ce_curr_read(handle_, missing, &row), 0);
  EXPECT_EQ(std::int32_t{row.decimals}, 0);
  EXPECT_EQ(row.key[0], '\0') << "the row is cleared";
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusMissing);
}

TEST_P(CurrencyCodesTest, OperatorOfACurrency) {
  if (Newer()) {
    // The first pair, in key order, converting into the code gives it.
    tables_.Pair("EUR", "GBP", "/", {24}, "SP");
    tables_.Pair("USD", "GBP", "*", {24}, "SP");
    // EURGBP sorts before USDGBP, so the answer is the first pair's "/" and not the "*" of the
    // second.
    EXPECT_STREQ(ce_curr_op(handle_, "GBP"), "/");
    EXPECT_STREQ(ce_curr_op(handle_, "JPY"), "*") << "no pair converts into JPY";
  } else {
    char key[16] = "     JPY  ";
    cencur_row row{};
    // The read makes JPY's row the current one; the rewrite below takes no key and depends on it.
    ASSERT_EQ(file_read(kCencurTable, 2, 'D', 1, key, 1, &row, 0), 1);
    std::memcpy(row.op, "/", 2);
    ASSERT_EQ(file_rewrite(kCencurTable, 2, &row), 1);
    EXPECT_STREQ(ce_curr_op(handle_, "JPY"), "/");
  }
  EXPECT_STREQ(ce_curr_op(handle_, "CHF"), "*") << "an unknown currency";
}

TEST_P(CurrencyCodesTest, DecimalsOfACurrency) {
  EXPECT_EQ(ce_curr_decimals(handle_, "JPY"), 0);
  EXPECT_EQ(ce_curr_decimals(handle_, "USD"), 2);
  // An unknown or blank code is no error here: both give LOCALDEC, unlike JPY, whose stored 0 must
  // not be mistaken for a missing value.
  EXPECT_EQ(ce_curr_decimals(handle_, "CHF"), 3) << "unknown: LOCALDEC";
  EXPECT_EQ(ce_curr_decimals(handle_, ""), 3) << "blank: LOCALDEC";
  EXPECT_EQ(ce_curr_decimals_h(handle_, "ignored", "JPY"), 0);
}

TEST_P(CurrencyCodesTest, CurrencyTypes) {
  cencur_row row{};
  ASSERT_EQ(ce_currtype_read(handle_, "PE", &row), 1);
  // A type row uses the same ten-character key with eight blanks before the two-letter type.
  EXPECT_EQ(std::string(row.key, 10), "        PE");
  EXPECT_STREQ(row.type_desc, "Period rates");
  EXPECT_STREQ(row.basis, "P");
  std::memset(&row, 'x', sizeof row);
  // A blank type has no default, unlike a blank currency code: the read returns 0 and clears the
  // row.
  EXPECT_EQ(ce_currtype_read(handle_, "  ", &row), 0);
  EXPECT_EQ(row.basis[0], '\0');
  EXPECT_EQ(ce_currtype_read(handle_, "XX", &row), 0);
  // The validity checks answer -1 for a known code and 0 for an unknown one, so callers must not
  // compare the result with 1.
  EXPECT_EQ(ce_currtype_valid("SP"), -1);
  EXPECT_EQ(ce_currtype_valid("XX"), 0);
  EXPECT_EQ(ce_curr_valid("USD"), -1);
  EXPECT_EQ(ce_curr_valid("CHF"), 0);
}

TEST_P(CurrencyCodesTest, LedgerCurrencySettings) {
  const int sysdir = fw::dbi_open("sysdir.m", fw::kOpenRead);
  ASSERT_GE(sysdir, 0);
  char year[kCurrKeyValueSize] = "";
  char type[kCurrKeyValueSize] = "";
  char base[kCurrKeyValueSize] = "";
  pl_curr_keys(sysdir, year, type, base);
  EXPECT_STREQ(year, "24");
  EXPECT_STREQ(type, "SP");
  EXPECT_STREQ(base, "GBP");
  sl_curr_keys(sysdir, year, type, base);
  EXPECT_STREQ(year, "23");
  EXPECT_STREQ(type, "PE");

  Set("PLCURRTYPE", "XX");
  EXPECT_EQ(AbortText([&] { pl_curr_keys(sysdir, year, type, base); }),
            fw::fmsg("curr_type_invalid", "XX", nullptr));
  // The type is made valid again before the base currency is broken, so the second abort has a
  // single possible cause.
  Set("PLCURRTYPE", "SP");
  Set("BASECURR", "CHF");
  EXPECT_EQ(AbortText([&] { pl_curr_keys(sysdir, year, type, base); }),
            fw::fmsg("base_curr_invalid", "CHF", nullptr));

  char period[kCurrKeyValueSize] = "stale";
  // The trailing blanks must be trimmed from the value: "25  " comes back as "25".
  Set("PLYEAR", "25  ");
  // This variant reads without validating: BASECURR is still the unknown CHF, which made
  // pl_curr_keys abort, and is returned as it stands.
  pl_curr_keys_read(sysdir, year, type, base, period);
  EXPECT_STREQ(year, "25");
  EXPECT_STREQ(type, "SP");
  EXPECT_STREQ(base, "CHF");
  EXPECT_STREQ(period, "") << "a missing key leaves its buffer empty";
  fw::dbi_close(sysdir);
}

TEST_P(CurrencyCodesTest, HandleHolders) {
  // The first argument selects the action: 1 gives an open handle, 0 the one held, 2 leaves -1,
  // and 4 returns the handle passed in.
  const int rate = ce_cerate_handle(1, 0);
  EXPECT_GE(rate, 0);
  EXPECT_EQ(ce_cerate_handle(0, 0), rate);
  EXPECT_EQ(ce_cerate_handle(2, 0), -1);
  EXPECT_EQ(ce_cerate_handle(4, rate), rate);
  if (Newer()) {
    EXPECT_EQ(ce_cencur_handle(1, 0), -1) << "no older currency table under the newer scheme";
  } else {
    EXPECT_EQ(ce_cencur_handle(0, 0), handle_);
    EXPECT_EQ(ce_cencur_handle(2, 0), -1);
    EXPECT_GE(ce_cencur_handle(1, 0), 0);
    fw::dbi_close(ce_cencur_handle(0, 0));
    EXPECT_EQ(ce_cencur_handle(0, 0), -1) << "the holder follows the framework's close";
  }
}

TEST_P(CurrencyCodesTest, PickListShowsEachCurrencyOnce) {
  fw::use_db_browse_source();
  char code[kCurrCodeSize] = "GBP";
  cencur_row row{};
  {
    // From GBP: GBP, JPY, USD (its pair rows are not listed), then EUR's.
    tptest::ScriptedKeys keys({"<DOWN>", "<DOWN>", "<F9>"});
    EXPECT_EQ(ce_curr_browse(handle_, code, &row), 1);
    EXPECT_STREQ(code, "USD");
    EXPECT_STREQ(row.desc, "US dollar");
    EXPECT_TRUE(keys.Shows("Yen")) << keys.Transcript();
    EXPECT_FALSE(keys.Shows("GBP from USD")) << keys.Transcript();
  }
  {
    // From the start: the first currency, never a row without a code.
    tptest::ScriptedKeys keys({"<F9>"});
    char first[kCurrCodeSize] = "";
    EXPECT_EQ(ce_curr_browse(handle_, first, &row), 1);
    EXPECT_STREQ(first, "EUR");
  }
  {
    // F1 abandons the list: the caller's code stays USD from the first block, the row is cleared
    // and the function key is reset to 0.
    tptest::ScriptedKeys keys({"<F1>"});
    std::memset(&row, 'x', sizeof row);
    EXPECT_EQ(ce_curr_browse(handle_, code, &row), 0);
    EXPECT_STREQ(code, "USD");
    EXPECT_EQ(row.key[0], '\0');
    EXPECT_EQ(*fw::Getfnkey(), 0);
  }
}

TEST_P(CurrencyCodesTest, TypePickListsAndTheirBasisFilter) {
  fw::use_db_browse_source();
  char type[3] = "";
  cencur_row row{};
  {
    // PE and SP; in the older table no row without a type is offered.
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    EXPECT_EQ(ce_currtype_browse(handle_, type, &row), 1);
    EXPECT_STREQ(type, "SP");
    EXPECT_STREQ(row.basis, "S");
  }
  if (Newer()) {
    tptest::ScriptedKeys keys({"<F9>"});
    // The earlier choice SP is cleared so that the list opens at its start.
    type[0] = '\0';
    EXPECT_EQ(ce_currtype_pick_row(type, &row, "P"), 1);
    EXPECT_STREQ(type, "PE") << "only the types of basis P are listed";
    EXPECT_STREQ(row.type_desc, "Period rates");
    // PE sorts before SP and would come first even unfiltered, so the absence of the SP row is
    // what proves the filter.
    EXPECT_FALSE(keys.Shows("Spot rates")) << keys.Transcript();
  }
}

TEST_P(CurrencyCodesTest, NewerPickListShowsTheObsoleteColumnUnderDa0659) {
  if (!Newer()) GTEST_SKIP() << "the newer pick list";
  fw::use_db_browse_source();
  char code[kCurrCodeSize] = "";
  cecucod_row row{};
  tptest::ScriptedKeys keys({"<F9>"});
  EXPECT_EQ(ce_curr_pick(code, &row), 1);
  EXPECT_STREQ(code, "EUR");
  EXPECT_STREQ(row.desc, "Euro");
  EXPECT_TRUE(keys.Shows(fw::fmsg("c_obsolete_indicator", nullptr))) << keys.Transcript();
}

TEST_P(CurrencyCodesTest, TemporaryListHoldsEachCurrencyOnceAndRecordsTheSelection) {
  fw::use_db_browse_source();
  int list = -1;
  EXPECT_EQ(ce_curr_temp_fill(&list, 0), 4);
  ASSERT_GE(list, 0);
  char code[kCurrCodeSize] = "x";
  // With a limit of 0 the call returns at once, needs no keys, and still empties the code buffer.
  EXPECT_EQ(ce_curr_select(list, 0, code), 0);
  EXPECT_STREQ(code, "");
  {
    // EUR, GBP, JPY, USD: mark GBP and USD.
    tptest::ScriptedKeys keys({"<DOWN>", "<ENTER>", "<DOWN>", "<DOWN>", "<ENTER>", "<F9>"});
    // Two marked currencies give the count 2 and an empty code; the caller has to find the choices
    // in the list's rows.
    EXPECT_EQ(ce_curr_select(list, 3, code), 2);
    EXPECT_STREQ(code, "");
  }
  std::string flagged;
  char key[8] = "";
  char row[kCurrTempRowLength];
  for (int mode = fw::kReadFirst; fw::dbi_read(list, mode, key, 1, 0, row, sizeof row);
       mode = fw::kReadNext) {
    // Byte 36 of a list row holds the selection mark and the first three bytes the code.
    if (row[36] == 'Y') flagged += std::string(row, 3) + " ";
  }
  EXPECT_EQ(flagged, "GBP USD ");
  {
    tptest::ScriptedKeys keys({"<DOWN>", "<DOWN>", "<F9>"});
    // Nothing is marked this time, so F9 takes the row under the cursor. The result 1 also shows
    // that the marks on GBP and USD from the previous call no longer count.
    EXPECT_EQ(ce_curr_select(list, 3, code), 1);
    EXPECT_STREQ(code, "JPY") << "one currency chosen";
  }
  {
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(ce_curr_select(list, 3, code), 0);
  }
  ce_curr_temp_drop();
  EXPECT_EQ(ce_curr_temp('D'), -1);
}

INSTANTIATE_TEST_SUITE_P(Engines, CurrencyCodesTest, tptest::EnginesAndSchemes(),
                         tptest::EngineCaseName<tptest::SchemeCase>);

}  // namespace
}  // namespace tp
