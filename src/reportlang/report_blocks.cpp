/*
 * Stores a report's text as a chain of numbered fixed-size rows under one blank-padded name, and
 * reads it back as a byte stream. block_open prepares row 0; writing then fills the row buffer
 * through block_putc, which hands each full row to flush, and block_close writes the last one.
 * Reading pulls rows in through load as block_getc runs out of bytes. Both directions share the
 * buffer, position and row number in ReportBlock, so a block is opened either for reading or for
 * writing. Row numbers run from 0 without gaps, and the first one that cannot be read ends the
 * text.
 */
#include "reportlang/report_blocks.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "framework/db.h"
#include "framework/globals.h"

namespace tp::rsl {

namespace {

// Row layout: bytes 0-19 name, 20-23 row number, 24 a zero byte, 25-536 data, so 25 + 512 = 537.
constexpr int kRowLength = 537;
constexpr int kNameLength = 20;
constexpr int kDataOffset = 25;
constexpr int kDataLength = 512;
// The sequence number is stored in 4 characters.
constexpr int kMaxRows = 10000;
constexpr const char* kDictName = "rw_block";
// The scrambling of -x: each byte shifted by a digit of the key chosen by
// its place, plus an offset.
constexpr int kScrambleKey[3] = {2, 7, 1};
constexpr int kScrambleOffset = 13;

}  // namespace

struct ReportBlock {
  std::string path;
  std::string name;  // blank-padded to 20
  char row[kRowLength] = {};
  int pos = 0;    // next byte of the current row's data
  // While writing, this is also the offset of the next byte to store. It stays below 512 between
  // successful block_putc calls, because a full row is flushed at once.
  int fill = 0;   // bytes of data in the current row
  int rowno = 0;  // the current row's number
  int handle = -1;
  bool fresh = false;
  bool scrambled = false;
  bool read_only = false;
  bool end = false;
  bool loaded = false;  // reading: the current row has been read
};

namespace {

std::string table_path(const char* table) {
  std::string t = table ? table : "";
  if (!t.empty() && t[0] == '/') return t;
  return std::string(fw::Get_mdpath()) + "/" + t;
}

// The report name as keyed; false when it is longer than its 20 characters
// (cut, it would name another report).
bool padded_name(const char* report, std::string* out) {
  std::string n = report ? report : "";
  if (n.size() > kNameLength) return false;
  n.append(kNameLength - n.size(), ' ');
  *out = n;
  return true;
}

// Rows are found again by these exact 24 characters, so this format and the one in key_of must
// stay the same. Row 7 is keyed as three blanks and "7".
void set_key(ReportBlock* b, int rowno) {
  std::memcpy(b->row, b->name.data(), kNameLength);
  char seq[8];
  std::snprintf(seq, sizeof seq, "%4d", rowno);
  std::memcpy(b->row + kNameLength, seq, 4);
  b->row[24] = '\0';
}

std::string key_of(ReportBlock* b, int rowno) {
  char seq[8];
  std::snprintf(seq, sizeof seq, "%4d", rowno);
  return b->name + seq;
}

// Works on the whole data area, zero padding included, so padding must be added before scrambling
// and stripped after unscrambling. The shifts repeat as 15, 20, 14: byte 250 at place 0 becomes
// 265 & 0xff = 9, and 9 - 15 = -6 & 0xff gives 250 back.
void scramble(char* data, bool forward) {
  for (int i = 0; i < kDataLength; ++i) {
    int shift = kScrambleKey[i % 3] + kScrambleOffset;
    auto c = static_cast<unsigned char>(data[i]);
    data[i] = static_cast<char>(forward ? (c + shift) & 0xff : (c - shift) & 0xff);
  }
}

// Reads row `rowno` of the report into `out`; 1 when read.
int read_row(ReportBlock* b, int rowno, int lock, char* out) {
  std::string key = key_of(b, rowno);
  return fw::dbi_read(b->handle, 1, key.data(), 1, lock, out, kRowLength);
}

// Writes the current row under rowno but leaves rowno and fill to the caller. Row 0 is rewritten
// because block_open has already made sure it exists; later rows are new and are inserted.
bool flush(ReportBlock* b) {
  if (b->read_only) return true;
  if (b->rowno >= kMaxRows) return false;
  // Clears what the previous row left behind the new text; load finds the text's length by its
  // trailing zeros.
  std::memset(b->row + kDataOffset + b->fill, 0, static_cast<size_t>(kDataLength - b->fill));
  char data[kDataLength];
  // The plain text is kept aside and put back after the write, since scrambling happens in the row
  // buffer itself.
  std::memcpy(data, b->row + kDataOffset, kDataLength);
  set_key(b, b->rowno);
  if (b->scrambled) scramble(b->row + kDataOffset, true);
  bool ok;
  if (b->rowno == 0) {
    // Read into a separate buffer, so that the stored row does not overwrite the pending text in
    // b->row.
    char old[kRowLength];
    ok = read_row(b, 0, 1, old) == 1 && fw::dbi_rewrt(b->handle, b->row, kRowLength) == 1;
  } else {
    ok = fw::dbi_write(b->handle, b->row, kRowLength) == 1;
  }
  std::memcpy(b->row + kDataOffset, data, kDataLength);
  return ok;
}

// Loads the current row for reading: false at the end of the text.
bool load(ReportBlock* b) {
  char row[kRowLength];
  // A row counts only if it carries this report's padded name.
  if (read_row(b, b->rowno, 0, row) != 1 || std::memcmp(row, b->name.data(), kNameLength) != 0)
    return false;
  std::memcpy(b->row, row, kRowLength);
  if (b->scrambled) scramble(b->row + kDataOffset, false);
  // The length is not stored: trailing zeros are taken as padding. A row with nothing else in it
  // gives 0 and ends the text, as happens after a text of exactly 512 bytes, where closing adds an
  // empty row 1.
  int n = kDataLength;
  while (n > 0 && b->row[kDataOffset + n - 1] == '\0') --n;
  b->fill = n;
  b->pos = 0;
  b->loaded = true;
  return n > 0;
}

}  // namespace

ReportBlock* block_open(const char* table, const char* report, bool read_only, bool scrambled) {
  auto b = std::make_unique<ReportBlock>();
  b->path = table_path(table);
  if (!padded_name(report, &b->name)) return nullptr;
  b->scrambled = scrambled;
  b->read_only = read_only;
  int mode = read_only ? fw::kOpenRead : fw::kOpenUpdate;
  b->handle = fw::dbi_genopen(b->path.c_str(), kDictName, mode);
  // A failed open is answered by creating the table and opening once more, in read mode too; the
  // read of row 0 below then decides whether there is a report.
  if (b->handle < 0) {
    if (fw::dbi_gencreate(b->path.c_str(), kDictName, kRowLength) < 0) return nullptr;
    b->handle = fw::dbi_genopen(b->path.c_str(), kDictName, mode);
    if (b->handle < 0) return nullptr;
  }
  char row[kRowLength];
  int got = read_row(b.get(), 0, read_only ? 0 : 1, row);
  // Fetched right after the read, before another database call can change it. For update, a
  // missing row 0 is no error but means a new report; a locked one is refused.
  int status = *fw::Geterrcode();
  if (!got && (status == fw::kStatusRowLocked || read_only)) {
    fw::dbi_close(b->handle);
    return nullptr;
  }
  if (read_only) return b.release();
  if (got) {
    // An existing report: its further rows go, row 0 is emptied.
    for (int n = 1;; ++n) {
      char r[kRowLength];
      // dbi_erase is given only the handle, so the read just before it selects the row to go.
      if (read_row(b.get(), n, 1, r) != 1) break;
      fw::dbi_erase(b->handle);
    }
    b->fill = 0;
    b->rowno = 0;
    if (!flush(b.get())) {
      fw::dbi_close(b->handle);
      return nullptr;
    }
  } else {
    b->fresh = true;
    std::memset(b->row, 0, kRowLength);
    set_key(b.get(), 0);
    if (fw::dbi_write(b->handle, b->row, kRowLength) != 1) {
      fw::dbi_close(b->handle);
      return nullptr;
    }
  }
  // Both update paths end with a locking read of row 0; block_close gives the lock back with
  // dbi_unlock.
  if (read_row(b.get(), 0, 1, row) != 1) {
    fw::dbi_close(b->handle);
    return nullptr;
  }
  b->fill = 0;
  return b.release();
}

void block_close(ReportBlock* block) {
  std::unique_ptr<ReportBlock> b(block);
  if (!b) return;
  // For update the last row is written even when it holds no bytes.
  if (!b->read_only) flush(b.get());
  fw::dbi_unlock(b->handle);
  fw::dbi_close(b->handle);
}

int block_putc(int c, ReportBlock* b) {
  if (!b || b->read_only) return -1;
  // A text past the last row number is refused, not wrapped onto row 0.
  if (b->rowno >= kMaxRows) return -1;
  b->row[kDataOffset + b->fill++] = static_cast<char>(c);
  if (b->fill == kDataLength) {
    if (!flush(b)) return -1;
    ++b->rowno;
    b->fill = 0;
  }
  // Masked so that byte 255 returns 255 and cannot be mistaken for the -1 of a failure.
  return c & 0xff;
}

size_t block_write(const void* data, size_t size, size_t count, ReportBlock* b) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size * count; ++i)
    if (block_putc(p[i], b) < 0) return 0;
  return count;
}

