// The analysis codes of purchase-order invoice lines (PLABCANAL), kept in
// the extension table "poinvdx1.m" of "poinvd.m".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/analysis_codes.h"
#include "foundation/codes_test_env.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/sleep.h"
#include "table/extension_rows.h"

namespace tp {
namespace {

using tptest::Row;

constexpr char kPart1[] = "SUPP01";
constexpr char kPart2[] = "INV0001";
constexpr char kLinesPath[] = "pofiles/tp_polines.t";
// The size of the x struct of "poinvd.m" (its definition's).
size_t XSize() {
  const FxContext* context = file_fx(kPoinvdTable);
  EXPECT_NE(context, nullptr);
  return context ? static_cast<size_t>(context->x_size) : 0;
}

// Three codes in 11-byte slots from `offset` of `row`.
void PutCodeSlots(Row* row, int offset, const char* a, const char* b, const char* c) {
  row->Text(offset, a).Text(offset + kAnalCodeSize, b).Text(offset + 2 * kAnalCodeSize, c);
}

// The edited (or read) codes of a node joined by "|".
std::string NodeCodes(const anal_node& node, bool edited = true) {
  const char* row = edited ? node.edit_row : node.read_row;
  std::string codes;
  for (int offset : {kAnalCode1Offset, kAnalCode2Offset, kAnalCode3Offset}) {
    codes += (offset == kAnalCode1Offset ? "" : "|") + std::string(row + offset);
  }
  return codes;
}

// Sets up a company with PLABCANAL (which activates "poinvdx1.m"), the
// caller's module being "po" (8 lines a page).
template <typename Base>
class PoFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped()) return;
    ASSERT_EQ(fw::syskey_write("PLABCANAL", "YES"), 0);
    fw::saveapp();
    fw::setapp("po", "order_invoices", 0);
  }
  void TearDown() override {
    if (!this->IsSkipped()) fw::restapp();
    Base::TearDown();
  }

  // Writes order-invoice line `key` with its "poinvdx1.m" row; a text at 100
  // stands for the rest of the line.
  static void PutOrderLine(const char* key, const char* a, const char* b, const char* c) {
    Row row(kPoinvdRowLength);
    row.Padded(0, key, 24).Text(100, "rest of the line");
    std::vector<char> x(XSize(), '\0');
    std::snprintf(x.data() + kPoinvdXAnalysisOffset, kAnalCodeSize, "%s", a);
    std::snprintf(x.data() + kPoinvdXAnalysisOffset + kAnalCodeSize, kAnalCodeSize, "%s", b);
    std::snprintf(x.data() + kPoinvdXAnalysisOffset + 2 * kAnalCodeSize, kAnalCodeSize, "%s", c);
    file_select_ext(kPoinvdTable, kPoinvdx1Table, 0);
    ASSERT_EQ(file_writex(kPoinvdTable, 2, -1, row.data(), x.data(), 1, 0, 0), 1) << key;
  }

  // The stored codes of order line `key` joined by "|" and the text at 100
  // of its row, or "-" when it cannot be read.
  static std::string Stored(const char* key) {
    Row row(kPoinvdRowLength);
    std::vector<char> x(XSize(), '\0');
    char read_key[32];
    std::snprintf(read_key, sizeof read_key, "%s", key);
    file_select_ext(kPoinvdTable, kPoinvdx1Table, 0);
    if (!file_readx(kPoinvdTable, 1, -1, 'D', 1, read_key, 0, row.data(), x.data(), 0, 0, 0)) {
      return "-";
    }
    std::string codes;
    for (int i = 0; i < 3; ++i) {
      codes += (i ? "|" : "") + std::string(x.data() + kPoinvdXAnalysisOffset + i * kAnalCodeSize);
    }
    return codes + " (" + row.At(100) + ")";
  }

  // The key of line `line` of the document.
  static std::string LineKey(int line) { return anal_key(kPart1, kPart2, line); }

  // Puts a node for line `line` with the three edited codes into `list`.
  static void SetNode(AnalList* list, int line, const char* a, const char* b, const char* c) {
    anal_node node;
    std::memset(&node, 0, sizeof node);
    std::string key = LineKey(line);
    std::memcpy(node.edit_row, key.data(), key.size());
    std::memcpy(node.read_row, key.data(), key.size());
    std::snprintf(node.edit_row + kAnalCode1Offset, kAnalCodeSize, "%s", a);
    std::snprintf(node.edit_row + kAnalCode2Offset, kAnalCodeSize, "%s", b);
    std::snprintf(node.edit_row + kAnalCode3Offset, kAnalCodeSize, "%s", c);
    list->nodes[key] = node;
  }
};

using AnalysisPoTest = PoFixture<tptest::CodesTest>;

