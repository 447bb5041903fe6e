#include "programs/nljrnif.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cashbook/posting_steps.h"
#include "foundation/analysis_codes.h"
#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/narratives.h"
#include "foundation/nl_validation.h"
#include "foundation/project_validation.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "extensions/fx_layout.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/run_state.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"
#include "nominal/account_filters.h"
#include "nominal/conlist.h"
#include "nominal/ie_journal.h"
#include "nominal/journal_register.h"
#include "nominal/nl_error_report.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_journal_post.h"
#include "nominal/nl_project_postings.h"
#include "nominal/nl_services.h"
#include "nominal/posting_file.h"
#include "nominal/posting_routine.h"
#include "nominal/vat_register_update.h"
#include "programs/import_skeleton.h"
#include "programs/posting_queue.h"
#include "programs/interface_files.h"
#include "table/handles.h"
#include "table/layout_converters.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kAnalRowLength = 58;
constexpr int kKeyRoom = kMaxKeyLength + 1;
// Locked journal pages in the audit step are retried this many times, a
// second apart, before the journal is reported not added.
constexpr int kLockRetries = 30;

// Copies `text` into `destination` of `size` bytes, cut to fit and
// NUL-terminated.
void Copy(char* destination, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = 0;
  if (text != nullptr) {
    while (n + 1 < size && text[n] != '\0') {
      destination[n] = text[n];
      ++n;
    }
  }
  destination[n] = '\0';
}

std::string Trim(const char* text) { return rtrimmed(text); }

std::string LeftTrim(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

bool Blank(const char* text) { return Trim(text).empty(); }

void PutDouble(char* row, int offset, double value) { std::memcpy(row + offset, &value, 8); }

double GetDouble(const char* row, int offset) {
  double value;
  std::memcpy(&value, row + offset, 8);
  return value;
}

// The handle of the error table of the run's postings; -1 once it closes
// (the run's close-all closes it).
int g_error_table = -1;

int ForgetErrorTable(void*) {
  g_error_table = -1;
  return 0;
}

void ForgetRunState() { g_error_table = -1; }
const fw::RunStateReset kForgetRunState(&ForgetRunState);

ImportNames MakeNames() {
  ImportNames n{};
  n.ledger = "nl";
  n.application = "journal_interface";
  n.version_label = "ZQ/1.31";
  n.report_id = "C28EFB5B-E7D7-457c-86B8-3D2189ED65D7";
  n.program_code = "nljrnif";
  n.files_key = "NLFILESDD";
  n.period_key = "NLPERIOD";
  n.pers_prefix = "NLPERS";
  n.import_dir_key = "NLJASCDD";
  n.audit_key = "NLJIFAUDIT";
  n.done_dir_key = "NLJASCDONE";
  n.list_prefix = "nlj";
  n.trial_prefix = "nljt";
  n.list_key_length = 14;
  n.batch_dict = "nljrn";
  n.batch_row_length = kNljrnRowLength;
  n.created_field = "lines_created";
  return n;
}

const ImportNames& Names() {
  static const ImportNames names = MakeNames();
  return names;
}

// The parsed header and detail records.
struct Header {
  char number[11];
  char date[10];
  char desc[21];
  char hold[2];
  char action[4];
  char period[3];
  char anal[3][11];
  char text[5][61];
};

struct Detail {
  char code[kNlCodeBufferSize];
  char desc[21];
  char vat[4];
  char value[21];
  char anal[3][11];
  char flag[2];
  char project[21];
  char expense[21];
  char text[5][61];
};

class JournalImport : public ImportSkeleton {
 public:
  JournalImport(int argc, char** argv) : ImportSkeleton(Names(), argc, argv) {
    auto param = [&](int i) -> const char* { return i < argc && argv[i] ? argv[i] : ""; };
    char name[32];
    std::snprintf(name, sizeof name, "%.31s", param(0));
    Copy(file_name_, sizeof file_name_, Trim(name).c_str());
    silent_run_ = param(1)[0] != '\0' ? -1 : 0;
    // Files named without the post flag would otherwise start the form and
    // leave the named files alone.
    if (!silent_run_ && file_name_[0] != '\0') {
      fw::usage_error((std::string(fw::getprog()) + " FILES needs the post flag y or n after it; usage: " + fw::program_usage())
                          .c_str());
    }
    if (silent_run_) {
      post_flag_[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(param(1)[0])));
      ascii_type_[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(param(2)[0])));
      if (ascii_type_[0] == '\0') ascii_type_[0] = 'F';
    }
    // The progress rows are written just before their group's commit:
    // on PostgreSQL they go with it.
    progress_->send_ahead(true);
  }

  int run_journal_import() {
    return run(static_cast<Subroutine>(&JournalImport::journal_main));
  }

 protected:
  // The skeleton's batch hooks: this program writes journals, not batches.
  void open_tables() override {}
  bool batch_in_use(const char*) override { return false; }
  void validate_hdr() override {}
  void create_hdr() override {}
  void validate_det() override {}
  void create_det() override {}
  void end_of_document() override {}
  const char* end_of_document_name() const override { return "end_of_journal"; }
  bool report_on() const override { return report_on_; }

 private:
  // ---- Run
  void journal_main();
  void read_syskeys_own();
  // Ends the run on a set-up failure (exit status `status`, 1 unless the
  // run merely found nothing to do).
  [[noreturn]] void fatal(const char* log_text, const char* box_text, int status = 1);
  void form_input();
  bool open_input();
  void process_files();
  void process_input(FILE* file);
  bool next_record(FILE* file);
  void skip_to_header(FILE* file);
  bool record_is_header(FILE* file) const;
  void parse_line();
  void field(char* destination, int column, int width, int size);
  void progress();
  void end_of_run();

  // ---- Validation and building
  bool validate_line();
  bool validate_header();
  bool validate_detail();
  void message(const char* report_text, const char* log_text);
  void dispatch();
  void start_journal();
  // True when journal `number` is registered or has a page on file.
  bool journal_on_file(const std::string& number);
  // Holds journal `number` for the open transaction (see fw::dbi_lock_name);
  // false when another run kept it beyond the busy timeout.
  bool lock_journal(const std::string& number, bool wait = true);
  void init_header();
  bool start_page();
  void clear_lines();
  bool add_line();
  // Writes the page in progress; `last`: the journal's last page.
  bool write_page(bool last = false);
  void update_header();
  void header_totals(char* page);
  void finish_journal();
  void reject(bool header);
  void abandon_message(const char* report_text, const char* log_text);
  void hold_pages();
  void write_text_row(const char* key, const char (*lines)[61]);
  void delete_text_rows();
  void add_sec_tables();
  void del_sec_tables();

  // ---- Report and posting
  void print_journal();
  bool totals_balance() const;
  bool check_balance();
  void post_journal();
  bool post_steps();
  // The error table of the run's postings (made and opened by the first
  // posting, kept open to the end of the run), or a negative status.
  int error_table();
  // Posts the journals that earlier runs with post registered and left
  // unposted (still queued): each is named in the logs.
  void post_earlier_journals();
  bool audit_journal(bool held);
  void mark_staged();

  std::string page0_key() const {
    char key[kJrKeyLength + 1];
    nljrn_page_key(jno_, 0, key);
    return key;
  }
  char* slot_text(int offset, int width, int slot) { return page_.data() + offset + width * slot; }

  // Settings.
  char nl_dir_[32] = {};
  char nl_period_[8] = {};
  char nl_year_[8] = {};
  char base_curr_[8] = {};
  char curr_type_[8] = {};
  char fix_ind_[32] = {};
  int last_period_ = 12;
  char verbose_[32] = {};
  char reval_[32] = {};
  int jrn_type_ = 0;
  char group_[2] = "N";
  int vat_protocol_ = 0;
  char summary_[2] = "N";
  bool jrn_lock_ = false;
  bool ignore_blank_ = false;
  bool eff_from_form_ = false;
  bool project_ = false;
  bool next_year_ = false;
  bool text_on_ = false;  // DA0583 with NLJRNTEXT "YES": text lines
  bool post_failed_ = false;  // a journal's posting failed and was rolled back
  bool posted_elsewhere_ = false;  // the journal to post was posted by another run
  bool no_files_ = false;     // no input file matched the name
  bool gorv_on_ = false;  // NLJIMPGORV "YES": line flags in "nljrngv.m"
  bool vat_lines_ = false;
  bool ie_on_ = false;
  int anal_hdr_[3] = {};
  int anal_det_[3] = {};
  int anal_copy_[3] = {};
  cencur_row base_rec_{};
  char report_[2] = "y";
  char post_flag_[2] = "n";
  bool report_on_ = false;
  bool post_on_ = false;

  // Tables.
  int jrn_ = -1;
  int reg_ = -1;
  int cevat_ = -1;
  int anal_ = -1;
  int prjx_ = -1;
  int stage_ = -1;
  int gorv_ = -1;
  int text_ = -1;

  // The current record.
  char line_type_ = ' ';
  std::vector<char> stage_row_ = std::vector<char>(jrnstg::kRowLength, '\0');
  bool waiting_ = false;  // a header read by a skip waits for the main loop
  bool overlong_ = false;  // the line in line_ was longer than line_ holds
  bool at_end_ = false;
  FILE* file_ = nullptr;
  Header hdr_{};
  Header jrn_hdr_{};  // the header of the journal in progress
  char jrn_anal_[3][11] = {};
  Detail det_{};
  bool code_valid_ = true;

  // The journal in progress.
  bool in_progress_ = false;
  bool hold_ = false;
  char jno_[11] = {};
  int page_no_ = 0;
  // The page's line slots on the company's layout, taken once for the run.
  NljrnSlots slots_;
  int slot_no_ = 0;
  int page_lines_ = 0;
  int total_lines_ = 0;
  int journal_created_ = 0;  // lines written of the journal (taken back on rejection)
  double debit_ = 0;
  double credit_ = 0;
  std::vector<char> page_ = std::vector<char>(kNljrnRowLength, '\0');
  std::vector<char> x_ = std::vector<char>(kNljrnExtLength, '\0');
  // The pages of the journal being posted, read once with lock: posted,
  // rewritten and audited from here.
  NlJournalPages pages_;
  // The journal in progress was one page, written with its header's totals.
  bool written_whole_ = false;
  // The page of a journal written whole, as written: printed from here.
  std::vector<char> whole_page_;
  char projects_[kNljrnMemSlots][21] = {};
  char expenses_[kNljrnMemSlots][21] = {};
  char flags_[kNljrnMemSlots][2] = {};
  llist post_list_;  // stands in for the posting file on the master database
  // The journals runs with post registered and have not yet seen posted.
  std::unique_ptr<PostingQueue> queue_;
  int left_unposted_ = 0;  // journals of this run with post left unposted
  // The run takes its group numbers ahead (nl_group_ahead_begin).
  bool group_ahead_ = false;
  // The audit sends its copy and register row ahead of their answers (a
  // database server: SQLite answers at once and gains nothing).
  bool audit_ahead_ = false;
};

// The row-security tables of the run.
constexpr const char* kSecTables[] = {"nl_post_code", "nl_cost_centre", "nl_account",
                                      "nl_short_code", "pr_project", "pr_exp_rev"};

// General-text rows of journals.
constexpr const char* kTextType = "NL001";
constexpr int kTextLineOffset = 94;
constexpr int kTextLineSize = 61;
constexpr int kGorvRowLength = 78;

// ---------------------------------------------------------------------------
// Start

