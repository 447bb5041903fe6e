// Schema upgrades of existing companies (see db_upgrade.h).
#include "framework/db_upgrade.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/db_internal.h"
#include "framework/dictionary.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/settings.h"

namespace fw {

namespace {

namespace fs = std::filesystem;
using dbi::Codec;
using dbi::Route;
using dbi::TableInfo;

// The catalogue row holding the fingerprint of the definitions the
// dictionary was loaded from. Its name can be no table's: a table path always
// has a dot in its file name.
constexpr const char* kDictionaryRow = "tp_dictionary";
// Tables the layer describes from the shipped definitions themselves.
constexpr const char* kBootstrap[] = {"sysdir", "dbtables", "dbcolumns", "dbkeys", "dbjoins"};
// Rows rewritten per read of a table being upgraded.
constexpr int kRowsPerPage = 256;
// PostgreSQL advisory lock taken by an upgrade ("tpupgrad").
constexpr int64_t kUpgradeLock = 0x7470757067726164;

bool IsBootstrap(const std::string& name) {
  for (const char* b : kBootstrap) {
    if (name == b) return true;
  }
  return false;
}

// A digest of the definition files of `dir` (names and contents, in name
// order); "" when the directory cannot be read or has none. Every run asks
// for it, so the files are read with plain reads into one buffer.
std::string Fingerprint(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return "";
  while (const dirent* e = readdir(d)) {
    size_t n = std::strlen(e->d_name);
    if (n > 4 && std::memcmp(e->d_name + n - 4, ".def", 4) == 0) names.emplace_back(e->d_name, n);
  }
  closedir(d);
  if (names.empty()) return "";
  std::sort(names.begin(), names.end());
  uint64_t h = 1469598103934665603ULL;
  // Byte by byte (FNV-1a), eight bytes to a step.
  auto mix = [&h](const char* p, size_t n) {
    uint64_t v = h;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const auto* b = reinterpret_cast<const unsigned char*>(p + i);
      v = (v ^ b[0]) * 1099511628211ULL;
      v = (v ^ b[1]) * 1099511628211ULL;
      v = (v ^ b[2]) * 1099511628211ULL;
      v = (v ^ b[3]) * 1099511628211ULL;
      v = (v ^ b[4]) * 1099511628211ULL;
      v = (v ^ b[5]) * 1099511628211ULL;
      v = (v ^ b[6]) * 1099511628211ULL;
      v = (v ^ b[7]) * 1099511628211ULL;
    }
    for (; i < n; ++i) v = (v ^ static_cast<unsigned char>(p[i])) * 1099511628211ULL;
    h = v;
  };
  const char nul = '\0';
  std::vector<char> buf(1 << 16);
  std::string path = dir + "/";
  const size_t base = path.size();
  for (const std::string& name : names) {
    mix(name.data(), name.size() + 1);
    path.resize(base);
    path += name;
    // A file that cannot be read counts as empty, as a failed stream read
    // did.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      while (true) {
        ssize_t got = read(fd, buf.data(), buf.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        mix(buf.data(), static_cast<size_t>(got));
      }
      close(fd);
    }
    mix(&nul, 1);
  }
  char out[40];
  std::snprintf(out, sizeof out, "1:%016llx:%zu", static_cast<unsigned long long>(h), names.size());
  return out;
}

struct CatalogEntry {
  std::string name, kind, dictname, layout;
};

// The columns of every SQL table of the database, from the engine's own
// catalogue (SQLite pragma table_info, PostgreSQL information_schema), by
// table name. False on failure.
bool AllRealColumns(const Route& r, std::map<std::string, std::set<std::string>>* out) {
  bool lite = r.db->engine == dbe::Engine::kSqlite;
  std::string sql = lite ? "SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p "
                           "WHERE m.type = 'table'"
                         : "SELECT table_name, column_name FROM information_schema.columns WHERE "
                           "table_schema = current_schema()";
  int s = 0;
  auto st = r.conn()->Prepare(sql, false, &s);
  if (!st) return false;
  while ((s = st->Step()) == dbe::kRow) {
    (*out)[std::string(st->Bytes(0))].insert(std::string(st->Bytes(1)));
  }
  return s >= 0;
}

