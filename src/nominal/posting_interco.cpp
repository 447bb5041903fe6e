/*
 * Adds inter-company balancing lines to a posting file and finds the accounts that rounding
 * differences between companies need. ic_split_file collects the postings, settles the home
 * company and replaces short codes by their targets before it writes the copy, where each posting
 * to another company is followed by two balancing lines. The account pairs come from Links, which
 * remembers them for the length of one call. Run::SetUp calls the split, and Run::Round later
 * passes the home company settled there to ic_rounding_link.
 */
#include "nominal/posting_interco.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/code_structure.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/text.h"
#include "nominal/nl_services.h"
#include "nominal/posting_file.h"

namespace tp {

namespace {

// Byte positions in an "nlintco.m" row: account A belongs to the company named first in the row's
// key, account B to the one named second.
constexpr int kLinkRowLength = 198;
constexpr int kLinkAccountA = 34;
constexpr int kLinkAccountB = 52;
constexpr int kCostRowLength = 244;
constexpr int kCostRoundingAccount = 226;

// The width at which codes are cut to their company. A width of 0 would cut every code to the same
// empty company, so no line would get balancing lines.
int CompanyLength() {
  int widths[kCodeSegments] = {};
  nl_codestr_parse(syskey_val("NLCCSTR", "00"), widths);
  return widths[0];
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// One posting with its follow-on lines.
struct IcLine {
  // `emu` is filled only under switch DA0659 and `extra` only for origin "PI"; an empty `extra`
  // means there is no such line to write.
  std::string detail, emu, extra;
  int number = 0;
};

// The link of (from, to): accounts of `from` for `to` and of `to` for
// `from`. Cached for the split.
struct Link {
  bool exists = false;
  std::string from_acc, to_acc;
};

class Links {
 public:
  explicit Links(int handle) : handle_(handle) {}
  // Tries the pair as given, then reversed with the accounts swapped, so one stored row serves
  // both directions. A pair without a row comes back with `exists` false, and that answer is
  // remembered too.
  Link Get(const std::string& from, const std::string& to) {
    auto key = std::make_pair(from, to);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    Link link;
    std::vector<char> row(kLinkRowLength);
    char k[40];
    // Each company fills 17 characters of the key: at most 16 of text, then at least one blank.
    std::snprintf(k, sizeof k, "%-17.16s%-17.16s", from.c_str(), to.c_str());
    if (handle_ >= 0 && fw::dbi_read(handle_, fw::kReadDirect, k, 1, 0, row.data(), kLinkRowLength)) {
      link = {true, TrimRight(std::string(row.data() + kLinkAccountA)),
              TrimRight(std::string(row.data() + kLinkAccountB))};
    } else {
      std::snprintf(k, sizeof k, "%-17.16s%-17.16s", to.c_str(), from.c_str());
      if (handle_ >= 0 &&
          fw::dbi_read(handle_, fw::kReadDirect, k, 1, 0, row.data(), kLinkRowLength)) {
        link = {true, TrimRight(std::string(row.data() + kLinkAccountB)),
                TrimRight(std::string(row.data() + kLinkAccountA))};
      }
    }
    // Both directions are stored together, so a later Get(to, from) needs no read. Once the cache
    // is full, further pairs are still found but read from the table each time.
    if (cache_.size() < 200) {
      cache_[key] = link;
      cache_[std::make_pair(to, from)] = {link.exists, link.to_acc, link.from_acc};
    }
    return link;
  }

 private:
  int handle_;
  std::map<std::pair<std::string, std::string>, Link> cache_;
};

// The targets of short code `code` with their percentages; empty when the
// code is not a short code.
std::vector<std::pair<std::string, double>> Targets(const std::string& code, int code_handle) {
  std::vector<std::pair<std::string, double>> targets;
  // The table is searched by a 10-character prefix, so a longer code cannot be a short code.
  if (code.empty() || code.size() > 10 || code_handle < 0) return targets;
  char prefix[11];
  std::snprintf(prefix, sizeof prefix, "%-10.10s", code.c_str());
  char key[kNlcodeKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", prefix);
  std::vector<char> row(kNlcodeRowLength);
  // This read only sets the position: its result is ignored and no row is taken. The loop then
  // walks the rows that share the prefix, as one short code may span several.
  fw::dbi_read(code_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  while (fw::dbi_read(code_handle, fw::kReadNext, key, 1, 0, row.data(), kNlcodeRowLength) &&
         std::strncmp(row.data(), prefix, 10) == 0) {
    for (int t = 0; t < 10; ++t) {
      // Ten names of 18 bytes run from byte 40 to 219 and the ten percentages follow from byte
      // 220. Slot t = 2 has its name at 76 and its percentage at 236.
      std::string target = TrimRight(std::string(row.data() + 40 + 18 * t, 16));
      if (target.empty()) continue;
      double percent;
      std::memcpy(&percent, row.data() + 220 + 8 * t, sizeof percent);
      targets.emplace_back(target, percent);
    }
  }
  return targets;
}

// The length test matters because substr throws when its start lies past the end of a short line.
std::string Rest(const std::string& line, size_t from) {
  return line.size() > from ? line.substr(from) : "";
}

// The short-code lines of `line` (its targets with their shares; the last
// target takes the remainders). False when the short code's percentages do
// not add up to 100 at the short-code decimals, as the validation of the
// posting routine requires of every short code.
bool Expand(const IcLine& line, int code_handle, std::vector<IcLine>* result) {
  std::vector<IcLine>& out = *result;
  out.clear();
  const char* d = line.detail.c_str();
  const auto targets = Targets(TrimRight(post_col(d, 1, 16)), code_handle);
  if (targets.empty()) return true;
  int decimals = 2;
  if (using_da0243()) {
    decimals = syskey_int("NLSHORTDEC", "00");
    if (decimals == 0) decimals = 2;
  }
  double percent_sum = 0;
  // Each step is rounded so that binary fractions do not pile up. With 2 decimals 33.33 + 33.33 +
  // 33.34 gives 100, while three times 33.33 gives 99.99 and is refused.
  for (const auto& target : targets) {
    percent_sum = fw::veskround(percent_sum + fw::veskround(target.second, decimals), decimals);
  }
  if (std::fabs(percent_sum - 100) > 1e-9) return false;
  const double a = post_amount(d, 100, 20), b = post_amount(d, 55, 20);
  double a_sum = 0, b_sum = 0;
  for (size_t i = 0; i < targets.size(); ++i) {
    const bool last = i + 1 == targets.size();
    // A base amount of 50 shared 33.33, 33.33 and 33.34 gives 16.665 twice, and the last target
    // takes 50 - 33.33 = 16.67, so the shares add up to the line.
    const double share_b = last ? b - b_sum : targets[i].second / 100 * b;
    const double share_a = last ? a - a_sum : targets[i].second / 100 * a;
    b_sum += share_b;
    a_sum += share_a;
    char buffer[600];
    // The widths 16 + 38 + 20 + 25 + 20 + 20 make 139, so the rest continues at column 140. The
    // zero in columns 120-139 makes the validation work out the account-currency amount for each
    // target, unless the rate kind is "X".
    std::snprintf(buffer, sizeof buffer, "%-16.16s%38.38s%-20.5f%25.25s%20.5f%20.5f%s",
                  targets[i].first.c_str(), post_col(d, 17, 38).c_str(), share_b,
                  post_col(d, 75, 25).c_str(), share_a, 0.0, Rest(line.detail, 139).c_str());
    // Copying the whole line gives each target its own " EMU" and "0838" lines, which the posting
    // expects after every detail line that calls for them.
    IcLine target = line;
    target.detail = buffer;
    out.push_back(target);
  }
  return true;
}

// The order must stay detail, " EMU", "0838", since Run::ValidateLine reads the follow-on lines in
// that order.
void WriteLine(FILE* out, const IcLine& line) {
  std::fprintf(out, "%s\n", line.detail.c_str());
  if (using_da0659()) std::fprintf(out, "%s\n", line.emu.c_str());
  if (!line.extra.empty()) std::fprintf(out, "%s\n", line.extra.c_str());
}

// For a posting of 100 to another company, that company gets 100 and -100 and the home company's
// account gets 100. The other company nets to zero and the file's total stays 100.
void WriteBalancing(FILE* out, const IcLine& line, const Link& link) {
  const char* d = line.detail.c_str();
  IcLine from = line, to = line;
  char buffer[600];
  std::snprintf(buffer, sizeof buffer, "%-16.16s%18.18s%-20.20s%s", link.from_acc.c_str(),
                post_col(d, 17, 18).c_str(), fw::fmsg("from_intercompany", nullptr),
                Rest(line.detail, 54).c_str());
  from.detail = buffer;
  std::snprintf(buffer, sizeof buffer, "%-16.16s%18.18s%-20.20s%-20.5f%25.25s%20.5f%20.5f%s",
                link.to_acc.c_str(), post_col(d, 17, 18).c_str(),
                fw::fmsg("to_intercompany", nullptr), -post_amount(d, 55, 20),
                post_col(d, 75, 25).c_str(), -post_amount(d, 100, 20), -post_amount(d, 120, 20),
                Rest(line.detail, 139).c_str());
  to.detail = buffer;
  WriteLine(out, from);
  WriteLine(out, to);
}

}  // namespace

std::string ic_code_of(const char* line, int code_handle) {
  std::string code = TrimRight(post_col(line, 1, 16));
  const auto targets = Targets(code, code_handle);
  if (!targets.empty()) code = targets.front().first;
  return code.substr(0, static_cast<size_t>(CompanyLength()));
}

bool ic_split_file(const std::function<bool(char*)>& read_line, const std::string& header_line,
                   const char* copy, int intco_handle, int code_handle, std::string* message,
                   std::string* home) {
  // The home company may depend on the last line, so nothing can be written until the whole file
  // has been read.
  std::vector<IcLine> lines;
  char buffer[kPostLineSize];
  int number = 0;
  while (read_line(buffer)) {
    IcLine line;
    line.detail = buffer;
    line.number = ++number;
    if (using_da0659()) {
      if (!read_line(buffer) || std::strncmp(buffer, " EMU", 4) != 0) {
        *message = fw::fmsg("emu_line_missing", nullptr);
        return false;
      }
      line.emu = buffer;
    }
    if (using_da0838_or_0789() && post_col(line.detail.c_str(), 94, 2) == "PI") {
      if (!read_line(buffer) || std::strncmp(buffer, "0838", 4) != 0) {
        *message = fw::fmsg("0838_line_missing", nullptr);
        return false;
      }
      line.extra = buffer;
    }
    lines.push_back(line);
  }
  home->clear();
  for (const IcLine& line : lines) {
    if (post_col(line.detail.c_str(), 94, 1) == "N") {
      *home = ic_code_of(line.detail.c_str(), code_handle);
      break;
    }
  }
  // Also reached when the first "N" line yields an empty company.
  if (home->empty() && !lines.empty()) *home = ic_code_of(lines.back().detail.c_str(), code_handle);
  // Short codes become their targets.
  std::vector<IcLine> expanded;
  // Done before the copy is opened, so a refused short code leaves nothing written.
  for (const IcLine& line : lines) {
    std::vector<IcLine> targets;
    if (!Expand(line, code_handle, &targets)) {
      *message = fw::fmsg("post_code_err", TrimRight(post_col(line.detail.c_str(), 1, 16)).c_str(),
                          nullptr);
      return false;
    }
    if (targets.empty()) {
      expanded.push_back(line);
    } else {
      expanded.insert(expanded.end(), targets.begin(), targets.end());
    }
  }
  FILE* out = fw::topen(copy, "w");
  if (out == nullptr) {
    *message = fw::fmsg("posting_file_missing", copy, nullptr);
    return false;
  }
  // No "\n" is added, because the header line still carries the one it was read with.
  if (!header_line.empty()) std::fprintf(out, "%s", header_line.c_str());
  const size_t length = static_cast<size_t>(CompanyLength());
  Links links(intco_handle);
  for (const IcLine& line : expanded) {
    WriteLine(out, line);
    const std::string company = TrimRight(post_col(line.detail.c_str(), 1, 16)).substr(0, length);
    // Compared after expansion, so the targets of one short code may fall in different companies
    // and each is balanced by itself.
    if (company == *home) continue;
    const Link link = links.Get(*home, company);
    if (!link.exists) {
      // The copy is closed here because the caller removes it after a failure.
      fw::tclose(out);
      *message = intphase_check()
                     ? fw::fmsg("interco_err_cos", home->c_str(), company.c_str(), nullptr)
                     : fw::fmsg("interco_post_err", nullptr);
      return false;
    }
    WriteBalancing(out, line, link);
  }
  fw::tclose(out);
  return true;
}

// A code without "-" is looked up whole. An unopened table, a missing row and a blank account all
// fall back to `round_acc`.
std::string ic_rounding_account(const char* line, int cost_handle, const std::string& round_acc) {
  std::string code = TrimRight(post_col(line, 1, 16));
  code = code.substr(0, code.find('-'));
  std::vector<char> row(kCostRowLength);
  char key[20];
  std::snprintf(key, sizeof key, "%s", code.c_str());
  if (cost_handle >= 0 && fw::dbi_read(cost_handle, fw::kReadDirect, key, 1, 0, row.data(),
                                        kCostRowLength)) {
    // The field may fill its 16 bytes without a NUL, so the length is bounded.
    std::string account = TrimRight(std::string(row.data() + kCostRoundingAccount,
                                                strnlen(row.data() + kCostRoundingAccount, 16)));
    if (!account.empty()) return account;
  }
  return round_acc;
}

bool ic_rounding_link(const std::string& account, const std::string& home, int intco_handle,
                      std::string* from_acc, std::string* to_acc) {
  // Cleared first because Run::Round takes an empty `from_acc` to mean that no balancing postings
  // are needed.
  from_acc->clear();
  to_acc->clear();
  const std::string company = account.substr(0, static_cast<size_t>(CompanyLength()));
  if (company == home) return true;
  Links links(intco_handle);
  const Link link = links.Get(home, company);
  if (!link.exists) return false;
  *from_acc = link.from_acc;
  *to_acc = link.to_acc;
  return true;
}

}  // namespace tp
