// Small services around customers and suppliers: the bank output formats
// offered on a supplier, the authorisation rows of parties with the project
// rights that allow removing them, the projects of a customer, and a dated
// key generator.
#ifndef TP_MAINTENANCE_PARTY_SERVICES_H_
#define TP_MAINTENANCE_PARTY_SERVICES_H_

namespace tp {

// Party types of the authorisation calls.
inline constexpr int kPartyCustomer = 1001;
inline constexpr int kPartySupplier = 1002;
// Bits of the project rights mask.
inline constexpr int kRightAuthoriseCustomers = 2;
inline constexpr int kRightAuthoriseSuppliers = 8;

// -1 when BA_INSTAL is "YES" (the BA files directory is then kept for the
// output-format calls), else 0 (the directory is left as it was).
int ba_installed();
// -1 when output format `code` exists in "baotpt.m", else 0. Runs
// ba_installed first when it has not run yet.
int output_format_exists(const char* code);
// Browse of the output formats starting at `code`; F9 copies the chosen
// code into `code` (11 bytes). 1 when chosen, else 0.
int output_format_browse(char* code);

// TRUE when party `code` of `type` has no authorisation row; FALSE when it
// has one, or after "unknown_code" for another type.
int party_auth_missing(int type, const char* user, const char* code);
int cust_auth_missing(const char* code);
int supp_auth_missing(const char* code);
// Removes the party's authorisation row when the user has the right (after
// pr_auth_load when the bit is not yet set). TRUE when a row was removed.
int pr_auth_check(int type, const char* user, const char* code);
// Fills the project rights mask of the current user (all bits when PR_AUTH
// is not "YES").
void pr_auth_load(const char* project);
// The project rights mask, for reading and changing.
int* project_rights_mask();

// Result of the customer-project calls given another party type.
inline constexpr int kPartyTypeUnknown = 2007;

// Deletes a customer's authorisation row and its project cross-references
// (cust_projects_delete's result). Another type: "unknown_delete", 2007.
// 0 when a row could not be deleted (locked elsewhere, or the delete failed):
// the caller then rolls back.
int party_xref_delete(int type, const char* unused, const char* customer);
// Deletes every "prcpj.m" row of `customer`. 1 when all went and the lock
// was released, 0 when a row was locked elsewhere or its delete failed (the
// rows after it are left).
int cust_projects_delete(const char* customer);
// Browses the customer's projects. 0; another type: "unknown_code_browse",
// 2007.
int cust_projects_browse(int type, const char* customer);
// When the customer has projects: shows "project_cross_exist" (F1 or F9; F9
// browses them) and returns 1; without projects 0. Another type:
// "unknown_code_cross", 2007.
int cust_projects_cross_check(int type, const char* customer);
// Reads project `project` (20 characters and a NUL); when found the buffer
// takes its parent and the result is 1 when the parent is not blank. 0 when
// the project is missing or has no parent.
int project_parent(char* project);

// "%4d%s%s" of the four-digit year, the month and the day of a date text
// dd/mm/yy into `out` (at least 9 bytes).
void date_key(const char* date, char* out);
// With mode -1, replaces `key` (27 bytes; its first 16 characters are the
// prefix) by the prefix, today as yyyymmdd and the next sequence 01-99 of
// that prefix and day in the table of `handle` (201-byte rows). A day whose
// 99 numbers are used gives no key: `key` is left as it was and 0 is
// returned. Returns 1 when a key was made; other modes do nothing (0).
int next_dated_key(int handle, char* key, int mode);

// Forgets the module's cells (tests).
void party_services_reset();

}  // namespace tp

#endif  // TP_MAINTENANCE_PARTY_SERVICES_H_
