// The framework application of a library routine that shows forms or
// messages: named on entry, the caller's restored on every way out.
// Internal to src/projects.
#ifndef TP_PROJECTS_APP_SCOPE_H_
#define TP_PROJECTS_APP_SCOPE_H_

#include "framework/messages.h"

namespace tp {

class AppScope {
 public:
  AppScope(const char* ledger, const char* application) {
    fw::saveapp();
    fw::setapp(ledger, application);
  }
  ~AppScope() { fw::restapp(); }
  AppScope(const AppScope&) = delete;
  AppScope& operator=(const AppScope&) = delete;
};

}  // namespace tp

#endif  // TP_PROJECTS_APP_SCOPE_H_
