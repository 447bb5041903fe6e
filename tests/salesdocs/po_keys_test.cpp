// The purchase-order key block and the stock allocation switches, read from a
// company's system keys on each engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "salesdocs/alloc_switches.h"
#include "salesdocs/po_keys.h"
#include "salesdocs/stock_row.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// Checks what the purchase-order block and the allocation switches make of system keys, and how
// the allocation functions then read and write a stock row. Loaded values are kept until the run
// ends, so a test has to set its keys before the first load, or call NewRun after changing them.
// The feature list comes from an environment variable and is cached separately, which is why each
// change to it is followed by a cache reset. The last test sums quantities over rows it writes to
// a table.
class PoKeysTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    // A blank list names no feature, so DA0269 is off unless a test turns it on.
    setenv("TALLYPORT_FEATURES", " ", 1);
    features_reset_caches();
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a feature left set here would reach the
    // tests that run later.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    tptest::TableEngineTest::TearDown();
  }
  static void Set(const char* name, const char* value) {
    // A failed assertion returns from this helper only: the test is marked as failed, but its next
    // statements still run.
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  // A new run: the block and the switches are read afresh.
  static void NewRun() { tptest::EndRun(); }
};

TEST_P(PoKeysTest, MultipleUnitsNeedTheStockModule) {
  struct Case {
    const char* multunit;
    const char* st_instal;
    char want;
  } cases[] = {{"MULTIPLE", "YES", 'Y'}, {"YES", "YES", 'Y'}, {"BUY", "YES", 'N'},
               {"OTHER", "YES", 'N'},    {"MULTIPLE", "NO", 'N'}, {"YES", nullptr, 'N'}};
  for (const Case& c : cases) {
    Set("POMULTUNIT", c.multunit);
    // The cases share one set of keys, so a missing value is written as empty; otherwise the YES
    // of an earlier case would still count.
    Set("ST_INSTAL", c.st_instal != nullptr ? c.st_instal : "");
    NewRun();
    EXPECT_EQ(po_keys_load()->pomultunit, c.want) << c.multunit << " " << (c.st_instal ? c.st_instal : "-");
  }
}

TEST_P(PoKeysTest, ProductConversionsWithoutMultipleUnitsAbortTheRun) {
  Set("POMULTUNIT", "BUY");
  Set("ST_INSTAL", "YES");
  Set("STPRODCONV", "YES");
  // The load ends the program here, so it runs inside program_end, which hands back the exit
  // status and message. A status of -1, as in the last check, means the call returned normally.
  const fw::ProgramEnd end = tptest::program_end([] { po_keys_load(); });
  EXPECT_EQ(end.status, 1) << "a configuration error is no success";
  EXPECT_EQ(end.message, tptest::Msg("STPRODCONV_incomp"));
  Set("STPRODCONV", "NO");
  NewRun();
  EXPECT_EQ(tptest::program_end([] { po_keys_load(); }).status, -1);
}

TEST_P(PoKeysTest, LoadsTheBlockOncePerRun) {
  Set("POFILESDD", "pofiles/");
  Set("STQTYDEC", "3");
  Set("PODEFSERV", "SERVICE");
  Set("POFMTCHAR", "XYZ");
  Set("POSTLEDGER", "ABCDEFGHIJ");
  Set("POCOSTTYPE", "Average");
  Set("POPRICING", "P");
  Set("PONEGREQ", "YES");
  Set("POSHOWDESC", "YES");
  const PoKeys* k = po_keys_load();
  EXPECT_STREQ(k->pofilesdd, "pofiles/");
  EXPECT_EQ(k->stqtydec, 3);
  EXPECT_STREQ(k->podefserv, "SERVICE             ");
  // Values longer than their field are cut, here from three characters to two and below from ten
  // to eight, while shorter codes such as podefserv are padded with blanks to 20.
  EXPECT_STREQ(k->pofmtchar, "XY");
  EXPECT_STREQ(k->postledger, "ABCDEFGH");
  EXPECT_EQ(k->pocosttype, 'A');
  EXPECT_EQ(k->popricing, 'P');
  EXPECT_EQ(k->ponegreq, 1);
  EXPECT_EQ(k->poshowdesc, 'Y');
  EXPECT_EQ(k->req_numbering, 'N') << "no POLASTREQ";
  EXPECT_EQ(k->podelcomp, 'N');
  EXPECT_STREQ(k->cefilesdd, "") << "only with DA0269";
  EXPECT_EQ(k->poyear, 0);
  // A second call returns the same block although the keys changed.
  Set("STQTYDEC", "5");
  Set("POFMTCHAR", "QQ");
  EXPECT_EQ(po_keys_load(), k);
  EXPECT_EQ(po_keys_load()->stqtydec, 3);
  EXPECT_STREQ(po_keys_load()->pofmtchar, "XY");
}

