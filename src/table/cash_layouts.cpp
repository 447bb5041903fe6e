/*
 * Reads and writes the cash batch rows, converting between the full row that programs use and the
 * shorter row of a company with the SQL layout. A write converts into a local buffer and stores
 * that; a read fills a local buffer and converts it into the caller's row only on success. Both
 * converters are tables of field offsets run through one shared copy routine. By-handle operations
 * with an extension record select the extension tables before the call. Sales-ledger rewrites and
 * the mirroring insert then update one header row per document. Wrappers report through the error
 * cell, so it is saved around follow-up work.
 */
#include "table/cash_layouts.h"

#include <cstring>
#include <vector>

#include "foundation/features.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Copies the text at `from` to `to`: at most `width` bytes, stopping after
// the terminator.
void CopyText(char* to, const char* from, int width) {
  // A text that fills its width is copied without a terminator. Bytes after a terminator keep what
  // the target held before: zero bytes in Convert, "0" characters in slcashh_build.
  for (int i = 0; i < width; ++i) {
    to[i] = from[i];
    if (from[i] == '\0') break;
  }
}

// One field move of a converter: offsets in the full and the SQL row.
struct Move {
  int full;
  int sql;
  int width;
  bool text;  // copied up to its terminator
};

// Moves the fields in the given direction over a zeroed target.
void Convert(int direction, char* sql, int sql_length, char* full, int full_length,
             int common_block, const std::vector<Move>& moves, int alloc_used_full,
             int alloc_used_sql, int alloc_amount_full, int alloc_amount_sql) {
  // Clearing first gives a fixed value to the bytes that no move reaches. A full row made from a
  // SQL row has zero bytes in the left-out stretch, so anything put there is lost by a write and a
  // read back.
  if (direction == 1) {
    std::memset(sql, 0, static_cast<size_t>(sql_length));
  } else {
    std::memset(full, 0, static_cast<size_t>(full_length));
  }
  char* to = direction == 1 ? sql : full;
  const char* from = direction == 1 ? full : sql;
  // Bytes before the left-out stretch have the same offsets in both layouts, so one block copy
  // does: 908 bytes for plcash.m, 909 for slcash.m, which has one more character there.
  std::memcpy(to, from, static_cast<size_t>(common_block));
  auto move = [&](int full_offset, int sql_offset, int width, bool text) {
    int t = direction == 1 ? sql_offset : full_offset;
    int f = direction == 1 ? full_offset : sql_offset;
    if (text) {
      CopyText(to + t, from + f, width);
    } else {
      // Flags and doubles need their full width. A text copy would stop at the first zero byte,
      // and the double 1.0 begins with six of them on a little-endian machine.
      std::memcpy(to + t, from + f, static_cast<size_t>(width));
    }
  };
  for (const Move& m : moves) move(m.full, m.sql, m.width, m.text);
  // Both kinds of row have 31 slots, so the purchase-ledger constant serves both. In plcash.m the
  // amount of the last slot, 30, moves between full offset 1549 + 240 = 1789 and SQL offset 991 +
  // 240 = 1231, ending at 1239 where the last text begins.
  for (int s = 0; s < plcash::kSlots; ++s) {
    move(alloc_used_full + 2 * s, alloc_used_sql + 2 * s, 2, false);
    move(alloc_amount_full + 8 * s, alloc_amount_sql + 8 * s, 8, false);
  }
}

// Length, target buffer and conversion each depend on this answer and ask for it separately, so it
// must not change in the middle of a wrapper.
bool Sql() { return fw::Ansisql(); }

// ---- plcash.m

void PlRead(int handle, int mode, char* key, int key_index, int lock, char* row) {
  if (!Sql()) {
    ARead(handle, mode, key, key_index, lock, row, plcash::kFullLength);
    return;
  }
  char buffer[plcash::kSqlLength];
  // Reading into the buffer rather than the row is what leaves the caller's row unchanged on a
  // failed read.
  if (ARead(handle, mode, key, key_index, lock, buffer, plcash::kSqlLength) >= 0) {
    int status = *fw::Geterrcode();
    plcash_conv(0, buffer, row);
    *fw::Geterrcode() = status;
  }
}

