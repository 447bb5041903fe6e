// Record-key codecs: the pack and unpack rule over every shape, the named
// members the tables use, and the family's member list.
#include "table/key_codecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <numeric>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tp {
namespace {

using Widths = std::vector<int>;

// Checks the codecs that turn a structure of terminated fields into one blank-filled key string
// and back. A shape is a list of n widths with sum W: the structure takes W + n bytes, the key W
// characters and a terminator. The helpers build such buffers with marker bytes around the data,
// so that reading or writing too far shows up. On top of them come fixed cases for the general
// functions, checks of named members, and a comparison of rk_members() with a written list of
// shapes.
int KeyLength(const Widths& w) { return std::accumulate(w.begin(), w.end(), 0); }

// A key structure of shape `w` holding `fields`, each terminated, except a
// field one character longer than its width, which fills its wi + 1 bytes
// without a terminator. Bytes after a terminator are '#', so that a codec
// reading past a terminator shows.
std::string Structure(const Widths& w, const std::vector<std::string>& fields) {
  std::string ks;
  for (size_t i = 0; i < w.size(); ++i) {
    // Fields left out count as empty, so Pack(w, {}) packs a structure in which every field is
    // empty.
    std::string f = i < fields.size() ? fields[i] : "";
    // One character more than the width is kept on purpose: for width 4, "ABCDE" fills all five
    // bytes and has no terminator, while "AB" becomes AB, a terminator and two '#'.
    f = f.substr(0, static_cast<size_t>(w[i]) + 1);
    if (f.size() <= static_cast<size_t>(w[i])) f.push_back('\0');
    f.resize(static_cast<size_t>(w[i]) + 1, '#');
    ks += f;
  }
  return ks;
}

// The fields of a key structure, each as the text up to its terminator.
std::vector<std::string> Fields(const Widths& w, const std::string& ks) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (int width : w) {
    // The text is read up to its terminator, so each field must have one; without it the text
    // would run on into the next field.
    out.emplace_back(ks.c_str() + pos);
    pos += static_cast<size_t>(width) + 1;
  }
  return out;
}

std::string Pack(const Widths& w, const std::vector<std::string>& fields) {
  std::string ks = Structure(w, fields);
  // The eight spare bytes hold '@'. Index W must become the terminator and index W + 1 must still
  // be '@' after packing.
  std::string key(static_cast<size_t>(KeyLength(w)) + 8, '@');
  rk_pack(key.data(), ks.data(), w);
  EXPECT_EQ(key[static_cast<size_t>(KeyLength(w))], '\0') << "key string not terminated";
  EXPECT_EQ(key[static_cast<size_t>(KeyLength(w)) + 1], '@') << "written past the key string";
  return key.substr(0, static_cast<size_t>(KeyLength(w)));
}

// The key is taken by value because a terminator is appended to it before the call.
std::vector<std::string> Unpack(const Widths& w, std::string key) {
  // The structure needs W + n bytes, one terminator for each field; the first spare byte after
  // them must keep its '@'.
  std::string ks(static_cast<size_t>(KeyLength(w) + static_cast<int>(w.size())) + 8, '@');
  key.push_back('\0');
  rk_unpack(key.data(), ks.data(), w);
  EXPECT_EQ(ks[static_cast<size_t>(KeyLength(w)) + w.size()], '@') << "written past the structure";
  return Fields(w, ks);
}

std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

struct PackCase {
  const char* name;
  // The widths and fields go together by position, and the unpacking test indexes the fields by
  // width number, so a case needs at least as many fields as widths.
  Widths widths;
  std::vector<std::string> fields;
  // The expected key without its terminator; its length must equal the sum of the widths.
  std::string key;
};