void JournalImport::fatal(const char* log_text, const char* box_text, int status) {
  if (silent_run_) {
    silent_write(log_text);
  } else {
    fw::poplist(box_text, nullptr);
  }
  run_log_message(box_text);
  silent_log_.reset();
  close_all();
  if (list_handle_ >= 0) fw::dbi_close(list_handle_);
  list_handle_ = -1;
  if (!list_path_.empty()) fw::dbi_drop(list_path_.c_str(), 0);
  // A failure goes to standard error too: a scheduler must see why.
  if (status != 0) fw::finish_error(box_text);
  print_summary("journal lines created", "errors", "journals posted");
  fw::finish(status);
}

void JournalImport::read_syskeys_own() {
  int sysdir = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
  auto key = [&](const char* name, char* value, size_t size) {
    char buffer[128] = {};
    const int found = fw::t_rdsys(sysdir, name, buffer, 1, 1);
    Copy(value, size, Trim(buffer).c_str());
    return found != 0;
  };
  auto yes = [&](const char* name) {
    char v[32];
    key(name, v, sizeof v);
    return std::strcmp(v, "YES") == 0;
  };
  char value[128];
  if (!key("NL_INSTAL", value, sizeof value) || std::strcmp(value, "YES") != 0) {
    fw::dbi_close(sysdir);
    fatal("G/L NOT INSTALLED\n", "G/L NOT INSTALLED");
  }
  key("NLFILESDD", nl_dir_, sizeof nl_dir_);
  key("CEFILESDD", common_dir_, sizeof common_dir_);
  key("WORKDD", work_dir_, sizeof work_dir_);
  key("NLPERIOD", nl_period_, sizeof nl_period_);
  key("NLYEAR", nl_year_, sizeof nl_year_);
  key("NLBASECURR", base_curr_, sizeof base_curr_);
  key("NLCURRTYPE", curr_type_, sizeof curr_type_);
  key("NLFIXIND", fix_ind_, sizeof fix_ind_);
  if (key("LASTPERIOD", value, sizeof value)) last_period_ = std::atoi(value);
  key("NLJASCDD", import_dir_, sizeof import_dir_);
  Copy(path_name_, sizeof path_name_, import_dir_);

  if (silent_run_) {
    key("NLJIFAUDIT", audit_name_, sizeof audit_name_);
    const std::string log_path = std::string(import_dir_) + audit_name_;
    silent_log_.reset(bare_file_name(audit_name_) ? fw::topen(log_path.c_str(), "a") : nullptr);
    if (!silent_log_) {
      char text[160];
      std::snprintf(text, sizeof text, "unable to open/create audit file: %-32.32s (NLJIFAUDIT)",
                    audit_name_);
      run_log_message(text);
      std::snprintf(text, sizeof text, "audit file path: %-32.32s (NLJASCDD)", import_dir_);
      run_log_message(text);
      fw::dbi_close(sysdir);
      fw::aborterr(fw::fmsg("silent_audit_error", log_path.c_str(), nullptr));
    }
    // A journal's lines are written together, at its commit.
    hold_silent_log();
  }

  key("NLJASCDONE", done_dir_, sizeof done_dir_);
  if (!check_syskey_dir("NLJASCDONE")) {
    fw::dbi_close(sysdir);
    std::string text = fw::fmsg("invalid_ascii_dir", "NLJASCDONE", done_dir_, nullptr);
    std::string end = end_line();
    fatal((text + "\n" + end + "\n\n").c_str(), text.c_str());
  }
  char code[64] = {};
  if (!fw::t_rdsys(sysdir, "NLJDEFAULT", code, 1, 1)) {
    fw::dbi_close(sysdir);
    fatal("System key NLJDEFAULT not found\n", "System key NLJDEFAULT not found");
  }
  std::snprintf(default_code_, sizeof default_code_, "%-16.16s", code);
  key("NLINTVERBO", verbose_, sizeof verbose_);
  for (char* p = verbose_; *p; ++p) *p = static_cast<char>(std::toupper(*p));
  key("NLDEFREVAL", reval_, sizeof reval_);

  char type[64] = {};
  key("NLJRNTYPE", type, sizeof type);
  char* end = nullptr;
  const long number = std::strtol(type, &end, 10);
  if (type[0] == '\0' || *end != '\0' || number < 0 || number > 99) {
    fw::dbi_close(sysdir);
    char text[96];
    std::snprintf(text, sizeof text, "NLJRNTYPE (%-1.32s) must be between 0 and 99\n", type);
    fatal(text, "NLJRNTYPE must be between 0 and 99");
  }
  jrn_type_ = static_cast<int>(number);
  key("NLGROUPJRN", value, sizeof value);
  group_[0] = value[0] == 'Y' ? 'Y' : 'N';
  if (using_da0370()) vat_protocol_ = yes("VATPROTSEQ") ? 1 : 0;
  summary_[0] = yes("NLJRNSUMM") ? 'Y' : 'N';
  jrn_lock_ = yes("NLJRNLOCK");
  key("NLJBLKLINE", value, sizeof value);
  ignore_blank_ = std::strcmp(value, "IGNORE") == 0;
  key("NLIMPEFF", value, sizeof value);
  eff_from_form_ = std::strcmp(value, "NO") == 0;

  nl_files_open(sysdir, nl_context(), 1);
  // Every journal reads its lines' codes again: read through the run's
  // memory of posting codes and short codes.
  nl_context()->remember = 1;

  char period[32] = {};
  int start_day = 0, end_day = 0;
  ledger_getper(sysdir, "NL", period, period_start_, period_end_, &start_day, &end_day);
  if (std::strcmp(period, "ERROR") == 0) {
    fw::dbi_close(sysdir);
    const char* text = fw::fmsg("period_error", nullptr);
    fatal((std::string(text) + "\n").c_str(), text);
  }
  std::snprintf(period_line_, sizeof period_line_, "%10s %2s", fw::fmsg("period", nullptr),
                nl_period_);
  fw::FormatPerDates(period_dates_, period_start_, period_end_);

  project_ = yes("PR_INSTAL");
  if (project_) {
    if (yes("JC_INSTAL")) {
      fw::dbi_close(sysdir);
      const char* text = fw::fmsg("pa_jc_incomp", nullptr);
      fatal((std::string(text) + "\n").c_str(), text);
    }
    acc_type_filter(1, 'B');
    acc_dash_filter(1, 2);
  }
  text_on_ = project_installed("DA0583") != 0 && yes("NLJRNTEXT");
  gorv_on_ = yes("NLJIMPGORV");
  vat_lines_ = yes("NLVATLINES");
  ie_on_ = yes("IE_INSTAL");
  key("NLJRNIFYR", value, sizeof value);
  next_year_ = std::strcmp(value, "N") == 0;
  if (!silent_run_) key("NLIFJRNFL", file_name_, sizeof file_name_);
  fw::dbi_close(sysdir);

  jrn_ = AOpen((std::string(nl_dir_) + "nljrn.m").c_str(), nullptr,
               jrn_lock_ ? fw::kOpenExclusive : fw::kOpenUpdate, nullptr, 1, 0);
  if (jrn_ < 0) {
    fatal("G/L journal file locked by another user\n", "G/L journal file locked by another user");
  }
  reg_ = AOpen((std::string(nl_dir_) + "nljreg.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1,
               0);
  queue_ = std::make_unique<PostingQueue>(nl_dir_, "nljrnif");
  queue_->open();
  cevat_ = AOpen((std::string(common_dir_) + "cevat.m").c_str(), nullptr, fw::kOpenRead, nullptr,
                 1, 0);
  anal_ = AOpen((std::string(nl_dir_) + "nlanal.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1,
                0);
  if (project_) {
    prjx_ = AOpen((std::string(nl_dir_) + "prjx.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1,
                  0);
  }
  if (gorv_on_ && !vat_lines_) {
    // With NLVATLINES the flags travel in the journal's extension rows.
    gorv_ = AOpen((std::string(nl_dir_) + "nljrngv.m").c_str(), nullptr, fw::kOpenUpdate, nullptr,
                  1, 0);
  }
  if (text_on_) {
    text_ = AOpen((std::string(common_dir_) + "cegtext.m").c_str(), nullptr, fw::kOpenUpdate,
                  nullptr, 1, 0);
  }
  add_sec_tables();

  char check[kNlCodeBufferSize];
  Copy(check, sizeof check, Trim(default_code_).c_str());
  const int result = nl_code_validate(check, nullptr, nl_context(), nullptr);
  if (result != kNlValid && result != 9) {
    char text[96];
    std::snprintf(text, sizeof text, "NLJDEFAULT (%-16.16s) is invalid posting code\n",
                  default_code_);
    fatal(text, "NLJDEFAULT is invalid posting code");
  }

  const int cencur = AOpen((std::string(common_dir_) + "cencur.m").c_str(), nullptr,
                           fw::kOpenRead, nullptr, 1, 0);
  char base[8];
  std::snprintf(base, sizeof base, "%-3.3s", base_curr_);
  nl_curr_read(cencur, base, &base_rec_);
  if (cencur >= 0) fw::dbi_close(cencur);

  for (int i = 0; i < 3; ++i) {
    const char letter[2] = {static_cast<char>('A' + i), '\0'};
    anal_nl_flags(letter, &anal_hdr_[i], &anal_det_[i], &anal_copy_[i]);
  }

  char name[64];
  std::snprintf(name, sizeof name, "nlj%d.t", fw::uniqueno());
  list_path_ = std::string(work_dir_) + name;
  if (fw::dbi_create(list_path_.c_str(), 0, kImportListRowLength, -1, 1, 0, 14, 0, 0) ==
      fw::kStatusTableLocked) {
    database_failure("database_busy");
  }
  list_handle_ = fw::dbi_open(list_path_.c_str(), fw::kOpenExclusive);
}

bool JournalImport::open_input() {
  std::string name = Trim(file_name_);
  if (name.empty()) {
    if (silent_run_) {
      silent_write("error: ASCII input file blank\n");
    } else {
      fw::poplist("Please enter an input file name", nullptr);
    }
    return false;
  }
  Copy(file_name_, sizeof file_name_, name.c_str());
  Copy(path_name_, sizeof path_name_, Trim(path_name_).c_str());
  const std::string full = std::string(path_name_) + file_name_;
  if (ascii_type_[0] == 'S') {
    // A staging table is a bare table name inside the journal directory.
    if (bare_file_name(file_name_)) {
      stage_ = AOpen(full.c_str(), "nljrnstg", fw::kOpenUpdate, nullptr, 1, 0);
    }
    if (stage_ < 0) {
      if (silent_run_) {
        silent_write(("Cannot open file " + full + "\n").c_str());
      } else {
        fw::poplist(("Cannot open file " + full).c_str(), nullptr);
      }
      return false;
    }
    return true;
  }
  fw::dbi_close(list_handle_);
  fw::dbi_drop(list_path_.c_str(), 0);
  fw::dbi_create(list_path_.c_str(), 0, kImportListRowLength, -1, 1, 0, 14, 0, 0);
  list_handle_ = fw::dbi_open(list_path_.c_str(), fw::kOpenExclusive);
  char dir[32], pattern[32];
  Copy(dir, sizeof dir, path_name_);
  Copy(pattern, sizeof pattern, file_name_);
  if (list_import_files(dir, pattern, list_handle_) == 0) {
    no_files_ = true;
    if (silent_run_) {
      silent_write("error: ASCII input file invalid\n");
    } else {
      fw::poplist(fw::fmsg("no_files", nullptr), nullptr);
    }
    return false;
  }
  return true;
}

void JournalImport::form_input() {
  fw::header(Names().version_label, company_name_, period_line_, period_dates_);
  fw::putfield("main", "nljrn_lock_msg",
               fw::fmsg(jrn_lock_ ? "nljrn_locked" : "nljrn_not_locked", nullptr), nullptr);
  fw::getinitval("main", "report", report_, sizeof report_);
  fw::getinitval("main", "post", post_flag_, sizeof post_flag_);
  if (file_name_[0] == '\0') fw::getinitval("main", "file_name", file_name_, sizeof file_name_);
  if (path_name_[0] == '\0') fw::getinitval("main", "path_name", path_name_, sizeof path_name_);
  fw::getinitval("main", "ascii_type", ascii_type_, sizeof ascii_type_);
  std::snprintf(effective_date_, sizeof effective_date_, "%.8s", fw::Getsysdate());
  int start = 3;
  for (;;) {
    int n = 0;
    fw::usefield(++n, "report", 0, report_, "L1");
    fw::usefield(++n, "post", 0, post_flag_, "L1");
    fw::usefield(++n, "file_name", 0, file_name_, "S12");
    fw::usefield(++n, "path_name", 0, path_name_, "S30");
    fw::usefield(++n, "ascii_type", 0, ascii_type_, "U1");
    if (eff_from_form_) {
      fw::usefield(++n, "effective_date", 0, effective_date_, "D8");
      fw::putfield("main", "eff_date_prompt", fw::fmsg("eff_date_prompt", nullptr), nullptr);
    }
    fw::useform("main");
    fw::fkeys(msg_join("1", "9", nullptr), nullptr);
    fw::allowkey(9, 1, 0);
    if (start < 1 || start > n) start = 1;
    fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
    const int key = fw::get(n, start, 0);
    fw::allowkey(0);
    if (key == 1) {
      close_all();
      fw::dbi_close(list_handle_);
      list_handle_ = -1;
      fw::dbi_drop(list_path_.c_str(), 0);
      fw::finish(0);
    }
    if (key != 9) continue;
    ascii_type_[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(ascii_type_[0])));
    if (ascii_type_[0] != 'F' && ascii_type_[0] != 'C' && ascii_type_[0] != 'S') {
      fw::poplist(fw::fmsg("invalid_ascii_type", nullptr), nullptr);
      start = 5;
      continue;
    }
    if (eff_from_form_ && fw::datchk(effective_date_) < 1) {
      fw::poplist("Invalid Effective Date", nullptr);
      continue;
    }
    if (!open_input()) continue;
    return;
  }
}

// ---------------------------------------------------------------------------
// Run

void JournalImport::journal_main() {
  start_run();
  slots_ = nljrn_slots();
  read_syskeys_own();
  if (!silent_run_) {
    form_input();
  } else {
    fw::header(Names().version_label, company_name_, period_line_, period_dates_);
    // An unattended run with the effective date asked of the form takes
    // today's date: the journals' own dates are replaced all the same.
    if (eff_from_form_) std::snprintf(effective_date_, sizeof effective_date_, "%.8s",
                                      fw::Getsysdate());
    if (ascii_type_[0] != 'F' && ascii_type_[0] != 'C' && ascii_type_[0] != 'S') {
      const char* text = fw::fmsg("invalid_ascii_type", nullptr);
      std::string end = end_line();
      fatal((std::string(text) + "\n" + end + "\n\n").c_str(), text);
    }
    if (!open_input()) {
      std::string end = end_line();
      // No file to import is nothing to do (exit status 0), as in the
      // other imports; a blank name or a staging table that cannot be
      // opened is an error.
      fatal((end + "\n\n").c_str(), "error: no journal input", no_files_ ? 0 : 1);
    }
  }

  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  int log = fw::sysopen();
  if (log >= 0) {
    fw::useprint("sysform", log);
    fw::printfld("sys_head", "start_date", fw::Getsyspdate(), "start_time", fw::Getsystime(),
                 "file_name", file_name_, "file_path", path_name_, nullptr);
    fw::endprint("sysform");
    fw::sysclose(log);
  }
  report_on_ = report_[0] == 'y' || report_[0] == 'Y';
  post_on_ = post_flag_[0] == 'y' || post_flag_[0] == 'Y';
  if (report_on_ && !silent_run_) {
    fw::spoolopn(4, "nljrnif", &spool_, &output_, Names().report_id);
    fw::useprint("print_form", output_);
    fw::printfld("spool_head", "date", fw::Getsysdate(), "time", fw::Getsystime(), "file_name",
                 file_name_, "file_path", path_name_, nullptr);
  }
  report_on_ = report_on_ && !silent_run_;
  if (silent_run_) {
    char text[160];
    std::snprintf(text, sizeof text, "G/L Journal Interface START time: %-8.8s date: %-8.8s\n",
                  fw::Getsystime(), fw::Getsysdate());
    silent_write(text);
    std::snprintf(text, sizeof text, "input file: %-32.32s file path: %-32.32s\n", file_name_,
                  path_name_);
    silent_write(text);
  }

  if (post_on_) {
    posted_ = 0;
    // Each posted journal numbers its group: on the master database the
    // numbers are taken from the key a block at a time.
    group_ahead_ = nl_group_ahead_begin();
    const std::string engine = fw::company_engine();
    audit_ahead_ = !engine.empty() && engine != "sqlite";
    post_earlier_journals();
  }
  process_files();
  end_of_run();
}

void JournalImport::process_files() {
  if (ascii_type_[0] == 'S') {
    progress();
    process_input(nullptr);
    commit_group();
    return;
  }
  char key[32] = {};
  char row[kImportListRowLength];
  std::vector<std::string> files;
  for (int mode = fw::kReadFirst;
       fw::dbi_read(list_handle_, mode, key, 1, 0, row, kImportListRowLength);
       mode = fw::kReadNext) {
    files.push_back(Trim(std::string(row, 14).c_str()));
  }
  for (const std::string& name : files) {
    progress();
    if (!silent_run_) {
      fw::putfield("main", "processing", "Processing", nullptr);
      fw::scrflush(1);
    }
    const std::string path = std::string(path_name_) + name;
    // A file another run holds is left to it.
    if (bare_file_name(name.c_str()) && !claim_file(name, path)) continue;
    fw::InputRefusal why = fw::InputRefusal::kCannotOpen;
    fw::TextFile in(bare_file_name(name.c_str()) ? fw::open_input_file(path_name_, name, &why)
                                                 : nullptr);
    if (!in) {
      // Not read, so not moved: its journals are still to be imported. A
      // file that cannot be opened is passed over without a message, one
      // refused (outside the directory, no regular file) with one.
      if (why != fw::InputRefusal::kCannotOpen) refuse_input_file(path, why);
      continue;
    }
    begin_progress(name, path, in.get());
    process_input(in.get());
    progress_->end_file(line_start_);
    in.reset();
    // The file's journals are committed before it moves.
    commit_group();
    // Moved: its progress row has done its work.
    if (move_to_done(path_name_, name)) progress_->forget(name);
  }
  progress_->release();
}

void JournalImport::end_of_run() {
  // Every journal is posted: the group numbers not handed out go back.
  if (group_ahead_) nl_group_ahead_end();
  group_ahead_ = false;
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  char errors[16], created[16], read[16];
  std::snprintf(errors, sizeof errors, "%-5d", errors_);
  std::snprintf(created, sizeof created, "%-5d", created_);
  std::snprintf(read, sizeof read, "%-5d", lines_read_);
  int log = fw::sysopen();
  if (log >= 0) {
    fw::useprint("sysform", log);
    fw::printfld("sys_tail", "end_date", fw::Getsysdate(), "end_time", fw::Getsystime(), "errors",
                 errors, "lines_created", created, "lines_read", read, "file_path", done_dir_,
                 nullptr);
    fw::endprint("sysform");
    fw::sysclose(log);
  }
  if (report_on_) {
    fw::useprint("print_form", output_);
    fw::printfld("spool_tail", "time", fw::Getsystime(), "date", fw::Getsysdate(), "errors",
                 errors, "lines_created", created, "lines_read", read, "file_path", done_dir_,
                 nullptr);
    fw::spoolcl(spool_, output_);
  }
  if (silent_run_) {
    char text[160];
    std::snprintf(text, sizeof text, "NL Journal Interface END time: %-8.8s date: %-8.8s\n",
                  fw::Getsystime(), fw::Getsysdate());
    silent_write(text);
    std::snprintf(text, sizeof text, "output file path: %-32.32s\n", done_dir_);
    silent_write(text);
    std::snprintf(text, sizeof text, "errors               : %-5.5s\n", errors);
    silent_write(text);
    std::snprintf(text, sizeof text, "lines read from file : %-5.5s\n", read);
    silent_write(text);
    std::snprintf(text, sizeof text, "journal lines created: %-5.5s\n", created);
    silent_write(text);
  } else {
    fw::putfield("main", "processing", "", nullptr);
  }
  nl_files_close(nl_context());
  close_all();
  if (list_handle_ >= 0) fw::dbi_close(list_handle_);
  list_handle_ = -1;
  fw::dbi_drop(list_path_.c_str(), 0);
  if (left_unposted_ > 0) {
    // Each journal was named ("error posting journal no: ..."); it stays
    // queued for the next run with post.
    char text[160];
    std::snprintf(text, sizeof text,
                  "%d journal(s) to be posted were left unposted: the next run with post posts them",
                  left_unposted_);
    silent_write((std::string(text) + "\n").c_str());
    silent_log_.reset();
    fw::aborterr(text);
  }
  silent_log_.reset();
  print_summary("journal lines created", "errors", "journals posted");
  // A journal whose posting failed was rolled back and stays unposted, or a
  // file could not be moved to the done directory: the run did not do its
  // job, and a scheduler must see it.
  fw::finish(post_failed_ || files_stayed_ > 0 ? 1 : 0);
}

void JournalImport::progress() {
  if (silent_run_) {
    progress_line();
    return;
  }
  char read[16], created[16], errors[16];
  std::snprintf(read, sizeof read, "%-5d", lines_read_);
  std::snprintf(created, sizeof created, "%-5d", created_);
  std::snprintf(errors, sizeof errors, "%-5d", errors_);
  fw::putfield("main", "lines_read", read, "lines_created", created, "no_errors", errors,
               nullptr);
  fw::scrflush(1);
}

// ---------------------------------------------------------------------------
// Input

bool JournalImport::next_record(FILE* file) {
  if (waiting_) {
    waiting_ = false;
    return true;
  }
  if (file == nullptr) {
    char key[kKeyRoom] = {};
    for (;;) {
      if (!fw::dbi_read(stage_, fw::kReadNext, key, 1, 0, stage_row_.data(),
                        jrnstg::kRowLength)) {
        return false;
      }
      if (stage_row_[jrnstg::kProcessed] != 'Y') return true;
    }
  }
  note_line_start(file);
  return read_input_line(file, line_, sizeof line_, &overlong_);
}

bool JournalImport::record_is_header(FILE* file) const {
  return file != nullptr ? line_[0] == 'H'
                         : std::strncmp(stage_row_.data() + jrnstg::kLineNo, "0000", 4) == 0;
}

void JournalImport::skip_to_header(FILE* file) {
  for (;;) {
    if (!next_record(file)) {
      at_end_ = true;
      return;
    }
    if (record_is_header(file)) {
      waiting_ = true;
      return;
    }
    if (file != nullptr && ignore_blank_ && line_[0] == '\0') continue;
    ++lines_read_;
  }
}

void JournalImport::process_input(FILE* file) {
  file_ = file;
  waiting_ = false;
  at_end_ = false;
  in_progress_ = false;
  if (file == nullptr) {
    // The staging table is read once, from its first row.
    char key[kKeyRoom] = {};
    if (!fw::dbi_read(stage_, fw::kReadFirst, key, 1, 0, stage_row_.data(),
                      jrnstg::kRowLength)) {
      return;
    }
    if (stage_row_[jrnstg::kProcessed] != 'Y') waiting_ = true;
  }
  while (!at_end_ && next_record(file)) {
    if (file != nullptr && ignore_blank_ && line_[0] == '\0') continue;
    ++lines_read_;
    progress();
    line_type_ = file != nullptr ? line_[0] : (record_is_header(file) ? 'H' : 'D');
    if (file != nullptr && overlong_) {
      // Never read in pieces: the line's journal is refused (a header's
      // details are passed over up to the next header).
      char width[16];
      std::snprintf(width, sizeof width, "%d", static_cast<int>(sizeof line_) - 1);
      message(fw::fmsg("line_too_long", width, nullptr), nullptr);
      reject(line_type_ == 'H');
      continue;
    }
    parse_line();
    dispatch();
  }
  if (in_progress_) finish_journal();
  in_progress_ = false;
}

void JournalImport::field(char* destination, int column, int width, int size) {
  if (ascii_type_[0] == 'C') {
    char buffer[128];
    csv_field(buffer, width);
    Copy(destination, static_cast<size_t>(size), buffer);
  } else {
    char buffer[128];
    line_field(buffer, column, width);
    Copy(destination, static_cast<size_t>(size), buffer);
  }
}

void JournalImport::parse_line() {
  hdr_ = Header{};
  det_ = Detail{};
  if (ascii_type_[0] == 'S') {
    const char* r = stage_row_.data();
    auto take = [&](char* to, size_t size, int offset, int width) {
      std::snprintf(to, size, "%.*s", width, r + offset);
    };
    if (line_type_ == 'H') {
      take(hdr_.number, sizeof hdr_.number, jrnstg::kJournal, 10);
      take(hdr_.date, sizeof hdr_.date, jrnstg::kDate, 8);
      take(hdr_.desc, sizeof hdr_.desc, jrnstg::kDesc, 20);
      take(hdr_.hold, sizeof hdr_.hold, jrnstg::kHold, 1);
      take(hdr_.action, sizeof hdr_.action, jrnstg::kAction, 3);
      take(hdr_.period, sizeof hdr_.period, jrnstg::kPeriod, 2);
      for (int i = 0; i < 3; ++i) take(hdr_.anal[i], 11, jrnstg::kHdrAnal + 12 * i, 10);
    } else {
      take(det_.code, sizeof det_.code, jrnstg::kCode, 16);
      take(det_.desc, sizeof det_.desc, jrnstg::kLineDesc, 20);
      take(det_.vat, sizeof det_.vat, jrnstg::kVat, 3);
      take(det_.value, sizeof det_.value, jrnstg::kValue, 20);
      for (int i = 0; i < 3; ++i) take(det_.anal[i], 11, jrnstg::kDetAnal + 12 * i, 10);
      take(det_.flag, sizeof det_.flag, jrnstg::kFlag, 1);
      take(det_.project, sizeof det_.project, jrnstg::kProject, 20);
      take(det_.expense, sizeof det_.expense, jrnstg::kExpense, 20);
    }
  } else {
    csv_pos_ = 0;
    long_amount_.clear();
    char type[4];
    field(type, 1, 1, sizeof type);
    if (line_type_ == 'H') {
      field(hdr_.number, 2, 10, sizeof hdr_.number);
      field(hdr_.date, 12, 8, sizeof hdr_.date);
      field(hdr_.desc, 20, 20, sizeof hdr_.desc);
      field(hdr_.hold, 40, 1, sizeof hdr_.hold);
      field(hdr_.action, 41, 3, sizeof hdr_.action);
      field(hdr_.period, 44, 2, sizeof hdr_.period);
      for (int i = 0; i < 3; ++i) field(hdr_.anal[i], 46 + 10 * i, 10, 11);
      if (text_on_) {
        for (int i = 0; i < 5; ++i) field(hdr_.text[i], 76 + 60 * i, 60, 61);
      }
    } else if (line_type_ == 'D') {
      field(det_.code, 2, 16, sizeof det_.code);
      field(det_.desc, 18, 20, sizeof det_.desc);
      field(det_.vat, 38, 3, sizeof det_.vat);
      if (ascii_type_[0] == 'C') {
        csv_amount(det_.value, 20, "Value");
      } else {
        line_amount(det_.value, 41, 20, "Value");
      }
      for (int i = 0; i < 3; ++i) field(det_.anal[i], 61 + 10 * i, 10, 11);
      field(det_.flag, 91, 1, sizeof det_.flag);
      if (project_) {
        field(det_.project, 92, 20, sizeof det_.project);
        field(det_.expense, 112, 20, sizeof det_.expense);
      } else if (text_on_) {
        for (int i = 0; i < 5; ++i) field(det_.text[i], 92 + 60 * i, 60, 61);
      }
    }
  }
  if (line_type_ == 'D' && in_progress_) {
    for (int i = 0; i < 3; ++i) {
      if (anal_copy_[i]) Copy(det_.anal[i], 11, jrn_anal_[i]);
    }
  }
}

// ---------------------------------------------------------------------------
// Validation

void JournalImport::message(const char* report_text, const char* log_text) {
  char line_no[16];
  std::snprintf(line_no, sizeof line_no, "%-5d", lines_read_);
  if (report_on_) fw::printfld("error_line", "line_no", line_no, "line_errors", report_text, nullptr);
  if (silent_run_) {
    char text[320];
    std::snprintf(text, sizeof text, "line: %-5.5s %s\n", line_no,
                  log_text != nullptr ? log_text : report_text);
    silent_write(text);
  }
}

bool JournalImport::validate_line() {
  if (line_type_ == 'H') return validate_header();
  if (line_type_ == 'D') return validate_detail();
  char text[64];
  std::snprintf(text, sizeof text, "record type: %-1.1s invalid", &line_type_);
  message(text, nullptr);
  return false;
}

bool JournalImport::validate_header() {
  bool valid = true;
  char text[160], log[160];
  // Whether the number is on file already is checked as the journal is
  // registered (start_journal).
  const std::string number = Trim(hdr_.number);
  if (std::strcmp(hdr_.action, "STD") == 0 && !number.empty() && number[0] != 'T') {
    std::snprintf(log, sizeof log, "journal number (%-10.10s) must start with 'T' if action 'STD'",
                  hdr_.number);
    message("journal number must start with 'T' when action is 'STD'", log);
    valid = false;
  }
  if (eff_from_form_) std::snprintf(hdr_.date, sizeof hdr_.date, "%.8s", effective_date_);
  if (fw::datchk(hdr_.date) < 0) {
    std::snprintf(text, sizeof text, "date: %-8.8s invalid", hdr_.date);
    message(text, nullptr);
    valid = false;
  }
  if (!Blank(hdr_.hold) && std::strcmp(hdr_.hold, "H") != 0) {
    std::snprintf(text, sizeof text, "hold indicator: %-1.1s invalid", hdr_.hold);
    message(text, nullptr);
    valid = false;
  }
  const std::string action = Trim(hdr_.action);
  const bool with_action = action == "STD" || action == "REC" || action == "REV";
  if (!action.empty() && !with_action) {
    std::snprintf(text, sizeof text, "action indicator: %-3.3s invalid", hdr_.action);
    message(text, nullptr);
    valid = false;
  }
  if (!Blank(hdr_.period)) {
    if (with_action) {
      std::snprintf(text, sizeof text,
                    "period: %-2.2s - must be blank if action indicator is STD/REC/REV",
                    hdr_.period);
      message(text, nullptr);
      valid = false;
    } else {
      double period = 0;
      const std::string p = Trim(hdr_.period);
      if (fw::numchk(p.c_str(), &period, 0) != 0 || period < 1 || period > last_period_) {
        std::snprintf(text, sizeof text, "period: %-2.2s invalid", hdr_.period);
        message(text, nullptr);
        valid = false;
      }
    }
  }
  static const char* const kTypes[] = {"082", "083", "084"};
  for (int i = 0; i < 3; ++i) {
    if (anal_hdr_[i] && !nacode_check(kTypes[i], hdr_.anal[i], 0, 1)) {
      std::snprintf(text, sizeof text, "invalid header analysis %c", 'A' + i);
      message(text, nullptr);
      valid = false;
    }
  }
  return valid;
}

bool JournalImport::validate_detail() {
  bool valid = true;
  char text[200], log[200];
  code_valid_ = true;
  Copy(det_.code, sizeof det_.code, LeftTrim(det_.code).c_str());
  if (project_ && (!Blank(det_.project) || !Blank(det_.expense))) {
    char period[8];
    std::snprintf(period, sizeof period, "%-2.2s%-2.2s", nl_year_,
                  Blank(jrn_hdr_.period) ? nl_period_ : jrn_hdr_.period);
    char output[64] = {};
    const int result = pr_validate_entry(Trim(det_.project).c_str(), Trim(det_.expense).c_str(),
                                         output, 1, 0, period, jrn_hdr_.date);
    if (result < 0) {
      // A line the project rules refuse cannot be posted to its project.
      std::snprintf(text, sizeof text, "project code: %-s / exp/rev code: %-s refused (%d)",
                    Trim(det_.project).c_str(), Trim(det_.expense).c_str(), result);
      message(text, nullptr);
      valid = false;
    } else if (result > 0 && !Blank(output)) {
      Copy(det_.code, sizeof det_.code, Trim(output).c_str());
    }
  }
  if (valid) {
    // A short code stands for the posting code at offset 40 of its row.
    nl_valid_ctx* ctx = nl_context();
    if (ctx->code_handle >= 0 && !Blank(det_.code) &&
        Trim(det_.code).size() <= static_cast<size_t>(kShortCodeWidth)) {
      const std::vector<std::string>& rows = nl_short_code_rows(ctx, det_.code);
      if (!rows.empty()) {
        char code[17];
        std::snprintf(code, sizeof code, "%.16s", rows.front().data() + 40);
        Copy(det_.code, sizeof det_.code, Trim(code).c_str());
      }
    } else if (ctx->code_handle >= 0 && !Blank(det_.code)) {
      // A code longer than a short code: the row after it, as it stands.
      char key[kKeyRoom];
      Copy(key, sizeof key, det_.code);
      std::vector<char> row(340, '\0');
      if (fw::dbi_read(ctx->code_handle, fw::kReadDirect, key, 1, 0, row.data(), 340) ||
          fw::dbi_read(ctx->code_handle, fw::kReadNext, key, 1, 0, row.data(), 340)) {
        char first[11];
        std::snprintf(first, sizeof first, "%-10.10s", det_.code);
        if (std::strncmp(row.data(), first, 10) == 0) {
          char code[17];
          std::snprintf(code, sizeof code, "%.16s", row.data() + 40);
          Copy(det_.code, sizeof det_.code, Trim(code).c_str());
        }
      }
    }
    const int result = nl_code_validate(det_.code, nullptr, ctx,
                                        project_ && !Blank(det_.project) ? det_.project : nullptr);
    if (result != kNlValid) {
      std::snprintf(text, sizeof text,
                    "G/L code: %-16.16s - invalid (err %d); NLJDEFAULT (%-s) used", det_.code,
                    result, Trim(default_code_).c_str());
      std::snprintf(log, sizeof log, "G/L code: %-16.16s invalid; NLJDEFAULT (%-16.16s) will be used",
                    det_.code, default_code_);
      message(text, log);
      code_valid_ = false;
    }
  }
  double value = 0;
  const std::string v = Trim(LeftTrim(det_.value).c_str());
  if (!long_amount_.empty()) {
    message(long_amount_.c_str(), nullptr);
    valid = false;
  } else if (v.empty() || fw::numchk(v.c_str(), &value, 2) != 0) {
    std::snprintf(text, sizeof text, "value: %-20.20s invalid", det_.value);
    message(text, nullptr);
    valid = false;
  }
  if (!Blank(det_.vat)) {
    char key[kKeyRoom];
    std::snprintf(key, sizeof key, "%-3.3s", det_.vat);
    std::vector<char> row(258, '\0');
    if (cevat_ < 0 || !fw::dbi_read(cevat_, fw::kReadDirect, key, 1, 0, row.data(), 258)) {
      std::snprintf(text, sizeof text, "vat code: %-3.3s not on file", det_.vat);
      message(text, nullptr);
      valid = false;
    }
  }
  if (in_progress_ && slot_no_ >= slots_.first + slots_.per_page &&
      page_no_ >= kNljrnMaxPage) {
    message("Page limit of 999 exceeded for journal", nullptr);
    valid = false;
  }
  static const char* const kTypes[] = {"082", "083", "084"};
  for (int i = 0; i < 3; ++i) {
    if (anal_det_[i] && !nacode_check(kTypes[i], det_.anal[i], 0, 1)) {
      std::snprintf(text, sizeof text, "invalid detail analysis %c", 'A' + i);
      message(text, nullptr);
      valid = false;
    }
  }
  return valid;
}

// ---------------------------------------------------------------------------
// Building the journal

void JournalImport::dispatch() {
  if (!validate_line()) {
    reject(line_type_ == 'H');
    return;
  }
  if (line_type_ == 'H') {
    if (in_progress_) finish_journal();
    start_journal();
    return;
  }
  if (!in_progress_) return;  // details before any header are passed over
  if (slot_no_ >= slots_.first + slots_.per_page) {
    if (!write_page()) {
      abandon_message("journal page cannot be written", nullptr);
      return;
    }
    ++page_no_;
    start_page();
    clear_lines();
  }
  if (!add_line()) abandon_message("error retrieving exchange rate", nullptr);
}

void JournalImport::abandon_message(const char* report_text, const char* log_text) {
  message(report_text, log_text);
  reject(false);
}

void JournalImport::reject(bool header) {
  if (header && in_progress_) finish_journal();
  if (in_progress_ && !header) {
    // Everything the journal wrote (pages, analysis and project rows, its
    // number) is taken back with its savepoint.
    document_abort();
    created_ -= journal_created_;
    journal_created_ = 0;
    delete_text_rows();
  }
  message("- journal abandoned", nullptr);
  // Every abandoned journal counts an error, also one abandoned for a failed
  // rate lookup or journal numbering: the run's totals and exit status say so.
  ++errors_;
  progress();
  in_progress_ = false;
  skip_to_header(file_);
}

void JournalImport::init_header() {
  std::fill(page_.begin(), page_.end(), '\0');
  std::memset(projects_, 0, sizeof projects_);
  std::memset(expenses_, 0, sizeof expenses_);
  const NlJournalLayout& m = nl_journal_layout(false);
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  Copy(page_.data() + kJrStatus, 2, " ");
  Copy(page_.data() + kJrAction, 4, "   ");
  Copy(page_.data() + kJrExpiry, 10, "        ");
  Copy(page_.data() + m.posting_date, 10, fw::Getsysdate());
  Copy(page_.data() + m.year_ind, 4, next_year_ ? "N" : "");
  Copy(page_.data() + m.new_group, 2, "N");
  clear_lines();
}

void JournalImport::clear_lines() {
  const NlJournalLayout& m = nl_journal_layout(false);
  for (int s = 0; s < kNljrnMemSlots; ++s) {
    // Each blank text and its NUL, as Copy would put them (the bytes after
    // the NUL stay as they are), copied whole.
    static constexpr char kBlankCode[] = "                ";
    static constexpr char kBlankVat[] = " ";
    static constexpr char kBlankDesc[] = "                    ";
    static_assert(sizeof kBlankCode <= 18 && sizeof kBlankVat <= 4 && sizeof kBlankDesc <= 22);
    std::memcpy(slot_text(m.nl_code, 18, s), kBlankCode, sizeof kBlankCode);
    std::memcpy(slot_text(m.vat_code, 4, s), kBlankVat, sizeof kBlankVat);
    std::memcpy(slot_text(m.line_desc, 22, s), kBlankDesc, sizeof kBlankDesc);
    PutDouble(page_.data(), m.base_amount + 8 * s, 0);
    PutDouble(page_.data(), m.vat_amount + 8 * s, 0);
    PutDouble(page_.data(), m.trans_amount + 8 * s, 0);
    PutDouble(page_.data(), m.rep_amount + 8 * s, 0);
    PutDouble(page_.data(), m.rate + 8 * s, 1.0);
    for (int offset : {m.rept_curr, m.curr_code, m.curr_type}) std::memset(slot_text(offset, 4, s), 0, 4);
    for (int offset : {m.rate_status, m.further_flag, m.rate_op, m.rate_kind}) {
      std::memset(slot_text(offset, 2, s), 0, 2);
    }
    projects_[s][0] = expenses_[s][0] = '\0';
    flags_[s][0] = '\0';
  }
  const int gorv = fx_x_offset(kNljrnTable, "gorv");
  if (gorv >= 0) std::memset(x_.data() + gorv, 0, 2 * kNljrnMemSlots);
  slot_no_ = slots_.first;
  page_lines_ = 0;
}

bool JournalImport::journal_on_file(const std::string& number) {
  if (jrn_reg_exists(number.c_str(), reg_) != 0) return true;
  char key[kJrKeyLength + 1];
  nljrn_page_key(number.c_str(), 0, key);
  std::vector<char> page(kNljrnRowLength);
  char wide[kKeyRoom];
  Copy(wide, sizeof wide, key);
  nljrn_sql_read(jrn_, wide, 0, page.data());
  if (*fw::Geterrcode() >= 0) return true;
  Copy(wide, sizeof wide, key);
  nljrn_sql_read_next(jrn_, wide, 0, page.data());
  const bool found = *fw::Geterrcode() >= 0 && std::strncmp(page.data(), key, 10) == 0;
  *fw::Geterrcode() = 0;
  return found;
}

bool JournalImport::lock_journal(const std::string& number, bool wait) {
  return fw::dbi_lock_name(("nljrn " + number).c_str(), wait) >= 0;
}

void JournalImport::start_journal() {
  const std::string given = Trim(hdr_.number);
  // A number another run holds is waited for only once this run's commit
  // group has let go of the numbers it holds: two runs taking the same
  // journals in opposite orders would otherwise wait for each other.
  bool held = false;
  if (!given.empty() && group_open_) {
    held = lock_journal(given, false);
    if (!held) commit_group();
  }
  document_begin();
  // The check that a given number is new and the journal's registration
  // are one step for every run: the number is held from here to the
  // commit, and another run registering or posting it waits.
  if (!given.empty()) {
    if (!held && !lock_journal(given)) database_failure("database_busy");
    if (journal_on_file(given)) {
      document_abort();
      char log[160];
      std::snprintf(log, sizeof log, "journal number (%-10.10s) already on file", hdr_.number);
      message("journal number already on file", log);
      reject(false);
      return;
    }
  }
  jrn_hdr_ = hdr_;
  for (int i = 0; i < 3; ++i) Copy(jrn_anal_[i], 11, hdr_.anal[i]);
  init_header();
  debit_ = credit_ = 0;
  page_no_ = 0;
  total_lines_ = 0;
  journal_created_ = 0;
  hold_ = false;
  if (!start_page()) {
    document_abort();
    abandon_message("auto-generation of next journal no. failed -journal abandoned", nullptr);
    return;
  }
  in_progress_ = true;
}

bool JournalImport::start_page() {
  char key[kJrKeyLength + 1];
  if (page_no_ == 0) {
    const std::string given = Trim(jrn_hdr_.number);
    char text[96];
    if (!given.empty()) {
      std::snprintf(jno_, sizeof jno_, "%-10.10s", given.c_str());
      if (report_on_) fw::printfld("journal", "jrn_no", jno_, "jrn_msg", " ", nullptr);
      std::snprintf(text, sizeof text, "journal: %-10.10s\n", jno_);
      silent_write(text);
    } else {
      char number[16] = {};
      const bool standard = std::strcmp(jrn_hdr_.action, "STD") == 0;
      bool found = false;
      // A standard journal's number is "T" and the number issued; one
      // already on file in that form takes the next number.
      for (int tries = 0; tries < 100 && !found; ++tries) {
        if (!nl_next_journal(number, jrn_, 0)) break;
        char candidate[16];
        std::snprintf(candidate, sizeof candidate, standard ? "T%.9s" : "%.10s", number);
        std::snprintf(jno_, sizeof jno_, "%-10.10s", candidate);
        if (!standard) {
          found = true;
          break;
        }
        char probe[kKeyRoom];
        nljrn_page_key(jno_, 0, probe);
        std::vector<char> page(kNljrnRowLength);
        nljrn_sql_read(jrn_, probe, 0, page.data());
        found = *fw::Geterrcode() < 0 && !jrn_reg_exists(jno_, reg_);
      }
      if (!found) return false;
      char msg[64];
      std::snprintf(msg, sizeof msg, " - auto-generated for line %-3d", lines_read_);
      if (report_on_) fw::printfld("journal", "jrn_no", jno_, "jrn_msg", msg, nullptr);
      std::snprintf(text, sizeof text, "journal: %-10.10s auto-generated for line %-3d\n", jno_,
                    lines_read_);
      silent_write(text);
    }
  }
  nljrn_page_key(jno_, page_no_, key);
  std::memset(page_.data() + kJrKey, 0, kJrKeyLength + 1);
  std::memcpy(page_.data() + kJrKey, key, kJrKeyLength);
  const NlJournalLayout& m = nl_journal_layout(false);
  std::snprintf(page_.data() + kJrDate, 10, "%.9s", jrn_hdr_.date);
  Copy(page_.data() + m.posting_date, 10, jrn_hdr_.date);
  std::snprintf(page_.data() + kJrPeriod, 4, "%.2s", jrn_hdr_.period);
  std::snprintf(page_.data() + kJrDesc, 22, "%.20s", jrn_hdr_.desc);
  Copy(page_.data() + kJrStatus, 2, hold_ || jrn_hdr_.hold[0] == 'H' ? "H" : " ");
  Copy(page_.data() + kJrAction, 4, Blank(jrn_hdr_.action) ? "   " : jrn_hdr_.action);
  Copy(page_.data() + m.new_group, 2, group_);
  std::memcpy(page_.data() + m.further_no, &jrn_type_, 4);
  for (int i = 0; i < 3; ++i) Copy(page_.data() + m.references + 12 * i, 12, jrn_hdr_.anal[i]);
  Copy(page_.data() + m.year_ind, 4, next_year_ ? "N" : "");
  if (page_no_ == 0 && text_on_) {
    char text_key[kCegtextKeyLength + 1];
    std::snprintf(text_key, sizeof text_key, "%-6.6s%-40.40s", kTextType, key);
    write_text_row(text_key, jrn_hdr_.text);
  }
  if (jrn_hdr_.hold[0] == 'H') hold_ = true;
  return true;
}

bool JournalImport::add_line() {
  const NlJournalLayout& m = nl_journal_layout(false);
  const int s = slot_no_;
  Copy(slot_text(m.vat_code, 4, s), 4, det_.vat);
  Copy(slot_text(m.line_desc, 22, s), 22, det_.desc);
  if (gorv_on_) {
    Copy(flags_[s], 2, det_.flag);
    const int gorv = fx_x_offset(kNljrnTable, "gorv");
    if (gorv >= 0) Copy(x_.data() + gorv + 2 * s, 2, det_.flag);
  }
  char code[kNlCodeBufferSize];
  if (code_valid_) {
    Copy(code, sizeof code, det_.code);
  } else {
    Copy(code, sizeof code, Trim(default_code_).c_str());
    Copy(page_.data() + kJrStatus, 2, "H");
    hold_ = true;
  }
  std::snprintf(slot_text(m.nl_code, 18, s), 18, "%-16.16s", code);

  // The currency of the line's account.
  std::vector<char> account(kNlMastRowLength, '\0');
  char rept[4] = {};
  nl_valid_ctx* ctx = nl_context();
  if (ctx->mast_handle >= 0) {
    if (nl_mast_read(ctx, code, account.data())) {
      std::snprintf(rept, sizeof rept, "%-3.3s", account.data() + kNlmastCcFieldOffset);
      if (Blank(rept)) rept[0] = '\0';
    }
  }
  Copy(slot_text(m.rept_curr, 4, s), 4, rept);

  double value = 0;
  fw::numchk(Trim(LeftTrim(det_.value).c_str()).c_str(), &value, 2);
  value = fw::veskround(value, 2, 0);
  PutDouble(page_.data(), m.base_amount + 8 * s, value);
  if (value > 0) {
    debit_ = fw::veskround(debit_ + value, 2, 0);
  } else {
    credit_ = fw::veskround(credit_ - value, 2, 0);
  }
  PutDouble(page_.data(), m.trans_amount + 8 * s, value);
  Copy(slot_text(m.curr_code, 4, s), 4, base_curr_);
  Copy(slot_text(m.curr_type, 4, s), 4, curr_type_);
  const char fixed[2] = {fix_ind_[0], '\0'};
  Copy(slot_text(m.rate_status, 2, s), 2, fixed);
  const char reval[2] = {reval_[0], '\0'};
  Copy(slot_text(m.rate_kind, 2, s), 2, reval);
  const char basis[2] = {curr_type_rate_basis(curr_type_)[0], '\0'};
  Copy(slot_text(m.further_flag, 2, s), 2, basis);

  const int line = slots_.line(page_no_, s);
  if (!Blank(det_.anal[0]) || !Blank(det_.anal[1]) || !Blank(det_.anal[2])) {
    char row[kAnalRowLength] = {};
    char key[kJrKeyLength + 1];
    nljrn_page_key(jno_, page_no_, key);
    std::snprintf(row, 26, "%-14.14s%10d", key, line);
    for (int i = 0; i < 3; ++i) Copy(row + 25 + 11 * i, 11, det_.anal[i]);
    if (anal_ < 0 || !fw::dbi_write(anal_, row, kAnalRowLength)) {
      if (*fw::Geterrcode() == fw::kStatusTableLocked) database_failure("database_busy");
    }
  }

  Copy(slot_text(m.rate_op, 2, s), 2, base_rec_.op);
  char year[3];
  std::snprintf(year, sizeof year, "%.2s", nl_year_);
  const int found = cur_rate_lookup(base_curr_, year, rept, curr_type_, nl_period_,
                                    page_.data() + m.posting_date, "");
  if (found == -1) return false;
  double converted = value;
  if (found == 0 || found == -2) {
    const cur_rate_rec* rate = cur_rate_last();
    converted = rate->op[0] == '*' ? value / rate->rate : value * rate->rate;
  }
  PutDouble(page_.data(), m.rep_amount + 8 * s, converted);
  PutDouble(page_.data(), m.rate + 8 * s, 1.0);
  if (project_) {
    Copy(projects_[s], 21, Trim(det_.project).c_str());
    Copy(expenses_[s], 21, Trim(det_.expense).c_str());
  }
  if (text_on_) {
    bool any = false;
    for (const auto& text : det_.text) any = any || !Blank(text);
    if (any) {
      char page_key[kJrKeyLength + 1];
      nljrn_page_key(jno_, page_no_, page_key);
      char text_key[kCegtextKeyLength + 1];
      std::snprintf(text_key, sizeof text_key, "%-6.6s%-10.10s%-10.10s%4d%-16.16s", kTextType,
                    jno_, page_key + 10, line, "");
      write_text_row(text_key, det_.text);
    }
  }
  ++page_lines_;
  ++total_lines_;
  ++slot_no_;
  return true;
}

bool JournalImport::write_page(bool last) {
  std::snprintf(page_.data() + kJrTotalLines, 4, "%3d", page_lines_);
  if (hold_) Copy(page_.data() + kJrStatus, 2, "H");
  // A journal of one page is written whole at once: its header's line count
  // and totals go with it instead of being written again afterwards.
  const bool whole = last && page_no_ == 0;
  std::vector<char>& written = whole_page_;
  if (whole) {
    written = page_;
    header_totals(written.data());
  }
  nljrn_sql_writex(jrn_, whole ? written.data() : page_.data(), x_.data());
  const int status = *fw::Geterrcode();
  if (status == fw::kStatusTableLocked) database_failure("database_busy");
  if (status < 0) return false;
  written_whole_ = whole;
  row_written();
  if (project_ && prjx_ >= 0) {
    bool any = false;
    std::vector<char> row(kPrjxRowLength, '\0');
    nljrn_page_key(jno_, page_no_, row.data());
    for (int s = 0; s < kNljrnMemSlots; ++s) {
      Copy(row.data() + kPrjxProjectOffset + kPrjxCodeSize * s, kPrjxCodeSize, projects_[s]);
      Copy(row.data() + kPrjxExpenseOffset + kPrjxCodeSize * s, kPrjxCodeSize, expenses_[s]);
      any = any || projects_[s][0] != '\0' || expenses_[s][0] != '\0';
    }
    if (any && !fw::dbi_write(prjx_, row.data(), kPrjxRowLength)) return false;
  }
  if (gorv_ >= 0) {
    std::vector<char> row(kGorvRowLength, '\0');
    nljrn_page_key(jno_, page_no_, row.data());
    for (int s = 0; s < kNljrnMemSlots; ++s) Copy(row.data() + 16 + 2 * s, 2, flags_[s]);
    if (!fw::dbi_write(gorv_, row.data(), kGorvRowLength)) return false;
  }
  created_ += page_lines_;
  journal_created_ += page_lines_;
  progress();
  return true;
}

void JournalImport::hold_pages() {
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kKeyRoom];
  nljrn_page_key(jno_, 0, key);
  nljrn_sql_readx(jrn_, key, 1, page.data(), x.data());
  while (*fw::Geterrcode() >= 0 && std::strncmp(page.data(), jno_, 10) == 0) {
    Copy(page.data() + kJrStatus, 2, "H");
    nljrn_sql_rewritex(jrn_, page.data(), x.data());
    Copy(key, sizeof key, std::string(page.data(), kJrKeyLength).c_str());
    nljrn_sql_readx_next(jrn_, key, 1, page.data(), x.data());
  }
}

void JournalImport::write_text_row(const char* key, const char (*lines)[61]) {
  if (text_ < 0) return;
  std::vector<char> row(kCegtextRowLength, '\0');
  std::memcpy(row.data(), key, kCegtextKeyLength);
  for (int i = 0; i < 5; ++i) {
    Copy(row.data() + kTextLineOffset + kTextLineSize * i, kTextLineSize, lines[i]);
  }
  if (!fw::dbi_write(text_, row.data(), kCegtextRowLength) &&
      *fw::Geterrcode() == fw::kStatusTableLocked) {
    database_failure("database_busy");
  }
}

// The text rows of the journal in progress, when it is abandoned.
void JournalImport::delete_text_rows() {
  if (text_ < 0 || jno_[0] == '\0') return;
  char prefix[kCegtextKeyLength + 1];
  std::snprintf(prefix, sizeof prefix, "%-6.6s%-10.10s", kTextType, jno_);
  char key[kKeyRoom];
  Copy(key, sizeof key, prefix);
  std::vector<char> row(kCegtextRowLength);
  bool found = fw::dbi_read(text_, fw::kReadDirect, key, 1, 1, row.data(), kCegtextRowLength) ||
               fw::dbi_read(text_, fw::kReadNext, key, 1, 1, row.data(), kCegtextRowLength);
  while (found && std::strncmp(row.data(), prefix, 16) == 0) {
    fw::dbi_erase(text_);
    found = fw::dbi_read(text_, fw::kReadNext, key, 1, 1, row.data(), kCegtextRowLength);
  }
  fw::dbi_unlock(text_);
}

void JournalImport::add_sec_tables() {
  for (const char* table : kSecTables) fw::AddSecTables(table, 85, -1, 0);
}

void JournalImport::del_sec_tables() { fw::DeleteSecTables(); }

void JournalImport::update_header() {
  std::vector<char> page(kNljrnRowLength);
  char key[kKeyRoom];
  nljrn_page_key(jno_, 0, key);
  nljrn_sql_readx(jrn_, key, 1, page.data(), x_.data());
  if (*fw::Geterrcode() < 0) {
    hold_ = true;
    char text[160];
    std::snprintf(text, sizeof text, "cannot update journal header record: %-16.16s\n", key);
    silent_write(text);
    if (!silent_run_) fw::poplist((std::string("cannot update journal record : ") + key).c_str(),
                                  nullptr);
    if (report_on_) {
      std::snprintf(text, sizeof text, "error: journal record %-10.10s header not updated%s", jno_,
                    post_on_ ? " : journal will not be posted to G/L" : "");
      fw::printfld("error_line2", "error_text2", text, nullptr);
    }
    return;
  }
  header_totals(page.data());
  nljrn_sql_rewritex(jrn_, page.data(), x_.data());
  if (*fw::Geterrcode() < 0) hold_ = true;
}

// The journal's line count and totals (and its hold) on its page 0.
void JournalImport::header_totals(char* page) {
  std::snprintf(page + kJrLineCount, 6, "%3d", total_lines_);
  PutDouble(page, kJrDebitTotal, debit_);
  PutDouble(page, kJrCreditTotal, credit_);
  if (hold_) Copy(page + kJrStatus, 2, "H");
}

void JournalImport::finish_journal() {
  in_progress_ = false;
  if (hold_) hold_pages();
  // An unattended journal of one page to be posted, with no project or line
  // flag rows after its page: on PostgreSQL the page is sent ahead with its
  // queue row, and the two are answered together. A refused page fails the
  // queue row's insert too, and is then told by its own status, before
  // anything else of the journal is done, as if it had been refused at once.
  const bool ahead = silent_run_ && page_no_ == 0 && post_on_ && queue_ && !hold_ && !project_ &&
                     gorv_ < 0 && totals_balance();
  bool written;
  if (ahead) {
    fw::dbi_defer_writes(jrn_, 1);
    written = write_page(true);
    fw::dbi_defer_writes(jrn_, 0);
    if (written) {
      queue_->add(Trim(jno_));
      const int status = fw::dbi_sync();
      if (status == fw::kStatusTableLocked) database_failure("database_busy");
      written = status >= 0;
    }
  } else {
    written = write_page(true);
  }
  if (!written) {
    document_abort();
    created_ -= journal_created_;
    message("journal page cannot be written", nullptr);
    message("- journal abandoned", nullptr);
    ++errors_;
    return;
  }
  if (!written_whole_) update_header();
  if (report_on_ || silent_run_) print_journal();
  if (!nl_journal_register(jno_, reg_, 'U') &&
      *fw::Geterrcode() == fw::kStatusTableLocked) {
    database_failure("database_busy");
  }
  // Staging rows are marked with their journal, so that the two are kept
  // or lost together.
  if (ascii_type_[0] == 'S') mark_staged();
  const bool balanced = check_balance();
  // A journal to be posted is queued with its pages, in one transaction:
  // whatever ends the run before its posting commits, the next run with
  // post posts it.
  const bool to_post = balanced && post_on_ && !hold_;
  if (to_post && queue_ && !ahead) queue_->add(Trim(jno_));
  document_commit();
  if (to_post) post_journal();
}

// ---------------------------------------------------------------------------
// Report and posting

void JournalImport::print_journal() {
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kKeyRoom];
  nljrn_page_key(jno_, 0, key);
  // A journal written whole is its one page, as this run wrote it (its new
  // number is held: no other page of it can be there).
  const bool whole = written_whole_;
  if (whole) {
    page = whole_page_;
  } else {
    nljrn_sql_readx(jrn_, key, 0, page.data(), x.data());
    if (*fw::Geterrcode() < 0) return;
  }
  const double debit = GetDouble(page.data(), kJrDebitTotal);
  const double credit = GetDouble(page.data(), kJrCreditTotal);
  char dr[32], cr[32], bal[32];
  std::snprintf(dr, sizeof dr, "%11.2f", debit);
  std::snprintf(cr, sizeof cr, "%11.2f", credit);
  std::snprintf(bal, sizeof bal, "%11.2f", debit - credit);
  const NlJournalLayout& m = nl_journal_layout(false);
  const char* p = page.data();
  const std::string status(p + kJrStatus, strnlen(p + kJrStatus, 1));
  const std::string lines(p + kJrLineCount, strnlen(p + kJrLineCount, 5));
  const std::string group(p + m.new_group, strnlen(p + m.new_group, 1));
  if (silent_run_) {
    char text[200];
    std::snprintf(text, sizeof text, "journal no: %-10.10s journal date: %-8.8s\n", p,
                  p + kJrDate);
    silent_write(text);
    std::snprintf(text, sizeof text, "journal status: %-1.1s total lines: %-3.3s\n",
                  status.c_str(), lines.c_str());
    silent_write(text);
    std::snprintf(text, sizeof text, "journal description: %-20.20s journal action: %-3.3s\n",
                  p + kJrDesc, p + kJrAction);
    silent_write(text);
    std::snprintf(text, sizeof text, "debits: %-11.11s credits: %-11.11s\n", dr, cr);
    silent_write(text);
    std::snprintf(text, sizeof text, "balance: %-11.11s\n", bal);
    silent_write(text);
    std::snprintf(text, sizeof text, "journal period: %2.2s journal group: %-1.1s\n",
                  p + kJrPeriod, group.c_str());
    silent_write(text);
  } else if (report_on_) {
    fw::printfld("journal_header", "journal_no", std::string(p, 10).c_str(), "journal_date",
                 p + kJrDate, "journal_status", status.c_str(), "total_lines", lines.c_str(),
                 "journal_desc", p + kJrDesc, "debit_total", dr, "journal_action", p + kJrAction,
                 "credit_total", cr, "journal_period", p + kJrPeriod, "journal_group",
                 group.c_str(), "balance_total", bal, nullptr);
  }
  if (verbose_[0] != 'Y') return;
  if (silent_run_) {
    silent_write("Posting Code\t Rep Cu  typ   Trans Amt    Base Amt    Rept Amt VAT Descript.\n");
  } else if (report_on_) {
    fw::printfld("detail_head", nullptr);
  }
  const int first = slots_.first;
  const int last = first + slots_.per_page;
  for (;;) {
    for (int s = first; s < last; ++s) {
      const char* code = page.data() + m.nl_code + 18 * s;
      if (Blank(code)) continue;
      char trans[32], amount[32], rep[32];
      std::snprintf(trans, sizeof trans, "%11.2f", GetDouble(p, m.rep_amount + 8 * s));
      std::snprintf(amount, sizeof amount, "%11.2f", GetDouble(p, m.base_amount + 8 * s));
      std::snprintf(rep, sizeof rep, "%11.2f", GetDouble(p, m.trans_amount + 8 * s));
      const char* rept = p + m.rept_curr + 4 * s;
      const char* curr = p + m.curr_code + 4 * s;
      const char* type = p + m.curr_type + 4 * s;
      const char* vat = p + m.vat_code + 4 * s;
      const char* desc = p + m.line_desc + 22 * s;
      if (silent_run_) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%-16.16s %-3.3s %-3.3s %-3.3s %-11.11s %-11.11s %-11.11s %-3.3s %-10.10s\n",
                      code, rept, curr, type, trans, amount, rep, vat, desc);
        silent_write(text);
      } else {
        fw::printfld("detail_line", "nominal_code", code, "reporting_currency", rept, "currency",
                     curr, "type", type, "transaction", trans, "amount", amount, "reporting", rep,
                     "vatcode", vat, "descript", desc, nullptr);
      }
    }
    if (whole) break;
    Copy(key, sizeof key, std::string(p, kJrKeyLength).c_str());
    nljrn_sql_readx_next(jrn_, key, 0, page.data(), x.data());
    if (*fw::Geterrcode() < 0 || std::strncmp(page.data(), jno_, 10) != 0) break;
  }
}

