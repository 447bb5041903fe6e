// Report blocks: report sources stored in a table of the master database,
// 512 bytes of text a row, so that a report can be compiled from the
// database (-i). Rows may be scrambled with the program's own reversible
// byte transformation (-x): that hides the text from casual reading and is
// no protection.
#ifndef TP_REPORTLANG_REPORT_BLOCKS_H_
#define TP_REPORTLANG_REPORT_BLOCKS_H_

#include <cstddef>

namespace tp::rsl {

struct ReportBlock;

// Opens the block of `report` in the block table at `table` (a path; a
// relative one is taken in the master data directory), creating the table
// when missing. Read only: row 0 must exist. For update: an existing
// report's rows are emptied. Null when the table cannot be opened or
// created, row 0 is locked, or (read only) the report has no row 0.
ReportBlock* block_open(const char* table, const char* report, bool read_only, bool scrambled);
// Flushes pending text, unlocks and closes the table, frees the handle.
void block_close(ReportBlock* block);
// Appends text; each full 512 bytes become a row. block_write returns the
// count written, 0 when a row could not be written.
int block_putc(int c, ReportBlock* block);
size_t block_write(const void* data, size_t size, size_t count, ReportBlock* block);
// The next source byte, -1 at the end.
int block_getc(ReportBlock* block);
// Reads up to size x count bytes; returns the whole items read.
size_t block_read(void* buffer, size_t size, size_t count, ReportBlock* block);
// Deletes every row of the report: 0, or the read status when it has no row 0.
int block_delete(const char* table, const char* report);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_REPORT_BLOCKS_H_
