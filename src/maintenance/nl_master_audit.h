// Audit lines of the nominal account master: when the company keeps a
// master-file audit trail (system key NLAUDTRAIL), every posting-code row of
// "nlmast.m" that the library creates is recorded in "nlamast.m" of the same
// nominal directory, as a copy of the master row's fields with the kind of
// change, the system date and time and the user.
#ifndef TP_MAINTENANCE_NL_MASTER_AUDIT_H_
#define TP_MAINTENANCE_NL_MASTER_AUDIT_H_

namespace tp {

// Row of the audit table "nlamast.m" (1224 bytes). The master row's texts
// (account code to security code, offsets 0 to 231) and its amounts (248 to
// 1175) keep their offsets; what follows is the audit's own.
inline constexpr int kNlamastRowLength = 1224;
inline constexpr int kNlamastCounterOffset = 232;  // int32, always 0
inline constexpr int kNlamastTypeOffset = 1176;    // audit type, 1 and NUL
inline constexpr int kNlamastDateOffset = 1178;    // system date, 9 and NUL
inline constexpr int kNlamastTimeOffset = 1188;    // system time, 15 and NUL
inline constexpr int kNlamastUserOffset = 1204;    // login name, 9 and NUL
inline constexpr int kNlamastFlagOffset = 1214;    // the master's flag at 1184
inline constexpr int kNlamastAmountOffset = 1216;  // the master's double at 1176

// The mode of nl_master_audit that also prints the audit line.
inline constexpr int kNlAuditPrinted = 628;

// Audit type of a posting code that was created.
inline constexpr char kNlAuditCreated[] = "c";

// Builds the audit row of master row `master` (kNlMastRowLength bytes of
// "nlmast.m") and writes it through `handle`, an open update handle of
// "nlamast.m" (AWrite). The account code is stored "%-16.16s"; the other
// master texts are copied up to their widths; the amounts are copied except
// the two opening-period balances (232 and 240), whose place holds an int 0.
// The audit type is the first character of `audit_type`; the date, time and
// user are the framework's date and time texts, refreshed first (gettime),
// and the login name. In mode kNlAuditPrinted the audit line is also
// printed: the program's name goes to the run log, then section "details" of
// form "aud_form" on it with the account code, the audit-type text and the
// first character of `post_type`; other modes print nothing. Nothing is
// reported: the write's status is left in the error cell for the caller,
// which opened the table, to judge.
void nl_master_audit(int handle, const char* master, int mode, const char* post_type,
                     const char* audit_type);

}  // namespace tp

#endif  // TP_MAINTENANCE_NL_MASTER_AUDIT_H_
