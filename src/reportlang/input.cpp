// Reading input records: `read` on an input stream. A transfer-file input
// reads its table whole, from the first row, each column into the field of
// the same place in the record.
#include "reportlang/input.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "framework/db.h"
#include "framework/db_dict.h"
#include "reportlang/actions.h"
#include "reportlang/columns.h"
#include "reportlang/convert.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/table_desc.h"

namespace tp::rsl {

namespace {

[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/input)", routine);
}

// The run state of one input: its open scan, the row buffer, done.
struct ReadState {
  int handle = -1;
  bool started = false;
  bool done = false;
  long rows = 0;
  long reported = 0;
  std::vector<char> row;
};

thread_local std::map<const InputStruct*, ReadState> t_reads;

// The next row of a table read whole into the record's fields.
bool next_row(const InputStruct* in, ReadState* rs) {
  Symbol* sym = in->record;
  const fw::DbDescription* d = table_description(in->transfer_table);
  if (!d || !sym->type || sym->type->kind != T_RECORD) badcase("in_read");
  if (!rs->started) {
    rs->started = true;
    rs->handle = fw::db_open(d, fw::kOpenRead);
    if (rs->handle < 0) {
      rs->done = true;
      return false;
    }
    rs->row = fw::db_recfor(d);
  }
  int mode = rs->rows == 0 ? 4 : 2;
  if (fw::db_read(rs->handle, mode, 0, 0, "", rs->row.data(), 0) != 0) {
    fw::db_close(rs->handle);
    rs->handle = -1;
    rs->done = true;
    return false;
  }
  ++rs->rows;
  if (rs->rows >= rs->reported + 10) {
    rs->reported = rs->rows / 10 * 10;
    char text[32];
    std::snprintf(text, sizeof text, "%5ld", rs->reported);
    rsl_progress("Records read   ", text);
  }
  rval_copy(&sym->old, sym->value, sym->type);
  auto* cells = static_cast<Payload*>(sym->value.p);
  size_t n = std::min(d->columns.size(), static_cast<size_t>(sym->type->nfields));
  for (size_t i = 0; i < n; ++i) col_read(d->columns[i], rs->row.data(), &cells[i]);
  return true;
}

}  // namespace

Value in_read(Symbol* record) {
  if (!record || !(record->flags & S_INREC)) badcase("in_read");
  const auto* in = static_cast<const InputStruct*>(record->owner_struct);
  if (!in) badcase("in_read");
  if (in->kind != 1) rsl_runerror(0, "reading this input is not built yet");
  ReadState& rs = t_reads[in];
  if (rs.done) return val_int(0);
  return val_int(next_row(in, &rs) ? 1 : 0);
}

void input_reset() {
  for (auto& [in, rs] : t_reads)
    if (rs.handle >= 0) fw::db_close(rs.handle);
  t_reads.clear();
}

}  // namespace tp::rsl
