// Audit keys functions, shadow names and control keys without a database.
#include "audit/audit_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audit/audit_shadow.h"
#include "framework/dictionary.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;

// The shadow name is the table name plus an "a", cut so that the result fits in 18 characters. A
// 17-character name has room for the letter, while a 20-character one keeps its first 17 and then
// gets it. With append 0 the ending "m" of a file name turns into "a", but a long name without
// such an ending comes out the same as with append 1.
TEST(AuditRecordsTest, ShadowNamesNeverPutTheirABeyondTheEighteenthCharacter) {
  struct Case {
    const char* name;
    int append;
    const char* shadow;
  };
  const Case cases[] = {
      {"plsupp", 1, "plsuppa"},
      {"plsupp.m", 0, "plsupp.a"},
      {"seventeen_chars_x", 1, "seventeen_chars_xa"},     // 17 -> 18
      {"twenty_chars_name_xy", 1, "twenty_chars_namea"},  // 20 -> 17 + a
      {"tp_row_test         ", 1, "tp_row_testa"},        // trailing blanks dropped
      {"twenty_chars_name_xy", 0, "twenty_chars_namea"},
  };
  for (const Case& c : cases) {
    const std::string shadow = audit_table_name(c.name, c.append);
    EXPECT_EQ(shadow, c.shadow) << c.name;
    EXPECT_LE(shadow.size(), 18u);
  }
}

TEST(AuditRecordsTest, ClassOneKeepsTheFirstThirtyCharactersOfItsKeyValue) {
  // The row is 20 bytes of table name, 30 of key value and 12 of reference, 62 in all, so 64 bytes
  // leave room for the terminator. The 35-character value loses its last five characters.
  AuditKeyRecord record{};
  std::strcpy(record.table_name, "some_table");
  const std::string value = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";  // 35
  std::strcpy(record.key_values[0], value.c_str());
  std::strcpy(record.audit_reference, "000000000001");
  char row[64] = {};
  EXPECT_EQ(KeysCEAUK1(row, &record, 'O', 1), row);
  EXPECT_EQ(std::string(row), "some_table          " + value.substr(0, 30) + "000000000001");
  // Index 2 asks for the reference part, which starts after name and value: 20 + 30 = 50.
  EXPECT_EQ(KeysCEAUK1(row, &record, 'O', 2), row + 50);
  AuditKeyRecord back{};
  // 'O' moves the record into the row and 'I' the row into the record. An 'I' call has no key
  // position to give back and returns null.
  EXPECT_EQ(KeysCEAUK1(row, &back, 'I', 0), nullptr);
  EXPECT_EQ(std::string(back.key_values[0]), value.substr(0, 30));
}

TEST(AuditRecordsTest, TheReferenceOfAClassFourKeyStartsAtOffset108) {
  AuditKeyRecord record{};
  std::strcpy(record.audit_reference, "000000000009");
  // 108 bytes of key come before the 12-byte reference, and one more byte holds the terminator:
  // 108 + 12 + 1 = 121.
  char row[121] = {};
  EXPECT_EQ(KeysCEAUK4(row, &record, 'O', 2), row + 108);
  EXPECT_EQ(std::string(row + 108), "000000000009");
  EXPECT_EQ(audit_key_row_length(7), 144);
  EXPECT_EQ(audit_key_row_length(8), 167);
}

TEST(AuditRecordsTest, AnIndexAKeysFunctionDoesNotHaveEndsTheProgram) {
  AuditKeyRecord key{};
  ArchiveRunRecord run{};
  AuditValueRecord value{};
  char row[200] = {};
  // Index 6 is the first one past the parts of this key, since 5 is still answered in the archive
  // run test below. The check has to hold in both directions, before the row or the record is
  // used.
  EXPECT_EQ(AbortText([&] { KeysCEAH(row, &run, 'O', 6); }), "Invalid index for KeysCEAH");
  EXPECT_EQ(AbortText([&] { KeysCEAH(row, &run, 'I', 6); }), "Invalid index for KeysCEAH");
  EXPECT_EQ(AbortText([&] { KeysCEAUK3(row, &key, 'O', 3); }), "Invalid index for KeysCEAUK3");
  // The message for this function carries another name than the function itself, so a search for
  // the abort text has to use AudRefColNameKey.
  EXPECT_EQ(AbortText([&] { KeysCEAUVF(row, &value, 'O', 2); }),
            "Invalid index in AudRefColNameKey");
}

