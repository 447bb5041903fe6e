/*
 * Keeps two output switches and a borrowed pointer to the report-definition calls: null selects a
 * do-nothing default object, and an installed object must outlive its use here.
 */
#include "framework/report_defs.h"

namespace fw {

namespace {

bool g_db_printing = false;
bool g_xml = false;
ReportDefinitionCalls g_default;
ReportDefinitionCalls* g_calls = nullptr;

}  // namespace

const char* Get_strfmt() { return "TS0"; }

bool DB_PRINTING() { return g_db_printing; }
int XML(int flag) { return flag == 1 && g_xml ? 1 : 0; }
void set_db_printing(bool on) { g_db_printing = on; }
void set_xml(bool on) { g_xml = on; }

ReportDefinitionCalls& report_definitions() { return g_calls ? *g_calls : g_default; }
void set_report_definitions(ReportDefinitionCalls* calls) { g_calls = calls; }

}  // namespace fw