void PlReadx(int handle, char mode, char* key, int key_index, int lock, char* row, void* x) {
  // The selection comes before the layout test because both branches below read extension rows.
  file_select_ext(plcash::kTable, -1, 0);
  if (!Sql()) {
    file_readx(plcash::kTable, -1, handle, mode, key_index, key, lock, row, x, 0,
               plcash::kFullLength, plcash::kExtLength);
    return;
  }
  char buffer[plcash::kSqlLength];
  // The conventions differ from ARead: file_readx takes a mode letter, has the key index before
  // the key, and signals success by a non-zero result, where ARead gives zero or more.
  if (file_readx(plcash::kTable, -1, handle, mode, key_index, key, lock, buffer, x, 0,
                 plcash::kSqlLength, plcash::kExtLength)) {
    int status = *fw::Geterrcode();
    plcash_conv(0, buffer, row);
    *fw::Geterrcode() = status;
  }
}

// The row to hand to a write: the caller's on a native company, else the
// converted copy in `buffer`; its stored length into *length (the layout
// asked once for both).
const char* PlOut(const char* row, char* buffer, int* length) {
  if (!Sql()) {
    *length = plcash::kFullLength;
    return row;
  }
  // The cast is harmless to the caller's row, since direction 1 only reads the full row. The
  // result points into `buffer`, which must hold kSqlLength bytes and outlive the write.
  plcash_conv(1, buffer, const_cast<char*>(row));
  *length = plcash::kSqlLength;
  return buffer;
}

// ---- slcash.m / slrefd.m

enum class SlSet { kNone, kFull, kWrite, kBasic };

int SlTable(int refund) { return refund ? slcash::kRefundTable : slcash::kTable; }
// The size of the extension record the callers hand over: the receipts'
// record; refund rows, whose extension tables are fewer, take the size of
// their own definition (the callers' buffers hold the receipts' record, so
// they are large enough for it).
int SlXSize(int refund) { return refund ? 0 : slcash::kExtLength; }

// The sets are nested: kBasic selects up to table 489, kWrite adds 902, 990 and 1158, and kFull
// adds 882 when its switch is on. For a refund, any set but kNone selects the same two tables.
void SlSelect(SlSet set, int refund) {
  if (set == SlSet::kNone) return;
  if (refund) {
    file_select_ext(slcash::kRefundTable, 903, 0);  // slrefde.m
    file_select_ext(slcash::kRefundTable, 991, 0);  // slrefdmc.m
    return;
  }
  const int t = slcash::kTable;
  if (set == SlSet::kFull && using_da0688()) file_select_ext(t, 882, 0);  // slcashb.m
  if (using_da0460_unless_0417()) file_select_ext(t, 536, 0);            // slcasha.m
  if (using_da0525_and_0460()) file_select_ext(t, 936, 0);               // slcashw.m
  file_select_ext(t, 489, 0);                                            // slcashpt.m
  if (set == SlSet::kBasic) return;
  file_select_ext(t, 902, 0);   // slcashe.m
  file_select_ext(t, 990, 0);   // slcashmc.m
  file_select_ext(t, 1158, 0);  // slcashdmc.m
}

void SlRead(int handle, char mode, int key_index, char* key, int lock, char* row, void* x,
            int refund, SlSet set) {
  const int length = slcash_stored_length();
  std::vector<char> buffer(static_cast<size_t>(slcash::kSqlLength));
  char* target = Sql() ? buffer.data() : row;
  bool ok;
  // Without an extension record the handle alone decides which table is read; `refund` then has no
  // effect here.
  if (x != nullptr) {
    SlSelect(set, refund);
    ok = file_readx(SlTable(refund), -1, handle, mode, key_index, key, lock, target, x, 0, length,
                    SlXSize(refund)) != 0;
  } else {
    // The wrappers pass mode letters as file_readx wants them, so the plain read has to translate
    // the letter into ARead's number.
    ok = ARead(handle, file_mode_number(mode), key, key_index, lock, target, length) >= 0;
  }
  if (ok && Sql()) {
    int status = *fw::Geterrcode();
    slcash_conv(0, buffer.data(), row);
    *fw::Geterrcode() = status;
  }
}

