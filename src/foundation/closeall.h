// End-of-work clean-up and the library's plain waits.
//
// close_all first calls the routines of a 16-slot close registry, then closes
// every open table of the run. Closing a table through the framework sets
// every handle cell opened with the cell-keeping open calls, and every cell
// watched with handle_watch_close (table/catalogue.h), back to -1; the
// library's kept handle holders (sysdir_handle and the catalogue's slots)
// are of those kinds, so none stays stale after a close-all.
//
// sleep_seconds and sleep_ms are the waits of the lock-retry and polling
// loops. They wait through the framework's sleep (fw::sleep_seconds), which
// tests switch off; a test that needs time to pass installs a sleep hook that
// stands in for the wait (a fake clock).
#ifndef TP_FOUNDATION_CLOSEALL_H_
#define TP_FOUNDATION_CLOSEALL_H_

namespace tp {

// Number of slots of the close registry.
inline constexpr int kOncloseSlots = 16;

// A routine of the close registry.
using OncloseRoutine = void (*)();

// With a non-zero `flag` puts `routine` into the first empty slot (the same
// routine registered twice takes two slots); when no slot is empty the
// program ends through fw::aborterr with the message "onclose_too_many".
// With flag 0 empties the first slot holding `routine` (a routine not
// registered changes nothing).
void onclose_register(int flag, OncloseRoutine routine);

// Calls the routine of every non-empty slot in slot order, empties all
// slots, then closes every open table (fw::dbi_close(-1, 0)) and leaves the
// close status in the error cell. Returns the error cell's address.
int* close_all();

// Waits `n` seconds (0 or less: returns at once). Returns 0.
int sleep_seconds(int n);

// Waits `n` milliseconds (0 or less: returns at once). Returns 0.
int sleep_ms(int n);

// Test hook: while set, sleep_seconds and sleep_ms call `hook` with the
// milliseconds asked for instead of waiting. Null restores the real wait.
using SleepHook = void (*)(long long milliseconds);
void set_sleep_hook(SleepHook hook);

}  // namespace tp

#endif  // TP_FOUNDATION_CLOSEALL_H_
