// Framework-wide cells the application reads and writes: the status of the
// last database call, the last function key, the system-key row buffer, and
// the exception that ends a program.
#ifndef TP_FRAMEWORK_GLOBALS_H_
#define TP_FRAMEWORK_GLOBALS_H_

#include <string>

namespace fw {

// Status codes left in the error cell by database calls. 0 or more is success.
inline constexpr int kStatusMissing = -2;
inline constexpr int kStatusDuplicate = -3;
inline constexpr int kStatusEndOfFile = -4;
inline constexpr int kStatusTableLocked = -6;
inline constexpr int kStatusRowLocked = -8;
inline constexpr int kStatusError = -1;

// The name of a status: NOERROR (0 or more), MISSING, DUPLICATE, ENDFILE,
// FLOCKED (table locked), LOCKED (row locked) or ERROR.
const char* status_name(int status);

// The one status cell. Every database call leaves its status here.
int* Geterrcode();

// The last function key that ended input (9 accept, 1 abandon, 6 next number...).
int* Getfnkey();

// Length of a system-key row: name in bytes 0-11, value from byte 12.
inline constexpr int kSyskeyRowLength = 96;
inline constexpr int kSyskeyNameLength = 12;

// The 96-byte buffer holding the system-key row read last.
char* Getsyrec();

// Whether the screens are being filled by an automatic client instead of a
// person. This framework has no such client: always 0, so every question is
// asked.
int brelm_clauto_enabled();

// Thrown by finish() and aborterr() to end the running program; caught by
// tmain (and by tests that check how a program ended).
struct ProgramEnd {
  int status;           // process exit status: 0 after finish(0), 1 after aborterr
  std::string message;  // the abort text, empty after finish
};

}  // namespace fw

#endif  // TP_FRAMEWORK_GLOBALS_H_
