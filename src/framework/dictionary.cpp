// The data dictionary: definition texts, the dictionary tables of a company
// and descriptions of tables.
#include "framework/dictionary.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "framework/db.h"
#include "framework/db_dict.h"
#include "framework/db_internal.h"
#include "framework/settings.h"
#include "framework/syskeys.h"

namespace fw {

namespace {

namespace fs = std::filesystem;

// Tables the layer needs before a company's dictionary can be read: they are
// described from the shipped definitions directly.
constexpr const char* kBootstrap[] = {"sysdir", "dbtables", "dbcolumns", "dbkeys", "dbjoins"};
// Upper limit on the columns of one key. The parser refuses longer keys, and ReadDescription caps
// the stored part count with it, so the part columns looked up in dbkeys run from part_01 to
// part_16.
constexpr int kMaxKeyParts = 16;

// Descriptions parsed from the shipped definition files. They do not depend on the company, so
// neither CheckCompany nor dictionary_reset_cache drops them.
std::map<std::string, std::shared_ptr<const DbDescription>> g_bootstrap;  // by name
// Directory of the company that g_cache was filled from. CheckCompany compares it with the current
// company, because two companies may describe the same table name differently.
std::string g_cache_company;
std::map<std::string, std::shared_ptr<const DbDescription>> g_cache;  // by dictionary name
std::map<std::string, std::vector<std::string>> g_by_file;            // file (no dot) → names

// Accepts names of 1 to kDictNameLength characters made of letters, digits and underscores that do
// not start with a digit. With `lower_only`, as used for column names, capitals are refused as
// well, so "Acct" passes as a table name but not as a column name.
bool ValidName(const std::string& s, bool lower_only) {
  if (s.empty() || s.size() > static_cast<size_t>(kDictNameLength)) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              (!lower_only && c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return !(s[0] >= '0' && s[0] <= '9');
}

bool IsText(int type) {
  return type == kTypeText || type == kTypeYesNo || type == kTypeText4 || type == kTypeDateText ||
         type == kTypeTimeText || type == kTypeDateText10;
}

// Tells whether a column type may be stored in `length` bytes. Text types take one byte or more,
// except yes/no, which is exactly one. Numeric types accept only the widths listed, and an unknown
// type number fits no length, so this check also rejects bad type numbers in a definition.
bool LengthFits(int type, int length) {
  if (IsText(type)) return length >= 1 && (type != kTypeYesNo || length == 1);
  if (type == kTypeDouble) return length == 8 || length == 4;
  if (type == kTypeMoney || type == kTypeUnit) return length == 8;
  if (type == kTypeShort) return length == 2;
  switch (type) {
    case kTypeLong:
    case kTypeDayNumber:
    case kTypeTime:
    case kTypeSeconds:
    case kTypeInt:
    case kTypeMinutes:
    case kTypeTimeOfDay:
      return length == 4 || length == 2 || length == 8;
    default:
      return false;
  }
}

// Converts a whole word to a number and leaves *out alone on failure. Trailing characters are
// refused, so "12x" is not 12. The upper limit of 100000000 also lets the parser add an offset and
// a length without overflow: the largest sum is 200000000, well inside an int.
bool ToInt(const std::string& s, int* out) {
  // strtol turns an empty string into 0 with nothing left over, which would pass the check on
  // `end`, so it is refused first.
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end || v < -1000000 || v > 100000000) return false;
  *out = static_cast<int>(v);
  return true;
}

// File name without its dot ("plsupp.m" → "plsuppm").
std::string Undotted(const std::string& file) {
  std::string s = file;
  s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
  return s;
}

// Reads a whole file unchanged. Binary mode keeps carriage returns, which parse_definition strips
// itself. *ok tells only whether the file could be opened; an empty file gives an empty text with
// *ok true.
std::string ReadFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Returns the description of one of the kBootstrap tables, parsed on first use and kept from then
// on. Other names give null. A missing or faulty definition file also gives null and is not
// remembered, so the next call tries the file again.
std::shared_ptr<const DbDescription> Bootstrap(const std::string& name) {
  bool known = false;
  for (const char* b : kBootstrap) known = known || name == b;
  if (!known) return nullptr;
  auto it = g_bootstrap.find(name);
  if (it != g_bootstrap.end()) return it->second;
  bool ok = false;
  std::string text = ReadFile(definitions_dir() + "/" + name + ".def", &ok);
  DbDefinition def;
  std::string error;
  if (!ok || !parse_definition(text, &def, &error)) return nullptr;
  // Only the table part is kept; the joins, flag and layout of the definition are dropped here.
  auto d = std::make_shared<const DbDescription>(std::move(def.table));
  g_bootstrap[name] = d;
  return d;
}

// Bootstrap lookup by dictionary name, file name or file name without dot.
std::shared_ptr<const DbDescription> BootstrapByAnyName(const std::string& name) {
  for (const char* b : kBootstrap) {
    auto d = Bootstrap(b);
    if (!d) continue;
    if (name == d->name || name == d->file || name == Undotted(d->file)) return d;
  }
  return nullptr;
}

// Empties the company caches when the current company has changed since they were filled. It has
// to run before g_cache is consulted, or a table would be described with another company's layout.
void CheckCompany() {
  std::string c = company_dir();
  if (c != g_cache_company) {
    g_cache.clear();
    g_by_file.clear();
    g_cache_company = c;
  }
}

// Offset and length of a column of a bootstrap table.
struct Field {
  int offset = 0;
  int length = 0;
};

// Finds a column by name. An unknown column gives length 0, with which GetText returns an empty
// string and PutText writes nothing.
Field F(const DbDescription& d, const char* column) {
  for (auto& c : d.columns) {
    if (c.name == column) return {c.offset, c.length};
  }
  return {0, 0};
}

// Reads a text column up to its first zero byte or its full length, then drops trailing spaces.
// Columns written with either padding of PutText therefore give the same string back.
std::string GetText(const std::string& row, Field f) {
  const char* p = row.data() + f.offset;
  size_t n = strnlen(p, static_cast<size_t>(f.length));
  std::string s(p, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Copies the four bytes out, because a column may start at an offset that is not aligned for an
// int.
int GetInt(const std::string& row, Field f) {
  int32_t v = 0;
  std::memcpy(&v, row.data() + f.offset, 4);
  return v;
}

// Fills the whole column first, then writes the value over it, cutting what does not fit. With
// `pad` the rest is spaces, otherwise zero bytes. The table name and number columns of the part
// tables need spaces, because RowsOf compares the row bytes with a space-padded name.
void PutText(std::string* row, Field f, const std::string& v, bool pad) {
  char* p = row->data() + f.offset;
  std::memset(p, pad ? ' ' : 0, static_cast<size_t>(f.length));
  std::memcpy(p, v.data(), std::min(v.size(), static_cast<size_t>(f.length)));
}

void PutInt(std::string* row, Field f, int v) {
  int32_t x = v;
  std::memcpy(row->data() + f.offset, &x, 4);
}

// Cuts or fills with spaces to exactly `width` characters: "ab" at width 4 becomes "ab" and two
// spaces.
std::string Padded(const std::string& s, int width) {
  std::string out = s.substr(0, static_cast<size_t>(width));
  out.append(static_cast<size_t>(width) - out.size(), ' ');
  return out;
}

// Adds leading zeros so that numbers stored as text sort in numeric order: Numbered(7, 5) is
// "00007", which sorts before "00010". A number with more digits than `width` is returned whole,
// not cut.
std::string Numbered(int n, int width) {
  std::string s = std::to_string(n);
  return std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
}

// Holds the dictionary handles for one lookup and closes them on every way out of the scope. The
// slots start at -1, which CloseDictionary skips, so it is harmless when opening failed.
struct DictHandles {
  int h[5] = {-1, -1, -1, -1, -1};
  ~DictHandles() { CloseDictionary(h); }
};

// Rows of a dictionary part table whose key 1 begins with `name` (padded).
std::vector<std::string> RowsOf(int handle, const DbDescription& d, const std::string& name) {
  std::vector<std::string> rows;
  Field tn = F(d, "table_name");
  std::string prefix = Padded(name, tn.length);
  std::string key = prefix;
  key.resize(1024, '\0');
  // The search key is the padded name followed by zero bytes where stored keys carry a row number,
  // so no exact match is expected. The read only sets the position for the loop below, and the
  // missing status is the normal outcome; another status means there is nothing to read from and
  // gives an empty list.
  if (!dbi_read(handle, kReadDirect, key.data(), 1, 0, nullptr, 0) &&
      *Geterrcode() != kStatusMissing) {
    return rows;
  }
  std::string row(static_cast<size_t>(d.reclen), '\0');
  while (dbi_read(handle, kReadNext, key.data(), 1, 0, row.data(), d.reclen)) {
    // Rows come in key order, so the first row with another table name ends the group. The
    // comparison covers the padding too, which keeps the rows of "abc" out of a search for "ab".
    if (row.compare(static_cast<size_t>(tn.offset), prefix.size(), prefix) != 0) break;
    rows.push_back(row);
  }
  return rows;
}

// Reads a table's description from the dictionary tables open in `h`.
std::shared_ptr<const DbDescription> ReadDescription(const int* h, const std::string& table_row) {
  // `table_row` is a row of dbtables; the columns, keys and column information are fetched from
  // the other three tables by its table name. The rows arrive in the order of their zero-padded
  // numbers, which restores the column order of the definition. A description without columns or
  // without keys is given up as null.
  auto bt = Bootstrap("dbtables"), bc = Bootstrap("dbcolumns"), bk = Bootstrap("dbkeys");
  auto d = std::make_shared<DbDescription>();
  d->name = GetText(table_row, F(*bt, "table_name"));
  d->description = GetText(table_row, F(*bt, "description"));
  std::string letter = GetText(table_row, F(*bt, "type_letter"));
  d->type_letter = letter.empty() ? 'S' : letter[0];
  d->dirkey = GetText(table_row, F(*bt, "dirkey"));
  std::string undotted = GetText(table_row, F(*bt, "file_name"));
  d->file = undotted;
  // The dictionary stores file names without their dot. It is put back before the last character:
  // "plsuppm" has 7 characters, so the dot goes in at position 6 and gives "plsupp.m".
  if (undotted.size() >= 2) d->file.insert(undotted.size() - 1, ".");
  d->reclen = GetInt(table_row, F(*bt, "reclen"));
  d->keykind = GetInt(table_row, F(*bt, "keykind"));
  for (auto& row : RowsOf(h[1], *bc, d->name)) {
    DbColumn c;
    c.name = GetText(row, F(*bc, "column_name"));
    c.type = GetInt(row, F(*bc, "col_type"));
    c.offset = GetInt(row, F(*bc, "col_offset"));
    c.length = GetInt(row, F(*bc, "col_length"));
    c.flags = GetInt(row, F(*bc, "col_flags"));
    c.owner = d->name;
    d->columns.push_back(c);
  }
  for (auto& row : RowsOf(h[2], *bk, d->name)) {
    DbKey k;
    k.name = GetText(row, F(*bk, "key_name"));
    k.flags = GetInt(row, F(*bk, "key_flags"));
    int n = std::min(GetInt(row, F(*bk, "part_count")), kMaxKeyParts);
    for (int i = 0; i < n; ++i) {
      std::string col = GetText(row, F(*bk, ("part_" + Numbered(i + 1, 2)).c_str()));
      // Key parts are stored by column name and turned back into indexes into d->columns, so the
      // columns must have been loaded first. The key length is the sum of its column lengths, as
      // in parse_definition.
      for (size_t c = 0; c < d->columns.size(); ++c) {
        if (d->columns[c].name == col) {
          k.parts.push_back(static_cast<int>(c));
          k.length += d->columns[c].length;
        }
      }
    }
    d->keys.push_back(k);
  }
  auto bj = Bootstrap("dbjoins");
  for (auto& row : RowsOf(h[3], *bj, d->name)) {
    std::string table = GetText(row, F(*bj, "join_table"));
    // Ordinary joins share this table with money and unit information but are not part of a
    // description, so only rows with one of the two special join tables go on. A row whose text
    // cannot be parsed is skipped, and its column stays without information.
    char kind = table == "*money" ? 'M' : table == "*unit" ? 'U' : 0;
    if (!kind) continue;
    std::string column = GetText(row, F(*bj, "join_name"));
    auto info = std::make_shared<DbColumnInfo>();
    if (!parse_column_info(kind, GetText(row, F(*bj, "join_columns")), info.get(), nullptr)) continue;
    for (auto& c : d->columns)
      if (c.name == column) c.info = info;
  }
  if (d->columns.empty() || d->keys.empty()) return nullptr;
  return d;
}

// Looks a name up in the company's dictionary (by dictionary name, then by
// file name) and caches what it finds.
std::vector<std::shared_ptr<const DbDescription>> LookUp(const std::string& name, bool by_file) {
  std::vector<std::shared_ptr<const DbDescription>> out;
  CheckCompany();
  if (!by_file) {
    // The cache is keyed by dictionary name, so it can answer only this kind of lookup. A file
    // name may belong to several tables and is searched for in dbtables instead.
    if (auto it = g_cache.find(name); it != g_cache.end()) {
      out.push_back(it->second);
      return out;
    }
  }
  // Opening and reading the dictionary changes the status that Geterrcode points at. It is put
  // back before returning, so that describing a table in the middle of another operation does not
  // disturb the status its caller looks at.
  int saved = *Geterrcode();
  DictHandles dh;
  if (!OpenDictionary(dh.h)) {
    *Geterrcode() = saved;
    return out;
  }
  auto bt = Bootstrap("dbtables");
  std::string row(static_cast<size_t>(kDictTableRowLength), '\0');
  std::vector<std::string> rows;
  if (!by_file) {
    std::string key = Padded(name, F(*bt, "table_name").length);
    key.push_back('\0');
    if (dbi_read(dh.h[0], kReadDirect, key.data(), 1, 0, row.data(), kDictTableRowLength)) {
      rows.push_back(row);
    }
  } else {
    Field fn = F(*bt, "file_name");
    // Key 2 of dbtables is searched with the undotted, space-padded file name, since that is the
    // form MakeRows stores. "plsupp.m" and "plsuppm" therefore find the same rows.
    std::string wanted = Padded(Undotted(name), fn.length);
    std::string key = wanted;
    key.resize(256, '\0');
    // The first read looks for the exact key and the following ones step forward from it. `key`
    // receives the key of the row just read, and the loop stops at the first one with another file
    // name, so the result holds every table that shares the name.
    for (int mode = kReadDirect;
         dbi_read(dh.h[0], mode, key.data(), 2, 0, row.data(), kDictTableRowLength);
         mode = kReadNext) {
      if (std::string(key.data(), wanted.size()) != wanted) break;
      rows.push_back(row);
    }
  }
  for (auto& r : rows) {
    auto d = ReadDescription(dh.h, r);
    if (!d) continue;
    // Tables found by file name are cached under their dictionary name too, so a later lookup by
    // name needs no reading.
    g_cache[d->name] = d;
    out.push_back(d);
  }
  *Geterrcode() = saved;
  return out;
}

// Normalised as text only, without asking the file system, so that two spellings of one directory
// such as "a/./b" and "a/b" compare equal in DescribeForPath.
std::string DirOf(const std::string& path) {
  return fs::path(path).parent_path().lexically_normal().string();
}

// Makes the private copy handed out by db_describe. The path is worked out for each copy and is
// not stored in the cached description, since it depends on the directory key's current setting.
std::unique_ptr<DbDescription> Copy(const DbDescription& d) {
  auto out = std::make_unique<DbDescription>(d);
  out->path = buildpath(d.dirkey.c_str(), d.file.c_str());
  return out;
}

// Rows for the dictionary tables of one definition.
struct DictRows {
  std::string table;
  std::vector<std::string> columns, keys, joins;
};

// Turns one definition into raw rows for the four dictionary tables, the reverse of
// ReadDescription. Columns, keys and joins are numbered from 1 in definition order, and those
// numbers are what brings them back in the same order when read.
DictRows MakeRows(const DbDefinition& def) {
  auto bt = Bootstrap("dbtables"), bc = Bootstrap("dbcolumns"), bk = Bootstrap("dbkeys"),
       bj = Bootstrap("dbjoins");
  const DbDescription& d = def.table;
  DictRows out;
  out.table.assign(static_cast<size_t>(bt->reclen), '\0');
  PutText(&out.table, F(*bt, "table_name"), d.name, false);
  PutText(&out.table, F(*bt, "description"), d.description, false);
  PutText(&out.table, F(*bt, "flag"), std::string(1, def.flag), false);
  PutText(&out.table, F(*bt, "type_letter"), std::string(1, d.type_letter), false);
  PutText(&out.table, F(*bt, "dirkey"), d.dirkey, false);
  PutText(&out.table, F(*bt, "file_name"), Undotted(d.file), false);
  PutInt(&out.table, F(*bt, "reclen"), d.reclen);
  PutInt(&out.table, F(*bt, "keykind"), d.keykind);
  for (size_t i = 0; i < d.columns.size(); ++i) {
    const DbColumn& c = d.columns[i];
    std::string row(static_cast<size_t>(bc->reclen), '\0');
    PutText(&row, F(*bc, "table_name"), d.name, true);
    PutText(&row, F(*bc, "column_no"), Numbered(static_cast<int>(i + 1), 5), true);
    PutText(&row, F(*bc, "column_name"), c.name, false);
    PutInt(&row, F(*bc, "col_type"), c.type);
    PutInt(&row, F(*bc, "col_offset"), c.offset);
    PutInt(&row, F(*bc, "col_length"), c.length);
    PutInt(&row, F(*bc, "col_flags"), c.flags);
    out.columns.push_back(row);
  }
  for (size_t i = 0; i < d.keys.size(); ++i) {
    const DbKey& k = d.keys[i];
    std::string row(static_cast<size_t>(bk->reclen), '\0');
    PutText(&row, F(*bk, "table_name"), d.name, true);
    PutText(&row, F(*bk, "key_no"), Numbered(static_cast<int>(i + 1), 4), true);
    PutText(&row, F(*bk, "key_name"), k.name, false);
    PutInt(&row, F(*bk, "key_flags"), k.flags);
    PutInt(&row, F(*bk, "part_count"), k.nparts());
    for (int p = 0; p < k.nparts(); ++p) {
      // Key parts are stored as column names. The indexes in k.parts have a meaning only within
      // this description's column list.
      PutText(&row, F(*bk, ("part_" + Numbered(p + 1, 2)).c_str()),
              d.columns[static_cast<size_t>(k.parts[static_cast<size_t>(p)])].name, false);
    }
    out.keys.push_back(row);
  }
  for (size_t i = 0; i < def.joins.size(); ++i) {
    const DbJoin& j = def.joins[i];
    std::string row(static_cast<size_t>(bj->reclen), '\0');
    PutText(&row, F(*bj, "table_name"), d.name, true);
    PutText(&row, F(*bj, "join_no"), Numbered(static_cast<int>(i + 1), 4), true);
    PutText(&row, F(*bj, "join_name"), j.name, false);
    PutText(&row, F(*bj, "join_table"), j.table, false);
    PutText(&row, F(*bj, "join_columns"), j.columns, false);
    PutText(&row, F(*bj, "join_kind"), j.kind.empty() ? "MO" : j.kind, false);
    out.joins.push_back(row);
  }
  // Money and unit information: rows after the joins, told apart by their
  // join table "*money" or "*unit".
  int n = static_cast<int>(def.joins.size());
  for (auto& c : d.columns) {
    if (!c.info) continue;
    std::string row(static_cast<size_t>(bj->reclen), '\0');
    PutText(&row, F(*bj, "table_name"), d.name, true);
    // Numbering goes on after the joins to keep join_no distinct within the table: with two joins,
    // the first column that has information gets "0003".
    PutText(&row, F(*bj, "join_no"), Numbered(++n, 4), true);
    PutText(&row, F(*bj, "join_name"), c.name, false);
    PutText(&row, F(*bj, "join_table"), c.info->kind == 'M' ? "*money" : "*unit", false);
    PutText(&row, F(*bj, "join_columns"), c.info->text, false);
    out.joins.push_back(row);
  }
  return out;
}

}  // namespace

namespace dbi {

// Tries the bootstrap tables first, then the dictionary name, then the file name, and returns null
// when none matches. The result is shared with the cache and constant; callers that need their own
// copy with a path use db_describe.
std::shared_ptr<const DbDescription> DescribeShared(const std::string& name) {
  if (name.empty()) return nullptr;
  if (auto b = BootstrapByAnyName(name)) return b;
  // Looking a table up opens the dictionary, whose path is a system key held
  // in sysdir. When sysdir's own definition is missing (resources not found)
  // that lookup would describe sysdir again, without end: a table already
  // being looked up is unknown instead.
  static std::vector<std::string> in_lookup;
  if (std::find(in_lookup.begin(), in_lookup.end(), name) != in_lookup.end()) return nullptr;
  in_lookup.push_back(name);
  // Removes the name again on every return. Nested lookups finish before the outer one, so the
  // last entry is the one this call added.
  struct Pop {
    ~Pop() { in_lookup.pop_back(); }
  } pop;
  auto found = LookUp(name, false);
  if (!found.empty()) return found[0];
  found = LookUp(name, true);
  return found.empty() ? nullptr : found[0];
}

std::shared_ptr<const DbDescription> DescribeForPath(const std::string& abs_path) {
  std::string file = fs::path(abs_path).filename().string();
  if (auto b = BootstrapByAnyName(file)) return b;
  auto found = LookUp(file, true);
  if (found.size() <= 1) return found.empty() ? nullptr : found[0];
  // Several tables share the file name: take the one kept in this directory.
  std::string dir = DirOf(abs_path);
  // The stored directory key is resolved to a path for each candidate and compared with the
  // directory asked for. When none agrees, the first table found is used rather than reporting the
  // file as unknown.
  for (auto& d : found) {
    if (DirOf(buildpath(d->dirkey.c_str(), d->file.c_str())) == dir) return d;
  }
  return found[0];
}

}  // namespace dbi

// Parses one definition text line by line into a local DbDefinition, which is moved to *out only
// after the final checks, so a failed parse leaves *out unchanged. Statements may come in nearly
// free order: keys and the row bounds are resolved at the end, but a money or unit line must
// follow the column it names.
bool parse_definition(const std::string& text, DbDefinition* out, std::string* error) {
  DbDefinition def;
  DbDescription& d = def.table;
  d.keykind = 1;
  std::string line;
  size_t pos = 0;
  int lineno = 0;
  bool has_reclen = false;
  // Keys wait here with their column names until the whole text is read, because a key line may
  // stand before its columns. The line number is kept so that an unknown column is still reported
  // at the key's own line.
  struct PendingKey {
    DbKey key;
    std::vector<std::string> columns;
    int line;
  };
  std::vector<PendingKey> keys;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineno) + ": " + why;
    return false;
  };
  // Every run parses the layouts of its tables: lines and words are split
  // by hand rather than through string streams, with the same result (words
  // are separated by any white space).
  std::string word;
  std::vector<std::string> args;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // A last line without a newline ends at the end of the text; `pos` then lies past the size and
    // the loop stops.
    if (nl == std::string::npos) nl = text.size();
    line.assign(text, pos, nl - pos);
    pos = nl + 1;
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    // A '#' marks a comment only as the first character after leading blanks. Further along the
    // line it is an ordinary part of a word.
    if (first == std::string::npos || line[first] == '#') continue;
    word.clear();
    args.clear();
    // The first word becomes the statement in `word`, the others its arguments. "key k unique a b"
    // gives the word "key" and four arguments.
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && space(line[i])) ++i;
      if (i == line.size()) break;
      size_t b = i;
      while (i < line.size() && !space(line[i])) ++i;
      if (word.empty()) {
        word.assign(line, b, i - b);
      } else {
        args.emplace_back(line, b, i - b);
      }
    }
    if (word == "description") {
      // The description is cut from the raw line, not from the split words, so that several spaces
      // inside it survive. 11 is the length of the keyword.
      size_t p = line.find("description") + 11;
      size_t b = line.find_first_not_of(" \t", p);
      d.description = b == std::string::npos ? "" : line.substr(b);
      while (!d.description.empty() && d.description.back() == ' ') d.description.pop_back();
      if (d.description.size() > 60) return fail("description longer than 60 characters");
      continue;
    }
    if (word == "table") {
      if (args.size() != 1 || !ValidName(args[0], false)) return fail("bad table name");
      d.name = args[0];
    } else if (word == "file") {
      if (args.size() != 1 || args[0].size() > 21 || args[0].find('.') == std::string::npos ||
          args[0].find('/') != std::string::npos) {
        return fail("bad file name (name.x expected)");
      }
      d.file = args[0];
    } else if (word == "type") {
      if (args.size() != 1 || args[0].size() != 1 ||
          std::string("SUTGA").find(args[0][0]) == std::string::npos) {
        return fail("type letter must be one of S U T G A");
      }
      d.type_letter = args[0][0];
    } else if (word == "dirkey") {
      if (args.size() != 1 || args[0].size() > 30) return fail("bad directory key");
      // "-" stands for no directory key, which buildpath maps to the company directory.
      // format_definition writes an empty key the same way.
      d.dirkey = args[0] == "-" ? "" : args[0];
    } else if (word == "reclen") {
      if (args.size() != 1 || !ToInt(args[0], &d.reclen) || d.reclen <= 0) {
        return fail("bad row length");
      }
      has_reclen = true;
    } else if (word == "keykind") {
      if (args.size() != 1 || (args[0] != "0" && args[0] != "1")) return fail("keykind is 0 or 1");
      d.keykind = args[0][0] - '0';
    } else if (word == "layout") {
      if (args.size() != 1 || (args[0] != "sql" && args[0] != "native")) {
        return fail("layout is sql or native");
      }
      def.layout = args[0];
    } else if (word == "flag") {
      if (args.size() != 1 || args[0].size() != 1) return fail("flag is one character");
      def.flag = args[0][0];
    } else if (word == "column") {
      DbColumn c;
      if (args.size() < 4 || args.size() > 5) {
        return fail("column NAME TYPE OFFSET LENGTH [terminated] expected");
      }
      c.name = args[0];
      // Names starting with "tp_" are refused because the SQL tables carry generated columns with
      // that prefix, such as the key strings tp_k<n>; a defined column of the same name would
      // collide with them.
      if (!ValidName(c.name, true) || c.name.rfind("tp_", 0) == 0) {
        return fail("bad column name '" + c.name + "'");
      }
      if (!ToInt(args[1], &c.type) || !ToInt(args[2], &c.offset) || !ToInt(args[3], &c.length)) {
        return fail("bad number in column " + c.name);
      }
      if (args.size() == 5) {
        if (args[4] != "terminated" || !IsText(c.type)) {
          return fail("only text columns may be terminated");
        }
        c.flags |= kColumnTerminated;
      }
      if (!LengthFits(c.type, c.length)) {
        return fail("type " + std::to_string(c.type) + " cannot have length " +
                    std::to_string(c.length) + " (column " + c.name + ")");
      }
      for (auto& o : d.columns) {
        if (o.name == c.name) return fail("column " + c.name + " defined twice");
      }
      d.columns.push_back(c);
    } else if (word == "key") {
      // Three arguments are the least that make sense: the name, the uniqueness and one column.
      // The column names start at the third argument, so the number of parts is the argument count
      // minus 2.
      if (args.size() < 3 || (args[1] != "unique" && args[1] != "duplicates")) {
        return fail("key NAME unique|duplicates COLUMN... expected");
      }
      if (!ValidName(args[0], false)) return fail("bad key name");
      if (args.size() - 2 > static_cast<size_t>(kMaxKeyParts)) return fail("too many key parts");
      PendingKey k;
      k.key.name = args[0];
      k.key.flags = args[1] == "unique" ? kKeyUnique : kKeyDuplicates;
      k.columns.assign(args.begin() + 2, args.end());
      k.line = lineno;
      keys.push_back(k);
    } else if (word == "join") {
      if (args.size() < 3) return fail("join NAME TABLE [KIND] COLUMN=COLUMN... expected");
      DbJoin j;
      j.name = args[0];
      j.table = args[1];
      j.kind = "MO";
      size_t first = 2;
      // The kind is optional and is recognised by having no '='. "join j t a=b c=d" keeps the
      // default MO and stores the columns as "a=b,c=d", while "join j t OO a=b" takes OO and
      // starts the pairs one word later.
      if (args[2].find('=') == std::string::npos) {
        const std::string& k = args[2];
        if (k.size() != 2 || (k[0] != 'M' && k[0] != 'O') || (k[1] != 'M' && k[1] != 'O')) {
          return fail("join kind MO, OO, OM or MM expected");
        }
        j.kind = k;
        first = 3;
      }
      if (first >= args.size()) return fail("join NAME TABLE [KIND] COLUMN=COLUMN... expected");
      for (size_t i = first; i < args.size(); ++i) {
        if (args[i].find('=') == std::string::npos) return fail("join pair column=column expected");
        j.columns += (i > first ? "," : "") + args[i];
      }
      if (j.columns.size() > 120) return fail("join columns too long");
      def.joins.push_back(j);
    } else if (word == "money" || word == "unit") {
      if (args.empty()) return fail(word + " COLUMN NAME=VALUE... expected");
      std::string text;
      // args[0] is the column; the remaining words are joined with single spaces. The text has the
      // same limit of 120 characters as join pairs because MakeRows stores both in the
      // join_columns column.
      for (size_t i = 1; i < args.size(); ++i) text += (i > 1 ? " " : "") + args[i];
      if (text.size() > 120) return fail(word + " information too long");
      auto info = std::make_shared<DbColumnInfo>();
      std::string why;
      if (!parse_column_info(word == "money" ? 'M' : 'U', text, info.get(), &why)) return fail(why);
      // The column must already have been read, as the information is attached to it directly. Its
      // type must also agree with the statement: money information on a unit column is refused.
      auto it = std::find_if(d.columns.begin(), d.columns.end(),
                             [&](const DbColumn& c) { return c.name == args[0]; });
      if (it == d.columns.end()) return fail(word + ": no column " + args[0]);
      if (it->type != (word == "money" ? kTypeMoney : kTypeUnit))
        return fail(word + ": column " + args[0] + " is not of type " +
                    (word == "money" ? "6" : "12"));
      it->info = info;
    } else {
      return fail("unknown statement '" + word + "'");
    }
  }
  lineno = 0;
  if (d.name.empty()) return fail("no table name");
  if (d.file.empty()) return fail("no file name");
  if (!has_reclen) return fail("no row length");
  if (d.columns.empty()) return fail("no columns");
  for (auto& c : d.columns) {
    // Checked only now because the row length may be given after the columns. With a row length of
    // 12, a column at offset 10 with length 4 ends at 14 and is refused.
    if (c.offset < 0 || c.offset + c.length > d.reclen) {
      return fail("column " + c.name + " lies outside the row");
    }
  }
  for (auto& pk : keys) {
    lineno = pk.line;
    for (auto& col : pk.columns) {
      auto it = std::find_if(d.columns.begin(), d.columns.end(),
                             [&](const DbColumn& c) { return c.name == col; });
      if (it == d.columns.end()) return fail("key " + pk.key.name + ": no column " + col);
      // A key part is the index of its column in d.columns, so that list must keep its order from
      // here on. The key length adds up the parts: columns of 4 and 10 bytes make a key of 14.
      pk.key.parts.push_back(static_cast<int>(it - d.columns.begin()));
      pk.key.length += it->length;
    }
    d.keys.push_back(pk.key);
  }
  lineno = 0;
  if (d.keys.empty()) return fail("no key");
  for (auto& c : d.columns) c.owner = d.name;
  *out = std::move(def);
  return true;
}

