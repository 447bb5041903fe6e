// The staging-table invoice imports "pl:plinvsql" and "sl:slinvsql" on both
// engines: one pass under "ONCE", polling under any other run-key value
// while a second connection stages documents and finally changes the key,
// the processed flags committed with the documents, texts read within their
// slots, missing staging tables, resubmitted documents and posting.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "foundation/closeall.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "posting/sl_credit_check.h"
#include "posting/slitem.h"
#include "programs/pl_test_env.h"
#include "programs/plinvsql.h"
#include "programs/slinvif.h"
#include "programs/slinvsql.h"
#include "programs/staging_poll.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// A staged document: header fields and lines.
struct StagedLine {
  std::string code = "5000", value_text;
  double value = 100;
  std::string vat = "S", type = "G", invoice;  // invoice: "" links to the header
};
struct StagedDoc {
  std::string invoice = "INV1", party = "SUPP01", date = "05/01/26", eff = "05/01/26";
  std::string due, reg, flag;
  double value = 100;
  std::vector<StagedLine> lines = {StagedLine{}};
};

void PutSlot(std::string* row, int offset, int slot, const std::string& text) {
  std::memset(row->data() + offset, 0, static_cast<size_t>(slot));
  std::memcpy(row->data() + offset, text.data(), std::min(text.size(), size_t(slot)));
}
void PutDouble(std::string* row, int offset, double v) {
  std::memcpy(row->data() + offset, &v, sizeof v);
}

// The test's run of the sleep: what the second connection does at each wait.
std::function<void(int)> g_on_wait;
int g_waits = 0;
void FakeSleep(long long /*ms*/) {
  ++g_waits;
  if (g_on_wait) g_on_wait(g_waits);
}

// Runs `work` on a second connection of the test process, as another
// program would.
void OnSecondConnection(const std::function<void()>& work) {
  const int previous = fw::db_session(1);
  work();
  fw::db_session(previous);
}

class StagingTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    for (const auto& [k, v] :
         std::vector<std::pair<const char*, const char*>>{{"SLPERIOD", "01"},
                                                          {"SLYEAR", "26"},
                                                          {"SLCURRTYPE", "1"},
                                                          {"SLIDEFAULT", "4000"},
                                                          {"SLLASTINV", "0000"},
                                                          {"PLGENINV", "ONCE"},
                                                          {"SLGENINV", "ONCE"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0);
    }
    fs::path file = Dir() / "slcust.csv";
    cbtest::WriteFile(file,
                      "customer,alpha,name,currency\n"
                      "CUST01,NORTH,Northern Retail Ltd,\n"
                      "CUST02,SOUTH,Southern Stores plc,\n");
    std::string error;
    ASSERT_TRUE(fw::load_csv("slcust", file.string(), nullptr, &error)) << error;
    g_waits = 0;
    g_on_wait = nullptr;
    set_sleep_hook(FakeSleep);
  }
  void TearDown() override {
    set_sleep_hook(nullptr);
    g_on_wait = nullptr;
    pltest::PlImportTest::TearDown();
  }

  bool Sales() const { return sales_; }
  const char* HeaderPath() const { return sales_ ? "slfiles/slisqlh.m" : "plfiles/plisqlh.m"; }
  const char* DetailPath() const { return sales_ ? "slfiles/slisqld.m" : "plfiles/plisqld.m"; }
  int HeaderLength() const { return sales_ ? slisqlh::kRowLength : plisqlh::kRowLength; }
  int FlagOffset() const { return sales_ ? slisqlh::kFlag : plisqlh::kFlag; }

  // The staging rows of `doc` (header first); `own` fills the header's bytes
  // that the programs do not read.
  void Stage(const StagedDoc& doc, const std::string& own = "") {
    std::string h(static_cast<size_t>(HeaderLength()), '\0');
    PutSlot(&h, 0, 12, doc.invoice);
    PutSlot(&h, 12, 10, doc.party);
    PutSlot(&h, 34, 10, doc.date);
    PutSlot(&h, 44, 10, doc.due);
    PutSlot(&h, 54, 10, doc.eff);
    PutSlot(&h, FlagOffset(), 2, doc.flag);
    if (sales_) {
      PutDouble(&h, slisqlh::kValue, doc.value);
      if (!own.empty()) PutSlot(&h, slisqlh::kOwn, 80, own);
    } else {
      PutSlot(&h, plisqlh::kRegFlag, 2, doc.reg);
      PutDouble(&h, plisqlh::kValue, doc.value);
      if (!own.empty()) PutSlot(&h, 154, 80, own);
    }
    StageLines(doc);
    int hh = fw::dbi_open(HeaderPath(), fw::kOpenUpdate);
    ASSERT_GE(hh, 0);
    ASSERT_EQ(fw::dbi_write(hh, h.data(), static_cast<int>(h.size())), 1);
    fw::dbi_close(hh);
  }
  // The detail rows of `doc` alone.
  void StageLines(const StagedDoc& doc) {
    std::vector<std::string> details;
    for (const StagedLine& l : doc.lines) {
      std::string d(static_cast<size_t>(sales_ ? slisqld::kRowLength : plisqld::kRowLength), '\0');
      PutSlot(&d, 0, 12, l.invoice.empty() ? doc.invoice : l.invoice);
      PutSlot(&d, 12, 18, l.code);
      PutSlot(&d, 30, 22, "Staged line");
      PutSlot(&d, 52, 4, l.vat);
      PutSlot(&d, 56, 2, l.type);
      PutDouble(&d, 84, l.value);
      details.push_back(d);
    }
    // The lines go in before their header, as a feeding system must.
    int dh = fw::dbi_open(DetailPath(), fw::kOpenUpdate);
    ASSERT_GE(dh, 0);
    for (auto& d : details) ASSERT_EQ(fw::dbi_write(dh, d.data(), static_cast<int>(d.size())), 1);
    fw::dbi_close(dh);
  }
  // Removes the detail rows staged under `invoice`.
  void UnstageLines(const std::string& invoice) {
    int dh = fw::dbi_open(DetailPath(), fw::kOpenUpdate);
    ASSERT_GE(dh, 0);
    char key[kMaxKeyLength + 1];
    std::string row(static_cast<size_t>(sales_ ? slisqld::kRowLength : plisqld::kRowLength), '\0');
    for (;;) {
      std::snprintf(key, sizeof key, "%s", invoice.c_str());
      if (!fw::dbi_read(dh, fw::kReadDirect, key, 1, 1, row.data(), static_cast<int>(row.size()))) {
        break;
      }
      ASSERT_TRUE(fw::dbi_erase(dh));
    }
    fw::dbi_close(dh);
  }
  // The header rows by invoice number.
  std::map<std::string, std::string> Headers() {
    std::map<std::string, std::string> rows;
    for (auto& r : cbtest::TableRows(HeaderPath(), static_cast<size_t>(HeaderLength()))) {
      rows[std::string(r.c_str())] = r;
    }
    return rows;
  }
  std::string Flag(const std::string& invoice) {
    auto rows = Headers();
    auto it = rows.find(invoice);
    return it == rows.end() ? "?" : std::string(it->second.c_str() + FlagOffset());
  }
  void ClearFlag(const std::string& invoice) {
    int h = fw::dbi_open(HeaderPath(), fw::kOpenUpdate);
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", invoice.c_str());
    std::string row(static_cast<size_t>(HeaderLength()), '\0');
    ASSERT_TRUE(fw::dbi_read(h, fw::kReadDirect, key, 1, 1, row.data(), HeaderLength()));
    row[static_cast<size_t>(FlagOffset())] = '\0';
    ASSERT_TRUE(fw::dbi_rewrt(h, row.data(), HeaderLength()));
    fw::dbi_close(h);
  }
  // Page keys of the batch table.
  std::vector<std::string> PageKeys() {
    std::vector<std::string> keys;
    const char* path = sales_ ? "slfiles/slinv.m" : "plfiles/plinv.m";
    const size_t length = sales_ ? slinvrow::kRowLength : plinvrow::kRowLength;
    for (auto& r : cbtest::TableRows(path, length)) keys.push_back(r.substr(0, 28));
    return keys;
  }
  // Open items made by posting.
  size_t Items() {
    return cbtest::TableRows(sales_ ? "slfiles/slitem.m" : "plfiles/plitem.m", 16).size();
  }
  std::string Key(const char* name) {
    std::string v = fw::syskey(name, 0);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  }
  // An attended run of the program with scripted keys; the spool is emptied
  // first so that Report() shows this run's report.
  int RunStaging(const std::string& keys, const std::string& batch = "0001") {
    fs::remove_all(Dir() / "spool");
    fs::path keys_file = Dir() / "keys.txt";
    cbtest::WriteFile(keys_file, keys);
    setenv("TALLYPORT_KEYS", keys_file.c_str(), 1);
    fw::reset_settings();
    company().MakeCurrent();
    int status = Run({sales_ ? "sl:slinvsql" : "pl:plinvsql", batch});
    unsetenv("TALLYPORT_KEYS");
    fw::reset_reports();
    fw::reset_screen();
    fw::reset_settings();
    company().MakeCurrent();
    return status;
  }
  std::string Report() {
    if (!fs::exists(Dir() / "spool")) return "";
    for (auto& e : fs::directory_iterator(Dir() / "spool")) return cbtest::ReadFile(e.path());
    return "";
  }
  std::string Transcript() { return cbtest::ReadFile(Dir() / "keys.txt.transcript"); }
  std::string Msg(const char* id, const char* a = nullptr) {
    fw::setapp(sales_ ? "sl" : "pl", "invoice_interface_sq");
    return fw::fmsg(id, a, nullptr);
  }
  // Keys that answer the post question.
  std::string Post(bool post) const {
    if (sales_) return "<F9>\n";  // SLISQLPOST decides
    return std::string(post ? "y" : "n") + "\n<F9>\n";
  }
  void SetPost(bool post) {
    if (sales_) {
      ASSERT_EQ(fw::syskey_write("SLISQLPOST", post ? "YES" : "NO"), 0);
    }
  }

  bool sales_ = false;
};

