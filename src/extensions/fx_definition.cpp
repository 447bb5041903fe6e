#include "extensions/fx_definition.h"

#include <string>

#include "framework/program.h"
#include "table/catalogue.h"

namespace tp {

int FXDefinition(int table, FxContext* context) {
  if (context != nullptr) {
    fw::aborterr(
        (std::string("No file extension definition specified for ") + FileName(table)).c_str());
  }
  return 0;
}

}  // namespace tp
