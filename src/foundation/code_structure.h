// Nominal code structure: nominal, cost-centre and analysis codes are made
// of up to five segments of fixed lengths, configured as a text of lengths
// joined by "-" in a system key (NLCODESTR nominal codes, NLCCSTR cost
// centres, NLACSTR analysis codes). Codes are stored and shown with a "-"
// between their segments ("ABC-123-4567" under 3-3-4). This unit parses a
// structure, checks a code against it and writes a code in its dashed form;
// it also holds the check that a project and an expense code go together.
#ifndef TP_FOUNDATION_CODE_STRUCTURE_H_
#define TP_FOUNDATION_CODE_STRUCTURE_H_

namespace tp {

// Segments of a code structure; a length of 0 ends the structure.
inline constexpr int kCodeSegments = 5;
// Letters and digits of a code, and its longest dashed form.
inline constexpr int kCodeSignificant = 16;
inline constexpr int kCodeDashedLength = kCodeSignificant + kCodeSegments - 1;

// Fills `lengths` from the structure text `structure` ("3-3-4" gives 3, 3, 4,
// 0, 0): each segment's number as atoi reads it (an empty or non-numeric
// segment gives 0). Segments after the fifth are ignored; a text longer than
// 30 characters leaves the segment it is cut in unset (0). A null text
// gives five zeros.
void nl_codestr_parse(const char* structure, int lengths[kCodeSegments]);

// Checks `code` against the structure `lengths` and rewrites it in place in
// its dashed form. The code's characters up to its trailing blanks must be
// letters, digits and "-" (dashes are dropped and put back where the
// segments end), with at most 16 letters and digits. Returns 0 when the code
// fills the whole structure; n (1 to 4) when it fills exactly the first n
// segments and a further segment exists; -1 when it is too long, holds
// another character (a blank inside it included) or ends inside a segment,
// and the code is then left unchanged.
// REQUIRES: `code` holds kCodeDashedLength + 1 bytes.
int nl_code_format(char* code, const int lengths[kCodeSegments]);

// Writes the compact code `compact` (letters and digits) into `destination`
// with a "-" at every boundary between two segments of `lengths` that lies
// inside it, then a NUL: under 3-3-4 "ABC1234567" gives "ABC-123-4567" and "ABC" gives "ABC".
// REQUIRES: `destination` holds strlen(compact) + kCodeSegments bytes and
// does not overlap `compact`.
void nl_code_dash(const int lengths[kCodeSegments], char* destination, const char* compact);

// -1 when `code` is a complete cost-centre code under the structure of
// system key NLCCSTR (read mode "01") and the cost-centre table "nlcost.m"
// has it (in its dashed form); else 0. `code` itself is not changed.
int nl_costcentre_valid(const char* code);

// 1 when project `project` and expense code `expense` may be used together
// (the pair stands in "prvt.m" with the kind, 2 for an expense of type "E",
// 4 otherwise); else 0. Each code counts with its first 20 characters.
int pr_exp_pair_check(const char* project, const char* expense, int kind);

}  // namespace tp

#endif  // TP_FOUNDATION_CODE_STRUCTURE_H_
