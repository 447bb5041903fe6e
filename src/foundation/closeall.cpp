/*
 * Runs the registered clean-up routines ahead of the table close and sends both waits through one
 * replaceable hook pointer.
 */
#include "foundation/closeall.h"

#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/sleep.h"

namespace tp {

namespace {

OncloseRoutine g_onclose_table[kOncloseSlots] = {};
SleepHook g_sleep_hook = nullptr;

}  // namespace

void onclose_register(int flag, OncloseRoutine routine) {
  if (flag != 0) {
    for (OncloseRoutine& slot : g_onclose_table) {
      if (slot == nullptr) {
        slot = routine;
        return;
      }
    }
    fw::aborterr(fw::fmsg("onclose_too_many", nullptr));
  }
  for (OncloseRoutine& slot : g_onclose_table) {
    if (slot == routine) {
      slot = nullptr;
      return;
    }
  }
}

int* close_all() {
  // A routine may register or remove others while it runs; each slot is
  // looked at once, in order.
  for (OncloseRoutine& slot : g_onclose_table) {
    if (slot != nullptr) slot();
  }
  // Emptied only after the whole pass: a routine registered during it into a later slot has
  // already run, while one that landed in an earlier slot is dropped here without running.
  for (OncloseRoutine& slot : g_onclose_table) slot = nullptr;
  *fw::Geterrcode() = fw::dbi_close(-1, 0);
  return fw::Geterrcode();
}

int sleep_seconds(int n) {
  if (g_sleep_hook != nullptr) {
    // The hook counts milliseconds, so 3 seconds arrive as 3000; the LL factor keeps a large n
    // from overflowing int.
    if (n > 0) g_sleep_hook(n * 1000LL);
    return 0;
  }
  return fw::sleep_seconds(n);
}

int sleep_ms(int n) {
  if (g_sleep_hook != nullptr) {
    if (n > 0) g_sleep_hook(n);
    return 0;
  }
  return fw::sleep_ms(n);
}

void set_sleep_hook(SleepHook hook) { g_sleep_hook = hook; }

}  // namespace tp
