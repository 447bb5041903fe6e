#include "extensions/fx_definition.h"

#include <map>
#include <string>

#include "framework/program.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"

namespace tp {

namespace {

std::map<int, FxDefinitionRoutine>& Registered() {
  static std::map<int, FxDefinitionRoutine> registered;
  return registered;
}

}  // namespace

int FXDefinition(int table, FxContext* context) {
  const auto found = Registered().find(table);
  if (found == Registered().end()) {
    if (context != nullptr) {
      fw::aborterr(
          (std::string("No file extension definition specified for ") + FileName(table)).c_str());
    }
    return 0;
  }
  if (context != nullptr) {
    context->entry_count = found->second(nullptr);
    found->second(context);
  }
  return 1;
}

void fx_definition_register_for_test(int table, FxDefinitionRoutine routine) {
  if (routine == nullptr) {
    Registered().erase(table);
  } else {
    Registered()[table] = routine;
  }
}

}  // namespace tp