// One line of a page for anal_po_defaults: what its invoice line row, its
// order line and its node hold, and the codes expected.
struct DefaultsLine {
  const char* what;
  bool closed;           // "C" in the invoice line row
  bool order_line;       // the order line exists
  const char* order[3];  // its extension codes
  const char* line[3];   // the invoice line row's codes
  const char* preset;    // first code already edited, or null
  const char* expected;
};

TEST_F(AnalysisPoTest, DefaultsTakeTheFirstCodesFound) {
  const DefaultsLine lines[] = {
      {"closed line",
       true,
       true,
       {"X1", "X2", "X3"},
       {"I1", "", ""},
       nullptr,
       " |!_&&*|||"},  // the marker and two blank codes
      {"order line codes", false, true, {"X1", "", "X3"}, {"I1", "I2", "I3"}, nullptr, "X1||X3"},
      {"invoice line codes", false, true, {"", " ", ""}, {"", "I2", ""}, nullptr, "|I2|"},
      {"defaults", false, true, {"", "", ""}, {" ", "", ""}, nullptr, "D1|D2|D3"},
      {"no order line", false, false, {"", "", ""}, {"J1", "", ""}, nullptr, "J1||"},
      {"already edited", false, true, {"X1", "", ""}, {"I1", "", ""}, "KEEP", "KEEP||"},
  };
  ASSERT_EQ(fw::dbi_create(kLinesPath, 0, kPoLineRowLength, -1, 1, 0, 16, 0, 0), 0);
  int line_handle = fw::dbi_open(kLinesPath, fw::kOpenUpdate);
  ASSERT_GE(line_handle, 0);
  AnalList list;
  std::vector<std::string> line_keys, order_keys;
  const int count = static_cast<int>(sizeof lines / sizeof lines[0]);
  for (int i = 0; i < count; ++i) {
    const DefaultsLine& l = lines[i];
    line_keys.push_back("PL" + std::to_string(i));
    order_keys.push_back("OL" + std::to_string(i));
    Row line(kPoLineRowLength);
    line.Text(0, line_keys.back()).Text(kPoLineClosedOffset, l.closed ? "C" : "O");
    PutCodeSlots(&line, kPoLineAnalysisOffset, l.line[0], l.line[1], l.line[2]);
    ASSERT_EQ(fw::dbi_write(line_handle, line.data(), kPoLineRowLength), 1);
    if (l.order_line) PutOrderLine(order_keys.back().c_str(), l.order[0], l.order[1], l.order[2]);
    if (l.preset) SetNode(&list, i, l.preset, "", "");
  }
  Row defaults(100);
  PutCodeSlots(&defaults, kPoDefaultsAnalysisOffset, "D1", "D2", "D3");
  std::vector<const char*> line_ptrs, order_ptrs;
  for (int i = 0; i < count; ++i) {
    line_ptrs.push_back(line_keys[i].c_str());
    order_ptrs.push_back(order_keys[i].c_str());
  }
  std::vector<char> x(XSize(), '\0');
  anal_po_defaults(&list, kPart1, kPart2, 1, count, line_handle, line_ptrs.data(),
                   order_ptrs.data(), defaults.data(), x.data());
  ASSERT_EQ(list.nodes.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const anal_node* node = anal_node_find(&list, LineKey(i).c_str());
    ASSERT_NE(node, nullptr) << lines[i].what;
    EXPECT_EQ(NodeCodes(*node), lines[i].expected) << lines[i].what;
    EXPECT_EQ(NodeCodes(*node, false), "||") << lines[i].what << ": only the edited half";
    EXPECT_FALSE(node->existed) << lines[i].what;
  }
  fw::dbi_close(line_handle);
}

TEST_F(AnalysisPoTest, PageTwoOfAnOrderStartsAtLineEight) {
  PutOrderLine("OL8", "A8", "", "");
  PutOrderLine("OL9", "A9", "B9", "");
  const char* keys[] = {"OL8", "OL9"};
  AnalList list;
  anal_po_load(&list, kPart1, kPart2, 2, 2, -1, keys);
  ASSERT_EQ(list.nodes.size(), 2u);
  ASSERT_NE(anal_node_find(&list, LineKey(8).c_str()), nullptr);
  EXPECT_EQ(NodeCodes(*anal_node_find(&list, LineKey(9).c_str())), "A9|B9|");
}

