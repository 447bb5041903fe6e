/*
 * Supplies the inter-company programs with their settings, company and mapping lookups, transfer
 * and journal numbers, code conversion, file lists and browses. The lookups read fixed-width rows
 * through slot 3 and hand back trimmed strings, so padded columns and plain arguments compare
 * equal. Some state outlives a call: the column maps are empty until ie_colmap_load has run, the
 * code mapping rows may be held until ie_code_map_reset, and a file-level variable hands the
 * directory name to a browse filter. The browses switch to the "ie" application and restore the
 * caller's before they return.
 */
#include "nominal/ie_services.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "extensions/fx_layout.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/link.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "nominal/journal_register.h"
#include "nominal/nl_journal.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Trailing NULs go as well as blanks, so a column filled either way equals the same text from a
// caller.
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

std::string Bytes(const char* row, int offset, int width) {
  return Trim(std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width))));
}

// Turns a null pointer into an empty string, which is why the functions below can treat a null
// argument like a blank one.
std::string Str(const char* text) { return Trim(text ? text : ""); }

// A column of the x struct of a table with an extension definition.
std::string XCol(int table, const std::vector<char>& x, const char* name, int width) {
  const int at = fx_x_offset(table, name);
  if (at < 0 || at >= static_cast<int>(x.size())) return "";
  // The width is cut to what is left of the buffer, so a column declared near its end is not read
  // past it.
  return Bytes(x.data(), at, std::min(width, static_cast<int>(x.size()) - at));
}

// Reads the row of a table whose whole row its extension definition
// declares (the x struct holds the row and its extension columns).
bool ReadX(int table, const char* key, std::vector<char>* x) {
  const FxDefinitionData* definition = fx_definition_data(table);
  // A table without an extension definition answers like a missing row.
  if (definition == nullptr) return false;
  x->assign(static_cast<size_t>(fx_x_size(*definition)), '\0');
  char k[kMaxKeyLength + 1] = {};
  std::snprintf(k, sizeof k, "%s", key);
  return file_readx(table, 3, -1, 'D', 1, k, 0, nullptr, x->data(), 1, 0, 0) == 1;
}

void FillEmpty(std::string* to, const std::string& value) {
  // The first value that is not blank wins and later ones are ignored, so the order in which rows
  // are read sets their priority.
  if (Trim(*to).empty() && !Trim(value).empty()) *to = Trim(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Transaction settings

void trans_ini_read(IeSettings* settings, const char* type) {
  *settings = IeSettings{};
  const std::string path = fw::evalpath(syskey_val("CEFILESDD", "00"), "trans.ini");
  std::ifstream in(path);
  // Without the file all settings stay empty, since the structure was reset first.
  if (!in) return;
  char wanted[4];
  // Section names are compared as three padded characters, so type "GL" looks for the header "[GL
  // ]".
  std::snprintf(wanted, sizeof wanted, "%-3.3s", type ? type : "");
  const bool ie = using_ie() != 0;
  struct Keyword {
    const char* name;
    size_t compare;
    size_t width;
    bool always;
    std::string IeSettings::*field;
  };
  // `compare` is how many leading characters must agree, so "DESCRIPT" is enough for the first
  // entry. `width` is the longest value kept. `always` marks the keywords that are also taken
  // without the newer inter-company module.
  static const Keyword kKeywords[] = {
      {"DESCRIPTION", 8, 30, true, &IeSettings::description},
      {"TRANTYPE", 8, 3, true, &IeSettings::trantype},
      {"AUTOPOST", 8, 1, false, &IeSettings::autopost},
      {"TARGETPROJ", 10, 1, false, &IeSettings::targetproj},
      {"BULK", 4, 1, false, &IeSettings::bulk},
      {"JOURNAMEND", 10, 1, false, &IeSettings::journamend},
      {"JOURNAL", 7, 1, false, &IeSettings::journal},
      {"AUTHORISER", 10, 8, false, &IeSettings::authoriser},
      {"SRCJOURNAL", 10, 3, false, &IeSettings::srcjournal},
      {"TGTJOURNAL", 10, 3, false, &IeSettings::tgtjournal},
      {"SRCJRNTIME", 10, 5, false, &IeSettings::srcjrntime},
      {"TGTJRNTIME", 10, 5, false, &IeSettings::tgtjrntime},
  };
  bool inside = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 81) line.resize(81);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A header is recognised by its brackets at positions 0 and 4 alone; text after the closing
    // bracket does no harm.
    const bool header = line.size() >= 5 && line[0] == '[' && line[4] == ']';
    if (header) {
      // The next header after the wanted section ends the reading, so a second section of the same
      // type further down is not seen.
      if (inside) break;
      inside = line.compare(1, 3, wanted) == 0;
      continue;
    }
    if (!inside) continue;
    for (const Keyword& k : kKeywords) {
      // The keyword has to begin in the first column; an indented line matches nothing.
      if (line.compare(0, k.compare, k.name, k.compare) != 0) continue;
      if (!k.always && !ie) break;
      const size_t open = line.find('"');
      if (open == std::string::npos) break;
      // The value is what stands between the first two quotation marks: AUTOPOST="Y" gives Y.
      // Without a second mark the rest of the line is taken, and without a first the setting stays
      // as it was.
      const size_t close = line.find('"', open + 1);
      std::string value = line.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                          : close - open - 1);
      if (value.size() > k.width) value.resize(k.width);
      settings->*(k.field) = value;
      break;
    }
  }
}

void ie_tsn_settings(IeSettings* settings, const char* type, const char* company1,
                     const char* company2) {
  // The file comes first and a table row then replaces three of its values, so the table has the
  // last word.
  trans_ini_read(settings, type);
  std::string p1, p2;
  ie_company_pseudo(company1, &p1);
  ie_company_pseudo(company2, &p2);
  const std::string c1 = Str(company1), c2 = Str(company2);
  // The real codes are tried before the pseudo codes, from the closest pair to the most general.
  // The first row found decides and the rest are not read.
  const std::pair<std::string, std::string> pairs[] = {{c1, c2}, {c1, p2}, {p1, c2}, {p1, p2}};
  for (const auto& [a, b] : pairs) {
    // A company without a pseudo code leaves an empty half, and such a pair is no key.
    if (a.empty() || b.empty()) continue;
    char key[16];
    std::snprintf(key, sizeof key, "%-3.3s%-3.3s%-3.3s", a.c_str(), b.c_str(), type ? type : "");
    std::vector<char> row(26, '\0');
    char k[kMaxKeyLength + 1] = {};
    std::snprintf(k, sizeof k, "%s", key);
    if (file_read(kIectctsnTable, 3, 'D', 1, k, 0, row.data(), 0) != 1) continue;
    // These replace the values of the file even when the column is blank.
    settings->autopost = Bytes(row.data(), 10, 1);
    settings->targetproj = Bytes(row.data(), 12, 1);
    settings->bulk = Bytes(row.data(), 14, 1);
    return;
  }
}