// Whether the journal's totals balance and neither is zero (check_balance,
// without its messages).
bool JournalImport::totals_balance() const {
  const double debit = fw::veskround(debit_, 2, 0);
  const double credit = fw::veskround(credit_, 2, 0);
  return std::fabs(debit - credit) < 0.005 && debit != 0 && credit != 0;
}

bool JournalImport::check_balance() {
  const double debit = fw::veskround(debit_, 2, 0);
  const double credit = fw::veskround(credit_, 2, 0);
  char text[160];
  if (std::fabs(debit - credit) < 0.005) {
    if (debit != 0 && credit != 0) return true;
    const char* what = debit == 0 && credit == 0 ? "total credits & total debits are zero"
                       : debit != 0              ? "total credits are zero"
                                                 : "total debits are zero";
    if (report_on_) fw::printfld("error_line2", "error_text2", what, nullptr);
    std::snprintf(text, sizeof text, "total debits (%2.2f) &/or total credits (%2.2f) are zero\n",
                  debit_, credit_);
    silent_write(text);
    return false;
  }
  std::snprintf(text, sizeof text, "total debits (%2.2f) not equal to total credits (%2.2f)",
                debit_, credit_);
  if (report_on_) fw::printfld("error_line2", "error_text2", text, nullptr);
  silent_write((std::string(text) + "\n").c_str());
  return false;
}

