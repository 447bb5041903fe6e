/*
 * Lets the user pick legal-paper codes from lists, tests that a typed code exists, and works out
 * check digits and transit codes. Each browse declares its columns over a local row buffer and
 * hands over to RunBrowse(), except lp_usecode_pick(), which runs its own; the plain code checks
 * pass through Check() and ReadBy(). The transit list and lp_usecode_pick() share `g_digit`: it
 * must be set before the browse starts, because the framework calls the row filters back while it
 * lists.
 */
#include "salesdocs/legal_paper_codes.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "salesdocs/lp_fields.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

using lpf::Str;

// The transit digit the transit and use-code browses compare with.
char g_digit[2] = {};

// Runs a browse with the columns already declared; on F9 copies the chosen
// row's code (at offset 0, `width` bytes) into `code`.
bool RunBrowse(int columns, int handle, char* code, int code_width, int keylen, int keyno,
               std::vector<char>* row, const char* title) {
  fw::BrTitle(fw::fmsg(title, nullptr));
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", code != nullptr ? code : "");
  // The row buffers are one byte longer than the table's row, for a closing NUL, so the length
  // passed is the size minus 1: 129 for a state row held in 130 bytes.
  const int got = fw::browse(columns, handle, key, keylen, keyno, row->data(),
                             static_cast<int>(row->size()) - 1);
  if (got != 9) return false;
  if (code != nullptr) std::snprintf(code, static_cast<size_t>(code_width), "%s",
                                     Str(row->data(), 0, code_width - 1).c_str());
  return true;
}

// Reads without a lock into a scratch row that is thrown away; just the error cell matters, and 0
// or more there means the code was found.
int ReadBy(int handle, const char* code, int keyno, int length) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", code != nullptr ? code : "");
  std::vector<char> row(static_cast<size_t>(length) + 1);
  fw::dbi_read(handle, fw::kReadDirect, key, keyno, 0, row.data(), length);
  return *fw::Geterrcode() >= 0 ? -1 : 0;
}

// `message` 0 makes the test silent. A null code is looked up as an empty key.
int Check(int handle, const char* code, int keyno, int length, int message, const char* id) {
  if (ReadBy(handle, code, keyno, length)) return -1;
  if (message != 0) fw::fpopmsg(id, code != nullptr ? code : "", nullptr);
  return 0;
}

}  // namespace

int lp_state_browse(char* code, int handle) {
  std::vector<char> row(kCeStateLength + 1);
  fw::BrFormat(1, fw::fmsg("statcode", nullptr), 'S', 2, 0, row.data() + cestate::kCode);
  fw::BrFormat(2, fw::fmsg("state_name", nullptr), 'S', 30, 0, row.data() + cestate::kName);
  fw::BrFormat(3, fw::fmsg("ipi_tax", nullptr), 'S', 3, 0, row.data() + cestate::kIpiTax);
  fw::BrFormat(4, fw::fmsg("icms_tax", nullptr), 'S', 3, 0, row.data() + cestate::kIcmsTax);
  return RunBrowse(4, handle, code, 3, 3, 1, &row, "state_details") ? -1 : 0;
}

int lp_opcode_browse(char* code, int handle) {
  std::vector<char> row(kCeOpcodLength + 1);
  fw::BrFormat(1, fw::fmsg("op_code", nullptr), 'S', 3, 0, row.data() + ceopcod::kCode);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 75, 0,
               row.data() + ceopcod::kDescription);
  fw::BrFormat(3, fw::fmsg("nature_of_op", nullptr), 'S', 75, 0,
               row.data() + ceopcod::kNatureOfOp);
  return RunBrowse(3, handle, code, 4, 4, 1, &row, "ce_op_codes") ? -1 : 0;
}

// Accepts a row when its first character differs from the last accepted one. This gives one row
// per digit as long as the rows arrive in code order: "101", "102", "201" answer 1, 0, 1.
int lp_transit_distinct(const char* row) {
  if (row[0] == g_digit[0]) return 0;
  g_digit[0] = row[0];
  return 1;
}

const char* lp_transit_digit(const char* row) {
  static char text[2];
  text[0] = row[0];
  text[1] = '\0';
  return text;
}

int lp_usecode_match(const char* row) { return row[0] == g_digit[0] ? 1 : 0; }

int lp_transit_browse(char* code, int handle) {
  // Without this reset a digit left from an earlier browse would hide the first row when it starts
  // with the same digit.
  g_digit[0] = '\0';
  std::vector<char> row(kCeOpcodLength + 1);
  fw::BrFormat(1, fw::fmsg("transit_code", nullptr), 'S', 1, 0, row.data());
  fw::brfmtfld(1, lp_transit_digit);
  fw::BrSelrec(lp_transit_distinct);
  return RunBrowse(1, handle, code, 4, 4, 1, &row, "ce_tran_codes") ? -1 : 0;
}

