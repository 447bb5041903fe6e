/*
 * Moves whole stock audit records between callers and the database, whether they lie in one table
 * or are cut across two. st_audit_op refuses unknown operation codes, then hands the call to
 * Single or Split by a layout flag that st_audit_converted caches. Split cuts the record before a
 * write and joins the halves after a read, so callers see no difference. Results travel in the
 * framework's shared error cell, so each status must be read before another table call replaces
 * it. The handle passed in must have been opened by st_audit_open under the same layout.
 */
#include "salesdocs/stock_audit.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// -1 until read in this run; then 1 (split layout) or 0.
int g_converted = -1;

// Marks the layout as unread. st_audit_converted registers it as a finish handler, so the key is
// read afresh after the run ends.
void ForgetLayout() { g_converted = -1; }

// Reads the shared error cell, which holds the outcome of the latest table call only.
int Status() { return *fw::Geterrcode(); }

// The record key of a header (or record): its NUL-terminated text, at most
// 11 characters, zero-filled to the key width.
void RecordKey(const char* header, char* key) {
  // Zeroing first matters because the whole fixed-width key is compared and stored. At most 11 of
  // the 12 bytes are then copied, so the last stays NUL: "A12" becomes three characters and nine
  // zero bytes.
  std::memset(key, 0, kStockAuditKey);
  std::memcpy(key, header, strnlen(header, kStockAuditKey - 1));
}

// Callers pass only the handle of the first table, so the second one is looked up here whenever it
// is needed.
int SecondHandle() { return file_handle(kStockAuditSecondTable, 2); }

// Reads the second half of the record whose header is `header` through
// slot 2 of stkauds.m.
int ReadSecond(const char* header, int lock, char* second) {
  char key[kStockAuditKey];
  RecordKey(header, key);
  return ARead(SecondHandle(), 1, key, 1, lock, second, kStockAuditSecond);
}

// A split read: the header by `read_header`, then the second half; the
// caller's record and extension buffer are filled only when both are found.
template <typename ReadHeader>
int SplitRead(ReadHeader read_header, int lock, char* record, void* extension) {
  // The header and extension rows go into local buffers first, so a failure in either half leaves
  // the caller's memory as it was.
  char header[kStockAuditHeader];
  char extension_rows[kStockAuditExtension];
  if (read_header(header, extension != nullptr ? extension_rows : nullptr) < 0) return Status();
  char second[kStockAuditSecond];
  const int status = ReadSecond(header, lock, second);
  // The second read's status decides the result. Its -4 is turned into -2, the status callers know
  // as a missing record, and other failures pass through unchanged.
  if (status < 0) {
    // A header without its second half is no record.
    *fw::Geterrcode() = status == -4 ? -2 : status;
    return Status();
  }
  st_audit_join(record, header, second);
  if (extension != nullptr) std::memcpy(extension, extension_rows, kStockAuditExtension);
  *fw::Geterrcode() = status;
  return status;
}

// Rewrites the second half under the record's key, writing it when missing.
int RewriteSecond(const char* second) {
  char key[kStockAuditKey];
  RecordKey(second, key);
  const int handle = SecondHandle();
  // This read has no buffer and length 0: it only finds the row and locks it, so that the rewrite
  // below has a current row to act on.
  if (ARead(handle, 1, key, 1, 1, nullptr, 0) < 0) {
    // Only -2 (missing) leads on to a write. Another failure, such as one in getting the lock,
    // must not be answered by adding a row.
    if (Status() != -2) return Status();
    return AWrite(handle, second, kStockAuditSecond, 1);
  }
  return ARewrite(handle, second, kStockAuditSecond, 1);
}

// Deletes the second half under the record's key, when it exists.
int EraseSecond(const char* key_text) {
  char key[kStockAuditKey];
  RecordKey(key_text, key);
  const int handle = SecondHandle();
  // AErase takes no key and removes the row found here, so this locked read has to come first.
  if (ARead(handle, 1, key, 1, 1, nullptr, 0) < 0) return Status();
  return AErase(handle);
}

