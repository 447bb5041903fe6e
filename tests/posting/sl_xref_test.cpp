// Cross-references of the sales cash batch on both stored row layouts: the
// batch rows are read and rewritten as full rows whatever the company keeps.
#include "posting/sl_xref.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/company.h"
#include "foundation/features.h"
#include "foundation/sales_xref.h"
#include "framework/db.h"
#include "framework/settings.h"
#include "programs/cb_test_env.h"
#include "table/cash_layouts.h"
#include "table/catalogue.h"
#include "table/handles.h"

namespace tp {
namespace {

using SlXrefParam = std::tuple<tptest::Engine, const char*>;

// The parameter pairs a database engine with a layout name, "sql" or "native". TearDown also runs
// after a skipped or failed SetUp, so it can rely on nothing beyond what SetUp does first.
class SlXrefLayoutTest : public ::testing::TestWithParam<SlXrefParam> {
 protected:
  void SetUp() override {
    // The date and feature switches go into the environment, and the cached features are dropped,
    // before the company is built, so that nothing kept from an earlier test is used.
    setenv("TALLYPORT_TODAY", "15/01/2026", 1);
    setenv("TALLYPORT_FEATURES", "DA0688", 1);
    features_reset_caches();
    company_ = std::make_unique<tptest::TestCompany>(std::get<0>(GetParam()), "",
                                                     std::get<1>(GetParam()));
    // The skip has to come before the assertion: it returns from SetUp, so an engine that is not
    // available is reported as skipped rather than failed.
    if (company_->skipped()) GTEST_SKIP() << company_->error();
    ASSERT_TRUE(company_->ok()) << company_->error();
  }
  void TearDown() override {
    file_cleanup();  // the table catalogue keeps each table's row length
    company_.reset();
    fw::reset_settings();  // the next company reads its own layout
    unsetenv("TALLYPORT_FEATURES");
    unsetenv("TALLYPORT_TODAY");
    features_reset_caches();
  }
  bool Native() const { return std::string(std::get<1>(GetParam())) == "native"; }

  std::unique_ptr<tptest::TestCompany> company_;
};

// Cuts a fixed-width field at its first NUL, then drops trailing blanks, so NUL-filled and
// blank-padded fields compare alike: "INV1" followed by eight NULs gives "INV1".
std::string XrefText(const std::string& row, int offset, int width) {
  std::string s = row.substr(static_cast<size_t>(offset), static_cast<size_t>(width));
  // The search is bounded because a field may fill its whole width without a NUL.
  s.resize(strnlen(s.c_str(), s.size()));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The double is copied out bytewise because an offset such as 42 is not aligned for a direct read.
double XrefValue(const std::string& row, int offset) {
  double v;
  std::memcpy(&v, row.data() + offset, sizeof v);
  return v;
}

// A receipt allocated in slots 1 and 3 is cross-referenced once: its slots
// are flagged on the stored row, fields past the shared part of the row
// survive the rewrite, and a second run writes nothing.
TEST_P(SlXrefLayoutTest, ReceiptSlotsAreReadAndFlaggedOnTheStoredLayout) {
  EXPECT_EQ(fw::Ansisql(), !Native());
  EXPECT_EQ(slcash_stored_length(), Native() ? slcash::kFullLength : slcash::kSqlLength);
  int cash = AOpen("slfiles/slcash.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(cash, 0);
  // Batch 6, customer 8, receipt 10 and "/001" make 28 bytes; the blanks are part of the key.
  const std::string key = "SC0001CUST01  RCPT1     /001";
  std::vector<char> row(slcash::kFullLength, '\0');
  std::memcpy(row.data(), key.data(), key.size());
  std::snprintf(row.data() + slcashrow::kDate, 10, "%s", "05/01/26");
  std::snprintf(row.data() + slcashrow::kText, 12, "%s", "Receipt");
  // Slot 2 stays empty between the two, so the update has to go on past a gap. Slot 3's reference
  // lies 36 bytes and its amount 24 bytes into their arrays.
  for (auto [slot, amount] : std::vector<std::pair<int, double>>{{1, 10.5}, {3, 30}}) {
    std::snprintf(row.data() + slcashrow::kAllocRef + 12 * slot, 12, "INV%d", slot);
    std::memcpy(row.data() + slcashrow::kAllocAmount + 8 * slot, &amount, sizeof amount);
  }
  std::snprintf(row.data() + slcash::kPostText, 17, "%s", "posting text");
  std::snprintf(row.data() + slcash::kEffDate, 9, "%s", "06/01/26");
  slcash_sql_writex(cash, row.data(), nullptr, 0);
  ASSERT_GE(*fw::Geterrcode(), 0);

  // The result counts the slots cross-referenced: two at first, none once both carry their flag.
  EXPECT_EQ(sl_xref_update(cash, key.c_str(), -1), 2);
  EXPECT_EQ(sl_xref_update(cash, key.c_str(), -1), 0) << "flagged slots are passed over";

  std::vector<char> back(slcash::kFullLength, '\0');
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  slcash_sql_readx(cash, k, 0, back.data(), nullptr, 0);
  ASSERT_GE(*fw::Geterrcode(), 0);
  fw::dbi_close(cash);
  // Flags are two bytes apart, so slots 1 to 3 are at 2, 4 and 6; the unallocated slot 2 must stay
  // unflagged.
  EXPECT_EQ(back[slcashrow::kAllocFlag + 2 * 1], 'Y');
  EXPECT_EQ(back[slcashrow::kAllocFlag + 2 * 2], '\0');
  EXPECT_EQ(back[slcashrow::kAllocFlag + 2 * 3], 'Y');
  EXPECT_STREQ(back.data() + slcash::kPostText, "posting text");
  EXPECT_STREQ(back.data() + slcash::kEffDate, "06/01/26");

  // Still two rows after two runs: the second added no duplicates.
  auto rows = cbtest::TableRows("slfiles/slxref.m", kSlxrefRowLength);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].substr(0, 18), "CUST01  RCPT1     ");
  EXPECT_EQ(XrefText(rows[0], 20, 12) + "," + XrefText(rows[1], 20, 12), "INV1,INV3");
  EXPECT_DOUBLE_EQ(XrefValue(rows[0], 42), 10.5);
  EXPECT_DOUBLE_EQ(XrefValue(rows[1], 42), 30);
  EXPECT_EQ(XrefText(rows[0], 32, 10), "05/01/26");
  EXPECT_EQ(XrefText(rows[0], 50, 12), "Receipt");
}

// Joins engine and layout with an underscore, since GoogleTest accepts only letters, digits and
// underscores in these names and needs them unique.
std::string SlXrefParamName(const ::testing::TestParamInfo<SlXrefParam>& info) {
  return std::string(tptest::EngineName(std::get<0>(info.param))) + "_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SlXrefLayoutTest,
                         ::testing::Combine(tptest::AllEngines(),
                                            ::testing::Values("sql", "native")),
                         SlXrefParamName);

}  // namespace
}  // namespace tp