void JournalImport::post_journal() {
  // The journal is committed (registered as unposted) before it is posted.
  commit_group();
  // The row-security tables stay out of the way of the posting.
  del_sec_tables();
  posted_elsewhere_ = false;
  const bool posted = post_steps();
  add_sec_tables();
  char text[96];
  if (posted && posted_elsewhere_) {
    if (report_on_) {
      fw::printfld("journal", "jrn_no", jno_, "jrn_msg", "posted by another run", nullptr);
    }
    std::snprintf(text, sizeof text, "journal no: %-10.10s posted by another run\n", jno_);
  } else if (posted) {
    posted_ = posted_ < 0 ? 1 : posted_ + 1;
    if (report_on_) {
      fw::printfld("journal", "jrn_no", jno_, "jrn_msg", "successfully posted to NL", nullptr);
    }
    std::snprintf(text, sizeof text, "journal no: %-10.10s successfully posted to NL\n", jno_);
  } else {
    if (report_on_) fw::printfld("journal", "jrn_no", jno_, "jrn_msg", "error posting to NL", nullptr);
    std::snprintf(text, sizeof text, "error posting journal no: %-10.10s to NL\n", jno_);
    ++left_unposted_;
  }
  // The posting is committed (or rolled back): its line is written now.
  silent_write(text);
  silent_flush();
}

