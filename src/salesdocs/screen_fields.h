// Field declarations with a running field number, and the application
// context and key record of the subcontract screens.
#ifndef TP_SALESDOCS_SCREEN_FIELDS_H_
#define TP_SALESDOCS_SCREEN_FIELDS_H_

namespace tp {

// Increments *counter and declares field *counter with fw::usefield (name,
// `flag` as the element, buffer, picture). Returns the new counter value.
int next_usefield(int* counter, const char* field, int flag, char* buffer, const char* picture);
// Increments *counter and declares field *counter as a display field with
// fw::AccessScreen (kind 6, no form, no picture, element `a`, width `b`).
// Returns the new counter value.
int next_access_field(int* counter, const char* field, int a, int b, void* buffer);
// Shows message `id` in a pop-up with no arguments; returns the key.
int popmsg(const char* id);

// Names module "sc" and application "subcont_validation" / "subcont_browse".
void sc_validation_app();
void sc_browse_app();
// Shows message `id` with its two arguments (either may be null) in the
// validation / browse application and gives the caller's application back.
// Returns the key that closed the pop-up.
int sc_validation_msg(const char* id, const char* arg1, const char* arg2);
int sc_browse_msg(const char* id, const char* arg1, const char* arg2);

// The subcontract key record: two leading zero bytes and a 22-character code.
struct ScKeyRecord {
  char lead[2];
  char code[23];
};
// Copies up to 22 characters of `code` into the record's code.
void sc_key_set(const char* code);
// The record's address (both arguments are ignored).
ScKeyRecord* sc_key_get(const void* a, const void* b);

}  // namespace tp

#endif  // TP_SALESDOCS_SCREEN_FIELDS_H_
