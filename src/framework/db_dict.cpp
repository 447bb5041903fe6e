#include "framework/db_dict.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"

namespace fw {

namespace {

struct Open {
  std::shared_ptr<DbDescription> table;
  int index = 0;
  std::string key;  // the key reached by the scan (with room for dbi_read)
};

std::map<int, Open> g_open;
long g_read = 0;

Open* Find(int handle) {
  auto it = g_open.find(handle);
  return it == g_open.end() ? nullptr : &it->second;
}

bool AllText(const DbDescription& d, int index) {
  for (int p : d.keys[static_cast<size_t>(index)].parts)
    if (!db_coltext(d.columns[static_cast<size_t>(p)].type)) return false;
  return true;
}

// The key argument of dbi_read: the first `keylen` bytes of `key`, the rest
// the lowest (blank-padded text keys end at a NUL, others are zero bytes).
void SetKey(Open* o, const char* key, int keylen) {
  const DbKey& k = o->table->keys[static_cast<size_t>(o->index)];
  if (keylen < 0 || keylen > k.length) keylen = k.length;
  o->key.assign(static_cast<size_t>(k.length) + 1024, '\0');
  if (keylen > 0) std::memcpy(o->key.data(), key, static_cast<size_t>(keylen));
  if (!AllText(*o->table, o->index)) return;
  // A text key is read up to its NUL and blank-padded: keep the given bytes.
  for (int i = 0; i < keylen; ++i)
    if (o->key[static_cast<size_t>(i)] == '\0') o->key[static_cast<size_t>(i)] = ' ';
}

int Status(int ok) {
  if (ok) {
    ++g_read;
    return 0;
  }
  int s = *Geterrcode();
  return s < 0 ? s : kStatusError;
}

int Read(Open* o, int handle, int mode, int lock, void* row) {
  return Status(dbi_read(handle, mode, o->key.data(), o->index + 1, lock, row, o->table->reclen));
}

bool ValidIndex(const Open* o, int index) {
  return index >= 0 && index < static_cast<int>(o->table->keys.size());
}

int32_t GetInt(const DbColumn& c, const char* p) {
  if (c.length == 2) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  if (c.length == 8) {
    int64_t v;
    std::memcpy(&v, p, 8);
    return static_cast<int32_t>(v);
  }
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void PutInt(const DbColumn& c, char* p, int32_t v) {
  if (c.length == 2) {
    auto s = static_cast<int16_t>(v);
    std::memcpy(p, &s, 2);
  } else if (c.length == 8) {
    int64_t l = v;
    std::memcpy(p, &l, 8);
  } else {
    std::memcpy(p, &v, 4);
  }
}

}  // namespace

bool db_coltext(int type) {
  return type == kTypeText || type == kTypeYesNo || type == kTypeText4 || type == kTypeDateText ||
         type == kTypeTimeText || type == kTypeDateText10 || type == 61;
}

int db_open(const DbDescription* table, int mode) {
  if (!table) return *Geterrcode() = kStatusError;
  int h = dbi_genopen(table->path.c_str(), table->name.c_str(), mode);
  if (h < 0) return h;
  Open o;
  o.table = std::make_shared<DbDescription>(*table);
  g_open[h] = std::move(o);
  return h;
}

int db_close(int handle) {
  g_open.erase(handle);
  return dbi_close(handle);
}

int db_read(int handle, int mode, int index, int lock, const char* key, void* row, int keylen) {
  Open* o = Find(handle);
  if (!o || !ValidIndex(o, index)) return *Geterrcode() = kStatusError;
  o->index = index;
  const DbKey& k = o->table->keys[static_cast<size_t>(index)];
  if (mode != kReadDirect) {
    if (mode == kReadFirst || mode == kReadLast) SetKey(o, "", 0);
    return Read(o, handle, mode, lock, row);
  }
  if (keylen < 0 || keylen >= k.length) {
    SetKey(o, key, k.length);
    return Read(o, handle, kReadDirect, lock, row);
  }
  // A partial key: the first row at or after it, when it begins with it.
  int s = db_scan(handle, kReadDirect, index, key, keylen, row);
  if (s < 0) return s == kStatusEndOfFile ? (*Geterrcode() = kStatusMissing) : s;
  if (std::memcmp(o->key.data(), key, static_cast<size_t>(keylen)) != 0)
    return *Geterrcode() = kStatusMissing;
  return 0;
}

int db_scan(int handle, int mode, int index, const char* key, int keylen, void* row) {
  Open* o = Find(handle);
  if (!o || !ValidIndex(o, index)) return *Geterrcode() = kStatusError;
  o->index = index;
  dbi_scroll(handle, 1);
  if (mode == kReadFirst || mode == kReadLast) {
    SetKey(o, "", 0);
    int s = Read(o, handle, mode, 0, row);
    return s == kStatusMissing ? (*Geterrcode() = kStatusEndOfFile) : s;
  }
  SetKey(o, key, keylen);
  int s = Read(o, handle, kReadDirect, 0, mode == kReadDirect ? row : nullptr);
  if (mode == kReadNext || mode == kReadPrevious) {
    // After the key (a row equal to it is passed over) or before it.
    if (s == kStatusMissing || s == 0) s = Read(o, handle, mode, 0, row);
    return s == kStatusMissing ? (*Geterrcode() = kStatusEndOfFile) : s;
  }
  if (s == kStatusMissing) s = Read(o, handle, kReadNext, 0, row);
  return s;
}

int db_next(int handle, void* row) {
  Open* o = Find(handle);
  if (!o) return *Geterrcode() = kStatusError;
  return Read(o, handle, kReadNext, 0, row);
}

int db_prev(int handle, void* row) {
  Open* o = Find(handle);
  if (!o) return *Geterrcode() = kStatusError;
  return Read(o, handle, kReadPrevious, 0, row);
}

const char* db_scankey(int handle) {
  Open* o = Find(handle);
  return o ? o->key.data() : "";
}

int db_endscan(int handle) {
  if (!Find(handle)) return *Geterrcode() = kStatusError;
  dbi_scroll(handle, 0);
  return 0;
}

int db_findcol(const DbDescription* table, const char* name) {
  if (!table || !name) return -1;
  for (size_t i = 0; i < table->columns.size(); ++i)
    if (table->columns[i].name == name) return static_cast<int>(i);
  return -1;
}

int db_findkey(const DbDescription* table, const char* name) {
  if (!table || !name) return -1;
  if (!*name) return table->keys.empty() ? -1 : 0;
  for (size_t i = 0; i < table->keys.size(); ++i)
    if (table->keys[i].name == name) return static_cast<int>(i);
  return -1;
}

int db_keypart_offset(const DbDescription* table, int index, int part) {
  const DbKey& k = table->keys[static_cast<size_t>(index)];
  int off = 0;
  for (int i = 0; i < part && i < k.nparts(); ++i)
    off += table->columns[static_cast<size_t>(k.parts[static_cast<size_t>(i)])].length;
  return off;
}

std::vector<char> db_keyfor(const DbDescription* table, int index) {
  int len = table->keys[static_cast<size_t>(index)].length;
  return std::vector<char>(static_cast<size_t>(len) + 1, '\0');
}

std::vector<char> db_recfor(const DbDescription* table) {
  return std::vector<char>(static_cast<size_t>(table->reclen) + 1, '\0');
}

void db_col_read(const DbColumn& c, const char* row, void* dest) {
  const char* p = row + c.offset;
  if (db_coltext(c.type) && c.type != kTypeDateText && c.type != kTypeDateText10) {
    auto* out = static_cast<char*>(dest);
    size_t n = strnlen(p, static_cast<size_t>(c.length));
    std::memcpy(out, p, n);
    out[n] = '\0';
    return;
  }
  switch (c.type) {
    case kTypeDouble: case kTypeMoney: case kTypeUnit: case 60: case 62: {
      double d;
      if (c.length == 4) {
        float f;
        std::memcpy(&f, p, 4);
        d = f;
      } else {
        std::memcpy(&d, p, 8);
      }
      std::memcpy(dest, &d, 8);
      return;
    }
    case kTypeDateText: case kTypeDateText10: {
      char text[32];
      size_t n = strnlen(p, static_cast<size_t>(c.length));
      if (n >= sizeof text) n = sizeof text - 1;
      std::memcpy(text, p, n);
      text[n] = '\0';
      int32_t day = -1;
      if (c.type == kTypeDateText) {
        // The day number as digits ("%08d"); blank or bad: -1.
        char* end = nullptr;
        long v = std::strtol(text, &end, 10);
        while (end && *end == ' ') ++end;
        if (end != text && end && !*end && v > 0 && v < 2147483647) day = static_cast<int32_t>(v);
      } else {
        day = datchk(text);
      }
      std::memcpy(dest, &day, 4);
      return;
    }
    case kTypeMinutes: {
      int32_t v = GetInt(c, p) * 60;
      std::memcpy(dest, &v, 4);
      return;
    }
    default: {
      int32_t v = GetInt(c, p);
      std::memcpy(dest, &v, 4);
      return;
    }
  }
}

void _db_col_write(const DbColumn& c, char* dest, const void* src, bool key) {
  if (db_coltext(c.type) && c.type != kTypeDateText && c.type != kTypeDateText10) {
    const auto* text = static_cast<const char*>(src);
    size_t n = strnlen(text, static_cast<size_t>(c.length));
    bool nul = (c.flags & kColumnTerminated) && !key;
    std::memset(dest, nul ? 0 : ' ', static_cast<size_t>(c.length));
    std::memcpy(dest, text, n);
    return;
  }
  switch (c.type) {
    case kTypeDouble: case kTypeMoney: case kTypeUnit: case 60: case 62: {
      double d;
      std::memcpy(&d, src, 8);
      if (c.length == 4) {
        auto f = static_cast<float>(d);
        std::memcpy(dest, &f, 4);
      } else {
        std::memcpy(dest, &d, 8);
      }
      return;
    }
    case kTypeDateText: case kTypeDateText10: {
      int32_t day;
      std::memcpy(&day, src, 4);
      char text[32] = "";
      int d, m, y;
      if (c.type == kTypeDateText && day > 0)
        std::snprintf(text, sizeof text, "%0*d", c.length < 8 ? c.length : 8, day);
      else if (day > 0 && datetodmy(day, &d, &m, &y))
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", d, m, y);
      std::memset(dest, ' ', static_cast<size_t>(c.length));
      std::memcpy(dest, text, strnlen(text, static_cast<size_t>(c.length)));
      return;
    }
    case kTypeMinutes: {
      int32_t v;
      std::memcpy(&v, src, 4);
      PutInt(c, dest, v / 60);
      return;
    }
    default: {
      int32_t v;
      std::memcpy(&v, src, 4);
      PutInt(c, dest, v);
      return;
    }
  }
}

void _col_min(const DbColumn& c, char* dest) {
  std::memset(dest, db_coltext(c.type) ? ' ' : 0, static_cast<size_t>(c.length));
}

long db_getread() { return g_read; }

}  // namespace fw
