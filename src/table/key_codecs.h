// Record-key codecs: conversion between a composite key held as a key
// structure and the key string the database compares.
//
// A key shape is a list of field widths w1..wn (n from 1 to 9, each width
// from 1 to 110); W is their sum.
//  - Key structure (caller-owned, W + n bytes): field i holds up to wi
//    characters and a NUL terminator in wi + 1 bytes; the fields follow one
//    another without gaps.
//  - Key string (caller-owned, at least W + 1 bytes): every field exactly wi
//    characters, left-justified and blank-filled, joined without separators,
//    then a NUL.
//
// Every key shape of the project, commitment and resource tables has a pack
// and an unpack function named after its widths (rk_pack_4_1_20_20 and
// rk_unpack_4_1_20_20 for the shape 4+1+20+20). A shape that serves several
// table keys has one pair per key: the first carries the plain name, the
// later ones add b, c, ... z, za (rk_pack_10d is the fourth pair of shape 10).
// All members of a shape behave alike; the members are declared from the
// tables TP_RK_PAIRS and TP_RK_PACK_ONLY below, one line each, and share the
// two implementations rk_pack and rk_unpack.
#ifndef TP_TABLE_KEY_CODECS_H_
#define TP_TABLE_KEY_CODECS_H_

#include <span>

