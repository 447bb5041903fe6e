/*
 * Numbers the cross-references of a customer and reference and builds their rows. A caller finds
 * the highest sequence in use, then has the row built with the number it chooses; nothing here
 * writes to the table. The scans rest on the 18-character prefix of customer and reference that
 * starts each key.
 */
#include "foundation/sales_xref.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/dates.h"
#include "framework/globals.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kPrefixLength = 18;
constexpr int kSequenceWidth = 5;

// A NUL-terminated text of at most `width` characters at `offset`.
std::string Field(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}

}  // namespace

int slxrefr_read_next(const char* prefix, char* row, int slot, int length) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-18.18s", prefix);
  file_findkey(kSlxrefrTable, slot, 'D', 1, key);
  // The row is read whole into a local buffer, so a caller asking for fewer bytes is not overrun.
  std::vector<char> buffer(static_cast<size_t>(kSlxrefrRowLength));
  if (file_read(kSlxrefrTable, slot, 'N', 1, key, 0, buffer.data(), 0) != 1) return 0;
  std::memcpy(row, buffer.data(), static_cast<size_t>(std::min(length, kSlxrefrRowLength)));
  return std::strncmp(buffer.data(), key, kPrefixLength) == 0 ? 1 : 0;
}

// Returns the highest number in use, not the next free one: rows 00001 and 00003 give 3. The scan
// runs through table slot 1, and the error code is reset afterwards so that its normal end does
// not look like a failure.
int slxrefr_next_seq(const char* customer, const char* reference) {
  char prefix[kPrefixLength + 1];
  std::snprintf(prefix, sizeof prefix, "%-8.8s%-10.10s", customer, reference);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", prefix);
  file_findkey(kSlxrefrTable, 1, 'D', 1, key);
  std::vector<char> row(static_cast<size_t>(kSlxrefrRowLength));
  int highest = 0;
  while (file_read(kSlxrefrTable, 1, 'N', 1, key, 0, row.data(), 0) == 1 &&
         std::strncmp(row.data(), prefix, kPrefixLength) == 0) {
    highest = std::max(highest, std::atoi(Field(row.data(), kPrefixLength, kSequenceWidth).c_str()));
  }
  *fw::Geterrcode() = 0;
  return highest;
}

void slxrefr_key(const char* source, char* row, int sequence) {
  std::memset(row, 0, kSlxrefrRowLength);
  char key[32];
  // Sequence 42 becomes "00042", making a key of 23 characters; the zeroed byte after it closes
  // the text.
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s%05d", Field(source, 0, 8).c_str(),
                Field(source, 8, 10).c_str(), sequence % 100000);
  std::memcpy(row, key, std::strlen(key));
  // The fields of the source, each at its place after the longer key.
  struct Move {
    int from, to, width;
  };
  // Each field moves up by 4 bytes, and the last ends at 83, where the second key begins.
  constexpr Move kMoves[] = {{20, 24, 12}, {32, 36, 10}, {42, 46, 8}, {50, 54, 12},
                             {62, 66, 4},  {66, 70, 4},  {70, 74, 9}};
  for (const Move& m : kMoves) std::memcpy(row + m.to, source + m.from, m.width);
  char date[16];
  std::snprintf(date, sizeof date, "%.10s", Field(source, 32, 10).c_str());
  char second[32];
  // A negative day result is stored as 0. The 26 characters end at 109, leaving the row's last
  // byte NUL.
  std::snprintf(second, sizeof second, "%-8.8s%-10.10s%8d", Field(source, 0, 8).c_str(),
                Field(source, 20, 10).c_str(), std::max(0, fw::datchk(date)));
  std::memcpy(row + 83, second, std::strlen(second));
}

}  // namespace tp
