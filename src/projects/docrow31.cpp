#include "projects/docrow31.h"

#include <cstring>
#include <vector>

#include "framework/db.h"
#include "framework/globals.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kHeader = 100;
constexpr int kMemoryLines = 31;
constexpr int kSqlLines = 10;

// One group after the header: its position in each form, the size of one
// element, how many elements it has in memory (31 for a per-line group, of
// which the SQL form keeps 10) and whether its elements are texts.
struct Group {
  int memory;
  int sql;
  int size;
  int count;
  bool text;
};

constexpr Group kGroups[] = {
    {100, 100, 18, kMemoryLines, true},     // line texts 1
    {658, 280, 8, kMemoryLines, false},     // line amounts 1
    {906, 360, 4, kMemoryLines, true},      // line codes 1
    {1030, 400, 8, kMemoryLines, false},    // line amounts 2
    {1278, 480, 22, kMemoryLines, true},    // line texts 2
    {1960, 700, 4, 1, true},                // code
    {1964, 704, 10, 1, true},               // reference
    {1974, 714, 26, 2, true},               // fixed texts 1
    {2026, 766, 4, kMemoryLines, true},     // line codes 2
    {2150, 806, 4, kMemoryLines, true},     // line codes 3
    {2274, 846, 4, kMemoryLines, true},     // line codes 4
    {2398, 886, 2, kMemoryLines, true},     // line flags 1
    {2460, 906, 2, kMemoryLines, true},     // line flags 2
    {2522, 926, 2, kMemoryLines, true},     // line flags 3
    {2584, 946, 2, kMemoryLines, true},     // line flags 4
    {2646, 966, 12, 3, true},               // fixed texts 2
    {2682, 1002, 8, kMemoryLines, false},   // line amounts 3
    {2930, 1082, 8, kMemoryLines, false},   // line amounts 4
    {3178, 1162, 8, kMemoryLines, false},   // line amounts 5
    {3426, 1242, 2, 1, true},               // flag
    {3428, 1244, 11, 1, true},              // reference 2
    {3439, 1255, 2, 1, true},               // flag 2
    {3441, 1257, 4, 1, false},              // counter (int)
    {3445, 1261, 22, kMemoryLines, true},   // line texts 3
    {4127, 1481, 22, kMemoryLines, true},   // line texts 4
};

// A string copy bounded by the element size: stops after the NUL.
void CopyText(char* to, const char* from, int size) {
  for (int i = 0; i < size; ++i) {
    to[i] = from[i];
    if (from[i] == '\0') break;
  }
}

// Reads through `handle` in `mode` and hands the row to `memory_row`
// converted on the SQL layout. Returns the read status (also left in the
// error cell).
int Read(int handle, int mode, char* key, int lock, char* memory_row) {
  int status;
  if (!fw::Ansisql()) {
    std::vector<char> buffer(kDocRow31MemoryLength);
    status = ARead(handle, mode, key, 1, lock, buffer.data(), kDocRow31MemoryLength);
    if (status >= 0) std::memcpy(memory_row, buffer.data(), kDocRow31MemoryLength);
  } else {
    char buffer[kDocRow31SqlLength] = {};
    status = ARead(handle, mode, key, 1, lock, buffer, kDocRow31SqlLength);
    if (status >= 0) docrow31_convert(0, buffer, memory_row);
  }
  *fw::Geterrcode() = status;
  return status;
}

}  // namespace

void docrow31_convert(int direction, char* sql_row, char* memory_row) {
  const bool to_sql = direction != 0;
  char* to = to_sql ? sql_row : memory_row;
  const char* from = to_sql ? memory_row : sql_row;
  std::memset(to, 0, to_sql ? kDocRow31SqlLength : kDocRow31MemoryLength);
  std::memcpy(to, from, kHeader);
  for (const Group& g : kGroups) {
    const int count = g.count == kMemoryLines ? kSqlLines : g.count;
    for (int i = 0; i < count; ++i) {
      const int at_memory = g.memory + i * g.size;
      const int at_sql = g.sql + i * g.size;
      char* t = to + (to_sql ? at_sql : at_memory);
      const char* s = from + (to_sql ? at_memory : at_sql);
      if (g.text) {
        CopyText(t, s, g.size);
      } else {
        std::memcpy(t, s, static_cast<size_t>(g.size));
      }
    }
  }
}

void docrow31_read_next(int handle, char* key, int lock, char* memory_row) {
  if (Read(handle, fw::kReadNext, key, lock, memory_row) < 0) {
    std::memset(memory_row, 0, kDocRow31MemoryLength);
  }
}

void docrow31_read(int handle, char* key, int lock, char* memory_row) {
  Read(handle, fw::kReadDirect, key, lock, memory_row);
}

void docrow31_write(int handle, const char* memory_row) {
  int status;
  if (!fw::Ansisql()) {
    status = AWrite(handle, memory_row, kDocRow31MemoryLength, 1);
  } else {
    char buffer[kDocRow31SqlLength];
    docrow31_convert(1, buffer, const_cast<char*>(memory_row));
    status = AWrite(handle, buffer, kDocRow31SqlLength, 1);
  }
  *fw::Geterrcode() = status;
}

}  // namespace tp