void JournalImport::post_earlier_journals() {
  if (!queue_) return;
  for (const std::string& number : queue_->list()) {
    char key[kKeyRoom];
    Copy(key, sizeof key, number.c_str());
    // Unposted: its pages are still in the journal table (posting removes
    // them) and the register does not say posted (it holds "U" only with
    // NLSEQJRN).
    std::vector<char> reg(kNljregRowLength, '\0');
    const bool posted =
        reg_ >= 0 && fw::dbi_read(reg_, fw::kReadDirect, key, 1, 0, reg.data(), kNljregRowLength) &&
        reg[kNljregStateOffset] == 'P';
    std::vector<char> page(kNljrnRowLength);
    nljrn_page_key(number.c_str(), 0, key);
    const bool pages = !posted && fw::dbi_read(jrn_, fw::kReadDirect, key, 1, 0, page.data(),
                                               kNljrnRowLength);
    *fw::Geterrcode() = 0;
    if (!pages) {
      // Posted, or no longer there to post: nothing is left to do.
      fw::dbi_beginx();
      queue_->remove(number);
      silent_flush();
      fw::dbi_commitx();
      continue;
    }
    // Blank-padded to its ten characters, as a journal read from a file:
    // the page reads compare the number over all ten.
    std::snprintf(jno_, sizeof jno_, "%-10.10s", number.c_str());
    const int before = left_unposted_;
    post_journal();
    if (posted_elsewhere_) continue;  // named so by post_journal
    char text[160];
    std::snprintf(text, sizeof text, "journal no: %-10.10s left unposted by an earlier run: %s",
                  number.c_str(), left_unposted_ == before ? "posted now" : "still not posted");
    silent_write((std::string(text) + "\n").c_str());
    silent_flush();
    run_log_message(text);
  }
  jno_[0] = '\0';
}

