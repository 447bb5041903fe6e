// Creating and removing companies; loading and dumping tables as CSV.
#include "framework/company_store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/dates.h"
#include "framework/db.h"
#include "framework/db_engine.h"
#include "framework/db_internal.h"
#include "framework/db_upgrade.h"
#include "framework/dictionary.h"
#include "framework/settings.h"
#include "framework/syskeys.h"

namespace fw {

namespace {

namespace fs = std::filesystem;

// Makes the path absolute and drops dots, doubled slashes and trailing slashes, so that data/co1/
// and data/./co1 come out equal and directories can be compared as strings. It works on the text
// alone: symbolic links are not resolved and the directory need not exist. If the absolute path
// cannot be found the given one is used.
std::string Absolute(const std::string& dir) {
  std::error_code ec;
  fs::path p = fs::absolute(dir, ec);
  std::string s = (ec ? fs::path(dir) : p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// An empty setting and "sqlite" both mean SQLite; anything else is taken as a PostgreSQL
// connection string.
bool IsPostgres(const std::string& db) { return !db.empty() && db != "sqlite"; }

// Restores the current company directory when it goes out of scope.
class CompanySwitch {
 public:
  explicit CompanySwitch(const std::string& dir) : saved_(company_dir()) { set_company_dir(dir); }
  ~CompanySwitch() {
    // Must come before the switch back, while company_dir() still names the company being left.
    dbi::ForgetDatabase(company_dir());
    set_company_dir(saved_);
  }
  CompanySwitch(const CompanySwitch&) = delete;
  CompanySwitch& operator=(const CompanySwitch&) = delete;

 private:
  std::string saved_;
};

// Refuses a PostgreSQL database that already holds a company's tables.
bool DatabaseIsFresh(const std::string& conninfo, std::string* error) {
  int s = 0;
  auto c = dbe::OpenPostgres(conninfo, &s, error);
  if (!c) return false;
  auto st =
      c->Prepare("SELECT 1 FROM pg_catalog.pg_tables WHERE tablename = 'tp_catalog'", false, &s);
  if (!st) {
    if (error) *error = c->LastError();
    return false;
  }
  if (st->Step() == dbe::kRow) {
    if (error) {
      *error = "database " + dbe::PostgresDatabaseName(conninfo) + " already holds a company";
    }
    return false;
  }
  // Rows hold the application's bytes as they are: only SQL_ASCII takes any.
  auto enc = c->Prepare(
      "SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = current_database()",
      false, &s);
  // A query that fails is refused like a wrong encoding, so the database is accepted only when the
  // answer is known.
  if (!enc || enc->Step() != dbe::kRow || enc->Bytes(0) != "SQL_ASCII") {
    if (error) {
      *error = "database " + dbe::PostgresDatabaseName(conninfo) +
               " must use the SQL_ASCII encoding (create it with ENCODING 'SQL_ASCII' TEMPLATE "
               "template0, or let init create it)";
    }
    return false;
  }
  return true;
}

// Writes the directory keys into the new company's empty system-key table.
bool WriteDirectoryKeys(const std::string& dir, std::string* error) {
  // Opens the table by its file path in `dir` rather than through the dictionary, which
  // create_company stores after this step.
  std::string path = dir + "/sysdir.m";
  int h = dbi_open(path.c_str(), kOpenUpdate);
  if (h < 0) {
    if (error) *error = "cannot open " + path + " (status " + std::to_string(h) + ")";
    return false;
  }
  // One transaction, so the table gets all the keys or none.
  dbi_beginx();
  bool ok = true;
  for (auto& k : company_directory_keys()) {
    // A row is the name, padded with blanks to kSyskeyNameLength, then the value with zero bytes
    // to the end. Both copies take the full string, so an entry added to company_directory_keys
    // must fit these lengths.
    char row[kSyskeyRowLength] = {};
    std::memset(row, ' ', kSyskeyNameLength);
    std::memcpy(row, k.name, std::strlen(k.name));
    std::memcpy(row + kSyskeyNameLength, k.value, std::strlen(k.value));
    if (!dbi_write(h, row, kSyskeyRowLength)) {
      if (error) *error = std::string("cannot write system key ") + k.name;
      ok = false;
      break;
    }
  }
  if (ok && dbi_commitx() < 0) {
    if (error) *error = "cannot store the system keys";
    ok = false;
  }
  if (!ok) dbi_abortx();
  dbi_close(h);
  return ok;
}

// Lists the company in its master's company list (companies.conf), which the
// framework's company details read, unless a section already names its
// directory. The code is the directory's last component, upper case, at most
// nine characters.
bool ListCompany(const std::string& master, const std::string& company, std::string* error) {
  const std::string list = master + "/companies.conf";
  {
    // The inner block closes the file before it is opened again for appending. A list that does
    // not exist yet gives no lines, and the append creates it.
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      key.erase(0, key.find_first_not_of(" \t"));
      key.erase(key.find_last_not_of(" \t") + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t") + 1);
      if (key == "directory" &&
          fs::path(value).lexically_normal() == fs::path(company).lexically_normal())
        return true;
    }
  }
  // A directory /data/warehouse2 gets the code WAREHOUSE, as the tenth character is cut.
  std::string code = fs::path(company).filename().string().substr(0, 9);
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::ofstream out(list, std::ios::app);
  out << "[" << code << "]\ndirectory = " << company << "\n";
  if (!out) {
    if (error) *error = "cannot write " + list;
    return false;
  }
  return true;
}

// Enters the company in its master twice: as a section of companies.conf and as a row of table
// tpcomp. Either part accepts an entry that is already there: ListCompany skips a directory it
// finds, and a duplicate row counts as success.
bool Register(const std::string& master, const std::string& company, std::string* error) {
  if (!ListCompany(master, company, error)) return false;
  auto d = std::unique_ptr<DbDescription, void (*)(DbDescription*)>(db_describe("tpcomp"),
                                                                    db_undescribe);
  if (!d) {
    if (error) *error = "the dictionary has no table tpcomp";
    return false;
  }
  std::string path = master + "/" + d->file;
  int h = dbi_open(path.c_str(), kOpenUpdate);
  if (h < 0) {
    if (error) *error = "cannot open " + path + " (status " + std::to_string(h) + ")";
    return false;
  }
  std::string row(static_cast<size_t>(d->reclen), '\0');
  for (auto& c : d->columns) {
    std::string v = c.name == "company" ? fs::path(company).filename().string()
                    : c.name == "path"  ? company
                                        : "";
    std::memcpy(row.data() + c.offset, v.data(), std::min(v.size(), static_cast<size_t>(c.length)));
  }
  bool ok = dbi_write(h, row.data(), d->reclen) || *Geterrcode() == kStatusDuplicate;
  if (!ok && error) *error = "cannot register with " + master;
  dbi_close(h);
  return ok;
}

// ---------------------------------------------------------------------------
// CSV

// Splits CSV text into records of fields. False with *error on an open quote.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* records,
              std::vector<int>* lines, std::string* error) {
  // Reads one character at a time. `quoted` says the current field began with a quote, `in_quotes`
  // that its closing quote is still to come, and `any` that the record holds something, so that a
  // blank line can be told from one with an empty field. `line` counts physical lines; `rec_line`
  // is where the current record began.
  std::vector<std::string> rec;
  std::string field;
  bool quoted = false, in_quotes = false, any = false;
  int line = 1, rec_line = 1;
  auto end_field = [&] {
    rec.push_back(field);
    field.clear();
    quoted = false;
  };
  auto end_record = [&] {
    end_field();
    // A blank line gives one empty field with `any` unset and is dropped; a line holding just a
    // pair of quotes also gives one empty field, but counts as a record.
    if (!(rec.size() == 1 && rec[0].empty() && !any)) {
      records->push_back(rec);
      lines->push_back(rec_line);
    }
    rec.clear();
    any = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_quotes) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          in_quotes = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    // A quote opens quoting only at the start of a field. Within an unquoted field, as in 5" pipe,
    // it is kept as plain text.
    if (c == '"' && field.empty() && !quoted) {
      in_quotes = quoted = any = true;
    } else if (c == ',') {
      end_field();
      any = true;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Drops the CR of a CR LF line end. A CR elsewhere is data, and inside quotes both are kept.
      continue;
    } else if (c == '\n') {
      end_record();
      rec_line = ++line;
    } else {
      if (quoted) {
        if (error) *error = "line " + std::to_string(line) + ": text after a closing quote";
        return false;
      }
      field += c;
      any = true;
    }
  }
  if (in_quotes) {
    if (error) *error = "line " + std::to_string(rec_line) + ": quote not closed";
    return false;
  }
  // Closes a last record that has no line end; after a final line end there is nothing left and no
  // record is added.
  if (any || !field.empty() || !rec.empty()) end_record();
  return true;
}

std::string CsvField(const std::string& v) {
  // Quotes a value that holds a separator, a quote or a line end, and also one with a blank at
  // either end. Quotes inside are doubled, which ParseCsv undoes: 5" pipe is written as "5""
  // pipe".
  bool quote = v.find_first_of(",\"\r\n") != std::string::npos ||
               (!v.empty() && (v.front() == ' ' || v.back() == ' '));
  if (!quote) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Types stored as characters. PutField and GetField treat the rest as floating point for the
// double, money and unit types and as integers otherwise, so a new text type has to be added here.
bool IsTextType(int type) {
  return type == kTypeText || type == kTypeYesNo || type == kTypeText4 || type == kTypeDateText ||
         type == kTypeTimeText || type == kTypeDateText10;
}

// Puts one CSV field into the row by its column. False with *why.
bool PutField(const DbColumn& c, const std::string& v, char* row, std::string* why) {
  char* p = row + c.offset;
  if (IsTextType(c.type)) {
    if (v.size() > static_cast<size_t>(c.length)) {
      *why = "value of " + c.name + " longer than " + std::to_string(c.length) + " characters";
      return false;
    }
    // GetField reads up to the first NUL, so whatever followed one would be lost.
    if (v.find('\0') != std::string::npos) {
      *why = "NUL in " + c.name;
      return false;
    }
    // The whole column is filled first, with zero bytes or blanks by the column's flag, so nothing
    // is left behind a short text.
    std::memset(p, (c.flags & kColumnTerminated) ? 0 : ' ', static_cast<size_t>(c.length));
    std::memcpy(p, v.data(), v.size());
    return true;
  }
  if (c.type == kTypeDouble || c.type == kTypeMoney || c.type == kTypeUnit) {
    double d = 0;
    // An empty field stands for zero, here and for the integers below.
    if (!v.empty()) {
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
      // The number has to take up the whole field: from_chars skips no blanks and takes no plus
      // sign, so +5, 1,000 and a 5 with a blank on either side are refused.
      if (ec != std::errc() || end != v.data() + v.size()) {
        *why = "value of " + c.name + " is not a number: " + v;
        return false;
      }
    }
    if (c.length == 4) {
      float f = static_cast<float>(d);
      std::memcpy(p, &f, 4);
    } else {
      std::memcpy(p, &d, 8);
    }
    return true;
  }
  long long n = 0;
  if (!v.empty()) {
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // 12.5 stops at the point and is refused; so is a number too big for 64 bits, with the same
    // message.
    if (ec != std::errc() || end != v.data() + v.size()) {
      *why = "value of " + c.name + " is not a whole number: " + v;
      return false;
    }
  }
  if (c.length == 2) {
    // Checked before narrowing, which would otherwise change the value: 40000 does not fit in two
    // bytes, where the highest is 32767.
    if (n < INT16_MIN || n > INT16_MAX) {
      *why = "value of " + c.name + " out of range: " + v;
      return false;
    }
    int16_t x = static_cast<int16_t>(n);
    std::memcpy(p, &x, 2);
  } else if (c.length == 4) {
    if (n < INT32_MIN || n > INT32_MAX) {
      *why = "value of " + c.name + " out of range: " + v;
      return false;
    }
    int32_t x = static_cast<int32_t>(n);
    std::memcpy(p, &x, 4);
  } else {
    int64_t x = n;
    std::memcpy(p, &x, 8);
  }
  return true;
}

// The inverse of PutField, for dump_csv. Filler is taken off: text ends at the first NUL or at the
// column length and loses its trailing blanks, so blanks entered at the end of a value are not
// seen again.
std::string GetField(const DbColumn& c, const char* row) {
  const char* p = row + c.offset;
  if (IsTextType(c.type)) {
    std::string s(p, strnlen(p, static_cast<size_t>(c.length)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  char buf[64];
  if (c.type == kTypeDouble || c.type == kTypeMoney || c.type == kTypeUnit) {
    double d = 0;
    if (c.length == 4) {
      float f;
      std::memcpy(&f, p, 4);
      // A float is widened first, so 0.1 is written as 0.10000000149011612; PutField narrows that
      // to the same float again.
      d = f;
    } else {
      std::memcpy(&d, p, 8);
    }
    // Gives the shortest text that reads back as the same double, so no digits are lost between
    // dump and load.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, end);
  }
  long long n = 0;
  if (c.length == 2) {
    int16_t x;
    std::memcpy(&x, p, 2);
    n = x;
  } else if (c.length == 4) {
    int32_t x;
    std::memcpy(&x, p, 4);
    n = x;
  } else {
    int64_t x;
    std::memcpy(&x, p, 8);
    n = x;
  }
  return std::to_string(n);
}

using DescPtr = std::unique_ptr<DbDescription, void (*)(DbDescription*)>;

DescPtr Describe(const std::string& table, std::string* error) {
  DescPtr d(db_describe(table.c_str()), db_undescribe);
  if (!d && error) *error = "unknown table " + table;
  return d;
}

// Reads a whole file; false when it cannot be read.
bool ReadWhole(const fs::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return static_cast<bool>(in) || in.eof();
}

bool WriteWhole(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the test, since a full disk may show up when the last bytes are flushed.
  out.close();
  return static_cast<bool>(out);
}

// Demo data (resources/demo): the system keys of syskeys.txt ("NAME VALUE"
// lines), the rows of tables/<table>.csv, and the sample input files of
// files/, copied into the company; each with its date fields filled in for
// the day the company is made (demo_text).
bool LoadDemo(const std::string& dir, std::string* error) {
  // syskey_write and load_csv take no directory, so the current company must be the new one; the
  // CompanySwitch in create_company sees to that.
  fs::path demo = fs::path(home_dir()) / "resources" / "demo";
  std::ifstream keys(demo / "syskeys.txt");
  std::string line;
  while (std::getline(keys, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t blank = line.find(' ');
    std::string name = line.substr(0, blank);
    // Split at the first blank, so a value may hold blanks itself; a line without one sets an
    // empty value.
    std::string value = blank == std::string::npos ? "" : demo_text(line.substr(blank + 1));
    if (syskey_write(name.c_str(), value.c_str()) < 0) {
      if (error) *error = "cannot set demo system key " + name;
      return false;
    }
  }
  std::error_code ec;
  // Each table's rows go through a copy with the dates filled in, in the
  // company's work directory.
  const fs::path work = fs::path(dir) / "work";
  fs::create_directories(work, ec);
  for (auto& e : fs::directory_iterator(demo / "tables", ec)) {
    if (e.path().extension() != ".csv") continue;
    std::string text;
    const fs::path copy = work / ("demo_" + e.path().filename().string());
    if (!ReadWhole(e.path(), &text) || !WriteWhole(copy, demo_text(text))) {
      if (error) *error = "cannot read the demo table " + e.path().string();
      return false;
    }
    // The file's stem names the table. The copy is deleted before the result is looked at, so a
    // failed load does not leave it behind.
    const bool loaded = load_csv(e.path().stem().string(), copy.string(), nullptr, error);
    fs::remove(copy, ec);
    if (!loaded) return false;
  }
  fs::copy(demo / "files", dir, fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
  if (ec) {
    if (error) *error = "cannot copy the demo files: " + ec.message();
    return false;
  }
  // Walks the demo tree to learn which files to look at, but reads and rewrites the copies in the
  // company, not the originals. A copy with nothing to fill in is not written.
  for (auto& e : fs::recursive_directory_iterator(demo / "files", ec)) {
    if (!e.is_regular_file()) continue;
    const fs::path target = fs::path(dir) / fs::relative(e.path(), demo / "files");
    std::string text;
    if (!ReadWhole(target, &text)) continue;
    const std::string filled = demo_text(text);
    if (filled != text && !WriteWhole(target, filled)) {
      if (error) *error = "cannot write " + target.string();
      return false;
    }
  }
  return true;
}

}  // namespace

// Replaces {YYYY}, {YYYY-1}, {YYYY+1}, {YY}, {MM} and {-nnDAY} with values worked out from today's
// date, and copies the rest unchanged. The date is read once, so the tokens of one text agree.
std::string demo_text(const std::string& text) {
  int day = 0, month = 0, year = 0;
  today(&day, &month, &year);
  const int today_number = dmytodate(day, month, year);
  const int first_of_month = dmytodate(1, month, year);
  char buf[16];
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
    // A brace without a near partner is plain text. The longest known token has six characters, so
    // a distance of up to 10 is ample.
    if (close == std::string::npos || close - i > 10) {
      out += text[i++];
      continue;
    }
    const std::string token = text.substr(i + 1, close - i - 1);
    std::string value;
    if (token == "YYYY" || token == "YYYY-1" || token == "YYYY+1") {
      const int y = year + (token.size() == 4 ? 0 : token[4] == '-' ? -1 : 1);
      value = std::to_string(y);
    } else if (token == "YY") {
      std::snprintf(buf, sizeof buf, "%02d", year % 100);
      value = buf;
    } else if (token == "MM") {
      std::snprintf(buf, sizeof buf, "%02d", month);
      value = buf;
    } else if (token.size() == 6 && token[0] == '-' && std::isdigit(static_cast<unsigned char>(token[1])) &&
               std::isdigit(static_cast<unsigned char>(token[2])) && token.compare(3, 3, "DAY") == 0) {
      const int back = (token[1] - '0') * 10 + (token[2] - '0');
      int d = 0, m = 0, y = 0;
      // On the 20th, {-05DAY} gives the 15th; on the 3rd it would fall in the month before and
      // gives the 1st instead.
      datetodmy(std::max(today_number - back, first_of_month), &d, &m, &y);
      std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", d, m, y % 100);
      value = buf;
    } else {
      // Copies just the brace and goes on behind it, so in {x{MM} the inner token is still found.
      out += text[i++];
      continue;
    }
    out += value;
    i = close + 1;
  }
  return out;
}

// Built on the first call and shared by later ones. The values are relative to the company
// directory and end in a slash; create_company makes a directory for each and WriteDirectoryKeys
// stores the same text, so one entry here serves both.
const std::vector<DirectoryKey>& company_directory_keys() {
  static const std::vector<DirectoryKey> keys = {
      {"ARCHDD", "arch/"},
      {"AUFILESDD", "aufiles/"},
      {"BAFILESDD", "bafiles/"},
      {"BCFILESDD", "bcfiles/"},
      {"BMFILESDD", "bmfiles/"},
      {"BUFILESDD", "bufiles/"},
      {"CBFILESDD", "cbfiles/"},
      {"CBPMTASCDD", "import/cbpmt/"},
      {"CBRECASCDD", "import/cbrec/"},
      {"CEFILESDD", "cefiles/"},
      {"CKFILESDD", "ckfiles/"},
      {"CMFILESDD", "cmfiles/"},
      {"FAFILESDD", "fafiles/"},
      {"GCFILESDD", "gcfiles/"},
      {"GLFILESDD", "glfiles/"},
      {"GLOBALDD", "global/"},
      {"IEFILESDD", "iefiles/"},
      {"IEINDD", "import/ie/"},
      {"ISFILESDD", "isfiles/"},
      {"JCFILESDD", "jcfiles/"},
      {"MAFILESDD", "mafiles/"},
      {"MRFILESDD", "mrfiles/"},
      {"NFFILESDD", "nffiles/"},
      {"NLFILESDD", "nlfiles/"},
      {"NLJASCDD", "import/nljrn/"},
      {"OPFILESDD", "opfiles/"},
      {"OUFILESDD", "oufiles/"},
      {"PBFILESDD", "pbfiles/"},
      {"PDFILESDD", "pdfiles/"},
      {"PGFILESDD", "pgfiles/"},
      {"PLCSHASCDD", "import/plcsh/"},
      {"PLFILESDD", "plfiles/"},
      {"PLINVASCDD", "import/plinv/"},
      {"PLSUPASCDD", "import/plsup/"},
      {"POFILESDD", "pofiles/"},
      {"PRFILESDD", "prfiles/"},
      {"PYFILESDD", "pyfiles/"},
      {"QMCBPDD", "qmcbp/"},
      {"RBFILESDD", "rbfiles/"},
      {"RCFILESDD", "rcfiles/"},
      {"RLFILESDD", "rlfiles/"},
      {"RWDICTDD", "dict/"},
      {"RWFILESDD", "rwfiles/"},
      {"RWMASTERDD", "rwmaster/"},
      {"RWOUTPUTDD", "rwoutput/"},
      {"RWTRANSDD", "rwtrans/"},
      {"SBFILESDD", "sbfiles/"},
      {"SCFILESDD", "scfiles/"},
      {"SEFILESDD", "sefiles/"},
      {"SIFILESDD", "sifiles/"},
      {"SLCSHASCDD", "import/slcsh/"},
      {"SLCUSASCDD", "import/slcus/"},
      {"SLFILESDD", "slfiles/"},
      {"SLINVASCDD", "import/slinv/"},
      {"SOFILESDD", "sofiles/"},
      {"SPOOLDD", "spool/"},
      {"STFILESDD", "stfiles/"},
      {"SYFILESDD", "syfiles/"},
      {"TLFILESDD", "tlfiles/"},
      {"VLFILESDD", "vlfiles/"},
      {"VXLLOGDD", "log/"},
      {"WORKDD", "work/"},
      {"WPCONTRLDD", "wpcontrl/"},
      {"WPFILESDD", "wpfiles/"},
      {"WSCPDD", "wscp/"},
      {"WSFILESDD", "wsfiles/"},
  };
  return keys;
}

// The configuration file marks a company. An error in looking, such as a missing directory, counts
// as no.
bool is_company_dir(const std::string& dir) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(dir) / "tallyport.conf", ec);
}

// The steps depend on their order. Options, master and table definitions are checked before
// anything is created; the database is settled before tallyport.conf marks the directory as a
// company; the system keys, dictionary and demo rows follow under the new company; registering
// with the master comes after them, so a company that failed to load is not listed.
bool create_company(const std::string& dir_in, const CompanyOptions& options, std::string* error) {
  std::string dir = Absolute(dir_in);
  if (is_company_dir(dir)) {
    if (error) *error = dir + " already holds a company";
    return false;
  }
  // Without a master the company is its own, and is registered in its own files.
  std::string master = options.master.empty() ? dir : Absolute(options.master);
  if (master != dir && !is_company_dir(master)) {
    if (error) *error = "master data directory " + master + " is no company";
    return false;
  }
  if (options.layout != "sql" && options.layout != "native") {
    if (error) *error = "layout must be sql or native";
    return false;
  }
  std::vector<DbDefinition> defs;
  if (!read_definition_files(definitions_dir(), &defs, error, options.layout)) return false;
  // Guards against a directory that reads without error but lacks the definitions;
  // WriteDirectoryKeys also needs this table.
  bool has_sysdir = false;
  for (auto& d : defs) has_sysdir = has_sysdir || d.table.name == "sysdir";
  if (!has_sysdir) {
    if (error)
      *error = "no table definitions in " + definitions_dir() + " (is TALLYPORT_HOME set?)";
    return false;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    if (error) *error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  if (IsPostgres(options.db)) {
    std::string name = dbe::PostgresDatabaseName(options.db);
    // Refuses the server's own default database as well as a missing name; remove_company later
    // drops the database named here.
    if (name.empty() || name == "postgres") {
      if (error) *error = "the connection string must name the company's database (dbname=...)";
      return false;
    }
    bool created = false;
    std::string why;
    if (dbe::CreatePostgresDatabase(options.db, name, &created, &why) < 0) {
      if (error) *error = "cannot create database " + name + ": " + why;
      return false;
    }
    // A database that was there before must pass the check; one just created is not asked.
    if (!created && !DatabaseIsFresh(options.db, error)) return false;
  }
  std::map<std::string, std::string> conf = {{"db", IsPostgres(options.db) ? options.db : "sqlite"},
                                             {"layout", options.layout}};
  if (master != dir) conf["master"] = master;
  if (!write_conf_file(dir + "/tallyport.conf", conf)) {
    if (error) *error = "cannot write " + dir + "/tallyport.conf";
    return false;
  }
  // create_directories also makes the parents, which import/cbpmt/ needs.
  for (auto& k : company_directory_keys()) {
    fs::create_directories(fs::path(dir) / k.value, ec);
    if (ec) {
      if (error) *error = "cannot create " + (fs::path(dir) / k.value).string();
      return false;
    }
  }

  dbi::ForgetDatabase(dir);
  // Lasts to the end of the function, so the earlier company is current again on every return
  // below.
  CompanySwitch company(dir);
  if (!WriteDirectoryKeys(dir, error)) return false;
  if (!dictionary_store(defs, error)) return false;
  if (options.demo && !LoadDemo(dir, error)) return false;
  if (!Register(master, dir, error)) return false;
  return db_record_schema(error);
}

bool remove_company(const std::string& dir_in, std::string* error) {
  std::string dir = Absolute(dir_in);
  // Read first: the file naming the database goes with the directory.
  auto conf = read_conf_file(dir + "/tallyport.conf");
  dbi::ForgetDatabase(dir);
  // A failed drop does not stop the removal of the files; the result is then false. If both fail,
  // `error` holds the second message.
  bool ok = true;
  if (auto it = conf.find("db"); it != conf.end() && IsPostgres(it->second)) {
    std::string why;
    if (dbe::DropPostgresDatabase(it->second, dbe::PostgresDatabaseName(it->second), &why) < 0) {
      if (error) *error = why;
      ok = false;
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) {
    if (error) *error = "cannot remove " + dir + ": " + ec.message();
    ok = false;
  }
  return ok;
}

// Works in two stages: the whole file is parsed and turned into rows first, then the rows are
// written in one transaction. A bad field or a duplicate key therefore loads nothing.
bool load_csv(const std::string& table, const std::string& csv_path, int* rows,
              std::string* error, const std::string& file) {
  if (rows) *rows = 0;
  DescPtr d = Describe(table, error);
  if (!d) return false;
  if (!file.empty()) {
    // `file` replaces the file name but not the directory of the table, so it must be a bare name
    // with one dot inside: stock01.m passes, ../stock01.m does not.
    bool plain = file.size() <= 64 && std::count(file.begin(), file.end(), '.') == 1 &&
                 file.front() != '.' && file.back() != '.';
    for (char c : file) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
        plain = false;
      }
    }
    if (!plain) {
      if (error) *error = "not a plain file name: " + file;
      return false;
    }
    d->path = (fs::path(d->path).parent_path() / file).string();
  }
  std::ifstream in(csv_path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + csv_path;
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  std::vector<std::vector<std::string>> records;
  std::vector<int> lines;
  if (!ParseCsv(ss.str(), &records, &lines, error)) return false;
  if (records.empty()) {
    if (error) *error = csv_path + ": no header line";
    return false;
  }
  std::vector<const DbColumn*> cols;
  // The header may list the columns in any order and leave some out. `cols` holds the column for
  // each field position.
  for (auto& name : records[0]) {
    const DbColumn* found = nullptr;
    for (auto& c : d->columns) {
      if (c.name == name) found = &c;
    }
    if (!found) {
      if (error) *error = "line 1: table " + d->name + " has no column " + name;
      return false;
    }
    cols.push_back(found);
  }
  std::vector<std::string> built;
  for (size_t r = 1; r < records.size(); ++r) {
    auto& rec = records[r];
    std::string where = "line " + std::to_string(lines[r]) + ": ";
    if (rec.size() != cols.size()) {
      if (error) {
        *error = where + std::to_string(rec.size()) + " fields where the header has " +
                 std::to_string(cols.size());
      }
      return false;
    }
    std::string row(static_cast<size_t>(d->reclen), '\0');
    for (auto& c : d->columns) {
      // Columns the header leaves out keep this filler: blanks for text that is not terminated,
      // zero bytes for the rest.
      if (IsTextType(c.type) && !(c.flags & kColumnTerminated)) {
        std::memset(row.data() + c.offset, ' ', static_cast<size_t>(c.length));
      }
    }
    for (size_t i = 0; i < cols.size(); ++i) {
      std::string why;
      if (!PutField(*cols[i], rec[i], row.data(), &why)) {
        if (error) *error = where + why;
        return false;
      }
    }
    built.push_back(std::move(row));
  }
  int h = dbi_genopen(d->path.c_str(), d->name.c_str(), kOpenUpdate);
  if (h < 0) {
    if (error) *error = "cannot open " + d->path + " (status " + std::to_string(h) + ")";
    return false;
  }
  dbi_beginx();
  for (size_t i = 0; i < built.size(); ++i) {
    if (!dbi_write(h, built[i].data(), d->reclen)) {
      // Taken before the abort and the close, which may set the code themselves.
      int s = *Geterrcode();
      dbi_abortx();
      dbi_close(h);
      // built[0] comes from records[1], after the header, hence i + 1.
      if (error) {
        *error =
            "line " + std::to_string(lines[i + 1]) + ": " +
            (s == kStatusDuplicate ? std::string("a row with this key exists")
                                   : "cannot write the row (status " + std::to_string(s) + ")");
      }
      return false;
    }
  }
  int s = dbi_commitx();
  dbi_close(h);
  if (s < 0) {
    if (error) *error = "cannot commit (status " + std::to_string(s) + ")";
    return false;
  }
  // The count is given only after the commit; until then it stays 0.
  if (rows) *rows = static_cast<int>(built.size());
  return true;
}

bool dump_csv(const std::string& table, std::ostream& out, std::string* error) {
  DescPtr d = Describe(table, error);
  if (!d) return false;
  int h = dbi_genopen(d->path.c_str(), d->name.c_str(), kOpenRead);
  if (h < 0) {
    if (error) {
      *error = !db_layout_error().empty()
                   ? db_layout_error()
                   : "cannot open " + d->path + " (status " + std::to_string(h) + ")";
    }
    return false;
  }
  dbi_scroll(h, 1);
  for (size_t i = 0; i < d->columns.size(); ++i) {
    out << (i ? "," : "") << CsvField(d->columns[i].name);
  }
  out << "\n";
  std::string row(static_cast<size_t>(d->reclen), '\0');
  std::string key(static_cast<size_t>(d->keys[0].length) + 1, '\0');
  // Walks the table in the order of its first key. The loop ends on the first read that fails, for
  // whatever reason.
  for (int mode = kReadFirst; dbi_read(h, mode, key.data(), 1, 0, row.data(), d->reclen);
       mode = kReadNext) {
    for (size_t i = 0; i < d->columns.size(); ++i) {
      out << (i ? "," : "") << CsvField(GetField(d->columns[i], row.data()));
    }
    out << "\n";
  }
  int s = *Geterrcode();
  dbi_close(h);
  // End of file is the normal end; other codes mean the dump is incomplete.
  if (s != kStatusEndOfFile) {
    if (error) *error = "cannot read " + d->name + " (status " + std::to_string(s) + ")";
    return false;
  }
  return static_cast<bool>(out);
}

bool list_tables(std::ostream& out, std::string* error) {
  std::string company = company_dir();
  auto names = dictionary_table_names();
  if (names.empty()) {
    if (error) *error = "the company has no dictionary";
    return false;
  }
  for (auto& n : names) {
    DescPtr d = Describe(n, nullptr);
    // A name without a description is passed over, not reported as an error.
    if (!d) continue;
    std::string rel = fs::path(d->path).lexically_relative(company).string();
    out << d->name << "\t" << rel << "\t" << d->description << "\n";
  }
  return true;
}

}  // namespace fw
