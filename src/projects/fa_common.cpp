#include "projects/fa_common.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "extensions/fx_layout.h"
#include "foundation/systemkeys.h"
#include "framework/messages.h"
#include "framework/text.h"

namespace tp {
namespace fa_detail {

int GetI(const char* row, int offset) {
  int v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

void PutI(char* row, int offset, int value) { std::memcpy(row + offset, &value, sizeof value); }

std::string Pad(const std::string& text, int width) {
  std::string s = text.substr(0, static_cast<size_t>(width));
  s.resize(static_cast<size_t>(width), ' ');
  return s;
}

char Lower(const char* row, int offset) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(row[offset])));
}

size_t XSize(int table) {
  const FxDefinitionData* definition = fx_definition_data(table);
  return definition != nullptr ? static_cast<size_t>(fx_x_size(*definition)) : 0;
}

int XOffset(int table, const char* name, int fallback) {
  const int at = fx_x_offset(table, name);
  return at >= 0 ? at : fallback;
}

FaApp::FaApp(const char* ledger, const char* application) {
  fw::saveapp();
  fw::setapp(ledger, application);
}

FaApp::~FaApp() { fw::restapp(); }

std::string TemplateKey(const char* number) {
  char key[16];
  std::snprintf(key, sizeof key, "%-8.8s", number != nullptr ? number : "");
  return key;
}

std::string FaDir(const char* directory) {
  if (directory != nullptr && fw::clplen(directory) > 0) return directory;
  return syskey_val("FAFILESDD", "00");
}

}  // namespace fa_detail
}  // namespace tp
