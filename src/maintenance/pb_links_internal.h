// Helpers shared by the two halves of the link library (pb_links.cpp reads
// the structure, pb_link_maint.cpp changes it). Not for other units.
#ifndef TP_MAINTENANCE_PB_LINKS_INTERNAL_H_
#define TP_MAINTENANCE_PB_LINKS_INTERNAL_H_

#include <cstring>
#include <memory>
#include <string>

#include "maintenance/pb_links.h"

namespace tp::pbi {

// Room for any key handed back by a read.
inline constexpr int kKeySize = 128;

// The text of a field of at most `width` characters (up to its NUL).
inline std::string Field(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}

// True when the field holds nothing but blanks up to its NUL or its width.
inline bool Blank(const char* row, int offset, int width) {
  for (int i = 0; i < width && row[offset + i] != '\0'; ++i) {
    if (row[offset + i] != ' ') return false;
  }
  return true;
}

// Writes `text` left-justified and blank-filled into `width` characters and
// a NUL (the field holds width + 1 bytes).
void PutField(char* row, int offset, int width, const char* text);

inline int GetInt(const char* row, int offset) {
  int value;
  std::memcpy(&value, row + offset, sizeof value);
  return value;
}
inline void PutInt(char* row, int offset, int value) {
  std::memcpy(row + offset, &value, sizeof value);
}
inline double GetDouble(const char* row, int offset) {
  double value;
  std::memcpy(&value, row + offset, sizeof value);
  return value;
}
inline void PutDouble(char* row, int offset, double value) {
  std::memcpy(row + offset, &value, sizeof value);
}

// The link code of a row, nine characters blank-filled.
std::string Code(const char* code);
// The key "%-9.9s%-3.3s" of a link or detail: code and version ("~~~" for
// null).
std::string LinkKey(const char* code, const char* version);

// Row operations through slot 2 on key 1. Reads return true when a row was
// read; `key` is copied so the caller's text is never overwritten.
bool Read(int table, char mode, const std::string& key, int lock, void* row);
bool ReadKey(int table, char mode, int key_index, const std::string& key, int lock, void* row);
bool Rewrite(int table, const void* row);
bool Write(int table, const void* row);
bool Delete(int table);
void Unlock(int table);
// A locked read by key 1 that waits for a row locked elsewhere (the table
// layer's logging lock mode). True when read.
bool ReadWait(int table, const std::string& key, void* row);

// Owner of a cursor.
struct CursorFree {
  void operator()(pb_cursor* cursor) const { pb_free(cursor); }
};
using CursorPtr = std::unique_ptr<pb_cursor, CursorFree>;

}  // namespace tp::pbi

#endif  // TP_MAINTENANCE_PB_LINKS_INTERNAL_H_
