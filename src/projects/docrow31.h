// Document rows of 31 lines: the purchase module holds these rows in memory
// with room for 31 lines (4,809 bytes), while a company database with the SQL
// layout (fw::Ansisql) stores only the first 10 lines (1,701 bytes). The
// access routines read and write such rows on a handle of the caller's table
// and convert between the two forms on the SQL layout; on the native layout
// the memory row is the stored row.
#ifndef TP_PROJECTS_DOCROW31_H_
#define TP_PROJECTS_DOCROW31_H_

namespace tp {

inline constexpr int kDocRow31MemoryLength = 4809;
inline constexpr int kDocRow31SqlLength = 1701;

// Converts a row: `direction` non-zero the memory row (4,809 bytes) into
// the SQL row (1,701 bytes), zero the SQL row back into the memory row. The
// target is cleared first; the 100-byte header is copied as a block, every
// later group element by element (texts up to their NUL and never beyond
// their width, amounts and the counter by value), lines 1-10 only: lines
// 11-31 of a memory row made from an SQL row are empty.
void docrow31_convert(int direction, char* sql_row, char* memory_row);

// Reads the next row after `key` (read mode 2, index 1) into `memory_row`;
// a failed read clears the whole memory row.
void docrow31_read_next(int handle, char* key, int lock, char* memory_row);
// Reads the row of `key` (read mode 1, index 1) into `memory_row`; a failed
// read leaves it as it was.
void docrow31_read(int handle, char* key, int lock, char* memory_row);
// Writes `memory_row` as a new row (write flag 1); the caller's row is not
// changed.
void docrow31_write(int handle, const char* memory_row);
// Each routine leaves the status of its row operation in the error cell.

}  // namespace tp

#endif  // TP_PROJECTS_DOCROW31_H_