// The loaded flag tells the first call, which must read row 0, from a used-up row, after which
// rowno moves on. Once the end is reached it stays so, and no further row is read.
int block_getc(ReportBlock* b) {
  if (!b || b->end) return -1;
  while (!b->loaded || b->pos >= b->fill) {
    if (b->loaded) {
      ++b->rowno;
      b->loaded = false;
    }
    if (!load(b)) {
      b->end = true;
      return -1;
    }
  }
  return static_cast<unsigned char>(b->row[kDataOffset + b->pos++]);
}

// Bytes of an incomplete last item are consumed but not counted: 10 bytes left with size 4 return
// 2.
size_t block_read(void* buffer, size_t size, size_t count, ReportBlock* b) {
  if (size == 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t n = 0;
  for (; n < size * count; ++n) {
    int c = block_getc(b);
    if (c < 0) break;
    out[n] = static_cast<unsigned char>(c);
  }
  return n / size;
}

int block_delete(const char* table, const char* report) {
  // A local block serves only to carry the name and handle that read_row needs.
  ReportBlock b;
  b.path = table_path(table);
  // A name too long to be stored cannot belong to any report, so it is answered as missing.
  if (!padded_name(report, &b.name)) return fw::kStatusMissing;
  b.handle = fw::dbi_genopen(b.path.c_str(), kDictName, fw::kOpenUpdate);
  if (b.handle < 0) return b.handle;
  char row[kRowLength];
  if (read_row(&b, 0, 1, row) != 1) {
    int status = *fw::Geterrcode();
    fw::dbi_close(b.handle);
    return status;
  }
  fw::dbi_erase(b.handle);
  for (int n = 1; read_row(&b, n, 1, row) == 1; ++n) fw::dbi_erase(b.handle);
  fw::dbi_close(b.handle);
  return 0;
}

}  // namespace tp::rsl
