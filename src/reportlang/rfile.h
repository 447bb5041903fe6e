// Record-value files and the external sort: record values written one after
// another into a temporary file, sorted in place with in-memory runs and
// pairwise merge passes, and read back in order. The files are created
// exclusively under unique names in the work directory and deleted when
// closed and on every way out of the run.
#ifndef TP_REPORTLANG_RFILE_H_
#define TP_REPORTLANG_RFILE_H_

#include <cstdio>
#include <string>

#include "reportlang/symtab.h"
#include "reportlang/types.h"

namespace tp::rsl {

struct RecordFile {
  FILE* file = nullptr;
  Type* type = nullptr;
  long length = 0;   // L: bytes of one flattened record
  long read = 0;     // records read since the last rewind
  long written = 0;  // n
  std::string path;
  int half = 0;  // which half holds the current data
};

// One key of an order-by list: direction 0 increasing, 1 decreasing; the
// list ends with an entry whose field is null.
struct OrderKey {
  int direction;
  Symbol* field;
};

// A new empty record-value file of the record type.
RecordFile* rf_open(Type* type);
void rf_write_next(RecordFile* f, Payload record);
void rf_read_next(RecordFile* f, Payload record);
bool rf_eof(const RecordFile* f);
void rf_rewind(RecordFile* f);
// Sorts the records by the order-by list; returns 1, positioned at the start
// of the sorted data.
int rf_sort(RecordFile* f, const OrderKey* order);
void rf_close(RecordFile* f);
void rf_closeall();
// Deletes the open files' names with async-signal-safe calls only (the
// interrupt handler).
void rf_unlink_all_signal();

// Adds to *offset the bytes before `field` inside `type` (true when found),
// or with no field the whole flattened length.
bool s_offset(const Type* type, const Symbol* field, long* offset);
// Records per in-memory run for a record length (at least 1).
long rf_run_size(long length);
// The number of merge passes for n records in runs of r.
int rf_merge_passes(long n, long r);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_RFILE_H_
