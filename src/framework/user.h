// The framework user and the companies of the installation.
//
// User: TALLYPORT_USER (or "user" in tallyport.conf), default the login name
// of the process owner; group: TALLYPORT_GROUP (or "group"), default empty,
// which means no group: per-group system keys are then read under the bare
// prefix ("CBPERS") and no group restrictions apply.
//
// Companies: the list of companies is the text file "companies.conf" in the
// master data directory (setting "master", default the company directory),
// one section per company:
//
//   [DEMO]
//   directory = /srv/tallyport/demo   # absolute, or relative to the list's directory
//   title = Demo Trading Ltd
//   active = Y                        # Y or N; default Y
//   modules = cb ce nl pl sl          # two-letter module codes
//
// The current company (the framework's company directory) is always found:
// when the list does not name its directory, it is known under the last
// component of its directory (first 9 characters), with the title and
// modules of its tallyport.conf ("title", "modules").
//
// User rights: "<company>/access.conf" holds lines "user code = yes|no"
// ("*" stands for any user or any code). Without the file, or without a
// matching line, everyone has access.
//
// Numbered customisations ("DA" + four digits): the setting "features" lists
// the installed ones ("features = DA0370 DA0659", or the bare numbers).
#ifndef TP_FRAMEWORK_USER_H_
#define TP_FRAMEWORK_USER_H_

#include <string>

namespace fw {

// The framework user's login name. Never null; valid until the next call.
const char* ch_getuser();

// The user's group; empty when the user has none. Never null; valid until
// the next call.
const char* Get_ugroup();

// 1 in a multi-company set-up (the company list names more than one
// company), else 0.
int Get_multico();

// Company details record: 320 bytes, texts NUL-terminated within their width.
inline constexpr int kCompanyRecordLength = 320;
inline constexpr int kCompanyCodeOffset = 0;  // company code, 10 bytes
inline constexpr int kCompanyCodeWidth = 10;
inline constexpr int kCompanyDirOffset = 10;  // data directory, 130 bytes
inline constexpr int kCompanyDirWidth = 130;
inline constexpr int kCompanyActiveOffset = 140;  // 'Y' active, 'N' not
inline constexpr int kCompanyTitleOffset = 141;   // title, 60 bytes
inline constexpr int kCompanyTitleWidth = 60;
inline constexpr int kCompanyModulesOffset = 201;  // module codes, 89 bytes
inline constexpr int kCompanyModulesWidth = 89;
inline constexpr int kCompanyPrefixOffset = 290;  // directory prefix, 30 bytes
inline constexpr int kCompanyPrefixWidth = 30;

// Fills `record` (kCompanyRecordLength bytes) with the details of company
// `code`; a null or empty code means the current company. Returns 1 when the
// company is known, else 0 with the record zeroed. A company directory that
// does not fit the record's 129 characters leaves the directory field empty
// (never a cut path): paths are made from CompanyDirectory, which has no
// width.
int CompanyDetails(const char* code, char* record);

// The data directory of company `code` (null or empty: the current company),
// of any length; the empty text when the company is unknown.
std::string CompanyDirectory(const char* code);

// Same as CompanyDetails: 1 when company `code` exists, record filled.
int ReadComp(const char* code, char* record);

// The modules of company `code` (null or empty: the current company) as
// two-letter codes separated by blanks ("cb nl pl"); empty when the company
// is unknown. Valid until the next call.
const char* GetModules(const char* code);

// The title of company `code` (null or empty: the current company): the
// setting "title" for the current company, else the list's title, else the
// company's own tallyport.conf title, else its code; empty when the company
// is unknown. Valid until the next call.
const char* gwdtitle(const char* code = nullptr);

// The current company's name for report tops (`flag` is not used). Never
// null; valid until the next call.
const char* getmcor(int flag);

// The user-rights check: 1 when the user may use access code `code`, 0 when
// refused (see the file comment). `flag` is not used.
int SecAccessCode(int code, int flag);

// SecAccessCode reads access.conf once per run and keeps its rights; this
// forgets them, so that the next check reads the file again (after the file
// was rewritten within a run, as tests do). The end of a run forgets them too.
void forget_access_rules();

// Row-security tables: the tables whose rows the user-rights check guards
// while a program runs. AddSecTables registers table `table` with access
// code `code` and the two flags (kept as given); registering a table again
// replaces its entry. 1, or 0 for an empty name. DeleteSecTables removes
// every registered table. SecTableCode is the code a registered table was
// given, -1 when it is not registered.
int AddSecTables(const char* table, int code, int flag1, int flag2);
void DeleteSecTables();
int SecTableCode(const char* table);

// 1 when numbered customisation `number` ("DA" + number) is installed, else 0.
int IsProjectInstalled(int number);

// Path of the company list: <master data directory>/companies.conf.
std::string company_list_path();

}  // namespace fw

#endif  // TP_FRAMEWORK_USER_H_
