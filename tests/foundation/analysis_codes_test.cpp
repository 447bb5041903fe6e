/*
 * Checks the analysis codes kept for each line of a document: how rows are keyed, written, read,
 * deleted, edited in memory and typed on the entry screen. anal_table holds a current ledger table
 * as shared state, so opening or setting a table redirects the puts, gets and deletes that follow.
 * The first fixture therefore opens the nominal table, and the sales cases open theirs before
 * writing a row. Rows go in and come back through the same anal_key, while the last fixture
 * repeats the SQL deletions on each engine.
 */
#include "foundation/analysis_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/codes_test_env.h"
#include "foundation/narratives.h"
#include "foundation/scripted_keys.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "nominal/nl_services.h"
#include "table/handles.h"

namespace tp {
namespace {

using tptest::Msg;
using tptest::Row;

constexpr int kNatype = 1;
constexpr int kNacode = 2;

class AnalysisCodesTest : public tptest::CodesTest {
 protected:
  void SetUp() override {
    CodesTest::SetUp();
    ASSERT_GE(anal_table("n", kAnalOpen, fw::kOpenUpdate), 0);
  }
  // A code is looked up only when its type has a row, so a case has to write the type as well for
  // a bad code to fail.
  static void NarrativeType(const char* type) {
    Row row(kNatypeRowLength);
    row.Text(0, type).Text(kNatypeFlagOffset, " ");
    Put(kNatype, row);
  }
  static void NarrativeCode(const char* type, const char* code) {
    Row row(kNacodeRowLength);
    row.Padded(0, type, 3).Padded(3, code, 10).Text(kNacodeDescOffset, code);
    Put(kNacode, row);
  }
  // The codes of a line joined by "|", or "-" when it has no row.
  static std::string Codes(const char* part1, const char* part2, int line) {
    char a[kAnalCodeSize], b[kAnalCodeSize], c[kAnalCodeSize];
    // A row with three blank codes reads "||" and a missing row "-", so cases can tell them apart.
    if (!anal_get_codes(anal_key(part1, part2, line), a, b, c)) return "-";
    return std::string(a) + "|" + b + "|" + c;
  }
  static void PutLine(const char* part1, const char* part2, int line, const char* a,
                      const char* b = "", const char* c = "") {
    // Action "2" writes the row, new or existing, and answers 1; "3" erases. A failed ASSERT here
    // ends only this helper, and the calling case goes on.
    ASSERT_EQ(anal_put_codes(anal_key(part1, part2, line), a, b, c, "2"), 1);
  }
  static int Rows() {
    long count = -1;
    fw::DBCountRows(anal_table("", kAnalGet, 0), "", &count);
    return static_cast<int>(count);
  }
};

TEST_F(AnalysisCodesTest, KeyJoinsTheDocumentPartsAndTheLine) {
  // Each part is padded or cut to 10 characters and the line number right-aligned in 4, so a key
  // has 24: the "2" is followed by 9 blanks of its own and 3 before the 7. KL is cut off the long
  // part, so parts alike in their first 10 characters share keys.
  EXPECT_STREQ(anal_key("JRN1", "2", 7), "JRN1      2            7");
  EXPECT_STREQ(anal_key("ABCDEFGHIJKL", "", 1234), "ABCDEFGHIJ          1234");
}

TEST_F(AnalysisCodesTest, TablesByLedgerLetter) {
  EXPECT_EQ(anal_table("", kAnalIndex, 0), 0);
  int nominal = anal_table("", kAnalGet, 0);
  EXPECT_NE(fw::DBTableNamefd(nominal).find("nlanal.m"), std::string::npos);
  int sales = anal_table("s", kAnalOpen, fw::kOpenUpdate);
  ASSERT_GE(sales, 0);
  EXPECT_EQ(anal_table("", kAnalIndex, 0), 1);
  EXPECT_NE(fw::DBTableNamefd(sales).find("slfiles/slanal.m"), std::string::npos);
  EXPECT_EQ(anal_table("n", kAnalGet, 0), nominal) << "each ledger keeps its handle";
  EXPECT_EQ(anal_table("s", kAnalClose, 0), -1);
  EXPECT_EQ(anal_table("", kAnalGet, 0), -1);
  EXPECT_EQ(anal_table("s", kAnalSet, 42), 42);
  EXPECT_EQ(anal_table("s", kAnalSet, -1), -1);
}

TEST_F(AnalysisCodesTest, AnOtherLetterFirstMakesIndexTwoTheNominalTable) {
  // The fixture has already asked for the nominal table, so the run is ended to make x the first
  // letter asked for.
  tptest::EndRun();  // fresh paths
  int handle = anal_table("x", kAnalOpen, fw::kOpenUpdate);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(anal_table("", kAnalIndex, 0), 2);
  EXPECT_NE(fw::DBTableNamefd(handle).find("nlfiles/nlanal.m"), std::string::npos);
  EXPECT_EQ(anal_table("p", kAnalGet, 0), handle) << "p shares index 2 and its path";
}

TEST_F(AnalysisCodesTest, NominalDirectoryOfTheTargetCompany) {
  EXPECT_STREQ(anal_nl_dir(), "nlfiles/");
  char unknown[] = "NOSUCHCO";
  nl_target_company(unknown, 1);
  EXPECT_STREQ(anal_nl_dir(), "") << "an unknown company resolves to nothing";
  nl_target_company(nullptr, 2);
  EXPECT_STREQ(anal_nl_dir(), "nlfiles/");
}

TEST_F(AnalysisCodesTest, PutAndGetCodesOfALine) {
  EXPECT_EQ(Codes("J1", "1", 1), "-");
  char a[kAnalCodeSize] = "x", b[kAnalCodeSize] = "y", c[kAnalCodeSize] = "z";
  EXPECT_EQ(anal_get_codes(anal_key("J1", "1", 1), a, b, c), 0);
  EXPECT_STREQ(a, "") << "a missing row reads as empty codes";
  PutLine("J1", "1", 1, "SALES", "NORTH", "");
  EXPECT_EQ(Codes("J1", "1", 1), "SALES|NORTH|");
  PutLine("J1", "1", 1, "ADMIN", "", "X");
  EXPECT_EQ(Codes("J1", "1", 1), "ADMIN||X");
  EXPECT_EQ(Rows(), 1) << "an existing row is rewritten";
}

TEST_F(AnalysisCodesTest, EraseOfAMissingRowAnswersZeroAndChangesNothing) {
  PutLine("J1", "1", 1, "SALES");
  EXPECT_EQ(anal_put_codes(anal_key("J1", "1", 2), "", "", "", "3"), 0);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(anal_put_codes(anal_key("J1", "1", 1), "", "", "", "3"), 1);
  EXPECT_EQ(Rows(), 0);
}

struct FlagCase {
  const char* value;
  int first, second, third;
};

TEST_F(AnalysisCodesTest, FlagsFromTheNlanalcoKeys) {
  // The value is read as words split at commas and blanks, and a gap makes no empty word, so "V,
  // ,V" sets the first two flags. Words past the third start again at the first flag and the later
  // one wins: the three N of "V V C,N,N,N" undo the flags, and the fourth word of "X X X V" sets
  // the first.
  const FlagCase cases[] = {{"V,V,C", 1, 1, 1},  {"N V", 0, 1, 0},         {"", 0, 0, 0},
                            {"V", 1, 0, 0},      {"V V C,N,N,N", 0, 0, 0}, {"V, ,V", 1, 1, 0},
                            {"X X X V", 1, 0, 0}};
  for (const FlagCase& c : cases) {
    Key("NLANALCOA", c.value);
    int first = 9, second = 9, third = 9;
    EXPECT_EQ(anal_nl_flags("A", &first, &second, &third), -1);
    EXPECT_EQ(first, c.first) << c.value;
    EXPECT_EQ(second, c.second) << c.value;
    EXPECT_EQ(third, c.third) << c.value;
  }
}

TEST_F(AnalysisCodesTest, NominalValidationUsesTheApplyingFlag) {
  NarrativeType("082");
  NarrativeType("083");
  NarrativeCode("082", "GOOD");
  Key("NLANALCOA", "V N");
  Key("NLANALCOB", "N V");
  char a[kAnalCodeSize] = "GOOD", b[kAnalCodeSize] = "BAD", c[kAnalCodeSize] = "";
  int field = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(anal_nl_validate(11, 12, 13, a, b, c, &field, 1), 1)
      << "context set: the first flags apply, so B is not checked";
  // With the context off NLANALCOB applies: "N V" skips A and checks BAD against type 083, which
  // has no such code, so `field` gets B's field number, 12.
  EXPECT_EQ(anal_nl_validate(11, 12, 13, a, b, c, &field, 0), 0);
  EXPECT_EQ(field, 12);
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find(Msg("miss_nacode_083", "BAD")), std::string::npos) << shown;
}

TEST_F(AnalysisCodesTest, DeleteDocumentRemovesOnlyItsRows) {
  PutLine("J1", "1", 1, "A");
  PutLine("J1", "1", 2, "B");
  // This row shares only the first part with the deleted document and the next only the second, so
  // deleting on either part alone would be noticed.
  PutLine("J1", "2", 1, "C");
  PutLine("J2", "1", 1, "D");
  anal_delete_doc("J1", "1");
  EXPECT_EQ(Codes("J1", "1", 1), "-");
  EXPECT_EQ(Codes("J1", "1", 2), "-");
  EXPECT_EQ(Codes("J1", "2", 1), "C||");
  EXPECT_EQ(Codes("J2", "1", 1), "D||");
}

TEST_F(AnalysisCodesTest, DeleteDocumentTakesQuotesAsText) {
  ASSERT_GE(anal_table("s", kAnalOpen, fw::kOpenUpdate), 0);
  PutLine("O'NEIL", "INV1", 1, "A");
  PutLine("ONEIL", "INV1", 1, "B");
  anal_delete_doc("O'NEIL", "INV1");
  EXPECT_EQ(Codes("O'NEIL", "INV1", 1), "-");
  EXPECT_EQ(Codes("ONEIL", "INV1", 1), "B||");
  anal_delete_doc("X' or '1'='1", "INV1");
  EXPECT_EQ(Codes("ONEIL", "INV1", 1), "B||") << "a quote in a value cannot widen the condition";
}

TEST_F(AnalysisCodesTest, DeleteDocumentRowByRowOnAWorkTable) {
  const char* path = "work/tpanal.t";
  ASSERT_EQ(fw::dbi_create(path, 0, kAnalRowLength, -1, 1, 0, kAnalKeyLength, 0, 0), 0);
  int work = fw::dbi_open(path, fw::kOpenUpdate);
  ASSERT_GE(work, 0);
  ASSERT_EQ(fw::DBIsTablefd(work), 0);
  // Makes the work table the current nominal table, so the helpers and the delete act on it. It is
  // no SQL table, so its rows have to be found one at a time.
  anal_table("n", kAnalSet, work);
  PutLine("J1", "1", 1, "A");
  PutLine("J1", "1", 2, "B");
  // "11" begins with "1", so this row would be lost if the second part were compared as a prefix
  // without its padding.
  PutLine("J1", "11", 1, "C");
  PutLine("J1", "2", 1, "D");
  anal_delete_doc("J1", "1");
  EXPECT_EQ(Codes("J1", "1", 1), "-");
  EXPECT_EQ(Codes("J1", "1", 2), "-");
  EXPECT_EQ(Codes("J1", "11", 1), "C||");
  EXPECT_EQ(Codes("J1", "2", 1), "D||");
}

TEST_F(AnalysisCodesTest, OrphanSalesAnalysisIsDeleted) {
  ASSERT_GE(anal_table("s", kAnalOpen, fw::kOpenUpdate), 0);
  PutLine("CUST1", "INV1", 1, "KEEP");
  PutLine("CUST1", "INV2", 1, "GONE");
  PutLine("CUST2", "INV1", 1, "GONE");
  int items = fw::dbi_open("slfiles/tpanitem.m", fw::kOpenUpdate);
  ASSERT_GE(items, 0);
  Row item(20);
  // Item rows hold the customer in 8 characters and the document in 10, while anal_key pads both
  // to 10, so the match has to allow for the different widths. Only CUST1 with INV1 has an item;
  // each of the other rows shares just one part with it.
  item.Padded(0, "CUST1", 8).Padded(8, "INV1", 10);
  ASSERT_EQ(fw::dbi_write(items, item.data(), 20), 1);
  anal_delete_orphans(items);
  EXPECT_EQ(Codes("CUST1", "INV1", 1), "KEEP||");
  EXPECT_EQ(Codes("CUST1", "INV2", 1), "-");
  EXPECT_EQ(Codes("CUST2", "INV1", 1), "-");
}

TEST_F(AnalysisCodesTest, SavingTheEditListWritesOnlyWhatChanged) {
  PutLine("J1", "1", 0, "BLANKME");
  PutLine("J1", "1", 1, "CHANGE");
  PutLine("J1", "1", 2, "SAME");
  AnalList list;
  anal_page_nodes(&list, "J1", "1", 0);
  ASSERT_EQ(list.nodes.size(), 10u);
  EXPECT_TRUE(anal_node_find(&list, anal_key("J1", "1", 2))->existed);
  EXPECT_FALSE(anal_node_find(&list, anal_key("J1", "1", 3))->existed);
  EXPECT_EQ(anal_node_find(&list, anal_key("J1", "1", 10)), nullptr);

  auto edit = [&](int line, const char* code) {
    anal_node* node = anal_node_find(&list, anal_key("J1", "1", line));
    std::snprintf(node->edit_row + kAnalCode1Offset, kAnalCodeSize, "%s", code);
  };
  edit(0, "");
  edit(1, "CHANGED");
  edit(3, "NEW");
  EXPECT_EQ(anal_codes_changed(*anal_node_find(&list, anal_key("J1", "1", 1))), 1);
  EXPECT_EQ(anal_codes_changed(*anal_node_find(&list, anal_key("J1", "1", 2))), 0);
  EXPECT_EQ(anal_codes_blank(*anal_node_find(&list, anal_key("J1", "1", 4))), 1);
  anal_list_save(&list);
  EXPECT_TRUE(list.nodes.empty());
  EXPECT_EQ(Codes("J1", "1", 0), "-") << "an existing line made blank is erased";
  EXPECT_EQ(Codes("J1", "1", 1), "CHANGED||");
  EXPECT_EQ(Codes("J1", "1", 2), "SAME||");
  EXPECT_EQ(Codes("J1", "1", 3), "NEW||");
  EXPECT_EQ(Codes("J1", "1", 4), "-") << "a blank new line is not written";
  EXPECT_EQ(Rows(), 3);
}

TEST_F(AnalysisCodesTest, ClearTailClearsFromTheCount) {
  PutLine("J1", "1", 10, "A");
  PutLine("J1", "1", 11, "B");
  PutLine("J1", "1", 12, "C");
  AnalList list;
  anal_page_nodes(&list, "J1", "1", 10);
  anal_clear_tail(&list, "J1", "1", 10, 1);
  EXPECT_EQ(anal_codes_blank(*anal_node_find(&list, anal_key("J1", "1", 10))), 0);
  EXPECT_EQ(anal_codes_blank(*anal_node_find(&list, anal_key("J1", "1", 11))), 1);
  EXPECT_EQ(anal_codes_blank(*anal_node_find(&list, anal_key("J1", "1", 12))), 1);
  anal_list_free(&list);
  EXPECT_EQ(Codes("J1", "1", 11), "B||") << "freeing writes nothing";
}

TEST_F(AnalysisCodesTest, LinesPerPageAndPurchaseTypes) {
  EXPECT_EQ(anal_lines_per_page("po"), 10);
  Key("PLABCANAL", "YES");
  EXPECT_EQ(anal_lines_per_page("po"), 8);
  EXPECT_EQ(anal_lines_per_page("pl"), 10);
  // Changes only the second code of po: 053 gives way to 009, while the first stays 052 and pl
  // keeps 053.
  Key("PODEPTCODE", "2");
  EXPECT_STREQ(anal_po_type("po", 1), "052");
  EXPECT_STREQ(anal_po_type("po", 2), "009") << "the department code's type";
  EXPECT_STREQ(anal_po_type("pl", 2), "053");
}

TEST_F(AnalysisCodesTest, SixFieldAnalysisOnlyWithPlabcanal) {
  // -1 marks a code with no field, so C, E and F are not checked. The answer is 0 in both runs and
  // `field` tells them apart: 0 when nothing was checked, 4 for the failing D.
  int fields[6] = {1, 2, -1, 4, -1, -1};
  char codes[6][kAnalCodeSize] = {"A", "B", "C", "D", "E", "F"};
  int field = 0;
  EXPECT_EQ(anal_validate_6(fields, codes, &field), 0);
  EXPECT_EQ(field, 0) << "off: nothing checked";
  Key("PLABCANAL", "YES");
  NarrativeType("052");
  NarrativeType("055");
  NarrativeCode("052", "A");
  testing::internal::CaptureStderr();
  EXPECT_EQ(anal_validate_6(fields, codes, &field), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(field, 4) << "type 053 has no row: B passes; D fails against 055";
}

// The entry screen, driven by scripted keys.
class AnalysisEntryTest : public AnalysisCodesTest {
 protected:
  void SetUp() override {
    AnalysisCodesTest::SetUp();
    fw::set_unattended(false);
  }
};

TEST_F(AnalysisEntryTest, AcceptedEntryGoesIntoTheList) {
  PutLine("J1", "1", 0, "OLD");
  tptest::ScriptedKeys keys({"NEW", "X", "", "SECOND", "<F9>"});
  AnalList list;
  fw::setapp("nl", "journal");
  EXPECT_EQ(anal_codes_entry(&list, "J1", "1", 2, 1, 0), 1) << keys.Transcript();
  EXPECT_STREQ(fw::Get_application(), "journal");
  anal_list_save(&list);
  EXPECT_EQ(Codes("J1", "1", 0), "NEW|X|");
  EXPECT_EQ(Codes("J1", "1", 1), "SECOND||");
}

TEST_F(AnalysisEntryTest, AbandonKeepsTheList) {
  PutLine("J1", "1", 0, "OLD");
  tptest::ScriptedKeys keys({"NEW", "<F1>"});
  AnalList list;
  EXPECT_EQ(anal_codes_entry(&list, "J1", "1", 2, 1, 0), 0);
  anal_list_save(&list);
  EXPECT_EQ(Codes("J1", "1", 0), "OLD||");
}

TEST_F(AnalysisEntryTest, SalesEntryReturnsToAFailingCode) {
  ASSERT_GE(anal_table("s", kAnalOpen, fw::kOpenUpdate), 0);
  NarrativeType("011");
  NarrativeCode("011", "GOOD");
  // The first accept meets BAD, which has no row under type 011, so the screen stays open until
  // GOOD replaces it.
  tptest::ScriptedKeys keys({"BAD", "<F9>", "<F9>", "GOOD", "<F9>"});
  AnalList list;
  fw::setapp("sl", "invoice_entry");
  EXPECT_EQ(anal_codes_entry(&list, "CUST", "INV", 1, 1, 0), 1) << keys.Transcript();
  EXPECT_TRUE(keys.Shows(Msg("miss_nacode_011", "BAD")));
  anal_list_save(&list);
  EXPECT_EQ(Codes("CUST", "INV", 0), "GOOD||");
}

}  // namespace
}  // namespace tp

