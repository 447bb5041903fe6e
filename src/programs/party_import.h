// The common frame of the party imports ("pl:plsupif" suppliers,
// "sl:slcusif" customers), built on the import skeleton: one party per input
// record from fixed-width files (type "F") or a staging table ("S"), added,
// updated or deleted with its contact row, each record atomic, a trial run
// kept in two work tables that F9 converts into live data in one
// transaction, the import report or the unattended log, and the processed
// files moved to the done directory once their records are committed.
//
// A program supplies its names (PartyNames), its field table (PartyField)
// and its own checks and row-building steps through the hooks below.
#ifndef TP_PROGRAMS_PARTY_IMPORT_H_
#define TP_PROGRAMS_PARTY_IMPORT_H_

#include <string>
#include <vector>

#include "programs/import_skeleton.h"

namespace tp {

// One input field of a party record.
struct PartyField {
  int column;         // 1-based column of the fixed-width line; 0: none
  int width;          // characters in the fixed-width line
  int stage_offset;   // byte offset in the staging row; -1: none
  int stage_chars;    // characters read from the staging row
  int stage_slot;     // bytes of its slot in the staging row
  int row_offset;     // offset in the party row; -1: not stored there
  int row_width;      // characters stored there (NUL-terminated)
  bool keep_if_blank; // a blank input leaves the stored value
};

// The contact row of both ledgers (375 bytes).
namespace partycont {
inline constexpr int kRowLength = 375;
inline constexpr int kCode = 0;        // 10
inline constexpr int kNames = 10;      // 5 x 21
inline constexpr int kPositions = 115;  // 5 x 31
inline constexpr int kPhones = 270;    // 5 x 21
}  // namespace partycont

struct PartyNames {
  ImportNames import;       // the skeleton's names (ledger, application, ...)
  const char* update_key;   // "PLSUPPUPD"
  const char* ifname_key;   // default file name ("PLIFNAME")
  const char* party_file;   // "plsupp.m"
  const char* party_dict;   // "plsupp"
  const char* contact_file; // "plcont.m"
  const char* contact_dict; // "plcont"
  const char* staging_dict; // "plsupstg"
  const char* contact_trial_prefix;  // "plc"
  int row_length;           // party row
  int staging_length;       // staging row
  int stage_type_offset;    // record type ("D" deletes)
  int stage_flag_offset;    // processed flag
  int stage_date_offset;    // processed date
  int line_width;           // fixed-width record ("%-920s")
  int line_buffer;          // longest line read (949)
  // Staging offsets of the contacts: names, positions, telephones.
  int stage_contact_names, stage_contact_positions, stage_contact_phones;
  // Message and report names.
  const char* party_field;    // "supplier_no"
  const char* name_field;     // "supplier_name"
  const char* deleted_field;  // "supp_deleted"
  const char* blank_msg;      // "supplier_blank"
  const char* on_file_msg;    // "supplier_on_file"
  const char* not_on_file_msg;  // "supplier_not_on_file"
  const char* locked_msg;     // "supplier_locked"
  const char* accepted_msg;   // "supplier_accepted"
  const char* created_msg;    // "supplier_created"
  const char* updated_msg;    // "supplier_updated"
  const char* deleted_msg;    // "supplier_deleted"
};

class PartyImport : public ImportSkeleton {
 public:
  PartyImport(const PartyNames& names, int argc, char** argv);

  // Runs the whole import; ends through fw::finish (or fw::aborterr).
  int run_party();

  void party_main();

 protected:
  // ---- Hooks of the program.
  // The field table; the code is field 0 and the alpha code field 1.
  virtual const std::vector<PartyField>& fields() const = 0;
  // Index of the first contact field in fields() (5 x name, position,
  // telephone follow in that order per contact); -1: the record carries no
  // contacts.
  virtual int first_contact_field() const = 0;
  // Index of the date-created field.
  virtual int date_field() const = 0;
  // The program's own keys, read after the common ones.
  virtual void read_party_keys(int sysdir) { (void)sysdir; }
  // Checks after the code and before the date; the message of the first
  // failure, "" when they pass. `exists` tells whether the party is on file.
  virtual std::string check_fields() = 0;
  // Checks after the date (the customer's credit limit).
  virtual std::string check_after_date() { return ""; }
  // Checks of a delete record once the party is found (the supplier's
  // records on file); the message, "" when they pass.
  virtual std::string check_delete() { return ""; }
  // Sets the columns the import sets itself: every record, and (is_new) the
  // columns of a new party.
  virtual void fill_own_columns(char* row, bool is_new) = 0;
  // Removes what belongs to a deleted party beside its row and contact row
  // (EC-trade, legal paper, ...), live or converting a trial.
  virtual void delete_related(const char* code, const char* name) = 0;
  // True when a trial record replaces one of the same code already in the
  // trial table (otherwise the second write fails).
  virtual bool trial_replaces() const = 0;

  // ---- Shared state.
  const PartyNames& party_;
  std::vector<std::string> values_;  // input fields by field index
  std::string row_;                  // the party row being built
  std::string contact_row_;
  std::string stage_row_;            // the staging row being read
  char party_code_[16] = {};         // the record's code ("%-8.8s" trimmed)
  char party_name_[40] = {};
  char update_allowed_[32] = {};     // "YES" allows updates and deletions
  char ifname_[32] = {};
  int valid_ = 0, delete_ = 0, exists_ = 0, contacts_ = 0;
  int deleted_ = 0;
  char import_type_[2] = "F";
  int party_h_ = -1, contact_h_ = -1, stage_h_ = -1;
  int trial_party_h_ = -1, trial_contact_h_ = -1;
  std::string contact_trial_path_;
  bool live() const { return !trial(); }
  bool blank(int field) const;
  std::string value(int field) const;
  // Puts `text` at `offset` of `row`: at most `width` characters,
  // NUL-terminated, the rest of the slot cleared.
  static void put_text(char* row, int offset, int width, const std::string& text);
  // Reads the party by `code` (no lock) into `row` (row_length bytes);
  // true when found. Through the live table.
  bool read_party(const char* code, char* row, int lock);
  // The reason of a rejection: reports it and counts an error.
  void reject(const std::string& reason);

  // Skeleton hooks the party imports do not use.
  void open_tables() override {}
  bool batch_in_use(const char*) override { return false; }
  void validate_hdr() override {}
  void create_hdr() override {}
  void validate_det() override {}
  void create_det() override {}
  void end_of_document() override {}
  const char* end_of_document_name() const override { return "end_of_document"; }

 private:
  // Subroutines.
  void read_syskeys_p();
  void open_files_p();
  void validate_party();
  void create_party();
  void write_log_p();
  void progress_msg_p();
  void check_trial_p();
  void renam_files_p();
  void print_totals_p();
  void InitFields();

  void form_dialogue_p();
  bool open_staging(bool report);
  void input_loop();
  void file_records();
  void staging_records();
  // Handles one record read (counted): validation, its transaction.
  void one_record();
  void cut_fixed(const char* line);
  void cut_staging(const char* row);
  void build_contacts();
  // Stores the record's contact row; false when it could not be stored.
  bool write_contacts(int handle);
  void mark_staging(char flag);
  void end_party_run();
  void drop_party_tables();
  [[noreturn]] void fail_setup(const std::string& text);
  template <class D>
  void go(void (D::*sub)(), const char* name) {
    gosub(static_cast<Subroutine>(sub), name);
  }

  char line_buf_[1024] = {};
  bool overlong_ = false;
};

}  // namespace tp

#endif  // TP_PROGRAMS_PARTY_IMPORT_H_
