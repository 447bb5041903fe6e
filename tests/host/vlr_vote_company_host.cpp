// Host program "vl:vote_company FILE": sets up the vote ledger's company in
// the directory of VLFILESDD from FILE (in the company directory), one
// statement a line: "key NAME VALUE" writes a system key into the vote
// ledger's system-key table, "code CODE" a posting code into its "nlmast.m"
// (in the directory of the vote ledger's NLFILESDD, written after the keys).
// The scenarios of the plain vote ledger use it: the loader of the
// administration tool loads only into a table's own directory.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "host/host_registry.h"
#include "nominal/vlr_sysdir_keys.h"

namespace {

int WriteRow(const std::string& path, const char* row, int length, const char* key) {
  const int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  if (h < 0) return 1;
  char k[128];
  std::snprintf(k, sizeof k, "%s", key);
  std::vector<char> old(static_cast<size_t>(length));
  int ok;
  if (fw::dbi_read(h, fw::kReadDirect, k, 1, 1, old.data(), length)) {
    ok = fw::dbi_rewrt(h, row, length);
  } else {
    ok = fw::dbi_write(h, row, length);
  }
  fw::dbi_close(h);
  return ok ? 0 : 1;
}

int VoteCompany(int argc, char** argv) {
  if (argc < 1) return 2;
  std::ifstream in(fw::rmc(argv[0]));
  if (!in) return 2;
  const std::string vote_dir = tp::syskey_val("VLFILESDD", "00");
  const std::string sysdir = fw::evalpath(vote_dir, "sysdir.m");
  std::vector<std::string> codes;
  std::string line;
  int failed = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, name, value;
    words >> kind >> name;
    std::getline(words >> std::ws, value);
    if (kind == "key") {
      char row[tp::kSysdirRowLength] = {};
      std::snprintf(row, 13, "%-12.12s", name.c_str());
      std::snprintf(row + tp::kSysdirValueOffset, tp::kSysdirValueLength + 1, "%s",
                    value.c_str());
      char key[16];
      std::snprintf(key, sizeof key, "%-12.12s", name.c_str());
      failed += WriteRow(sysdir, row, sizeof row, key);
    } else if (kind == "code") {
      codes.push_back(name);
    }
  }
  const int keys = fw::dbi_open(sysdir.c_str(), fw::kOpenRead);
  const std::string nl_dir = tp::sysdir_key(keys, "NLFILESDD");
  fw::dbi_close(keys);
  for (const std::string& code : codes) {
    std::vector<char> row(tp::kNlMastRowLength, '\0');
    std::snprintf(row.data(), 17, "%s", code.c_str());
    std::snprintf(row.data() + 18, 17, "%s", code.c_str());
    std::snprintf(row.data() + tp::kNlmastDescOffset, tp::kNlmastDescSize, "Vote %s",
                  code.c_str());
    row[124] = 'N';
    failed += WriteRow(fw::evalpath(nl_dir, "nlmast.m"), row.data(), tp::kNlMastRowLength,
                       code.c_str());
  }
  std::printf("vote company set up (%d failed)\n", failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace

TP_HOST_PROGRAM("vl:vote_company", VoteCompany);