// The purchase program.
class PlinvsqlTest : public StagingTest {};
// The sales program.
class SlinvsqlTest : public StagingTest {
 protected:
  void SetUp() override {
    sales_ = true;
    StagingTest::SetUp();
  }
  StagedDoc Doc(const std::string& invoice, double value = 100) {
    StagedDoc d;
    d.invoice = invoice;
    d.party = "CUST01";
    d.value = value;
    d.lines[0].code = "4000";
    d.lines[0].value = value;
    return d;
  }
};

StagedDoc PlDoc(const std::string& invoice, double value = 100) {
  StagedDoc d;
  d.invoice = invoice;
  d.value = value;
  d.lines[0].value = value;
  return d;
}

// A document of one line a value, its total their sum.
StagedDoc PlDoc(const std::string& invoice, std::initializer_list<double> values) {
  StagedDoc d = PlDoc(invoice, 0);
  d.lines.clear();
  for (const double v : values) {
    d.lines.emplace_back();
    d.lines.back().value = v;
    d.value += v;
  }
  return d;
}

// ---------------------------------------------------------------------------
// Purchase invoices

TEST_P(PlinvsqlTest, OncePassFlagsEveryDocumentAndKeepsTheKey) {
  Stage(PlDoc("A1"));
  StagedDoc bare = PlDoc("B1");
  bare.lines.clear();
  Stage(bare);  // no detail rows
  StagedDoc eleven = PlDoc("ABCDEFGHIJK", {10, 20});
  // A line of the 10-character prefix belongs to another document.
  StagedLine stray;
  stray.invoice = "ABCDEFGHIJ";
  stray.value = 999;
  eleven.lines.push_back(stray);
  Stage(eleven);
  StagedDoc unknown = PlDoc("C1");
  unknown.party = "NOBODY";
  Stage(unknown);
  StagedDoc done = PlDoc("D1");
  done.flag = "Y";
  Stage(done);  // processed before: never read again
  StagedDoc other = PlDoc("E1");
  other.flag = "X";
  Stage(other);

  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_ << Transcript();
  EXPECT_EQ(Flag("A1"), "Y");
  EXPECT_EQ(Flag("B1"), "F");
  EXPECT_EQ(Flag("ABCDEFGHIJK"), "Y");
  EXPECT_EQ(Flag("C1"), "F");
  EXPECT_EQ(Flag("D1"), "Y");
  EXPECT_EQ(Flag("E1"), "X");
  // The 11-character invoice linked its two lines on 11 characters and was
  // imported as its first 10.
  EXPECT_EQ(PageKeys(), (std::vector<std::string>{"PI0001SUPP01  A1        /001",
                                                  "PI0001SUPP01  ABCDEFGHIJ/001"}));
  const std::string report = Report();
  EXPECT_NE(report.find(Msg("supplier_not_found")), std::string::npos) << report;
  // The header without lines is refused without a report line.
  EXPECT_EQ(report.find("B1"), std::string::npos) << report;
  EXPECT_NE(report.find("Documents read 4   Invoices created 2   Errors 1"), std::string::npos)
      << report;
  EXPECT_EQ(Key("PLGENINV"), "ONCE");
  EXPECT_EQ(g_waits, 0);
  EXPECT_EQ(Items(), 0u);  // post "n"
}

