// The services around customers and suppliers on a fresh company of each
// engine: the project rights mask built from the rights tables, removing
// authorisation rows with it, and the projects of a customer (their check,
// browse and deletion) with the parent of a project.
#include "maintenance/party_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Rows to load: a table and its CSV (heading line included).
struct PartyLoad {
  // Both members are bare pointers, so the text they point to has to outlive the call of LoadRows
  // that uses them.
  const char* table;
  const char* csv;
};

class PartyServicesFixture {
 protected:
  // Each load reuses the same load.csv in the company directory. The unnamed stream is destroyed
  // at the end of its own statement, which flushes and closes the file before load_csv opens it. A
  // failed assertion leaves only this helper; the test that called it runs on.
  static void LoadRows(const std::string& dir, const std::vector<PartyLoad>& loads) {
    for (const PartyLoad& l : loads) {
      const std::string file = dir + "/load.csv";
      std::ofstream(file) << l.csv;
      std::string error;
      ASSERT_TRUE(fw::load_csv(l.table, file, nullptr, &error)) << l.table << ": " << error;
    }
  }
  // Returns the table as CSV with its heading line first, so a test can compare the whole content
  // in one string. The check is a non-fatal one because a fatal assertion cannot be used in a
  // function that returns a value.
  static std::string DumpRows(const char* table) {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(fw::dump_csv(table, out, &error)) << error;
    return out.str();
  }
  // The user name has to be the "tester" of the CSV rows, or none of the user and group rows below
  // would apply. The resets are repeated here although Finish also resets, so a test does not
  // build on what ran before it in the same process.
  static void Prepare() {
    setenv("TALLYPORT_USER", "tester", 1);
    fw::set_unattended(false);
    fw::use_db_browse_source();
    party_services_reset();
    syskey_cache_clear();
  }
  // Undoes Prepare. The fixtures call it before the TearDown of their base class, so the table
  // files are closed while the company is still there.
  static void Finish() {
    file_close_all();
    party_services_reset();
    fw::reset_screen();
    unsetenv("TALLYPORT_USER");
  }
};

// ---------------------------------------------------------------------------
// The project rights mask

struct RightsCase {
  // The name becomes part of the test name, so it has to be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  bool pr_auth;
  // An empty string asks for the mask without a project, which leaves the groups of the user as
  // the source.
  const char* project;
  std::vector<PartyLoad> rows;
  int mask;
};

// Three levels, given as project and parent: P3 lies under P2, P2 under P1, and P1 has no parent.
// An upward walk from P3 therefore visits P3, P2, P1.
const char kProjects[] = "prpjkey_string,prpjkey2_string\nP1,\nP2,P1\nP3,P2\n";