const char* SlOut(const char* row, char* buffer) {
  if (!Sql()) return row;
  // Besides the middle stretch, the 128 bytes from kTail on are not stored either; they come back
  // as zero bytes.
  slcash_conv(1, buffer, const_cast<char*>(row));
  return buffer;
}

// Mirrors a stored sales-ledger row and puts the row's own status back.
void SlMirror(const char* row, int refund) {
  // Taken before mirroring, because the header's own read and write set the same error cell.
  int status = *fw::Geterrcode();
  // The header follows the cash row: a row that was not stored gets none.
  if (status >= 0 && !refund && using_da0848_raw()) slcashh_mirror(row);
  *fw::Geterrcode() = status;
}

// Whether the row's key, read from its 25th character, is exactly "/001".
bool FirstRowOfDocument(const char* row) { return std::strncmp(row + 24, "/001", 5) == 0; }

}  // namespace

int plcash_stored_length() { return Sql() ? plcash::kSqlLength : plcash::kFullLength; }
int slcash_stored_length() { return Sql() ? slcash::kSqlLength : slcash::kFullLength; }

void plcash_conv(int direction, char* sql_row, char* full_row) {
  using namespace plcash;
  // Each SQL offset is the full offset less the 558 bytes left out, for example 1466 - 558 = 908
  // and 1797 - 558 = 1239. A field added here must keep to that, and the last one ends at 1239 +
  // 17 = 1256, the SQL length.
  static const std::vector<Move> kMoves = {
      {kCode3, 908, 4, true},    {kEffDate, 912, 9, true}, {kPeriod, 921, 3, true},
      {kYear, 924, 5, true},     {kPostText, 1239, 17, true},
  };
  Convert(direction, sql_row, kSqlLength, full_row, kFullLength, kNotCarried, kMoves, kAllocUsed,
          929, kAllocAmount2, 991);
}

void slcash_conv(int direction, char* sql_row, char* full_row) {
  using namespace slcash;
  // The same shift of 558 applies, for example 1489 - 558 = 931. The last text ends at 1249 + 17 =
  // 1266, which is the full length 1952 less 558 and less the 128-byte tail.
  static const std::vector<Move> kMoves = {
      {kCode3, 909, 4, true},   {kEffDate, 913, 9, true}, {kPeriod, 922, 3, true},
      {kYear, 925, 5, true},    {kChar2, 930, 1, false},  {kAmount, 931, 8, false},
      {kPostText, 1249, 17, true},
  };
  Convert(direction, sql_row, kSqlLength, full_row, kFullLength, kNotCarried, kMoves, kAllocUsed,
          939, kAllocAmount2, 1001);
}

// ---- plcash.m wrappers

