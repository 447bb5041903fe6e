/*
 * Opens, reads, deletes and restores rows of the template file. The handle and read functions work
 * through a handle the caller keeps in a cell, with -1 for closed, while delete and restore go
 * through slot 2 of the template table. In that slot a keyed read has to come first, since the
 * delete and the rewrite carry no key of their own.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "projects/fa_templates.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Shows a message of the fixed-asset integration.
void Pop(const char* id, const char* number) {
  fw::saveapp();
  fw::setapp("fa", "fa_integration");
  fw::fpopmsg(id, number, nullptr);
  fw::restapp();
}

// The format pads and cuts, so "T00012" gets two trailing blanks, a longer number loses its tail,
// and null gives eight blanks.
std::string TemplateKey(const char* number) {
  char key[16];
  std::snprintf(key, sizeof key, "%-8.8s", number != nullptr ? number : "");
  return key;
}

}  // namespace

// Operation 2 closes the cell; other values open the file unless the cell already holds a handle,
// which is then kept.
int fa_template_handle(int* cell, int operation, const char* /*company*/, int /*flag*/) {
  if (operation == 2) {
    if (*cell >= 0) fw::dbi_close(*cell);
    *cell = -1;
    return 1;
  }
  if (*cell < 0) {
    const std::string path = fw::evalpath(syskey_val("FAFILESDD", "00"), "fatemp.m");
    *cell = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    if (*cell < 0) {
      Pop("open_error_template", "");
      *cell = -1;
      return 0;
    }
  }
  return 1;
}

int fa_template_read(int handle, const char* number, char* row, int lock) {
  std::string key = TemplateKey(number);
  const int status = ARead(handle, fw::kReadDirect, key.data(), 1, lock, row, kFaTemplateLength);
  if (status >= 0) return 1;
  // A locked row ends the read with a message instead of a retry. A missing row gives no message,
  // but its status still reaches Geterrcode.
  if (status == fw::kStatusRowLocked) {
    Pop("template_locked", key.c_str());
  } else if (status != fw::kStatusMissing) {
    Pop("read_err_temp", key.c_str());
  }
  *fw::Geterrcode() = status;
  return 0;
}

int fa_template_delete(const char* number, const char* /*company*/, int /*flag*/) {
  if (number == nullptr || fw::clplen(number) == 0) {
    Pop("fa_no_delete", "");
    return 0;
  }
  std::string key = TemplateKey(number);
  std::vector<char> row(kFaTemplateLength + 1024, '\0');
  if (!file_read(kFaTemplateTable, 2, 'D', 1, key.data(), 1, row.data(), 0)) return 0;
  return file_delete(kFaTemplateTable, 2);
}

int fa_template_restore(const char* /*company*/, const char* number, int save_handle) {
  char key[32];
  // For "T00012" the key is "tempT00012" plus two blanks, twelve characters in all.
  std::snprintf(key, sizeof key, "%-4s%-8s", "temp", TemplateKey(number).c_str());
  std::vector<char> saved(kFaTemplateSaveLength, '\0');
  if (ARead(save_handle, fw::kReadDirect, key, 1, 0, saved.data(), kFaTemplateSaveLength) < 0) {
    return *fw::Geterrcode();
  }
  const char* templ = saved.data() + kFaTemplateSaveRow;
  std::string template_key = TemplateKey(number);
  std::vector<char> row(kFaTemplateLength + 1024, '\0');
  // This read decides between the two ways back: a row still on file is rewritten in place, a
  // deleted one is written anew.
  if (file_read(kFaTemplateTable, 2, 'D', 1, template_key.data(), 1, row.data(), 0)) {
    file_rewrite(kFaTemplateTable, 2, templ);
  } else {
    file_write(kFaTemplateTable, 2, templ, 0);
  }
  return *fw::Geterrcode();
}

}  // namespace tp