// Parses blank-separated NAME=VALUE items. `kind` decides which names are allowed: "foreign" and
// "code" go with both, "decimals" and "override" only with 'U', the others only with 'M'. *out is
// written only on success, and `error` may be null. An empty text is valid and leaves the
// defaults.
bool parse_column_info(char kind, const std::string& text, DbColumnInfo* out, std::string* error) {
  DbColumnInfo info;
  info.kind = kind;
  // The text is kept as written, because MakeRows and format_definition put it out again instead
  // of rebuilding it from the parsed fields.
  info.text = text;
  std::istringstream in(text);
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Splits "T:a:b" into a table and two keys. Both colons and a table name are required, while the
  // keys may be empty; anything after the second colon belongs to the last part.
  auto triple = [](const std::string& v, std::string* t, std::string* l, std::string* f) {
    size_t a = v.find(':'), b = a == std::string::npos ? a : v.find(':', a + 1);
    if (b == std::string::npos) return false;
    *t = v.substr(0, a);
    *l = v.substr(a + 1, b - a - 1);
    *f = v.substr(b + 1);
    return !t->empty();
  };
  for (std::string item; in >> item;) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) return fail("NAME=VALUE expected, not '" + item + "'");
    std::string name = item.substr(0, eq), v = item.substr(eq + 1);
    bool ok = true;
    if (name == "foreign") ok = triple(v, &info.foreign_table, &info.local_key, &info.foreign_key);
    else if (name == "code") info.code_column = v;
    else if (kind == 'M' && name == "ctype") info.ctype_column = v;
    else if (kind == 'M' && name == "module") info.module = v;
    else if (kind == 'M' && name == "txtype") info.txtype = v, info.has_txtype = true;
    else if (kind == 'M' && name == "txcol") info.tx_column = v;
    else if (kind == 'M' && name == "txforeign")
      ok = triple(v, &info.tx_table, &info.tx_local_key, &info.tx_foreign_key);
    else if (kind == 'U' && name == "override") info.override_column = v;
    else if (kind == 'U' && name == "decimals")
      ok = ToInt(v, &info.decimals) && info.decimals >= -1 && info.decimals <= 9;
    else return fail("unknown item '" + name + "'");
    if (!ok) return fail("bad value of '" + name + "'");
  }
  *out = std::move(info);
  return true;
}

