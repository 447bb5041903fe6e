// Key codecs of the cash-book, purchase-cash and nominal journal tables:
// conversion between a fixed-width key text and a key structure whose fields
// are separate terminated texts (and integers for numeric parts).
//
// Unlike the record-key codecs (table/key_codecs.h) most packs here
// right-align each text field in its width (blank-filled on the left), and
// some keys hold a "/" separator or a number. An unpack copies exactly the
// stated positions of each field (nothing trimmed) and ignores the others; a
// numeric part is read as atoi does. A pack writes the key text, terminated,
// into the caller's buffer (at least the key length + 1 bytes) and returns
// the number of characters written. The structures have no gaps.
#ifndef TP_TABLE_CASH_KEY_CODECS_H_
#define TP_TABLE_CASH_KEY_CODECS_H_

#include <cstdint>

namespace tp {

#pragma pack(push, 1)

// plcash.m key (28): 1-6 batch, 7-14 account, 15-24 reference, 25 "/" (not
// read), 26-28 line number.
struct PlcashKey {
  char batch[7];
  char account[10];
  char reference[12];
  int32_t line;
};
static_assert(sizeof(PlcashKey) == 33);

// cbbatch.m key (32): 1-8 batch, 9-18 second part, 19-26 third, 27-32 number.
struct CbbatchKey {
  char batch[9];
  char second[11];
  char third[9];
  int32_t number;
};
static_assert(sizeof(CbbatchKey) == 33);

// 16/5 key with separator (22): 1-16, 17 "/", 18-22.
struct Key16x5 {
  char first[17];
  char second[6];
};
// 16/16 key (32).
struct Key16x16 {
  char first[17];
  char second[17];
};
// cbtranh.m and cbdisth.m key (25): 1-16, 17-18, 19-20, 21-25. 29 bytes.
struct CbtranhKey {
  char first[17];
  char second[3];
  char third[3];
  char fourth[6];
};
static_assert(sizeof(CbtranhKey) == 29);
// cbchq.m key (26): 1-16, 17-26.
struct Key16x10 {
  char first[17];
  char second[11];
};
// nljrn.m and nljaud.m key (10 or 14): 1-10 reference, then "/" and a
// three-digit number when there is one.
struct NljrnKey {
  char reference[12];
  int32_t number;  // 0: none
};
static_assert(sizeof(NljrnKey) == 16);
// 2/16/2 key (20): the structure holds the parts in another order.
struct Key2x16x2 {
  char third[3];
  char second[18];
  char first[3];
};
// 10/4 key (14).
struct Key10x4 {
  char first[11];
  char second[5];
};

#pragma pack(pop)

void plcash_key_unpack(const char* key, PlcashKey* ks);

void cbbatch_key_unpack(const char* key, CbbatchKey* ks);
// "%*.*s%*.*s%*.*s%6d", widths 8, 10, 8: texts right-aligned, the number
// right-aligned and blank-filled.
int rk_pack_8_10_8_6b(char* key, const CbbatchKey* ks);

void rk_unpack_16_5(const char* key, Key16x5* ks);
int rk_pack_16_5(char* key, const Key16x5* ks);  // "%*.*s/%*.*s", 16 and 5

void split_16_16(const char* key, Key16x16* ks);
int rk_pack_16_16(char* key, const Key16x16* ks);  // right-aligned 16 and 16

void cbtranh_key_unpack(const char* key, CbtranhKey* ks);
int cbtranh_key_pack(char* key, const CbtranhKey* ks);  // right-aligned 16, 2, 2, 5
void cbdisth_key_unpack(const char* key, CbtranhKey* ks);
int cbdisth_key_pack(char* key, const CbtranhKey* ks);

void rk_unpack_16_10(const char* key, Key16x10* ks);
int rk_pack_16_10(char* key, const Key16x10* ks);  // left-aligned 16 and 10

// Unpack returns the number (0 when positions 12-14 are empty); pack writes
// "%*.*s/%0*d" (10 and 3) for a number, else "%*.*s" (10).
int nljrn_key_unpack(const char* key, NljrnKey* ks);
int nljrn_key_pack(char* key, const NljrnKey* ks);
int nljaud_key_unpack(const char* key, NljrnKey* ks);
int nljaud_key_pack(char* key, const NljrnKey* ks);

void rk_unpack_2_16_2(const char* key, Key2x16x2* ks);
int rk_pack_2_16_2(char* key, const Key2x16x2* ks);  // first 2, second 16, third 2

void rk_unpack_10_4(const char* key, Key10x4* ks);
int rk_pack_10_4(char* key, const Key10x4* ks);  // right-aligned 10 and 4

}  // namespace tp

#endif  // TP_TABLE_CASH_KEY_CODECS_H_
