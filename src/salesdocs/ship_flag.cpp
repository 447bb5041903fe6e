/*
 * Keeps one integer that lasts for the run, shared between callers.
 */
#include "salesdocs/ship_flag.h"

namespace tp {
namespace {
int g_ship_flag = 0;
}  // namespace

int ship_flag(int set, int value) {
  if (set != 0) g_ship_flag = value;
  return g_ship_flag;
}

}  // namespace tp
