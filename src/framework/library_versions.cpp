/*
 * Gives the four version functions one shared number, so changing the constant changes them
 * together.
 */
#include "framework/library_versions.h"

namespace fw {

namespace {
constexpr int kInterfaceVersion = 1;
}  // namespace

int TAX_Version() { return kInterfaceVersion; }
int CSMSG_Version() { return kInterfaceVersion; }
int BRELM_Version() { return kInterfaceVersion; }
int DEFS_Version() { return kInterfaceVersion; }

}  // namespace fw
