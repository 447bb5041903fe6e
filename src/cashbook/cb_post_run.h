// The posting run of the cash-book payment and receipt module (declarations
// the cheque printing uses; the routines belong to the posting run).
#ifndef TP_CASHBOOK_CB_POST_RUN_H_
#define TP_CASHBOOK_CB_POST_RUN_H_

namespace tp {

// Splits amount text `amount` at its decimal point: `whole` receives the
// whole part as "%6s" with leading blanks made zeros (at least 21 bytes),
// `pence` the decimals (at least 21 bytes; empty without a point).
void batchpence(const char* amount, char* whole, char* pence);

// Writes a failed step of a posting to the system log (form "sys_form",
// section "syserror" with "batch", "payee", "amount", "lang", "account").
void syslog_error(const char* batch, const char* payee, const char* amount, const char* lang,
                  const char* account);

}  // namespace tp

#endif  // TP_CASHBOOK_CB_POST_RUN_H_