void plcash_sql_read(int h, char* key, int lock, char* row) {
  PlRead(h, fw::kReadDirect, key, 1, lock, row);
}
void plcash_sql_read_next(int h, char* key, int lock, char* row) {
  PlRead(h, fw::kReadNext, key, 1, lock, row);
}
void plcash_sql_read_prev(int h, char* key, int lock, char* row) {
  PlRead(h, fw::kReadPrevious, key, 1, lock, row);
}
void plcash_sql_read_first(int h, char* key, int lock, char* row) {
  PlRead(h, fw::kReadFirst, key, 1, lock, row);
}
void plcash_sql_read_last(int h, char* key, int lock, char* row) {
  PlRead(h, fw::kReadLast, key, 1, lock, row);
}
void plcash_sql_read_ix(int h, char* key, int ix, int lock, char* row) {
  PlRead(h, fw::kReadDirect, key, ix, lock, row);
}
void plcash_sql_read_next_ix(int h, char* key, int ix, int lock, char* row) {
  PlRead(h, fw::kReadNext, key, ix, lock, row);
}
void plcash_sql_read_prev_ix(int h, char* key, int ix, int lock, char* row) {
  PlRead(h, fw::kReadPrevious, key, ix, lock, row);
}
void plcash_sql_read_first_ix(int h, char* key, int ix, int lock, char* row) {
  PlRead(h, fw::kReadFirst, key, ix, lock, row);
}
void plcash_sql_read_last_ix(int h, char* key, int ix, int lock, char* row) {
  PlRead(h, fw::kReadLast, key, ix, lock, row);
}
void plcash_sql_readx(int h, char* key, int lock, char* row, void* x) {
  PlReadx(h, 'D', key, 1, lock, row, x);
}
void plcash_sql_readx_next(int h, char* key, int lock, char* row, void* x) {
  PlReadx(h, 'N', key, 1, lock, row, x);
}
void plcash_sql_readx_ix(int h, char* key, int ix, int lock, char* row, void* x) {
  PlReadx(h, 'D', key, ix, lock, row, x);
}
void plcash_sql_readx_next_ix(int h, char* key, int ix, int lock, char* row, void* x) {
  PlReadx(h, 'N', key, ix, lock, row, x);
}

// Scans by slot 0 with no handle (-1), the reverse of the by-handle wrappers. For a table other
// than plcash.m, `x` is not touched, but the row still goes through plcash_conv and so must have
// the same layout.
void plcash_sql_scan_next(int table, char* key, char* row, void* x) {
  char buffer[plcash::kSqlLength];
  char* target = Sql() ? buffer : row;
  int ok;
  if (table == plcash::kTable) {
    ok = file_readx(plcash::kTable, 0, -1, 'N', 1, key, 0, target, x, -1, 0, 0);
  } else {
    ok = file_read(table, 0, 'N', 1, key, 0, target, -1);
  }
  if (ok && Sql()) {
    int status = *fw::Geterrcode();
    plcash_conv(0, buffer, row);
    *fw::Geterrcode() = status;
  }
}

void plcash_sql_write(int h, const char* row) {
  char buffer[plcash::kSqlLength];
  int length = 0;
  const char* out = PlOut(row, buffer, &length);
  AWrite(h, out, length, 1);
}
void plcash_sql_write_0(int h, const char* row) {
  char buffer[plcash::kSqlLength];
  int length = 0;
  const char* out = PlOut(row, buffer, &length);
  AWrite(h, out, length, 0);
}
void plcash_sql_writex(int h, const char* row, const void* x) {
  char buffer[plcash::kSqlLength];
  file_select_ext(plcash::kTable, -1, 0);
  int length = 0;
  const char* out = PlOut(row, buffer, &length);
  file_writex(plcash::kTable, -1, h, out, x, 1, length, plcash::kExtLength);
}
void plcash_sql_rewrite(int h, const char* row) {
  char buffer[plcash::kSqlLength];
  int length = 0;
  const char* out = PlOut(row, buffer, &length);
  ARewrite(h, out, length, 1);
}
void plcash_sql_rewritex(int h, const char* row, const void* x) {
  char buffer[plcash::kSqlLength];
  file_select_ext(plcash::kTable, -1, 0);
  int length = 0;
  const char* out = PlOut(row, buffer, &length);
  file_rewritex(plcash::kTable, -1, h, out, x, nullptr, length, plcash::kExtLength);
}

// ---- slcash.m wrappers

