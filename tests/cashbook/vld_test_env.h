// Test helpers of the detailed vote-ledger postings: a company per engine
// with a vote-ledger company under VLFILESDD, builders of invoice batch rows,
// open items, cash rows and the engine's table of posted documents, and a
// reader of the vote-ledger posting files a run wrote.
#ifndef TP_TESTS_CASHBOOK_VLD_TEST_ENV_H_
#define TP_TESTS_CASHBOOK_VLD_TEST_ENV_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cashbook/vl_documents.h"
#include "cashbook/vote_ledger.h"
#include "fixtures/company.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "nominal/posting_file.h"
#include "posting/plipst.h"
#include "table/cash_layouts.h"
#include "table/row_fields.h"
#include "table/rowops.h"

namespace tp {
namespace vldtest {

// One distribution line of an invoice batch row.
struct InvLine {
  std::string account;
  double amount = 0;
  std::string line_class = "G";
  std::string vat = "S";
  std::string job = "", expense = "";
};

// One allocation of a cash row.
struct Alloc {
  std::string ref;
  double amount = 0;
  bool deduct = false;  // flag "y": the detail row's deduction applies
  double deduction = 0;
};

// A detail line of a vote-ledger posting file, as columns.
struct VoteLine {
  std::string vote, reference, date, description;
  double base = 0, trans = 0;
  std::string origin, period, vl_period, posting_date, vat_code, line_class;
};

inline VoteLine ParseLine(const std::string& text) {
  const char* l = text.c_str();
  VoteLine v;
  v.vote = post_field(l, 1, 16);
  v.reference = post_field(l, 17, 10);
  v.date = post_field(l, 27, 8);
  v.description = post_field(l, 35, 20);
  v.base = post_amount(l, 55, 20);
  v.origin = post_col(l, 94, 2);
  v.period = post_col(l, 96, 2);
  v.vl_period = post_col(l, 98, 2);
  v.trans = post_amount(l, 100, 20);
  v.posting_date = post_field(l, 140, 8);
  v.vat_code = post_field(l, 175, 3);
  v.line_class = post_field(l, 198, 10);
  return v;
}

// A posting file split into its HEADER and detail lines.
struct VoteFile {
  std::string header;
  std::vector<VoteLine> lines;
  std::string text;
  double Sum() const {
    double s = 0;
    for (const VoteLine& l : lines) s += l.base;
    return std::round(s * 100) / 100;
  }
  // "vote description amount class;" per line, for comparisons.
  std::string Brief() const {
    std::string s;
    for (const VoteLine& l : lines) {
      char text[128];
      std::snprintf(text, sizeof text, "%s|%s|%.2f|%s;", l.vote.c_str(), l.description.c_str(),
                    l.base, l.line_class.c_str());
      s += text;
    }
    return s;
  }
};

inline VoteFile SplitFile(const std::string& text) {
  VoteFile f;
  f.text = text;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 6, "HEADER") == 0) {
      f.header = line;
    } else if (line.compare(0, 4, " EMU") != 0) {
      f.lines.push_back(ParseLine(line));
    }
  }
  return f;
}

class VlDocumentsTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "10/01/2026", 1);
    unsetenv("TALLYPORT_KEYS");
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    vl_lookups_reset();
    Key("LOCALDEC", "2");
    Key("PLCURRTYPE", "1");
    Key("VLBANK01", "VOTE-BANK");
    std::filesystem::create_directories(company().dir() + "/vlfiles");
    std::filesystem::create_directories(company().dir() + "/work");
    VoteKey("NLPERIOD", "03");
    // The account map: two goods accounts and the VAT account have votes of
    // their own, everything else (the control accounts) the default vote.
    Key("VLMAPPLAN", "PL01");
    Key("VLMAPCODE", "MC01");
    Key("VLMAPCOMP", "CO01");
    MapLine("5000", "V-GOODS-A");
    MapLine("6000", "V-GOODS-B");
    MapLine("2200", "V-VAT-ACC");
    MapHeader("V-CONTROL");
    vl_keep_text(true);
  }
  void TearDown() override {
    vl_keep_text(false);
    vl_lookups_reset();
    fw::set_unattended(false);
    fw::reset_screen();
    fw::reset_reports();
    tptest::EngineTest::TearDown();
    unsetenv("TALLYPORT_TODAY");
  }

  static void Key(const char* name, const char* value) {
    fw::syskey_write(name, value);
    syskey_cache_clear();
    vl_lookups_reset();
  }
  // A system key of the vote-ledger company.
  static void VoteKey(const char* name, const char* value) {
    const int h = fw::dbi_open("vlfiles/sysdir.m", fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    std::vector<char> row(96, '\0');
    std::snprintf(row.data(), 13, "%-12.12s", name);
    std::snprintf(row.data() + 12, 32, "%s", value);
    ASSERT_EQ(fw::dbi_write(h, row.data(), 96), 1);
    fw::dbi_close(h);
  }
  static void Write(const char* path, const void* row, int length) {
    const int h = fw::dbi_open(path, fw::kOpenUpdate);
    ASSERT_GE(h, 0) << path;
    ASSERT_EQ(fw::dbi_write(h, row, length), 1) << path;
    fw::dbi_close(h);
  }
  static void MapLine(const char* account, const char* vote) {
    char row[87] = {};
    std::snprintf(row, 33, "%-4.4s%-4.4s%-8.8s%-16.16s", "PL01", "MC01", "CO01", account);
    std::snprintf(row + 33, 54, "%s", vote);
    Write("gcfiles/gclist.m", row, sizeof row);
  }
  static void MapHeader(const char* vote) {
    char row[123];
    std::memset(row, ' ', sizeof row);
    std::memcpy(row, "MC01", 4);
    std::memcpy(row + 78, vote, std::strlen(vote));
    row[122] = '\0';
    Write("gcfiles/gcmaph.m", row, sizeof row);
  }
  static void VatMethod(const char* code, char pay, char other) {
    char row[kVlVatRowLength] = {};
    std::snprintf(row, 4, "%s", code);
    row[4] = pay;
    row[6] = other;
    Write("vlfiles/vlvat.m", row, sizeof row);
  }

  // An invoice batch row: batch (6), supplier, reference, page from 1.
  static void Invoice(const std::string& batch, const std::string& party, const std::string& ref,
                      double total, const std::vector<InvLine>& lines, int page = 1,
                      const char* indicator = "Y") {
    std::vector<char> row(1393 + 8, '\0');
    std::snprintf(row.data(), 29, "%-6.6s%-8.8s%-10.10s/%03d", batch.c_str(), party.c_str(),
                  ref.c_str(), page);
    rowf::PutT(row.data(), 42, 10, "05/01/26");
    rowf::PutT(row.data(), 62, 34, "Invoice " + ref);
    rowf::PutD(row.data(), 118, total);
    for (size_t i = 0; i < lines.size(); ++i) {
      const int n = static_cast<int>(i);
      rowf::PutT(row.data(), 142 + 18 * n, 18, lines[i].account);
      rowf::PutD(row.data(), 902 + 8 * n, lines[i].amount);
      rowf::PutT(row.data(), 1188 + 2 * n, 2, lines[i].line_class);
      rowf::PutT(row.data(), 1208 + 4 * n, 4, lines[i].vat);
      rowf::PutT(row.data(), 662 + 12 * n, 12, lines[i].job);
      rowf::PutT(row.data(), 782 + 12 * n, 12, lines[i].expense);
    }
    rowf::PutT(row.data(), 1080, 2, indicator);
    rowf::PutT(row.data(), 1261, 9, "06/01/26");
    Write("plfiles/plinv.m", row.data(), 1393);
  }

  // An open item with its full and outstanding base amounts.
  static void Item(const std::string& party, const std::string& ref, double full, double open) {
    std::vector<char> row(plitemrow::kRowLength, '\0');
    std::snprintf(row.data(), 19, "%-8.8s%-10.10s", party.c_str(), ref.c_str());
    rowf::PutD(row.data(), plitemrow::kBase, full);
    rowf::PutD(row.data(), plitemrow::kOsBase, open);
    rowf::PutT(row.data(), plitemrow::kType, 4, "INV");
    Write("plfiles/plitem.m", row.data(), plitemrow::kRowLength);
  }

  // A payment (the first row of its document) of `batch` with its
  // allocations, listed in the engine's table of posted documents unless
  // `posted` is false.
  void Cash(const std::string& batch, const std::string& party, const std::string& ref,
            double amount, const std::vector<Alloc>& allocs, double unallocated = 0,
            double deduction_total = 0, bool posted = true) {
    std::vector<char> row(plcash::kFullLength, '\0');
    std::snprintf(row.data(), 29, "%-6.6s%-8.8s%-10.10s/001", batch.c_str(), party.c_str(),
                  ref.c_str());
    rowf::PutT(row.data(), plcash::kCashDate, 10, "07/01/26");
    rowf::PutT(row.data(), plcash::kBank, 4, "01");
    rowf::PutD(row.data(), plcash::kCashValue, amount);
    rowf::PutD(row.data(), plcash::kUnallocated, unallocated);
    rowf::PutD(row.data(), plcash::kAmount5, deduction_total);
    rowf::PutT(row.data(), plcash::kEffDate, 9, "08/01/26");
    std::vector<char> detail(278, '\0');
    std::memcpy(detail.data(), row.data(), 28);
    bool any_detail = false;
    for (size_t i = 0; i < allocs.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      rowf::PutT(row.data(), plcash::kAllocRef + 12 * n, 12, allocs[i].ref);
      rowf::PutD(row.data(), plcash::kAllocAmount + 8 * n, allocs[i].amount);
      if (allocs[i].deduct) rowf::PutT(row.data(), plcash::kAllocFlag + 2 * n, 2, "y");
      if (allocs[i].deduction != 0) {
        rowf::PutD(detail.data(), 30 + 8 * n, allocs[i].deduction);
        any_detail = true;
      }
    }
    const int h = fw::dbi_open("plfiles/plcash.m", fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    plcash_sql_write(h, row.data());
    ASSERT_GE(*fw::Geterrcode(), 0);
    fw::dbi_close(h);
    if (any_detail) Write("plfiles/plcashd.m", detail.data(), 278);
    if (posted) Posted(batch, std::string(row.data(), 24));
  }

  // Lists a document key in the engine's table of posted documents.
  void Posted(const std::string& batch, const std::string& doc_key) {
    const std::string path = fw::evalpath("work", batch + "V");
    if (fw::dbi_exists(path.c_str()) != 1) {
      ASSERT_GE(fw::dbi_create(path.c_str(), 0, 26, -1, 1, 0, 24, 0, 0), 0);
    }
    char row[32] = {};
    std::memcpy(row, doc_key.data(), 24);
    Write(path.c_str(), row, 26);
  }

  // Runs the vote-ledger posting as an engine does, inside its transaction.
  static void RunPosting(const char* type, const char* batch, const char* period = "03") {
    fw::dbi_beginx();
    vl_posting_run(type, batch, period);
    fw::dbi_commitx();
  }

  // The vote-ledger posting files written since the last call.
  std::vector<VoteFile> Files() {
    std::vector<VoteFile> files;
    for (const VlPostedFile& f : vl_posting_texts()) {
      if (!f.job_votes) files.push_back(SplitFile(f.text));
    }
    vl_keep_text(true);
    return files;
  }

  // The posting indicators of the invoice rows, in key order.
  static std::string Indicators() {
    std::string s;
    const int h = fw::dbi_open("plfiles/plinv.m", fw::kOpenRead);
    std::vector<char> row(1393 + 8, '\0');
    char key[kMaxKeyLength + 1] = {};
    for (int mode = fw::kReadFirst; fw::dbi_read(h, mode, key, 1, 0, row.data(), 1393) == 1;
         mode = fw::kReadNext) {
      s += rowf::Field(row.data(), 1080, 2);
    }
    fw::dbi_close(h);
    return s;
  }

  // The extension row of invoice row `key` as "total:line1/line2/...", ""
  // when missing.
  static std::string Extension(const std::string& key) {
    const int h = fw::dbi_open("plfiles/plvlex.m", fw::kOpenRead);
    if (h < 0) return "";
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", key.c_str());
    char row[118] = {};
    std::string s;
    if (fw::dbi_read(h, fw::kReadDirect, k, 1, 0, row, 118) == 1) {
      char text[64];
      std::snprintf(text, sizeof text, "%.2f:", rowf::GetD(row, 30));
      s = text;
      for (int i = 0; i < 3; ++i) {
        std::snprintf(text, sizeof text, "%s%.2f", i ? "/" : "", rowf::GetD(row, 38 + 8 * i));
        s += text;
      }
    }
    fw::dbi_close(h);
    return s;
  }
};

}  // namespace vldtest
}  // namespace tp

#endif  // TP_TESTS_CASHBOOK_VLD_TEST_ENV_H_
