// Transaction short names: three-character codes naming kinds of transaction,
// each described by a section of the text file "trans.ini" in the CEFILESDD
// directory:
//
//   [ABC]
//   DESCRIPTION = "Inter-company recharge"
//   OTHERVALUE  = "..."
//
// A section starts at its line "[ABC]" and ends at the next line beginning
// with "[". A value line is matched by its first 11 or its first 8
// characters; its value is the text between the first double quote and the
// next (or the end of the line). Lines are read in pieces of 79 characters.
// A missing file is created empty, so the operations always read a file.
#ifndef TP_FOUNDATION_TRANSACTION_NAMES_H_
#define TP_FOUNDATION_TRANSACTION_NAMES_H_

namespace tp {

// Browse record of the short names (78 bytes).
inline constexpr int kTransBrowseRecordSize = 78;
inline constexpr int kTransDescriptionMax = 30;

// -1 when `name` is empty (the file is not read) or its section exists;
// otherwise 0, after the pop-up "shortname_not_found" when `popup` is set.
// `ledger` is not used.
int trans_check_shortname(const char* name, const char* ledger, int popup);

// The value of value line `value_name` of `name`'s section (a later matching
// line replaces an earlier one), or `default_value` when the section or the
// line is missing. A static text that the next call overwrites.
const char* trans_get_value(const char* name, const char* value_name, const char* default_value);

// Shows the short names with their descriptions (form "inibrowse" of "ce"
// "ini_browse") positioned at `name`; 1 when one was chosen (copied into
// `name`, 4 bytes), else 0. Pop-up "no_recs" when the file has none. A short
// name whose section appears twice is listed once (the first section).
int trans_browse(char* name);

}  // namespace tp

#endif  // TP_FOUNDATION_TRANSACTION_NAMES_H_