TEST_F(AnalysisPoTest, LoadPutsTheStoredCodesIntoBothHalves) {
  PutOrderLine("OL0", "A0", "B0", "C0");
  AnalList list;
  SetNode(&list, 1, "KEPT", "", "");
  const char* keys[] = {"OL0", "MISSING"};
  int handle = fw::dbi_open("pofiles/poinvd.m", fw::kOpenRead);
  ASSERT_GE(handle, 0);
  anal_po_load(&list, kPart1, kPart2, 1, 2, handle, keys);
  fw::dbi_close(handle);
  const anal_node* loaded = anal_node_find(&list, LineKey(0).c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(NodeCodes(*loaded), "A0|B0|C0");
  EXPECT_EQ(NodeCodes(*loaded, false), "A0|B0|C0");
  EXPECT_EQ(anal_codes_changed(*loaded), 0);
  EXPECT_EQ(NodeCodes(*anal_node_find(&list, LineKey(1).c_str())), "KEPT||")
      << "a line that cannot be read leaves its node";
}

TEST_F(AnalysisPoTest, StoreWritesTheEditedCodesIntoTheExtension) {
  PutOrderLine("OL0", "OLD", "OLD", "OLD");
  PutOrderLine("OL1", "OLD", "", "");
  PutOrderLine("OL3", "OLD", "", "");
  AnalList list;
  SetNode(&list, 0, "NEW1", "", "NEW3");
  SetNode(&list, 1, kAnalNoAnalysisMarker, "", "");
  SetNode(&list, 2, "LOST", "", "");  // its order line does not exist
  // line 3 has no node
  const char* keys[] = {"OL0", "OL1", "OL2", "OL3"};
  fw::reset_sleep_calls();
  anal_po_store(&list, kPart1, kPart2, 1, 4, -1, keys);
  EXPECT_EQ(Stored("OL0"), "NEW1||NEW3 (rest of the line)");
  EXPECT_EQ(Stored("OL1"), "|| (rest of the line)") << "the marker is not stored";
  EXPECT_EQ(Stored("OL2"), "-");
  EXPECT_EQ(Stored("OL3"), "OLD|| (rest of the line)");
  EXPECT_EQ(fw::sleep_calls(), 0) << "nothing was locked";
  // The locks are released: another user can lock the line.
  const int mine = fw::db_session(1);
  int other = fw::dbi_open("pofiles/poinvd.m", fw::kOpenUpdate);
  char key[32] = "OL0";
  Row row(kPoinvdRowLength);
  EXPECT_EQ(fw::dbi_read(other, fw::kReadDirect, key, 1, 1, row.data(), kPoinvdRowLength), 1);
  fw::dbi_unlock(other);
  fw::dbi_close(other);
  fw::db_session(mine);
}

TEST_F(AnalysisPoTest, NothingHappensWithoutPlabcanal) {
  PutOrderLine("OL0", "OLD", "", "");
  Key("PLABCANAL", "NO");
  AnalList list;
  const char* keys[] = {"OL0"};
  anal_po_load(&list, kPart1, kPart2, 1, 1, -1, keys);
  Row defaults(100);
  std::vector<char> x(XSize(), '\0');
  anal_po_defaults(&list, kPart1, kPart2, 1, 1, -1, keys, keys, defaults.data(), x.data());
  EXPECT_TRUE(list.nodes.empty());
  SetNode(&list, 0, "NEW", "", "");
  anal_po_store(&list, kPart1, kPart2, 1, 1, -1, keys);
  Key("PLABCANAL", "YES");
  EXPECT_EQ(Stored("OL0"), "OLD|| (rest of the line)");
}

// The lock retry of anal_po_store on both engines.
using AnalysisPoEngineTest = PoFixture<tptest::TableEngineTest>;

TEST_P(AnalysisPoEngineTest, StoreWaitsWhileAnotherUserHoldsTheLine) {
  PutOrderLine("OL0", "OLD", "", "");
  const int mine = fw::db_session(1);
  const int other = fw::dbi_open("pofiles/poinvd.m", fw::kOpenUpdate);
  char other_key[32] = "OL0";
  Row held(kPoinvdRowLength);
  ASSERT_EQ(fw::dbi_read(other, fw::kReadDirect, other_key, 1, 1, held.data(), kPoinvdRowLength),
            1);
  fw::db_session(mine);

  tptest::FakeClock clock([&](long long now) {
    if (now >= 3) {
      const int me = fw::db_session(1);
      fw::dbi_unlock(other);
      fw::db_session(me);
    }
  });
  AnalList list;
  SetNode(&list, 0, "NEW", "", "");
  const char* keys[] = {"OL0"};
  int handle = fw::dbi_open("pofiles/poinvd.m", fw::kOpenUpdate);
  ASSERT_GE(handle, 0);
  anal_po_store(&list, kPart1, kPart2, 1, 1, handle, keys);
  fw::dbi_close(handle);
  EXPECT_EQ(clock.log(), "1000;1000;1000;") << "a wait of one second before each new try";
  EXPECT_EQ(Stored("OL0"), "NEW|| (rest of the line)");
}

INSTANTIATE_TEST_SUITE_P(Engines, AnalysisPoEngineTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
