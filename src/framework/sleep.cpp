/*
 * Sends both sleep functions through wait_ms, which updates the totals before it asks
 * sleep_enabled(), so a skipped sleep is still recorded.
 */
#include "framework/sleep.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fw {

namespace {

bool g_enabled = true;
int g_calls = 0;
long long g_requested_ms = 0;

void wait_ms(long long ms) {
  ++g_calls;
  // A wait of 0 or less counts as a call but adds no time.
  if (ms <= 0) return;
  g_requested_ms += ms;
  if (sleep_enabled()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int sleep_seconds(int seconds) {
  // The long long factor keeps large values from overflowing int.
  wait_ms(seconds * 1000LL);
  return 0;
}

int sleep_ms(int milliseconds) {
  wait_ms(milliseconds);
  return 0;
}

void set_sleep_enabled(bool on) { g_enabled = on; }

bool sleep_enabled() { return g_enabled && std::getenv("SLEEP") == nullptr; }

int sleep_calls() { return g_calls; }

long long sleep_requested_ms() { return g_requested_ms; }

void reset_sleep_calls() {
  g_calls = 0;
  g_requested_ms = 0;
}

}  // namespace fw