// Our-reference numbers are taken from their counter ahead; a document that
// is refused after taking its number gives it back, as the counter's own
// step is rolled back with the document, and the counter ends at the last
// number a kept document took.
TEST_P(PlinvsqlTest, ARefusedDocumentGivesItsOurReferenceBack) {
  ASSERT_EQ(fw::syskey_write("PLLASTOURI", "PI000041"), 0);
  Stage(PlDoc("A1"));
  StagedDoc bare = PlDoc("B1");
  bare.lines.clear();
  Stage(bare);  // refused at its end: no detail rows
  Stage(PlDoc("C1"));
  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_ << Transcript();
  ASSERT_EQ(Flag("B1"), "F");
  std::vector<std::string> refs;
  for (auto& r : cbtest::TableRows("plfiles/plinv.m", plinvrow::kRowLength)) {
    std::string ref = r.substr(plinvrow::kOurRef, 10);
    ref.erase(std::find(ref.begin(), ref.end(), '\0'), ref.end());
    refs.push_back(r.substr(14, 2) + "=" + ref);
  }
  EXPECT_EQ(refs, (std::vector<std::string>{"A1=PI000042", "C1=PI000043"}));
  EXPECT_EQ(Key("PLLASTOURI"), "PI000043");
}

TEST_P(PlinvsqlTest, TextsAreReadWithinTheirSlots) {
  // A supplier of 9 characters imports as its first 8, a slot without its
  // NUL ends inside the slot, and a nominal code of 17 characters imports as
  // its first 16 (the default code replaces the unknown one).
  StagedDoc doc = PlDoc("T1");
  doc.party = "SUPP01  X";
  doc.lines[0].code = "50000000000000009";
  Stage(doc);
  {
    // The second reference fills its slot: no NUL before the next field.
    int h = fw::dbi_open(HeaderPath(), fw::kOpenUpdate);
    char key[kMaxKeyLength + 1] = "T1";
    std::string row(plisqlh::kRowLength, '\0');
    ASSERT_TRUE(fw::dbi_read(h, fw::kReadDirect, key, 1, 1, row.data(), plisqlh::kRowLength));
    std::memcpy(row.data() + plisqlh::kSecondRef, "REF4567890AB", 12);
    ASSERT_TRUE(fw::dbi_rewrt(h, row.data(), plisqlh::kRowLength));
    fw::dbi_close(h);
  }
  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_;
  EXPECT_EQ(Flag("T1"), "Y") << Report();
  auto pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].substr(0, 28), "PI0001SUPP01  T1        /001");
  EXPECT_EQ(Text(pages[0], plinvrow::kSecondRef, 12), "REF4567890");
  EXPECT_EQ(Text(pages[0], plinvrow::kCodes, 18), "5000000000000000");
}

TEST_P(PlinvsqlTest, AResubmittedDocumentIsRefusedBeforeAndAfterPosting) {
  Stage(PlDoc("R1"));
  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_;
  ASSERT_EQ(Flag("R1"), "Y");
  ClearFlag("R1");
  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_;
  EXPECT_EQ(Flag("R1"), "F");
  EXPECT_NE(Report().find(Msg("inv_in_this_batch")), std::string::npos) << Report();
  // A pass that accepts a document posts the batch, R1 with it.
  Stage(PlDoc("R2"));
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_;
  EXPECT_EQ(Flag("R2"), "Y");
  EXPECT_EQ(Items(), 2u);
  ClearFlag("R1");
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_;
  EXPECT_EQ(Flag("R1"), "F");
  EXPECT_NE(Report().find(Msg("open_item_exists")), std::string::npos) << Report();
  EXPECT_EQ(Items(), 2u);
}

TEST_P(PlinvsqlTest, PollsWhileASecondConnectionStagesDocumentsThenStops) {
  ASSERT_EQ(fw::syskey_write("PLGENINV", "RUN"), 0);
  Stage(PlDoc("P1"));
  std::vector<std::string> seen;
  g_on_wait = [&](int wait) {
    // Between passes no transaction of the import holds the tables.
    OnSecondConnection([&] {
      seen.push_back(Key("PLGENINV") + "|" + Flag("P1") + "|" + Flag("P2"));
      if (wait == 1) {
        Stage(PlDoc("P2", 50));
      } else {
        ASSERT_EQ(fw::syskey_write("PLGENINV", "STOP"), 0);
        Stage(PlDoc("P3", 70));  // staged after the stop: left for a later run
      }
    });
  };
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_ << Transcript();
  EXPECT_EQ(g_waits, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"IN PROGRESS|Y|?", "IN PROGRESS|Y|Y"}));
  EXPECT_EQ(Flag("P3"), "");
  EXPECT_EQ(Key("PLGENINV"), "STOP");
  // Each pass posted what it accepted.
  EXPECT_EQ(Items(), 2u);
  EXPECT_EQ(PageKeys().size(), 2u);
}

