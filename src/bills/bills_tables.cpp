/*
 * Opens, closes and hands out table handles held in caller-owned cells, where -1 means closed.
 * bills_holder carries out one operation per call and returns the cell's value, and ScopedHolder
 * drives a holder through operations 3, 1 and 2 so that only a handle it opened itself is closed
 * at the end of its scope.
 */
#include "bills/bills_tables.h"

#include <cstdio>
#include <cstring>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "table/catalogue.h"
#include "table/handles.h"

namespace tp {

std::string bills_path(const char* dirkey, const char* file) {
  return fw::evalpath(std::string(syskey_val(dirkey, "01")), std::string(file ? file : ""));
}

int bills_holder(int* cell, const char* dirkey, const char* file, int op, int value) {
  switch (op) {
    case 1: {
      if (*cell >= 0) {
        fw::dbi_close(*cell, 0);
        *cell = -1;
      }
      AOpen(bills_path(dirkey, file).c_str(), nullptr, value, cell, 1, 0);
      if (*cell < 0) {
        *cell = -1;
      } else {
        handle_watch_close(cell, nullptr);
      }
      break;
    }
    case 2:
      // Never dbi_close(-1), which would close every table of the run.
      if (*cell != -1) {
        *fw::Geterrcode() = fw::dbi_close(*cell, 0);
        *cell = -1;
      }
      break;
    case 4:
      *cell = value;
      if (value >= 0) handle_watch_close(cell, nullptr);
      break;
    default:
      break;
  }
  return *cell;
}

ScopedHolder::ScopedHolder(Holder holder, int mode) : holder_(holder) {
  if (holder_(3, 0) < 0) {
    // The cell is asked again because an open can fail; opened_ then stays false and the
    // destructor closes nothing.
    holder_(1, mode);
    opened_ = holder_(3, 0) >= 0;
  }
}

ScopedHolder::~ScopedHolder() {
  if (opened_) holder_(2, 0);
}

void bills_set(char* field, int size, const char* text) {
  std::snprintf(field, static_cast<size_t>(size), "%s", text == nullptr ? "" : text);
}

}  // namespace tp
