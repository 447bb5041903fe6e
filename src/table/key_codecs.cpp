// Record-key codecs: the one pack and unpack over any key shape, and the
// list of the family's members.
#include "table/key_codecs.h"

#include <array>
#include <cstring>

namespace tp {

namespace {

// Room for the largest key structure (9 fields of 110 characters and their
// terminators); the codecs build their result here first so that the key and
// the structure may share a buffer.
constexpr int kScratchSize = 9 * (110 + 1);

}  // namespace

void rk_pack(char* key, const char* ks, std::span<const int> widths) {
  std::array<char, kScratchSize> out;
  int pos = 0;
  for (int w : widths) {
    const char* field = ks;
    int n = static_cast<int>(strnlen(field, static_cast<size_t>(w)));
    std::memcpy(out.data() + pos, field, static_cast<size_t>(n));
    std::memset(out.data() + pos + n, ' ', static_cast<size_t>(w - n));
    pos += w;
    ks += w + 1;
  }
  std::memcpy(key, out.data(), static_cast<size_t>(pos));
  key[pos] = '\0';
}

void rk_unpack(const char* key, char* ks, std::span<const int> widths) {
  std::array<char, kScratchSize> out;
  int pos = 0;
  bool ended = false;
  for (int w : widths) {
    int n = ended ? 0 : static_cast<int>(strnlen(key, static_cast<size_t>(w)));
    std::memcpy(out.data() + pos, key, static_cast<size_t>(n));
    std::memset(out.data() + pos + n, ' ', static_cast<size_t>(w - n));
    out[static_cast<size_t>(pos + w)] = '\0';
    pos += w + 1;
    // Past the key's terminator nothing more is read.
    ended = ended || n < w;
    if (!ended) key += w;
  }
  std::memcpy(ks, out.data(), static_cast<size_t>(pos));
}

std::span<const RkMember> rk_members() {
#define TP_RK_LIST_PAIR(suffix, ...)                         \
  {"rk_pack_" #suffix, true, RkShape<__VA_ARGS__>::kWidths}, \
      {"rk_unpack_" #suffix, false, RkShape<__VA_ARGS__>::kWidths},
#define TP_RK_LIST_PACK(suffix, ...) {"rk_pack_" #suffix, true, RkShape<__VA_ARGS__>::kWidths},
  static constexpr RkMember kMembers[] = {TP_RK_PAIRS(TP_RK_LIST_PAIR)
                                              TP_RK_PACK_ONLY(TP_RK_LIST_PACK)};
#undef TP_RK_LIST_PAIR
#undef TP_RK_LIST_PACK
  return kMembers;
}

}  // namespace tp
