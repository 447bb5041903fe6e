// Inter-company postings of the nominal posting routine. With system key
// NLMULTI "YES" the nominal ledger holds several companies: the first
// segment of a code's cost-centre part (NLCCSTR) names the company. A posting
// file belongs to one home company; each line that posts into another
// company gets two balancing lines on the inter-company accounts that
// "nlintco.m" names for the pair: "from_intercompany" on the home company's
// account with the same amounts, "to_intercompany" on the other company's
// account with the amounts negated.
#ifndef TP_NOMINAL_POSTING_INTERCO_H_
#define TP_NOMINAL_POSTING_INTERCO_H_

#include <functional>
#include <string>

namespace tp {

// The company of detail line `line`: its code (after short-code expansion
// through `code_handle` of "nlcode.m", the first target) cut at the length
// of the first NLCCSTR segment.
std::string ic_code_of(const char* line, int code_handle);

// Splits a posting file for inter-company postings into the copy `copy`:
// writes `header_line` (when not empty), then every detail line read through
// `read_line` with its " EMU" and "0838" lines, short codes expanded into
// their targets (the last target takes the remainders), and after each line
// of another company than the home company its two balancing lines. The
// home company (into *home) is that of the first line whose origin begins
// "N", else that of the last line. False with *message set when a short
// code's percentages do not add up to 100 ("post_code_err"), a follow-on
// line is missing ("emu_line_missing", "0838_line_missing") or a line's
// company has no link with the home company ("interco_err_cos" with the
// phase switch on, else "interco_post_err"); the copy is then incomplete
// and the caller deletes it.
bool ic_split_file(const std::function<bool(char*)>& read_line, const std::string& header_line,
                   const char* copy, int intco_handle, int code_handle, std::string* message,
                   std::string* home);

// The rounding account for the last detail line `line`: the rounding
// account of its cost centre (the code up to its first "-", read in
// "nlcost.m" through `cost_handle`, from byte 226) when set, else
// `round_acc` (NLROUNDACC).
std::string ic_rounding_account(const char* line, int cost_handle, const std::string& round_acc);

// Whether rounding account `account` can be posted from company `home`:
// true when its company is the home company (from/to left empty) or a link
// exists (*from_acc and *to_acc: the home company's and the other company's
// inter-company accounts).
bool ic_rounding_link(const std::string& account, const std::string& home, int intco_handle,
                      std::string* from_acc, std::string* to_acc);

}  // namespace tp

#endif  // TP_NOMINAL_POSTING_INTERCO_H_
