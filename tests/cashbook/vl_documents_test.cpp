// The detailed vote-ledger posting of documents on both engines: payments
// and receipts spread over the invoices they pay, allocations that pay no
// invoice, matched advances of a batch or of a selection, returned cash,
// and the cases that write nothing.
#include "cashbook/vl_documents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cashbook/vld_test_env.h"
#include "framework/dates.h"

namespace tp {
namespace {

using vldtest::Alloc;
using vldtest::InvLine;
using vldtest::VoteFile;

class VlDocumentsPostingTest : public vldtest::VlDocumentsTest {};

// A payment of an invoice in full and a receipt of the same: the shares of
// the invoice's lines and the bank line, with opposite signs for "PR"; the
// file has its HEADER and adds up to zero; the invoice is settled.
TEST_P(VlDocumentsPostingTest, APaymentInFullChargesTheInvoiceVotesAgainstTheBank) {
  struct Case {
    const char* type;
    double sign;
  };
  for (const Case& c : {Case{"PP", 1}, Case{"PR", -1}}) {
    SCOPED_TRACE(c.type);
    const std::string batch = std::string("PC000") + (c.sign > 0 ? "1" : "2");
    const std::string ref = std::string("INV") + (c.sign > 0 ? "1" : "2");
    Invoice("PI0001", "SUPP01", ref, 100, {{"5000", 60}, {"6000", 40}});
    Cash(batch, "SUPP01", "PAY1", 100, {{ref, 100}});
    RunPosting(c.type, batch.c_str());
    const std::vector<VoteFile> files = Files();
    ASSERT_EQ(files.size(), 1u);
    const VoteFile& f = files[0];
    EXPECT_EQ(f.header.substr(0, 6), "HEADER");
    EXPECT_EQ(f.header.substr(24, 20), "A/P Period 03       ");
    ASSERT_EQ(f.lines.size(), 3u) << f.text;
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "V-GOODS-A|5000|%.2f|G;V-GOODS-B|6000|%.2f|G;VOTE-BANK|A/P Cash Batch|%.2f|;",
                  60 * c.sign, 40 * c.sign, -100 * c.sign);
    EXPECT_EQ(f.Brief(), expected);
    EXPECT_DOUBLE_EQ(f.Sum(), 0);
    for (const auto& l : f.lines) {
      EXPECT_EQ(l.reference, batch);
      EXPECT_EQ(l.origin, "PC");
      EXPECT_EQ(l.period, "03");
      EXPECT_EQ(l.vl_period, "03");
      EXPECT_DOUBLE_EQ(l.base, l.trans);
      // Without switch DA0789 the posting date column holds today.
      EXPECT_EQ(l.posting_date, fw::Getsysdate());
    }
  }
  // Both invoices were paid in full: settled, and no extension rows.
  EXPECT_EQ(Indicators(), "PP");
  EXPECT_EQ(Extension("PI0001SUPP01  INV1      /001"), "");
}

// Allocations that pay no invoice of the invoice table: one line each on
// the supplier's control vote (the default vote of the map), then the
// unallocated cash and the bank.
TEST_P(VlDocumentsPostingTest, AllocationsWithoutInvoicesGoToTheControlVote) {
  Cash("PC0001", "SUPP01", "PAY1", 100, {{"OLD1", 30}, {"OLD2", 50}}, 20);
  RunPosting("PP", "PC0001");
  const std::vector<VoteFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Brief(),
            "V-CONTROL|PAY1|30.00|;V-CONTROL|PAY1|50.00|;"
            "V-CONTROL|A/P Unallocated Cash|20.00|;VOTE-BANK|A/P Cash Batch|-100.00|;");
  EXPECT_DOUBLE_EQ(files[0].Sum(), 0);
}

// Only the documents the engine posted count: a row missing from its table
// of posted documents is passed over.
TEST_P(VlDocumentsPostingTest, DocumentsTheEngineDidNotPostArePassedOver) {
  Cash("PC0001", "SUPP01", "PAY1", 100, {{"OLD1", 100}});
  Cash("PC0001", "SUPP02", "PAY2", 70, {{"OLD2", 70}}, 0, 0, false);
  RunPosting("PP", "PC0001");
  const std::vector<VoteFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Brief(), "V-CONTROL|PAY1|100.00|;VOTE-BANK|A/P Cash Batch|-100.00|;");
}