// How one described table changes.
struct TablePlan {
  std::string name;   // SQL table (path relative to the company)
  std::string label;  // for messages: "plfiles/plsupp.m (plsupp)"
  std::shared_ptr<const DbDescription> old_desc, new_desc;
  TableInfo old_t, new_t;
  std::vector<size_t> new_columns;   // indexes into new_desc->columns
  std::set<std::string> real;        // the columns the SQL table has now
  std::vector<std::string> missing;  // columns of the present layout it lacks
  std::vector<size_t> rebuilt_keys;  // keys (0-based) changed or added
  bool rewrite = false;              // every row is written again
  bool changed = false;
};

bool SameKey(const dbi::KeyLayout& a, const dbi::KeyLayout& b) {
  if (a.unique != b.unique || a.parts.size() != b.parts.size()) return false;
  for (size_t i = 0; i < a.parts.size(); ++i) {
    if (a.parts[i].offset != b.parts[i].offset || a.parts[i].length != b.parts[i].length ||
        a.parts[i].text != b.parts[i].text) {
      return false;
    }
  }
  return true;
}

const char* CodecName(Codec c) {
  switch (c) {
    case Codec::kText:
      return "text";
    case Codec::kInt16:
      return "2-byte integer";
    case Codec::kInt32:
      return "4-byte integer";
    case Codec::kInt64:
      return "8-byte integer";
    case Codec::kDouble:
      return "double";
    case Codec::kFloat:
      return "float";
    case Codec::kDay:
      return "day number";
  }
  return "";
}

std::string N(int v) { return std::to_string(v); }

// Compares the layout a table has with the one it is to have. Lines for what
// changes go to *lines, lossy changes to *refusals.
void Compare(TablePlan* p, std::vector<std::string>* lines, std::vector<std::string>* refusals) {
  const DbDescription& od = *p->old_desc;
  const DbDescription& nd = *p->new_desc;
  dbi::DescribedLayout(od, &p->old_t);
  dbi::DescribedLayout(nd, &p->new_t);
  auto refuse = [&](const std::string& why) {
    refusals->push_back("table " + p->label + ": " + why);
  };
  auto note = [&](const std::string& what, bool rewrite) {
    lines->push_back(p->label + ": " + what);
    p->changed = true;
    p->rewrite = p->rewrite || rewrite;
  };
  if (nd.reclen < od.reclen) {
    refuse("its row length would shrink from " + N(od.reclen) + " to " + N(nd.reclen));
  }
  for (size_t i = 0; i < od.columns.size(); ++i) {
    const DbColumn& oc = od.columns[i];
    auto it = std::find_if(nd.columns.begin(), nd.columns.end(),
                           [&](const DbColumn& c) { return c.name == oc.name; });
    if (it == nd.columns.end()) {
      refuse("column " + oc.name + " would be removed");
      continue;
    }
    const DbColumn& nc = *it;
    Codec ocodec = p->old_t.columns[i].codec;
    Codec ncodec = p->new_t.columns[static_cast<size_t>(it - nd.columns.begin())].codec;
    if (ocodec != ncodec) {
      refuse("column " + oc.name + " would change its type from " + CodecName(ocodec) + " to " +
             CodecName(ncodec));
    } else if (nc.length < oc.length) {
      refuse("column " + oc.name + " would be shortened from " + N(oc.length) + " to " +
             N(nc.length));
    } else if (nc.offset != oc.offset) {
      refuse("column " + oc.name + " would move from offset " + N(oc.offset) + " to " +
             N(nc.offset));
    } else {
      if (nc.length > oc.length) {
        note("column " + oc.name + " lengthened from " + N(oc.length) + " to " + N(nc.length),
             true);
      }
      if ((nc.flags & kColumnTerminated) != (oc.flags & kColumnTerminated)) {
        note("column " + oc.name +
                 ((nc.flags & kColumnTerminated) ? " now NUL-terminated" : " now blank-padded"),
             true);
      }
      if (nc.type != oc.type) {
        note("column " + oc.name + " type code " + N(oc.type) + " becomes " + N(nc.type), false);
      }
    }
  }
  for (size_t j = 0; j < nd.columns.size(); ++j) {
    const DbColumn& nc = nd.columns[j];
    bool known = std::any_of(od.columns.begin(), od.columns.end(),
                             [&](const DbColumn& c) { return c.name == nc.name; });
    if (known) continue;
    p->new_columns.push_back(j);
    note("new column " + nc.name + " (" + CodecName(p->new_t.columns[j].codec) + ", offset " +
             N(nc.offset) + ", length " + N(nc.length) + ")",
         true);
  }
  if (nd.reclen > od.reclen) {
    note("row length from " + N(od.reclen) + " to " + N(nd.reclen), true);
  }
  size_t n_old = p->old_t.keys.size(), n_new = p->new_t.keys.size();
  for (size_t k = 0; k < n_new; ++k) {
    if (k >= n_old) {
      p->rebuilt_keys.push_back(k);
      note("new key " + nd.keys[k].name, true);
    } else if (!SameKey(p->old_t.keys[k], p->new_t.keys[k])) {
      p->rebuilt_keys.push_back(k);
      note("key " + N(static_cast<int>(k + 1)) + " (" + nd.keys[k].name + ") changed", true);
    }
  }
  for (size_t k = n_new; k < n_old; ++k) note("key " + od.keys[k].name + " dropped", false);
}