// Return values of the table calls are ignored in the switch; the one result is the error cell,
// read after it. The extension operations call file_select_ext just before their table call.
int Single(int operation, int handle, char* key, int lock, char* record, void* extension) {
  const int t = kStockAuditTable;
  switch (operation) {
    case kStockAuditWriteX:
      file_select_ext(t, -1, 0);
      file_writex(t, -1, handle, record, extension, 1, kStockAuditRecord, kStockAuditExtension);
      break;
    case kStockAuditWrite:
      AWrite(handle, record, kStockAuditRecord, 1);
      break;
    case kStockAuditReadX:
    case kStockAuditNextX:
    case kStockAuditPreviousX: {
      // The mode letter is 'D' by key, 'N' next and 'P' previous, so operation 6
      // (kStockAuditNextX) reads with 'N'.
      const char mode = operation == kStockAuditReadX   ? 'D'
                        : operation == kStockAuditNextX ? 'N'
                                                        : 'P';
      file_select_ext(t, -1, 0);
      file_readx(t, -1, handle, mode, 1, key, lock, record, extension, 0, kStockAuditRecord,
                 kStockAuditExtension);
      break;
    }
    case kStockAuditRead:
    case kStockAuditNext:
      ARead(handle, operation == kStockAuditRead ? 1 : 2, key, 1, lock, record, kStockAuditRecord);
      break;
    case kStockAuditRewrite:
      ARewrite(handle, record, kStockAuditRecord, 1);
      break;
    case kStockAuditRewriteX:
      file_select_ext(t, -1, 0);
      file_rewritex(t, -1, handle, record, extension, nullptr, kStockAuditRecord,
                    kStockAuditExtension);
      break;
    case kStockAuditDeleteX:
      file_select_ext(t, 518, 0);
      file_erasex(t, -1, handle, key, 1);
      break;
  }
  return Status();
}

// Takes the same operation codes as Single, but `handle` is that of the header table and the
// lengths are those of the halves.
int Split(int operation, int handle, char* key, int lock, char* record, void* extension) {
  const int t = kStockAuditHeaderTable;
  char header[kStockAuditHeader];
  char second[kStockAuditSecond];
  switch (operation) {
    case kStockAuditWriteX:
    case kStockAuditWrite:
      // Both halves are cut from the record before anything is written, and the second one
      // receives its copy of the key here.
      st_audit_split(record, header, second);
      if (operation == kStockAuditWriteX) {
        file_select_ext(t, -1, 0);
        file_writex(t, -1, handle, header, extension, 1, kStockAuditHeader, kStockAuditExtension);
      } else {
        AWrite(handle, header, kStockAuditHeader, 1);
      }
      // A header the table refused ends the operation with its status: the
      // second half alone would be a record nobody can read, reported as
      // written.
      if (Status() < 0) return Status();
      return AWrite(SecondHandle(), second, kStockAuditSecond, 1);
    case kStockAuditReadX:
    case kStockAuditNextX:
    case kStockAuditPreviousX: {
      const char mode = operation == kStockAuditReadX   ? 'D'
                        : operation == kStockAuditNextX ? 'N'
                                                        : 'P';
      // The lambda reads just the header row, into the buffers SplitRead supplies; `x` is null
      // when the caller gave no extension buffer.
      return SplitRead(
          [&](char* row, void* x) {
            file_select_ext(t, -1, 0);
            file_readx(t, -1, handle, mode, 1, key, lock, row, x, 0, kStockAuditHeader,
                       kStockAuditExtension);
            return Status();
          },
          lock, record, extension);
    }
    case kStockAuditRead:
    case kStockAuditNext:
      // Passing null for the extension keeps plain reads from touching the caller's extension
      // buffer.
      return SplitRead(
          [&](char* row, void*) {
            return ARead(handle, operation == kStockAuditRead ? 1 : 2, key, 1, lock, row,
                         kStockAuditHeader);
          },
          lock, record, nullptr);
    case kStockAuditRewrite:
    case kStockAuditRewriteX:
      st_audit_split(record, header, second);
      if (operation == kStockAuditRewriteX) {
        file_select_ext(t, -1, 0);
        file_rewritex(t, -1, handle, header, extension, nullptr, kStockAuditHeader,
                      kStockAuditExtension);
      } else {
        ARewrite(handle, header, kStockAuditHeader, 1);
      }
      if (Status() < 0) return Status();
      // `second` starts with the key that st_audit_split put there, and RewriteSecond finds the
      // row by it.
      return RewriteSecond(second);
    case kStockAuditDeleteX:
      file_select_ext(t, 518, 0);
      file_erasex(t, -1, handle, key, 1);
      // The second half is removed only after the header's delete succeeded, and by the same key
      // text.
      if (Status() < 0) return Status();
      return EraseSecond(key);
  }
  return Status();
}

// Creates the split table `file` (dictionary `dictname`, `length` bytes) in
// `directory` unless it exists. 0 or a negative status.
int EnsureTable(const std::string& directory, const char* file, const char* dictname, int length) {
  const std::string path = directory + file;
  // Opening is just a test for existence, so the handle is closed at once. A table that cannot be
  // opened goes on to creation, whose status then decides.
  const int handle = fw::dbi_open(path.c_str(), 1);
  if (handle >= 0) {
    fw::dbi_close(handle);
    return 0;
  }
  return fw::dbi_gencreate(path.c_str(), dictname, length);
}

}  // namespace

