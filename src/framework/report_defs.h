// Report-definition printing and XML output: two framework switches, off in
// normal runs, and the calls a report program makes while they are on. The
// calls go through one interface whose default does nothing (this
// installation keeps no report definitions and writes no XML); tests install
// a recording implementation to check what a program passes and in which
// order.
#ifndef TP_FRAMEWORK_REPORT_DEFS_H_
#define TP_FRAMEWORK_REPORT_DEFS_H_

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
  virtual void addFieldToSubformMap(const char* definition, const char* module,
                                    const char* application, const char* record, int state,
                                    int section, int job, int flag) {
    (void)definition, (void)module, (void)application, (void)record, (void)state,
        (void)section, (void)job, (void)flag;
  }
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
  // At the close of a printed output.
  virtual void CompleteReportDefinition(const char* definition, const char* title, int handle) {
    (void)definition, (void)title, (void)handle;
  }
  virtual void SpoolReport(const char* definition, const char* printer, long unique_id) {
    (void)definition, (void)printer, (void)unique_id;
  }
  virtual void DBPrintCleanUp() {}
  // XML output.
  virtual void xform(int handle, int lines, const char* name) {
    (void)handle, (void)lines, (void)name;
  }
  virtual void xfield(int handle, const char* name, const char* format, int row, int column,
                      int width, int attribute, const char* text) {
    (void)handle, (void)name, (void)format, (void)row, (void)column, (void)width,
        (void)attribute, (void)text;
  }
  virtual void xformend(int handle) { (void)handle; }
};

// The calls in force (never null): the installed implementation, else the
// default one. `calls` null restores the default.
ReportDefinitionCalls& report_definitions();
void set_report_definitions(ReportDefinitionCalls* calls);

}  // namespace fw

#endif  // TP_FRAMEWORK_REPORT_DEFS_H_