// Compares the columns the SQL table has with those its present layout
// needs. What is missing is added again (a column dropped by hand, or by a
// restore or repair): its values are empty, the rows and their other columns
// stay. A table without its row ids cannot be mended and is refused. A table
// missing altogether is left to its next open, which names it.
void CompareReal(TablePlan* p, std::vector<std::string>* lines,
                 std::vector<std::string>* refusals) {
  if (p->real.empty()) return;
  for (const std::string& c : dbi::NeededColumns(p->old_t)) {
    if (p->real.count(c)) continue;
    if (c == "tp_rid") {
      refusals->push_back("table " + p->label + ": column tp_rid is missing from the database table");
      continue;
    }
    p->missing.push_back(c);
    lines->push_back(p->label + ": column " + c +
                     " is missing from the database table: added again (its values are empty)");
    p->changed = true;
    p->rewrite = true;
  }
}

// One upgrade of the current company's database, inside one transaction.
class Upgrader {
 public:
  Upgrader(const std::vector<DbDefinition>& defs, std::string fingerprint, SchemaUpgrade* report)
      : defs_(defs), fingerprint_(std::move(fingerprint)), report_(report) {
    for (auto& d : defs_) by_name_[d.table.name] = &d;
  }

  // Runs the upgrade; rolls it back when `check_only`. True on success.
  bool Run(bool check_only) {
    dbi_beginx();
    int s = dbi::RouteForCompany(&r_);
    if (s < 0) {
      dbi_abortx();
      const std::string why = dbi::CompanyOpenError();
      return Fail("cannot open the company database: " +
                  (why.empty() ? "status " + N(s) : why));
    }
    lite_ = r_.db->engine == dbe::Engine::kSqlite;
    s = dbi::EnsureTx(r_);
    if (s < 0) {
      dbi_abortx();
      return Fail("cannot start the upgrade's transaction (status " + N(s) + ")");
    }
    bool ok = Work();
    if (!ok || check_only) {
      dbi_abortx();
      if (!ok) report_->changes.clear();
      return ok;
    }
    s = dbi_commitx();
    if (s < 0) {
      dbi_abortx();
      report_->changes.clear();
      return Fail("cannot commit the upgrade (status " + N(s) + ")");
    }
    return true;
  }

 private:
  bool Fail(const std::string& why) {
    if (report_->refusal.empty()) report_->refusal = why;
    return false;
  }

  // Runs a statement; false with the refusal set on failure.
  bool Exec(const std::string& sql, const std::string& what) {
    if (r_.conn()->Exec(sql) >= 0) return true;
    return Fail(what + ": " + r_.conn()->LastError());
  }