int st_audit_converted() {
  if (g_converted < 0) {
    // Reading a system key can change the error cell. Saving it lets st_audit_op ask for the
    // layout without losing a status its caller has yet to read.
    const int saved = *fw::Geterrcode();
    g_converted = std::strcmp(syskey_val("STAUDITNT", "10"), "CONVERTED") == 0 ? 1 : 0;
    fw::onfinish(1, ForgetLayout);
    *fw::Geterrcode() = saved;
  }
  return g_converted;
}

int st_audit_open(const char* directory, int open_mode) {
  std::string path = directory != nullptr ? directory : "";
  // Adds the slash only when needed; a null or empty directory leaves the bare table name.
  if (!path.empty() && path.back() != '/') path += '/';
  path += st_audit_converted() ? "stkaudhm" : "stkaudm";
  return AOpen(path.c_str(), nullptr, open_mode, nullptr, open_mode == 2 ? 0 : 1, 0);
}

int st_audit_op(int operation, int handle, char* key, int lock, char* record, void* extension) {
  // The test relies on the operation codes running without gaps from kStockAuditWriteX (1) to
  // kStockAuditDeleteX (10).
  if (operation < kStockAuditWriteX || operation > kStockAuditDeleteX) {
    fw::aborterr(fw::fmsg("invalid_audit_type", nullptr));
  }
  return st_audit_converted() ? Split(operation, handle, key, lock, record, extension)
                              : Single(operation, handle, key, lock, record, extension);
}

void st_audit_join(char* record, const char* header, const char* second) {
  std::memcpy(record, header, kStockAuditHeader);
  // Skips the 12 key bytes, which the header already holds. The lengths must agree: 2914 - 1902 =
  // 1012 = 1024 - 12.
  std::memcpy(record + kStockAuditHeader, second + kStockAuditKey,
              kStockAuditRecord - kStockAuditHeader);
}

void st_audit_split(const char* record, char* header, char* second) {
  std::memcpy(header, record, kStockAuditHeader);
  std::memset(second, 0, kStockAuditSecond);
  RecordKey(header, second);
  std::memcpy(second + kStockAuditKey, record + kStockAuditHeader,
              kStockAuditRecord - kStockAuditHeader);
}

int st_audit_convert(const char* directory) {
  // Asks the key itself, not the cached flag of st_audit_converted.
  if (std::strcmp(syskey_val("STAUDITNT", "10"), "CONVERTED") == 0) return 0;
  std::string dir = directory != nullptr ? directory : "";
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // Both tables must exist before the key is set, because the key makes st_audit_open choose them.
  // A failed creation returns here with the key unchanged.
  int status = EnsureTable(dir, "stkaudh.m", "st_audit_trail_h", kStockAuditHeader);
  if (status < 0) return *fw::Geterrcode() = status;
  status = EnsureTable(dir, "stkauds.m", "st_audit_trail_s", kStockAuditSecond);
  if (status < 0) return *fw::Geterrcode() = status;
  // The switch: the key's row in the system-key table, rewritten when the
  // key exists with another value, written otherwise.
  const int sysdir = fw::dbi_open("sysdir.m", 1);
  if (sysdir < 0) return *fw::Geterrcode() = sysdir;
  char* row = fw::Getsyrec();
  char name[13];
  std::snprintf(name, sizeof name, "%-12.12s", "STAUDITNT");
  const bool exists = fw::dbi_read(sysdir, 1, name, 1, 1, row, 96) != 0;
  // Whatever the read brought in is cleared, so an existing row is rebuilt whole, as a new one is.
  std::memset(row, 0, 96);
  std::snprintf(row, 13, "%-10.10s", "STAUDITNT");
  std::snprintf(row + 12, 32, "%-30.30s", "CONVERTED");
  // The text starts at byte 44 and takes 50 characters and a NUL, ending at byte 94 within the
  // 96-byte row.
  std::snprintf(row + 44, 51, "%-50.50s", fw::fmsg("audit_key_desc", nullptr));
  if (exists) {
    fw::dbi_rewrt(sysdir, row, 96);
  } else {
    fw::dbi_write(sysdir, row, 96);
  }
  // The status is taken before the close, which could overwrite the error cell, and is put back
  // afterwards.
  status = *fw::Geterrcode();
  fw::dbi_close(sysdir);
  *fw::Geterrcode() = status;
  return status < 0 ? status : 0;
}

}  // namespace tp
