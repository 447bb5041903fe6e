// Pop-ups and notices shown by the screen driver. In an unattended run (no
// terminal, no scripted keys) nothing waits: the text goes to the run log
// and standard error and the default answer is taken.
#ifndef TP_FRAMEWORK_POPUPS_H_
#define TP_FRAMEWORK_POPUPS_H_

namespace fw {

// Shows message `id` (arguments: const char* texts ended by a null pointer)
// in a pop-up and waits for a key. Returns the key pressed.
int fpopmsg(const char* id, ...);
// Shows the given lines (ended by a null pointer) in a box; returns the key.
int poplist(const char* text, ...);
// A notice that stays until popdown().
void popup(const char* text, ...);
void popdown();
// A yes/no question; returns 1 for yes, 0 for no.
int pop_a(const char* text, ...);
// Sounds the terminal bell.
void bell();

}  // namespace fw

#endif  // TP_FRAMEWORK_POPUPS_H_
