#include "foundation/code_structure.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/systemkeys.h"
#include "table/accessors.h"
#include "table/key_codecs.h"

namespace tp {

namespace {

// The longest structure text read.
constexpr int kStructureTextLength = 30;
// The record of a project and expense pair: project (20), kind (1) and
// expense code (20), each with its terminator.
constexpr int kPairRecordSize = 44;

// Room for a cost-centre code as a caller may hand it (trailing blanks,
// dashes of its own).
constexpr size_t kCostCentreWork = 64;

// The cost-centre structure, as last read from NLCCSTR.
int g_cost_centre_lengths[kCodeSegments];

}  // namespace

void nl_codestr_parse(const char* structure, int lengths[kCodeSegments]) {
  for (int i = 0; i < kCodeSegments; ++i) lengths[i] = 0;
  if (structure == nullptr) return;
  char work[kStructureTextLength + 2] = {};
  std::memcpy(work, structure, strnlen(structure, kStructureTextLength + 1));
  int segment = 0;
  int start = 0;
  for (int pos = 0; pos <= kStructureTextLength && segment < kCodeSegments; ++pos) {
    const char c = work[pos];
    if (c != '-' && c != '\0') continue;
    lengths[segment++] = std::atoi(std::string(work + start, work + pos).c_str());
    start = pos + 1;
    if (c == '\0') break;
  }
}

int nl_code_format(char* code, const int lengths[kCodeSegments]) {
  size_t n = std::strlen(code);
  while (n > 0 && code[n - 1] == ' ') --n;
  // The limit of 16 counts the significant characters, not the dashes: a
  // code of 16 characters in its dashed form (up to 20) is accepted.
  std::string compact;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if (c == '-') continue;
    if (!std::isalnum(c) || compact.size() == kCodeSignificant) return -1;
    compact += static_cast<char>(c);
  }
  const int m = static_cast<int>(compact.size());
  int sum = 0;
  for (int i = 0; i < kCodeSegments && lengths[i] > 0; ++i) {
    sum += lengths[i];
    const bool further = i + 1 < kCodeSegments && lengths[i + 1] > 0;
    if (sum == m) {
      nl_code_dash(lengths, code, compact.c_str());
      return further ? i + 1 : 0;
    }
  }
  if (sum != m) return -1;
  nl_code_dash(lengths, code, compact.c_str());
  return 0;
}

void nl_code_dash(const int lengths[kCodeSegments], char* destination, const char* compact) {
  // The position of the next boundary between two segments, -1 when none
  // is left.
  int segment = 0;
  const auto next_boundary = [&](int from) {
    const bool another =
        segment + 1 < kCodeSegments && lengths[segment] > 0 && lengths[segment + 1] > 0;
    return another ? from + lengths[segment] : -1;
  };
  int boundary = next_boundary(0);
  char* out = destination;
  for (int k = 0; compact[k] != '\0'; ++k) {
    if (k == boundary) {
      *out++ = '-';
      ++segment;
      boundary = next_boundary(boundary);
    }
    *out++ = compact[k];
  }
  *out = '\0';
}

int nl_costcentre_valid(const char* code) {
  nl_codestr_parse(syskey_val("NLCCSTR", "01"), g_cost_centre_lengths);
  char work[kCostCentreWork] = {};
  const size_t length = strnlen(code, sizeof work);
  if (length == sizeof work) return 0;
  std::memcpy(work, code, length);
  if (nl_code_format(work, g_cost_centre_lengths) != 0) return 0;
  char row[256];
  return nlcost_read(row, 0, 1, 'D', 1, work) ? -1 : 0;
}

int pr_exp_pair_check(const char* project, const char* expense, int kind) {
  char record[kPairRecordSize] = {};
  std::snprintf(record, 21, "%.20s", project);
  std::snprintf(record + 21, 2, "%d", kind);
  std::snprintf(record + 23, 21, "%.20s", expense);
  char key[RkShape<20, 1, 20>::kKeyLength + 1];
  rk_pack_20_1_20(key, record);
  return prvt_findkey(key, 1, 'D', 1) ? 1 : 0;
}

}  // namespace tp