// In the first case PROJ fills characters 0 to 3, "2" is character 4, the empty third field gives
// blanks from 5 to 24, and EXP1 starts at 25 and is padded to 45 characters. Empty fields still
// take their full width, which keeps the later fields in place.
const PackCase kPackCases[] = {
    {"ProjectExpenseKey",
     {4, 1, 20, 20},
     {"PROJ", "2", "", "EXP1"},
     "PROJ2" + Blanks(20) + "EXP1" + Blanks(16)},
    {"AllFieldsEmpty", {20, 10, 6}, {"", "", ""}, Blanks(36)},
    {"FieldOneTooLongIsCut", {4, 6}, {"ABCDE", "123456"}, "ABCD123456"},
    {"FullWidthFields", {3, 40}, {"ABC", std::string(40, 'x')}, "ABC" + std::string(40, 'x')},
    {"SingleField", {10}, {"J1"}, "J1" + Blanks(8)},
    {"JournalPageKey", {10, 1, 3}, {"JRN0000001", "/", "007"}, "JRN0000001/007"},
    {"NineFields",
     {3, 40, 20, 10, 10, 10, 10, 10, 5},
     {"A", "B", "C", "D", "E", "F", "G", "H", "I"},
     "A  B" + Blanks(39) + "C" + Blanks(19) + "D" + Blanks(9) + "E" + Blanks(9) + "F" + Blanks(9) +
         "G" + Blanks(9) + "H" + Blanks(9) + "I    "},
};

class PackTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackTest, PacksFieldsLeftJustifiedAndBlankFilled) {
  const PackCase& c = GetParam();
  std::string key = Pack(c.widths, c.fields);
  EXPECT_EQ(key, c.key);
  EXPECT_EQ(static_cast<int>(key.size()), KeyLength(c.widths));
}

