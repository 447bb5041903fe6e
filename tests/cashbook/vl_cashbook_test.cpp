// Vote-ledger lines of cash-book batches and nominal journals on both
// engines: a payment and a receipt with a goods and a tax line of one VAT
// code, balanced by the bank's vote; a journal line with a VAT code split
// into its VAT and its net part.
#include "cashbook/vl_cashbook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cashbook/vld_test_env.h"
#include "foundation/vat_codes.h"
#include "nominal/nl_journal.h"

namespace tp {
namespace {

using vldtest::VoteFile;

class VlCashbookTest : public vldtest::VlDocumentsTest {
 protected:
  // A cash-book document of one row: a goods line of 100 and a tax line of
  // 17.50 of VAT code "S", on the bank account of cash-book bank 01.
  static void CbDocument(const std::string& batch, char type, bool goods = true) {
    std::vector<char> row(vld::kCbBatchLength, '\0');
    std::snprintf(row.data(), 33, "%-8.8s%-10.10s%-8.8s%-6.6s", batch.c_str(), "DOC1", "PARTY1",
                  "001");
    row[vld::kCbType] = type;
    rowf::PutT(row.data(), vld::kCbBankAccount, 18, "BANKACC1");
    rowf::PutT(row.data(), vld::kCbDate, 10, "07/01/26");
    rowf::PutD(row.data(), vld::kCbTotal, goods ? 117.5 : 17.5);
    const struct {
      const char* account;
      const char* narrative;
      double amount;
      const char* line_class;
    } lines[] = {{"5000", "Stationery", 100, "G"}, {"2200", "Stationery VAT", 17.5, "V"}};
    for (int i = goods ? 0 : 1; i < 2; ++i) {
      rowf::PutT(row.data(), vld::kCbAccount + 18 * i, 18, lines[i].account);
      rowf::PutT(row.data(), vld::kCbNarrative + 22 * i, 22, lines[i].narrative);
      rowf::PutD(row.data(), vld::kCbAmount + 8 * i, lines[i].amount);
      rowf::PutT(row.data(), vld::kCbClass + 2 * i, 2, lines[i].line_class);
      rowf::PutT(row.data(), vld::kCbVatCode + 4 * i, 4, "S");
    }
    rowf::PutT(row.data(), vld::kCbPostingDate, 9, "08/01/26");
    Write("cbfiles/cbbatch.m", row.data(), vld::kCbBatchLength);
  }
};

TEST_P(VlCashbookTest, ACashBookBatchChargesItsLinesAgainstTheBank) {
  Key("CBBANK01", "BANKACC1");
  struct Case {
    const char* type;
    const char* batch;
    const char* lines;
  };
  const Case cases[] = {
      {"CP", "CB000001",
       "V-GOODS-A|Stationery|100.00|G;V-GOODS-A|Stationery|17.50|V;"
       "VOTE-BANK|C/M Cash Batch|-117.50|;"},
      {"CR", "CB000002",
       "V-GOODS-A|Stationery|-100.00|G;V-GOODS-A|Stationery|-17.50|V;"
       "VOTE-BANK|C/M Cash Batch|117.50|;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CbDocument(c.batch, c.type[1]);
    RunPosting(c.type, c.batch);
    const std::vector<VoteFile> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].header.substr(24, 20), "C/M Period 03       ");
    EXPECT_EQ(files[0].Brief(), c.lines);
    EXPECT_DOUBLE_EQ(files[0].Sum(), 0);
    for (const auto& l : files[0].lines) {
      EXPECT_EQ(l.reference, std::string("CB") + c.batch);
      EXPECT_EQ(l.origin, "CB");
    }
  }
}

// A document without goods lines posts each line's own amount, so the file
// balances with its bank line.
TEST_P(VlCashbookTest, ADocumentWithoutGoodsLinesPostsItsLinesAsTheyStand) {
  Key("CBBANK01", "BANKACC1");
  CbDocument("CB000003", 'P', false);
  RunPosting("CP", "CB000003");
  const std::vector<VoteFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Brief(),
            "V-VAT-ACC|Stationery VAT|17.50|V;VOTE-BANK|C/M Cash Batch|-17.50|;");
  EXPECT_DOUBLE_EQ(files[0].lines[0].trans, 17.5);
}

TEST_P(VlCashbookTest, AJournalLineWithAVatCodeSplitsIntoVatAndNet) {
  cevat_row vat{};
  std::snprintf(vat.code, sizeof vat.code, "S");
  vat.rate = 17.5;
  std::snprintf(vat.account, sizeof vat.account, "2200");
  Write("cefiles/cevat.m", &vat, sizeof vat);

  const NlJournalLayout& lay = nl_journal_layout(false);
  std::vector<char> page(kNljrnRowLength, '\0');
  ASSERT_TRUE(nljrn_page_key("JRN0000001", 0, page.data()));
  rowf::PutT(page.data(), kJrDate, 10, "05/01/26");
  rowf::PutT(page.data(), kJrPeriod, 4, "3");
  const int slot = nljrn_first_slot();
  const struct {
    const char* account;
    double amount;
    const char* vat;
  } lines[] = {{"5000", 117.5, "S"}, {"6000", -117.5, ""}};
  for (int i = 0; i < 2; ++i) {
    const int s = slot + i;
    rowf::PutT(page.data(), lay.nl_code + 18 * s, 18, lines[i].account);
    rowf::PutD(page.data(), lay.base_amount + 8 * s, lines[i].amount);
    rowf::PutD(page.data(), lay.trans_amount + 8 * s, lines[i].amount);
    rowf::PutD(page.data(), lay.rep_amount + 8 * s, lines[i].amount);
    rowf::PutT(page.data(), lay.vat_code + 4 * s, 4, lines[i].vat);
    rowf::PutT(page.data(), lay.line_desc + 22 * s, 22, "Office costs");
  }
  const int h = fw::dbi_open("nlfiles/nljrn.m", fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(nljrn_write(h, page.data()), 1);
  fw::dbi_close(h);

  RunPosting("NJ", "JRN0000001", "01");
  const std::vector<VoteFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  // The journal's period replaces the caller's.
  EXPECT_EQ(files[0].header.substr(24, 20), "N/L Period 03       ");
  EXPECT_EQ(files[0].Brief(),
            "V-VAT-ACC|Office costs|17.50|V;V-GOODS-A|Office costs|100.00|G;"
            "V-GOODS-B|Office costs|-117.50|;");
  EXPECT_DOUBLE_EQ(files[0].Sum(), 0);
  for (const auto& l : files[0].lines) {
    EXPECT_EQ(l.origin, "NJ");
    EXPECT_EQ(l.reference, "JRN0000001");
    EXPECT_EQ(l.date, "05/01/26");
    EXPECT_DOUBLE_EQ(l.trans, l.base);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, VlCashbookTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
