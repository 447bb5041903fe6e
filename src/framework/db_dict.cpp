/*
 * Reads and writes table rows through the dbi layer with the help of a table description, and
 * builds new descriptions that are stored in the dictionary. db_open files a copy of the
 * description under the handle in g_open; reads and scans look it up there, put the search key in
 * its buffer and call dbi_read, so that db_next and db_prev can go on from the key and index last
 * used. db_col_read and _db_col_write convert between the stored form of a column and the caller's
 * variable. A new table goes from db_new_dbase through columns, then keys, to db_define, which
 * stores the entry and creates the table.
 */
#include "framework/db_dict.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"

namespace fw {

namespace {

// State of one open handle. The index counts from 0 and is the one last used, which db_next and
// db_prev follow.
struct Open {
  std::shared_ptr<DbDescription> table;
  int index = 0;
  std::string key;  // the key reached by the scan (with room for dbi_read)
};

// Map entries do not move, so a pointer from Find stays good while other handles are opened or
// closed, until db_close erases its own entry.
std::map<int, Open> g_open;
// Counts successful dbi_read calls, not rows delivered: a db_scan with kReadNext from an existing
// key adds one for finding the key and one for the row after it.
long g_read = 0;

Open* Find(int handle) {
  auto it = g_open.find(handle);
  return it == g_open.end() ? nullptr : &it->second;
}

// One part that is not text makes the whole key binary, and SetKey then leaves its zero bytes
// alone.
bool AllText(const DbDescription& d, int index) {
  for (int p : d.keys[static_cast<size_t>(index)].parts)
    if (!db_coltext(d.columns[static_cast<size_t>(p)].type)) return false;
  return true;
}

// The key argument of dbi_read: the first `keylen` bytes of `key`, the rest
// the lowest (blank-padded text keys end at a NUL, others are zero bytes).
void SetKey(Open* o, const char* key, int keylen) {
  const DbKey& k = o->table->keys[static_cast<size_t>(o->index)];
  // A length out of range means the whole key, so the caller's buffer must then hold k.length
  // bytes.
  if (keylen < 0 || keylen > k.length) keylen = k.length;
  o->key.assign(static_cast<size_t>(k.length) + 1024, '\0');
  if (keylen > 0) std::memcpy(o->key.data(), key, static_cast<size_t>(keylen));
  // In a key with a numeric part a zero byte can belong to a number, so it must not become a
  // blank.
  if (!AllText(*o->table, o->index)) return;
  // A text key is read up to its NUL and blank-padded: keep the given bytes.
  for (int i = 0; i < keylen; ++i)
    if (o->key[static_cast<size_t>(i)] == '\0') o->key[static_cast<size_t>(i)] = ' ';
}

// Turns the true/false result of dbi_read into 0 or an error status. A failure that left no
// negative error code still comes out as kStatusError, not as success.
int Status(int ok) {
  if (ok) {
    ++g_read;
    return 0;
  }
  int s = *Geterrcode();
  return s < 0 ? s : kStatusError;
}

// The handle's own key buffer is passed in and receives the key reached, which is what lets a
// later call continue. dbi_read counts indexes from 1, hence the + 1.
int Read(Open* o, int handle, int mode, int lock, void* row) {
  return Status(dbi_read(handle, mode, o->key.data(), o->index + 1, lock, row, o->table->reclen));
}

bool ValidIndex(const Open* o, int index) {
  return index >= 0 && index < static_cast<int>(o->table->keys.size());
}

// memcpy is used because a field in a row need not be aligned for its type. Lengths other than 2
// and 8 are read as 4 bytes; an 8-byte value is cut to 32 bits.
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

// Counterpart of GetInt. A 2-byte column keeps only the low 16 bits, so 70000 is stored as 4464.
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

// True for types stored as characters. The two date text types count as text for key padding and
// _col_min, but db_col_read and _db_col_write convert them to and from day numbers.
bool db_coltext(int type) {
  return type == kTypeText || type == kTypeYesNo || type == kTypeText4 || type == kTypeDateText ||
         type == kTypeTimeText || type == kTypeDateText10 || type == 61;
}

int db_open(const DbDescription* table, int mode) {
  if (!table) return *Geterrcode() = kStatusError;
  int h = dbi_genopen(table->path.c_str(), table->name.c_str(), mode);
  if (h < 0) return h;
  Open o;
  // The handle keeps its own copy, so the caller may change or free the description while the
  // table is open.
  o.table = std::make_shared<DbDescription>(*table);
  g_open[h] = std::move(o);
  return h;
}

int db_close(int handle) {
  g_open.erase(handle);
  return dbi_close(handle);
}

// Direct mode looks a key up, first and last ignore the key, and other modes move on from the key
// already held by the handle. A negative keylen or one of at least the key's length asks for an
// exact match; with a 12-byte key, -1 and 12 are exact and 4 is a partial key.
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
  // Running off the end is normal for a scan, but for a lookup it means that no row matches.
  if (s < 0) return s == kStatusEndOfFile ? (*Geterrcode() = kStatusMissing) : s;
  // The buffer now holds the key of the row found. Looking for "AB" may stop at "AC01", which
  // differs in the first two bytes and so counts as missing.
  if (std::memcmp(o->key.data(), key, static_cast<size_t>(keylen)) != 0)
    return *Geterrcode() = kStatusMissing;
  return 0;
}

// Starts a scan at a key: kReadDirect gives the first row at or after it, kReadNext the first
// after it, kReadPrevious the last before it. With keys 10, 20 and 30, direct from 15 gives 20,
// next from 20 gives 30 and previous from 20 gives 10. First and last ignore the key.
int db_scan(int handle, int mode, int index, const char* key, int keylen, void* row) {
  Open* o = Find(handle);
  if (!o || !ValidIndex(o, index)) return *Geterrcode() = kStatusError;
  o->index = index;
  // Stays switched on for the db_next and db_prev calls that follow, until db_endscan switches it
  // off.
  dbi_scroll(handle, 1);
  if (mode == kReadFirst || mode == kReadLast) {
    SetKey(o, "", 0);
    int s = Read(o, handle, mode, 0, row);
    // No first or last row means an empty table, which a scan reports as its end.
    return s == kStatusMissing ? (*Geterrcode() = kStatusEndOfFile) : s;
  }
  SetKey(o, key, keylen);
  // This read sets the position. Only direct mode wants the row itself; the other modes step away
  // from it, so no row buffer is passed.
  int s = Read(o, handle, kReadDirect, 0, mode == kReadDirect ? row : nullptr);
  if (mode == kReadNext || mode == kReadPrevious) {
    // After the key (a row equal to it is passed over) or before it.
    if (s == kStatusMissing || s == 0) s = Read(o, handle, mode, 0, row);
    return s == kStatusMissing ? (*Geterrcode() = kStatusEndOfFile) : s;
  }
  if (s == kStatusMissing) s = Read(o, handle, kReadNext, 0, row);
  return s;
}

// Needs an earlier db_scan, or a db_read in direct, first or last mode, because SetKey is what
// gives the key buffer its size and start value.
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

// Points into the handle's own buffer: the next read changes the contents, and a new scan or
// db_close can make the pointer invalid. The bytes may be binary, so use the key's length rather
// than look for a NUL.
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

// An empty name picks the first key, or -1 when the table has none.
int db_findkey(const DbDescription* table, const char* name) {
  if (!table || !name) return -1;
  if (!*name) return table->keys.empty() ? -1 : 0;
  for (size_t i = 0; i < table->keys.size(); ++i)
    if (table->keys[i].name == name) return static_cast<int>(i);
  return -1;
}

// Adds up the lengths of the parts before the wanted one: with parts of 8, 4 and 2 bytes, part 2
// starts at 12. A part past the last gives the sum of all parts. The table and index are not
// checked.
int db_keypart_offset(const DbDescription* table, int index, int part) {
  const DbKey& k = table->keys[static_cast<size_t>(index)];
  int off = 0;
  for (int i = 0; i < part && i < k.nparts(); ++i)
    off += table->columns[static_cast<size_t>(k.parts[static_cast<size_t>(i)])].length;
  return off;
}

// One byte more than the key, so that a text key of full length still ends in a NUL.
std::vector<char> db_keyfor(const DbDescription* table, int index) {
  int len = table->keys[static_cast<size_t>(index)].length;
  return std::vector<char>(static_cast<size_t>(len) + 1, '\0');
}

std::vector<char> db_recfor(const DbDescription* table) {
  return std::vector<char>(static_cast<size_t>(table->reclen) + 1, '\0');
}

// dest must have room for the converted value: c.length + 1 bytes for text, 8 for the floating
// types, 4 for the rest. Blank padding in text is kept; only a NUL ends it early.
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
        // Trailing blanks are allowed, so "00045123  " gives 45123. In an all-blank field the end
        // pointer has also moved past the blanks, and it is the v > 0 test that leaves the day at
        // -1.
        if (end != text && end && !*end && v > 0 && v < 2147483647) day = static_cast<int32_t>(v);
      } else {
        day = datchk(text);
      }
      std::memcpy(dest, &day, 4);
      return;
    }
    case kTypeMinutes: {
      // The column stores minutes while the caller works in seconds.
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

// Reverse of db_col_read, with src in the form that function delivers. The whole width of a text
// or date field is filled, so no old bytes remain behind a short value.
void _db_col_write(const DbColumn& c, char* dest, const void* src, bool key) {
  if (db_coltext(c.type) && c.type != kTypeDateText && c.type != kTypeDateText10) {
    const auto* text = static_cast<const char*>(src);
    size_t n = strnlen(text, static_cast<size_t>(c.length));
    // Inside a key text is blank-padded even when the column is NUL-filled in the row: "AB" in 5
    // bytes becomes "AB" and three blanks. Text of full width gets no terminator in either form.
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
      // Day 45123 in an 8-byte field becomes "00045123"; the other type is written as dd/mm/yyyy.
      // A day of 0 or less leaves the text empty and the field blank, which reads back as -1 from
      // the digit form.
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
      // Odd seconds are dropped: 150 is stored as 2 and reads back as 120.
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

long dbi_nrecords(int handle) {
  long n = 0;
  // The error code is put back afterwards, so counting does not disturb the status of an earlier
  // call. A failed count returns 0, just like an empty table.
  int saved = *Geterrcode();
  if (DBCountRows(handle, "", &n) < 0) n = 0;
  *Geterrcode() = saved;
  return n;
}

// Compares name and path only; tables with different columns still count as equal. The 1 says
// "different" and gives no order.
int db_cmpdescribe(const DbDescription* a, const DbDescription* b) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  return a->name == b->name && a->path == b->path ? 0 : 1;
}

}  // namespace fw

namespace fw {

namespace {

// Only text uses the given length. The -1 makes AddColumn refuse types that cannot be added this
// way.
int ColumnWidth(int type, int length) {
  switch (type) {
    case kTypeText: return length > 0 ? length : -1;
    case kTypeLong: case kTypeDayNumber: case kTypeTime: case kTypeSeconds: return 4;
    case kTypeDouble: case kTypeMoney: case kTypeUnit: return 8;
    default: return -1;
  }
}

// Accepts lower-case letters, digits and underscores, with no leading digit, no "tp_" prefix and
// no name the table already has.
bool ColumnNameOk(const DbDescription& t, const std::string& name) {
  if (name.empty() || name.size() > static_cast<size_t>(kDictNameLength) ||
      name.rfind("tp_", 0) == 0 || (name[0] >= '0' && name[0] <= '9'))
    return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  for (const DbColumn& c : t.columns)
    if (c.name == name) return false;
  return true;
}

// Appends a column at the end of the record. All checks come before the first change, so a refused
// column leaves the table as it was.
int AddColumn(DbDescription* t, const std::string& name, int type, int length,
              std::shared_ptr<const DbColumnInfo> info = nullptr) {
  int width = ColumnWidth(type, length);
  if (!t || width <= 0 || !ColumnNameOk(*t, name)) return -1;
  DbColumn c;
  c.name = name;
  c.type = type;
  c.length = width;
  c.offset = t->reclen;
  // Rounds the offset up to a multiple of the width: after 5 bytes a 4-byte column goes to 8 and
  // the record grows to 12. Text of 4 or 8 bytes is aligned too, as only the width is tested.
  if (width == 8) c.offset = (c.offset + 7) / 8 * 8;
  else if (width == 4) c.offset = (c.offset + 3) / 4 * 4;
  c.info = std::move(info);
  c.owner = t->name;
  t->reclen = c.offset + width;
  t->columns.push_back(std::move(c));
  return 0;
}

// Adds an amount together with the two text columns that qualify it; the info attached to the
// amount names them. Kind 'M' gives them 3 and 2 bytes, the other kind 8 and 1.
int AddCoded(DbDescription* t, char kind, const char* name, const char* code_name,
             const char* second_name) {
  if (!t || !name || !code_name || !second_name) return -1;
  std::string text = kind == 'M' ? std::string("code=") + code_name + " ctype=" + second_name
                                 : std::string("code=") + code_name + " override=" + second_name;
  auto info = std::make_shared<DbColumnInfo>();
  std::string why;
  if (!parse_column_info(kind, text, info.get(), &why)) return -1;
  int type = kind == 'M' ? kTypeMoney : kTypeUnit;
  // Tested before the first column is added, so a malformed or already used companion name leaves
  // the table unchanged.
  if (!ColumnNameOk(*t, code_name) || !ColumnNameOk(*t, second_name) ||
      std::string(code_name) == second_name)
    return -1;
  if (AddColumn(t, name, type, 0, info) < 0) return -1;
  AddColumn(t, code_name, kTypeText, kind == 'M' ? 3 : 8);
  AddColumn(t, second_name, kTypeText, kind == 'M' ? 2 : 1);
  return 0;
}

}  // namespace

// Builds the description in memory only; db_define is what stores it. Returns null for a bad name.
// Upper case is allowed here, unlike in column names, and the file name may have 21 characters
// including ".t".
std::unique_ptr<DbDescription> db_new_dbase(const char* name, const char* description, int type,
                                            const char* dirkey, const char* file, int master) {
  std::string n = name ? name : "";
  std::string f = std::string(file ? file : n.c_str()) + ".t";
  bool ok = !n.empty() && n.size() <= static_cast<size_t>(kDictNameLength) && f.size() <= 21;
  for (char c : n)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_');
  if (!ok || (n[0] >= '0' && n[0] <= '9')) return nullptr;
  auto d = std::make_unique<DbDescription>();
  d->name = n;
  d->description = description ? description : "";
  d->dirkey = dirkey ? dirkey : "-";
  d->file = f;
  d->type_letter = type == 1 ? 'T' : 'S';
  d->keykind = 1;
  if (master && !ismasterdb()) {
    // Kept in the dictionary by a directory key of its own, so that the
    // table is found in the master data directory again when described.
    d->dirkey = kMasterTransferDirkey;
    d->path = buildpath(d->dirkey.c_str(), f.c_str());
  } else {
    d->path = buildpath(d->dirkey.c_str(), f.c_str());
  }
  return d;
}

int db_addcolumn(DbDescription* table, const char* name, int type, int length, int, int) {
  if (type == kTypeMoney || type == kTypeUnit) return -1;  // db_addmoneycol, db_addunitcol
  return AddColumn(table, name ? name : "", type, length);
}

int db_addmoneycol(DbDescription* table, const char* name, const char* code_name,
                   const char* ctype_name) {
  return AddCoded(table, 'M', name, code_name, ctype_name);
}

int db_addunitcol(DbDescription* table, const char* name, const char* code_name,
                  const char* decimals_name) {
  return AddCoded(table, 'U', name, code_name, decimals_name);
}

// A key covers consecutive columns, so these must be added first: first 1 with parts 2 takes
// columns 1 and 2. The number handed back counts from 0, as db_read and db_scan expect.
int db_addkey(DbDescription* table, const char* name, int duplicates, int first, int parts,
              int, int* number) {
  if (!table || !name || first < 0 || parts < 1 ||
      first + parts > static_cast<int>(table->columns.size()))
    return -1;
  for (const DbKey& k : table->keys)
    if (k.name == name) return -1;
  DbKey k;
  k.name = name;
  k.flags = duplicates ? kKeyDuplicates : kKeyUnique;
  for (int i = first; i < first + parts; ++i) {
    k.parts.push_back(i);
    k.length += table->columns[static_cast<size_t>(i)].length;
  }
  table->keys.push_back(std::move(k));
  if (number) *number = static_cast<int>(table->keys.size()) - 1;
  return 0;
}

// Returns 0, or -1 for a bad definition or failed store, -2 when the dictionary cannot be opened,
// -3 when the name is taken, -5 when it is taken by a 'T' table, and -4 when the table cannot be
// created.
int db_define(DbDescription* table, int, int, int) {
  if (!table || table->reclen <= 0) return -1;
  int h[5] = {-1, -1, -1, -1, -1};
  // Opened and closed again only to tell an unreachable dictionary from the later failures.
  if (!OpenDictionary(h)) return -2;
  CloseDictionary(h);
  if (DbDescription* there = db_describe(table->name.c_str())) {
    // Worked out before db_undescribe, since the description must not be used after that.
    bool transfer = there->type_letter == 'T' && there->name == table->name;
    db_undescribe(there);
    return transfer ? -5 : -3;
  }
  DbDefinition def;
  std::string why;
  // Passing the table through its text form checks that the definition can be parsed again before
  // it is stored. The description is then copied over separately.
  if (!parse_definition(format_definition(*table), &def, &why)) return -1;
  def.table.description = table->description;
  if (!dictionary_store({def}, &why)) return -1;
  if (dbi_gencreate(table->path.c_str(), table->name.c_str(), table->reclen) < 0) {
    // Takes the new entry out again, so that the dictionary does not list a table that was never
    // created.
    dictionary_remove(table->name, &why);
    return -4;
  }
  return 0;
}

int db_write(int handle, const void* row) {
  Open* o = Find(handle);
  if (!o) return *Geterrcode() = kStatusError;
  // A failed write that set no error code returns -1, so it cannot be mistaken for success.
  if (!dbi_write(handle, row, o->table->reclen)) return *Geterrcode() ? *Geterrcode() : -1;
  return 0;
}

// Removes the table's dictionary entry, not a row. A null table and a failed removal both give -1,
// and the reason text is not passed on.
int db_delete(const DbDescription* table, int) {
  std::string why;
  return table && dictionary_remove(table->name, &why) ? 0 : -1;
}

}  // namespace fw