TEST_P(PackTest, UnpackingThePackedKeyGivesTheFieldsBlankFilled) {
  const PackCase& c = GetParam();
  // Unpacking starts from the written key and not from the output of Pack, so an error in packing
  // cannot hide one in unpacking.
  std::vector<std::string> fields = Unpack(c.widths, c.key);
  for (size_t i = 0; i < c.widths.size(); ++i) {
    // The expected field is cut before it is padded: for width 4 "ABCDE" gives "ABCD", and for
    // width 3 "A" gives "A" and two blanks.
    std::string want = c.fields[i].substr(0, static_cast<size_t>(c.widths[i]));
    want.resize(static_cast<size_t>(c.widths[i]), ' ');
    EXPECT_EQ(fields[i], want) << "field " << i + 1;
  }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, PackTest, ::testing::ValuesIn(kPackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyCodecsTest, NamedMemberPacksTheProjectExpenseKey) {
  // Zero filling makes the third field, at offset 7, an empty text without a copy of its own.
  char ks[RkShape<4, 1, 20, 20>::kStructSize] = {};
  std::strcpy(ks + 0, "PROJ");
  std::strcpy(ks + 5, "2");
  // Offset 28 is the sum of the three widths before it, 4 + 1 + 20, and their three terminators.
  std::strcpy(ks + 28, "EXP1");
  char key[RkShape<4, 1, 20, 20>::kKeyLength + 1];
  rk_pack_4_1_20_20(key, ks);
  EXPECT_EQ(std::string(key), "PROJ2" + Blanks(20) + "EXP1" + Blanks(16));
  EXPECT_EQ(std::strlen(key), 45u);
  // The structure's fields lie at 0, 5, 7 and 28; the key's at 0, 4, 5 and 25.
  EXPECT_EQ(sizeof ks, 49u);

  // Left unset, so the string comparisons below rely on the unpacking to write every terminator.
  char back[sizeof ks];
  rk_unpack_4_1_20_20b(key, back);
  EXPECT_STREQ(back + 0, "PROJ");
  EXPECT_STREQ(back + 5, "2");
  EXPECT_EQ(std::string(back + 7), Blanks(20));
  EXPECT_EQ(std::string(back + 28), "EXP1" + Blanks(16));
}

TEST(KeyCodecsTest, UnpackNeverTrims) {
  // The blanks are part of the fields that come back, so a caller who compares them with trimmed
  // text has to trim them first.
  std::vector<std::string> f = Unpack({20, 6}, "P1" + Blanks(18) + "2401  ");
  EXPECT_EQ(f[0], "P1" + Blanks(18));
  EXPECT_EQ(f[1], "2401  ");
}

TEST(KeyCodecsTest, UnpackStopsAtATerminatorInsideAField) {
  // The key ends two characters into its second field: that field gets what
  // there is, padded; the fields after it are blanks.
  std::vector<std::string> f = Unpack({4, 6, 3}, "ABCDxy");
  EXPECT_EQ(f[0], "ABCD");
  EXPECT_EQ(f[1], "xy    ");
  EXPECT_EQ(f[2], "   ");
}

TEST(KeyCodecsTest, TheRowBufferCanServeAsKeyBuffer) {
  // Pack in place: the key string overwrites the structure it came from.
  Widths w = {10, 10};
  std::string buf = Structure(w, {"ABC", "DEF"});
  // The 22-byte structure shrinks to 20 characters and a terminator: the second field moves from
  // offset 11 down to 10, so its bytes shift towards the front over the old terminator.
  rk_pack(buf.data(), buf.data(), w);
  EXPECT_EQ(std::string(buf.c_str()), "ABC       DEF       ");
  // Unpack in place: the structure overwrites the key string.
  buf = "ABC       DEF       ";
  // The structure is longer than the key string, 22 bytes against 20 characters, so the buffer has
  // to grow before unpacking in place.
  buf.resize(30, '@');
  // Here the second field moves up from 10 to 11, and the terminator of the first lands on byte
  // 10, where "DEF" began. Writing front to back without saving the source would destroy it.
  rk_unpack(buf.data(), buf.data(), w);
  EXPECT_EQ(Fields(w, buf), (std::vector<std::string>{"ABC       ", "DEF       "}));
}

// Every member: all-empty structures pack to W blanks; a full-width key
// unpacks and packs back to itself; a member keeps to its buffers.
TEST(KeyCodecsTest, EveryMemberFollowsTheRule) {
  for (const RkMember& m : rk_members()) {
    Widths w(m.widths.begin(), m.widths.end());
    int width = KeyLength(w);
    // A member that only unpacks has no pack function, so the check with empty fields is left out
    // for it.
    if (m.pack) {
      EXPECT_EQ(Pack(w, {}), Blanks(width)) << m.name;
    }
    std::string key;
    // Running letters without blanks make a field that is shifted or cut visible; the pattern
    // repeats only after 26 characters.
    for (int i = 0; i < width; ++i) key.push_back(static_cast<char>('A' + i % 26));
    std::vector<std::string> fields = Unpack(w, key);
    EXPECT_EQ(Pack(w, fields), key) << m.name;
  }
}

// The family as the project, commitment and resource tables declare it: each
// shape with its key length and its number of members.
constexpr const char* kShapeList =
    "3 (3; 3 pairs); 4 (4; 7 pairs); 8 (8; 3 pairs); 10 (10; 27 pairs); 20 (20; 8 pairs); "
    "3+40 (43; 2 pairs); 4+2 (6; 1 pair); 4+6 (10; 1 pair); 8+10 (18; 1 pair); 8+20 (28; 3 pairs); "
    "10+2 (12; 2 pairs); 10+3 (13; 1 pair); 10+5 (15; 2 pairs); 10+6 (16; 1 pair); "
    "10+10 (20; 5 pairs); 20+4 (24; 1 pair); 20+6 (26; 1 pair); 20+10 (30; 1 pair); "
    "20+20 (40; 1 pair); 4+4+110 (118; 1 pair); 4+20+6 (30; 1 pair); 8+20+10 (38; 1 pair); "
    "10+1+3 (14; 3 pairs); 10+1+20 (31; 1 pair); 10+2+40 (52; 2 pairs); 10+4+6 (20; 2 pairs); "
    "10+5+3 (18; 1 pair); 10+20+6 (36; 1 pair); 20+1+20 (41; 1 pair); 20+4+6 (30; 1 pair); "
    "20+10+6 (36; 1 pair); 20+20+6 (46; 4 pairs); 4+1+20+20 (45; 2 pairs); "
    "4+10+20+6 (40; 1 pair); 4+20+10+6 (40; 1 pair); 4+20+20+6 (50; 4 pairs); "
    "4+20+30+6 (60; 2 pairs); 4+20+40+6 (70; 1 pair); 8+10+8+6 (32; 1 pair); "
    "10+1+3+4 (18; 1 pack); 20+4+10+6 (40; 1 pair); 20+4+20+6 (50; 2 pairs); "
    "20+4+40+6 (70; 1 pair); 4+10+20+30+6 (70; 2 pairs); 4+10+20+40+6 (80; 1 pair); "
    "4+20+10+30+6 (70; 2 pairs); 4+20+10+40+6 (80; 1 pair); 4+20+20+30+6 (80; 8 pairs); "
    "4+20+20+40+6 (90; 4 pairs); 6+8+10+1+3 (28; 3 pairs); 20+10+10+10+6 (56; 2 pairs); "
    "20+10+20+6+10 (66; 2 pairs); 20+10+40+5+10 (85; 1 pair); 4+50+10+10+6+3 (83; 1 pair); "
    "10+20+10+10+10+6 (66; 2 pairs); 10+20+10+40+5+10 (95; 1 pair); "
    "20+10+10+10+10+5 (65; 2 pairs); 20+10+10+10+10+6 (66; 3 pairs); "
    "20+20+10+10+10+6 (76; 8 pairs); 3+20+40+10+10+10+6 (99; 2 pairs); "
    "3+40+20+10+10+10+6 (99; 2 pairs); 10+20+10+10+10+10+5 (75; 2 pairs); "
    "10+20+10+10+10+10+6 (76; 1 pair); 20+10+10+10+10+10+5 (75; 3 pairs); "
    "20+10+10+10+10+10+6 (76; 1 pair); 20+10+20+10+40+5+10 (115; 2 pairs); "
    "20+20+6+1+10+4+6 (67; 2 pairs); 20+20+10+10+10+10+5 (85; 8 pairs); "
    "20+20+10+10+10+10+6 (86; 4 pairs); 3+20+40+10+10+10+10+5 (108; 2 pairs); "
    "3+20+40+10+10+10+10+6 (109; 1 pair); 3+40+20+10+10+10+10+5 (108; 2 pairs); "
    "3+40+20+10+10+10+10+6 (109; 1 pair); 10+20+10+10+10+10+10+5 (85; 1 pair); "
    "20+10+10+10+10+10+10+5 (85; 1 pair); 20+20+10+10+10+10+10+5 (95; 4 pairs); "
    "3+20+40+10+10+10+10+10+5 (118; 1 pair); 3+40+20+10+10+10+10+10+5 (118; 1 pair)";

// The letter suffix of the n-th member of a shape: "", b, c, ..., z, za, zb.
std::string Letter(int n) {
  // The first member has no suffix and the second gets b, so a alone is never used. For example,
  // 26 gives z, 27 gives za and 28 gives zb. The two-letter form holds up to 52.
  if (n == 1) return "";
  if (n <= 26) return std::string(1, static_cast<char>('a' + n - 1));
  return "z" + std::string(1, static_cast<char>('a' + n - 27));
}

TEST(KeyCodecsTest, TheMembersAreExactlyTheDeclaredShapes) {
  std::set<std::string> want;
  // The groups are the shape, the key length, the number of members, and the word that tells pairs
  // from a lone pack.
  std::regex item(R"(([0-9+]+) \((\d+); (\d+) (pairs?|pack)\))");
  int shapes = 0;
  // The iterator keeps pointing into this string, so it must outlive the loop.
  const std::string list = kShapeList;
  for (std::sregex_iterator it(list.begin(), list.end(), item), end; it != end; ++it, ++shapes) {
    std::string shape = (*it)[1];
    std::string name = std::regex_replace(shape, std::regex(R"(\+)"), "_");
    int members = std::stoi((*it)[3]);
    bool pairs = (*it)[4] != "pack";
    for (int n = 1; n <= members; ++n) {
      // For 8+10 the tail is "8_10 8+10 18", so each entry ties the function name to its widths
      // and key length, and a mismatch in any of them shows.
      std::string tail = name + Letter(n) + " " + shape + " " + (*it)[2].str();
      want.insert("rk_pack_" + tail);
      if (pairs) want.insert("rk_unpack_" + tail);
    }
  }
  // The search skips over text that does not match, so a mistyped list entry would vanish
  // silently; this count catches it.
  ASSERT_EQ(shapes, 78);
  // The number is odd because one shape has a pack without an unpack: 191 pairs give 382 names,
  // and the lone pack makes 383.
  ASSERT_EQ(want.size(), 383u);

  std::set<std::string> have;
  for (const RkMember& m : rk_members()) {
    std::string shape;
    for (int w : m.widths) shape += (shape.empty() ? "" : "+") + std::to_string(w);
    int width = std::accumulate(m.widths.begin(), m.widths.end(), 0);
    // The insertion reports false for an entry already in the set, which the set comparison below
    // could not show.
    EXPECT_TRUE(have.insert(std::string(m.name) + " " + shape + " " + std::to_string(width)).second)
        << m.name << " declared twice";
  }
  EXPECT_EQ(have, want);
  EXPECT_EQ(rk_members().size(), 383u);
}

// The members that the project and resource tables name, reached through
// their names: each works on the shape its name gives.
struct NamedMember {
  const char* name;
  // Either function pointer may be null when the table lists only the other direction; the test
  // skips that half.
  void (*pack)(char*, const char*);
  void (*unpack)(const char*, char*);
  Widths widths;
};

const NamedMember kNamedMembers[] = {
    {"rk_pack_4", rk_pack_4, nullptr, {4}},
    {"rk_8c", rk_pack_8c, rk_unpack_8c, {8}},
    {"rk_10d", rk_pack_10d, rk_unpack_10d, {10}},
    {"rk_unpack_10h", nullptr, rk_unpack_10h, {10}},
    {"rk_10za", rk_pack_10za, rk_unpack_10za, {10}},
    {"rk_20_20", nullptr, rk_unpack_20_20, {20, 20}},
    {"rk_8_10", rk_pack_8_10, rk_unpack_8_10, {8, 10}},
    {"rk_10_4_6b", rk_pack_10_4_6b, rk_unpack_10_4_6b, {10, 4, 6}},
    {"rk_20_20_6d", rk_pack_20_20_6d, nullptr, {20, 20, 6}},
    {"rk_pack_10_1_3_4", rk_pack_10_1_3_4, nullptr, {10, 1, 3, 4}},
    {"rk_4_50_10_10_6_3", nullptr, rk_unpack_4_50_10_10_6_3, {4, 50, 10, 10, 6, 3}},
    {"rk_20_20_6_1_10_4_6b",
     rk_pack_20_20_6_1_10_4_6b,
     rk_unpack_20_20_6_1_10_4_6b,
     {20, 20, 6, 1, 10, 4, 6}},
    {"rk_20_10_20_10_40_5_10", rk_pack_20_10_20_10_40_5_10, nullptr, {20, 10, 20, 10, 40, 5, 10}},
};

TEST(KeyCodecsTest, NamedMembersWorkOnTheirShapes) {
  for (const NamedMember& m : kNamedMembers) {
    const Widths& w = m.widths;
    std::vector<std::string> fields;
    // Each field holds its own position as text, so fields that change places give a different
    // key.
    for (size_t i = 0; i < w.size(); ++i) fields.push_back(std::to_string(i + 1));
    std::string want = Pack(w, fields);
    if (m.pack) {
      std::string ks = Structure(w, fields);
      // The buffer has room for the key and its terminator only, and the comparison covers both.
      std::string key(want.size() + 1, '@');
      m.pack(key.data(), ks.data());
      EXPECT_EQ(key, want + '\0') << m.name;
    }
    if (m.unpack) {
      std::string ks(want.size() + w.size(), '@');
      m.unpack(want.c_str(), ks.data());
      EXPECT_EQ(Pack(w, Fields(w, ks)), want) << m.name;
      // Besides packing back to the same key, the member must agree field by field with the
      // general function for the same widths.
      EXPECT_EQ(Fields(w, ks), Unpack(w, want)) << m.name;
    }
  }
}

}  // namespace
}  // namespace tp