  bool Work() {
    if (!lite_ &&
        !Exec("SELECT pg_advisory_xact_lock(" + std::to_string(kUpgradeLock) + ")", "lock")) {
      return false;
    }
    if (!EnsureLayoutColumn()) return false;
    std::vector<CatalogEntry> catalog;
    if (!ReadCatalog(&catalog)) return false;
    if (!AllRealColumns(r_, &real_)) {
      return Fail("cannot read the database's columns: " + r_.conn()->LastError());
    }
    std::string stored;
    std::set<std::string> catalogued;
    for (auto& e : catalog) {
      if (e.name == kDictionaryRow) stored = e.layout;
      catalogued.insert(e.name);
    }
    std::vector<std::string> refusals;
    // The dictionary's own tables first: the other tables' present layouts
    // may have to be read from the dictionary.
    std::vector<std::unique_ptr<TablePlan>> plans;
    for (int pass = 0; pass < 2; ++pass) {
      size_t first = plans.size();
      for (auto& e : catalog) {
        if (e.kind != "D" || IsBootstrap(e.dictname) != (pass == 0)) continue;
        auto p = Plan(e);
        if (!p && !report_->refusal.empty()) return false;
        if (p) {
          Compare(p.get(), &report_->changes, &refusals);
          CompareReal(p.get(), &report_->changes, &refusals);
          plans.push_back(std::move(p));
        }
      }
      if (!refusals.empty()) {
        std::string all;
        for (auto& r : refusals) all += (all.empty() ? "" : "; ") + r;
        report_->changes.clear();
        return Fail(all);
      }
      if (pass == 0) {
        for (size_t i = first; i < plans.size(); ++i) {
          if (!Apply(plans[i].get())) return false;
        }
        dictionary_reset_cache();
      }
    }
    std::set<std::string> old_names;
    for (auto& n : dictionary_table_names()) old_names.insert(n);
    for (auto& p : plans) {
      if (!IsBootstrap(p->old_desc->name) && !Apply(p.get())) return false;
    }
    if (stored != fingerprint_) {
      std::string error;
      if (!dictionary_store(defs_, &error)) return Fail(error);
      report_->changes.push_back("dictionary: " + N(static_cast<int>(defs_.size())) +
                                 " table definitions loaded");
    }
    // Record the layouts of the tables compared or made now.
    std::map<std::string, std::string> layouts;
    for (auto& p : plans) layouts[p->name] = format_definition(*p->new_desc);
    for (auto& d : defs_) {
      if (old_names.count(d.table.name)) continue;
      std::string path = buildpath(d.table.dirkey.c_str(), d.table.file.c_str());
      std::string rel = fs::path(path).lexically_relative(company_dir()).string();
      if (rel.empty() || rel.rfind("..", 0) == 0 || catalogued.count(rel)) {
        // Kept elsewhere, or its SQL table exists already: it is made or
        // checked when first opened.
        report_->changes.push_back("new table " + d.table.name);
        continue;
      }
      if (dbi_gencreate(path.c_str(), d.table.name.c_str(), 0) < 0) {
        return Fail("cannot create table " + rel + " (" + d.table.name + ") (status " +
                    N(*Geterrcode()) + ")");
      }
      layouts[rel] = format_definition(d.table);
      report_->changes.push_back("new table " + rel + " (" + d.table.name + ")");
    }
    return RecordLayouts(layouts) && RecordFingerprint();
  }

  bool EnsureLayoutColumn() {
    bool has = false;
    if (!HasLayoutColumn(r_, &has)) return Fail("cannot read the catalogue");
    if (has) return true;
    return Exec(std::string("ALTER TABLE tp_catalog ADD COLUMN layout ") +
                    (lite_ ? "TEXT NOT NULL DEFAULT ''" : "text NOT NULL DEFAULT ''"),
                "cannot extend the catalogue");
  }

 public:
  // Whether tp_catalog has its layout column.
  static bool HasLayoutColumn(const Route& r, bool* has) {
    return dbi::CatalogHasLayout(r, has) >= 0;
  }

 private:
  bool ReadCatalog(std::vector<CatalogEntry>* out) {
    int s = 0;
    auto st = r_.conn()->Prepare(
        "SELECT name, kind, dictname, layout FROM tp_catalog ORDER BY name", false, &s);
    if (!st) return Fail("cannot read the catalogue: " + r_.conn()->LastError());
    while ((s = st->Step()) == dbe::kRow) {
      out->push_back({std::string(st->Bytes(0)), std::string(st->Bytes(1)),
                      std::string(st->Bytes(2)), std::string(st->Bytes(3))});
    }
    if (s < 0) return Fail("cannot read the catalogue: " + r_.conn()->LastError());
    return true;
  }