namespace tp {

// Writes the key string of the key structure `ks` of shape `widths` into
// `key`: for each field the characters up to its NUL, at most wi of them,
// blank-filled to wi; then a NUL after W characters. A field without a NUL
// within wi characters is cut to wi; an empty field gives wi blanks. `key`
// and `ks` may overlap (the row buffer used as key buffer).
// REQUIRES: `key` holds W + 1 bytes; every field of `ks` is readable for
// wi + 1 bytes or up to its NUL.
void rk_pack(char* key, const char* ks, std::span<const int> widths);

// Writes every field of the key structure `ks` of shape `widths` from the
// key string `key`: the characters at the field's position, at most wi and
// stopping at the key's NUL, blank-filled to wi characters and terminated.
// Nothing is trimmed: each field comes back exactly wi characters long. Fields
// that begin at or after the key's NUL come back as wi blanks. `key` and `ks`
// may overlap.
// REQUIRES: `ks` holds W + n bytes.
void rk_unpack(const char* key, char* ks, std::span<const int> widths);

// A key shape fixed at compile time.
template <int... W>
struct RkShape {
  static_assert(sizeof...(W) >= 1 && sizeof...(W) <= 9, "a key has 1 to 9 fields");
  static_assert(((W >= 1 && W <= 110) && ...), "a key field is 1 to 110 characters wide");
  // The field widths in order.
  static constexpr int kWidths[] = {W...};
  // W: the length of the key string without its NUL.
  static constexpr int kKeyLength = (W + ...);
  // The size of the key structure in bytes.
  static constexpr int kStructSize = (W + ...) + static_cast<int>(sizeof...(W));
};

// Every pair of the codec family: X(name suffix, widths...). One line per
// table key served; the order of the lines of one shape gives the letters.
#define TP_RK_PAIRS(X)                                          \
  X(3, 3)                                                       \
  X(3b, 3)                                                      \
  X(3c, 3)                                                      \
  X(4, 4)                                                       \
  X(4b, 4)                                                      \
  X(4c, 4)                                                      \
  X(4d, 4)                                                      \
  X(4e, 4)                                                      \
  X(4f, 4)                                                      \
  X(4g, 4)                                                      \
  X(8, 8)                                                       \
  X(8b, 8)                                                      \
  X(8c, 8)                                                      \
  X(10, 10)                                                     \
  X(10b, 10)                                                    \
  X(10c, 10)                                                    \
  X(10d, 10)                                                    \
  X(10e, 10)                                                    \
  X(10f, 10)                                                    \
  X(10g, 10)                                                    \
  X(10h, 10)                                                    \
  X(10i, 10)                                                    \
  X(10j, 10)                                                    \
  X(10k, 10)                                                    \
  X(10l, 10)                                                    \
  X(10m, 10)                                                    \
  X(10n, 10)                                                    \
  X(10o, 10)                                                    \
  X(10p, 10)                                                    \
  X(10q, 10)                                                    \
  X(10r, 10)                                                    \
  X(10s, 10)                                                    \
  X(10t, 10)                                                    \
  X(10u, 10)                                                    \
  X(10v, 10)                                                    \
  X(10w, 10)                                                    \
  X(10x, 10)                                                    \
  X(10y, 10)                                                    \
  X(10z, 10)                                                    \
  X(10za, 10)                                                   \
  X(20, 20)                                                     \
  X(20b, 20)                                                    \
  X(20c, 20)                                                    \
  X(20d, 20)                                                    \
  X(20e, 20)                                                    \
  X(20f, 20)                                                    \
  X(20g, 20)                                                    \
  X(20h, 20)                                                    \
  X(3_40, 3, 40)                                                \
  X(3_40b, 3, 40)                                               \
  X(4_2, 4, 2)                                                  \
  X(4_6, 4, 6)                                                  \
  X(8_10, 8, 10)                                                \
  X(8_20, 8, 20)                                                \
  X(8_20b, 8, 20)                                               \
  X(8_20c, 8, 20)                                               \
  X(10_2, 10, 2)                                                \
  X(10_2b, 10, 2)                                               \
  X(10_3, 10, 3)                                                \
  X(10_5, 10, 5)                                                \
  X(10_5b, 10, 5)                                               \
  X(10_6, 10, 6)                                                \
  X(10_10, 10, 10)                                              \
  X(10_10b, 10, 10)                                             \
  X(10_10c, 10, 10)                                             \
  X(10_10d, 10, 10)                                             \
  X(10_10e, 10, 10)                                             \
  X(20_4, 20, 4)                                                \
  X(20_6, 20, 6)                                                \
  X(20_10, 20, 10)                                              \
  X(20_20, 20, 20)                                              \
  X(4_4_110, 4, 4, 110)                                         \
  X(4_20_6, 4, 20, 6)                                           \
  X(8_20_10, 8, 20, 10)                                         \
  X(10_1_3, 10, 1, 3)                                           \
  X(10_1_3b, 10, 1, 3)                                          \
  X(10_1_3c, 10, 1, 3)                                          \
  X(10_1_20, 10, 1, 20)                                         \
  X(10_2_40, 10, 2, 40)                                         \
  X(10_2_40b, 10, 2, 40)                                        \
  X(10_4_6, 10, 4, 6)                                           \
  X(10_4_6b, 10, 4, 6)                                          \
  X(10_5_3, 10, 5, 3)                                           \
  X(10_20_6, 10, 20, 6)                                         \
  X(20_1_20, 20, 1, 20)                                         \
  X(20_4_6, 20, 4, 6)                                           \
  X(20_10_6, 20, 10, 6)                                         \
  X(20_20_6, 20, 20, 6)                                         \
  X(20_20_6b, 20, 20, 6)                                        \
  X(20_20_6c, 20, 20, 6)                                        \
  X(20_20_6d, 20, 20, 6)                                        \
  X(4_1_20_20, 4, 1, 20, 20)                                    \
  X(4_1_20_20b, 4, 1, 20, 20)                                   \
  X(4_10_20_6, 4, 10, 20, 6)                                    \
  X(4_20_10_6, 4, 20, 10, 6)                                    \
  X(4_20_20_6, 4, 20, 20, 6)                                    \
  X(4_20_20_6b, 4, 20, 20, 6)                                   \
  X(4_20_20_6c, 4, 20, 20, 6)                                   \
  X(4_20_20_6d, 4, 20, 20, 6)                                   \
  X(4_20_30_6, 4, 20, 30, 6)                                    \
  X(4_20_30_6b, 4, 20, 30, 6)                                   \
  X(4_20_40_6, 4, 20, 40, 6)                                    \
  X(8_10_8_6, 8, 10, 8, 6)                                      \
  X(20_4_10_6, 20, 4, 10, 6)                                    \
  X(20_4_20_6, 20, 4, 20, 6)                                    \
  X(20_4_20_6b, 20, 4, 20, 6)                                   \
  X(20_4_40_6, 20, 4, 40, 6)                                    \
  X(4_10_20_30_6, 4, 10, 20, 30, 6)                             \
  X(4_10_20_30_6b, 4, 10, 20, 30, 6)                            \
  X(4_10_20_40_6, 4, 10, 20, 40, 6)                             \
  X(4_20_10_30_6, 4, 20, 10, 30, 6)                             \
  X(4_20_10_30_6b, 4, 20, 10, 30, 6)                            \
  X(4_20_10_40_6, 4, 20, 10, 40, 6)                             \
  X(4_20_20_30_6, 4, 20, 20, 30, 6)                             \
  X(4_20_20_30_6b, 4, 20, 20, 30, 6)                            \
  X(4_20_20_30_6c, 4, 20, 20, 30, 6)                            \
  X(4_20_20_30_6d, 4, 20, 20, 30, 6)                            \
  X(4_20_20_30_6e, 4, 20, 20, 30, 6)                            \
  X(4_20_20_30_6f, 4, 20, 20, 30, 6)                            \
  X(4_20_20_30_6g, 4, 20, 20, 30, 6)                            \
  X(4_20_20_30_6h, 4, 20, 20, 30, 6)                            \
  X(4_20_20_40_6, 4, 20, 20, 40, 6)                             \
  X(4_20_20_40_6b, 4, 20, 20, 40, 6)                            \
  X(4_20_20_40_6c, 4, 20, 20, 40, 6)                            \
  X(4_20_20_40_6d, 4, 20, 20, 40, 6)                            \
  X(6_8_10_1_3, 6, 8, 10, 1, 3)                                 \
  X(6_8_10_1_3b, 6, 8, 10, 1, 3)                                \
  X(6_8_10_1_3c, 6, 8, 10, 1, 3)                                \
  X(20_10_10_10_6, 20, 10, 10, 10, 6)                           \
  X(20_10_10_10_6b, 20, 10, 10, 10, 6)                          \
  X(20_10_20_6_10, 20, 10, 20, 6, 10)                           \
  X(20_10_20_6_10b, 20, 10, 20, 6, 10)                          \
  X(20_10_40_5_10, 20, 10, 40, 5, 10)                           \
  X(4_50_10_10_6_3, 4, 50, 10, 10, 6, 3)                        \
  X(10_20_10_10_10_6, 10, 20, 10, 10, 10, 6)                    \
  X(10_20_10_10_10_6b, 10, 20, 10, 10, 10, 6)                   \
  X(10_20_10_40_5_10, 10, 20, 10, 40, 5, 10)                    \
  X(20_10_10_10_10_5, 20, 10, 10, 10, 10, 5)                    \
  X(20_10_10_10_10_5b, 20, 10, 10, 10, 10, 5)                   \
  X(20_10_10_10_10_6, 20, 10, 10, 10, 10, 6)                    \
  X(20_10_10_10_10_6b, 20, 10, 10, 10, 10, 6)                   \
  X(20_10_10_10_10_6c, 20, 10, 10, 10, 10, 6)                   \
  X(20_20_10_10_10_6, 20, 20, 10, 10, 10, 6)                    \
  X(20_20_10_10_10_6b, 20, 20, 10, 10, 10, 6)                   \
  X(20_20_10_10_10_6c, 20, 20, 10, 10, 10, 6)                   \
  X(20_20_10_10_10_6d, 20, 20, 10, 10, 10, 6)                   \
  X(20_20_10_10_10_6e, 20, 20, 10, 10, 10, 6)                   \
  X(20_20_10_10_10_6f, 20, 20, 10, 10, 10, 6)                   \
  X(20_20_10_10_10_6g, 20, 20, 10, 10, 10, 6)                   \
  X(20_20_10_10_10_6h, 20, 20, 10, 10, 10, 6)                   \
  X(3_20_40_10_10_10_6, 3, 20, 40, 10, 10, 10, 6)               \
  X(3_20_40_10_10_10_6b, 3, 20, 40, 10, 10, 10, 6)              \
  X(3_40_20_10_10_10_6, 3, 40, 20, 10, 10, 10, 6)               \
  X(3_40_20_10_10_10_6b, 3, 40, 20, 10, 10, 10, 6)              \
  X(10_20_10_10_10_10_5, 10, 20, 10, 10, 10, 10, 5)             \
  X(10_20_10_10_10_10_5b, 10, 20, 10, 10, 10, 10, 5)            \
  X(10_20_10_10_10_10_6, 10, 20, 10, 10, 10, 10, 6)             \
  X(20_10_10_10_10_10_5, 20, 10, 10, 10, 10, 10, 5)             \
  X(20_10_10_10_10_10_5b, 20, 10, 10, 10, 10, 10, 5)            \
  X(20_10_10_10_10_10_5c, 20, 10, 10, 10, 10, 10, 5)            \
  X(20_10_10_10_10_10_6, 20, 10, 10, 10, 10, 10, 6)             \
  X(20_10_20_10_40_5_10, 20, 10, 20, 10, 40, 5, 10)             \
  X(20_10_20_10_40_5_10b, 20, 10, 20, 10, 40, 5, 10)            \
  X(20_20_6_1_10_4_6, 20, 20, 6, 1, 10, 4, 6)                   \
  X(20_20_6_1_10_4_6b, 20, 20, 6, 1, 10, 4, 6)                  \
  X(20_20_10_10_10_10_5, 20, 20, 10, 10, 10, 10, 5)             \
  X(20_20_10_10_10_10_5b, 20, 20, 10, 10, 10, 10, 5)            \
  X(20_20_10_10_10_10_5c, 20, 20, 10, 10, 10, 10, 5)            \
  X(20_20_10_10_10_10_5d, 20, 20, 10, 10, 10, 10, 5)            \
  X(20_20_10_10_10_10_5e, 20, 20, 10, 10, 10, 10, 5)            \
  X(20_20_10_10_10_10_5f, 20, 20, 10, 10, 10, 10, 5)            \
  X(20_20_10_10_10_10_5g, 20, 20, 10, 10, 10, 10, 5)            \
  X(20_20_10_10_10_10_5h, 20, 20, 10, 10, 10, 10, 5)            \
  X(20_20_10_10_10_10_6, 20, 20, 10, 10, 10, 10, 6)             \
  X(20_20_10_10_10_10_6b, 20, 20, 10, 10, 10, 10, 6)            \
  X(20_20_10_10_10_10_6c, 20, 20, 10, 10, 10, 10, 6)            \
  X(20_20_10_10_10_10_6d, 20, 20, 10, 10, 10, 10, 6)            \
  X(3_20_40_10_10_10_10_5, 3, 20, 40, 10, 10, 10, 10, 5)        \
  X(3_20_40_10_10_10_10_5b, 3, 20, 40, 10, 10, 10, 10, 5)       \
  X(3_20_40_10_10_10_10_6, 3, 20, 40, 10, 10, 10, 10, 6)        \
  X(3_40_20_10_10_10_10_5, 3, 40, 20, 10, 10, 10, 10, 5)        \
  X(3_40_20_10_10_10_10_5b, 3, 40, 20, 10, 10, 10, 10, 5)       \
  X(3_40_20_10_10_10_10_6, 3, 40, 20, 10, 10, 10, 10, 6)        \
  X(10_20_10_10_10_10_10_5, 10, 20, 10, 10, 10, 10, 10, 5)      \
  X(20_10_10_10_10_10_10_5, 20, 10, 10, 10, 10, 10, 10, 5)      \
  X(20_20_10_10_10_10_10_5, 20, 20, 10, 10, 10, 10, 10, 5)      \
  X(20_20_10_10_10_10_10_5b, 20, 20, 10, 10, 10, 10, 10, 5)     \
  X(20_20_10_10_10_10_10_5c, 20, 20, 10, 10, 10, 10, 10, 5)     \
  X(20_20_10_10_10_10_10_5d, 20, 20, 10, 10, 10, 10, 10, 5)     \
  X(3_20_40_10_10_10_10_10_5, 3, 20, 40, 10, 10, 10, 10, 10, 5) \
  X(3_40_20_10_10_10_10_10_5, 3, 40, 20, 10, 10, 10, 10, 10, 5)

// Shapes with a pack and no unpack.
#define TP_RK_PACK_ONLY(X) X(10_1_3_4, 10, 1, 3, 4)

#define TP_RK_DECLARE_PACK(suffix, ...)                     \
  inline void rk_pack_##suffix(char* key, const char* ks) { \
    rk_pack(key, ks, RkShape<__VA_ARGS__>::kWidths);        \
  }
#define TP_RK_DECLARE_PAIR(suffix, ...)                       \
  TP_RK_DECLARE_PACK(suffix, __VA_ARGS__)                     \
  inline void rk_unpack_##suffix(const char* key, char* ks) { \
    rk_unpack(key, ks, RkShape<__VA_ARGS__>::kWidths);        \
  }

// rk_pack_<suffix>(key string, key structure) and
// rk_unpack_<suffix>(key string, key structure) for every member.
TP_RK_PAIRS(TP_RK_DECLARE_PAIR)
TP_RK_PACK_ONLY(TP_RK_DECLARE_PACK)

#undef TP_RK_DECLARE_PAIR
#undef TP_RK_DECLARE_PACK

// One member of the family, for tools and tests that walk all of them.
struct RkMember {
  const char* name;  // "rk_pack_10d"
  bool pack;         // pack (true) or unpack (false)
  std::span<const int> widths;
};

// Every member, pairs first (pack, then unpack, in table order), then the
// pack-only members.
std::span<const RkMember> rk_members();

}  // namespace tp

#endif  // TP_TABLE_KEY_CODECS_H_
