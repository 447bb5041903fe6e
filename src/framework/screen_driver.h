// The screen drivers: what shows the screen to someone and reads their keys.
//
// The screen units (screen, popups, browse) keep the screen as a model (header,
// open forms and their field values, message line, key legend, pop-up boxes)
// and render it into a ScreenImage of 24 lines of 80 characters. A driver shows
// that image and reads one input at a time:
//
//   - the terminal driver (screen_term.cpp, ncurses) for a person at a terminal;
//   - the scripted driver (screen_script.cpp) for tests and headless runs: it
//     reads its entries from the file named by the "keys" setting
//     (TALLYPORT_KEYS) and writes every screen it shows, with each entry it
//     takes, to a transcript file (the "transcript" setting, default the keys
//     file's name + ".transcript").
//
// Which driver: an unattended program (is_unattended()) never uses one. Else
// the scripted driver when the "keys" setting is set, else the terminal driver
// when standard input and output are terminals, else none. Without a driver a
// pop-up writes its text to standard error and takes its default answer, and a
// form input ends as abandon (F1) with a message on standard error.
//
// Scripted keys file: one entry per line.
//   text         typed into the current field and entered (Return); in a
//                pop-up or a key wait it counts as Return
//   (empty line) an empty entry: the field is cleared and entered
//   <F1>..<F16>  a function key (<ESC> is F1)
//   <ENTER> or <RETURN>, <TAB>, <BACKTAB>, <UP>, <DOWN>, <LEFT>, <RIGHT>,
//   <PGUP>, <PGDN>   the other keys
//   # ...        a comment line, skipped
//   \text        the text after the backslash, taken as it stands (to type a
//                text that begins with '<', '#' or '\')
// A line written as a key name ("<" letters and digits ">") that names none of
// these ends the program through aborterr before anything is typed.
// When the entries run out every further input ends as abandon (F1); a program
// that keeps asking after that ends through aborterr.
//
// Transcript: each input shows the screen, one "|"-prefixed line per screen
// row (trailing blanks dropped), headed by "--- screen N" and the source
// location recorded for that input, then a line "--- <what is asked>" and a
// line "< entry" with the entry taken, keys written as their tokens ("< (hidden)"
// for a password, "< (no entries left: F1)" past the end). Refusals and notices
// are lines starting "! " ("! notice: ..." for popup()), the bell "(bell)".
// When the run ends the last screen is written under "--- final screen",
// followed by its closing lines ("Report: <path>") and by the count of
// entries left unused, if any.
#ifndef TP_FRAMEWORK_SCREEN_DRIVER_H_
#define TP_FRAMEWORK_SCREEN_DRIVER_H_

#include <memory>
#include <string>
#include <vector>

