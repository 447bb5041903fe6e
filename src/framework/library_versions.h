// Version functions of the framework's libraries. A package lists their
// addresses in its package record; nothing needs to call them.
#ifndef TP_FRAMEWORK_LIBRARY_VERSIONS_H_
#define TP_FRAMEWORK_LIBRARY_VERSIONS_H_

namespace fw {

// Each returns the interface version of its library.
int TAX_Version();    // tax library
int CSMSG_Version();  // screen library
int BRELM_Version();  // base library
int DEFS_Version();   // globals library

}  // namespace fw

#endif  // TP_FRAMEWORK_LIBRARY_VERSIONS_H_