// A document takes every line staged under its whole invoice number, in
// the order they were staged, and no other; a refused document whose lines
// the feeding system replaces between two passes, and a document staged
// meanwhile, are imported from the rows as they stand at the next pass.
TEST_P(PlinvsqlTest, LinesAreTheirHeadersAsStagedAtEachPass) {
  ASSERT_EQ(fw::syskey_write("PLGENINV", "RUN"), 0);
  StagedDoc m1 = PlDoc("M1", {10, 20, 30});
  m1.lines[1].code = "5001";
  Stage(m1);
  // The same key, another invoice number: it ends the document's lines.
  StagedDoc blank = PlDoc("M1 ", 999);
  StageLines(blank);
  StagedDoc m2 = PlDoc("M2", 50);
  m2.lines[0].value = 40;  // the total does not match: refused
  Stage(m2);
  std::vector<std::string> seen;
  g_on_wait = [&](int wait) {
    OnSecondConnection([&] {
      seen.push_back(Flag("M1") + "|" + Flag("M2") + "|" + Flag("M3"));
      if (wait == 1) {
        UnstageLines("M2");
        StageLines(PlDoc("M2", {20, 30}));
        ClearFlag("M2");
        Stage(PlDoc("M3", {5, 10}));
      } else {
        ASSERT_EQ(fw::syskey_write("PLGENINV", "STOP"), 0);
      }
    });
  };
  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_ << Transcript();
  EXPECT_EQ(g_waits, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"Y|F|?", "Y|Y|Y"}));
  std::map<std::string, std::vector<double>> values;
  std::map<std::string, std::vector<std::string>> codes;
  for (const std::string& page : Pages()) {
    const std::string invoice = Text(page, plinvrow::kInvoice, 10);
    for (int n = 0; n < 10; ++n) {
      const std::string code = Text(page, plinvrow::kCodes + 18 * n, 18);
      if (code.empty()) continue;
      codes[invoice].push_back(code);
      values[invoice].push_back(Value(page, plinvrow::kLineValues + 8 * n));
    }
  }
  EXPECT_EQ(values, (std::map<std::string, std::vector<double>>{
                        {"M1", {10, 20, 30}}, {"M2", {20, 30}}, {"M3", {5, 10}}}));
  EXPECT_EQ(codes["M1"], (std::vector<std::string>{"5000", "5001", "5000"}));
}

TEST_P(PlinvsqlTest, TheKeySetToOnceEndsThePollingRunAfterThePassAndItsPosting) {
  ASSERT_EQ(fw::syskey_write("PLGENINV", ""), 0);
  Stage(PlDoc("O1"));
  g_on_wait = [&](int) {
    OnSecondConnection([&] {
      EXPECT_EQ(Key("PLGENINV"), "IN PROGRESS");
      Stage(PlDoc("O2"));
      ASSERT_EQ(fw::syskey_write("PLGENINV", "ONCE"), 0);
    });
  };
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_;
  EXPECT_EQ(g_waits, 1);
  EXPECT_EQ(Flag("O2"), "Y");
  EXPECT_EQ(Items(), 2u);
  EXPECT_EQ(Key("PLGENINV"), "ONCE");
}

TEST_P(PlinvsqlTest, WithoutItsRunKeyTheRunMakesOnePass) {
  {
    int h = fw::dbi_open("sysdir.m", fw::kOpenUpdate);
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-12.12s", "PLGENINV");
    char row[96];
    ASSERT_TRUE(fw::dbi_read(h, fw::kReadDirect, key, 1, 1, row, sizeof row));
    ASSERT_TRUE(fw::dbi_erase(h));
    fw::dbi_close(h);
  }
  Stage(PlDoc("K1"));
  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_;
  EXPECT_EQ(Flag("K1"), "Y");
  EXPECT_EQ(g_waits, 0);
}