  // The plan of a catalogued table, or null when it keeps its layout (the
  // new definitions do not describe it, or its layout is not known).
  std::unique_ptr<TablePlan> Plan(const CatalogEntry& e) {
    auto def = by_name_.find(e.dictname);
    if (def == by_name_.end()) return nullptr;
    auto p = std::make_unique<TablePlan>();
    p->name = e.name;
    p->label = e.name + " (" + e.dictname + ")";
    if (e.layout.empty()) {
      // Made before layouts were recorded: it has the layout of the
      // dictionary it was made from.
      p->old_desc = dbi::DescribeShared(e.dictname);
      if (!p->old_desc) return nullptr;
    } else {
      DbDefinition old;
      std::string why;
      if (!parse_definition(e.layout, &old, &why)) {
        Fail("table " + p->label + ": its recorded layout cannot be read (" + why + ")");
        return nullptr;
      }
      p->old_desc = std::make_shared<const DbDescription>(std::move(old.table));
    }
    p->new_desc = std::make_shared<const DbDescription>(def->second->table);
    for (TableInfo* t : {&p->old_t, &p->new_t}) {
      t->db = r_.db;
      t->name = e.name;
      t->quoted = dbe::QuoteIdentifier(e.name);
    }
    p->old_t.desc = p->old_desc;
    p->new_t.desc = p->new_desc;
    if (auto it = real_.find(e.name); it != real_.end()) p->real = it->second;
    return p;
  }

  bool Apply(TablePlan* p) {
    if (!p->changed) return true;
    dbe::Engine e = r_.db->engine;
    const std::string& q = p->new_t.quoted;
    size_t n_old = p->old_t.keys.size(), n_new = p->new_t.keys.size();
    std::string what = "cannot upgrade table " + p->label;
    // Columns the SQL table lost come back first, so that its rows read as
    // the present layout has them.
    for (const std::string& c : p->missing) {
      std::string type;
      if (c == "tp_extra") {
        type = lite_ ? "BLOB" : "bytea";
      } else if (c.rfind("tp_k", 0) == 0) {
        size_t k = static_cast<size_t>(std::stoi(c.substr(4)) - 1);
        type = lite_ ? "BLOB NOT NULL DEFAULT x''" : "bytea NOT NULL DEFAULT ''::bytea";
        if (std::find(p->rebuilt_keys.begin(), p->rebuilt_keys.end(), k) == p->rebuilt_keys.end()) {
          p->rebuilt_keys.push_back(k);
        }
      } else {
        for (size_t i = 0; i < p->old_desc->columns.size(); ++i) {
          if (p->old_desc->columns[i].name == c) type = dbi::ColumnType(e, p->old_t.columns[i].codec);
        }
      }
      if (!Exec("ALTER TABLE " + q + " ADD COLUMN " + dbe::QuoteIdentifier(c) + " " + type, what)) {
        return false;
      }
    }
    // Keys that go or change lose their index first.
    for (size_t k = n_new; k < n_old; ++k) {
      if (!Exec("DROP INDEX IF EXISTS " + dbi::KeyIndexName(p->old_t, k, e), what) ||
          !Exec("ALTER TABLE " + q + " DROP COLUMN " + dbi::KeyColumnName(k), what)) {
        return false;
      }
    }
    for (size_t k : p->rebuilt_keys) {
      if (k < n_old && !Exec("DROP INDEX IF EXISTS " + dbi::KeyIndexName(p->old_t, k, e), what)) {
        return false;
      }
    }
    for (size_t j : p->new_columns) {
      const dbi::ColumnLayout& c = p->new_t.columns[j];
      if (p->real.count(p->new_desc->columns[j].name)) continue;  // there already
      if (!Exec("ALTER TABLE " + q + " ADD COLUMN " + c.sql + " " + dbi::ColumnType(e, c.codec),
                what)) {
        return false;
      }
    }
    for (size_t k : p->rebuilt_keys) {
      if (k >= n_old &&
          !Exec("ALTER TABLE " + q + " ADD COLUMN " + dbi::KeyColumnName(k) +
                    (lite_ ? " BLOB NOT NULL DEFAULT x''" : " bytea NOT NULL DEFAULT ''::bytea"),
                what)) {
        return false;
      }
    }
    if (p->rewrite && !Rewrite(p)) return false;
    for (size_t k : p->rebuilt_keys) {
      if (!Exec(dbi::KeyIndexStatement(p->new_t, k, e),
                "table " + p->label + ": key " + p->new_desc->keys[k].name + " cannot be made")) {
        return false;
      }
    }
    dbi::ForgetTable(r_.db, p->name);
    return true;
  }

