// Inter-company set-up services: the companies taking part (iecodet.m) and
// their pseudo companies, the mapping of a company pair (iectcs.m, iectcc.m,
// iectctsn.m), the transaction-type settings of trans.ini, transfer and
// inter-company journal numbers, column mappings, code mapping by patterns
// (gcmaph.m, gcmapd.m), the transfer files waiting in the import directory
// and the start of the inter-company error report.
//
// Truth values are -1 (true) and 0 (false) where a routine says so, else
// 1 and 0.
#ifndef TP_NOMINAL_IE_SERVICES_H_
#define TP_NOMINAL_IE_SERVICES_H_

#include <string>
#include <vector>

namespace tp {

inline constexpr int kIeauhdrTable = 416;
inline constexpr int kIecmtabTable = 418;
inline constexpr int kIecodetTable = 421;
inline constexpr int kIectcsTable = 422;
inline constexpr int kIectccTable = 423;
inline constexpr int kIegljhdTable = 425;
inline constexpr int kIegljdtTable = 426;
inline constexpr int kGcmaphTable = 427;
inline constexpr int kGcmapdTable = 428;
inline constexpr int kIeglphdTable = 590;
inline constexpr int kIeglpdtTable = 591;
inline constexpr int kIectctsnTable = 593;

// Company details row of "iecodet.m" (70 bytes).
inline constexpr int kIecodetRowLength = 70;
struct IeCompany {
  std::string code, description, pseudo_ind, pseudo_co, wd_co, machine, auto_post, account_type;
};

// Transaction settings of a type: its trans.ini section, AUTOPOST,
// TARGETPROJ and BULK possibly overridden for a company pair.
struct IeSettings {
  std::string description;  // DESCRIPTION, 30
  std::string trantype;     // TRANTYPE, 3
  std::string autopost, targetproj, bulk, journal, journamend;  // 1 each
  std::string authoriser;   // 8
  std::string srcjournal, tgtjournal;  // 3 each: days of the windows
  std::string srcjrntime, tgtjrntime;  // 5 each: "hh:mm" at which they end
};

// The columns a company-pair mapping gives a journal.
struct IeMapping {
  std::string mapping_co, account_map, period_map, expense_map, iec_short_name;
};

// Fills `settings` from the section of `type` in trans.ini (CEFILESDD): a
// section header has "[" in column 1 and "]" in column 5, and the section
// ends at the next header. DESCRIPTION and TRANTYPE always, the others only
// with using_ie. A missing file or section leaves the settings blank.
void trans_ini_read(IeSettings* settings, const char* type);

// trans_ini_read, then AUTOPOST, TARGETPROJ and BULK from the first
// "iectctsn.m" row of (1, 2), (1, pseudo of 2), (pseudo of 1, 2), (pseudo of
// 1, pseudo of 2) with the type.
void ie_tsn_settings(IeSettings* settings, const char* type, const char* company1,
                     const char* company2);

// Reads company `company` of "iecodet.m" into *row (may be null). 1 when it
// exists, else 0.
int ie_company_read(const char* company, IeCompany* row);
// 1 when the company exists / is a pseudo company ("Y" in any case).
int ie_company_exists(const char* company);
int ie_company_is_pseudo(const char* company);
// -1 with the company's pseudo company in *pseudo (blank when none) when the
// company exists, else 0.
int ie_company_pseudo(const char* company, std::string* pseudo);
// -1 for a company that exists and is not a pseudo company; else 0 after
// the pop-up "invalid_comp" or "co_cant_be_pseudo".
int ie_company_valid(const char* company);
// 0 with the row in *row when a company other than `company` has working
// directory `wd`, else 1.
int ie_company_of_wd(const char* wd, const char* company, IeCompany* row);
// The first company whose working directory is the current one (the
// company directory's last name), blank when none.
std::string ie_default_source();
// Browses the companies that are not pseudo companies (`ie_company_browse`),
// those of working directory `wd` ("ALL": every one;
// `ie_company_browse_wd`) or the pseudo companies (`ie_pseudo_browse`). 1
// with the chosen code in `company` (4 bytes), else 0.
int ie_company_browse(char* company);
int ie_company_browse_wd(char* company, const char* wd);
int ie_pseudo_browse(char* company);

// The current working directory's name as companies record it.
std::string ie_current_wd();

// Machine details (iemcdet.m) and transaction types (iecmtyp.m): code (3)
// and description (40, from byte 4).
inline constexpr int kIemcdetRowLength = 45;
inline constexpr int kIecmtypRowLength = 49;
// 0 only when the machine code is missing (a failed read counts as there).
int ie_machine_exists(const char* machine);
// Browses the machines / the transaction types / every company: 1 with the
// chosen code in the buffer (4 bytes), else 0.
int ie_machine_browse(char* machine);
int ie_trans_type_browse(char* type);
int ie_comp_code_browse(char* company);
// Adds `company` to `list` (once), or with "ALL" every company whose
// working directory is the current one.
void ie_company_list_add(std::vector<std::string>* list, const char* company);

// 1 for "Y" or "N" in either case.
int ie_yn_ok(const char* text);
// True for a text that, trailing blanks removed, has exactly `length`
// characters and no blank.
bool ie_code3_ok(const char* text, int length = 3);

// The mapping of a company pair for a journal of status `status` (S, C, T
// or R) and transaction type `type`, with optional intermediate company
// `iec`. -1 with the mapping's columns in *out when it exists, else 0 (a
// blank status gives 0). Columns of *out that the status does not set are
// left as the caller had them, apart from the intermediate short name.
int ie_company_mapping(const char* status, const char* type, const char* source,
                       const char* target, const char* iec, IeMapping* out);

// The next transfer number (IESEQNUM stepped) right-aligned in 10 digits
// with leading zeros into `number` (11 bytes). 1, or 0 when the key is
// missing or its value is longer than 10 characters.
int ie_next_seqno(char* number);

// The next inter-company journal number into `number` (11 bytes, left-
// justified in 10): from NLLASTJNIE with format NLFORMJNIE when `by_type` is
// set, else from "NLLASTJN%02d"/"NLFORMJN%02d" of `key_number`, else from
// NLLASTJRN; numbers that exist as a journal (through `jrn_handle`) or in
// the register (through `reg_handle`) are passed over; the number is
// registered "G" or "U" by `generated`. -1, or 0 when no number can be had
// (also after a full cycle of numbers that all exist).
int ie_next_journal_no(char* number, int key_number, int by_type, int generated, int jrn_handle,
                       int reg_handle);
int ie_journal_no(char* number, int key_number, int by_type, int generated, int jrn_handle,
                  int reg_handle);

// The text of message "ie_status_" + letter, cut to 30 characters.
std::string ie_status_text(const char* status);

// Column mappings of the transfers: ie_colmap_load loads "ie_glj_header"
// and with using_ie "ie_glp_header" from "iecmtab.m" (a missing one ends
// the program with "ie_col_map_err"); ie_colmap_type gives a loaded name's
// transaction type; ie_trans_type_of reads the type of a name directly.
// The two lookups return 1 when found, else 0.
void ie_colmap_load();
int ie_colmap_type(const char* name, std::string* type);
int ie_colmap_name(const char* type, std::string* name);
int ie_trans_type_of(const char* name, std::string* type);

// Mapping kinds: "C" IEPostingCodeMapping, "P" IEPeriodMapping, "E"
// IEExpenseMapping. Completes `letter` or `name` from the other; 1 when
// known.
int ie_map_kind(std::string* letter, std::string* name);

// The result of a code mapping: the target code and the row's columns.
struct IeCodeMapResult {
  std::string code;
  std::string columns[6];
};
// Maps `source_code` through mapping set `map_key` ("gcmaph.m" and its
// "gcmapd.m" rows; with GCMAPLIST "YES" the rows are loaded once per
// process). The best matching row (fewest "!" and "?", first on a tie)
// gives the target pattern with each "?" replaced in order by the carried
// characters, and its columns with blanks taken from the header's
// defaults. Without a match the header's second default code when
// `flag` is "B" (either case), else its first. Returns the source pattern
// matched (empty without a match or without a header, *out then empty).
std::string ie_code_map(const char* map_key, const char* source_code, const char* flag,
                        IeCodeMapResult* out);
// Drops the loaded code-mapping rows (the next GCMAPLIST mapping reloads).
void ie_code_map_reset();

// The path of transfer file `file` in directory `directory` under IEINDD,
// blanks trimmed. A name that is not a bare file name (empty, ".", "..",
// or holding "/" or "\") gives the empty text.
std::string ie_in_path(const char* directory, const char* file);
// The "*.IUF" files of `directory` (under IEINDD) whose names have at most
// 17 characters, sorted; shows "run_in_progress" while listing.
std::vector<std::string> ie_iuf_list(const char* directory);
// 1 for a name whose text after its first "." is "IUF" or "iuf"; else 0,
// with "ie_ascii_format_err" (no ".", or a leading one) or
// "ie_ascii_suffix_err" when `messages` is set.
int ie_iuf_name_ok(const char* name, int messages);

// The longest name of a transfer file.
inline constexpr size_t kIufNameLength = 17;
// Browses the transfer files of `directory` (ie_iuf_list); "no_files_found"
// when there are none. 1 with the chosen name in `file` (18 bytes).
int ie_iuf_browse(char* file, const char* directory);
// Browses the files written for processed transfers, one row per file (its
// name and date; with using_ie the header's long file name). The ending
// key; on 9 the chosen name in `file` (18 bytes).
int ie_export_file_browse(char* file);
// Lets the user mark up to 20 processed transfers at the source or en
// route: their 10-character transfer numbers (none when left with F1).
std::vector<std::string> ie_transfer_select();
// Shows every column of transfer header `seqno` on form
// "ie_transfer_show" until a key; "ie_no_transfer" and 0 when there is no
// such transfer, else the key.
int ie_transfer_show(const char* seqno);

// The arguments of the inter-company error report run: the report tool
// "rsl" with its options and the six parameters, one element each.
std::vector<std::string> ie_error_report_args(const char* report_type, const char* first_tran,
                                              const char* last_tran, const char* first_date,
                                              const char* last_date, const char* background);
// Starts the report tool through fw::t_link with those arguments. 1 when it
// was started, 0 when it could not be, or when a transfer number is not
// digits or a date fails datchk (then nothing is started).
int ie_error_report_run(const char* report_type, const char* first_tran, const char* last_tran,
                        const char* first_date, const char* last_date, const char* background);

}  // namespace tp

#endif  // TP_NOMINAL_IE_SERVICES_H_