// Appends the definitions in `dir` that suit `layout` to *out. The first unreadable, faulty or
// repeated definition stops the reading with false, and *out then still holds those added before
// it, so callers should use it only after true.
bool read_definition_files(const std::string& dir, std::vector<DbDefinition>* out,
                           std::string* error, const std::string& layout) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".def") files.push_back(e.path().string());
  }
  if (ec) {
    if (error) *error = "cannot read " + dir;
    return false;
  }
  // A directory is listed in no particular order. Sorting makes the order of the result, and the
  // file named in an error, the same on each run.
  std::sort(files.begin(), files.end());
  std::set<std::string> names;
  for (auto& f : files) {
    bool ok = false;
    std::string text = ReadFile(f, &ok);
    DbDefinition def;
    std::string why;
    if (!ok || !parse_definition(text, &def, &why)) {
      if (error) *error = f + ": " + (ok ? why : "cannot read");
      return false;
    }
    // A definition without a layout statement suits every layout. The filter comes before the
    // check for duplicates, so a table may have one file for sql and another for native without
    // being counted as defined twice.
    if (!def.layout.empty() && def.layout != layout) continue;
    if (!names.insert(def.table.name).second) {
      if (error) *error = f + ": table " + def.table.name + " defined twice";
      return false;
    }
    out->push_back(std::move(def));
  }
  return true;
}

