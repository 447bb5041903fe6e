// Pop-ups and notices. Attended, they are shown by the screen driver (see
// screen_driver.h) and wait for a key; in a run with no driver (unattended, or
// no keys file and no terminal) nothing waits: the text goes to standard error
// and the default answer is taken; the text of a pop-up that waits for an
// answer (fpopmsg, poplist, pop_a) is also written to the run log.
#ifndef TP_FRAMEWORK_POPUPS_H_
#define TP_FRAMEWORK_POPUPS_H_

namespace fw {

// A pop-up's keys: the keys set with allowkey (or setkeys) after the last
// screen input began are the pop-up's own, e.g. allowkey(1, 9, 0) then
// fpopmsg to ask F1 or F9; keys that a screen input (get, getfield, getkey,
// menu) has used since are the screen's, and a pop-up then takes any key.
//
// Shows message `id` (arguments: const char* texts ended by a null pointer)
// in a pop-up and waits for a key (one of the pop-up's keys, else any).
// Returns the key pressed, also left in *Getgotkey(). Default answer without a
// driver: F1 when it is one of the pop-up's keys, else the first of them;
// Return when it has none.
int fpopmsg(const char* id, ...);
// While one lives, pop-ups take any key whatever keys the caller set before
// (a pop-up with no keys of its own, such as a debug line); the caller's
// setting is back when it goes.
class AnyKeyPopups {
 public:
  AnyKeyPopups();
  ~AnyKeyPopups();
  AnyKeyPopups(const AnyKeyPopups&) = delete;
  AnyKeyPopups& operator=(const AnyKeyPopups&) = delete;

 private:
  bool saved_;
};
// Shows the given lines (const char* texts ended by a null pointer; a text may
// hold line breaks) in a box and waits for a key as fpopmsg does; returns it.
int poplist(const char* text, ...);
// A notice (lines ended by a null pointer) that stays on the screen until
// popdown(); nothing waits.
void popup(const char* text, ...);
// Removes the notice.
void popdown();
// A yes/no question (lines ended by a null pointer): "y" or F9 answers yes,
// "n" or F1 no. Returns 1 for yes, 0 for no (also without a driver).
int pop_a(const char* text, ...);
// A choice among the texts that follow `title` (const char* texts ended by a
// null pointer), shown numbered from 1 in a box. A typed number n chooses
// text n, Return the first; the answer is n + 1 (2 for the first text). F1,
// or no driver, answers 1.
int pcselbrw(const char* title, ...);
// Sounds the terminal bell (the transcript shows "(bell)").
void bell();

}  // namespace fw

#endif  // TP_FRAMEWORK_POPUPS_H_
