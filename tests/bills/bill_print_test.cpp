// Bill printing: amounts in words from message texts, the pap table of a
// run's new bills (jobs, reads, writes) and the spooling of its jobs.
#include "bills/bill_print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bills_test_env.h"
#include "framework/messages.h"
#include "framework/report.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

std::string W(const char* id) { return fw::fmsg(id, nullptr); }

class BillPrintTest : public BillsEngineTest {};

TEST_P(BillPrintTest, AmountsInWords) {
  const std::string c = std::string(W("currency")).substr(0, 10);
  struct Case {
    double amount;
    std::string words;
  };
  const Case cases[] = {
      {35.00, " " + W("word_30") + " " + W("word_5") + " " + c},
      {21.00, " " + W("word_21") + "  " + c},
      {115.00, W("word_100") + " " + W("word_15") + "  " + c},
      {1000.00, W("word_thousand") + " " + c},
      {1000000.50, W("word_1million") + " 50" + c},
      {2001000.00, "  " + W("word_2") + " " + W("word_million") + " " + W("word_thousand") + " " + c},
      {0.00, c},
      {10.00, " " + W("word_10") + "  " + c},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.amount);
    char out[119];
    EXPECT_EQ(std::string(cm_amount_words(k.amount, out)), k.words);
  }
  // Outside the twelve-character layout: asterisks, never an overrun.
  for (double amount : {-1.0, 1000000000.0, 5e15}) {
    char out[119];
    EXPECT_EQ(std::string(cm_amount_words(amount, out)), std::string(118, '*')) << amount;
  }
}

TEST_P(BillPrintTest, PapRowsByJobAndAnEmptyRunPrintsNothing) {
  const char* name = "paptest1.t";
  ASSERT_EQ(cm_pap_create('S', name), 0);
  ASSERT_GE(cm_pap_op_handle(name, 1, fw::kOpenUpdate), 0);
  auto row = [](const char* job, const char* number, char medium) {
    CmPapRow r{};
    char key[16];
    std::snprintf(key, sizeof key, "%2s%-10.10s", job, number);
    std::memcpy(&r, key, 12);
    r.medium = medium;
    return r;
  };
  for (const CmPapRow& r : {row("02", "000002", 'P'), row("01", "000001", 'R'),
                           row("02", "000003", '\0')}) {
    ASSERT_GE(cm_pap_write('S', &r, "1"), 1);
  }
  CmPapRow got{};
  EXPECT_EQ(cm_pap_read('S', "01000001    ", 0, &got), 1);
  EXPECT_TRUE(got.medium == 'R');
  // The rows of job 02 in key order, then the end of the job.
  char position[32] = "02";
  fw::dbi_read(cm_pap_op_handle(name, 3, 0), fw::kReadDirect, position, 1, 0, nullptr, 0);
  EXPECT_EQ(cm_pap_next('S', "02", 0, &got), 1);
  EXPECT_EQ(std::string(got.letter_no, 6), "000002");
  EXPECT_EQ(cm_pap_next('S', "02", 0, &got), 1);
  EXPECT_EQ(std::string(got.letter_no, 6), "000003");
  EXPECT_EQ(cm_pap_next('S', "02", 0, &got), 0);
  // A rewrite of an unchanged row succeeds without change.
  CmPapRow same = row("01", "000001", 'R');
  EXPECT_EQ(cm_pap_write('S', &same, "2"), 1);
  cm_pap_op_handle(name, 2, 0);

  EXPECT_STREQ(cm_letter_form("00"), "print_letter0");
  EXPECT_STREQ(cm_letter_form("07"), "print_letter1");
  EXPECT_STREQ(cm_letter_form("13"), "print_letter2");
  EXPECT_STREQ(cm_letter_form("14"), "print_letter3");

  // An empty pap table: every job is passed over, no spool file is made,
  // and the table is dropped.
  const char* empty = "paptest2.t";
  ASSERT_EQ(cm_pap_create('S', empty), 0);
  const auto before = std::distance(std::filesystem::directory_iterator(fw::spool_dir()),
                                    std::filesystem::directory_iterator{});
  EXPECT_EQ(cm_letters_spool(empty, "S", -1), -1);
  for (int job = 0; job < 15; ++job) EXPECT_EQ(cm_letters_spool_count(job), 0);
  const auto after = std::distance(std::filesystem::directory_iterator(fw::spool_dir()),
                                   std::filesystem::directory_iterator{});
  EXPECT_EQ(after, before);
  char path[4096];
  bills_path(path, "OPFILESDD", empty);
  EXPECT_EQ(fw::dbi_exists(path), 0);
  // A blank name, or a table that does not exist, prints nothing.
  EXPECT_EQ(cm_letters_spool("", "S", -1), 0);
  EXPECT_EQ(cm_letters_spool("nosuch.t", "S", -1), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, BillPrintTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