// No vote for the batch's bank: nothing written, nothing posted.
TEST_P(VlDocumentsPostingTest, ABankWithoutAVoteWritesNothing) {
  // The payment's bank "09" has no "VLBANK" key.
  Cash("PC0001", "SUPP01", "PAY1", 100, {{"OLD1", 100}});
  const int h = fw::dbi_open("plfiles/plcash.m", fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  std::vector<char> row(plcash::kFullLength, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "PC0001SUPP01  PAY1      /001");
  plcash_sql_read(h, key, 1, row.data());
  rowf::PutT(row.data(), plcash::kBank, 4, "09");
  plcash_sql_rewrite(h, row.data());
  fw::dbi_close(h);
  RunPosting("PP", "PC0001");
  EXPECT_TRUE(Files().empty());
}

// The batch names the engine's table of posted documents: a batch that is
// not letters and digits opens no table ("file_not_found") and writes no
// lines.
TEST_P(VlDocumentsPostingTest, ABatchThatIsNoPlainNameWritesNoLines) {
  Cash("PC.001", "SUPP01", "PAY1", 100, {{"OLD1", 100}}, 0, 0, false);
  RunPosting("PP", "PC.001");
  const std::vector<VoteFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(files[0].header.empty());
  EXPECT_TRUE(files[0].lines.empty()) << files[0].text;
}

// Invoices matched against advance cash: the matched amount of each
// invoice (its outstanding less its full amount) is spread over its lines;
// "PI" balances the batch with one "A/P Matched Invoice" line, "PX" (a
// selection) each document with its own.
TEST_P(VlDocumentsPostingTest, MatchedInvoicesOfABatchOrOfASelection) {
  Invoice("PI0001", "SUPP01", "INV1", 100, {{"5000", 100}});
  Invoice("PI0001", "SUPP01", "INV2", 50, {{"6000", 50}});
  Item("SUPP01", "INV1", -100, -60);
  Item("SUPP01", "INV2", -50, -30);
  RunPosting("PI", "PI0001");
  std::vector<VoteFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Brief(),
            "V-GOODS-A|5000|40.00|G;V-GOODS-B|6000|20.00|G;"
            "V-CONTROL|A/P Matched Invoice|-60.00|;");
  EXPECT_DOUBLE_EQ(files[0].Sum(), 0);

  // The selection: a work table of 30-byte rows naming the invoices.
  const std::string table = fw::evalpath("work", "plsel1");
  ASSERT_GE(fw::dbi_create(table.c_str(), 0, 30, -1, 1, 0, 30, 0, 0), 0);
  for (const char* key : {"PI0001SUPP01  INV1      /001", "PI0001SUPP01  INV2      /001"}) {
    char row[32] = {};
    std::snprintf(row, sizeof row, "%s", key);
    Write(table.c_str(), row, 30);
  }
  RunPosting("PX", table.c_str());
  files = Files();
  ASSERT_EQ(files.size(), 1u);
  // The first payments left extension rows: the rest of each invoice is
  // spread again by what is still open.
  EXPECT_EQ(files[0].Brief(),
            "V-GOODS-A|5000|40.00|G;V-CONTROL|A/P Matched Invoice|-40.00|;"
            "V-GOODS-B|6000|20.00|G;V-CONTROL|A/P Matched Invoice|-20.00|;");
  EXPECT_DOUBLE_EQ(files[0].Sum(), 0);
}

// Returned cash: two lines in a file of their own, the supplier's control
// vote against the bank's receipt vote; nothing for a zero amount or a bank
// without a vote.
TEST_P(VlDocumentsPostingTest, ReturnedCash) {
  Key("VLSRBANK01", "VOTE-RECEIPTS");
  fw::dbi_beginx();
  const char* vote =
      vl_post_returned_cash("01", "07/01/26", "PI0001", "PI", 25.5, "SUPP01", "", "03", "08/01/26");
  fw::dbi_commitx();
  ASSERT_NE(vote, nullptr);
  EXPECT_STREQ(vote, "VOTE-BANK       ");
  std::vector<VoteFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Brief(),
            "V-CONTROL|A/P Returned Cash|25.50|;VOTE-RECEIPTS|A/P Returned Cash|-25.50|;");
  EXPECT_EQ(files[0].lines[0].reference, "PI0001");
  EXPECT_EQ(files[0].lines[0].date, "07/01/26");

  EXPECT_NE(vl_post_returned_cash("01", "07/01/26", "PI0001", "PI", 0, "SUPP01", "", "03", ""),
            nullptr);
  EXPECT_EQ(vl_post_returned_cash("07", "07/01/26", "PI0001", "PI", 10, "SUPP01", "", "03", ""),
            nullptr);
  EXPECT_TRUE(Files().empty());
}

// A posting period below the vote ledger's period is marked for the next
// year in the HEADER.
TEST_P(VlDocumentsPostingTest, AnEarlierPeriodIsMarkedForTheNextYear) {
  Cash("PC0001", "SUPP01", "PAY1", 10, {{"OLD1", 10}});
  RunPosting("PP", "PC0001", "02");
  std::vector<VoteFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].header.substr(45, 1), "N");
  Cash("PC0002", "SUPP01", "PAY2", 10, {{"OLD1", 10}});
  RunPosting("PP", "PC0002", "04");
  files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].header.substr(45, 1), " ");
}

// With the job-costing link on, each share of a line with a job is also
// written to the job-vote file; a job or expense code the vote-ledger
// company's job tables do not hold becomes its default.
TEST_P(VlDocumentsPostingTest, SharesWithAJobGoToTheJobVoteFile) {
  Key("JCVOTE", "YES");
  VoteKey("JCVDEFJOB", "JDEF");
  VoteKey("JCVDEFEXP", "EDEF");
  VoteKey("JCFILESDD", "jcfiles/");
  Invoice("PI0001", "SUPP01", "INV1", 100,
          {{"5000", 60, "G", "S", "J1", "E1"}, {"6000", 40, "G", "S", "", ""}});
  Cash("PC0001", "SUPP01", "PAY1", 100, {{"INV1", 100}});
  RunPosting("PP", "PC0001");
  std::vector<VlPostedFile> texts = vl_posting_texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_FALSE(texts[0].job_votes);
  EXPECT_TRUE(texts[1].job_votes);
  EXPECT_EQ(texts[1].name.substr(0, 3), "vjp");
  char expected[160];
  std::snprintf(expected, sizeof expected,
                "%-10.10s%-10.10s%-8.8s%-20.20s%-1.1s%20.5f%20.5f%-10.10s%-10.10s\n", "JDEF",
                "EDEF", "07/01/26", "Invoice INV1", "P", 0.0, 60.0, "SUPP01  IN", "INV1");
  EXPECT_EQ(texts[1].text, expected);
}

INSTANTIATE_TEST_SUITE_P(Engines, VlDocumentsPostingTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
