// Control accounts: the nominal accounts to which a ledger's postings are
// balanced, kept in cecont.m (one row per ledger letter and three level
// codes) with the extension accounts of cecontx.m. The ledger's method key
// ("IECONTMETH", "PLCONTMETH", "SLCONTMETH") says which levels take part.
#ifndef TP_POSTING_CONTROL_ACCOUNTS_H_
#define TP_POSTING_CONTROL_ACCOUNTS_H_

namespace tp {

namespace cecont {
inline constexpr int kRowLength = 113;
inline constexpr int kExtLength = 170;  // ten accounts of 17
inline constexpr int kAccountSize = 17;
inline constexpr int kCa = 11;
inline constexpr int kAsd = 28;
inline constexpr int kUsd = 45;
inline constexpr int kIc = 62;
inline constexpr int kEd = 79;
inline constexpr int kJa = 96;
// Extension accounts, offsets in the 170-byte extension record.
inline constexpr int kUnrealisedGains = 0;
inline constexpr int kUnrealisedLosses = 17;
inline constexpr int kExDiffGainsBs = 34;
inline constexpr int kExDiffLossesBs = 51;
inline constexpr int kUnaccCommPap = 68;
inline constexpr int kAccCommPap = 85;
inline constexpr int kSpareAcc3 = 136;
}  // namespace cecont

// The key of the control row of `ledger` ('I', 'P', 'R') and three level
// codes under control method `method` (outside 0..6 counts as 0): the
// letter and the levels "%3.3s" each, the levels the method leaves out
// blank. `key` holds 12 bytes.
void cont_key(char ledger, int method, const char* level1, const char* level2,
              const char* level3, char* key);

// Finds the control row of `ledger_letter` and the levels (the method from
// the ledger's method key) in cecont.m through `handle` (opened on the
// table), falling back to the row of the letter with three blank levels.
// `row` receives the 113-byte row; `ext` (170 bytes, or null) the
// extension accounts. -1 found, 0 not found. The extension is wanted when
// `ext` is given and switch DA0331 applies (using_da0331_unless_vl), and
// read then or under DA0417; a wanted extension missing any of its two
// unrealised and two balance-sheet exchange accounts is "not found". Mode
// "C" asks for a usable exchange-difference account: without the wanted
// extension a blank ED account is "not found". A read that fails with a
// status other than "missing" is "not found" too, so a posting never takes
// a blank account from a failed read.
int cont_read(const char* ledger_letter, const char* level1, const char* level2,
              const char* level3, char* row, char* ext, int handle, const char* mode);

// The control account of role `role` for `ledger_letter` and the three
// levels into `account` (18 bytes): "CA", "ASD", "USD", "IC", "ED", "JA"
// from the control row, and under DA0417 "UC" (unaccepted bills), "AC"
// (accepted bills) and "DC" (dishonoured bills) from its extension. -1 when
// the control row was found (another role leaves `account` unchanged), 0
// otherwise. cecont.m is opened and closed around the read.
int cont_account(const char* ledger_letter, const char* level1, const char* level2,
                 const char* level3, const char* role, char* account);

// The exchange-difference account for `amount` (a buffer valid until the
// next call): without DA0331 the ED account of `row`; with DA0331, for
// ledger code "pl" ex_diff_losses_bs when the amount is below 0, else
// ex_diff_gains_bs, and the other way round for every other ledger code.
const char* cont_acc_side(const char* ledger_code, const char* row, const char* ext,
                          int ignored, double amount);

// Replaces the first character of `account` (17 bytes) by the company's
// first character and reads nominal account table `handle` by it: -1 when
// found, or at once when `multi_flag` or `switch_text` is not "YES"; 0 when
// the read fails.
int multico_read(int handle, const char* switch_text, char* account, const char* company,
                 const char* multi_flag);
// multico_read; on failure writes "multi_comp_err" (company, account) to the
// run log and returns 0.
int multico_check(int handle, const char* switch_text, char* account, const char* company,
                  const char* multi_flag);
// The multi-company check of a control row's CA, USD, ASD accounts and the
// exchange accounts (ED, or with DA0331 the two balance-sheet accounts):
// -1 when `multi_flag` is not "YES" or every check passed; every check runs.
int multico_check_all(char* row, char* ext, const char* multi_flag, int handle,
                      const char* company, int ignored);

}  // namespace tp

#endif  // TP_POSTING_CONTROL_ACCOUNTS_H_
