/*
 * Shows or amends the contacts row of one supplier, creating an empty row first when amending
 * finds none. contact_maint opens the table, contact_load fetches or creates the row, and the edit
 * or view screen works directly on that same buffer before the table is closed. The handle is
 * shared by the functions here, so plcont_handle must have opened or been given one before a read
 * or update. Success is read from the framework's error cell after each table call.
 */
#include "maintenance/plcont.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// A message that any key acknowledges.
int Notice(const char* id, const char* arg) { return fw::fpopmsg(id, arg, nullptr); }

int g_handle = -1;
std::string g_path;

int Ok() { return *fw::Geterrcode() >= 0 ? 1 : 0; }

}  // namespace

int plcont_handle(int operation, int value) {
  // The path is kept until plcont_reset, so a switch to another data directory takes effect only
  // after that call.
  if (g_path.empty()) g_path = fw::evalpath(pl_files_dd(), "plcont.m");
  switch (operation) {
    case 1:
      AOpen(g_path.c_str(), nullptr, value, &g_handle, 1, 0);
      break;
    case 2:
      // A close of -1 would close every table, so nothing is closed when no handle is held.
      if (g_handle >= 0) *fw::Geterrcode() = fw::dbi_close(g_handle);
      g_handle = -1;
      break;
    case 4:
      g_handle = value;
      break;
    default:
      break;
  }
  return g_handle;
}

void plcont_reset() {
  g_handle = -1;
  g_path.clear();
}

int contact_read(const char* code, int lock, char* row) {
  char key[kMaxKeyLength + 1] = {};
  // The key is copied out first, so `code` may point into `row`, as it does when contact_maint
  // calls contact_load.
  std::snprintf(key, sizeof key, "%.8s", code);
  ARead(g_handle, fw::kReadDirect, key, 1, lock, row, plcont::kRowLength);
  return Ok();
}

int contact_update(char* row, char operation) {
  switch (operation) {
    case '1':
      AWrite(g_handle, row, plcont::kRowLength, 0);
      break;
    case '2':
      ARewrite(g_handle, row, plcont::kRowLength, 1);
      break;
    case '3':
      AErase(g_handle);
      break;
    default:
      break;
  }
  return Ok();
}

// The first 10 bytes hold the supplier code and stay; the other 365 are zeroed.
void contact_clear(char* row) { std::memset(row + 10, 0, plcont::kRowLength - 10); }

int contact_fields(char* row) {
  // The second contact (i = 1) gets fields 4, 5 and 6 at offsets 31, 146 and 291. The last
  // telephone starts at 354 and ends exactly at the row length of 375.
  for (int i = 0; i < plcont::kContacts; ++i) {
    fw::AccessScreen(fw::kAccessText, nullptr, "S20", 3 * i + 1, "name", i + 1, 20,
                     row + plcont::kName + 21 * i, 0, 0);
    fw::AccessScreen(fw::kAccessText, nullptr, "S30", 3 * i + 2, "position", i + 1, 30,
                     row + plcont::kPosition + 31 * i, 0, 0);
    fw::AccessScreen(fw::kAccessText, nullptr, "S20", 3 * i + 3, "telephone", i + 1, 20,
                     row + plcont::kPhone + 21 * i, 0, 0);
  }
  return 3 * plcont::kContacts;
}

int contact_load(const char* code, char* row, int amend) {
  if (contact_read(code, amend ? 1 : 0, row)) return -1;
  if (*fw::Geterrcode() == fw::kStatusRowLocked) {
    // The row is held by another user: nothing here may change it, so the
    // screen ends after the message instead of editing a row it does not hold.
    Notice("details_in_use", nullptr);
    *fw::Getfnkey() = 0;
    return 0;
  }
  if (!amend) {
    Notice("no_contacts", nullptr);
    return 0;
  }
  // The new row is written and then read back with a lock, because contact_edit saves by rewriting
  // a row already on file.
  contact_clear(row);
  contact_update(row, '1');
  contact_read(code, 1, row);
  return -1;
}

int contact_edit(char* row) {
  fw::openform("main");
  int key = 0;
  do {
    fw::fkeys(msg_join("1", "9", nullptr), nullptr);
    fw::setkeys(1, 1, 0, 0, 9, 2, 0, 0, 0);
    fw::useform("main");
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    key = fw::enewget(0, contact_fields(row), 1, 0, 0);
    // Only F9 stores the entries; F1 leaves them in the buffer, and other keys reopen the input.
    if (key == 9) contact_update(row, '2');
  } while (key != 1 && key != 9);
  fw::closform("main");
  fw::clear_declarations();
  return key == 9 ? 1 : 0;
}

void contact_view(char* row) {
  fw::openform("main");
  fw::useform("main");
  fw::newput(contact_fields(row));
  fw::allowkey(31, 0);
  fw::fkeys(fw::fmsg("press_return", nullptr), nullptr);
  fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
  fw::getkey(0);
  fw::allowkey(0);
  fw::closform("main");
  fw::clear_declarations();
}

void contact_maint(int amend, const char* code) {
  fw::saveapp();
  fw::setapp("pl", "contact_maint", 0);
  // Amendment writes inside the caller's transaction; without one the run ends.
  if (amend && !fw::dbi_in_transaction()) fw::aborterr(fw::fmsg("no_transaction", nullptr));
  plcont_handle(1, amend ? 1 : 0);
  char row[plcont::kRowLength] = {};
  std::snprintf(row, 10, "%.8s", code);
  if (amend) {
    if (contact_load(row, row, 1)) contact_edit(row);
  } else if (contact_load(row, row, 0)) {
    contact_view(row);
  }
  plcont_handle(2, 0);
  fw::restapp();
}

}  // namespace tp