int lp_usecode_browse(char* code, int handle) {
  std::vector<char> row(kCeOpcodLength + 1);
  fw::BrFormat(1, fw::fmsg("use_code", nullptr), 'S', 3, 0, row.data());
  fw::BrNodupl(4);
  return RunBrowse(1, handle, code, 4, 4, 2, &row, "ce_use_codes") ? -1 : 0;
}

int lp_usecode_pick(char* use_code, const char* digit, int handle) {
  // Set before the browse, since lp_usecode_match() compares each row with it; a null `digit`
  // leaves a NUL, which matches only rows with an empty code.
  g_digit[0] = digit != nullptr ? digit[0] : '\0';
  std::vector<char> row(kCeOpcodLength + 1);
  // The column starts one byte into the code, so "512" is listed as "12", without its transit
  // digit.
  fw::BrFormat(1, fw::fmsg("use_code", nullptr), 'S', 2, 0, row.data() + 1);
  fw::BrSelrec(lp_usecode_match);
  fw::BrTitle(fw::fmsg("ce_use_codes", nullptr));
  // Key 2 holds the use code alone: the list starts at the current use
  // code, and the filter keeps the codes of the transit digit.
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-2.2s", use_code != nullptr ? use_code : "");
  const int got = fw::browse(1, handle, key, 4, 2, row.data(), kCeOpcodLength);
  *fw::Getfnkey() = 0;
  if (got != 9) return 0;
  if (use_code != nullptr) std::snprintf(use_code, 3, "%s", Str(row.data(), 1, 2).c_str());
  return -1;
}

int lp_taxop_browse(char* code, int handle) {
  std::vector<char> row(kCeTaxopLength + 1);
  char* r = row.data();
  fw::BrFormat(1, fw::fmsg("tax_op_code", nullptr), 'S', 3, 0, r + cetaxop::kCode);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 30, 0, r + cetaxop::kDescription);
  fw::BrFormat(3, fw::fmsg("ipi_tax", nullptr), 'S', 1, 0, r + cetaxop::kIpiTax);
  fw::BrFormat(4, fw::fmsg("icms_tax", nullptr), 'S', 1, 0, r + cetaxop::kIcmsTax);
  fw::BrFormat(5, fw::fmsg("icms_a_code", nullptr), 'S', 1, 0, r + cetaxop::kIcmsA);
  fw::BrFormat(6, fw::fmsg("icms_b_code", nullptr), 'S', 1, 0, r + cetaxop::kIcmsB);
  fw::BrFormat(7, fw::fmsg("tax_op_exempt", nullptr), 'S', 6, 0, r + cetaxop::kExempt);
  return RunBrowse(7, handle, code, 4, 4, 1, &row, "tax_op_codes") ? -1 : 0;
}

int lp_comment_browse(char* code, int handle) {
  std::vector<char> row(kOpCommLength + 1);
  fw::BrFormat(1, fw::fmsg("comment", nullptr), 'S', 7, 0, row.data());
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 31, 0, row.data() + 8);
  return RunBrowse(2, handle, code, 8, 8, 1, &row, "sop_comments") ? 1 : 0;
}

int lp_salesdesc_browse(char* code) {
  const int handle = file_handle(kStsDesclTable, 1);
  if (handle < 0) return 0;
  std::vector<char> row(kStsDesclLength + 1);
  fw::BrFormat(1, fw::fmsg("lp_sales_type", nullptr), 'S', 20, 0, row.data());
  fw::BrFormat(2, fw::fmsg("lp_warehouse", nullptr), 'S', 2, 0, row.data() + 21);
  fw::BrFormat(3, fw::fmsg("lp_product_code", nullptr), 'S', 20, 0, row.data() + 24);
  return RunBrowse(3, handle, code, 21, 21, 1, &row, "lp_sales_desc_browse") ? 1 : 0;
}

int lp_state_read(int handle, const char* code, int message) {
  return Check(handle, code, 1, kCeStateLength, message, "invalid_state_code");
}
int lp_opcode_check(int handle, const char* code, int message) {
  return Check(handle, code, 1, kCeOpcodLength, message, "invalid_op_code");
}
int lp_usecode_check(int handle, const char* code, int message) {
  // Searches key 2, so `code` is the use code alone, not the full operation code that
  // lp_opcode_check() takes through key 1.
  return Check(handle, code, 2, kCeOpcodLength, message, "invalid_use_code");
}
int lp_taxop_check(int handle, const char* code, int message) {
  return Check(handle, code, 1, kCeTaxopLength, message, "invalid_tax_op_code");
}

