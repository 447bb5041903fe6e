// The browse that chooses an open item of the sales ledger.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/scripted_keys.h"
#include "framework/browse.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "posting/slitem.h"
#include "programs/pl_test_env.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Fixture with five sales items of three customers, one of them closed. The browse reads them
// through the database source, which is installed for the test and replaced by the earlier one
// afterwards.
class SlItemBrowseTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    // Clearing the factory returns the one in force. This must come before the next line, or the
    // database source itself would be remembered as the old one.
    old_ = fw::set_browse_source_factory(nullptr);
    fw::use_db_browse_source();
    handle_ = AOpen("slfiles/slitem.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(handle_, 0);
    struct Item {
      const char* customer;
      const char* item;
      char open;
    };
    // B1 is closed and sorts before the open items of CUST02, so a browse that ignored the
    // indicator would offer it first.
    for (const Item& i : std::vector<Item>{{"CUST01", "A1", 'O'},
                                           {"CUST02", "B1", 'C'},
                                           {"CUST02", "B2", 'O'},
                                           {"CUST02", "B3", 'O'},
                                           {"CUST03", "C1", 'O'}}) {
      std::string row(slitemrow::kRowLength, '\0');
      // Customer and item are padded to 8 and 10 characters, the form in which the browse hands
      // them back.
      std::snprintf(row.data(), 21, "%-8.8s%-10.10s", i.customer, i.item);
      std::snprintf(row.data() + slitemrow::kInvoiceDate, 9, "07/01/26");
      const double base = 12.5;
      std::memcpy(row.data() + slitemrow::kBase, &base, 8);
      row[slitemrow::kOpenInd] = i.open;
      ASSERT_GE(AWrite(handle_, row.data(), slitemrow::kRowLength, 0), 0);
    }
  }
  void TearDown() override {
    // The handle is still -1 when SetUp left early.
    if (handle_ >= 0) fw::dbi_close(handle_);
    fw::set_browse_source_factory(old_);
    pltest::PlImportTest::TearDown();
  }
  int handle_ = -1;
  fw::BrowseSourceFactory old_;
};

TEST_P(SlItemBrowseTest, ChoosesAnOpenItemOfTheCustomerOrOfAll) {
  struct Case {
    const char* name;
    const char* customer;
    std::vector<std::string> keys;
    int result;
    const char* item;         // item and customer afterwards
    const char* customer_out;
    const char* shown;        // a key the list shows
    const char* hidden;       // a key it never shows
  };
  // For CUST02 the closed B1 is passed over, so <F9> takes B2. With no customer, one step down
  // from A1 also reaches B2. CUST01 has a single item, so <DOWN> stays on A1. A choice returns
  // both fields padded; abandoning leaves "CUST03" as it was passed in and the item empty.
  const Case cases[] = {
      {"customer's first open item", "CUST02", {"<F9>"}, 1, "B2        ", "CUST02  ",
       "CUST02  B3", "CUST02  B1"},
      {"every open item", "", {"<DOWN>", "<F9>"}, 1, "B2        ", "CUST02  ", "CUST03  C1",
       "CUST02  B1"},
      {"other customers left out", "CUST01", {"<DOWN>", "<F9>"}, 1, "A1        ", "CUST01  ",
       "CUST01  A1", "CUST03  C1"},
      {"abandoned", "CUST03", {"<F1>"}, 0, "", "CUST03", "CUST03  C1", "CUST01  A1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tptest::ScriptedKeys keys(c.keys);
    char item[11] = "";
    // Eight characters and the terminator, as the browse writes the padded customer back.
    char customer[9];
    std::snprintf(customer, sizeof customer, "%s", c.customer);
    EXPECT_EQ(sl_item_browse(handle_, item, customer), c.result);
    EXPECT_STREQ(item, c.item);
    EXPECT_STREQ(customer, c.customer_out);
    EXPECT_TRUE(keys.Shows(c.shown)) << keys.Transcript();
    EXPECT_FALSE(keys.Shows(c.hidden)) << keys.Transcript();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SlItemBrowseTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