TEST_P(PoKeysTest, AbsentKeysTakeTheirDefaults) {
  const PoKeys* k = po_keys_load();
  EXPECT_STREQ(k->pofmtchar, "@#");
  EXPECT_STREQ(k->podefserv, std::string(20, ' ').c_str());
  EXPECT_EQ(k->popricing, 'S');
  EXPECT_EQ(k->pomultunit, 'N');
  EXPECT_EQ(k->req_numbering, 'N');
}

// Key values of the full 31 characters are taken whole, and none spills into
// the field after it (WORKDD lies before NLFILESDD in the block but is read
// after it).
TEST_P(PoKeysTest, DirectoriesOfTheLongestValueAreKeptWhole) {
  setenv("TALLYPORT_FEATURES", "DA0269", 1);
  features_reset_caches();
  const std::string work = "work/" + std::string(25, 'w') + "/";
  const std::string common = "common/" + std::string(23, 'c') + "/";
  ASSERT_EQ(work.size(), 31u);
  ASSERT_EQ(common.size(), 31u);
  Set("WORKDD", work.c_str());
  Set("NLFILESDD", "nlfiles/");
  Set("CEFILESDD", common.c_str());
  Set("NLBASECURR", "GBP");
  const PoKeys* k = po_keys_load();
  EXPECT_EQ(std::string(k->workdd), work);
  // If the WORKDD field had no room for the terminator after 31 characters, that zero byte would
  // land on the first character here and the directory would read as empty.
  EXPECT_STREQ(k->nlfilesdd, "nlfiles/");
  EXPECT_EQ(std::string(k->cefilesdd), common);
  EXPECT_STREQ(k->nlbasecurr, "GBP");
}

TEST_P(PoKeysTest, RequisitionNumbering) {
  struct Case {
    const char* lastreq;
    const char* reqseq;
    char want;
  } cases[] = {{"100", nullptr, 'Y'}, {"", "YES", 'N'}, {"100", "YES", 'C'}, {"100", "NO", 'Y'}};
  for (const Case& c : cases) {
    Set("POLASTREQ", c.lastreq);
    // A null leaves the key as it is, so the case without POREQSEQ has to stay first. After the
    // "YES" of the second case it would give 'C' instead of 'Y'.
    if (c.reqseq != nullptr) Set("POREQSEQ", c.reqseq);
    NewRun();
    EXPECT_EQ(po_keys_load()->req_numbering, c.want) << c.lastreq;
  }
}

TEST_P(PoKeysTest, CommonDirectoryAndPeriodWithDa0269) {
  setenv("TALLYPORT_FEATURES", "DA0269", 1);
  features_reset_caches();
  Set("NLBASECURR", "GBP");
  Set("POPERIOD", "7");
  Set("POYEAR", "2026");
  const PoKeys* k = po_keys_load();
  EXPECT_STREQ(k->nlbasecurr, "GBP");
  EXPECT_EQ(k->poperiod, 7);
  EXPECT_EQ(k->poyear, 2026);
  EXPECT_STREQ(k->cefilesdd, "cefiles/");
}

TEST_P(PoKeysTest, RequisitionSwitchIsCached) {
  EXPECT_EQ(po_reqs_on(), 0);
  Set("POREQS", "YES");
  // The 0 from the first call is cached too, so a switch that was off is not looked up again.
  EXPECT_EQ(po_reqs_on(), 0) << "kept for the run";
  NewRun();
  EXPECT_EQ(po_reqs_on(), 1);
}

// A stock row with the given allocations (worder_allocations blank when
// `blank_worder`).
std::vector<char> StockRow(double allocated, double worder, bool blank_worder) {
  std::vector<char> row(kStockRowLength, '\0');
  stock_set_double(row.data(), kStockAllocatedQty, allocated);
  if (blank_worder) {
    // Eight blanks are not the bytes of a zero double, so the functions under test have to
    // recognise them and treat them as 0.
    std::memset(row.data() + kStockWorderAllocations, ' ', 8);
  } else {
    stock_set_double(row.data(), kStockWorderAllocations, worder);
  }
  return row;
}

