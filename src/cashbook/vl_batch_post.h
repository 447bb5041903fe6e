// The vote-ledger batch posting: the vote entries of a batch's transactions
// (entered beforehand with vote_entry, stored in "vlbatch.m") are posted
// into the vote ledger's company, one posting file per currency and period,
// each balanced by a line on the bank's vote. The purchase-cash posting
// calls it with "PP" after posting a batch under the plain vote ledger.
//
// Runs inside the caller's transaction. A group whose posting file cannot
// be written or whose posting fails is logged and its entries keep their
// posted flag "N", so a later run posts them; the entries of a group that
// posted are marked "Y" and never post again.
#ifndef TP_CASHBOOK_VL_BATCH_POST_H_
#define TP_CASHBOOK_VL_BATCH_POST_H_

namespace tp {

// Row layout of "vlbatch.m" (765 bytes; NLFILESDD of the company).
namespace vlrow {
inline constexpr int kLength = 765;
inline constexpr int kKey = 0;  // type (2) + transaction key (40), end mark
inline constexpr int kKeyLength = 42;
inline constexpr int kParty = 44;      // 11
inline constexpr int kReference = 56;  // 11
inline constexpr int kDate = 68;       // 9
inline constexpr int kVotes = 78;      // 10 x 18
inline constexpr int kVoteWidth = 18;
inline constexpr int kVoteDescs = 258;  // 10 x 32
inline constexpr int kVoteDescWidth = 32;
inline constexpr int kPosted = 578;       // 2: "Y" once posted
inline constexpr int kCreated = 580;      // 9
inline constexpr int kCurrency = 590;     // 4
inline constexpr int kDescription = 594;  // 20
inline constexpr int kPeriod = 628;       // 2
inline constexpr int kYearInd = 632;      // 2: "NY", "LY" or blank
inline constexpr int kAnalysis = 636;     // 3 x 11
inline constexpr int kAnalysisWidth = 11;
inline constexpr int kRate = 669;         // double
inline constexpr int kTransAmount = 677;  // double
inline constexpr int kAmounts = 685;      // 10 doubles
inline constexpr int kLines = 10;
}  // namespace vlrow

// Posts the unposted vote entries of posting type `type` ("PP", "SR", "SP",
// "CR", "CP"; up to 3 characters) and batch `batch` (up to 11) with the vote
// of bank `bank` ("VLBANK" + bank) on the balancing lines. Nothing is done
// when the vote ledger is not installed (VL_INSTAL), the bank has no vote or
// "vlbatch.m" cannot be opened. The caller's application is restored.
// Returns 0, or -1 when a group could not be posted or the posting could
// not be opened (logged; the entries stay unposted).
int vl_post(const char* type, const char* batch, const char* bank);

// The steps of vl_post. vl_open: -1 when the posting can go ahead ("vl" /
// "vote_entry" is then the application), 0 when there is nothing to post
// (see vl_post), 1 when the posting cannot be made (the vote company has
// no system keys, or the sort table cannot be made; logged): vl_post then
// returns -1. vl_lines gathers the
// unposted entries in the run's sort table; vl_write_file writes and posts
// the files (0, or -1 as vl_post).
int vl_open(const char* type, const char* batch, const char* bank);
void vl_lines();
int vl_write_file();

}  // namespace tp

#endif  // TP_CASHBOOK_VL_BATCH_POST_H_
