// The fixed-asset templates of sales-invoice lines: re-amounted, saved,
// deleted and restored, with the fixed-asset extension switched on.
#include "maintenance/fa_slinv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/company.h"
#include "foundation/features.h"
#include "framework/db.h"
#include "framework/files.h"
#include "projects/fa_templates.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// Runs the template calls for sales-invoice lines against real tables. The fixture switches the
// extension on, creates a save table and opens the invoices; the helpers write lines, with slot
// numbers and flags in the extension row and amounts in the main row, and read template amounts
// back. The first test is one sequence in which each step relies on the tables as the last one
// left them. The second makes the database refuse an update.
class FaSlinvTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    // The switch list is cached, so the reset has to follow the change.
    setenv("TALLYPORT_FEATURES", "DA0476 ", 1);
    features_reset_caches();
    tptest::EndRun();
    const std::string path = fw::evalpath("", "fasave.w");
    ASSERT_EQ(fw::dbi_create(path.c_str(), 0, fa_slinv::kSaveLength, -1, 1, 0, 32, 0, 0), 0);
    save_ = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
    ASSERT_GE(save_, 0);
    invoices_ = file_handle(fa_slinv::kInvoiceTable, 2);
    ASSERT_GE(invoices_, 0);
  }
  void TearDown() override {
    if (!IsSkipped()) tptest::EndRun();
    // Unset before the reset, so that the next read of the switches no longer finds this list.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    tptest::EngineTest::TearDown();
  }
  // A line of document `doc` with templates in the given slots.
  void WriteLine(const char* doc, const char* line, char letter,
                 std::vector<std::tuple<int, const char*, char, double>> slots) {
    std::vector<char> row(fa_slinv::kInvoiceLength, '\0');
    // Document padded to 24 characters and line to 4 make a 28-byte key; the size of 29 adds only
    // the terminator.
    std::snprintf(row.data(), 29, "%-24.24s%-4.4s", doc, line);
    row[fa_slinv::kAssetLetter] = letter;
    std::vector<char> x(2048, '\0');
    for (const auto& [slot, number, flag, amount] : slots) {
      // Numbers are 10 bytes apart and flags 2: slot 3 has its number at 242 + 30 = 272 and its
      // flag at 222 + 6 = 228.
      std::snprintf(x.data() + fa_slinv_tempno_offset() + 10 * slot, 10, "%s", number);
      x[fa_slinv_flag_offset() + 2 * slot] = flag;
      std::memcpy(row.data() + fa_slinv::kLineAmounts + 8 * slot, &amount, sizeof amount);
    }
    file_select_ext(fa_slinv::kInvoiceTable, fa_slinv::kInvoiceExtTable, 0);
    ASSERT_EQ(file_writex(fa_slinv::kInvoiceTable, 2, -1, row.data(), x.data(), 0, 0, 0), 1);
  }
  static void WriteTemplate(const char* number, double amount) {
    std::vector<char> row(kFaTemplateLength, '\0');
    std::snprintf(row.data(), 9, "%-8.8s", number);
    std::memcpy(row.data() + kFaTemplateAmount, &amount, sizeof amount);
    ASSERT_EQ(file_write(kFaTemplateTable, 2, row.data(), 0), 1);
  }
  // The template's amount, or -1 when it is missing.
  static double TemplateAmount(const char* number) {
    std::vector<char> row(kFaTemplateLength + 1024, '\0');
    char key[16];
    // Padded to eight characters, just as WriteTemplate stores the number.
    std::snprintf(key, sizeof key, "%-8.8s", number);
    if (!file_read(kFaTemplateTable, 1, 'D', 1, key, 0, row.data(), 0)) return -1;
    double amount;
    std::memcpy(&amount, row.data() + kFaTemplateAmount, sizeof amount);
    return amount;
  }
  int save_ = -1;
  int invoices_ = -1;
};

