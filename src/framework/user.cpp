/*
 * Works out who the user is, which company a run works in, and what that user and company are
 * allowed. Company questions go through find_company, which reads the company list afresh on each
 * call and falls back to a record built from the current directory; the title and module texts are
 * then chosen from the list, the settings and the company's own tallyport.conf. Access rights and
 * the feature list are kept between calls, the former until forgotten or the path changes, the
 * latter until the setting's text changes. The kept state is unlocked and shared by the whole
 * process.
 */
#include "framework/user.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "framework/run_state.h"
#include "framework/settings.h"

namespace fw {

namespace {

// Modules a company has when neither the list nor its settings name any: the
// system keys (<CODE>_INSTAL) then decide what is installed.
constexpr const char* kDefaultModules = "bm cb ce nl op pl po sl st";

struct Company {
  std::string code;
  // Compared as plain text with company_dir(), so it has to be in the form normal_dir produces;
  // empty when a listed section has no directory line.
  std::string dir;
  std::string title;    // as listed; empty when not listed
  std::string modules;  // as listed; empty when not listed
  bool active = true;
  bool listed = false;  // from the company list (else the synthesised current company)
};

// The casts matter: isspace is undefined for a negative char, which bytes above 127 may be. An
// all-blank text gives an empty one.
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// For "/srv/tp/north/.." the normal form is "/srv/tp/", and the loop then makes it "/srv/tp". A
// trailing slash left in place would make directory comparisons fail. The root "/" stays whole,
// and symbolic links are not resolved.
std::string normal_dir(const std::filesystem::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// A relative master setting counts from the company directory, not from the working directory.
std::string master_dir() {
  std::string master = setting("master");
  if (master.empty()) return company_dir();
  std::filesystem::path p(master);
  if (p.is_relative()) p = std::filesystem::path(company_dir()) / p;
  return normal_dir(p);
}

// A missing file yields an empty list. Sections keep their file order and duplicates are kept too,
// so searches that stop at the first match favour the earlier one.
std::vector<Company> load_companies() {
  std::vector<Company> out;
  std::string list = company_list_path();
  std::ifstream in(list);
  std::string line;
  std::filesystem::path base = std::filesystem::path(list).parent_path();
  while (std::getline(in, line)) {
    // A "#" starts a comment anywhere in the line, so a title cannot contain one.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      Company c;
      c.code = trim(line.substr(1, line.size() - 2));
      c.listed = true;
      out.push_back(c);
      continue;
    }
    // Settings before the first section header belong to no company, and out.back() would be
    // undefined on an empty list.
    if (out.empty()) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    Company& c = out.back();
    if (key == "directory") {
      std::filesystem::path p(value);
      // Relative directories count from the list's own folder: "../north" in
      // /srv/tp/companies.conf becomes /srv/north.
      if (p.is_relative()) p = base / p;
      c.dir = normal_dir(p);
    } else if (key == "title") {
      c.title = value;
    } else if (key == "active") {
      // Only the first letter counts: "Yes" is active, while "1", "true" or an empty value is not.
      // Without this line the company stays active.
      c.active = !value.empty() && (value[0] == 'Y' || value[0] == 'y');
    } else if (key == "modules") {
      c.modules = value;
    }
  }
  return out;
}

Company current_company(const std::vector<Company>& list) {
  std::string dir = company_dir();
  for (const Company& c : list) {
    if (c.dir == dir) return c;
  }
  Company c;
  c.dir = dir;
  // Cut to leave room for the NUL, so that CompanyDetails does not refuse an unlisted company for
  // a long directory name.
  c.code = std::filesystem::path(dir).filename().string().substr(0, kCompanyCodeWidth - 1);
  return c;
}

// Only trailing blanks go, so a blank-padded code matches its listed form; leading blanks still
// count.
std::string strip_code(const char* code) {
  std::string s = code ? code : "";
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// The company named by `code`; null or empty means the current company.
std::optional<Company> find_company(const char* code) {
  std::vector<Company> list = load_companies();
  std::string want = strip_code(code);
  Company current = current_company(list);
  // The current company is tested before the list, so it is found by code even when unlisted, and
  // wins over another entry with the same code.
  if (want.empty() || want == current.code) return current;
  for (const Company& c : list) {
    if (c.code == want) return c;
  }
  return std::nullopt;
}

// For the current company its title setting outranks the list; the code is the last resort, when
// no title is found.
std::string title_of(const Company& c) {
  if (c.dir == company_dir()) {
    std::string t = setting("title");
    if (!t.empty()) return t;
  }
  if (!c.title.empty()) return c.title;
  auto conf = read_conf_file(c.dir + "/tallyport.conf");
  if (auto it = conf.find("title"); it != conf.end() && !it->second.empty()) return it->second;
  return c.code;
}

// Module codes in lower case, separated by single blanks.
std::string modules_of(const Company& c) {
  // Unlike the title, a module list in the company list outranks the current company's own
  // setting.
  std::string raw = c.modules;
  if (raw.empty()) {
    if (c.dir == company_dir()) {
      raw = setting("modules");
    } else {
      auto conf = read_conf_file(c.dir + "/tallyport.conf");
      if (auto it = conf.find("modules"); it != conf.end()) raw = it->second;
    }
  }
  if (raw.empty()) raw = kDefaultModules;
  std::string out, word;
  std::istringstream words(raw);
  while (words >> word) {
    for (char& ch : word) {
      // A comma becomes a blank inside the word, which is why each word is split a second time:
      // "BM,cb  NL" comes out as "bm cb nl".
      if (ch == ',') ch = ' ';
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    std::istringstream parts(word);
    std::string part;
    while (parts >> part) {
      if (!out.empty()) out += ' ';
      out += part;
    }
  }
  return out;
}

// The width includes the NUL: at most width - 1 characters are written, and longer text is cut.
void put_text(char* record, int offset, int width, const std::string& text) {
  std::snprintf(record + offset, width, "%s", text.c_str());
}

bool yes(const std::string& value) {
  std::string v;
  for (char ch : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return v == "yes" || v == "y" || v == "1";
}

// "user  code" -> "user code".
std::string words_key(const std::string& key) {
  std::istringstream in(key);
  std::string out, w;
  while (in >> w) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// These hold the texts behind the returned pointers. Each getter has its own, so a result lasts
// until the same getter runs again; SecAccessCode also renews g_user through ch_getuser.
std::string g_user;
std::string g_group;
std::string g_modules;
std::string g_title;
std::string g_company_name;

// The login name of effective user `uid` from the system's user database,
// looked up once per user id: every document of a run stamps its user.
const std::string& login_name(uid_t uid) {
  static uid_t known_uid = static_cast<uid_t>(-1);
  static std::string known;
  static bool looked_up = false;
  // A failed lookup is remembered too, as an empty name, and is not repeated for the same id.
  if (!looked_up || known_uid != uid) {
    known.clear();
    if (const passwd* pw = getpwuid(uid); pw && pw->pw_name) known = pw->pw_name;
    known_uid = uid;
    looked_up = true;
  }
  return known;
}

// The rights of access.conf, read once per run (the file is the
// administrator's; a run does not change it): forget_access_rules and the
// end of the run make the next check read it again.
struct AccessRules {
  bool loaded = false;
  std::string path;
  std::map<std::string, std::string> rights;
};

AccessRules& access_rules() {
  static AccessRules rules;
  return rules;
}

const std::map<std::string, std::string>& rights_for(const std::string& path) {
  AccessRules& rules = access_rules();
  if (!rules.loaded || rules.path != path) {
    rules.rights.clear();
    // Keys are reduced to single blanks because SecAccessCode builds its lookup keys that way.
    for (auto& [key, value] : read_conf_file(path)) rules.rights[words_key(key)] = value;
    rules.path = path;
    rules.loaded = true;
  }
  return rules.rights;
}

}  // namespace

void forget_access_rules() {
  AccessRules& rules = access_rules();
  rules.loaded = false;
  rules.path.clear();
  rules.rights.clear();
}

namespace {
const RunStateReset kForgetAccessRules(&forget_access_rules);
}  // namespace

std::string company_list_path() { return master_dir() + "/companies.conf"; }

const char* ch_getuser() {
  g_user = setting("user");
  // The process never changes its user: its id is asked once, not for
  // every document stamped.
  static const uid_t euid = geteuid();
  if (g_user.empty()) g_user = login_name(euid);
  if (g_user.empty()) {
    if (const char* u = std::getenv("USER"); u && *u) g_user = u;
  }
  return g_user.c_str();
}

const char* Get_ugroup() {
  g_group = setting("group");
  return g_group.c_str();
}

int Get_multico() { return load_companies().size() > 1 ? 1 : 0; }

// The record must hold kCompanyRecordLength bytes. It is zeroed first, so a return of 0 leaves it
// blank. Inactive companies are found as well, marked 'N'.
int CompanyDetails(const char* code, char* record) {
  std::memset(record, 0, kCompanyRecordLength);
  std::optional<Company> c = find_company(code);
  if (!c || static_cast<int>(c->code.size()) >= kCompanyCodeWidth) return 0;
  put_text(record, kCompanyCodeOffset, kCompanyCodeWidth, c->code);
  // An overlong directory is left empty, since a cut path would name a different place.
  if (static_cast<int>(c->dir.size()) < kCompanyDirWidth) {
    put_text(record, kCompanyDirOffset, kCompanyDirWidth, c->dir);
  }
  record[kCompanyActiveOffset] = c->active ? 'Y' : 'N';
  put_text(record, kCompanyTitleOffset, kCompanyTitleWidth, title_of(*c));
  put_text(record, kCompanyModulesOffset, kCompanyModulesWidth, modules_of(*c));
  return 1;
}

int ReadComp(const char* code, char* record) { return CompanyDetails(code, record); }

std::string CompanyDirectory(const char* code) {
  std::optional<Company> c = find_company(code);
  return c ? c->dir : std::string();
}

const char* GetModules(const char* code) {
  std::optional<Company> c = find_company(code);
  g_modules = c ? modules_of(*c) : std::string();
  return g_modules.c_str();
}

const char* gwdtitle(const char* code) {
  std::optional<Company> c = find_company(code);
  g_title = c ? title_of(*c) : std::string();
  return g_title.c_str();
}

const char* getmcor(int) {
  std::vector<Company> list = load_companies();
  g_company_name = title_of(current_company(list));
  return g_company_name.c_str();
}

// For user anna and code 42 the keys tried are "anna 42", "anna *", "* 42" and "* *". The first
// one present decides, even when it says no; with no match, or no rules, the answer is 1.
int SecAccessCode(int code, int) {
  const std::map<std::string, std::string>& rights = rights_for(company_dir() + "/access.conf");
  if (rights.empty()) return 1;
  std::string user = ch_getuser();
  std::string number = std::to_string(code);
  for (const std::string& key :
       {user + " " + number, user + " *", "* " + number, std::string("* *")}) {
    if (auto it = rights.find(key); it != rights.end()) return yes(it->second) ? 1 : 0;
  }
  return 1;
}

int IsProjectInstalled(int number) {
  // The postings ask for switches many times per document: the list is
  // taken apart again only when the setting's text changes.
  static std::string parsed_text;
  static std::vector<int> numbers;
  static bool parsed = false;
  std::string list = setting("features");
  if (!parsed || list != parsed_text) {
    // Saved before the separators are replaced below; otherwise the comparison would fail on the
    // next call and the list be parsed again.
    parsed_text = list;
    parsed = true;
    numbers.clear();
    for (char& ch : list) {
      if (ch == ',' || ch == ';') ch = ' ';
    }
    std::istringstream words(list);
    std::string w;
    while (words >> w) {
      if (w.size() > 2 && (w[0] == 'D' || w[0] == 'd') && (w[1] == 'A' || w[1] == 'a'))
        w = w.substr(2);
      // With "DA123, 45;x7" the numbers kept are 123 and 45; "x7" is skipped, as is a bare "DA",
      // too short to lose its prefix.
      if (w.empty() || w.find_first_not_of("0123456789") != std::string::npos) continue;
      numbers.push_back(std::atoi(w.c_str()));
    }
  }
  return std::find(numbers.begin(), numbers.end(), number) != numbers.end() ? 1 : 0;
}

namespace {

struct SecTable {
  int code;
  int flag1;
  int flag2;
};

std::map<std::string, SecTable>& SecTables() {
  static std::map<std::string, SecTable> tables;
  return tables;
}

}  // namespace

int AddSecTables(const char* table, int code, int flag1, int flag2) {
  if (table == nullptr || *table == '\0') return 0;
  // Adding a table again replaces its earlier entry.
  SecTables()[table] = SecTable{code, flag1, flag2};
  return 1;
}

void DeleteSecTables() { SecTables().clear(); }

int SecTableCode(const char* table) {
  // Null is looked up as the empty name, which AddSecTables refuses to store, so it gives -1 like
  // an unknown table.
  auto it = SecTables().find(table ? table : "");
  return it == SecTables().end() ? -1 : it->second.code;
}

}  // namespace fw