// ---------------------------------------------------------------------------
// Companies

int ie_company_read(const char* company, IeCompany* out) {
  const std::string code = Str(company);
  if (code.empty()) return 0;
  std::vector<char> row(kIecodetRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-3.3s", code.c_str());
  if (file_read(kIecodetTable, 3, 'D', 1, key, 0, row.data(), 0) != 1) return 0;
  // Callers that only ask whether the company exists pass null and skip the copying.
  if (out != nullptr) {
    out->code = Bytes(row.data(), 0, 4);
    out->description = Bytes(row.data(), 4, 41);
    out->pseudo_ind = Bytes(row.data(), 45, 2);
    out->pseudo_co = Bytes(row.data(), 47, 4);
    out->wd_co = Bytes(row.data(), 51, 9);
    out->machine = Bytes(row.data(), 60, 4);
    out->auto_post = Bytes(row.data(), 64, 2);
    out->account_type = Bytes(row.data(), 66, 4);
  }
  return 1;
}

int ie_company_exists(const char* company) { return ie_company_read(company, nullptr); }

int ie_company_is_pseudo(const char* company) {
  IeCompany row;
  if (!ie_company_read(company, &row)) return 0;
  return (row.pseudo_ind == "Y" || row.pseudo_ind == "y") ? 1 : 0;
}

int ie_company_pseudo(const char* company, std::string* pseudo) {
  IeCompany row;
  // Cleared before the read, so a caller may ignore the result and still find an empty string for
  // an unknown company.
  if (pseudo) pseudo->clear();
  if (!ie_company_read(company, &row)) return 0;
  if (pseudo) *pseudo = row.pseudo_co;
  // Found is -1 and not 1, so test for non-zero. A company on file without a pseudo code also
  // counts as found, with an empty string.
  return -1;
}

int ie_company_valid(const char* company) {
  fw::saveapp();
  fw::setapp("ie", "system");
  // The result is -1 for a company that may be used and 0 after a message. All paths reach the
  // restapp below, which matches the saveapp above.
  int result = -1;
  if (!ie_company_exists(company)) {
    fw::fpopmsg("invalid_comp", Str(company).c_str(), nullptr);
    result = 0;
  } else if (ie_company_is_pseudo(company)) {
    fw::fpopmsg("co_cant_be_pseudo", Str(company).c_str(), nullptr);
    result = 0;
  }
  fw::restapp();
  return result;
}

namespace {

// A browse filter receives nothing but the row, so the wanted directory name is left here before
// the browse starts.
std::string g_browse_wd;

int NotPseudoRow(const char* row) {
  const std::string ind = Bytes(row, 45, 2);
  return ind == "Y" || ind == "y" ? 0 : 1;
}
int PseudoRow(const char* row) { return NotPseudoRow(row) ? 0 : 1; }
int WdRow(const char* row) {
  // "ALL" admits each company that is not a pseudo company, whatever its directory.
  return NotPseudoRow(row) && (g_browse_wd == "ALL" || Bytes(row, 51, 9) == g_browse_wd) ? 1 : 0;
}

int CompanyBrowse(char* company, fw::BrRowFilter filter, const std::string& title) {
  fw::saveapp();
  fw::setapp("ie", "system");
  const int handle = file_open_msg(kIecodetTable, 1, 0);
  int result = 0;
  if (handle >= 0) {
    std::vector<char> row(kIecodetRowLength + 1, '\0');
    // The columns are tied to places in `row`, which the browse fills; the buffer must therefore
    // outlive the browse call.
    fw::BrFormat(1, "Code", 'S', 3, 0, row.data());
    fw::BrFormat(2, "Description", 'S', 40, 0, row.data() + 4);
    fw::BrTitle(title.c_str());
    fw::BrSelrec(filter);
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%s", company ? company : "");
    // Only key 9 counts as a choice. On any other key `company` keeps what the caller put there;
    // on a choice it receives up to three characters and a NUL.
    if (fw::browse(2, handle, key, 3, 1, row.data(), kIecodetRowLength) == 9) {
      std::snprintf(company, 4, "%s", Bytes(row.data(), 0, 4).c_str());
      result = 1;
    }
  }
  fw::restapp();
  return result;
}

}  // namespace

int ie_company_browse(char* company) {
  return CompanyBrowse(company, NotPseudoRow, fw::fmsg("company_browse", nullptr));
}

int ie_company_browse_wd(char* company, const char* wd) {
  g_browse_wd = Str(wd);
  return CompanyBrowse(company, WdRow, fw::fmsg("ie_co_c2_code_br", g_browse_wd.c_str(), nullptr));
}

int ie_pseudo_browse(char* company) {
  return CompanyBrowse(company, PseudoRow, fw::fmsg("ie_pseudo_browse", nullptr));
}

std::string ie_current_wd() {
  std::string wd = fw::Get_wdname();
  // The company column holds eight characters and a NUL, so a longer name is cut to be comparable
  // with it.
  if (wd.size() > 8) wd.resize(8);
  return wd;
}

int ie_company_of_wd(const char* wd, const char* company, IeCompany* out) {
  const std::string want = Str(wd), self = Str(company);
  std::vector<char> row(kIecodetRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  // The table is read from its first row, and the lowest company code with the directory wins.
  // `company` itself is passed over, which lets a caller look for another company sharing its
  // directory.
  for (char mode = 'F'; file_read(kIecodetTable, 3, mode, 1, key, 0, row.data(), 0) == 1;
       mode = 'N') {
    if (Bytes(row.data(), 51, 9) == want && Bytes(row.data(), 0, 4) != self) {
      if (out) ie_company_read(Bytes(row.data(), 0, 4).c_str(), out);
      // Here 0 means found and 1 means none, the reverse of the other company lookups.
      return 0;
    }
  }
  return 1;
}

std::string ie_default_source() {
  IeCompany row;
  // The empty company excludes nothing, so this is the first company on file for the current
  // directory.
  if (ie_company_of_wd(ie_current_wd().c_str(), "", &row) == 0) return row.code;
  return "";
}

int ie_yn_ok(const char* text) {
  const std::string t = Str(text);
  return (t == "Y" || t == "y" || t == "N" || t == "n") ? 1 : 0;
}

bool ie_code3_ok(const char* text, int length) {
  const std::string t = text ? text : "";
  std::string trimmed = t;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  // Trailing blanks do not count towards the length and no blank may stand before or inside the
  // code: for length 3, "ABC " passes while "AB " and "A B" fail.
  return static_cast<int>(trimmed.size()) == length &&
         trimmed.find(' ') == std::string::npos;
}

// ---------------------------------------------------------------------------
// Company-pair mapping

namespace {

// Collected from several rows through FillEmpty, so one set of columns may come from more than one
// company pair.
struct MapColumns {
  std::string mapping_co, period_map, account_map, expense_map, short_name;
};

bool ReadDirect(const std::string& from, const std::string& to, MapColumns* direct) {
  if (from.empty() || to.empty()) return false;
  char key[16];
  std::snprintf(key, sizeof key, "%-3.3s%-3.3s", from.c_str(), to.c_str());
  std::vector<char> x;
  // The result says that the row exists, not that it filled a column: blank columns leave the gaps
  // for a later row.
  if (!ReadX(kIectcsTable, key, &x)) return false;
  FillEmpty(&direct->mapping_co, XCol(kIectcsTable, x, "mapping_co", 4));
  FillEmpty(&direct->period_map, XCol(kIectcsTable, x, "period_map", 3));
  FillEmpty(&direct->account_map, XCol(kIectcsTable, x, "account_map", 5));
  FillEmpty(&direct->expense_map, XCol(kIectcsTable, x, "expense_map", 5));
  return true;
}

bool ReadVia(const std::string& from, const std::string& to, const std::string& iec,
             MapColumns* via) {
  if (from.empty() || to.empty() || iec.empty()) return false;
  char key[16];
  std::snprintf(key, sizeof key, "%-3.3s%-3.3s%-3.3s", from.c_str(), to.c_str(), iec.c_str());
  std::vector<char> x;
  if (!ReadX(kIectccTable, key, &x)) return false;
  FillEmpty(&via->mapping_co, XCol(kIectccTable, x, "mapping_co", 4));
  FillEmpty(&via->period_map, XCol(kIectccTable, x, "period_map", 3));
  FillEmpty(&via->account_map, XCol(kIectccTable, x, "account_map", 5));
  // The short name of the inter-company company comes from this table alone, so it stays empty
  // unless a row of three companies is found.
  FillEmpty(&via->short_name, XCol(kIectccTable, x, "short_name", 4));
  FillEmpty(&via->expense_map, XCol(kIectccTable, x, "expense_map", 5));
  return true;
}

bool ReadTypeMaps(const std::string& from, const std::string& to, const std::string& type,
                  MapColumns* direct, MapColumns* via) {
  if (from.empty() || to.empty()) return false;
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-3.3s%-3.3s%-3.3s", from.c_str(), to.c_str(), type.c_str());
  std::vector<char> row(26, '\0');
  if (file_read(kIectctsnTable, 3, 'D', 1, key, 0, row.data(), 0) != 1) return false;
  // A row for the transaction type serves both routes, but it sets only the account and expense
  // maps.
  for (MapColumns* m : {direct, via}) {
    FillEmpty(&m->account_map, Bytes(row.data(), 16, 5));
    FillEmpty(&m->expense_map, Bytes(row.data(), 21, 5));
  }
  return true;
}

}  // namespace

int ie_company_mapping(const char* status, const char* type, const char* source,
                       const char* target, const char* iec_given, IeMapping* out) {
  const std::string st = Str(status);
  if (st.empty()) return 0;
  // For these statuses the mapping is looked up from the target back to the source, so the two
  // companies change places.
  const bool reverse = st == "T" || st == "R";
  const std::string from = reverse ? Str(target) : Str(source);
  const std::string to = reverse ? Str(source) : Str(target);
  const std::string iec = Str(iec_given), tsn = Str(type);
  std::string pfrom, pto, piec;
  // Both companies must be on file, and the inter-company one too when it is given. A pseudo code
  // may be missing; the pairs that need it are then refused by the readers.
  if (!ie_company_pseudo(from.c_str(), &pfrom) || !ie_company_pseudo(to.c_str(), &pto)) return 0;
  if (!iec.empty() && !ie_company_pseudo(iec.c_str(), &piec)) return 0;
  const std::pair<std::string, std::string> pairs[] = {
      {from, to}, {from, pto}, {pfrom, to}, {pfrom, pto}};
  MapColumns direct, via;
  bool found_direct = false, found_via = false;
  if (using_ie()) {
    // The newer module goes through all pairs and lets each row fill gaps. Within this loop the
    // type row comes before the three-company row of the same pair, and all of these precede the
    // direct rows and the rows under the pseudo inter-company code below.
    for (const auto& [a, b] : pairs) {
      ReadTypeMaps(a, b, tsn, &direct, &via);
      if (ReadVia(a, b, iec, &via)) found_via = true;
    }
    for (const auto& [a, b] : pairs) {
      if (ReadDirect(a, b, &direct)) found_direct = true;
      if (ReadVia(a, b, piec, &via)) found_via = true;
    }
  } else {
    for (const auto& [a, b] : pairs) {
      if (!ReadDirect(a, b, &direct)) continue;
      found_direct = true;
      // Without the newer module one pair decides: the first with a direct row. The pseudo
      // inter-company code is tried only when the real one has no row.
      found_via = ReadVia(a, b, iec, &via) || ReadVia(a, b, piec, &via);
      break;
    }
  }
  // A direct row is needed even when the columns of the three-company row will be used, and with
  // an inter-company company both kinds must exist.
  if (!found_direct || (!iec.empty() && !found_via)) return 0;
  // A mapping company named by a pseudo company stands for the company itself.
  std::string ptarget, psource;
  ie_company_pseudo(target, &ptarget);
  ie_company_pseudo(source, &psource);
  for (MapColumns* m : {&direct, &via}) {
    if (m->mapping_co.empty()) continue;
    if (m->mapping_co == ptarget) {
      m->mapping_co = Str(target);
    } else if (m->mapping_co == psource) {
      m->mapping_co = Str(source);
    } else if (!piec.empty() && m->mapping_co == piec) {
      m->mapping_co = iec;
    }
  }
  // A route through an inter-company company takes the three-company columns for "S" and "T". "S"
  // without one and "C" with one take the direct columns. In the other cases the four mapping
  // fields of `out` keep what the caller had in them.
  const MapColumns* chosen = nullptr;
  if ((st == "S" || st == "T") && !iec.empty()) {
    chosen = &via;
  } else if ((st == "S" && iec.empty()) || (st == "C" && !iec.empty())) {
    chosen = &direct;
  }
  if (out != nullptr) {
    if (chosen != nullptr) {
      out->mapping_co = chosen->mapping_co;
      out->account_map = chosen->account_map;
      out->period_map = chosen->period_map;
      out->expense_map = chosen->expense_map;
    }
    // Set in each successful case, also when no mapping was chosen.
    out->iec_short_name = via.short_name;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Numbers

int ie_next_seqno(char* number) {
  char value[40] = {};
  // `number` needs 11 bytes. It is empty on each failure, so a half-made number is not left
  // behind.
  number[0] = '\0';
  if (!syskey_next("IESEQNUM", value, 31)) return 0;
  const std::string trimmed = Trim(value);
  if (trimmed.size() > 10) return 0;
  // The counter is set to the right and its leading blanks become zeros: "42" gives "0000000042".
  // At this fixed width the numbers sort in the order they were drawn.
  std::snprintf(number, 11, "%10s", trimmed.c_str());
  for (int i = 0; i < 10 && number[i] == ' '; ++i) number[i] = '0';
  return 1;
}

namespace {

bool JournalExists(const char* number, int jrn_handle) {
  char key[kJrKeyLength + 1];
  // The first page stands for the whole journal, so one key settles the question.
  nljrn_page_key(number, 0, key);
  if (jrn_handle >= 0) {
    return fw::dbi_read(jrn_handle, fw::kReadDirect, key, 1, 0, nullptr, 0) == 1;
  }
  return file_findkey(kNljrnTable, 3, 'D', 1, key) == 1;
}

}  // namespace

int ie_next_journal_no(char* number, int key_number, int by_type, int generated,
                       int jrn_handle, int reg_handle) {
  number[0] = '\0';
  syskey_msgs(1, 0);
  std::string first;
  int result = 0;
  for (;;) {
    char value[40] = {};
    bool got = false;
    // The counter for inter-company journals is tried first when asked for. If it gives nothing,
    // the numbered counter is used: key number 3 reads "NLLASTJN03" with the format "NLFORMJN03".
    if (by_type) got = syskey_next_fmt("NLLASTJNIE", "NLFORMJNIE", value, 10) != 0;
    if (!got) {
      char counter[16], format[16];
      std::snprintf(counter, sizeof counter, "NLLASTJN%02d", key_number);
      std::snprintf(format, sizeof format, "NLFORMJN%02d", key_number);
      got = syskey_next_fmt(counter, format, value, 10) != 0;
    }
    if (!got) {
      // The plain journal counter skips used numbers and registers by itself.
      syskey_msgs(2, 0);
      char plain[12] = {};
      result = nl_next_journal(plain, jrn_handle, generated);
      if (result) std::snprintf(number, 11, "%-10.10s", plain);
      return result ? -1 : 0;
    }
    char candidate[11];
    std::snprintf(candidate, sizeof candidate, "%-10.10s", value);
    // A counter whose every number is in use comes back to where it began.
    if (first.empty()) {
      // Remembering the first candidate is what ends the loop: meeting it again means the counter
      // has gone full circle, and the function returns 0 with an empty number.
      first = candidate;
    } else if (first == candidate) {
      break;
    }
    // A number counts as used when a journal has it or when it is merely registered, so a number
    // handed out earlier for an unsaved journal is skipped too.
    if (JournalExists(candidate, jrn_handle) || jrn_reg_exists(candidate, reg_handle)) continue;
    std::snprintf(number, 11, "%s", candidate);
    // Registered at once, so that the next caller's check finds it before the journal itself is
    // written.
    nl_journal_register(candidate, reg_handle, generated ? 'G' : 'U');
    result = -1;
    break;
  }
  syskey_msgs(2, 0);
  return result;
}

int ie_journal_no(char* number, int key_number, int by_type, int generated, int jrn_handle,
                  int reg_handle) {
  const int result =
      ie_next_journal_no(number, key_number, by_type, generated, jrn_handle, reg_handle);
  if (result) {
    const std::string trimmed = Trim(number);
    // Sets the number to the left whatever the counter's format made of it: "       123" becomes
    // "123" followed by seven blanks.
    std::snprintf(number, 11, "%-10.10s", trimmed.c_str());
  }
  return result;
}

std::string ie_status_text(const char* status) {
  // Status "S" looks up the message "ie_status_S".
  const std::string id = "ie_status_" + Str(status);
  std::string text = fw::fmsg(id.c_str(), nullptr);
  if (text.size() > 30) text.resize(30);
  return text;
}

// ---------------------------------------------------------------------------
// Column mappings

namespace {

std::map<std::string, std::string>& ColumnMaps() {
  static std::map<std::string, std::string> maps;
  return maps;
}

}  // namespace

int ie_trans_type_of(const char* name, std::string* type) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-20.20s", name ? name : "");
  std::vector<char> row(46, '\0');
  // This reads by the table's second key, the name padded to 20 characters, and takes the type
  // from the front of the row.
  if (file_read(kIecmtabTable, 3, 'D', 2, key, 0, row.data(), 0) != 1) return 0;
  if (type) *type = Bytes(row.data(), 0, 4);
  return 1;
}

void ie_colmap_load() {
  ColumnMaps().clear();
  std::vector<const char*> names = {"ie_glj_header"};
  if (using_ie()) names.push_back("ie_glp_header");
  for (const char* name : names) {
    std::string type;
    if (!ie_trans_type_of(name, &type)) {
      // The names loaded so far are dropped before the abort, so that no partly filled map
      // remains.
      ColumnMaps().clear();
      fw::aborterr(fw::fmsg("ie_col_map_err", name, nullptr));
    }
    ColumnMaps()[name] = type;
  }
}

int ie_colmap_type(const char* name, std::string* type) {
  auto it = ColumnMaps().find(Str(name));
  if (it == ColumnMaps().end()) return 0;
  if (type) *type = it->second;
  return 1;
}

int ie_colmap_name(const char* type, std::string* name) {
  // The map is keyed by name, so a type is found by going through the entries; if two names shared
  // a type, the first in alphabetical order would be returned.
  for (const auto& [n, t] : ColumnMaps()) {
    if (t == Str(type)) {
      if (name) *name = n;
      return 1;
    }
  }
  return 0;
}

int ie_map_kind(std::string* letter, std::string* name) {
  static const char* const kKinds[][2] = {
      {"C", "IEPostingCodeMapping"}, {"P", "IEPeriodMapping"}, {"E", "IEExpenseMapping"}};
  for (const auto& kind : kKinds) {
    // Either the letter or the name is enough, and both are then filled in. If the two disagree,
    // the first kind in the table that matches either of them wins and overwrites the other.
    if ((letter && *letter == kind[0]) || (name && *name == kind[1])) {
      if (letter) *letter = kind[0];
      if (name) *name = kind[1];
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Code mapping

namespace {

constexpr int kGcmapdLength = 93;
constexpr int kGcmaphLength = 123;
// The three arrays run in parallel: entry c gives a column's place in the detail row, its width,
// and the place of its default in the header row. A new column needs an entry in each.
constexpr int kColOffsets[6] = {42, 46, 50, 53, 58, 64};
constexpr int kColWidths[6] = {4, 4, 3, 5, 6, 6};
constexpr int kDefOffsets[6] = {88, 92, 96, 99, 104, 110};

struct CodeRows {
  // Kept apart from the list, so that an empty table is remembered as loaded and not read again on
  // each call.
  bool loaded = false;
  std::vector<std::vector<char>> rows;  // all of gcmapd.m in key order
};

CodeRows& LoadedRows() {
  static CodeRows rows;
  return rows;
}

// The rows of mapping set `set`: from the loaded list with GCMAPLIST YES,
// else read from the table.
std::vector<std::vector<char>> SetRows(const std::string& set) {
  std::vector<std::vector<char>> out;
  // With the list switched on, the whole table is read once and later changes to it are not seen
  // until ie_code_map_reset.
  const bool listed = syskey_yes("GCMAPLIST", "00") != 0;
  CodeRows& cache = LoadedRows();
  if (listed && cache.loaded) {
    for (const auto& row : cache.rows) {
      if (Bytes(row.data(), 0, 4) == set) out.push_back(row);
    }
    return out;
  }
  std::vector<char> row(kGcmapdLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  if (listed) {
    for (char mode = 'F'; file_read(kGcmapdTable, 3, mode, 1, key, 0, row.data(), 0) == 1;
         mode = 'N') {
      cache.rows.push_back(row);
    }
    cache.loaded = true;
    // The list is now marked as loaded, so this second call takes the branch above and picks out
    // the set.
    return SetRows(set);
  }
  std::snprintf(key, sizeof key, "%-4.4s", set.c_str());
  // The set code is only the front part of the row key, so this places the reader before the set,
  // and the loop below reads until another set begins.
  file_findkey(kGcmapdTable, 3, 'D', 1, key);
  for (;;) {
    if (file_read(kGcmapdTable, 3, 'N', 1, key, 0, row.data(), 0) != 1) break;
    if (Bytes(row.data(), 0, 4) != set) break;
    out.push_back(row);
  }
  return out;
}

// Matches `code` against `pattern`; the wildcard count and the carried
// characters, or -1 when it does not match.
int Match(const std::string& pattern, const std::string& code, std::string* carried) {
  int wild = 0;
  carried->clear();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char p = pattern[i];
    // A code shorter than the pattern is continued with blanks, which wildcards accept. Only the
    // pattern's length is compared, so "41" matches "4120" with a count of 0.
    const char c = i < code.size() ? code[i] : ' ';
    if (p == ' ') return -1;
    if (p == '!') {
      ++wild;
    } else if (p == '?') {
      ++wild;
      *carried += c;
    } else if (p != c) {
      return -1;
    }
  }
  return wild;
}

}  // namespace

void ie_code_map_reset() { LoadedRows() = CodeRows{}; }

std::string ie_code_map(const char* map_key, const char* source_code, const char* flag,
                        IeCodeMapResult* out) {
  *out = IeCodeMapResult{};
  const std::string set = Str(map_key);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-4.4s", set.c_str());
  std::vector<char> header(kGcmaphLength + 1, '\0');
  // An empty or unknown set gives an empty result and an empty `out`, not even a default code.
  if (set.empty() || file_read(kGcmaphTable, 3, 'D', 1, key, 0, header.data(), 0) != 1) return "";
  const std::string code = source_code ? source_code : "";
  const std::vector<std::vector<char>> rows = SetRows(set);
  int best = -1, best_wild = 0;
  std::string best_carried;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string pattern = Bytes(rows[i].data(), 4, 16);
    if (pattern.empty()) continue;
    std::string carried;
    const int wild = Match(pattern, code, &carried);
    if (wild < 0) continue;
    // The match with the fewest wildcards is the most exact one. On a tie the earlier row stays,
    // as only a smaller count replaces it.
    if (best < 0 || wild < best_wild) {
      best = static_cast<int>(i);
      best_wild = wild;
      best_carried = carried;
    }
  }
  if (best < 0) {
    // No pattern matched, so the header's default is used: the one at 67 for flag "B", else the
    // one at 46. The return value is still empty, so callers find the code in `out`.
    const bool second = flag && (flag[0] == 'B' || flag[0] == 'b');
    out->code = Bytes(header.data(), second ? 67 : 46, 21);
    return "";
  }
  const std::vector<char>& row = rows[static_cast<size_t>(best)];
  std::string target = Bytes(row.data(), 21, 21);
  size_t next = 0;
  for (size_t i = 0; i < target.size() && i < 16; ++i) {
    if (target[i] == '?' && next < best_carried.size()) target[i] = best_carried[next++];
  }
  out->code = target;
  for (int c = 0; c < 6; ++c) {
    out->columns[c] = Bytes(row.data(), kColOffsets[c], kColWidths[c]);
    // A blank column in the detail row falls back to the default of the set's header.
    if (out->columns[c].empty()) out->columns[c] = Bytes(header.data(), kDefOffsets[c], kColWidths[c]);
  }
  // This is the pattern that matched, not the converted code.
  return Bytes(row.data(), 4, 16);
}

// ---------------------------------------------------------------------------
// Transfer files

std::string ie_in_path(const char* directory, const char* file) {
  const std::string name = Str(file);
  // A name with a separator, or one that is itself a directory step, is answered with an empty
  // path, so the name cannot point to another directory than the one given.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos) {
    return "";
  }
  return Str(syskey_val("IEINDD", "00")) + Str(directory) + "/" + name;
}

std::vector<std::string> ie_iuf_list(const char* directory) {
  fw::popup(fw::fmsg("run_in_progress", nullptr), nullptr);
  std::vector<std::string> names;
  const std::string dir = Str(syskey_val("IEINDD", "00")) + Str(directory);
  std::error_code ec;
  // The error code form makes a directory that cannot be opened give an empty list where the plain
  // form would throw.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // The lower limit also protects the comparison below, where the size less 4 would wrap round
    // for a shorter name.
    if (name.size() > 17 || name.size() < 4) continue;
    if (name.compare(name.size() - 4, 4, ".IUF") != 0) continue;
    names.push_back(name);
  }
  // A directory is read in no set order, so the names are sorted to give a steady list.
  std::sort(names.begin(), names.end());
  fw::popdown();
  return names;
}

int ie_iuf_name_ok(const char* name, int messages) {
  const std::string text = Str(name);
  // The name is split at its first dot, so "A.B.IUF" has the suffix "B.IUF" and is refused. A name
  // that starts with the dot has nothing before it and is refused as well.
  const size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0) {
    if (messages) fw::fpopmsg("ie_ascii_format_err", text.c_str(), nullptr);
    return 0;
  }
  const std::string suffix = text.substr(dot + 1);
  if (suffix != "IUF" && suffix != "iuf") {
    if (messages) fw::fpopmsg("ie_ascii_suffix_err", text.c_str(), nullptr);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Error report

std::vector<std::string> ie_error_report_args(const char* report_type, const char* first_tran,
                                              const char* last_tran, const char* first_date,
                                              const char* last_date, const char* background) {
  const char* home = std::getenv("VORNAHOME");
  if (home == nullptr) home = std::getenv("TORVALINE");
  char library[512];
  std::snprintf(library, sizeof library, "%s/master/rw/rw%sencm", home ? home : "", "ie");
  // A blank date opens the range at its end, so two blank dates take in everything from 1899 to
  // 2199.
  const std::string from_date = Str(first_date).empty() ? "31/12/1899" : Str(first_date);
  const std::string to_date = Str(last_date).empty() ? "31/12/2199" : Str(last_date);
  return {"rsl",
          "-n",
          "-x",
          "-i",
          library,
          "-m",
          "ie",
          "-a",
          "ie_error_report",
          "ie_error_report",
          "report_type=" + Str(report_type),
          "start_tran_range=" + Str(first_tran),
          "end_tran_range=" + Str(last_tran),
          "start_date_range=" + from_date,
          "end_date_range=" + to_date,
          "background=" + Str(background)};
}

int ie_error_report_run(const char* report_type, const char* first_tran, const char* last_tran,
                        const char* first_date, const char* last_date, const char* background) {
  // Only digits pass as transfer numbers and only real dates as dates: the
  // values go to another program.
  for (const char* tran : {first_tran, last_tran}) {
    const std::string t = Str(tran);
    // A blank number passes, because all_of is true for an empty string. The unsigned char
    // parameter matters, since isdigit is undefined for negative values.
    if (!std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
      return 0;
    }
  }
  for (const char* date : {first_date, last_date}) {
    // Blank dates are not checked here; ie_error_report_args puts the widest range in their place.
    if (!Str(date).empty() && fw::datchk(Str(date).c_str()) < 0) return 0;
  }
  const std::vector<std::string> args = ie_error_report_args(report_type, first_tran, last_tran,
                                                             first_date, last_date, background);
  return fw::t_link(args, 0) < 0 ? 0 : 1;
}

}  // namespace tp

namespace tp {

// ---------------------------------------------------------------------------
// Machines, transaction types and company lists

namespace {

constexpr int kIecmtypTable = 417;
constexpr int kIemcdetTable = 420;

// A browse of code (3) and description (40) rows of a small table.
int CodeBrowse(int table, int row_length, char* code, const char* title) {
  // Works for tables that keep a three-character code at byte 0 and the description at byte 4.
  // `code` needs four bytes and is changed only when a row is chosen.
  fw::saveapp();
  fw::setapp("ie", "system");
  const int handle = file_open_msg(table, 1, 0);
  int result = 0;
  if (handle >= 0) {
    std::vector<char> row(static_cast<size_t>(row_length) + 1, '\0');
    fw::BrFormat(1, "Code", 'S', 3, 0, row.data());
    fw::BrFormat(2, "Description", 'S', 40, 0, row.data() + 4);
    fw::BrTitle(fw::fmsg(title, nullptr));
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%s", code ? code : "");
    if (fw::browse(2, handle, key, 3, 1, row.data(), row_length) == 9) {
      std::snprintf(code, 4, "%s", Bytes(row.data(), 0, 4).c_str());
      result = 1;
    }
  }
  fw::restapp();
  return result;
}

// Rows held in memory, in the order of their keys, for a browse.
class HeldRows : public fw::BrowseSource {
 public:
  explicit HeldRows(std::vector<std::pair<std::string, std::string>> rows)
      : rows_(std::move(rows)) {
    // The rows must be in key order, since seek searches by halving and next and previous follow
    // that order.
    std::sort(rows_.begin(), rows_.end());
  }
  bool seek(const std::string& key) override {
    // Finds the first key not below the one asked for, so part of a key lands on the next row.
    // Past the last key it fails and the position does not move.
    const auto at = std::lower_bound(
        rows_.begin(), rows_.end(), key,
        [](const std::pair<std::string, std::string>& r, const std::string& k) { return r.first < k; });
    if (at == rows_.end()) return false;
    at_ = static_cast<size_t>(at - rows_.begin());
    return true;
  }
  bool first() override { return Move(0); }
  // The test for an empty list comes first, as the size less 1 would otherwise wrap round.
  bool last() override { return !rows_.empty() && Move(rows_.size() - 1); }
  bool next() override { return at_ + 1 < rows_.size() && Move(at_ + 1); }
  bool previous() override { return at_ > 0 && Move(at_ - 1); }
  // key() and row() use the position without a check, so they may be called only when the list has
  // rows.
  std::string key() const override { return rows_[at_].first; }
  std::string row() const override { return rows_[at_].second; }

 private:
  bool Move(size_t to) {
    if (to >= rows_.size()) return false;
    at_ = to;
    return true;
  }
  std::vector<std::pair<std::string, std::string>> rows_;
  size_t at_ = 0;
};

// Every transfer header (its x struct, base and extension columns).
std::vector<std::vector<char>> TransferHeaders() {
  std::vector<std::vector<char>> rows;
  const FxDefinitionData* d = fx_definition_data(kIeauhdrTable);
  if (d == nullptr) return rows;
  std::vector<char> row(static_cast<size_t>(fx_x_size(*d)) + 1, '\0');
  // The keys first, then each row by its key with its extension columns.
  std::vector<std::string> keys;
  char key[kMaxKeyLength + 1] = {};
  for (char mode = 'F'; file_read(kIeauhdrTable, 3, mode, 1, key, 0, row.data(), 0) == 1;
       mode = 'N') {
    // Only the transfer numbers are kept from this pass; the contents of the row are read again
    // below together with the extension columns.
    keys.push_back(Bytes(row.data(), 0, 11));
  }
  for (const std::string& seqno : keys) {
    // Cleared between rows, so that a column the read leaves alone does not show the value of the
    // previous transfer.
    std::fill(row.begin(), row.end(), '\0');
    std::snprintf(key, sizeof key, "%s", seqno.c_str());
    // A selection lasts for one operation.
    file_select_ext(kIeauhdrTable, -1, 0);
    // A header that can no longer be read by its key is left out of the list.
    if (file_readx(kIeauhdrTable, 3, -1, 'D', 1, key, 0, nullptr, row.data(), 0, 0, 0) == 1) {
      rows.push_back(row);
    }
  }
  fx_clear_selections(kIeauhdrTable);
  return rows;
}

std::string HeaderCol(const std::vector<char>& row, const char* name, int width) {
  return XCol(kIeauhdrTable, row, name, width);
}

}  // namespace

int ie_machine_exists(const char* machine) {
  const std::string code = Str(machine);
  std::vector<char> row(kIemcdetRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-3.3s", code.c_str());
  if (file_read(kIemcdetTable, 3, 'D', 1, key, 0, row.data(), 0) == 1) return 1;
  // Only status -2 is taken as missing. Any other error answers 1, so a read that fails for
  // another reason does not report the machine as unknown.
  return *fw::Geterrcode() == -2 ? 0 : 1;
}

int ie_machine_browse(char* machine) {
  return CodeBrowse(kIemcdetTable, kIemcdetRowLength, machine, "machine_code_browse");
}

int ie_trans_type_browse(char* type) {
  return CodeBrowse(kIecmtypTable, kIecmtypRowLength, type, "trans_type_browse");
}

int ie_comp_code_browse(char* company) {
  fw::saveapp();
  fw::setapp("ie", "system");
  const std::string title = fw::fmsg("ie_comp_code_browse", nullptr);
  fw::restapp();
  // No row filter is passed, unlike in the other company browses. The title is fetched beforehand,
  // while the "ie" application is set.
  return CompanyBrowse(company, nullptr, title);
}

void ie_company_list_add(std::vector<std::string>* list, const char* company) {
  const std::string code = Str(company);
  const auto add = [list](const std::string& c) {
    // Keeps the order of adding and drops repeats, so a list may be built up from several entries
    // that overlap.
    if (std::find(list->begin(), list->end(), c) == list->end()) list->push_back(c);
  };
  // "ALL" stands for the companies of the current directory, not for the whole table. A blank
  // entry adds nothing, and a single code is added without a check that it is on file.
  if (code != "ALL") {
    if (!code.empty()) add(code);
    return;
  }
  const std::string wd = ie_current_wd();
  std::vector<char> row(kIecodetRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  for (char mode = 'F'; file_read(kIecodetTable, 3, mode, 1, key, 0, row.data(), 0) == 1;
       mode = 'N') {
    if (Bytes(row.data(), 51, 9) == wd) add(Bytes(row.data(), 0, 4));
  }
}

// ---------------------------------------------------------------------------
// Transfer files and transfers

int ie_iuf_browse(char* file, const char* directory) {
  fw::saveapp();
  fw::setapp("ie", "system");
  const std::vector<std::string> names = ie_iuf_list(directory);
  int result = 0;
  if (names.empty()) {
    fw::fpopmsg("no_files_found", nullptr);
  } else {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& name : names) {
      std::string row(kIufNameLength + 1, '\0');
      // The buffer has one byte more than a name may fill, so the row ends in a NUL even for the
      // longest name.
      std::memcpy(row.data(), name.data(), std::min(name.size(), kIufNameLength));
      rows.emplace_back(name, row);
    }
    HeldRows source(rows);
    std::vector<char> row(kIufNameLength + 2, '\0');
    fw::BrFormat(1, "name", 'S', static_cast<int>(kIufNameLength), 0, row.data());
    fw::BrTitle(fw::fmsg("ascii_file_browse", nullptr));
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%s", file ? file : "");
    if (fw::browse_source(1, &source, key, static_cast<int>(kIufNameLength), row.data(),
                          static_cast<int>(kIufNameLength) + 1) == 9) {
      std::snprintf(file, kIufNameLength + 1, "%s", Bytes(row.data(), 0, 18).c_str());
      result = 1;
    }
  }
  fw::restapp();
  return result;
}

int ie_export_file_browse(char* file) {
  fw::saveapp();
  fw::setapp("ie", "system");
  const bool ie = using_ie() != 0;
  // One row per file: the file name (17) and the date it was written (9).
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::vector<char>& h : TransferHeaders()) {
    const std::string out = HeaderCol(h, "out_ascii_file", 13);
    // Only headers that have status "P" and name an output file are offered.
    if (out.empty() || HeaderCol(h, "trans_status", 1) != "P") continue;
    // With the newer module the name comes from the extension column; a header without one is then
    // skipped.
    const std::string name = ie ? HeaderCol(h, "out_ascii_ext", 18) : out;
    if (name.empty()) continue;
    // Several transfers can share one file. It is listed once, with the date of the first header
    // read.
    if (std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == name; })) {
      continue;
    }
    std::string row(28, '\0');
    std::memcpy(row.data(), name.data(), std::min<size_t>(name.size(), 17));
    const std::string date = HeaderCol(h, "out_ascii_date", 9);
    // The name fills bytes 0 to 16 and the date starts at 18; the BrFormat calls below rely on
    // these positions.
    std::memcpy(row.data() + 18, date.data(), std::min<size_t>(date.size(), 9));
    rows.emplace_back(name, row);
  }
  HeldRows source(rows);
  std::vector<char> row(29, '\0');
  fw::BrFormat(1, "out_ascii_file", 'S', 17, 0, row.data());
  fw::BrFormat(2, "out_ascii_date", 'S', 9, 0, row.data() + 18);
  fw::BrTitle(fw::fmsg("ie_exp_ascii_br", nullptr));
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", file ? file : "");
  const int pressed = fw::browse_source(2, &source, key, 17, row.data(), 28);
  if (pressed == 9) std::snprintf(file, 18, "%s", Bytes(row.data(), 0, 18).c_str());
  fw::restapp();
  // Returns the key that was pressed and not a yes or no: 9 means that `file` was filled.
  return pressed;
}

std::vector<std::string> ie_transfer_select() {
  fw::saveapp();
  fw::setapp("ie", "system");
  std::vector<std::pair<std::string, std::string>> rows;
  constexpr size_t kWidth = 96;
  for (const std::vector<char>& h : TransferHeaders()) {
    const std::string route = HeaderCol(h, "route_status", 1);
    // Offers transfers of status "P" that are still at their source or on their way; one that has
    // reached its target is not listed.
    if (HeaderCol(h, "trans_status", 1) != "P" || (route != "S" && route != "E")) continue;
    std::string row(kWidth, '\0');
    const auto put = [&row](size_t at, const std::string& value, size_t width) {
      // The row starts out filled with NULs and each value is cut to its width, so the byte
      // between two columns stays a terminator. The offsets must match those given to BrFormat.
      std::memcpy(row.data() + at, value.data(), std::min(value.size(), width));
    };
    const std::string seqno = HeaderCol(h, "trans_seqno", 11);
    put(0, seqno, 10);
    put(11, HeaderCol(h, "trans_key", 33), 32);
    put(44, HeaderCol(h, "trans_type", 4), 3);
    // The route is shown as a word from the messages, so the row cannot be used to get the status
    // letter back.
    put(48, fw::fmsg(route == "S" ? "source" : "en_route", nullptr), 10);
    put(59, HeaderCol(h, "create_date", 9), 8);
    put(68, HeaderCol(h, "out_ascii_file", 13), 12);
    put(81, HeaderCol(h, "out_ascii_date", 9), 8);
    rows.emplace_back(seqno, row);
  }
  HeldRows source(rows);
  std::vector<char> row(kWidth + 1, '\0');
  fw::BrFormat(1, "trans_seqno", 'S', 10, 0, row.data());
  fw::BrFormat(2, "trans_key", 'S', 20, 0, row.data() + 11);
  fw::BrFormat(3, "trans_type", 'S', 3, 0, row.data() + 44);
  fw::BrFormat(4, "route_status", 'S', 10, 0, row.data() + 48);
  fw::BrFormat(5, "create_date", 'S', 8, 0, row.data() + 59);
  fw::BrFormat(6, "out_ascii_file", 'S', 12, 0, row.data() + 68);
  fw::BrFormat(7, "out_ascii_date", 'S', 8, 0, row.data() + 81);
  fw::BrTitle(fw::fmsg("ie_exp_tran_br", nullptr));
  fw::BrSelect(0, 20, 0, 0);
  char key[kMaxKeyLength + 1] = {};
  std::vector<std::string> chosen;
  if (fw::browse_source(7, &source, key, 10, row.data(), static_cast<int>(kWidth)) == 9) {
    // The limit matches the 20 given to BrSelect, and the first blank key ends the selection
    // early. Any key other than 9 leaves the list empty.
    for (int n = 1; n <= 20; ++n) {
      const std::string at = Str(fw::brselkey(n));
      if (at.empty()) break;
      char number[11];
      // Padded to ten characters, the form in which transfer numbers are used in keys.
      std::snprintf(number, sizeof number, "%-10.10s", at.c_str());
      chosen.push_back(number);
    }
  }
  fw::restapp();
  return chosen;
}

int ie_transfer_show(const char* seqno) {
  fw::saveapp();
  fw::setapp("ie", "system");
  const std::string want = Str(seqno);
  std::vector<char> header;
  // Looks through all headers, as TransferHeaders is what joins the base and extension columns.
  for (const std::vector<char>& h : TransferHeaders()) {
    if (HeaderCol(h, "trans_seqno", 11) == want) header = h;
  }
  if (header.empty()) {
    // An unknown transfer gives a message and 0, before any form is opened. Otherwise the result
    // is the key that closed the display.
    fw::fpopmsg("ie_no_transfer", want.c_str(), nullptr);
    fw::restapp();
    return 0;
  }
  const FxDefinitionData* d = fx_definition_data(kIeauhdrTable);
  fw::openform("ie_transfer_show");
  // Form fields bear the names of the columns, so the definition decides what is shown and no list
  // of fields is kept here.
  for (const FxColumnPlace& place : fx_column_places(*d)) {
    const std::string name = place.column->name;
    std::string value = HeaderCol(header, name.c_str(), place.column->length);
    if (name == "route_status") {
      value = value == "S" ? fw::fmsg("source", nullptr)
              : value == "E" ? fw::fmsg("en_route", nullptr)
              : value == "T" ? fw::fmsg("target", nullptr)
                             : value;
      // The route goes to a field of another name because it is shown as a word. A letter other
      // than "S", "E" or "T" is shown as it is.
      fw::putfield("ie_transfer_show", "route_position", value.c_str(), nullptr);
      continue;
    }
    fw::putfield("ie_transfer_show", name.c_str(), value.c_str(), nullptr);
  }
  // The columns of the header's extension row.
  for (const auto& [name, width] : {std::pair<const char*, int>{"expense_map", 5},
                                    {"in_ascii_ext", 18},
                                    {"out_ascii_ext", 18}}) {
    fw::putfield("ie_transfer_show", name, HeaderCol(header, name, width).c_str(), nullptr);
  }
  fw::scrflush(0);
  fw::allowkey(1, 0);
  fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
  const int key = fw::getkey(0);
  fw::allowkey(0);
  fw::closform("ie_transfer_show");
  fw::restapp();
  return key;
}

}  // namespace tp
