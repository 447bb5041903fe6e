// Host program "cb:payrec" of the cash-book payment and receipt module:
// parameters type ("P" or "R"), batch (may be empty) and, optionally, a
// combined request as text:
//   COMBINED|batch|date|effective date|account|reference|number|name|key
// Each field after the leading word may be left out (or given as "*"):
// the module then asks for it on its screen. A third parameter that does
// not begin with "COMBINED" is handed over as it stands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cb_module.h"
#include "cashbook/cbr_request.h"
#include "host/host_registry.h"

namespace {

// The request record of `text` ("COMBINED|..." as above).
tp::CbCombinedRequest ParseRequest(const std::string& text) {
  tp::CbCombinedRequest r{};
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t bar = text.find('|', from);
    parts.push_back(text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  std::snprintf(r.tag, sizeof r.tag, "%s", "COMBINED");
  struct Slot {
    char* text;
    size_t size;
  };
  const Slot slots[] = {{r.batch, sizeof r.batch},         {r.date, sizeof r.date},
                        {r.eff_date, sizeof r.eff_date},   {r.account, sizeof r.account},
                        {r.reference, sizeof r.reference}, {r.number, sizeof r.number},
                        {r.name, sizeof r.name},           {nullptr, 0}};
  for (int f = 0; f < tp::kReqFieldCount; ++f) {
    const size_t at = static_cast<size_t>(f) + 1;
    const bool given = at < parts.size() && parts[at] != "*";
    r.taken[f] = given ? ' ' : 'Y';
    if (!given) continue;
    if (slots[f].text != nullptr) {
      std::snprintf(slots[f].text, slots[f].size, "%s", parts[at].c_str());
    } else {
      r.function_key = std::atoi(parts[at].c_str());
    }
  }
  return r;
}

int run_payrec(int argc, char** argv) {
  auto param = [&](int i) -> const char* { return i < argc && argv[i] ? argv[i] : ""; };
  const char* combined = argc > 2 ? argv[2] : nullptr;
  if (combined != nullptr && std::strncmp(combined, "COMBINED", 8) == 0) {
    const tp::CbCombinedRequest request = ParseRequest(combined);
    tp::pay_receipt_entry(param(0), param(1), &request);
  } else {
    tp::pay_receipt_entry(param(0), param(1), combined);
  }
  return 0;
}

}  // namespace

TP_HOST_PROGRAM("cb:payrec", run_payrec);