// The expected order of sources is the user's rows on the project and its parents, then the rows
// of the project itself, then the user's groups. A zero row ends the search: from P3 the walk
// meets 0 at P2 and never reaches the 8 at P1. The rights 8 and 2 share no bit, so their sum and
// their bitwise union are both 10. P10 beside P1 and G10 beside G1 catch a lookup that compares
// only the start of a code.
const RightsCase kRightsCases[] = {
    {"Off", false, "P1", {{"prusg.m", "user_name,group_code\ntester,G1\n"}}, INT_MAX},
    {"NoRowsNoRights", true, "P1", {}, 0},
    {"TwoGroupsAddUp",
     true,
     "",
     {{"prusg.m", "user_name,group_code\ntester,G1\ntester,G2\nother,G3\n"},
      {"prgpa.m", "group_code,rights\nG1,2\nG2,8\nG3,16\n"}},
     10},
    {"UserRowsOnTheProjectOutrankGroups",
     true,
     "P1",
     {{"pruspa.m", "user_name,project,rights\ntester,P1,8\nother,P1,2\n"},
      {"prusg.m", "user_name,group_code\ntester,G1\n"},
      {"prgpa.m", "group_code,rights\nG1,2\n"}},
     8},
    {"UserRowsOfParentsAddUp",
     true,
     "P3",
     {{"prpj.m", kProjects}, {"pruspa.m", "user_name,project,rights\ntester,P3,8\ntester,P1,2\n"}},
     10},
    {"ZeroStopsTheWalkUp",
     true,
     "P3",
     {{"prpj.m", kProjects},
      {"pruspa.m", "user_name,project,rights\ntester,P2,0\ntester,P1,8\n"},
      {"prusg.m", "user_name,group_code\ntester,G1\n"},
      {"prgpa.m", "group_code,rights\nG1,2\n"}},
     0},
    {"ProjectRowsWhenTheUserHasNone",
     true,
     "P1",
     {{"prpja.m", "project,rights\nP1,8\nP10,2\n"},
      {"prusg.m", "user_name,group_code\ntester,G1\n"},
      {"prgpa.m", "group_code,rights\nG1,2\n"}},
     8},
    {"GroupsWhenTheProjectHasNoRows",
     true,
     "P2",
     {{"prpj.m", kProjects},
      {"prpja.m", "project,rights\nP1,8\n"},
      {"prusg.m", "user_name,group_code\ntester,G1\n"},
      {"prgpa.m", "group_code,rights\nG1,2\nG10,8\n"}},
     2},
    {"ZeroGroupStopsTheGroups",
     true,
     "",
     {{"prusg.m", "user_name,group_code\ntester,G1\ntester,G2\n"},
      {"prgpa.m", "group_code,rights\nG1,0\nG2,8\n"}},
     0},
    {"LoopOfParentsEnds",
     true,
     "P1",
     {{"prpj.m", "prpjkey_string,prpjkey2_string\nP1,P2\nP2,P1\n"},
      {"pruspa.m", "user_name,project,rights\ntester,P2,2\n"}},
     2},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RightsCase. Without it a failure would print the bytes of the struct.
void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

class PartyRightsTest : public tptest::EngineCaseTest<RightsCase>, public PartyServicesFixture {
 protected:
  void SetUp() override {
    tptest::EngineCaseTest<RightsCase>::SetUp();
    // The base class may skip the test for an engine. A skip does not end this function by itself,
    // so the return keeps Prepare from running without a company; TearDown makes the same test.
    if (IsSkipped()) return;
    Prepare();
  }
  void TearDown() override {
    if (!IsSkipped()) Finish();
    tptest::EngineCaseTest<RightsCase>::TearDown();
  }
};

// pr_auth_load builds the mask from the tables and project_rights_mask gives a pointer to the
// result. The key and the rows therefore have to be in place before the load.
TEST_P(PartyRightsTest, MaskOfTheCurrentUser) {
  const RightsCase& c = std::get<1>(GetParam());
  ASSERT_EQ(fw::syskey_write("PR_AUTH", c.pr_auth ? "YES" : "NO"), 0);
  LoadRows(company().dir(), c.rows);
  pr_auth_load(c.project);
  EXPECT_EQ(*project_rights_mask(), c.mask);
}

// Combine puts the engine first and the case second in the parameter, which is why the test takes
// its case with std::get<1>.
INSTANTIATE_TEST_SUITE_P(Engines, PartyRightsTest,
                         ::testing::Combine(tptest::AllEngines(),
                                            ::testing::ValuesIn(kRightsCases)),
                         tptest::EngineCaseName<RightsCase>);

// ---------------------------------------------------------------------------
// Removing authorisation rows

struct AuthCase {
  // The two row fields at the end are only tested for being empty: empty means that the row must
  // be gone after the call. Their text is never compared.
  const char* name;
  bool pr_auth;
  const char* group_rights;  // rights of the user's one group; null: no group
  int type;
  int result;
  const char* shown;  // pop-up text, "" for none
  const char* supplier_rows;
  const char* customer_rows;
};

// With PR_AUTH off the row goes without any rights. With it on, 8 lets the user remove the
// supplier row and 2 the customer row, and neither stands in for the other: 8 with a customer
// gives result 0 and leaves both rows. The value 1003 serves as a type that is neither of the two.
const AuthCase kAuthCases[] = {
    {"OffSupplierRowRemoved", false, nullptr, kPartySupplier, 1, "", "", "C1"},
    {"OffCustomerRowRemoved", false, nullptr, kPartyCustomer, 1, "", "S1", ""},
    {"SupplierRightRemovesIt", true, "8", kPartySupplier, 1, "", "", "C1"},
    {"NoRightsNothingRemoved", true, nullptr, kPartySupplier, 0, "You may not authorise suppliers",
     "S1", "C1"},
    {"SupplierRightIsNotTheCustomerRight", true, "8", kPartyCustomer, 0,
     "You may not authorise customers", "S1", "C1"},
    {"CustomerRightRemovesIt", true, "2", kPartyCustomer, 1, "", "S1", ""},
    {"OtherType", false, nullptr, 1003, 0, "Unknown party type", "S1", "C1"},
};

void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

class PartyAuthTest : public tptest::EngineCaseTest<AuthCase>, public PartyServicesFixture {
 protected:
  void SetUp() override {
    tptest::EngineCaseTest<AuthCase>::SetUp();
    if (IsSkipped()) return;
    Prepare();
    // The supplier maintenance is the caller whose texts are shown.
    fw::setapp("pl", "supplier_maintenance");
  }
  void TearDown() override {
    if (!IsSkipped()) Finish();
    tptest::EngineCaseTest<AuthCase>::TearDown();
  }
};

// Checks the return value, the text on the screen and both tables, so a refusal that still
// deletes, or a deletion in the wrong table, is noticed.
TEST_P(PartyAuthTest, RowRemovedOnlyWithTheRight) {
  const AuthCase& c = std::get<1>(GetParam());
  ASSERT_EQ(fw::syskey_write("PR_AUTH", c.pr_auth ? "YES" : "NO"), 0);
  LoadRows(company().dir(), {{"plsuppu.m", "supplier,user_name\nS1,ann\n"},
                             {"slcustz.m", "customer,user_name\nC1,ann\n"}});
  if (c.group_rights) {
    // The joined string is a temporary that lives until the end of this full statement, so the
    // pointer taken from it stays valid while LoadRows writes the file. Moving the row list into a
    // variable of its own would leave the pointer dangling.
    LoadRows(company().dir(),
             {{"prusg.m", "user_name,group_code\ntester,G1\n"},
              {"prgpa.m", (std::string("group_code,rights\nG1,") + c.group_rights + "\n").c_str()}});
  }
  const char* code = c.type == kPartyCustomer ? "C1" : "S1";
  // Both functions return 0 while the row exists and 1 once it is gone. Checking them first proves
  // that the rows were loaded.
  EXPECT_EQ(supp_auth_missing("S1"), 0);
  EXPECT_EQ(cust_auth_missing("C1"), 0);
  // The one key answers the pop-up of the refused cases.
  tptest::ScriptedKeys keys({"<ENTER>"});
  fw::dbi_beginx();
  EXPECT_EQ(pr_auth_check(c.type, "", code), c.result);
  fw::dbi_commitx();
  const std::string shown = keys.Transcript();
  // A case without a text only requires that no refusal mentioning authorisation appears; other
  // screen output is allowed.
  if (*c.shown) {
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
  } else {
    EXPECT_EQ(shown.find("authorise"), std::string::npos) << shown;
  }
  EXPECT_EQ(supp_auth_missing("S1"), *c.supplier_rows ? 0 : 1);
  EXPECT_EQ(cust_auth_missing("C1"), *c.customer_rows ? 0 : 1);
  // A party without a row has nothing to remove.
  if (c.result == 1) {
    // The second call finds the row already removed and returns 0, the same value as a refusal.
    fw::dbi_beginx();
    EXPECT_EQ(pr_auth_check(c.type, "", code), 0);
    fw::dbi_commitx();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, PartyAuthTest,
                         ::testing::Combine(tptest::AllEngines(), ::testing::ValuesIn(kAuthCases)),
                         tptest::EngineCaseName<AuthCase>);

// ---------------------------------------------------------------------------
// The projects of a customer

class CustomerProjectsTest : public tptest::EngineTest, public PartyServicesFixture {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    Prepare();
    // C1 with two projects and an authorisation row; C10 and C2 beside it.
    LoadRows(company().dir(),
             {{"prcpj.m", "customer,project\nC1,P1\nC1,P2\nC10,P3\nC2,P4\n"},
              {"slcustz.m", "customer,user_name\nC1,ann\nC2,ann\n"},
              {"prpj.m", kProjects}});
  }
  void TearDown() override {
    if (!IsSkipped()) Finish();
    tptest::EngineTest::TearDown();
  }
};

// C10 begins with C1, so a deletion that matched only the start of the customer code would take
// the row of P3 as well.
TEST_P(CustomerProjectsTest, DeletionTakesTheCustomersRowsOnly) {
  fw::dbi_beginx();
  EXPECT_EQ(party_xref_delete(kPartyCustomer, "", "C1"), 1);
  fw::dbi_commitx();
  EXPECT_EQ(DumpRows("prcpj.m"), "customer,project\nC10,P3\nC2,P4\n");
  EXPECT_EQ(DumpRows("slcustz.m"), "customer,user_name\nC2,ann\n");
  // A customer with nothing to delete.
  fw::dbi_beginx();
  // Having nothing to delete counts as success and returns 1; the value 0 is kept for a deletion
  // that failed.
  EXPECT_EQ(party_xref_delete(kPartyCustomer, "", "C7"), 1);
  fw::dbi_commitx();
  EXPECT_EQ(DumpRows("prcpj.m"), "customer,project\nC10,P3\nC2,P4\n");
}

// Session 1 plays the other user. It holds one row while the default session tries the deletion,
// once for each of the two tables that the deletion touches.
TEST_P(CustomerProjectsTest, DeletionFailsWhileAnotherUserHoldsARow) {
  // C3 has projects and no authorisation row; C1 has both.
  LoadRows(company().dir(), {{"prcpj.m", "customer,project\nC3,P5\nC3,P6\n"}});
  struct Held {
    const char* what;
    int table;
    const char* file;
    const char* key;
    const char* customer;
    const char* rows_left;  // of the held row's table
  };
  // The first key is the customer padded to eight columns followed by the project: "C3", six
  // blanks, "P6". P6 is the second project of C3, so the conflict comes after the deletion could
  // already have taken P5.
  const Held cases[] = {
      {"project row", 1121, "prcpj.m", "C3      P6", "C3", "C3,P6\n"},
      {"authorisation row", 1123, "slcustz.m", "C1", "C1", "C1,ann\n"},
  };
  for (const Held& c : cases) {
    // db_session switches the current session and returns the one before, which is kept for
    // switching back.
    const int previous = fw::db_session(1);
    const int other = fw::dbi_open((std::string(FilePrefix(c.table)) + c.file).c_str(),
                                   fw::kOpenUpdate);
    ASSERT_GE(other, 0) << c.what;
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%s", c.key);
    char held[64] = {};
    // Reading in session 1 takes the lock that the deletion has to run into; it is released with
    // dbi_unlock below.
    ASSERT_EQ(fw::dbi_read(other, fw::kReadDirect, key, 1, 1, held, sizeof held), 1) << c.what;
    // The deletion has to run in the first session. In session 1 it would be the holder of the
    // lock itself and meet no conflict.
    fw::db_session(previous);
    fw::dbi_beginx();
    EXPECT_EQ(party_xref_delete(kPartyCustomer, "", c.customer), 0) << c.what;
    fw::dbi_abortx();
    // The handle was opened in session 1, so it is unlocked and closed there before the next case.
    fw::db_session(1);
    fw::dbi_unlock(other);
    fw::dbi_close(other);
    fw::db_session(previous);
    EXPECT_NE(DumpRows(c.file).find(c.rows_left), std::string::npos) << c.what;
  }
}

// The code C1 exists as a customer, so a function that ignored the type would delete or show real
// rows. The unchanged dumps at the end prove that nothing was touched.
TEST_P(CustomerProjectsTest, AnotherPartyTypeIsRefused) {
  struct Call {
    const char* what;
    int (*run)();
    const char* shown;
  };
  const Call calls[] = {
      {"delete", [] { return party_xref_delete(kPartySupplier, "", "C1"); },
       "Unknown party type: nothing deleted"},
      {"browse", [] { return cust_projects_browse(kPartySupplier, "C1"); },
       "Unknown party type: no projects to browse"},
      {"cross", [] { return cust_projects_cross_check(kPartySupplier, "C1"); },
       "Unknown party type: projects not checked"},
  };
  for (const Call& call : calls) {
    tptest::ScriptedKeys keys({"<ENTER>"});
    fw::dbi_beginx();
    EXPECT_EQ(call.run(), kPartyTypeUnknown) << call.what;
    fw::dbi_commitx();
    EXPECT_TRUE(keys.Shows(call.shown)) << call.what << "\n" << keys.Transcript();
  }
  EXPECT_EQ(DumpRows("prcpj.m"), "customer,project\nC1,P1\nC1,P2\nC10,P3\nC2,P4\n");
  EXPECT_EQ(DumpRows("slcustz.m"), "customer,user_name\nC1,ann\nC2,ann\n");
}

// F9 at the question opens the browse and F1 leaves it; F1 at the question declines. The result is
// 1 in both cases, since it tells that projects exist and not what the user chose. C7 has none, so
// no question comes and no key is needed.
TEST_P(CustomerProjectsTest, CrossCheckOffersTheCustomersProjects) {
  struct CrossCase {
    const char* customer;
    std::vector<std::string> keys;
    int result;
    bool asked;
    bool browsed;
  };
  const CrossCase cases[] = {
      {"C1", {"<F9>", "<F1>"}, 1, true, true},
      {"C1", {"<F1>"}, 1, true, false},
      {"C7", {}, 0, false, false},
  };
  for (const CrossCase& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    EXPECT_EQ(cust_projects_cross_check(kPartyCustomer, c.customer), c.result) << c.customer;
    const std::string shown = keys.Transcript();
    EXPECT_EQ(shown.find("The customer has projects") != std::string::npos, c.asked) << shown;
    EXPECT_EQ(shown.find("Projects of customer C1") != std::string::npos, c.browsed) << shown;
    // P3 belongs to C10 and P4 to C2, so either of them in the browse would mean that it is not
    // limited to C1.
    if (c.browsed) {
      EXPECT_NE(shown.find("P1"), std::string::npos) << shown;
      EXPECT_NE(shown.find("P2"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("P3"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("P4"), std::string::npos) << shown;
    }
  }
}

// The buffer is both input and output. Result 0 covers two outcomes that only the buffer tells
// apart: P1 exists without a parent and leaves twenty blanks, while the unknown P9 leaves the
// buffer as it was.
TEST_P(CustomerProjectsTest, ParentOfAProject) {
  struct ParentCase {
    const char* project;
    int result;
    const char* after;
  };
  const ParentCase cases[] = {
      {"P3", 1, "P2                  "},
      {"P1", 0, "                    "},
      {"P9", 0, "P9"},
  };
  for (const ParentCase& c : cases) {
    // Twenty columns for the project code and one for the terminator, as the parent comes back
    // padded to the full width.
    char buffer[21] = {};
    std::snprintf(buffer, sizeof buffer, "%s", c.project);
    EXPECT_EQ(project_parent(buffer), c.result) << c.project;
    EXPECT_STREQ(buffer, c.after) << c.project;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, CustomerProjectsTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