// Writes a description as text that parse_definition accepts. Columns come before the money and
// unit lines because the parser needs the column to exist by then. The description text, the flag,
// the layout and the joins are not written, so a change in those alone does not show in the
// result.
std::string format_definition(const DbDescription& d) {
  std::ostringstream out;
  out << "table " << d.name << "\nfile " << d.file << "\ntype " << d.type_letter << "\ndirkey "
      << (d.dirkey.empty() ? "-" : d.dirkey) << "\nreclen " << d.reclen << "\nkeykind "
      << (d.keykind ? 1 : 0) << "\n";
  for (auto& c : d.columns) {
    out << "column " << c.name << " " << c.type << " " << c.offset << " " << c.length
        << ((c.flags & kColumnTerminated) ? " terminated" : "") << "\n";
  }
  for (auto& c : d.columns) {
    if (c.info) out << (c.info->kind == 'M' ? "money " : "unit ") << c.name << " " << c.info->text << "\n";
  }
  for (auto& k : d.keys) {
    out << "key " << k.name << ((k.flags & kKeyDuplicates) ? " duplicates" : " unique");
    for (int p : k.parts) out << " " << d.columns[static_cast<size_t>(p)].name;
    out << "\n";
  }
  return out.str();
}

std::string definitions_dir() { return home_dir() + "/resources/dictionary"; }

