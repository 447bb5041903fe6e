#include "posting/plipst.h"

#include <string>

#include "foundation/closeall.h"
#include "framework/report.h"

namespace tp {

std::vector<PlipstCall>& plipst_calls() {
  static std::vector<PlipstCall> calls;
  return calls;
}

void plipst(const char* batch, const char* period, const char* year_flag, const char* authoriser,
            const char* application, const char* unattended) {
  auto text = [](const char* s) { return std::string(s == nullptr ? "" : s); };
  plipst_calls().push_back({text(batch), text(period), text(year_flag), text(authoriser),
                            text(application), text(unattended)});
  const std::string line = "Purchase-invoice posting: " + text(batch) +
                           " not posted (the posting engine is not built yet)";
  fw::printlog(line.c_str(), nullptr);
  close_all();
}

}  // namespace tp