  // Writes every row again in the new layout: its bytes as the old layout
  // keeps them (columns and the extra bytes), past the old row length the
  // new columns' empty values.
  bool Rewrite(TablePlan* p) {
    std::string cols;
    for (auto& c : p->old_t.columns) cols += ", " + c.sql;
    int s = 0;
    auto sel = r_.conn()->Prepare("SELECT tp_rid" + cols + ", tp_extra FROM " + p->old_t.quoted +
                                      " WHERE tp_rid > ? ORDER BY tp_rid LIMIT " + N(kRowsPerPage),
                                  false, &s);
    auto upd = sel ? r_.conn()->Prepare(dbi::RowUpdateSql(p->new_t), false, &s) : nullptr;
    if (!upd) return Fail("cannot upgrade table " + p->label + ": " + r_.conn()->LastError());
    std::string empty(static_cast<size_t>(p->new_t.reclen), '\0');
    for (auto& c : p->new_t.columns) {
      if (c.codec == Codec::kText) {
        std::memset(empty.data() + c.offset, c.fill, static_cast<size_t>(c.length));
      }
    }
    size_t keep = static_cast<size_t>(std::min(p->old_t.reclen, p->new_t.reclen));
    int64_t last = std::numeric_limits<int64_t>::min();
    std::vector<std::pair<int64_t, std::string>> page;
    while (true) {
      page.clear();
      sel->BindInt(1, last);
      while ((s = sel->Step()) == dbe::kRow) {
        std::string row;
        dbi::DecodeRow(p->old_t, sel.get(), 1, &row);
        page.emplace_back(sel->Int(0), std::move(row));
      }
      sel->Reset();
      if (s < 0) return Fail("cannot read table " + p->label + ": " + r_.conn()->LastError());
      for (auto& [rid, old_row] : page) {
        std::string row = empty;
        std::memcpy(row.data(), old_row.data(), keep);
        int next = dbi::BindRowValues(p->new_t, upd.get(), row.data());
        upd->BindInt(next, rid);
        s = upd->Step();
        upd->Reset();
        if (s < 0) {
          return Fail("cannot upgrade table " + p->label + ": " + r_.conn()->LastError());
        }
      }
      if (page.size() < static_cast<size_t>(kRowsPerPage)) return true;
      last = page.back().first;
    }
  }

  bool RecordLayouts(const std::map<std::string, std::string>& layouts) {
    int s = 0;
    auto st = r_.conn()->Prepare("UPDATE tp_catalog SET layout = ? WHERE name = ?", false, &s);
    if (!st) return Fail("cannot record the layouts: " + r_.conn()->LastError());
    for (auto& [name, layout] : layouts) {
      st->BindText(1, layout.data(), layout.size());
      st->BindText(2, name.data(), name.size());
      s = st->Step();
      st->Reset();
      if (s < 0) return Fail("cannot record the layouts: " + r_.conn()->LastError());
    }
    return true;
  }

  bool RecordFingerprint() {
    int s = 0;
    auto del = r_.conn()->Prepare("DELETE FROM tp_catalog WHERE name = ?", false, &s);
    auto ins = del ? r_.conn()->Prepare(
                         "INSERT INTO tp_catalog (name, kind, dictname, reclen, keyspec, layout) "
                         "VALUES (?, 'V', '', 0, '', ?)",
                         false, &s)
                   : nullptr;
    if (!ins) return Fail("cannot record the dictionary: " + r_.conn()->LastError());
    std::string name = kDictionaryRow;
    del->BindText(1, name.data(), name.size());
    ins->BindText(1, name.data(), name.size());
    ins->BindText(2, fingerprint_.data(), fingerprint_.size());
    if (del->Step() < 0 || ins->Step() < 0) {
      return Fail("cannot record the dictionary: " + r_.conn()->LastError());
    }
    return true;
  }

 public:
  // Records the layouts of every described table from the dictionary as it
  // stands, and the fingerprint (company creation).
  bool Record() {
    dbi_beginx();
    int s = dbi::RouteForCompany(&r_);
    if (s >= 0) {
      lite_ = r_.db->engine == dbe::Engine::kSqlite;
      s = dbi::EnsureTx(r_);
    }
    std::vector<CatalogEntry> catalog;
    bool ok = s >= 0 && EnsureLayoutColumn() && ReadCatalog(&catalog);
    std::map<std::string, std::string> layouts;
    for (auto& e : catalog) {
      if (e.kind != "D") continue;
      if (auto d = dbi::DescribeShared(e.dictname)) layouts[e.name] = format_definition(*d);
    }
    ok = ok && RecordLayouts(layouts) && RecordFingerprint();
    if (ok && dbi_commitx() == 0) return true;
    dbi_abortx();
    return Fail(report_->refusal.empty() ? "cannot record the company's schema" : report_->refusal);
  }