// Stores or replaces the definitions in one transaction: one failed delete or write rolls back the
// whole list. Only the dictionary rows change; the described tables themselves are not created or
// altered here.
bool dictionary_store(const std::vector<DbDefinition>& defs, std::string* error) {
  if (!Bootstrap("dbtables") || !Bootstrap("dbcolumns") || !Bootstrap("dbkeys") ||
      !Bootstrap("dbjoins")) {
    if (error) *error = "the dictionary's own definitions are missing from " + definitions_dir();
    return false;
  }
  int h[5] = {-1, -1, -1, -1, -1};
  if (!OpenDictionary(h, 1)) {
    if (error) *error = "cannot open the dictionary tables";
    return false;
  }
  dbi_beginx();
  bool ok = true;
  auto bt = Bootstrap("dbtables");
  for (auto& def : defs) {
    std::string cond =
        "table_name = '" + DBStringToSQL(def.table.name.c_str(), kDictNameLength) + "'";
    std::string key = Padded(def.table.name, F(*bt, "table_name").length);
    key.push_back('\0');
    // A row in dbtables decides whether the table is already known. Its rows are then deleted from
    // all four tables before the new ones are written; otherwise a definition with fewer columns
    // would leave old column rows behind, and RowsOf would read them as part of the table.
    bool known = dbi_read(h[0], kReadDirect, key.data(), 1, 0, nullptr, 0) == 1;
    for (int i = 0; i < 4 && ok && known; ++i) {
      if (DBDelete(h[i], cond.c_str()) < 0) {
        ok = false;
        if (error) *error = "cannot replace the definition of " + def.table.name;
      }
    }
    if (!ok) break;
    DictRows rows = MakeRows(def);
    // Does nothing once a write has failed, so *error keeps the message and status of the first
    // failure.
    auto write = [&](int handle, const std::string& row) {
      if (ok && !dbi_write(handle, row.data(), static_cast<int>(row.size()))) {
        ok = false;
        if (error) {
          *error = "cannot store the definition of " + def.table.name + " (status " +
                   std::to_string(*Geterrcode()) + ")";
        }
      }
    };
    write(h[0], rows.table);
    for (auto& r : rows.columns) write(h[1], r);
    for (auto& r : rows.keys) write(h[2], r);
    for (auto& r : rows.joins) write(h[3], r);
    if (!ok) break;
  }
  if (ok) {
    ok = dbi_commitx() == 0;
    if (!ok && error) *error = "cannot commit the dictionary";
  } else {
    dbi_abortx();
  }
  CloseDictionary(h);
  // Done after a failure as well. Descriptions read before the change must not be served
  // afterwards, and emptying the cache costs only another read.
  dictionary_reset_cache();
  return ok;
}

