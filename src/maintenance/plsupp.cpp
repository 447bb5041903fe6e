/*
 * Gives access to the supplier table through one shared handle and runs the small form that asks
 * for a supplier's size. The handle must be opened or set through plsupp_handle first; the readers
 * then work on it and turn the error cell into 1 or 0. Calls that carry extension columns select
 * the extension tables just before they read or rewrite. The size form reads through file_handle
 * instead, edits two local doubles, and on F9 stores both in the extension record and checks them
 * there.
 */
#include "maintenance/plsupp.h"

#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "extensions/fx_tables.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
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
  // This read sets the error cell as well, so the end-of-table status is put back after it;
  // otherwise the caller would see the outcome of the rewind.
  ARead(g_handle, fw::kReadDirect, empty, key_index, 0, nullptr, 0);
  *fw::Geterrcode() = fw::kStatusEndOfFile;
}

}  // namespace

int plsupp_handle(int operation, int value) {
  // Built before the switch, so an open that follows a close or a reset uses the directory in
  // force at that moment.
  if (g_handle == -1) g_path = fw::evalpath(pl_files_dd(), "plsupp.m");
  switch (operation) {
    case kHandleOpen:
      AOpen(g_path.c_str(), nullptr, value, &g_handle, 1, 0);
      break;
    case kHandleClose:
      // The framework's close of handle -1 closes every table: a cell that
      // holds no handle has nothing to close.
      if (g_handle >= 0) *fw::Geterrcode() = fw::dbi_close(g_handle);
      // Cleared even when the close fails, so a second close finds nothing to do.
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

int plsupp_x_size() {
  static const int size = fx_x_size(*fx_definition_data(plsupp::kTable));
  return size;
}

int plsupp_read_key(char* key, int key_index, int lock, char* row) {
  ARead(g_handle, fw::kReadDirect, key, key_index, lock, row, plsupp::kRowLength);
  return Result();
}

int plsupp_readx_key(char* key, int key_index, int lock, char* row, void* x) {
  if (syskey_yes("WP_INSTAL", "00")) file_select_ext(plsupp::kTable, 1094, 0);
  file_select_ext(plsupp::kTable, 263, 0);
  file_select_ext(plsupp::kTable, 921, 0);
  // The extension length is the packed size from the definition, not the larger kExtLength that
  // callers reserve for the buffer.
  file_readx(plsupp::kTable, -1, g_handle, 'D', key_index, key, lock, row, x, 0,
             plsupp::kRowLength, plsupp_x_size());
  return Result();
}

int plsupp_read_next(int lock, int key_index, char* row) {
  char key[128] = {};
  ARead(g_handle, fw::kReadNext, key, key_index, lock, row, plsupp::kRowLength);
  // The rewind leaves -4 in the error cell, so this call still returns 0 and the one after it
  // delivers the first row.
  Rewind(key_index);
  return Result();
}

int plsupp_readx_next(int lock, int key_index, char* row, void* x) {
  char key[128] = {};
  file_select_ext(plsupp::kTable, 921, 0);
  file_readx(plsupp::kTable, -1, g_handle, 'N', key_index, key, lock, row, x, 0,
             plsupp::kRowLength, plsupp_x_size());
  Rewind(key_index);
  return Result();
}

int plsupp_position(char* key) {
  ARead(g_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  return Result();
}

int employees_given(double value) { return value > 0 ? -1 : 0; }
int turnover_given(double value) { return value > 0 ? -1 : 0; }

namespace {

// Looks both columns up once and keeps the offsets. Any name other than "turnover" gives the
// employees offset, which is why "employees" works although the column is called
// "number_of_employees". The definition must contain both columns, as callers use the offset
// unchecked.
int SizeOffset(const char* name) {
  static int employees = -1, turnover = -1;
  if (employees < 0) {
    const FxDefinitionData* d = fx_definition_data(plsupp::kTable);
    for (const FxColumnPlace& p : fx_column_places(*d)) {
      if (std::strcmp(p.column->name, "number_of_employees") == 0) employees = p.x_offset;
      if (std::strcmp(p.column->name, "turnover") == 0) turnover = p.x_offset;
    }
  }
  return std::strcmp(name, "turnover") == 0 ? turnover : employees;
}

double GetAmount(const void* x, int offset) {
  double v;
  // The record is laid out without padding, so the double may be unaligned and is copied rather
  // than read through a cast pointer.
  std::memcpy(&v, static_cast<const char*>(x) + offset, sizeof v);
  return v;
}

}  // namespace

int supplier_employees_offset() { return SizeOffset("employees"); }
int supplier_turnover_offset() { return SizeOffset("turnover"); }

int supplier_size_check(int* field, const void* x) {
  fw::saveapp();
  fw::setapp("pl", "supplier_maintenance", 1);
  int ok = -1;
  // Only the first missing figure is reported: with both at zero the user sees the employees
  // message and *field names that field. When both are given, *field is left alone.
  if (!employees_given(GetAmount(x, supplier_employees_offset()))) {
    fw::fpopmsg("fill_employees", nullptr);
    if (field) *field = fw::getfieldno("no_of_employees", 1);
    ok = 0;
  } else if (!turnover_given(GetAmount(x, supplier_turnover_offset()))) {
    fw::fpopmsg("fill_turnover", nullptr);
    if (field) *field = fw::getfieldno("turnover", 1);
    ok = 0;
  }
  fw::restapp();
  return ok;
}

int supplier_size_entry(const char* row, void* x, int* abandoned, int decimals) {
  *fw::Getgotkey() = 0;
  fw::openform("supplier_size");
  std::vector<char> work(plsupp::kRowLength, '\0');
  // At most 9 characters are copied into a zeroed buffer, so the code is terminated. The buffer
  // then serves as both key and row of the read below.
  std::memcpy(work.data(), row, strnlen(row, 9));
  if (syskey_yes("WP_INSTAL", "00")) file_select_ext(plsupp::kTable, 1094, 0);
  file_select_ext(plsupp::kTable, 282, 0);
  double employees = 0, turnover = 0;
  if (file_readx(plsupp::kTable, -1, file_handle(plsupp::kTable, 1), 'D', 1, work.data(), 0,
                 work.data(), x, 0, plsupp::kRowLength, plsupp_x_size())) {
    employees = GetAmount(x, supplier_employees_offset());
    turnover = GetAmount(x, supplier_turnover_offset());
  }
  fw::fkeys(msg_join("1", "9", nullptr), nullptr);
  int field = 1;
  int quit = 0;
  for (;;) {
    fw::useform("supplier_size");
    // The fields are bound to the local doubles, so typing alone does not touch the extension
    // record.
    fw::AccessScreen(fw::kAccessDouble, nullptr, nullptr, 1, "no_of_employees", 0, 20, &employees,
                     decimals, 0);
    fw::AccessScreen(fw::kAccessDouble, nullptr, nullptr, 2, "turnover", 0, 20, &turnover,
                     decimals, 0);
    fw::setkeys(1, 1, 0, 0, 9, 2, 0, 0, 0);
    fw::WRecordSourceLocation("GET", __FILE__, __LINE__);
    int key = fw::enewget(0, 2, field, 0, 0);
    if (key == 1) {
      quit = 1;
      break;
    }
    if (key == 9) {
      char* xb = static_cast<char*>(x);
      // Both figures go into the record before the check, because supplier_size_check reads them
      // from there.
      std::memcpy(xb + supplier_employees_offset(), &employees, sizeof employees);
      std::memcpy(xb + supplier_turnover_offset(), &turnover, sizeof turnover);
      if (supplier_size_check(&field, x)) break;
      // The entry needs a start field of at least 1, so a field number below that falls back to
      // the first field.
      if (field < 1) field = 1;
    }
  }
  fw::allowkey(0);
  fw::closform("supplier_size");
  *abandoned = quit;
  return quit;
}

int supplier_size_write(int handle, const char* row, const void* x) {
  file_select_ext(plsupp::kTable, 282, 0);
  return file_rewritex(plsupp::kTable, -1, handle, row, x, nullptr, plsupp::kRowLength,
                       plsupp_x_size());
}

}  // namespace tp