 private:
  const std::vector<DbDefinition>& defs_;
  std::map<std::string, const DbDefinition*> by_name_;
  std::string fingerprint_;
  SchemaUpgrade* report_;
  std::map<std::string, std::set<std::string>> real_;
  Route r_;
  bool lite_ = true;
};

// The fingerprint the company's catalogue holds ("" when none).
std::string StoredFingerprint() {
  Route r;
  if (dbi::RouteForCompany(&r) < 0) return "";
  bool has = false;
  if (!Upgrader::HasLayoutColumn(r, &has) || !has) return "";
  std::string layout;
  if (dbi::CatalogLayout(r, kDictionaryRow, &layout) < 0) return "";
  return layout;
}

// Whether a described table of the current company lacks a column of the
// layout its catalogue row records (true also when that cannot be read, so
// that the upgrade looks and says why).
bool ColumnsMissing() {
  Route r;
  if (dbi::RouteForCompany(&r) < 0) return true;
  std::map<std::string, std::set<std::string>> real;
  if (!AllRealColumns(r, &real)) return true;
  int s = 0;
  auto st = r.conn()->Prepare("SELECT name, dictname, layout FROM tp_catalog WHERE kind = 'D'",
                              false, &s);
  if (!st) return true;
  while ((s = st->Step()) == dbe::kRow) {
    std::string name(st->Bytes(0)), dictname(st->Bytes(1)), layout(st->Bytes(2));
    TableInfo t;
    if (layout.empty()) {
      t.desc = dbi::DescribeShared(dictname);
      if (!t.desc) continue;  // no longer described: the upgrade keeps it as it is
    } else {
      DbDefinition def;
      std::string why;
      if (!parse_definition(layout, &def, &why)) return true;
      t.desc = std::make_shared<const DbDescription>(std::move(def.table));
    }
    dbi::DescribedLayout(*t.desc, &t);
    auto found = real.find(name);
    if (found == real.end()) continue;  // missing altogether: its open says so
    const std::set<std::string>& has = found->second;
    for (const std::string& c : dbi::NeededColumns(t)) {
      if (!has.count(c)) return true;
    }
  }
  return s < 0;
}

// The mark of a complete check of the current company's columns against
// definitions `fingerprint` as its schema stands now (see
// dbi::kColumnsCheckedRow); "" where the engine keeps no schema version
// (PostgreSQL) or it cannot be read. *version receives the version.
std::string CheckMarkNow(const Route& r, const std::string& fingerprint, int64_t* version) {
  bool known = false;
  if (dbi::SchemaVersion(r, version, &known) < 0 || !known) return "";
  return fingerprint + "@" + std::to_string(*version);
}

// Whether the current company's catalogue holds mark `mark` (not empty).
bool MarkStored(const Route& r, const std::string& mark) {
  std::string stored;
  return dbi::CatalogLayout(r, dbi::kColumnsCheckedRow, &stored) >= 0 && stored == mark;
}

// Whether a described table of the current company (whose fingerprint is
// `fingerprint`, as stored) lacks a column its layout needs: ColumnsMissing,
// unless the catalogue's mark says that a check found none with the schema
// as it stands (SQLite). With `record`, a check that finds none leaves its
// mark, when no transaction is open and the schema is still the one it
// checked; a mark that cannot be written is left (the next open checks
// again).
bool ColumnsMissingNow(const std::string& fingerprint, bool record) {
  Route r;
  if (dbi::RouteForCompany(&r) < 0) return true;
  int64_t version = 0;
  const std::string mark = CheckMarkNow(r, fingerprint, &version);
  if (!mark.empty() && MarkStored(r, mark)) return false;
  if (ColumnsMissing()) return true;
  if (!record || mark.empty() || r.link->tx_open) return false;
  int s = 0;
  auto st = r.conn()->Prepare(
      "INSERT OR REPLACE INTO tp_catalog (name, kind, dictname, reclen, keyspec, layout) "
      "SELECT ?, 'V', '', 0, '', ? WHERE (SELECT schema_version FROM pragma_schema_version) = ?",
      false, &s);
  if (!st) return false;
  std::string name = dbi::kColumnsCheckedRow;
  st->BindText(1, name.data(), name.size());
  st->BindText(2, mark.data(), mark.size());
  st->BindInt(3, version);
  // Never waits for another process's write: the mark only spares work.
  r.conn()->SetNoWait(true);
  st->Step();
  r.conn()->SetNoWait(false);
  return false;
}

}  // namespace