// Deletes a table's definition from the four dictionary tables in one transaction. The table and
// its rows stay as they are. An unknown name gives false with a message, and no transaction is
// begun.
bool dictionary_remove(const std::string& name, std::string* error) {
  if (!Bootstrap("dbtables")) {
    if (error) *error = "the dictionary's own definitions are missing";
    return false;
  }
  int h[5] = {-1, -1, -1, -1, -1};
  if (!OpenDictionary(h, 1)) {
    if (error) *error = "cannot open the dictionary tables";
    return false;
  }
  auto bt = Bootstrap("dbtables");
  std::string key = Padded(name, F(*bt, "table_name").length);
  key.push_back('\0');
  bool ok = dbi_read(h[0], kReadDirect, key.data(), 1, 0, nullptr, 0) == 1;
  if (!ok && error) *error = "no definition of " + name;
  if (ok) {
    std::string cond = "table_name = '" + DBStringToSQL(name.c_str(), kDictNameLength) + "'";
    dbi_beginx();
    for (int i = 0; i < 4 && ok; ++i) ok = DBDelete(h[i], cond.c_str()) >= 0;
    if (ok) ok = dbi_commitx() == 0;
    else dbi_abortx();
    if (!ok && error) *error = "cannot remove the definition of " + name;
  }
  CloseDictionary(h);
  dictionary_reset_cache();
  return ok;
}

