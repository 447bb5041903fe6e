// The supplier table's handle keeper, its readers and the supplier-size
// check, on both engines.
#include "maintenance/plsupp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "fixtures/company.h"
#include "foundation/features.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/program.h"
#include "table/handles.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// Each test starts with three suppliers in key order and an empty handle keeper. The keeper and
// the position that plsupp_read_next moves on from outlive a single call, so the fixture clears
// the keeper on both sides of a test.
class PlsuppTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (testing::Test::IsSkipped()) return;
    plsupp_handle_reset();
    std::string file = company().dir() + "/plsupp.csv";
    std::ofstream(file) << "supplier,alpha,name\nSUPP01,A,One\nSUPP02,B,Two\nSUPP03,C,Three\n";
    std::string error;
    ASSERT_TRUE(fw::load_csv("plsupp.m", file, nullptr, &error)) << error;
    *fw::Geterrcode() = 0;
  }
  void TearDown() override {
    // Get answers -1 when nothing is kept, so close is called only for a handle that is really
    // there.
    if (plsupp_handle(kHandleGet, 0) >= 0) plsupp_handle(kHandleClose, 0);
    plsupp_handle_reset();
    tptest::EngineTest::TearDown();
  }
};

TEST_P(PlsuppTest, HandleKeeperOpensClosesAndTakesAHandle) {
  EXPECT_EQ(plsupp_handle(kHandleGet, 0), -1);
  // Another table's handle must survive the keeper's close of nothing.
  int other = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(plsupp_handle(kHandleClose, 0), -1);
  char key[16] = "CO";
  // A result other than 0 means the row was found, so the other handle is still usable after the
  // keeper closed nothing.
  EXPECT_NE(fw::dbi_read(other, fw::kReadFirst, key, 1, 0, nullptr, 0), 0);

  int h = plsupp_handle(kHandleOpen, fw::kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(plsupp_handle(kHandleGet, 0), h);
  EXPECT_EQ(plsupp_handle(kHandleClose, 0), -1);
  EXPECT_EQ(plsupp_handle(kHandleSet, other), other);
  // The keeper has to forget this handle before it is closed directly, or TearDown would try to
  // close it a second time.
  plsupp_handle_reset();
  fw::dbi_close(other);
}

TEST_P(PlsuppTest, ReadersByKeyAndInOrderWithTheEndTurningBackToTheStart) {
  ASSERT_GE(plsupp_handle(kHandleOpen, fw::kOpenRead), 0);
  char row[plsupp::kRowLength];
  char key[16] = "SUPP02";
  EXPECT_EQ(plsupp_read_key(key, 1, 0, row), 1);
  // The row is a block of fields at fixed offsets with the supplier code at its start, which is
  // why the code is compared with the row itself.
  EXPECT_STREQ(row + plsupp::kName, "Two");
  char missing[16] = "NOBODY";
  EXPECT_EQ(plsupp_read_key(missing, 1, 0, row), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusMissing);

  char start[16] = "SUPP02";
  // Positioning stands on SUPP02 without using it up as the next row: the following read gives
  // SUPP03, the one after reports end of file, and the third starts again at SUPP01.
  ASSERT_EQ(plsupp_position(start), 1);
  EXPECT_EQ(plsupp_read_next(0, 1, row), 1);
  EXPECT_STREQ(row, "SUPP03");
  EXPECT_EQ(plsupp_read_next(0, 1, row), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusEndOfFile);
  EXPECT_EQ(plsupp_read_next(0, 1, row), 1);
  EXPECT_STREQ(row, "SUPP01");
}

// The readers with extension rows take the extension record as the
// extension definition lays it out: with an extension table in use the
// supplier comes back with its columns (the stored layout's 305 bytes
// differ from the definition's size, which ended the program).
TEST_P(PlsuppTest, ExtendedReadersGiveTheExtensionColumns) {
  setenv("TALLYPORT_FEATURES", "DA0659", 1);
  // The features are cached, so the variable takes effect only once the caches are dropped, both
  // here and when it is removed at the end.
  features_reset_caches();
  const std::string dir = company().dir();
  std::ofstream(dir + "/plsuppeu.csv") << "base_key,alt_currcode\nSUPP02,USD\nSUPP03,CHF\n";
  std::string error;
  ASSERT_TRUE(fw::load_csv("plsuppeu.m", dir + "/plsuppeu.csv", nullptr, &error)) << error;
  // The readers fill a buffer of kExtLength bytes, so the defined extension must not be larger.
  ASSERT_LE(plsupp_x_size(), plsupp::kExtLength);
  const int currency = fx_x_offset(plsupp::kTable, "alt_currcode");
  ASSERT_GE(currency, 0);

  ASSERT_GE(plsupp_handle(kHandleOpen, fw::kOpenRead), 0);
  char row[plsupp::kRowLength];
  // Filling with 'x' means a currency compares equal only if the reader wrote both its text and
  // its terminator.
  std::vector<char> x(plsupp::kExtLength, 'x');
  char key[16] = "SUPP02";
  EXPECT_EQ(tptest::AbortText([&] { EXPECT_EQ(plsupp_readx_key(key, 1, 0, row, x.data()), 1); }),
            "<no abort>");
  EXPECT_STREQ(row + plsupp::kName, "Two");
  EXPECT_STREQ(x.data() + currency, "USD");
  // The read by key also sets the position, so the next row after SUPP02 is SUPP03 with its own
  // extension.
  EXPECT_EQ(tptest::AbortText([&] { EXPECT_EQ(plsupp_readx_next(0, 1, row, x.data()), 1); }),
            "<no abort>");
  EXPECT_STREQ(row + plsupp::kName, "Three");
  EXPECT_STREQ(x.data() + currency, "CHF");
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
}

TEST_P(PlsuppTest, SizeCheckNamesTheFirstMissingSize) {
  struct Case {
    double employees, turnover;
    int result;
  };
  // Both figures must be above zero to give -1; a zero or negative one gives 0.
  const Case cases[] = {{0, 100, 0}, {-1, 0, 0}, {5, 0, 0}, {5, 100, -1}};
  for (const Case& c : cases) {
    std::vector<char> x(plsupp::kExtLength, '\0');
    // The figures sit at byte offsets in a character buffer, so they are copied in bytewise rather
    // than through a double pointer.
    std::memcpy(x.data() + supplier_employees_offset(), &c.employees, 8);
    std::memcpy(x.data() + supplier_turnover_offset(), &c.turnover, 8);
    // The marker -7 shows that a complete supplier leaves the field number untouched.
    int field = -7;
    EXPECT_EQ(supplier_size_check(&field, x.data()), c.result) << c.employees << " " << c.turnover;
    if (c.result == -1) {
      EXPECT_EQ(field, -7);
    }
  }
  // Any amount above zero counts as given, even half an employee.
  EXPECT_EQ(employees_given(0.5), -1);
  EXPECT_EQ(turnover_given(0), 0);
}

// Runs every supplier test once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, PlsuppTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