void slcash_sql_readx(int h, char* key, int lock, char* row, void* x, int refund) {
  SlRead(h, 'D', 1, key, lock, row, x, refund, SlSet::kFull);
}
void slcash_sql_readx_next(int h, char* key, int lock, char* row, void* x, int refund) {
  SlRead(h, 'N', 1, key, lock, row, x, refund, SlSet::kFull);
}
void slcash_sql_readx_prev(int h, char* key, int lock, char* row, void* x) {
  SlRead(h, 'P', 1, key, lock, row, x, 0, SlSet::kBasic);
}
void slcash_sql_readx_first(int h, char* key, int lock, char* row, void* x) {
  SlRead(h, 'F', 1, key, lock, row, x, 0, SlSet::kBasic);
}
void slcash_sql_readx_last(int h, char* key, int lock, char* row, void* x) {
  SlRead(h, 'L', 1, key, lock, row, x, 0, SlSet::kBasic);
}
void slcash_sql_readx_ix(int h, char* key, int ix, int lock, char* row, void* x, int refund) {
  // The indexed reads use kWrite, so unlike the reads by key 1 they do not select table 882.
  SlRead(h, 'D', ix, key, lock, row, x, refund, SlSet::kWrite);
}
void slcash_sql_readx_next_ix(int h, char* key, int ix, int lock, char* row, void* x, int refund) {
  SlRead(h, 'N', ix, key, lock, row, x, refund, SlSet::kWrite);
}
void slcash_sql_readx_prev_ix(int h, char* key, int ix, int lock, char* row, void* x) {
  SlRead(h, 'P', ix, key, lock, row, x, 0, SlSet::kBasic);
}
void slcash_sql_readx_first_ix(int h, char* key, int ix, int lock, char* row, void* x) {
  SlRead(h, 'F', ix, key, lock, row, x, 0, SlSet::kBasic);
}
void slcash_sql_readx_last_ix(int h, char* key, int ix, int lock, char* row, void* x) {
  SlRead(h, 'L', ix, key, lock, row, x, 0, SlSet::kBasic);
}

void slcash_sql_scan_next(char* key, char* row, void* x, int refund) {
  std::vector<char> buffer(static_cast<size_t>(slcash::kSqlLength));
  char* target = Sql() ? buffer.data() : row;
  // Refund rows share the sales-ledger layout, so the same buffer size and converter serve both
  // tables. There is no plain path for a null `x` here.
  if (file_readx(SlTable(refund), 0, -1, 'N', 1, key, 0, target, x, -1, 0, 0) && Sql()) {
    int status = *fw::Geterrcode();
    slcash_conv(0, buffer.data(), row);
    *fw::Geterrcode() = status;
  }
}

void slcash_sql_writex(int h, const char* row, const void* x, int refund) {
  char buffer[slcash::kSqlLength];
  const char* out = SlOut(row, buffer);
  if (x != nullptr) {
    SlSelect(SlSet::kWrite, refund);
    file_writex(SlTable(refund), -1, h, out, x, 1, slcash_stored_length(), SlXSize(refund));
  } else {
    AWrite(h, out, slcash_stored_length(), 1);
  }
  // The mirror gets the full row, not `out`: the header takes fields from offsets up to 1807,
  // beyond the end of a 1266-byte SQL row. `refund` matters here even when `x` is null.
  SlMirror(row, refund);
}

void slcash_sql_writex_0(int h, const char* row, const void* x) {
  char buffer[slcash::kSqlLength];
  const char* out = SlOut(row, buffer);
  if (x != nullptr) {
    // This insert selects only the kBasic tables, so 902, 990 and 1158 are not among them.
    SlSelect(SlSet::kBasic, 0);
    file_writex(slcash::kTable, -1, h, out, x, 0, slcash_stored_length(), slcash::kExtLength);
  } else {
    AWrite(h, out, slcash_stored_length(), 0);
  }
}

void slcash_sql_rewritex(int h, const char* row, const void* x, int refund) {
  char buffer[slcash::kSqlLength];
  const char* out = SlOut(row, buffer);
  if (x != nullptr) {
    SlSelect(SlSet::kFull, refund);
    file_rewritex(SlTable(refund), -1, h, out, x, nullptr, slcash_stored_length(),
                  SlXSize(refund));
  } else {
    ARewrite(h, out, slcash_stored_length(), 1);
  }
  // Rewriting a document's first row refreshes its header; rewriting its other rows leaves the
  // header alone.
  SlMirror(row, refund);
}