int JournalImport::error_table() {
  if (g_error_table >= 0) return g_error_table;
  std::string path;
  const int handle = nl_error_table_create(&path);
  if (handle < 0) return handle;
  fw::onclose(handle, &ForgetErrorTable, nullptr, 0);
  g_error_table = handle;
  return handle;
}

bool JournalImport::post_steps() {
  char year[3];
  std::snprintf(year, sizeof year, "%.2s", nl_year_);
  char number[16];
  std::snprintf(number, sizeof number, "%d", fw::uniqueno());
  // A file of its own for each journal, removed after its posting: a file
  // made anew and removed costs the file system less than one kept for the
  // run and cut back to nothing for every journal.
  const std::string post_path = std::string(work_dir_) + "nlp" + number + ".t";
  // The posting file's lines that go to the VAT register, filtered before
  // the posting: kept in memory for the journal (no file of them is read by
  // anything else).
  std::string vat_lines;
  bool vat_filtered = false;
  auto remove_files = [&] {
    posting_file_release(post_path.c_str());
    std::error_code ignored;
    std::filesystem::remove(fw::rmc(post_path.c_str()), ignored);
    // Gone: no longer among the files the run writes, which every input
    // file is checked against (a list that would grow by one a journal).
    fw::forget_run_output(post_path.c_str());
  };

  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  int log = fw::sysopen();
  if (log >= 0) {
    fw::useprint("sys_form", log);
    fw::printfld("syshead", "sysdate", fw::Getsysdate(), "systime", fw::Getsystime(),
                 "journal_no", jno_, nullptr);
    fw::endprint("sys_form");
    fw::sysclose(log);
  }
  auto run_log = [](const char* text) {
    int handle = fw::sysopen();
    if (handle < 0) return;
    fw::useprint("sys_form", handle);
    fw::printfld("errmess", "errline", text, nullptr);
    fw::endprint("sys_form");
    fw::sysclose(handle);
  };

  const int err = error_table();
  if (err < 0) {
    // The work table of the posting's errors cannot be made.
    post_failed_ = true;
    post_step_failed_log(jno_, PostStep::kNominal);
    return false;
  }

  // Everything the posting writes - ledger, VAT register, project
  // postings, audit copies and the register - is kept or lost together.
  if (fw::dbi_beginx() < 0) {
    post_failed_ = true;
    post_step_failed_log(jno_, PostStep::kNominal);
    return false;
  }
  int in_list = 0;
  FILE* file = nullptr;
  auto unregister = [&] {
    if (in_list) {
      conlist_registry(kConlistRemove, kConlistByName, nullptr, nullptr, post_path.c_str(),
                       nullptr);
    }
    in_list = 0;
  };
  // A step that fails rolls the journal's posting back; the step is named
  // on the run log and the run ends with exit status 1.
  auto fail = [&](PostStep step) {
    fw::dbi_abortx();
    unregister();
    remove_files();
    post_failed_ = true;
    post_step_failed_log(jno_, step);
    if (report_on_) fw::useprint("print_form", output_);
    return false;
  };
  // Held to the commit: another run posting or registering the journal
  // waits, and a journal it posted meanwhile is seen posted below.
  if (!lock_journal(Trim(jno_))) return fail(PostStep::kNominal);
  // Rows an earlier journal's committed posting left in the error table.
  if (nl_error_table_clear(err) < 0) return fail(PostStep::kNominal);
  char key[kKeyRoom];
  nljrn_page_key(jno_, 0, key);
  // The journal's pages, each read once with lock and held to the commit.
  pages_.keep_current = true;
  if (nl_journal_read_pages(jno_, jrn_, &pages_) <= 0) {
    std::vector<char> reg(kNljregRowLength, '\0');
    char number[kKeyRoom];
    Copy(number, sizeof number, Trim(jno_).c_str());
    if (reg_ >= 0 &&
        fw::dbi_read(reg_, fw::kReadDirect, number, 1, 0, reg.data(), kNljregRowLength) &&
        reg[kNljregStateOffset] == 'P') {
      // Another run posted it: nothing is left to do but its queue rows.
      if (queue_) queue_->remove(Trim(jno_));
      remove_files();
      silent_flush();
      if (fw::dbi_commitx() < 0) return fail(PostStep::kNominal);
      posted_elsewhere_ = true;
      if (report_on_) fw::useprint("print_form", output_);
      return true;
    }
    run_log(fw::fmsg("posting_abandoned", nullptr));
    return fail(PostStep::kNominal);
  }
  const NlJournalLayout& m = nl_journal_layout(false);
  // The first page's extension record as read before posting.
  x_ = pages_.pages[0].x;
  char page_date[12];
  std::snprintf(page_date, sizeof page_date, "%.9s", pages_.pages[0].page.data() + m.posting_date);
  // A one-page journal whose page the audit takes from memory and erases
  // in this transaction (no project, resource or inter-company step reads
  // it from the table, and it is no standing journal, which stays) is not
  // rewritten before it goes.
  const bool ie_due = ie_on_ && ie_journal_due(x_.data());
  pages_.erased_after = !project_ && !ie_due && jno_[0] != 'S';
  // Held in memory for the journal: the VAT filter, the posting and a
  // failed posting's listing read it from there.
  file = posting_file_hold(post_path.c_str());
  if (file == nullptr) return fail(PostStep::kPostingFile);
  // On the master database the posting file's lines are kept in a list.
  conlist_registry(kConlistFindOrCreate, kConlistByName, file, &post_list_, post_path.c_str(),
                   &in_list);
  const int project_flag = project_ ? -1 : 0;
  const int result =
      nl_journal_post_pages(&pages_, jno_, jrn_, file, common_dir_, 2, nl_period_, summary_, err,
                            page_date, project_flag, project_flag, page_date);
  if (result < 0) {
    std::fclose(file);
    if (result == -1) nl_error_report(err, 2, "N");
    return fail(PostStep::kPostingFile);
  }
  vat_filtered = posting_file_filter_text(post_path.c_str(), &vat_lines);
  // The run posts journal after journal: the routine's tables stay open.
  nl_post_keep_tables();
  const int posted = nl_post_file(post_path.c_str(), key);
  // The posting routine has done with the list, whatever its result.
  unregister();
  if (posted != 0) {
    char text[200];
    std::snprintf(text, sizeof text, "%.199s", fw::fmsg("system_error_jrn", key, nullptr));
    run_log(text);
    return fail(PostStep::kNominal);
  }
  if (project_) {
    if (!silent_run_) fw::poplist(fw::fmsg("pr_post_in_progress", nullptr), nullptr);
    if (nl_project_postings(jno_, work_dir_, nl_period_, year, jrn_, 0) == 0) {
      if (!silent_run_) fw::poplist(fw::fmsg("pr_posting_abandoned", nullptr), nullptr);
      run_log(fw::fmsg("pr_posting_abandoned", nullptr));
      return fail(PostStep::kProjects);
    }
    if (using_bm_pr()) {
      if (!silent_run_) fw::poplist(fw::fmsg("rl_post_in_progress", nullptr), nullptr);
      if (nl_res_postings(jno_, work_dir_, jrn_) == 0) {
        if (!silent_run_) fw::poplist(fw::fmsg("rl_posting_abandoned", nullptr), nullptr);
        run_log(fw::fmsg("rl_posting_abandoned", nullptr));
        return fail(PostStep::kResources);
      }
    }
  }
  if (ie_due && !ie_journal_write(key, jrn_)) {
    run_log(fw::fmsg("ie_update_error", jno_, nullptr));
    return fail(PostStep::kInterCompany);
  }
  if (vat_register_update_text(vat_filtered ? &vat_lines : nullptr, year, 0, cevat_, x_.data(),
                               vat_protocol_) < 0) {
    run_log(fw::fmsg("vat_register_failed", jno_, nullptr));
    return fail(PostStep::kVatRegister);
  }
  // The project, resource and inter-company steps read the pages through
  // the journal table's handle (the last one rewrites them): after them
  // the pages are read again for the audit.
  if (project_ || ie_due) pages_.current = -1;
  if (!audit_journal(!project_ && !ie_due)) return fail(PostStep::kAudit);
  kill_point("mid-posting");
  // Off the queue in the posting's own transaction. A journal this run
  // imported was new to the register and the journal table when it was
  // queued: no other run can have queued it, and its own row is removed by
  // its key.
  if (queue_) queue_->remove_own(Trim(jno_));
  silent_flush();
  if (fw::dbi_commitx() < 0) {
    remove_files();
    post_failed_ = true;
    post_step_failed_log(jno_, PostStep::kNominal);
    return false;
  }
  remove_files();
  if (report_on_) fw::useprint("print_form", output_);
  return true;
}

