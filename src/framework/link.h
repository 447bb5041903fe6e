// Starting another program from a command text, without a shell.
#ifndef TP_FRAMEWORK_LINK_H_
#define TP_FRAMEWORK_LINK_H_

#include <string>
#include <vector>

namespace fw {

// The words of a command text: split at blanks and tabs, a double-quoted
// stretch kept as one word (the quotes removed). Nothing else is special.
std::vector<std::string> link_words(const char* command);

// Runs a command text and waits for it. A first word "ledger:program" runs
// that program of this suite (the `tallyport` executable beside the running
// one) in the current company; any other first word runs as an executable
// (found on PATH when it has no "/") with the other words as its arguments.
// No shell sees the text, so shell characters arrive as plain text. Returns
// the exit status, -1 when the program cannot start (or ends by a signal).
// `flag` is accepted and ignored.
int t_link(const char* command, int flag = 0);

// The same with the words given one by one: `words[0]` is the program, each
// further element reaches it as one argument exactly as it stands (blanks,
// quotes and shell characters included). An empty vector gives -1.
int t_link(const std::vector<std::string>& words, int flag = 0);

}  // namespace fw

#endif  // TP_FRAMEWORK_LINK_H_
