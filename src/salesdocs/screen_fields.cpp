/*
 * Gives form fields running numbers and shows messages, and keeps the one key record of the
 * subcontract screens. The two message routines differ only in the application they name while the
 * pop-up is open. sc_key_set fills the shared record that sc_key_get then hands out, so a later
 * set changes what earlier callers see.
 */
#include "salesdocs/screen_fields.h"

#include <cstdio>

#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"

namespace tp {

namespace {

// The two lead bytes stay zero because only the code is ever written here.
ScKeyRecord g_sc_key = {};

int MessageIn(void (*app)(), const char* id, const char* arg1, const char* arg2) {
  fw::saveapp();
  app();
  int key;
  if (arg1 == nullptr) {
    key = fw::fpopmsg(id, nullptr);
  } else {
    // The argument list ends at the first null, so a missing second argument is passed as empty
    // text.
    key = fw::fpopmsg(id, arg1, arg2 ? arg2 : "", nullptr);
  }
  fw::restapp();
  return key;
}

}  // namespace

int next_usefield(int* counter, const char* field, int flag, char* buffer, const char* picture) {
  ++*counter;
  fw::usefield(*counter, field, flag, buffer, picture);
  return *counter;
}

int next_access_field(int* counter, const char* field, int a, int b, void* buffer) {
  ++*counter;
  fw::AccessScreen(fw::kAccessDisplay, nullptr, nullptr, *counter, field, a, b, buffer, 0, 0);
  return *counter;
}

int popmsg(const char* id) { return fw::fpopmsg(id, nullptr); }

void sc_validation_app() { fw::setapp("sc", "subcont_validation", 0); }

void sc_browse_app() { fw::setapp("sc", "subcont_browse", 0); }

int sc_validation_msg(const char* id, const char* arg1, const char* arg2) {
  return MessageIn(sc_validation_app, id, arg1, arg2);
}

int sc_browse_msg(const char* id, const char* arg1, const char* arg2) {
  return MessageIn(sc_browse_app, id, arg1, arg2);
}

void sc_key_set(const char* code) {
  std::snprintf(g_sc_key.code, sizeof g_sc_key.code, "%.22s", code ? code : "");
}

ScKeyRecord* sc_key_get(const void* /*a*/, const void* /*b*/) { return &g_sc_key; }

}  // namespace tp