bool db_upgrade(bool check_only, SchemaUpgrade* report, const std::string& defs_dir) {
  SchemaUpgrade local;
  SchemaUpgrade& rep = report ? *report : local;
  rep = SchemaUpgrade{};
  if (!is_company_dir(company_dir())) {
    rep.refusal = company_dir() + " is no company";
    return false;
  }
  std::string dir = defs_dir.empty() ? definitions_dir() : defs_dir;
  std::vector<DbDefinition> defs;
  std::string error;
  if (!read_definition_files(dir, &defs, &error)) {
    rep.refusal = error;
    return false;
  }
  std::string fingerprint = Fingerprint(dir);
  if (fingerprint.empty()) {
    rep.refusal = "no table definitions in " + dir;
    return false;
  }
  std::string root = company_dir();
  dbi::ForgetDatabase(root);
  bool ok = Upgrader(defs, fingerprint, &rep).Run(check_only);
  dbi::ForgetDatabase(root);
  return ok;
}

namespace {

// The master data directory of the current company when it is another
// company ("" when none).
std::string MasterCompany() {
  std::string m = setting("master");
  if (m.empty()) return "";
  fs::path p(m);
  if (p.is_relative()) p = fs::path(company_dir()) / p;
  std::string dir = p.lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir != company_dir() && is_company_dir(dir) ? dir : "";
}

// Upgrades the current company when its fingerprint is not `fingerprint`;
// the lines changed go to *changes.
bool UpgradeWhenStale(const std::string& dir, const std::string& fingerprint,
                      std::vector<std::string>* changes, std::string* error) {
  if (StoredFingerprint() == fingerprint && !ColumnsMissingNow(fingerprint, true)) return true;
  SchemaUpgrade rep;
  if (!db_upgrade(false, &rep, dir)) {
    if (error) *error = rep.refusal;
    return false;
  }
  changes->insert(changes->end(), rep.changes.begin(), rep.changes.end());
  return true;
}

}  // namespace

bool db_upgrade_pending() {
  const std::string company = company_dir();
  if (!is_company_dir(company)) return false;
  const std::string fingerprint = Fingerprint(definitions_dir());
  if (fingerprint.empty()) return false;
  auto stale = [&] {
    return StoredFingerprint() != fingerprint || ColumnsMissingNow(fingerprint, false);
  };
  if (std::string master = MasterCompany(); !master.empty()) {
    set_company_dir(master);
    const bool master_stale = stale();
    dbi::ForgetDatabase(master);
    set_company_dir(company);
    if (master_stale) return true;
  }
  return stale();
}

bool db_upgrade_on_open(std::string* error) {
  std::string company = company_dir();
  if (!is_company_dir(company)) return true;
  std::string dir = definitions_dir();
  std::string fingerprint = Fingerprint(dir);
  if (fingerprint.empty()) return true;
  std::vector<std::string> changes;
  // The master data directory's tables are described by this release too.
  if (std::string master = MasterCompany(); !master.empty()) {
    set_company_dir(master);
    std::vector<std::string> master_changes;
    bool ok = UpgradeWhenStale(dir, fingerprint, &master_changes, error);
    dbi::ForgetDatabase(master);
    set_company_dir(company);
    if (!ok) {
      if (error) *error = master + ": " + *error;
      return false;
    }
    for (auto& line : master_changes) changes.push_back(master + ": " + line);
  }
  if (!UpgradeWhenStale(dir, fingerprint, &changes, error)) return false;
  for (auto& line : changes) printlog(fmsg("schema_upgraded", line.c_str(), nullptr), nullptr);
  return true;
}

bool db_record_schema(std::string* error, const std::string& defs_dir) {
  std::string fingerprint = Fingerprint(defs_dir.empty() ? definitions_dir() : defs_dir);
  std::vector<DbDefinition> none;
  SchemaUpgrade rep;
  if (Upgrader(none, fingerprint, &rep).Record()) return true;
  if (error) *error = rep.refusal;
  return false;
}

}  // namespace fw
