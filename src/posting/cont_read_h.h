// The control-account record of a ledger letter and three levels, read
// through the catalogue's shared handle of cecont.m.
#ifndef TP_POSTING_CONT_READ_H_H_
#define TP_POSTING_CONT_READ_H_H_

namespace tp {

// Reads the control row of `ledger` ("I", "P" or "R") for the three levels
// into `row` (113 bytes: the key, then the accounts at cecont::kCa,
// cecont::kAsd and cecont::kUsd) and, when `ext` is given, the extension
// accounts into it (cecont::kExtLength bytes): cont_read
// (posting/control_accounts.h) on the shared handle with an empty mode, so
// the levels are blanked by the ledger's method key and the row of blank
// levels is the fallback. -1 (true) when found, else 0.
int cont_read_h(const char* ledger, const char* level1, const char* level2, const char* level3,
                char* row, char* ext);

}  // namespace tp

#endif  // TP_POSTING_CONT_READ_H_H_
