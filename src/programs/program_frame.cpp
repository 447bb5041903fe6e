#include "programs/program_frame.h"

#include <cstring>

#include "framework/messages.h"
#include "framework/program.h"

namespace tp {

void GosubStack::gosub_enter(const char* name) {
  if (level_ >= kGosubLevels) fw::aborterr(fw::fmsg("call_nesting", nullptr));
  ++level_;
  entering_ = name;
}

void GosubStack::gosub_return() {
  if (level_ < 1) fw::aborterr(fw::fmsg("call_unnesting", nullptr));
  --level_;
  // A subroutine without a guard leaves its entry pending; drop it so that it
  // cannot let a later direct call through.
  entering_ = nullptr;
}

void GosubStack::subroutine(const char* name) {
  if (entering_ == nullptr || name == nullptr || std::strcmp(entering_, name) != 0) {
    fw::aborterr(fw::fmsg("subr_fall_through", name ? name : "", nullptr));
  }
  entering_ = nullptr;
}

}  // namespace tp
