// Company directories and company checks.
//
// Every company keeps its tables in its own data directory, with one
// sub-directory per ledger or module named by the company's directory
// system keys (NLFILESDD, PLFILESDD, ...). This unit resolves the path of a
// table or directory of any company, opens another company's tables, reads
// another company's system keys, tells whether a module is installed in a
// company, browses the companies, keeps the list of companies open to
// purchase-order work, and reads the department level of purchase orders.
//
// Companies are named by their company code (the framework's company
// details, fw::CompanyDetails); an empty or absent code means the current
// company. The directories of one company are cached: its data directory and
// the values of NLFILESDD, PLFILESDD, SLFILESDD, CEFILESDD, POFILESDD,
// OPFILESDD, STFILESDD and BMFILESDD read from its "sysdir.m". The cache is
// refilled only when another company code is asked for, so asking the same
// company again reads nothing. The caches of this unit are kept for the run
// and forgotten when it ends.
#ifndef TP_FOUNDATION_COMPANY_DIRS_H_
#define TP_FOUNDATION_COMPANY_DIRS_H_

#include <string>

namespace tp {

// Size in bytes of a company-code buffer.
inline constexpr int kCoCodeSize = 11;

// A permit routine: non-zero when company `code` may be used.
using CoPermit = int (*)(const char* code);
// A browse row filter (fw::BrRowFilter): non-zero shows the row.
using CoSelect = int (*)(const char* row);

// Resolves a path in company `company` (null or empty: the current company,
// whose code is then copied back into `company` unless it is null;
// REQUIRES: a non-null `company` holds kCoCodeSize bytes) into *path (a
// path of any length):
//  - `name` with `name_is_directory` set: the directory `name` under the
//    company's data directory;
//  - `name` without the flag: the directory that the company's directory
//    key `name` names ("PLFILESDD");
//  - no `name`: the path of table `table` ("plsupp.m") by its module
//    directory (co_module_dir).
// A `permit` routine, when given, may refuse a company other than the
// current one. Returns -1 when resolved; 0 when refused, when the company is
// unknown or when its "sysdir.m" cannot be read (nothing else done: a path
// is never made up from the wrong company's directories; *path is then
// empty).
int co_resolve(char* company, const char* name, int name_is_directory, std::string* path,
               CoPermit permit, const char* table);

// The directory of company `company` that directory key `key` names, into
// *path. -1 when resolved, else 0.
int co_table_path(const char* company, const char* key, std::string* path);

// The directory `directory`, taken as it is, under the data directory of
// company `company`, into *path. -1 when resolved, else 0.
int co_path(const char* company, const char* directory, std::string* path);

// Opens table `table` ("plsupp.m") of company `company` with `mode` into
// *handle: when the company is not the current one the table access layer is
// in other-company mode for the open; with `direct` set the framework opens
// the path itself (fw::dbi_open), else the table access layer (AOpen).
// Refused by `permit` or an unknown company: with `fatal` set the program
// ends with "missing_company" (the code), else the error cell is -1. An open
// that fails: with `fatal` set the program ends with "file_missing_from_co"
// (code and table), else *handle is -1. Returns the error cell.
int co_open_table(const char* company, CoPermit permit, const char* table, int mode, int* handle,
                  int fatal, int direct);

// Opens "sysdir.m" of the company directory `directory` into *handle, for
// update when `mode_flag` is 1, else read-only. 1 when opened, else 0 (also
// when `directory` holds no company) with *handle -1.
int co_sysdir_open(const char* directory, int* handle, int mode_flag);

// The path of table `table` inside the cached company: for a name beginning
// "pl", "nl", "sl", "ce", "po", "op", "st" or "bm" the matching directory value
// followed by the name; any other name unchanged. In a module buffer that the
// next call overwrites.
const char* co_module_dir(const char* table);

// The cached company's value of directory key `key` (one of the eight keys
// above), or the empty text for any other name. In a module buffer that the
// next call overwrites.
const char* co_dir_of_key(const char* key);

// Browses the companies ("workdir.m", catalogue table 25: code, title, path),
// showing the rows `select` accepts (all when null), from the code in
// `company` when it is given. Returns -1 when one was chosen with F9 (its
// code copied into `company` when not null; REQUIRES: then it holds
// kCoCodeSize bytes), else 0.
int co_dir_browse(char* company, CoSelect select);

// 1 when `code` is the current company's or is listed in one of the current
// company's system keys whose name begins "POPLCOMP" (the list is read once
// per run), else 0.
int co_permitted(const char* code);

// co_permitted of the company of the details record `details`
// (fw::kCompanyRecordLength bytes) when the company is active and has the
// module "po", else 0.
int co_po_permitted(const char* details);

// 1 when the company of `details` is active, has module `module` ("op")
// among its modules (fw::GetModules), and its system key "<MODULE>_INSTAL"
// is "YES"; else 0.
int co_module_installed(const char* details, const char* module);
int co_op_installed(const char* details);
int co_sl_installed(const char* details);
int co_st_installed(const char* details);

// Opens table `table` of company `company` (read-only) when the company
// exists and has the sales-order module "op" (company_check_op) or the sales
// ledger "sl" (company_check_sl) installed, and returns its handle. Otherwise
// -1, after a pop-up when `message_flag` is -1: "invalid_company_sop" or
// "invalid_company_sl" (the code) for a company that is unknown or lacks the
// module, "file_missing_from_co" (code and table) for an open that failed.
int company_check_op(const char* company, const char* table, int message_flag);
int company_check_sl(const char* company, const char* table, int message_flag);

// -1 when system key `key` exists in company `company`, its value (trailing
// blanks removed) copied into `value` (32 bytes); else 0, after a pop-up when
// `message_flag` is -1: "company_key_missing" (key and company) for a missing
// key, "file_missing_from_co" (company and "sysdir.m") when the company's
// "sysdir.m" cannot be opened.
int company_key_check(const char* company, const char* key, char* value, int message_flag);

// -1 when STMULTCOMP and OPTRCOST are "YES" and OPAMENDCST is not (all read
// with mode "10"); otherwise 0, after the pop-up "invalid_combination" when
// `message_flag` is -1.
int multi_company_costing_ok(int message_flag);

// The purchase-order department level: 0, 1 or 2 for PODEPTCODE "1", "2" or
// "3"; -1 when the key is missing, empty or holds anything else. Read once
// per run.
int po_dept_level();

// Forgets every cache of this unit (the company directories, the
// purchase-order company list and the department level), as at the start of
// a run. Registered with fw::onfinish when a cache is filled, so it runs when
// the run ends.
void company_dirs_reset_caches();

}  // namespace tp

#endif  // TP_FOUNDATION_COMPANY_DIRS_H_
