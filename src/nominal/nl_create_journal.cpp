#include "nominal/nl_create_journal.h"

namespace tp {

int nl_create_journal(const char* /*file*/, char* journal) {
  if (journal) journal[0] = '\0';
  return 0;
}

}  // namespace tp