TEST(AuditRecordsTest, ArchiveRunKeysHaveTheirFourParts) {
  ArchiveRunRecord run{};
  std::strcpy(run.archive_set, "RUN1");
  // The number is stored right-aligned in six places. Reading the row back drops the leading
  // blanks, so "    12" returns as "12" further down.
  std::strcpy(run.archive_number, "    12");
  std::strcpy(run.table_name, "rb_inv_history");
  run.archive_date = 12345;
  std::strcpy(run.audit_reference, "42");
  std::strcpy(run.archive_file, "rbihRUN1");
  char row[124] = {};
  EXPECT_EQ(std::string(KeysCEAH(row, &run, 'O', 1)), "    12");
  // Index 3 gives the table name padded to 20 characters, followed by the date as six digits with
  // a leading zero: 12345 becomes "012345".
  EXPECT_EQ(std::string(KeysCEAH(row, &run, 'O', 3)), "rb_inv_history      012345");
  EXPECT_EQ(std::string(KeysCEAH(row, &run, 'O', 4)), "          42");
  EXPECT_EQ(std::string(KeysCEAH(row, &run, 'O', 5)), "rbihRUN1");
  ArchiveRunRecord back{};
  // The archive set was not among the parts asked for above, yet it has to come back as "RUN1". An
  // 'O' call therefore fills more of the row than the part its result points to.
  KeysCEAH(row, &back, 'I', 0);
  EXPECT_STREQ(back.archive_number, "12");
  EXPECT_EQ(back.archive_date, 12345);
  EXPECT_STREQ(back.audit_reference, "42");
  EXPECT_STREQ(back.archive_set, "RUN1");
}

TEST(AuditRecordsTest, ValueRowsOfTheOtherTypesMoveByTheirType) {
  AuditValueRecord value{};
  // With type 51 both values travel as two-byte shorts. They are copied with memcpy because the
  // value fields are plain character storage that the type alone gives a meaning.
  value.column_type = 51;
  const short after = 12;
  const short before = -4;
  std::memcpy(value.new_value, &after, 2);
  std::memcpy(value.prev_value, &before, 2);
  char row[120] = {};
  RowCEAUVO(row, &value, 'O');
  // The type is stored as text, right-aligned in four places from offset 33, and 'I' needs it
  // there to know how to move the values back.
  EXPECT_EQ(std::string(row + 33), "  51");
  AuditValueRecord back{};
  RowCEAUVO(row, &back, 'I');
  short got = 0;
  std::memcpy(&got, back.new_value, 2);
  EXPECT_EQ(got, after);
  std::memcpy(&got, back.prev_value, 2);
  EXPECT_EQ(got, before);
  // A type that ceauvc.m does not hold leaves the values as they were.
  AuditValueRecord untouched{};
  std::strcpy(untouched.new_value, "keep");
  char common[100] = {};
  std::memcpy(common + 33, "   4", 4);
  RowCEAUVC(common, &untouched, 'I');
  // The type is taken over from the row even though the values are not. The unary plus hands the
  // macro a promoted value instead of a reference to the field.
  EXPECT_EQ(+untouched.column_type, 4);
  EXPECT_STREQ(untouched.new_value, "keep");
}

TEST(AuditRecordsTest, PrimaryKeysMoveBetweenTheRowAndTheSlots) {
  fw::DbDescription description;
  description.name = "wide_key";
  description.keykind = 1;
  // The two parts lie next to each other: 100 bytes from offset 0 and 4 bytes from offset 100,
  // which makes the key length of 104. The key names its parts by their position in this column
  // list.
  description.columns = {{"long_part", 1, 0, 100, 0}, {"short_part", 1, 100, 4, 0}};
  fw::DbKey key;
  key.flags = fw::kKeyUnique;
  key.length = 104;
  key.parts = {0, 1};
  description.keys.push_back(key);
  std::string text(104, 'L');
  text.replace(100, 4, "SHRT");
  AuditKeyRecord record{};
  AudExtractPrimaryKey(description, &record, text.c_str());
  // A slot holds 78 characters of a key part, so the last 22 of the 100 are lost here.
  EXPECT_EQ(std::string(record.key_values[0]), std::string(78, 'L'));
  EXPECT_STREQ(record.key_values[1], "SHRT");
  char encoded[128];
  AudEncodePrimaryKey(&description, &record, encoded);
  // Encoding pads each part to its column width again, so 78 letters get 22 blanks and "SHRT"
  // lands at offset 100 as before. The cut characters do not return, which means a key longer than
  // its slot does not survive the round trip.
  EXPECT_EQ(std::string(encoded), std::string(78, 'L') + std::string(22, ' ') + "SHRT");
  EXPECT_EQ(std::string(audit_tabcol_key("plsupp", "name")),
            "plsupp              name                ");
}

}  // namespace
}  // namespace tp