TEST_P(FaSlinvTest, TemplatesFollowTheirLinesAndComeBackFromTheSaveTable) {
  EXPECT_EQ(fa_slinv_flag_offset(), 222);
  EXPECT_EQ(fa_slinv_tempno_offset(), 242);
  // T1 and T2 sit on a line with a lower-case n, which counts as N in the deletes below; T3 is on
  // a Y line and T9 belongs to another document.
  WriteLine("DOC1", "0001", 'n', {{0, "T1", 'y', 100}, {3, "T2", 'c', 250}});
  WriteLine("DOC1", "0002", 'Y', {{1, "T3", 'c', 30}});
  WriteLine("DOC2", "0001", 'N', {{0, "T9", 'y', 9}});
  // T1 and T3 start with amounts unlike their slots, 1 against 100 and 3 against 30, so that
  // re-amounting shows.
  WriteTemplate("T1", 1);
  WriteTemplate("T2", 250);
  WriteTemplate("T3", 3);
  WriteTemplate("T9", 9);

  fa_slinv_amounts("", invoices_, 0, "DOC1");
  EXPECT_DOUBLE_EQ(TemplateAmount("T1"), 100);
  EXPECT_DOUBLE_EQ(TemplateAmount("T2"), 250);
  EXPECT_DOUBLE_EQ(TemplateAmount("T3"), 30);

  // Saved before any delete, because the restore at the end reads these copies. T1, T2 and T3 give
  // three rows, DOC2's T9 none.
  fa_slinv_save("", invoices_, save_, "DOC1");
  int saved = 0;
  std::vector<char> copy(fa_slinv::kSaveLength, '\0');
  char key[64] = {};
  for (int mode = fw::kReadFirst; ARead(save_, mode, key, 1, 0, copy.data(), fa_slinv::kSaveLength) >= 0;
       mode = fw::kReadNext) {
    ++saved;
  }
  EXPECT_EQ(saved, 3);

  // Mode 1 deletes the slots flagged "y" of the document's "N" lines.
  std::vector<char> row(fa_slinv::kInvoiceLength + 1024, '\0');
  fa_slinv_delete(invoices_, row.data(), "DOC1", "", 4, 1, 0, invoices_);
  EXPECT_EQ(TemplateAmount("T1"), -1);
  EXPECT_DOUBLE_EQ(TemplateAmount("T2"), 250);
  EXPECT_DOUBLE_EQ(TemplateAmount("T9"), 9);
  // Mode 0 deletes every template of them; mode -1 with a save table then
  // puts back the slots flagged "c".
  fa_slinv_delete(invoices_, row.data(), "DOC1", "", 4, -1, save_, invoices_);
  EXPECT_EQ(TemplateAmount("T1"), -1);
  EXPECT_DOUBLE_EQ(TemplateAmount("T2"), 250);
  // No save table is passed this time, so T2 stays deleted until the restore.
  fa_slinv_delete(invoices_, row.data(), "DOC1", "", 4, 0, 0, invoices_);
  EXPECT_EQ(TemplateAmount("T2"), -1);
  EXPECT_DOUBLE_EQ(TemplateAmount("T3"), 30);  // its line is not an "N" line
  fa_slinv_restore("", "DOC1", save_, invoices_);
  EXPECT_DOUBLE_EQ(TemplateAmount("T2"), 250);
  EXPECT_EQ(TemplateAmount("T1"), -1);  // flagged "y", not restored

  // A filled cell is remembered and a blank one receives it, so the filled one must come first.
  char cell[11] = "TPL42";
  fa_tempno_cell(cell);
  char blank[11] = "";
  fa_tempno_cell(blank);
  EXPECT_STREQ(blank, "TPL42");
}

// A template whose rewrite the database refuses fails the call even when
// the templates after it need no rewrite.
TEST_P(FaSlinvTest, AnEarlierTemplateThatCannotBeRewrittenFailsTheCall) {
  // T1 has to go from 1 to 100 while T2 already holds its 250, so a result taken from the last
  // template alone would hide the refusal.
  WriteLine("DOC1", "0001", 'n', {{0, "T1", 'y', 100}, {3, "T2", 'c', 250}});
  WriteTemplate("T1", 1);
  WriteTemplate("T2", 250);
  std::string out, error;
  ASSERT_EQ(fw::db_exec_sql("SELECT name FROM tp_catalog WHERE name LIKE '%fatemp.m'", &out,
                            &error),
            0)
      << error;
  // The name lies between the first newline, which ends the heading, and the last. With no row
  // these are the same newline, the length wraps to npos and the name comes out empty, which the
  // next check catches.
  const std::string name = out.substr(out.find('\n') + 1, out.rfind('\n') - out.find('\n') - 1);
  ASSERT_NE(name.find("fatemp.m"), std::string::npos) << out;
  const std::string on =
      "CREATE TRIGGER tp_refuse BEFORE UPDATE ON \"" + name + "\" FOR EACH ROW ";
  std::vector<std::string> ddl;
  // A PostgreSQL trigger calls a function, which must exist first; the other engine takes the
  // RAISE inside the trigger body.
  if (GetParam() == tptest::Engine::kPostgres) {
    ddl = {"CREATE OR REPLACE FUNCTION tp_refuse_row() RETURNS trigger LANGUAGE plpgsql AS "
           "'BEGIN RAISE EXCEPTION ''refused''; END'",
           on + "EXECUTE FUNCTION tp_refuse_row()"};
  } else {
    ddl = {on + "BEGIN SELECT RAISE(ABORT, 'refused'); END"};
  }
  for (const std::string& sql : ddl) ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << error;
  EXPECT_LT(fa_slinv_amounts("", invoices_, 0, "DOC1"), 0);
  EXPECT_DOUBLE_EQ(TemplateAmount("T1"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, FaSlinvTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