// Lists the dictionary names in the order of key 1 of dbtables. An empty list can also mean that
// the dictionary could not be opened.
std::vector<std::string> dictionary_table_names() {
  std::vector<std::string> names;
  int h[5] = {-1, -1, -1, -1, -1};
  if (!OpenDictionary(h)) return names;
  auto bt = Bootstrap("dbtables");
  std::string row(static_cast<size_t>(kDictTableRowLength), '\0');
  char key[64] = "";
  for (int mode = kReadFirst; dbi_read(h[0], mode, key, 1, 0, row.data(), kDictTableRowLength);
       mode = kReadNext) {
    names.push_back(GetText(row, F(*bt, "table_name")));
  }
  CloseDictionary(h);
  return names;
}

// To be called after the dictionary tables change, so that the next lookup reads them again.
// Clearing the company name makes CheckCompany treat the next lookup as a new company.
// Descriptions already handed out stay valid, because they are shared or copied.
void dictionary_reset_cache() {
  g_cache.clear();
  g_by_file.clear();
  g_cache_company.clear();
}

// Returns a copy that belongs to the caller and has to be released with db_undescribe; changing it
// does not affect the cache. Trailing blanks in the name are ignored, and a null, empty or unknown
// name gives null.
DbDescription* db_describe(const char* name, void*) {
  std::string n = name ? name : "";
  while (!n.empty() && n.back() == ' ') n.pop_back();
  auto d = dbi::DescribeShared(n);
  if (!d) return nullptr;
  return Copy(*d).release();
}