int lp_taxop_flag(const char* code, char* out, int which) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", code != nullptr ? code : "");
  char row[kCeTaxopLength + 1] = {};
  // Only 1 counts as found; any other answer shows the message and empties `out`, so no earlier
  // flag is left in it.
  if (file_read(kCeTaxopTable, 2, 'D', 1, key, 0, row, 0) != 1) {
    fw::fpopmsg("invalid_tax_op", code != nullptr ? code : "", nullptr);
    if (out != nullptr) out[0] = '\0';
    return 0;
  }
  if (out != nullptr) {
    std::snprintf(out, 2, "%s",
                  Str(row, which == 1 ? cetaxop::kIpiTax : cetaxop::kIcmsTax, 2).c_str());
  }
  return -1;
}

const char* lp_digits_only(const char* text) {
  static char digits[19];
  int n = 0;
  // The limit of 18 counts characters, not digits, and is what keeps the static buffer of 19 from
  // overflowing. A 14-digit identifier written as "11.222.333/0001-81" just fits.
  for (int i = 0; text != nullptr && i < 18 && text[i] != '\0'; ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) digits[n++] = text[i];
  }
  digits[n] = '\0';
  return digits;
}

int lp_fed_id_check(const char* text) {
  const std::string d = lp_digits_only(text);
  if (d.size() != 14) return 0;
  static const int kWeights2[13] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  int sum1 = 0;
  int sum2 = 0;
  for (int i = 0; i < 13; ++i) {
    const int v = d[static_cast<size_t>(i)] - '0';
    // Both sums use one weight table: the first check digit's sum starts one place further in, at
    // 5, and leaves out digit 13. For 11222333000181 the sums are 102 and 120.
    if (i < 12) sum1 += v * kWeights2[i + 1];
    sum2 += v * kWeights2[i];
  }
  auto check = [](int sum) {
    // A remainder of 0 or 1 would give 11 or 10, which is no single digit, so it becomes 0. Sum
    // 102 leaves 3 and gives 8; sum 120 leaves 10 and gives 1, matching the final "81".
    const int c = 11 - sum % 11;
    return c >= 10 ? 0 : c;
  };
  return check(sum1) == d[12] - '0' && check(sum2) == d[13] - '0' ? -1 : 0;
}

void lp_transit_default(char* row, int inbound) {
  // The own state is compared first, so it wins if LPEXPORT holds the same text. The code at
  // offset 64 is overwritten whatever it held.
  const std::string state = Str(row, 69, 3);
  char digit;
  if (state == syskey_str("LPLOCSTATE")) {
    digit = inbound ? '1' : '5';
  } else if (state == syskey_str("LPEXPORT")) {
    digit = inbound ? '3' : '7';
  } else {
    digit = inbound ? '2' : '6';
  }
  row[64] = digit;
  row[65] = '\0';
}

int lp_transit_check(const char* code, const char* state, int sales, int inbound) {
  const std::string c = code != nullptr ? code : "";
  const std::string s = state != nullptr ? state : "";
  // Purchases and inbound sales documents share the low digits; only an outbound sale takes 5, 6
  // or 7. With `sales` 1, `inbound` 0 and the own state, "1" is refused and the message names "5".
  const bool outbound_sale = sales != 0 && inbound == 0;
  std::string direction;
  const char* expected;
  if (s == syskey_str("LPLOCSTATE")) {
    if ((c == "1" && !outbound_sale) || (c == "5" && outbound_sale)) return -1;
    direction = fw::fmsg("local", nullptr);
    expected = outbound_sale ? "5" : "1";
  } else if (sales == 0 && s == syskey_str("LPIMPORT")) {
    // The import state counts for purchases alone and the export state for sales alone; in the
    // other case either one falls through to the "OTHER" branch.
    if (c == "3") return -1;
    direction = fw::fmsg("import", nullptr);
    expected = "3";
  } else if (sales != 0 && s == syskey_str("LPEXPORT")) {
    if ((c == "3" && inbound != 0) || (c == "7" && inbound == 0)) return -1;
    direction = fw::fmsg("export", nullptr);
    expected = inbound != 0 ? "3" : "7";
  } else {
    if ((c == "2" && !outbound_sale) || (c == "6" && outbound_sale)) return -1;
    direction = "OTHER";
    expected = outbound_sale ? "6" : "2";
  }
  fw::fpopmsg("invalid_transit_code", direction.c_str(), expected, nullptr);
  return 0;
}

}  // namespace tp
