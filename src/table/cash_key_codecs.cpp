/*
 * Converts between flat record keys and structs of their parts. Unpacking cuts fixed, 1-based
 * positions into terminated fields; packing prints the fields at fixed widths, so a pair of
 * functions must agree on every position. The text precision in the formats cuts overlong fields,
 * which leaves numbers as the one part that can outgrow its place, and Pack limits those. Callers
 * provide a buffer one byte longer than the key.
 */
#include "table/cash_key_codecs.h"

#include <cstdio>
#include <cstdlib>

#include "framework/text.h"

namespace tp {

namespace {

// Copies positions start..start+length-1 (1-based) of `key` into `field`.
template <size_t N>
void Take(char (&field)[N], const char* key, int start, int length) {
  fw::s_cpsubstr(field, key, start, length, static_cast<int>(N));
}

// Leading blanks are skipped by atoi, so blank-padded and zero-padded numbers both read back; a
// blank field gives 0.
int Number(const char* key, int start, int length) {
  char digits[16];
  fw::s_cpsubstr(digits, key, start, length, static_cast<int>(sizeof digits));
  return std::atoi(digits);
}

// Writes a key of at most `length` characters (the caller's buffer holds
// length + 1 bytes); a number too wide for its field is cut rather than
// written past the buffer. Returns the characters written.
template <typename... Args>
int Pack(char* key, int length, const char* format, Args... args) {
  // snprintf reports the length it wanted, not what it stored, hence the cap. With a 32-character
  // key and number 1234567 it wants 33, stores 32 ending in "123456", and 32 is returned.
  const int written = std::snprintf(key, static_cast<size_t>(length) + 1, format, args...);
  return written < length ? written : length;
}

}  // namespace

void plcash_key_unpack(const char* key, PlcashKey* ks) {
  Take(ks->batch, key, 1, 6);
  Take(ks->account, key, 7, 8);
  Take(ks->reference, key, 15, 10);
  // Position 25 belongs to no field: the reference ends at 24 and the line number starts at 26.
  ks->line = Number(key, 26, 3);
}

void cbbatch_key_unpack(const char* key, CbbatchKey* ks) {
  Take(ks->batch, key, 1, 8);
  Take(ks->second, key, 9, 10);
  Take(ks->third, key, 19, 8);
  ks->number = Number(key, 27, 6);
}

int rk_pack_8_10_8_6b(char* key, const CbbatchKey* ks) {
  // Widths add up to 8 + 10 + 8 + 6 = 32. Short texts are filled with blanks on the left, and the
  // number is too: 42 becomes "    42".
  return Pack(key, 32, "%*.*s%*.*s%*.*s%6d", 8, 8, ks->batch, 10, 10, ks->second, 8, 8, ks->third,
              static_cast<int>(ks->number));
}

void rk_unpack_16_5(const char* key, Key16x5* ks) {
  Take(ks->first, key, 1, 16);
  // Position 17 is the slash that rk_pack_16_5 writes, so the second part starts at 18.
  Take(ks->second, key, 18, 5);
}

int rk_pack_16_5(char* key, const Key16x5* ks) {
  return Pack(key, 22, "%*.*s/%*.*s", 16, 16, ks->first, 5, 5, ks->second);
}

void split_16_16(const char* key, Key16x16* ks) {
  Take(ks->first, key, 1, 16);
  Take(ks->second, key, 17, 16);
}

int rk_pack_16_16(char* key, const Key16x16* ks) {
  return Pack(key, 32, "%*.*s%*.*s", 16, 16, ks->first, 16, 16, ks->second);
}

void cbtranh_key_unpack(const char* key, CbtranhKey* ks) {
  Take(ks->first, key, 1, 16);
  Take(ks->second, key, 17, 2);
  Take(ks->third, key, 19, 2);
  Take(ks->fourth, key, 21, 5);
}

int cbtranh_key_pack(char* key, const CbtranhKey* ks) {
  return Pack(key, 25, "%*.*s%*.*s%*.*s%*.*s", 16, 16, ks->first, 2, 2, ks->second, 2, 2, ks->third,
              5, 5, ks->fourth);
}

// This key has the same layout as the cbtranh key, so a change to that layout changes both.
void cbdisth_key_unpack(const char* key, CbtranhKey* ks) { cbtranh_key_unpack(key, ks); }

int cbdisth_key_pack(char* key, const CbtranhKey* ks) { return cbtranh_key_pack(key, ks); }

void rk_unpack_16_10(const char* key, Key16x10* ks) {
  Take(ks->first, key, 1, 16);
  Take(ks->second, key, 17, 10);
}

int rk_pack_16_10(char* key, const Key16x10* ks) {
  // The minus sign pads on the right, so short texts stay left-aligned here, unlike in the other
  // packers of this file.
  return Pack(key, 26, "%-*.*s%-*.*s", 16, 16, ks->first, 10, 10, ks->second);
}

int nljrn_key_unpack(const char* key, NljrnKey* ks) {
  Take(ks->reference, key, 1, 10);
  char digits[4];
  fw::s_cpsubstr(digits, key, 12, 3, static_cast<int>(sizeof digits));
  // A key without the "/nnn" part leaves no digits and counts as number 0, matching what
  // nljrn_key_pack writes for 0.
  ks->number = digits[0] != '\0' ? std::atoi(digits) : 0;
  return ks->number;
}

int nljrn_key_pack(char* key, const NljrnKey* ks) {
  // Number 7 gives the 10-character reference plus "/007", 14 characters in all; number 0 gives
  // the reference alone. The number should stay within 0 to 999, since a fourth digit is cut off:
  // 1000 would be stored as "/100".
  if (ks->number != 0) {
    return Pack(key, 14, "%*.*s/%0*d", 10, 10, ks->reference, 3, static_cast<int>(ks->number));
  }
  return Pack(key, 10, "%*.*s", 10, 10, ks->reference);
}

int nljaud_key_unpack(const char* key, NljrnKey* ks) { return nljrn_key_unpack(key, ks); }

int nljaud_key_pack(char* key, const NljrnKey* ks) { return nljrn_key_pack(key, ks); }

void rk_unpack_2_16_2(const char* key, Key2x16x2* ks) {
  Take(ks->first, key, 1, 2);
  Take(ks->second, key, 3, 16);
  Take(ks->third, key, 19, 2);
}

int rk_pack_2_16_2(char* key, const Key2x16x2* ks) {
  return Pack(key, 20, "%*.*s%*.*s%*.*s", 2, 2, ks->first, 16, 16, ks->second, 2, 2, ks->third);
}

void rk_unpack_10_4(const char* key, Key10x4* ks) {
  Take(ks->first, key, 1, 10);
  Take(ks->second, key, 11, 4);
}

int rk_pack_10_4(char* key, const Key10x4* ks) {
  return Pack(key, 14, "%*.*s%*.*s", 10, 10, ks->first, 4, 4, ks->second);
}

}  // namespace tp