TEST_P(PoKeysTest, AllocationsWithTheSwitchOff) {
  std::vector<char> row = StockRow(0, 0, true);
  EXPECT_EQ(bm_spallocs_on(), 0);
  // With the switch off both quantities go into the one field, 3 + 2 = 5, and the work-order field
  // is set to 0. The comparison uses the same sum: 5.004 rounds to 5.00 and matches, 6 does not.
  bm_spalloc_set(3, 2, row.data(), 2);
  EXPECT_EQ(stock_double(row.data(), kStockAllocatedQty), 5);
  EXPECT_EQ(stock_double(row.data(), kStockWorderAllocations), 0);
  EXPECT_EQ(bm_spalloc_value(row.data()), row.data() + kStockAllocatedQty);
  EXPECT_EQ(bm_spalloc_differs(3, 2, row.data(), 2), 0);
  EXPECT_EQ(bm_spalloc_differs(3, 2.004, row.data(), 2), 0) << "compared after rounding";
  EXPECT_EQ(bm_spalloc_differs(3, 3, row.data(), 2), 1);
}

TEST_P(PoKeysTest, AllocationsWithTheSwitchOn) {
  Set("BMSPALLOCS", "YES");
  std::vector<char> row = StockRow(4, 0, true);
  // This has to come before bm_spalloc_value, which overwrites the blanks in the row with 0 and
  // would leave nothing blank to compare.
  EXPECT_EQ(bm_spalloc_differs(4, 0, row.data(), 2), 0) << "blanks compare as 0";
  char* field = bm_spalloc_value(row.data());
  EXPECT_EQ(field, row.data() + kStockWorderAllocations);
  EXPECT_EQ(stock_double(row.data(), kStockWorderAllocations), 0) << "blanks set to 0";
  // With the switch on each quantity is rounded to 2 decimals and stored in its own field.
  bm_spalloc_set(3.004, 2.006, row.data(), 2);
  EXPECT_EQ(stock_double(row.data(), kStockAllocatedQty), 3);
  EXPECT_EQ(stock_double(row.data(), kStockWorderAllocations), 2.01);
  Set("BMSPALLOCS", "NO");
  EXPECT_EQ(bm_spallocs_on(), 1) << "kept for the run";
}

TEST_P(PoKeysTest, OrderSwitches) {
  EXPECT_EQ(op_backord_no(), 1) << "absent";
  Set("OPBACKORD", "YES");
  NewRun();
  EXPECT_EQ(op_backord_no(), 0);
  EXPECT_EQ(st_negative_wo_mode(), 0);
  Set("OPBACKORD", "NO");
  Set("BMWOBOMODE", "NEGATIVE");
  NewRun();
  EXPECT_EQ(op_backord_no(), 1);
  EXPECT_EQ(st_negative_wo_mode(), 1);
  // FIFO outweighs BMWOBOMODE, which is still NEGATIVE from the step before.
  Set("STLIFOFIFO", "FIFO");
  NewRun();
  EXPECT_EQ(st_negative_wo_mode(), 0);
}

TEST_P(PoKeysTest, WorkOrderLinesOfAProductAreSummed) {
  const auto line = [](const char* product, const char* order, double qty) {
    std::vector<char> row(216, '\0');
    std::snprintf(row.data(), 23, "%-22.22s", product);
    // The product text ends with a zero byte at offset 22, which this write replaces with the
    // first character of the order. In the reverse order the order number would lose that
    // character.
    std::snprintf(row.data() + 22, 21, "%s", order);
    stock_set_double(row.data(), 100, qty);
    ASSERT_NE(file_write(824, 2, row.data(), 0), 0) << *fw::Geterrcode();
  };
  line("AAPROD1", "WO1", 2.5);
  line("AAPROD1", "WO2", 4);
  // AAPROD10 begins with AAPROD1, so a match on the prefix alone would give 106.5 instead of 2.5 +
  // 4 = 6.5.
  line("AAPROD10", "WO1", 100);
  line("AAPROD2", "WO3", 7);
  EXPECT_EQ(bmwobo_qty_total("AAPROD1"), 6.5);
  EXPECT_EQ(bmwobo_qty_total("AAPROD2"), 7);
  EXPECT_EQ(bmwobo_qty_total("AAPROD3"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, PoKeysTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
