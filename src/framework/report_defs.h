// Report-definition printing and XML output: two framework switches, off in
// normal runs, and the calls a report program makes while they are on. The
// calls go through one interface whose default does nothing (this
// installation keeps no report definitions and writes no XML); tests install
// a recording implementation to check what a program passes and in which
// order.
#ifndef TP_FRAMEWORK_REPORT_DEFS_H_
#define TP_FRAMEWORK_REPORT_DEFS_H_

#include <string>
#include <vector>

namespace fw {

// Whether printed output goes to the print-buffer table through report
// definitions, and whether XML output is on (`flag` is 1 for printed
// output). Both false unless set.
bool DB_PRINTING();
int XML(int flag);
void set_db_printing(bool on);
void set_xml(bool on);

// Registration record of one print statement (148 bytes, see the report
// language's registration of print statements).
inline constexpr int kRsfRecordLength = 148;

// The framework's field format code of a printed text (three characters;
// XML output sets the third to 'X').
const char* Get_strfmt();

// One value stored while printing, as GetNextRSLValue gives them back in
// order.
struct RslStoredValue {
  std::string form;
  std::string subform;
  std::string section;
  std::string field;  // empty: the print had no field name
  long record = 0;
  int line = 0;
  std::string text;
};

// A field of a subform of the report's view (name and type letter).
struct RslViewField {
  std::string name;
  char type = 'S';
};

// A form and subform the report-definition support holds, with its fields
// and whether the spool printed it.
struct RslViewSubform {
  std::string form;
  std::string subform;
  std::vector<RslViewField> fields;
  bool printed = false;
};

class ReportDefinitionCalls {
 public:
  virtual ~ReportDefinitionCalls() = default;
  // Registration before the run.
  virtual void InitialiseViewList() {}
  virtual void InitialiseRPTSpoolDef() {}
  virtual void SetIsRSLReport() {}
  // The control-file letter of a definition ("L": nothing to register).
  virtual char UpdateReportControlFile(const char* report_id, const char* definition,
                                       char* status) {
    (void)report_id, (void)definition;
    if (status) status[0] = '\0';
    return 'N';
  }
  virtual int getRSLReportJobno(const char* output) { (void)output; return 0; }
  virtual void setRSLReportJobno(const char* output, int job) { (void)output, (void)job; }
  virtual void addRPTSpoolDef(int job, const char* report_id, const char* definition,
                              int handle, char letter, int flag) {
    (void)job, (void)report_id, (void)definition, (void)handle, (void)letter, (void)flag;
  }
  virtual void setRSLGroup(int kind, int line, int column, int group) {
    (void)kind, (void)line, (void)column, (void)group;
  }
  virtual int getRSLGroup(int kind, int line, int column) {
    (void)kind, (void)line, (void)column;
    return 0;
  }
  // Returns the columns the registered print takes.
  virtual int addFieldToSubformMap(const char* definition, const char* module,
                                   const char* application, const char* record, int state,
                                   int section, int job, int flag) {
    (void)definition, (void)module, (void)application, (void)record, (void)state,
        (void)section, (void)job, (void)flag;
    return 0;
  }
  // The value a report variable has at a print as the definition follows
  // its assignments (op 0 set, 1 add, 2 subtract).
  virtual void UpdateRSLVariableValue(const char* variable, int value, int op) {
    (void)variable, (void)value, (void)op;
  }
  virtual int GetRSLVariableValue(const char* variable) { (void)variable; return 0; }
  virtual void addToRSLEventTypeMap(const char* form, const char* subform, int kind) {
    (void)form, (void)subform, (void)kind;
  }
  virtual void dbp_dbi_create(const char* module, const char* application, const char* form) {
    (void)module, (void)application, (void)form;
  }
  // While printing.
  virtual void SetRSLMultiReportMode() {}
  virtual void StoreRSLValue(const char* module, const char* application, const char* form,
                             const char* subform, const char* field, int row, int column,
                             long record, const char* text, int line, int job_id, int group) {
    (void)module, (void)application, (void)form, (void)subform, (void)field, (void)row,
        (void)column, (void)record, (void)text, (void)line, (void)job_id, (void)group;
  }
  virtual void addFormPrintMap(const char* form, const char* subform, int map) {
    (void)form, (void)subform, (void)map;
  }
  // Forms of events loaded again for another report-definition job.
  virtual void AddRPTViewTable(const char* table, const char* subform) {
    (void)table, (void)subform;
  }
  virtual int GetTableReference(const char* table, const char* subform) {
    (void)table, (void)subform;
    return 0;
  }
  virtual void addFieldToViewList(const char* field, char type, char alignment) {
    (void)field, (void)type, (void)alignment;
  }
  // Completing a report definition at the close of a printed output.
  virtual void findRPTSpoolDef(int job, int flag, int handle) { (void)job, (void)flag, (void)handle; }
  virtual void addRSLReportTitle(const char* definition, const char* module,
                                 const char* application, const char* form,
                                 const char* field, const char* title) {
    (void)definition, (void)module, (void)application, (void)form, (void)field, (void)title;
  }
  // The next stored value in order; false after the last.
  virtual bool GetNextRSLValue(RslStoredValue* value) { (void)value; return false; }
  virtual void UpdateSubFormNoOfFields(const char* form, const char* subform, int n) {
    (void)form, (void)subform, (void)n;
  }
  virtual void DoWriteDBLevelInfo() {}
  virtual void DoWriteDBPrintBufferToDB() {}
  virtual void DoInitDBPrintBuffer(const char* form, const char* subform, const char* section) {
    (void)form, (void)subform, (void)section;
  }
  virtual char getFieldType(const char* form, const char* subform, const char* field) {
    (void)form, (void)subform, (void)field;
    return 'S';
  }
  virtual std::string GetRSLFieldXRef(const char* form, const char* subform, int line) {
    (void)form, (void)subform, (void)line;
    return std::string();
  }
  virtual void addToDBPrintBuffer(const char* field, char type, const char* text) {
    (void)field, (void)type, (void)text;
  }
  virtual void markUsedField(const char* form, const char* subform, const char* field) {
    (void)form, (void)subform, (void)field;
  }
  virtual void doAddFieldToViewList(const char* field, char type, char alignment) {
    (void)field, (void)type, (void)alignment;
  }
  virtual void InitialiseReport(int flag) { (void)flag; }
  virtual void RemoveUnusedFields() {}
  virtual void RemoveViewListUnusedFields() {}
  virtual void GenerateRequiredReportDefinition() {}
  // The report's view list.
  virtual std::vector<RslViewSubform> GetRSLViewSubforms() { return {}; }
  virtual void RemoveRedundantForms() {}
  virtual int GetRSLEventType(const char* form, const char* subform) {
    (void)form, (void)subform;
    return 0;
  }
  virtual void SetSectionType(const char* definition, int event_type, const char* key) {
    (void)definition, (void)event_type, (void)key;
  }
  virtual void InitialiseSectionInfo(const char* definition, const char* key, int state,
                                     int handle) {
    (void)definition, (void)key, (void)state, (void)handle;
  }
  virtual void setSubformViewTempMarker(const char* form, const char* subform) {
    (void)form, (void)subform;
  }
  virtual void removeFormsFromReportViewList() {}
  // Handing the printed report over.
  virtual std::string GetReportActionRecord(const char* definition) {
    (void)definition;
    return std::string();
  }
  virtual std::string Get_uprt(int which) { (void)which; return std::string(); }
  virtual long get_unique_id() { return 0; }
  virtual void SpoolReport(const char* action, const char* printer, long unique_id) {
    (void)action, (void)printer, (void)unique_id;
  }
  virtual void DBPrintCleanUp() {}
  // Printed blocks of text-only subforms already stored once.
  virtual bool TextOnlyForm(const char* form) { (void)form; return false; }
  virtual bool isSubformInFormPrintMap(const char* form, const char* subform) {
    (void)form, (void)subform;
    return false;
  }
  // XML output.
  virtual void xform(int handle, int lines, const char* name) {
    (void)handle, (void)lines, (void)name;
  }
  virtual void xfield(int handle, const char* name, const char* format, int row, int column,
                      int width, int attribute, const char* text) {
    (void)handle, (void)name, (void)format, (void)row, (void)column, (void)width,
        (void)attribute, (void)text;
  }
  virtual void xfixed(int handle, int row, int column, const char* text) {
    (void)handle, (void)row, (void)column, (void)text;
  }
  virtual void xformend(int handle) { (void)handle; }
};

// The calls in force (never null): the installed implementation, else the
// default one. `calls` null restores the default.
ReportDefinitionCalls& report_definitions();
void set_report_definitions(ReportDefinitionCalls* calls);

}  // namespace fw

#endif  // TP_FRAMEWORK_REPORT_DEFS_H_
