/*
 * Holds the framework's shared cells as private variables and hands out their addresses, so
 * callers read and write the same storage.
 */
#include "framework/globals.h"

namespace fw {

namespace {
int g_errcode = 0;
int g_fnkey = 0;
// The extra byte leaves room for a closing NUL after a full row.
char g_syrec[kSyskeyRowLength + 1] = {};
}  // namespace

const char* status_name(int status) {
  if (status >= 0) return "NOERROR";
  switch (status) {
    case kStatusMissing:
      return "MISSING";
    case kStatusDuplicate:
      return "DUPLICATE";
    case kStatusEndOfFile:
      return "ENDFILE";
    case kStatusTableLocked:
      return "FLOCKED";
    case kStatusRowLocked:
      return "LOCKED";
    default:
      return "ERROR";
  }
}

int* Geterrcode() { return &g_errcode; }
int* Getfnkey() { return &g_fnkey; }
char* Getsyrec() { return g_syrec; }
int brelm_clauto_enabled() { return 0; }

}  // namespace fw
