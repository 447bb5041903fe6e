// The control-account record of a ledger letter and three levels, read
// through the catalogue's handle of cecont.m.
//
// Stand-in until the posting engines' own reader is built: it reads through
// cont_read (posting/control_accounts.h) with the method of the ledger's
// method key and the fallback to blank levels, and takes no extension
// accounts.
#ifndef TP_POSTING_CONT_READ_H_H_
#define TP_POSTING_CONT_READ_H_H_

namespace tp {

// Reads the control row of `ledger` ("I", "P" or "R") for the three levels
// into `row` (113 bytes: the key, then the accounts at cecont::kCa,
// cecont::kAsd and cecont::kUsd) and, when `ext` is given, leaves it
// zeroed. -1 (true) when found, else 0.
int cont_read_h(const char* ledger, const char* level1, const char* level2, const char* level3,
                char* row, char* ext);

}  // namespace tp

#endif  // TP_POSTING_CONT_READ_H_H_