// The unique_ptr deletes the description as it goes out of scope; null is allowed.
void db_undescribe(DbDescription* d) { std::unique_ptr<DbDescription> owned(d); }

// Opens dbtables, dbcolumns, dbkeys and dbjoins into handles[0] to [3], in the order that
// ReadDescription and dictionary_store index them. The array must have five places; the last stays
// at -1. Flag 1 opens for update, other values for reading. Returns 1 when all four are open,
// otherwise 0 with none left open.
int OpenDictionary(int* handles, int flag) {
  const char* parts[4][2] = {{dbtablename(), "dbtables"},
                             {dbcolumnname(), "dbcolumns"},
                             {dbkeyname(), "dbkeys"},
                             {dbjoinname(), "dbjoins"}};
  int mode = flag == 1 ? kOpenUpdate : kOpenRead;
  for (int i = 0; i < 5; ++i) handles[i] = -1;
  for (int i = 0; i < 4; ++i) {
    std::string path = buildpath("RWDICTDD", parts[i][0]);
    handles[i] = dbi_genopen(path.c_str(), parts[i][1], mode);
    if (handles[i] < 0) {
      // The negative handle is the status of the failed open. It is saved first because
      // CloseDictionary sets the handles to -1, and it is stored as the status only after closing,
      // which may set a status of its own.
      int s = handles[i];
      CloseDictionary(handles);
      *Geterrcode() = s;
      return 0;
    }
  }
  return 1;
}

// Closes what is open and marks the places as -1, so a second call on the same array does nothing.
void CloseDictionary(int* handles) {
  for (int i = 0; i < 5; ++i) {
    if (handles[i] >= 0) dbi_close(handles[i]);
    handles[i] = -1;
  }
}

// Joins the directory behind a directory key with a file name. An empty key, "-" and a key without
// a path all lead to the company directory. Trailing blanks in the key are ignored, and a null
// `part` gives the directory itself.
std::string buildpath(const char* dirkey, const char* part) {
  std::string key = dirkey ? dirkey : "";
  while (!key.empty() && key.back() == ' ') key.pop_back();
  std::string dir;
  // This key is not looked up as a system key: its directory is "rwtrans" below the master data
  // path.
  if (key == kMasterTransferDirkey) {
    dir = (fs::path(Get_mdpath()) / "rwtrans").lexically_normal().string();
  } else if (!key.empty() && key != "-") {
    dir = syskey_path(key.c_str());
  }
  if (dir.empty()) dir = company_dir();
  fs::path p = fs::path(dir) / (part ? part : "");
  return p.lexically_normal().string();
}

const char* dbtablename() { return "dbtables.m"; }
const char* dbcolumnname() { return "dbcolumns.m"; }
const char* dbkeyname() { return "dbkeys.m"; }
const char* dbjoinname() { return "dbjoins.m"; }

// Looks up one column, describing the table on the first call. Pass a null *desc the first time
// and keep it for further calls; `table` is ignored once it is set. The caller releases it with
// db_undescribe, also after a result of 0, since an unknown column still leaves the description in
// *desc. `out` may be null to test only whether the column exists.
int fieldenq(const char* table, DbDescription** desc, const char* column, DbColumn* out) {
  if (!desc || !column) return 0;
  if (!*desc) *desc = db_describe(table);
  if (!*desc) return 0;
  std::string want = column;
  while (!want.empty() && want.back() == ' ') want.pop_back();
  for (auto& c : (*desc)->columns) {
    if (c.name == want) {
      if (out) *out = c;
      return 1;
    }
  }
  return 0;
}

}  // namespace fw