// A system key the run needs is missing: the run ends before any document
// is taken, and the daily interface log names the key.
TEST_P(PlinvsqlTest, AMissingSystemKeyEndsTheRunAndIsInTheDailyLog) {
  ASSERT_EQ(fw::syskey_write("VXLLOGGING", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("VXLLOGDD", "daylog/"), 0);
  fs::create_directories(Dir() / "daylog");
  {
    int h = fw::dbi_open("sysdir.m", fw::kOpenUpdate);
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-12.12s", "PLGOODSUSP");
    char row[96];
    ASSERT_TRUE(fw::dbi_read(h, fw::kReadDirect, key, 1, 1, row, sizeof row));
    ASSERT_TRUE(fw::dbi_erase(h));
    fw::dbi_close(h);
  }
  Stage(PlDoc("MK1"));
  RunStaging(Post(false));
  EXPECT_EQ(Flag("MK1"), "") << stderr_;
  std::string log;
  for (const auto& entry : fs::directory_iterator(Dir() / "daylog")) {
    log += cbtest::ReadFile(entry.path());
  }
  EXPECT_NE(log.find("ERROR: Invalid system key: PLGOODSUSP\n"), std::string::npos) << log;
}

TEST_P(PlinvsqlTest, MissingStagingTablesAreCreatedEmpty) {
  Stage(PlDoc("GONE"));
  ASSERT_EQ(fw::dbi_drop(HeaderPath(), 0), 0);
  ASSERT_EQ(fw::dbi_drop(DetailPath(), 0), 0);
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_;
  EXPECT_EQ(fw::dbi_exists(HeaderPath()), 1);
  EXPECT_EQ(fw::dbi_exists(DetailPath()), 1);
  EXPECT_TRUE(Headers().empty());
  EXPECT_NE(Report().find("Documents read 0"), std::string::npos) << Report();
}

TEST_P(PlinvsqlTest, F1AtTheFormEndsBeforeAnythingIsTouched) {
  ASSERT_EQ(fw::syskey_write("PLGENINV", "RUN"), 0);
  Stage(PlDoc("F1"));
  ASSERT_EQ(RunStaging("<F1>\n"), 0) << stderr_;
  EXPECT_EQ(Flag("F1"), "");
  EXPECT_EQ(Key("PLGENINV"), "RUN");
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(g_waits, 0);
}

TEST_P(PlinvsqlTest, AnEmptyParameterTakesTheNextBatchNumber) {
  Stage(PlDoc("N1"));
  ASSERT_EQ(RunStaging(Post(false), ""), 0) << stderr_;
  EXPECT_EQ(Key("PLLASTINV"), "0001");
  EXPECT_EQ(PageKeys(), std::vector<std::string>{"PI0001SUPP01  N1        /001"});
}

// A header is taken for its document as it stands when the document begins:
// one that another run of the import has flagged, or that is gone, since the
// scan read it is not imported again; one the feeding system has changed is
// imported as changed.
TEST_P(PlinvsqlTest, AHeaderIsTakenAsItStandsWhenItsDocumentBegins) {
  for (const char* invoice : {"T1", "T2", "T3", "T4", "T5"}) Stage(PlDoc(invoice));
  auto scanned = Headers();  // the rows as the scan read them
  {
    int h = fw::dbi_open(HeaderPath(), fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    std::string row(static_cast<size_t>(HeaderLength()), '\0');
    char key[kMaxKeyLength + 1];
    auto take = [&](const char* invoice) {
      std::snprintf(key, sizeof key, "%s", invoice);
      return fw::dbi_read(h, fw::kReadDirect, key, 1, 1, row.data(), HeaderLength());
    };
    ASSERT_TRUE(take("T2"));  // imported by another run
    row[static_cast<size_t>(FlagOffset())] = 'Y';
    ASSERT_TRUE(fw::dbi_rewrt(h, row.data(), HeaderLength()));
    ASSERT_TRUE(take("T3"));  // refused by another run
    row[static_cast<size_t>(FlagOffset())] = 'F';
    ASSERT_TRUE(fw::dbi_rewrt(h, row.data(), HeaderLength()));
    ASSERT_TRUE(take("T4"));  // its supplier put right by the feeding system
    std::memset(row.data() + 12, 0, 10);
    std::memcpy(row.data() + 12, "SUPP02", 6);
    ASSERT_TRUE(fw::dbi_rewrt(h, row.data(), HeaderLength()));
    ASSERT_TRUE(take("T5"));  // withdrawn
    ASSERT_TRUE(fw::dbi_erase(h));
    fw::dbi_close(h);
  }
  const int handle = staging_open(HeaderPath(), "plisqlh", HeaderLength(), false);
  ASSERT_GE(handle, 0);
  struct Case {
    const char* invoice;
    int taken;
    const char* party;  // of the row taken
  };
  for (const Case& c : {Case{"T1", 1, "SUPP01"}, Case{"T2", 0, nullptr}, Case{"T3", 0, nullptr},
                        Case{"T4", 1, "SUPP02"}, Case{"T5", 0, nullptr}}) {
    SCOPED_TRACE(c.invoice);
    std::string row = scanned.at(c.invoice);
    ASSERT_EQ(fw::dbi_beginx(), 0);
    EXPECT_EQ(staging_take(handle, row.data(), HeaderLength(), FlagOffset(), 11), c.taken);
    if (c.party) {
      EXPECT_STREQ(row.c_str() + 12, c.party);
    }
    ASSERT_EQ(fw::dbi_commitx(), 0);
  }
  fw::dbi_close(handle);
  // Nothing of those rows was changed by taking them.
  EXPECT_EQ(Flag("T1"), "");
  EXPECT_EQ(Flag("T2"), "Y");
  EXPECT_EQ(Flag("T5"), "?");
}

// A header the scan has already read and that another run imports while
// this run works on the document before it is not imported again: the run
// takes each header afresh when its document begins. On PostgreSQL the scan
// reads headers ahead; the other run is played by a trigger that flags the
// header after the one in progress whenever this run writes a document's
// page, so every other header goes to the other run. (On SQLite no other
// run writes while this one holds the database.)
TEST_P(PlinvsqlTest, AHeaderImportedByAnotherRunMeanwhileIsNotImportedAgain) {
  if (engine() != tptest::Engine::kPostgres) {
    GTEST_SKIP() << "the scan reads ahead on PostgreSQL only";
  }
  for (int i = 1; i <= 8; ++i) Stage(PlDoc("P" + std::to_string(i)));
  auto quoted = [](const char* path) {
    fw::dbi_close(AOpen(path, nullptr, fw::kOpenRead, nullptr, 1, 0));
    return "\"" + fw::db_table_name(path) + "\"";
  };
  const std::string headers = quoted(HeaderPath());
  const std::string pages = quoted("plfiles/plinv.m");
  const std::string to_do = "coalesce(processed, '''') = ''''";
  std::string error;
  for (const std::string& sql :
       {"CREATE OR REPLACE FUNCTION tp_other_run() RETURNS trigger LANGUAGE plpgsql AS "
        "'BEGIN UPDATE " + headers + " SET processed = ''Y'' WHERE invoice_no = (SELECT "
        "min(invoice_no) FROM " + headers + " WHERE " + to_do + " AND invoice_no > (SELECT "
        "min(invoice_no) FROM " + headers + " WHERE " + to_do + ")); RETURN NULL; END'",
        "CREATE TRIGGER tp_other_run AFTER INSERT ON " + pages +
            " FOR EACH ROW EXECUTE FUNCTION tp_other_run()"}) {
    ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << sql << ": " << error;
  }
  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_ << Transcript();
  std::vector<std::string> imported;
  for (const std::string& key : PageKeys()) imported.push_back(key.substr(14, 2));
  EXPECT_EQ(imported, (std::vector<std::string>{"P1", "P3", "P5", "P7"}));
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(Flag("P" + std::to_string(i)), "Y") << i;
}

TEST_P(PlinvsqlTest, APageThatCannotBeWrittenRejectsTheDocument) {
  // The first page write of the run fails (test switch): the document is
  // refused and flagged "F", never "Y", and nothing of it stays.
  setenv("TALLYPORT_FAIL_ROW_WRITE", "1", 1);
  Stage(PlDoc("W1"));
  Stage(PlDoc("W2"));
  const int status = RunStaging(Post(true));
  unsetenv("TALLYPORT_FAIL_ROW_WRITE");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(Flag("W1"), "F") << Report();
  EXPECT_NE(Report().find(Msg("write_error")), std::string::npos) << Report();
  EXPECT_EQ(Flag("W2"), "Y");
  EXPECT_EQ(PageKeys(), std::vector<std::string>{"PI0001SUPP01  W2        /001"});
  EXPECT_EQ(Items(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, PlinvsqlTest, tptest::AllEngines(), tptest::EngineParamName);

// ---------------------------------------------------------------------------
// Sales invoices

TEST_P(SlinvsqlTest, AnEmptyParameterFailsEveryHeaderAndKeepsTheFeedersBytes) {
  const std::string own = "feeder's own bytes 140-219";
  Stage(Doc("S1"), own);
  Stage(Doc("S2"), own);
  ASSERT_EQ(RunStaging(Post(false), ""), 0) << stderr_ << Transcript();
  for (const char* invoice : {"S1", "S2"}) {
    EXPECT_EQ(Flag(invoice), "F");
    const std::string row = Headers()[invoice];
    EXPECT_EQ(std::string(row.c_str() + slisqlh::kOwn), own);
  }
  EXPECT_NE(Report().find(Msg("blank_batch_no")), std::string::npos) << Report();
  EXPECT_TRUE(PageKeys().empty());
  EXPECT_EQ(Key("SLLASTINV"), "0000");  // no batch number is taken
}

TEST_P(SlinvsqlTest, CreatesPostsAndRefusesAResubmittedDocument) {
  SetPost(true);
  Stage(Doc("V1"));
  StagedDoc bare = Doc("V2");
  bare.lines.clear();
  Stage(bare);
  StagedDoc uneven = Doc("V3", 100);
  uneven.lines[0].value = 90;
  Stage(uneven);
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_;
  EXPECT_EQ(Flag("V1"), "Y");
  EXPECT_EQ(Flag("V2"), "F");
  EXPECT_EQ(Flag("V3"), "F");
  EXPECT_NE(Report().find("Total of the lines"), std::string::npos) << Report();
  EXPECT_EQ(Items(), 1u);
  ClearFlag("V1");
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_;
  EXPECT_EQ(Flag("V1"), "F");
  EXPECT_NE(Report().find(Msg("open_item_exists")), std::string::npos) << Report();
  // Unposted, the same document is already in the batch.
  SetPost(false);
  Stage(Doc("V4"));
  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_;
  ClearFlag("V4");
  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_;
  EXPECT_EQ(Flag("V4"), "F");
  EXPECT_NE(Report().find(Msg("inv_in_this_batch")), std::string::npos) << Report();
}

TEST_P(SlinvsqlTest, CreditCategoryDueDate) {
  ASSERT_EQ(fw::syskey_write("SLICALCDUE", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("SLCREDCAT", "E030"), 0);
  StagedDoc d = Doc("DUE1");
  d.date = "15/12/25";
  Stage(d);
  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_;
  ASSERT_EQ(Flag("DUE1"), "Y") << Report();
  auto rows = cbtest::TableRows("slfiles/slinv.m", slinvrow::kRowLength);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::string(rows[0].c_str() + slinvrow::kDueDate), "30/01/26");
}

TEST_P(SlinvsqlTest, PollsWhileASecondConnectionStagesDocumentsThenStops) {
  SetPost(true);
  ASSERT_EQ(fw::syskey_write("SLGENINV", "GO"), 0);
  Stage(Doc("Q1"));
  std::vector<std::string> seen;
  g_on_wait = [&](int wait) {
    OnSecondConnection([&] {
      seen.push_back(Key("SLGENINV") + "|" + Flag("Q1") + "|" + Flag("Q2"));
      if (wait == 1) {
        Stage(Doc("Q2", 40));
      } else {
        ASSERT_EQ(fw::syskey_write("SLGENINV", "HALT"), 0);
      }
    });
  };
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_ << Transcript();
  EXPECT_EQ(g_waits, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"IN PROGRESS|Y|?", "IN PROGRESS|Y|Y"}));
  EXPECT_EQ(Items(), 2u);
  EXPECT_EQ(Key("SLGENINV"), "HALT");
}

TEST_P(SlinvsqlTest, APageThatCannotBeWrittenFailsTheDocument) {
  SetPost(true);
  Stage(Doc("W1"));
  Stage(Doc("W2"));
  setenv("TALLYPORT_FAIL_ROW_WRITE", "1", 1);
  const int status = RunStaging(Post(true));
  unsetenv("TALLYPORT_FAIL_ROW_WRITE");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(Flag("W1"), "F") << Report();
  EXPECT_NE(Report().find(Msg("write_error")), std::string::npos) << Report();
  EXPECT_EQ(Flag("W2"), "Y");
  EXPECT_EQ(PageKeys(), std::vector<std::string>{"SI0001CUST01  W2        /001"});
  EXPECT_EQ(Items(), 1u);
}

TEST_P(SlinvsqlTest, DocumentsAfterOnesNotPostedAreImportedAndPostedAsAny) {
  // Without post nothing closes the tables between documents; with post a
  // refused document leaves them open for the next one, which posts the
  // batch's documents (the earlier run's too).
  const auto stage_three = [&](const std::string& prefix) {
    Stage(Doc(prefix + "1"));
    StagedDoc unknown = Doc(prefix + "2");
    unknown.party = "NOBODY";
    Stage(unknown);
    Stage(Doc(prefix + "3", 50));
  };
  SetPost(false);
  stage_three("N");
  ASSERT_EQ(RunStaging(Post(false)), 0) << stderr_ << Transcript();
  EXPECT_EQ(Flag("N1") + Flag("N2") + Flag("N3"), "YFY") << Report();
  EXPECT_EQ(PageKeys(), (std::vector<std::string>{"SI0001CUST01  N1        /001",
                                                  "SI0001CUST01  N3        /001"}));
  EXPECT_EQ(Items(), 0u);

  SetPost(true);
  stage_three("P");
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_ << Transcript();
  EXPECT_EQ(Flag("P1") + Flag("P2") + Flag("P3"), "YFY") << Report();
  EXPECT_EQ(PageKeys().size(), 4u);
  EXPECT_EQ(Items(), 4u);
  EXPECT_NE(Report().find("Documents read 3   Invoices created 2   Errors 1"), std::string::npos)
      << Report();
}

// Each document's posting checks its customer's credit over the open items
// from before the run and those of the run's earlier documents, as reading
// the whole ledger for it does: the warnings start at the document that
// takes the outstanding over the limit. Items paid by another program while
// a polling run waits between passes count no more at the next pass.
TEST_P(SlinvsqlTest, CreditChecksCountItemsFromBeforeTheRunAndFromItsEarlierDocuments) {
  SetPost(true);
  // No item is ever overdue: the answer is the limit's alone.
  ASSERT_EQ(fw::syskey_write("SLCREDDAYS", "9999999"), 0);
  // Items before the run: three open ones (one part-paid), one closed, and
  // the other customer's.
  struct Before {
    const char* customer;
    const char* item;
    char open_ind;
    double base, base_open;
  };
  const std::vector<Before> before = {{"CUST01", "P1", 'O', 150, 150},
                                      {"CUST01", "P2", 'O', 150, 150},
                                      {"CUST01", "P3", 'O', 80, 30},
                                      {"CUST01", "P4", 'C', 500, 0},
                                      {"CUST02", "P1", 'O', 900, 900}};
  auto write_item = [](const Before& b) {
    std::string row(slitemrow::kRowLength, '\0');
    std::snprintf(row.data(), 19, "%-8.8s%-10.10s", b.customer, b.item);
    std::memcpy(row.data() + slitemrow::kType, "INV", 3);
    std::memcpy(row.data() + slitemrow::kDueDate, "31/12/29", 8);
    std::memcpy(row.data() + slitemrow::kInvoiceDate, "01/01/26", 8);
    for (const auto& [offset, value] : {std::pair{slitemrow::kBase, b.base},
                                        {slitemrow::kAmount, b.base},
                                        {slitemrow::kBaseOpen, b.base_open},
                                        {slitemrow::kOpen, b.base_open}}) {
      std::memcpy(row.data() + offset, &value, sizeof value);
    }
    row[slitemrow::kOpenInd] = b.open_ind;
    int h = fw::dbi_open("slfiles/slitem.m", fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", b.customer, b.item);
    if (fw::dbi_read(h, fw::kReadDirect, key, 1, 1, nullptr, 0)) {
      ASSERT_TRUE(fw::dbi_rewrt(h, row.data(), slitemrow::kRowLength));
    } else {
      ASSERT_EQ(fw::dbi_write(h, row.data(), slitemrow::kRowLength), 1);
    }
    fw::dbi_close(h);
  };
  for (const Before& b : before) write_item(b);
  // A first run posts one document: what a document adds to the
  // outstanding.
  Stage(Doc("C0"));
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_ << Transcript();
  ASSERT_EQ(Flag("C0"), "Y") << Report();
  auto customer_row = [] {
    std::string row(slcustpost::kRowLength, '\0');
    int h = fw::dbi_open("slfiles/slcust.m", fw::kOpenRead);
    char key[kMaxKeyLength + 1] = "CUST01";
    EXPECT_TRUE(fw::dbi_read(h, fw::kReadDirect, key, 1, 0, row.data(), slcustpost::kRowLength));
    fw::dbi_close(h);
    return row;
  };
  // The outstanding as the check reads it from the whole ledger now.
  auto ledger_total = [&] {
    double total = 0;
    sl_credit_check_own(customer_row().data(), 1, nullptr, &total);
    return total;
  };
  const double start = ledger_total();
  double document = 0;
  {
    const auto items = cbtest::TableRows("slfiles/slitem.m", slitemrow::kRowLength);
    for (const std::string& r : items) {
      if (r.compare(0, 18, "CUST01  C0        ") == 0) {
        std::memcpy(&document, r.data() + slitemrow::kBaseOpen, sizeof document);
      }
    }
  }
  ASSERT_GT(document, 50);
  ASSERT_NEAR(start, 150 + 150 + 30 + document, 1e-6);
  // Over the limit from the third document of the run on.
  const double limit = start + 2.5 * document;
  {
    std::string row = customer_row();
    std::memcpy(row.data() + slcustpost::kCreditLimit, &limit, sizeof limit);
    int h = fw::dbi_open("slfiles/slcust.m", fw::kOpenUpdate);
    char key[kMaxKeyLength + 1] = "CUST01";
    ASSERT_TRUE(fw::dbi_read(h, fw::kReadDirect, key, 1, 1, nullptr, 0));
    ASSERT_TRUE(fw::dbi_rewrt(h, row.data(), slcustpost::kRowLength));
    fw::dbi_close(h);
  }
  // A polling run: C1-C3 and the other customer's X1 in the first pass;
  // while it waits another program settles P1-P3 (330 open) and C4-C6 are
  // staged.
  ASSERT_EQ(fw::syskey_write("SLGENINV", "GO"), 0);
  for (const char* invoice : {"C1", "C2"}) Stage(Doc(invoice));
  StagedDoc other = Doc("X1");
  other.party = "CUST02";
  Stage(other);
  Stage(Doc("C3"));
  g_on_wait = [&](int wait) {
    OnSecondConnection([&] {
      if (wait == 1) {
        for (const Before& b : before) {
          if (b.open_ind == 'O' && std::string(b.customer) == "CUST01") {
            write_item({b.customer, b.item, 'C', b.base, 0});
          }
        }
        for (const char* invoice : {"C4", "C5", "C6"}) Stage(Doc(invoice));
      } else {
        ASSERT_EQ(fw::syskey_write("SLGENINV", "HALT"), 0);
      }
    });
  };
  const std::string log_before = RunLog();
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_ << Transcript();
  EXPECT_EQ(g_waits, 2);
  for (const char* invoice : {"C1", "C2", "X1", "C3", "C4", "C5", "C6"}) {
    EXPECT_EQ(Flag(invoice), "Y") << invoice << "\n" << Report();
  }
  const std::string log = RunLog().substr(log_before.size());
  // The outstanding each document's check finds, its own item included,
  // as reading the whole ledger at that point gives it.
  for (int k = 1; k <= 6; ++k) {
    const double outstanding = start + k * document - (k >= 4 ? 330 : 0);
    ASSERT_GT(std::abs(outstanding - limit), 1.0);
    const std::string line = "Credit limit exceeded: customer CUST01 batch SI0001 invoice C" +
                             std::to_string(k);
    EXPECT_EQ(log.find(line) != std::string::npos, outstanding > limit)
        << line << " at " << outstanding << " against " << limit << "\n" << log;
  }
  EXPECT_EQ(log.find("customer CUST02"), std::string::npos) << log;
  // The ledger gives the last check's outstanding.
  EXPECT_NEAR(ledger_total(), start + 6 * document - 330, 1e-6);
}

// A document that another program adds to the batch unposted while a
// polling run waits is posted with the next pass's first document, as one
// added before the run is with the run's first: a pass lists only each
// document's own rows once its postings have posted everything they found.
TEST_P(SlinvsqlTest, ADocumentAddedToTheBatchBetweenPassesIsPostedByTheNextPass) {
  SetPost(true);
  ASSERT_EQ(fw::syskey_write("SLGENINV", "GO"), 0);
  Stage(Doc("R1"));
  Stage(Doc("R2"));
  g_on_wait = [&](int wait) {
    OnSecondConnection([&] {
      if (wait == 1) {
        // R1's page again as document R9, unposted.
        int h = fw::dbi_open("slfiles/slinv.m", fw::kOpenUpdate);
        ASSERT_GE(h, 0);
        char key[kMaxKeyLength + 1] = "SI0001CUST01  R1        /001";
        std::string row(slinvrow::kRowLength, '\0');
        ASSERT_TRUE(fw::dbi_read(h, fw::kReadDirect, key, 1, 0, row.data(), slinvrow::kRowLength));
        std::memcpy(row.data() + slinvrow::kInvoice, "R9        ", 10);
        std::memcpy(row.data() + slinvrow::kPostingInd, "N", 2);
        ASSERT_EQ(fw::dbi_write(h, row.data(), slinvrow::kRowLength), 1);
        fw::dbi_close(h);
        Stage(Doc("R3"));
        Stage(Doc("R4"));
      } else {
        ASSERT_EQ(fw::syskey_write("SLGENINV", "HALT"), 0);
      }
    });
  };
  ASSERT_EQ(RunStaging(Post(true)), 0) << stderr_ << Transcript();
  EXPECT_EQ(g_waits, 2);
  EXPECT_EQ(Flag("R1") + Flag("R2") + Flag("R3") + Flag("R4"), "YYYY") << Report();
  // Every page posted, R9's too: five open items.
  for (const std::string& r : cbtest::TableRows("slfiles/slinv.m", slinvrow::kRowLength)) {
    EXPECT_EQ(r[slinvrow::kPostingInd], 'Y') << r.substr(0, 28);
  }
  EXPECT_EQ(Items(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Engines, SlinvsqlTest, tptest::AllEngines(), tptest::EngineParamName);

struct DueCase {
  char rule;
  int days;
  const char* date;
  const char* due;
};

TEST(SlCreditDueDate, RulesOfTheCreditCategory) {
  const DueCase cases[] = {
      {'E', 30, "15/12/19", "30/01/20"}, {'E', 1, "31/01/26", "01/02/26"},
      {'I', 30, "15/12/19", "14/01/20"}, {'I', 0, "05/01/26", "05/01/26"},
      {'X', 30, "15/12/19", ""},         {'E', 30, "bad", ""},
  };
  for (const DueCase& c : cases) {
    char due[16] = "unchanged";
    sl_credit_due_date(c.rule, c.days, c.date, due);
    EXPECT_STREQ(due, c.due) << c.rule << c.days << " " << c.date;
  }
}

struct SlotCase {
  const char* bytes;  // the slot's 6 bytes (fewer: NUL-padded)
  int chars;          // characters taken at most
  int size;           // the destination's size
  const char* text;
};

TEST(StagingText, CopiesTheSlotUpToItsNulItsCharactersAndTheDestination) {
  const SlotCase cases[] = {
      {"AB", 5, 16, "AB"},           // ends at the NUL
      {"ABCDEF", 5, 16, "ABCDE"},    // no NUL: at most `chars`
      {"ABCDEF", 9, 16, "ABCDEF"},   // never past the slot
      {"ABCDEF", 5, 4, "ABC"},       // cut to the destination
      {"ABCDEF", 5, 1, ""},          // room for the NUL only
      {"", 5, 16, ""},
  };
  for (const SlotCase& c : cases) {
    // The slot at offset 2 of a row whose next byte is not a NUL.
    char row[16];
    std::memset(row, 'x', sizeof row);
    std::memset(row + 2, 0, 6);
    std::memcpy(row + 2, c.bytes, std::strlen(c.bytes));
    char copy[16];
    std::memset(copy, '?', sizeof copy);
    staging_text_to(copy, c.size, row, 2, 6, c.chars);
    EXPECT_STREQ(copy, c.text) << c.bytes << " " << c.chars << " " << c.size;
    std::string expected = staging_text(row, 2, 6, c.chars);
    expected.resize(std::min(expected.size(), static_cast<size_t>(c.size - 1)));
    EXPECT_EQ(std::string(copy), expected);
  }
}

// A line belongs to its header when the slot's text equals the header's
// whole: a longer or shorter text, or one with a trailing blank, does not.
TEST(StagingText, ATextIsTheSlotsWhenItHasItsCharactersAndNoMore) {
  const char* const slots[] = {"AB", "ABC", "AB ", "ABCDEF", "", "A"};
  const char* const texts[] = {"AB", "ABC", "AB ", "ABCDE", "ABCDEF", "", "B"};
  for (const char* bytes : slots) {
    char row[16];
    std::memset(row, 'x', sizeof row);
    std::memset(row + 2, 0, 6);
    std::memcpy(row + 2, bytes, std::strlen(bytes));
    for (const char* text : texts) {
      for (int chars : {5, 6}) {
        EXPECT_EQ(staging_text_is(row, 2, 6, chars, text, static_cast<int>(std::strlen(text))),
                  staging_text(row, 2, 6, chars) == text)
            << bytes << " " << text << " " << chars;
      }
    }
  }
}

TEST(StagingText, AnAmountIsCopiedAsItsTextCutToTheDestination) {
  for (const double value : {0.0, 12.5, -1234.56, 1e15, 0.1 + 0.2}) {
    char row[24] = {};
    std::memcpy(row + 3, &value, sizeof value);
    const std::string text = staging_amount(row, 3);
    for (const int size : {1, 3, 40}) {
      char copy[40];
      std::memset(copy, '?', sizeof copy);
      staging_amount_to(copy, size, row, 3);
      EXPECT_EQ(std::string(copy), text.substr(0, static_cast<size_t>(size - 1)))
          << value << " " << size;
    }
  }
}

}  // namespace
}  // namespace tp
