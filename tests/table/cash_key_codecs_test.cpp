// The cash-book, purchase-cash and journal key codecs.
#include "table/cash_key_codecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tp {
namespace {

// The parts are 8, 10, 8 and 6 wide, which gives the 32 returned and, with the terminator, the 33
// bytes of the buffer. Unpacking does not strip the padding: "AB" comes back with six blanks
// before it, and the empty second text as ten blanks.
TEST(CashKeyCodecsTest, CashBatchKeyRightAlignsItsTextsAndBlankFillsTheNumber) {
  CbbatchKey ks{};
  std::strcpy(ks.batch, "AB");
  std::strcpy(ks.third, "X");
  ks.number = 7;
  char key[33];
  EXPECT_EQ(rk_pack_8_10_8_6b(key, &ks), 32);
  EXPECT_EQ(std::string(key), std::string(6, ' ') + "AB" + std::string(10, ' ') +
                                  std::string(7, ' ') + "X" + std::string(5, ' ') + "7");
  CbbatchKey back{};
  cbbatch_key_unpack(key, &back);
  EXPECT_STREQ(back.batch, "      AB");
  EXPECT_STREQ(back.second, "          ");
  EXPECT_STREQ(back.third, "       X");
  EXPECT_EQ(+back.number, 7);
}

TEST(CashKeyCodecsTest, JournalKeyHasANumberOnlyWhenThereIsOne) {
  NljrnKey ks{};
  std::strcpy(ks.reference, "J1");
  char key[16];
  // A number of zero means the key ends after the ten characters of the reference. Any other
  // number, as with 5 below, adds a slash and three digits, so the length becomes 14.
  EXPECT_EQ(nljrn_key_pack(key, &ks), 10);
  EXPECT_EQ(std::string(key), "        J1");
  ks.number = 5;
  EXPECT_EQ(nljaud_key_pack(key, &ks), 14);
  EXPECT_EQ(std::string(key), "        J1/005");

  NljrnKey back{};
  // A leftover number shows that unpacking a key without a number part resets the field to 0 and
  // does not keep the 99. The result of the call is the number as well.
  back.number = 99;
  EXPECT_EQ(nljrn_key_unpack("REFERENCE1", &back), 0);
  EXPECT_EQ(back.number, 0);
  EXPECT_STREQ(back.reference, "REFERENCE1");
  EXPECT_EQ(nljaud_key_unpack("REFERENCE1/042", &back), 42);
}

TEST(CashKeyCodecsTest, ChequeKeysAlignLeftAndHistoryKeysRight) {
  Key16x10 cheque{};
  std::strcpy(cheque.first, "BANK");
  std::strcpy(cheque.second, "123");
  char key[40];
  // Cheque keys pad on the right: 16 + 10 = 26. The history key below pads on the left in widths
  // 16, 2, 2 and 5, which makes 25.
  EXPECT_EQ(rk_pack_16_10(key, &cheque), 26);
  EXPECT_EQ(std::string(key), "BANK" + std::string(12, ' ') + "123" + std::string(7, ' '));
  CbtranhKey history{};
  std::strcpy(history.first, "BANK");
  std::strcpy(history.second, "1");
  std::strcpy(history.third, "02");
  std::strcpy(history.fourth, "77");
  EXPECT_EQ(cbtranh_key_pack(key, &history), 25);
  EXPECT_EQ(std::string(key), std::string(12, ' ') + "BANK" + " 1" + "02" + "   77");
  CbtranhKey back{};
  // A key packed by cbtranh_key_pack is read by cbdisth_key_unpack, so the two must keep the same
  // layout.
  cbdisth_key_unpack(key, &back);
  EXPECT_STREQ(back.first, "            BANK");
  EXPECT_STREQ(back.fourth, "   77");
}

TEST(CashKeyCodecsTest, PurchaseCashKeyNeverReadsTheSeparator) {
  for (const char separator : {'/', 'X', ' '}) {
    // The three texts take 6 + 8 + 10 = 24 bytes, so the separator sits at offset 24 and the line
    // number starts at 25. Its value may be anything, but its byte has to be there.
    std::string key = "B00001ACCOUNT1REFERENCE1";
    key += separator;
    key += "012";
    PlcashKey ks{};
    plcash_key_unpack(key.c_str(), &ks);
    EXPECT_STREQ(ks.batch, "B00001");
    EXPECT_STREQ(ks.account, "ACCOUNT1");
    EXPECT_STREQ(ks.reference, "REFERENCE1");
    EXPECT_EQ(+ks.line, 12);
  }
}

TEST(CashKeyCodecsTest, UnpackThenPackGivesTheKeyBack) {
  const std::string key220 = "AB0123456789ABCDEFYZ";
  Key2x16x2 ks{};
  rk_unpack_2_16_2(key220.c_str(), &ks);
  EXPECT_STREQ(ks.first, "AB");
  EXPECT_STREQ(ks.third, "YZ");
  char key[40];
  EXPECT_EQ(rk_pack_2_16_2(key, &ks), 20);
  EXPECT_EQ(std::string(key), key220);

  // The slash counts as part of the length: 16 + 1 + 5 = 22. The other layouts in this test have
  // no separator, and full-width parts are used so that padding cannot hide a shifted offset.
  const std::string key165 = "0123456789ABCDEF/12345";
  Key16x5 k165{};
  rk_unpack_16_5(key165.c_str(), &k165);
  EXPECT_EQ(rk_pack_16_5(key, &k165), 22);
  EXPECT_EQ(std::string(key), key165);

  const std::string key1616 = "0123456789ABCDEFfedcba9876543210";
  Key16x16 k1616{};
  split_16_16(key1616.c_str(), &k1616);
  EXPECT_EQ(rk_pack_16_16(key, &k1616), 32);
  EXPECT_EQ(std::string(key), key1616);

  Key10x4 k104{};
  rk_unpack_10_4("ABCDEFGHIJ1234", &k104);
  EXPECT_STREQ(k104.second, "1234");
  EXPECT_EQ(rk_pack_10_4(key, &k104), 14);
  EXPECT_EQ(std::string(key), "ABCDEFGHIJ1234");
}

TEST(CashKeyCodecsTest, ANumberTooWideIsCutNotWrittenPastTheKey) {
  CbbatchKey ks{};
  // Eight digits meet a field of six. The eight extra bytes of the buffer are guards: the
  // terminator must stay at offset 32 and the '#' behind it must survive.
  ks.number = 12345678;
  char key[33 + 8];
  std::memset(key, '#', sizeof key);
  EXPECT_EQ(rk_pack_8_10_8_6b(key, &ks), 32);
  EXPECT_EQ(key[32], '\0');
  EXPECT_EQ(key[33], '#');
}

}  // namespace
}  // namespace tp