// ---- Cash headers

void slcashh_build(const char* row, char* header) {
  std::memset(header, '0', slcashh::kLength);
  size_t key = strnlen(row, 24);
  std::memcpy(header, row, key);
  // A key shorter than 24 characters is padded with zero bytes, otherwise the "0" characters of
  // the fill would read as part of it.
  if (key < 24) std::memset(header + key, 0, 24 - key);
  struct Field {
    int to;
    int from;
    int width;
    bool text;
  };
  // The fields adjoin from offset 25 to 252 + 17 = 269, the header length, except for bytes 125 to
  // 132, which keep their "0" characters. The row's double at 130 and its allocation slots are not
  // carried.
  static const Field kFields[] = {
      {25, 30, 10, true},      {35, 40, 4, true},       {39, 44, 34, true},
      {73, 78, 10, true},      {83, 88, 4, true},       {87, 92, 12, true},
      {99, 104, 2, true},      {101, 106, 8, false},    {109, 114, 8, false},
      {117, 122, 8, false},    {133, 138, 8, false},    {141, 146, 8, false},
      {149, 154, 8, false},    {157, 844, 2, true},     {159, 846, 11, true},
      {170, 857, 11, true},    {181, 868, 11, true},    {192, 879, 11, true},
      {203, 890, 9, true},     {212, 899, 9, true},     {221, 908, 1, false},
      {222, 1467, 4, true},    {226, 1471, 9, true},    {235, 1480, 3, true},
      {238, 1483, 5, true},    {243, 1488, 1, false},   {244, 1489, 8, false},
      {252, 1807, 17, true},
  };
  for (const Field& f : kFields) {
    if (f.text) {
      // A short text leaves fill behind its terminator: "AB" in a four-byte field becomes A, B, a
      // zero byte and "0".
      CopyText(header + f.to, row + f.from, f.width);
    } else {
      std::memcpy(header + f.to, row + f.from, static_cast<size_t>(f.width));
    }
  }
}

void slcashh_mirror(const char* row) {
  // The switch is tested here as well as in SlMirror because this function can also be called
  // directly.
  if (!using_da0848_raw() || !FirstRowOfDocument(row)) return;
  char header[slcashh::kLength];
  slcashh_build(row, header);
  int handle = file_handle(slcashh::kTable, 2);
  if (handle < 0) return;
  char key[slcashh::kLength + 1];
  std::memcpy(key, header, 24);
  // Byte 24 of the header holds a "0" from the fill, not a terminator, so the key must be cut off
  // in a buffer of its own.
  key[24] = '\0';
  char scratch[slcashh::kLength];
  // The row read is discarded. The read shows whether the header exists and positions the handle
  // for ARewrite, which takes no key.
  ARead(handle, fw::kReadDirect, key, 1, 1, scratch, slcashh::kLength);
  if (*fw::Geterrcode() >= 0) {
    ARewrite(handle, header, slcashh::kLength, 1);
  } else {
    AWrite(handle, header, slcashh::kLength, 1);
  }
}

void slcashh_delete(const char* row) {
  if (!using_da0848_raw() || !FirstRowOfDocument(row)) return;
  int handle = file_handle(slcashh::kTable, 2);
  if (handle < 0) return;
  char key[32];
  std::memcpy(key, row, 24);
  key[24] = '\0';
  char scratch[slcashh::kLength];
  // AErase takes no key either, so it runs only after the read has found the header. The error
  // cell is not restored here; a caller that still needs its earlier status must save it.
  if (ARead(handle, fw::kReadDirect, key, 1, 1, scratch, slcashh::kLength) >= 0) AErase(handle);
}

}  // namespace tp
