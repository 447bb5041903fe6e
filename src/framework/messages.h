// Application context and the message catalogue.
//
// Messages live in resources/messages/<ledger>/<application>.msg ("id = text",
// printf-style %s arguments) plus resources/messages/common.msg for ids every
// application shares. A lookup tries the current application first, then the
// common file; an id with no text yields the id itself.
#ifndef TP_FRAMEWORK_MESSAGES_H_
#define TP_FRAMEWORK_MESSAGES_H_

#include <string>
#include <vector>

namespace fw {

// Names the ledger ("pl") and application ("invoice_interface") whose forms,
// print forms and messages are used next. `level` is kept but unused.
void setapp(const char* ledger, const char* application, int level = 10);
// Saves / restores the current application (a stack; restore pops).
void saveapp();
void restapp();
// The current ledger code ("pl") and application name.
const char* Get_module();
const char* Get_application();

// The text of message `id` with its arguments (const char* texts ended by a
// null pointer) substituted for its %s / %d style conversions in order.
// The result lives in one of several rotating buffers: use it at once.
const char* fmsg(const char* id, ...);
// Same, into the caller's buffer of `size` bytes. Returns buf.
char* chgetmsg(char* buf, int size, const char* id, ...);
// Same as fmsg with an explicit argument list (used by the other units).
std::string message_text(const std::string& id, const std::vector<std::string>& args);

// True when the current application's catalogue or the common one has a
// text for `id` (an unknown id's text is the id itself, so callers that must
// tell the two apart ask here).
bool message_known(const char* id);
// The catalogue text of `id` as it stands, conversions untouched; "" when no
// catalogue has the id.
std::string message_raw(const char* id);

// Forgets loaded catalogues (tests that change resources).
void reset_messages();

}  // namespace fw

#endif  // TP_FRAMEWORK_MESSAGES_H_
