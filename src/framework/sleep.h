// The framework's one wait. Every timed wait of the library (lock retries,
// polling) goes through here so that tests never wait: a sleep is skipped
// when the environment variable SLEEP is set (to anything) or when a test has
// switched sleeping off. Calls are counted either way.
#ifndef TP_FRAMEWORK_SLEEP_H_
#define TP_FRAMEWORK_SLEEP_H_

namespace fw {

// Waits `seconds` seconds (0 or less: returns at once). Returns 0.
int sleep_seconds(int seconds);

// Waits `milliseconds` milliseconds (0 or less: returns at once). Returns 0.
int sleep_ms(int milliseconds);

// Test switch: false skips every later sleep (default true). Sleeping happens
// only while the switch is on and SLEEP is not set.
void set_sleep_enabled(bool on);

// True when a sleep would wait for real now.
bool sleep_enabled();

// Number of sleep_seconds / sleep_ms calls since the start or the last
// reset_sleep_calls (skipped sleeps count too), and the milliseconds they
// asked for in all.
int sleep_calls();
long long sleep_requested_ms();
void reset_sleep_calls();

}  // namespace fw

#endif  // TP_FRAMEWORK_SLEEP_H_
