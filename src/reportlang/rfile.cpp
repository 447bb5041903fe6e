/*
 * Keeps record values as fixed-length byte strings in a temporary file and sorts them there.
 * Records are appended with rf_write_next, then rf_sort or rf_rewind positions the file, and
 * rf_read_next is called until rf_eof. Sorting first orders runs that fit in memory, then merges
 * them pairwise back and forth between two halves of the file. The layout is shared knowledge of
 * kind_length, flatten, unflatten, compare_key and s_offset, which must change together. Currency
 * and unit codes are stored as indexes into a table of the thread, so a file has meaning only to
 * the thread that wrote it.
 */
#include "reportlang/rfile.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/files.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "reportlang/convert.h"
#include "reportlang/money.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/tree.h"
#include "reportlang/values.h"

namespace tp::rsl {

namespace {

// Bytes sorted in memory at a time: records of 100 bytes give runs of 327.
constexpr long kRunArea = 32768;
constexpr int kSignalPaths = 64;
// Room for any path the system can open (company paths of 4,000 characters
// and the sort file's name), since the handler can use no other storage.
constexpr int kSignalPathLength = fw::kMaxPath + 1;

[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/exec/rfile)", routine);
}

// The thread's open files (the newest last).
thread_local std::vector<std::unique_ptr<RecordFile>> t_files;
// The signal handlers are looked at once per thread, at its first rf_open.
thread_local bool t_registered = false;

// Paths of the open files for the interrupt handler (fixed storage, so the
// handler calls nothing but unlink).
char g_signal_paths[kSignalPaths][kSignalPathLength];

// An empty first character marks a free slot. When all slots are taken the path is not entered,
// and the file is then deleted only by rf_close or the exit routine.
void signal_add(const std::string& path) {
  if (path.size() >= static_cast<size_t>(kSignalPathLength)) return;  // no system path is longer
  for (auto& slot : g_signal_paths) {
    if (slot[0] == '\0') {
      std::memcpy(slot, path.c_str(), path.size() + 1);
      return;
    }
  }
}

void signal_remove(const std::string& path) {
  for (auto& slot : g_signal_paths)
    if (path == slot) slot[0] = '\0';
}

// The run's code references: interned codes as 32-bit indexes (0: none).
thread_local std::vector<const char*> t_codes;
// Keyed by the pointer, not the text: equal codes share an index because interning gives them one
// address.
thread_local std::map<const char*, uint32_t> t_code_index;

uint32_t code_ref(const char* code) {
  if (!code) return 0;
  auto it = t_code_index.find(code);
  if (it != t_code_index.end()) return it->second;
  // Slot 0 is filled with null first, so real codes start at 1 and 0 can stand for no code.
  if (t_codes.empty()) t_codes.push_back(nullptr);
  auto n = static_cast<uint32_t>(t_codes.size());
  t_codes.push_back(code);
  t_code_index[code] = n;
  return n;
}

const char* code_of(uint32_t ref) {
  return ref < t_codes.size() ? t_codes[ref] : nullptr;
}

// Bytes of one value in the file: money is 8 for the amount plus two 4-byte codes, a unit value 8
// + 2 + 4. A string without a length takes 1. Records give -1, and callers must walk their fields
// instead.
long kind_length(const Type* t) {
  switch (t->kind) {
    case T_STR: return t->length <= 0 ? 1 : t->length;
    case T_FLOAT: return 8;
    case T_MONEY: return 16;
    case T_UNIT: return 14;
    case T_DATE: case T_INT: case T_TIME: case T_DUR: return 4;
    default: return -1;
  }
}

// The work directory of the sort files: the company's work directory, or
// TEMP for a master data directory that has none.
std::string temp_dir() {
  if (fw::ismasterdb() && fw::syskey_path("WORKDD").empty()) {
    const char* temp = std::getenv("TEMP");
    if (!temp) rsl_fatal(1, "rf_open: cannot obtain $TEMP from environment");
    return fw::evalpath(temp, "");
  }
  std::string path = fw::buildpath("WORKDD", "");
  // Only what follows the first '!' is used as the directory: "x!/work" becomes "/work".
  size_t bang = path.find('!');
  if (bang != std::string::npos) path = path.substr(bang + 1);
  return path;
}

void put_bytes(std::vector<char>* out, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  out->insert(out->end(), c, c + n);
}

// Appends the value to out, going through a record's fields in order. There is no alignment
// between values, which is why everything is copied bytewise.
void flatten(std::vector<char>* out, Payload p, const Type* t) {
  switch (t->kind) {
    case T_STR: {
      size_t k = static_cast<size_t>(kind_length(t));
      // Bounded by the declared length and padded with zeros: "abc" in a string of 10 is stored as
      // 3 characters and 7 zeros. The fixed width is what lets keys be found by offset.
      size_t n = strnlen(p.s, k);
      std::vector<char> buf(k, '\0');
      std::memcpy(buf.data(), p.s, n);
      put_bytes(out, buf.data(), k);
      break;
    }
    case T_FLOAT: put_bytes(out, &p.f, 8); break;
    case T_DATE: case T_INT: case T_TIME: case T_DUR: {
      auto v = static_cast<int32_t>(p.i);
      put_bytes(out, &v, 4);
      break;
    }
    case T_MONEY: {
      const MoneyRec* m = pmoney(p);
      uint32_t c = code_ref(m->currency), y = code_ref(m->ctype);
      put_bytes(out, &m->amount, 8);
      put_bytes(out, &c, 4);
      put_bytes(out, &y, 4);
      break;
    }
    case T_UNIT: {
      const UnitRec* u = punit(p);
      uint32_t c = code_ref(u->unit);
      put_bytes(out, &u->amount, 8);
      put_bytes(out, &u->decimals, 2);
      put_bytes(out, &c, 4);
      break;
    }
    case T_RECORD: {
      auto* fields = static_cast<Payload*>(p.p);
      for (int i = 0; i < t->nfields; ++i) flatten(out, fields[i], t->fields[i]->type);
      break;
    }
    default: badcase("s_rf_write");
  }
}

// The reverse of flatten: takes one value from in and returns the position after it, which the
// record case passes on to its next field. Nothing is allocated; the payload must already point to
// storage, for strings one byte more than the declared length.
const char* unflatten(const char* in, Payload* p, const Type* t) {
  switch (t->kind) {
    case T_STR: {
      size_t k = static_cast<size_t>(kind_length(t));
      std::memcpy(p->s, in, k);
      p->s[k] = '\0';
      return in + k;
    }
    case T_FLOAT: std::memcpy(&p->f, in, 8); return in + 8;
    case T_DATE: case T_INT: case T_TIME: case T_DUR: {
      int32_t v;
      std::memcpy(&v, in, 4);
      p->i = v;
      return in + 4;
    }
    case T_MONEY: {
      MoneyRec* m = pmoney(*p);
      uint32_t c, y;
      std::memcpy(&m->amount, in, 8);
      std::memcpy(&c, in + 8, 4);
      std::memcpy(&y, in + 12, 4);
      m->currency = code_of(c);
      m->ctype = code_of(y);
      return in + 16;
    }
    case T_UNIT: {
      UnitRec* u = punit(*p);
      uint32_t c;
      std::memcpy(&u->amount, in, 8);
      std::memcpy(&u->decimals, in + 8, 2);
      std::memcpy(&c, in + 10, 4);
      u->unit = code_of(c);
      return in + 14;
    }
    case T_RECORD: {
      auto* fields = static_cast<Payload*>(p->p);
      for (int i = 0; i < t->nfields; ++i) in = unflatten(in, &fields[i], t->fields[i]->type);
      return in;
    }
    default: badcase("s_rf_read");
  }
}

// The sort in progress (qsort has no context argument).
struct SortKey {
  int direction;
  const Type* type;
  // Bytes from the start of the flattened record to the key field.
  long offset;
};
// Filled by rf_sort, most significant key first, and emptied when it is done.
thread_local std::vector<SortKey> t_keys;

// Compares instead of subtracting, since a difference could overflow an int or, for 0.25, be cut
// to 0.
template <typename T>
int sign3(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Compares one key of two flattened records, before the direction is applied. A null against a
// value counts as the lower one, so nulls come first in increasing order and last in decreasing
// order.
int compare_key(const SortKey& k, const char* a, const char* b) {
  a += k.offset;
  b += k.offset;
  switch (k.type->kind) {
    case T_STR: {
      if (a[0] == kNullStr) return -1;
      if (b[0] == kNullStr) return 1;
      // The bound is needed because a string that fills its field has no terminating zero in the
      // file.
      return std::strncmp(a, b, static_cast<size_t>(kind_length(k.type)));
    }
    case T_FLOAT: {
      double x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      if (x == kNullFloat) return -1;
      if (y == kNullFloat) return 1;
      return sign3(x, y);
    }
    case T_MONEY: {
      // Built as local copies, so conversion to the base currency affects only the comparison and
      // the stored record keeps its own currency.
      MoneyRec x{}, y{};
      uint32_t c;
      std::memcpy(&x.amount, a, 8);
      std::memcpy(&c, a + 8, 4);
      x.currency = code_of(c);
      std::memcpy(&c, a + 12, 4);
      x.ctype = code_of(c);
      std::memcpy(&y.amount, b, 8);
      std::memcpy(&c, b + 8, 4);
      y.currency = code_of(c);
      std::memcpy(&c, b + 12, 4);
      y.ctype = code_of(c);
      money_tobase_inplace(&x);
      money_tobase_inplace(&y);
      if (x.amount == kNullFloat) return -1;
      if (y.amount == kNullFloat) return 1;
      return sign3(x.amount, y.amount);
    }
    case T_UNIT: {
      UnitRec x{}, y{};
      uint32_t c;
      std::memcpy(&x.amount, a, 8);
      std::memcpy(&x.decimals, a + 8, 2);
      std::memcpy(&c, a + 10, 4);
      x.unit = code_of(c);
      std::memcpy(&y.amount, b, 8);
      std::memcpy(&y.decimals, b + 8, 2);
      std::memcpy(&c, b + 10, 4);
      y.unit = code_of(c);
      bool none = false;
      // Amounts are compared in a unit common to both. If there is none, the units are dropped and
      // the bare amounts compared.
      const char* common = unit_common(y.unit, x.unit, &none);
      if (none) {
        x.unit = y.unit = nullptr;
      } else {
        un_convert(&x, common, ' ');
        un_convert(&y, common, ' ');
      }
      if (x.amount == kNullFloat) return -1;
      if (y.amount == kNullFloat) return 1;
      return sign3(x.amount, y.amount);
    }
    case T_DATE: case T_INT: case T_TIME: case T_DUR: {
      int32_t x, y;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      if (x == kNullInt) return -1;
      if (y == kNullInt) return 1;
      return sign3(x, y);
    }
    case T_RECORD: rsl_runerror(0, "attempt to order by a field of record type");
    default: badcase("cmpfunc");
  }
}

// The first key that differs decides; later keys are looked at only on a tie. With no keys all
// records are equal.
int cmpfunc(const char* a, const char* b) {
  for (const SortKey& k : t_keys) {
    int c = compare_key(k, a, b);
    if (c != 0) return k.direction == 1 ? -c : c;
  }
  return 0;
}

int qsort_compare(const void* a, const void* b) {
  // The sorted array holds pointers to records, so each argument is a pointer to such a pointer.
  return cmpfunc(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

void seek(FILE* f, long offset) {
  if (std::fseek(f, offset, SEEK_SET) != 0) rsl_fatal(1, "seek failed in rf_sort (%d)", errno);
}

// Merges a run of `na` records at stream a with `nb` records at stream b.
void rf_merge(FILE* a, long na, FILE* b, long nb, FILE* out, long length) {
  // Both runs must hold at least one record, because one from each is loaded before the loop.
  std::vector<char> ra(static_cast<size_t>(length)), rb(static_cast<size_t>(length));
  if (std::fread(ra.data(), static_cast<size_t>(length), 1, a) != 1 ||
      std::fread(rb.data(), static_cast<size_t>(length), 1, b) != 1)
    rsl_fatal(1, "fread error in merge (preload) (%d)", errno);
  while (na > 0 || nb > 0) {
    // On a tie the record of stream a goes first, which keeps the earlier run's records ahead.
    bool first = nb == 0 || (na > 0 && cmpfunc(ra.data(), rb.data()) <= 0);
    std::vector<char>& r = first ? ra : rb;
    if (std::fwrite(r.data(), static_cast<size_t>(length), 1, out) != 1)
      rsl_fatal(1, "fwrite error in merge");
    long& left = first ? na : nb;
    // Reads on only while the run has records left; otherwise it would take in the first record of
    // the next run or fail at the end of the data.
    if (--left > 0 && std::fread(r.data(), static_cast<size_t>(length), 1, first ? a : b) != 1)
      rsl_fatal(1, "fread error in merge");
  }
}

struct Stream {
  FILE* f = nullptr;
  ~Stream() {
    if (f) std::fclose(f);
  }
};

void rf_on_signal(int sig) {
  // Once the names are gone, the default action is restored and the signal raised again, so that
  // the process ends by that signal, as it would have without the handler.
  rf_unlink_all_signal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

long rf_run_size(long length) {
  long r = length > 0 ? kRunArea / length : 1;
  return r < 1 ? 1 : r;  // a record over the run area sorts in runs of one
}

// Must count as the loop in rf_sort does, since it supplies the total shown in the progress text.
// For 1000 records in runs of 327 the widths 327 and 654 are below 1000, so 2 passes; with n <= r
// there is none.
int rf_merge_passes(long n, long r) {
  int p = 0;
  for (long w = r; w < n; w *= 2) ++p;
  return p;
}

// Adds to *offset, so the caller must set it to 0 first. For an int, a string of 10 and a money
// field, looking for the money field gives 4 + 10 = 14, and a null field gives the full 30. Nested
// records continue the same sum.
bool s_offset(const Type* type, const Symbol* field, long* offset) {
  if (type->kind == T_RECORD) {
    for (int i = 0; i < type->nfields; ++i) {
      const Symbol* f = type->fields[i];
      // Fields are matched by owner and index, not by the address of the symbol.
      if (field && f->owner == field->owner && f->index == field->index) return true;
      if (f->type->kind == T_RECORD) {
        if (s_offset(f->type, field, offset)) return true;
      } else {
        long n = kind_length(f->type);
        if (n < 0) badcase("s_offset");
        *offset += n;
      }
    }
    return false;
  }
  long n = kind_length(type);
  if (n < 0) badcase("s_offset");
  *offset += n;
  return false;
}

RecordFile* rf_open(Type* type) {
  std::string dir = temp_dir();
  std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "rwlXXXXXX";
  // mkstemp writes the final name over the X's, so it needs a buffer it may change.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());  // created exclusively under a unique name
  if (fd < 0) rsl_fatal(1, "can't open %s for update (%d)", path.c_str(), errno);
  FILE* f = fdopen(fd, "w+b");
  if (!f) {
    // Saved first, because close and unlink may overwrite errno.
    int e = errno;
    close(fd);
    unlink(name.data());
    rsl_fatal(1, "can't open %s for update (%d)", name.data(), e);
  }
  // The list owns the record file; the returned pointer is valid until rf_close or rf_closeall.
  t_files.push_back(std::make_unique<RecordFile>());
  RecordFile* rf = t_files.back().get();
  rf->file = f;
  rf->type = type;
  rf->path = name.data();
  s_offset(type, nullptr, &rf->length);
  signal_add(rf->path);
  // Every way out deletes the files; rsl_exit forgets its routines once it
  // has run them, so each new file asks again (asking twice adds nothing).
  rsl_on_exit(rf_closeall);
  if (!t_registered) {
    // An interrupt or termination that would end the process at once
    // deletes the sort files first.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      // Only a signal with its default action gets the handler. One that is ignored or already
      // handled is left as it is.
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
        struct sigaction act {};
        act.sa_handler = rf_on_signal;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
      }
    }
    t_registered = true;
  }
  return rf;
}

void rf_write_next(RecordFile* f, Payload record) {
  std::vector<char> out;
  flatten(&out, record, f->type);
  if (std::fwrite(out.data(), out.size(), 1, f->file) != 1)
    rsl_fatal(1, "write failed in s_rf_write");
  ++f->written;
}

// The payload is passed by value, but for a record it points to the field array, so the caller
// sees the values read. Reading past the last record is fatal; ask rf_eof first.
void rf_read_next(RecordFile* f, Payload record) {
  std::vector<char> in(static_cast<size_t>(f->length));
  if (std::fread(in.data(), in.size(), 1, f->file) != 1)
    rsl_fatal(1, "read failed in s_rf_read pos %ld errno %d", std::ftell(f->file), errno);
  unflatten(in.data(), &record, f->type);
  ++f->read;
}

// Goes by the counts, not by the end of the file: after merging, the file is two copies long, and
// the first half is followed by the second.
bool rf_eof(const RecordFile* f) { return f->read >= f->written; }

void rf_rewind(RecordFile* f) {
  std::fflush(f->file);
  // With half 1, 1000 records of 100 bytes start at byte 100000. The seek is also what allows a
  // stream just written to be read.
  seek(f->file, f->half * f->length * f->written);
  f->read = 0;
}

// Resolves the keys, sorts runs within the first half, then merges until a single run covers all
// records. Without keys, or with up to one run of records, no order beyond that of the run phase
// is needed and the merge loop does not start.
int rf_sort(RecordFile* f, const OrderKey* order) {
  const long n = f->written, L = f->length;
  const long R = rf_run_size(L);
  t_keys.clear();
  for (const OrderKey* k = order; k && k->field; ++k) {
    const Symbol* field = k->field;
    // A field parameter stands for the field it was given, and the key must use that one's place
    // and type.
    if ((field->flags & S_FIELDPARAM) && field->actual_field && field->actual_field->right)
      field = field->actual_field->right->sym;
    long offset = 0;
    if (!s_offset(f->type, field, &offset)) badcase("rf_sort");
    t_keys.push_back(SortKey{k->direction, field->type, offset});
  }
  std::fflush(f->file);
  // Run phase: sort runs of R records in place.
  rsl_progress("Sorting", "start");
  std::vector<char> area(static_cast<size_t>(R * L));
  // Pointers are sorted instead of records; the records are then copied once, in pointer order,
  // into the second buffer.
  std::vector<char*> refs(static_cast<size_t>(R));
  std::vector<char> sorted(static_cast<size_t>(R * L));
  long remaining = n;
  seek(f->file, 0);
  while (remaining > 0) {
    long k = remaining < R ? remaining : R;
    long pos = (n - remaining) * L;
    seek(f->file, pos);
    if (std::fread(area.data(), static_cast<size_t>(L), static_cast<size_t>(k), f->file) !=
        static_cast<size_t>(k))
      rsl_fatal(1, "fread failed in rf_sort");
    for (long i = 0; i < k; ++i) refs[static_cast<size_t>(i)] = area.data() + i * L;
    std::qsort(refs.data(), static_cast<size_t>(k), sizeof(char*), qsort_compare);
    for (long i = 0; i < k; ++i)
      std::memcpy(sorted.data() + i * L, refs[static_cast<size_t>(i)], static_cast<size_t>(L));
    // Back to where the run was read, so that it is overwritten by its sorted form.
    seek(f->file, pos);
    if (std::fwrite(sorted.data(), static_cast<size_t>(L), static_cast<size_t>(k), f->file) !=
        static_cast<size_t>(k))
      rsl_fatal(1, "fwrite failed in rf_sort");
    remaining -= k;
    char text[32];
    std::snprintf(text, sizeof text, "%ld%% done", (n - remaining) * 100 / n);
    rsl_progress("Sorting", text);
  }
  // The merge reads through other streams with buffers of their own, so the runs must have reached
  // the file.
  std::fflush(f->file);
  // Merge phase: pairwise merges of runs of w records into the other half.
  const int passes = rf_merge_passes(n, R);
  Stream second, third;
  int pass = 0;
  f->half = 0;
  // Each pass reads runs of w records from one half and writes runs of 2w to the other. With 1000
  // records and R = 327, the first pass merges 327 + 327 and 327 + 19, the second 654 + 346.
  for (long w = R; w < n; w *= 2) {
    ++pass;
    char label[40];
    std::snprintf(label, sizeof label, "Merge pass %d/%d", pass, passes);
    rsl_progress(label, "start");
    // Two runs are read and one written at the same time, so each needs its own file position. The
    // streams are opened at the first pass and kept for the later ones.
    if (!second.f && !(second.f = fw::topen(f->path.c_str(), "r+b")))
      rsl_fatal(1, "can't open %s for second time", f->path.c_str());
    if (!third.f && !(third.f = fw::topen(f->path.c_str(), "r+b")))
      rsl_fatal(1, "can't open %s for third time", f->path.c_str());
    const long from = f->half * n * L, to = (1 - f->half) * n * L;
    seek(third.f, to);
    long done = 0;
    // Goes on while a second run exists behind the first; nb is shorter than w for the last one.
    while (done + w < n) {
      long nb = n - done - w < w ? n - done - w : w;
      seek(f->file, from + done * L);
      seek(second.f, from + (done + w) * L);
      rf_merge(f->file, w, second.f, nb, third.f, L);
      done += 2 * w;
      char text[32];
      // done grows by 2w even when the second run was short, so it can pass n: 1308 of 1000 is
      // shown as 100%.
      std::snprintf(text, sizeof text, "%ld%% done", done * 100 / n > 100 ? 100 : done * 100 / n);
      rsl_progress(label, text);
    }
    seek(f->file, from + done * L);
    std::vector<char> rec(static_cast<size_t>(L));
    // A last run without a partner is copied unchanged, or its records would be missing from the
    // new half. With 800 records and w = 327 these are the last 146.
    for (; done < n; ++done) {
      if (std::fread(rec.data(), static_cast<size_t>(L), 1, f->file) != 1)
        rsl_fatal(1, "fread error in rf_sort (copy)");
      if (std::fwrite(rec.data(), static_cast<size_t>(L), 1, third.f) != 1)
        rsl_fatal(1, "fwrite error in rf_sort (copy)");
    }
    std::fflush(third.f);
    // The half just written becomes the source of the next pass and, after the last, the place
    // rf_rewind goes to.
    f->half = 1 - f->half;
  }
  t_keys.clear();
  rf_rewind(f);
  return 1;
}

void rf_close(RecordFile* f) {
  if (!f) return;
  if (f->file) std::fclose(f->file);
  f->file = nullptr;
  // The name is deleted before its slot is freed, so a signal in between still finds it.
  std::remove(f->path.c_str());
  signal_remove(f->path);
  for (auto it = t_files.begin(); it != t_files.end(); ++it) {
    if (it->get() == f) {
      // Destroys the record file, path included, so f must not be used from here on.
      t_files.erase(it);
      break;
    }
  }
}

// Ends because rf_close takes the file out of the list.
void rf_closeall() {
  while (!t_files.empty()) rf_close(t_files.back().get());
}

void rf_unlink_all_signal() {
  for (auto& slot : g_signal_paths)
    if (slot[0]) unlink(slot);
}

}  // namespace tp::rsl