namespace fw {

// Key codes. F1..F16 are 1..16; the others follow the framework's numbering
// (31 Return, 33-36 left, right, up, down).
inline constexpr int kKeyAbandon = 1;  // F1
inline constexpr int kKeyAccept = 9;   // F9
inline constexpr int kKeyTab = 30;
inline constexpr int kKeyReturn = 31;
inline constexpr int kKeyBackTab = 32;
inline constexpr int kKeyLeft = 33;
inline constexpr int kKeyRight = 34;
inline constexpr int kKeyUp = 35;
inline constexpr int kKeyDown = 36;
inline constexpr int kKeyPageDown = 37;
inline constexpr int kKeyPageUp = 38;

// The label of a key code ("F9", "Return"); "" for an unknown code.
std::string key_name(int key);
// The key code of a scripted token ("<F9>", "<ENTER>"); 0 when it is none.
int key_from_token(const std::string& token);
// The scripted token of a key code ("<F9>", "<ENTER>"); "" for an unknown code.
std::string key_token(int key);

inline constexpr int kScreenRows = 24;
inline constexpr int kScreenCols = 80;

// A span of the image shown with an attribute by the terminal driver.
struct ScreenMark {
  enum Attr { kInput, kHighlight };
  int row = 0;  // 0-based
  int col = 0;  // 0-based
  int width = 0;
  Attr attr = kInput;
};

// The screen as shown: kScreenRows lines of exactly kScreenCols characters.
struct ScreenImage {
  std::vector<std::string> lines;
  std::vector<ScreenMark> marks;
  // Only in the image given to finish(): lines said after the last screen
  // ("Report: <path>" for each report file the run wrote).
  std::vector<std::string> closing;
};

// One thing the program waits for.
struct InputRequest {
  enum Kind {
    kField,     // an entry into a field (or a key that ends the entry)
    kKey,       // one key (a typed text counts as Return)
    kPassword,  // an entry that is never echoed nor written anywhere
  };
  Kind kind = kKey;
  std::string what;      // what is asked, for the transcript ("field 3 ascii_type U1")
  std::string location;  // source location recorded for this input, may be empty
  int row = 0;           // field position on the image (kField, kPassword), 0-based
  int col = 0;
  int width = 0;
  std::string value;  // the field's text as it stands (kField)
};

// What came back.
struct InputEvent {
  bool typed = false;      // a text was entered: `text` holds it
  std::string text;        // the entry (the whole field text)
  int key = 0;             // the key that ended it (Return after a typed text)
  bool exhausted = false;  // the scripted entries had run out: key is F1
};

// Shows screens and reads input. One driver serves the whole run.
class ScreenDriver {
 public:
  virtual ~ScreenDriver() = default;
  // Shows `image` and waits for one input.
  virtual InputEvent read(const ScreenImage& image, const InputRequest& request) = 0;
  // Shows `image` without waiting (scrflush).
  virtual void show(const ScreenImage& image) = 0;
  // False when show() keeps nothing of what it is given (the scripted driver
  // records only the screens that ask for input): scrflush then builds no
  // image for it.
  virtual bool shows_between_inputs() const { return true; }
  // Tells the person about a refused entry or a notice. The text never holds a
  // password.
  virtual void note(const std::string& text) = 0;
  // Sounds the bell.
  virtual void bell() = 0;
  // The run ends: `image` is the last screen, with its closing lines.
  virtual void finish(const ScreenImage& image) = 0;
};

// The scripted driver over the keys file at `keys_path`, writing its transcript
// to `transcript_path` (created anew). A keys file that cannot be read counts
// as empty.
std::unique_ptr<ScreenDriver> make_script_driver(const std::string& keys_path,
                                                 const std::string& transcript_path);
// The terminal driver (takes over the terminal until finish()).
std::unique_ptr<ScreenDriver> make_terminal_driver();

// Installs `driver` for the rest of the run in place of the one chosen from
// the settings; null means no driver even at a terminal (test binaries run from
// a terminal use this so that nothing takes the terminal over). reset_screen()
// goes back to choosing.
void use_screen_driver(std::unique_ptr<ScreenDriver> driver);

// ---- Shared by the screen units (screen.cpp, popups.cpp, browse.cpp) ----

// The driver that asks, or null: unattended, or no keys file and no terminal.
// Chooses and starts the driver on first use.
ScreenDriver* active_driver();
// The screen as it stands (header, open forms, message line, legend, notices).
ScreenImage render_screen();
// Writes `text` into the image at a 0-based position, cut at the right edge.
void put_text(ScreenImage* image, int row, int col, const std::string& text);
// Blanks a rectangle of the image.
void clear_rect(ScreenImage* image, int row, int col, int height, int width);
// Draws a framed box with `lines` centred on the image; `hint` (may be empty)
// is shown in the bottom frame.
void draw_box(ScreenImage* image, const std::vector<std::string>& lines, const std::string& hint);
// Reads one input through the active driver. Counts inputs asked after the
// scripted entries ran out and ends the program (aborterr) when it keeps asking.
// REQUIRES: active_driver() is not null.
InputEvent read_input(const ScreenImage& image, const InputRequest& request);
// For an input that nobody can give: writes why to standard error and answers
// abandon (F1); ends the program when it keeps asking.
int no_driver_abandon(const std::string& what);
// The source location recorded for the next input ("" when none); clears it.
std::string take_source_location();
// Keys that end input, as set by allowkey/setkeys (empty: none set).
std::vector<int> allowed_keys();
// The keys a pop-up takes: those set by allowkey/setkeys since the last
// screen input (get, getfield, getkey, menu) began; empty (any key) when
// none were set since, so a screen's own keys never bind its pop-ups.
std::vector<int> popup_keys();
// Marks the keys in force as the screen's: called by each screen input.
void keys_taken_by_input();
// Sets the message line (row 22); "" clears it.
void set_message_line(const std::string& text);
// Sets the notice box that stays on the screen (popup); empty removes it.
void set_notice(const std::vector<std::string>& lines);
// The text of message `id`, or `fallback` when the catalogue has none.
std::string ui_text(const char* id, const char* fallback);

}  // namespace fw

#endif  // TP_FRAMEWORK_SCREEN_DRIVER_H_
