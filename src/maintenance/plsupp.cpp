#include "maintenance/plsupp.h"

#include <cstring>
#include <string>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

int g_handle = -1;
std::string g_path;

// Ends a successful read (1) or a failed one (0) by the error cell.
int Result() { return *fw::Geterrcode() >= 0 ? 1 : 0; }

// At the end of the table: back to its start on the same key, -4 kept.
void Rewind(int key_index) {
  if (*fw::Geterrcode() != fw::kStatusEndOfFile) return;
  char empty[2] = "";
  ARead(g_handle, fw::kReadDirect, empty, key_index, 0, nullptr, 0);
  *fw::Geterrcode() = fw::kStatusEndOfFile;
}

}  // namespace

int plsupp_handle(int operation, int value) {
  if (g_handle == -1) g_path = fw::evalpath(pl_files_dd(), "plsupp.m");
  switch (operation) {
    case kHandleOpen:
      AOpen(g_path.c_str(), nullptr, value, &g_handle, 1, 0);
      break;
    case kHandleClose:
      // The framework's close of handle -1 closes every table: a cell that
      // holds no handle has nothing to close.
      if (g_handle >= 0) *fw::Geterrcode() = fw::dbi_close(g_handle);
      g_handle = -1;
      break;
    case kHandleSet:
      g_handle = value;
      break;
    default:
      break;
  }
  return g_handle;
}

void plsupp_handle_reset() { g_handle = -1; }

int plsupp_read_key(char* key, int key_index, int lock, char* row) {
  ARead(g_handle, fw::kReadDirect, key, key_index, lock, row, plsupp::kRowLength);
  return Result();
}

int plsupp_readx_key(char* key, int key_index, int lock, char* row, void* x) {
  if (syskey_yes("WP_INSTAL", "00")) file_select_ext(plsupp::kTable, 1094, 0);
  file_select_ext(plsupp::kTable, 263, 0);
  file_select_ext(plsupp::kTable, 921, 0);
  file_readx(plsupp::kTable, -1, g_handle, 'D', key_index, key, lock, row, x, 0,
             plsupp::kRowLength, plsupp::kExtLength);
  return Result();
}

int plsupp_read_next(int lock, int key_index, char* row) {
  char key[128] = {};
  ARead(g_handle, fw::kReadNext, key, key_index, lock, row, plsupp::kRowLength);
  Rewind(key_index);
  return Result();
}

int plsupp_readx_next(int lock, int key_index, char* row, void* x) {
  char key[128] = {};
  file_select_ext(plsupp::kTable, 921, 0);
  file_readx(plsupp::kTable, -1, g_handle, 'N', key_index, key, lock, row, x, 0,
             plsupp::kRowLength, plsupp::kExtLength);
  Rewind(key_index);
  return Result();
}

int plsupp_position(char* key) {
  ARead(g_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  return Result();
}

int employees_given(double value) { return value > 0 ? -1 : 0; }
int turnover_given(double value) { return value > 0 ? -1 : 0; }

int supplier_size_write(int handle, const char* row, const void* x) {
  file_select_ext(plsupp::kTable, 282, 0);
  return file_rewritex(plsupp::kTable, -1, handle, row, x, nullptr, plsupp::kRowLength,
                       plsupp::kExtLength);
}

}  // namespace tp