bool JournalImport::audit_journal(bool held) {
  std::vector<char> page(kNljrnRowLength);
  char key[kKeyRoom];
  nljrn_page_key(jno_, 0, key);
  auto not_added = [&](const char* page_key) {
    const char* text = fw::fmsg("journal_not_added", page_key, nullptr);
    if (!silent_run_) fw::poplist(text, nullptr);
    int log = fw::sysopen();
    if (log >= 0) {
      char line[100];
      std::snprintf(line, sizeof line, "%.98s", text);
      fw::useprint("sys_form", log);
      fw::printfld("errmess", "errline", line, nullptr);
      fw::endprint("sys_form");
      fw::sysclose(log);
    }
    silent_write((std::string(text) + "\n").c_str());
    return false;
  };
  const NlJournalLayout& m = nl_journal_layout(false);
  if (held) {
    // The pages as posted and rewritten, held with lock since they were
    // read: audited without being read again. The same walk as below.
    for (size_t i = 0; i < pages_.pages.size(); ++i) {
      NlJournalPage& page_held = pages_.pages[i];
      char* at = page_held.page.data();
      char page_key[kJrKeyLength + 1];
      std::snprintf(page_key, sizeof page_key, "%.14s", at);
      const int lines = std::atoi(at + kJrTotalLines);
      const bool interco = at[m.ic_flag] != '\0' && at[m.ic_flag] != ' ';
      const int index = static_cast<int>(i);
      const int flags = (i > 0 ? kAuditLaterPage : 0) |
                        (pages_.current == index ? kAuditPageHeld : 0) |
                        (audit_ahead_ ? kAuditSendAhead : 0);
      // The audit moves the handle: off the page it stood on.
      pages_.current = -1;
      if (nl_journal_audit(at, nl_dir_, jrn_, page_held.x.data(), flags) < 0) {
        return not_added(page_key);
      }
      if (!interco && lines < slots_.per_page) return true;
    }
    return true;
  }
  // A page locked by another program is waited for, a bounded time.
  nljrn_sql_readx(jrn_, key, 1, page.data(), x_.data());
  for (int tries = 0; *fw::Geterrcode() == -8 && tries < kLockRetries; ++tries) {
    sleep_seconds(1);
    nljrn_page_key(jno_, 0, key);
    nljrn_sql_readx(jrn_, key, 1, page.data(), x_.data());
  }
  if (*fw::Geterrcode() < 0) return not_added(key);
  for (;;) {
    char page_key[kJrKeyLength + 1];
    std::snprintf(page_key, sizeof page_key, "%.14s", page.data());
    const int lines = std::atoi(page.data() + kJrTotalLines);
    const bool interco = page[m.ic_flag] != '\0' && page[m.ic_flag] != ' ';
    if (nl_journal_audit(page.data(), nl_dir_, jrn_, x_.data()) < 0) return not_added(page_key);
    if (!interco && lines < slots_.per_page) return true;
    Copy(key, sizeof key, page_key);
    nljrn_sql_readx_next(jrn_, key, 1, page.data(), x_.data());
    if (*fw::Geterrcode() < 0 || std::strncmp(page.data(), jno_, 10) != 0) return true;
  }
}