namespace tp {
namespace {

// The SQL deletions on both engines.
class AnalysisEngineTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    // A skip in the base SetUp ends only that function, so this one has to return by itself before
    // it opens a table.
    if (IsSkipped()) return;
    ASSERT_GE(anal_table("s", kAnalOpen, fw::kOpenUpdate), 0);
  }
  static void PutLine(const char* part1, const char* part2, int line, const char* code) {
    ASSERT_EQ(anal_put_codes(anal_key(part1, part2, line), code, "", "", "2"), 1);
  }
  static bool Has(const char* part1, const char* part2, int line) {
    char a[kAnalCodeSize], b[kAnalCodeSize], c[kAnalCodeSize];
    return anal_get_codes(anal_key(part1, part2, line), a, b, c) == 1;
  }
};

TEST_P(AnalysisEngineTest, DocumentAndOrphanDeletion) {
  PutLine("O'NEIL", "INV1", 1, "A");
  PutLine("O'NEIL", "INV2", 1, "B");
  PutLine("ONEIL", "INV1", 1, "C");
  anal_delete_doc("O'NEIL", "INV1");
  EXPECT_FALSE(Has("O'NEIL", "INV1", 1));
  EXPECT_TRUE(Has("O'NEIL", "INV2", 1));
  EXPECT_TRUE(Has("ONEIL", "INV1", 1));

  int items = fw::dbi_open("slfiles/tpanitem.m", fw::kOpenUpdate);
  ASSERT_GE(items, 0);
  tptest::Row item(20);
  // Only ONEIL with INV1 gets an item, so the orphan run has to remove O'NEIL INV2, whose key
  // contains a quote, and leave this row.
  item.Padded(0, "ONEIL", 8).Padded(8, "INV1", 10);
  ASSERT_EQ(fw::dbi_write(items, item.data(), 20), 1);
  anal_delete_orphans(items);
  EXPECT_TRUE(Has("ONEIL", "INV1", 1));
  EXPECT_FALSE(Has("O'NEIL", "INV2", 1));
}

// A TEST_P body runs only for the parameters given here, once for each engine.
INSTANTIATE_TEST_SUITE_P(Engines, AnalysisEngineTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
