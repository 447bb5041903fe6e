#include "audit/linked_enquiries.h"

#include "framework/popups.h"

namespace tp {

void ShowRelatedRows(const fw::DbDescription&, const void*, const char*, lb_browse*, const char*,
                     const char*, int) {
  fw::fpopmsg("no_joins", nullptr);
}

}  // namespace tp