void JournalImport::mark_staged() {
  const std::string input = std::string(jrn_hdr_.number);
  char saved[kKeyRoom] = {};
  std::snprintf(saved, sizeof saved, "%-10.10s%.4s", stage_row_.data(),
                stage_row_.data() + jrnstg::kLineNo);
  std::vector<char> row(jrnstg::kRowLength);
  char key[kKeyRoom];
  std::snprintf(key, sizeof key, "%-10.10s", input.c_str());
  char first[11];
  std::snprintf(first, sizeof first, "%-10.10s", input.c_str());
  bool ok = fw::dbi_read(stage_, fw::kReadDirect, key, 1, 1, row.data(), jrnstg::kRowLength) ||
            fw::dbi_read(stage_, fw::kReadNext, key, 1, 1, row.data(), jrnstg::kRowLength);
  while (ok) {
    char number[11];
    std::snprintf(number, sizeof number, "%-10.10s", row.data());
    if (std::strcmp(number, first) != 0) break;
    Copy(row.data() + jrnstg::kProcessed, 2, "Y");
    std::snprintf(row.data() + jrnstg::kProcDate, 10, "%.9s", fw::Getsysdate());
    fw::dbi_rewrt(stage_, row.data(), jrnstg::kRowLength);
    ok = fw::dbi_read(stage_, fw::kReadNext, key, 1, 1, row.data(), jrnstg::kRowLength);
  }
  fw::dbi_unlock(stage_);
  // Reading goes on from the row the import had reached.
  std::vector<char> again(jrnstg::kRowLength);
  fw::dbi_read(stage_, fw::kReadDirect, saved, 1, 0, again.data(), jrnstg::kRowLength);
}

}  // namespace

int nljrnif(int argc, char** argv) {
  JournalImport program(argc, argv);
  return program.run_journal_import();
}

}  // namespace tp
