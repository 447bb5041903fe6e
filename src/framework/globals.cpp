#include "framework/globals.h"

namespace fw {

namespace {
int g_errcode = 0;
int g_fnkey = 0;
char g_syrec[kSyskeyRowLength + 1] = {};
}  // namespace

int* Geterrcode() { return &g_errcode; }
int* Getfnkey() { return &g_fnkey; }
char* Getsyrec() { return g_syrec; }

}  // namespace fw
