/*
 * Shows boxes and notices through the active screen driver, and falls back to standard error and a
 * default answer when there is none. The variadic entry points gather their texts into lines;
 * fpopmsg and poplist then hand them to ask, while pop_a and pcselbrw run their own loops because
 * they accept typed answers. Each loop renders the screen afresh, draws the box over it, reads one
 * input and rings the bell on an unusable answer. The notice set by popup is separate from this
 * and waits for nothing.
 */
#include "framework/popups.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/messages.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"

namespace fw {

namespace {

// The texts of a variadic list ended by a null pointer, split at line breaks.
std::vector<std::string> collect(const char* first, va_list ap) {
  std::vector<std::string> texts;
  if (first) texts.emplace_back(first);
  // A null first text is itself the end of the list, so reading on would run past the caller's
  // arguments.
  if (first) {
    while (const char* t = va_arg(ap, const char*)) texts.emplace_back(t);
  }
  std::vector<std::string> lines;
  for (const auto& t : texts) {
    size_t start = 0;
    for (;;) {
      size_t nl = t.find('\n', start);
      // Empty pieces are kept: "a\n\nb" gives "a", "" and "b", and an empty text gives one empty
      // line.
      lines.push_back(t.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  return lines;
}

void to_stderr(const std::vector<std::string>& lines) {
  for (const auto& l : lines) std::fprintf(stderr, "%s\n", l.c_str());
}

// A pop-up nobody can answer (no screen driver: an unattended run) goes to
// standard error and to the run log, so that what the run met is kept.
void unattended(const std::vector<std::string>& lines) {
  to_stderr(lines);
  std::string text;
  for (const auto& l : lines) {
    // Blank lines only space out the box, so the log text omits them: "A", " ", "B" is logged as
    // "A\nB". Standard error has already received every line.
    if (l.find_first_not_of(' ') == std::string::npos) continue;
    if (!text.empty()) text += '\n';
    text += l;
  }
  if (!text.empty()) printlog(text.c_str(), nullptr);
}

int default_key() {
  std::vector<int> keys = popup_keys();
  if (keys.empty()) return kKeyReturn;
  // Abandon is preferred wherever it stands in the list, so with nobody to answer, a pop-up that
  // offers a way out takes it.
  if (std::find(keys.begin(), keys.end(), kKeyAbandon) != keys.end()) return kKeyAbandon;
  return keys.front();
}

// Shows `lines` in a box and waits for one of the pop-up's keys (any when it
// has none; see popup_keys).
int ask(const std::vector<std::string>& lines) {
  ScreenDriver* driver = active_driver();
  if (!driver) {
    unattended(lines);
    int key = default_key();
    *Getgotkey() = key;
    return key;
  }
  std::vector<int> keys = popup_keys();
  std::string hint;
  for (int k : keys) {
    if (!hint.empty()) hint += ' ';
    hint += key_name(k);
  }
  if (hint.empty()) hint = key_name(kKeyReturn);
  // Redrawn on every pass, so a refused key brings the same box back.
  for (;;) {
    ScreenImage image = render_screen();
    draw_box(&image, lines, hint);
    InputRequest req;
    req.kind = InputRequest::kKey;
    req.what = "pop-up key (" + hint + ")";
    InputEvent ev = read_input(image, req);
    // Typed text counts as Return whatever it says, so it is accepted only when Return is among
    // the keys or there are none.
    int key = ev.typed ? kKeyReturn : ev.key;
    // Exhausted input is accepted even if its key is not allowed; otherwise the loop would wait
    // for an answer that cannot come.
    if (ev.exhausted || keys.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) {
      *Getgotkey() = key;
      return key;
    }
    driver->note(ui_text("scr_key_not_here", "Key not available here:") + " " + key_name(key));
    driver->bell();
  }
}

}  // namespace

int fpopmsg(const char* id, ...) {
  va_list ap;
  va_start(ap, id);
  std::vector<std::string> args;
  while (const char* a = va_arg(ap, const char*)) args.emplace_back(a);
  va_end(ap);
  // Arguments are substituted before the split, so a line break inside an argument also starts a
  // new line in the box.
  std::string text = message_text(id ? id : "", args);
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return ask(lines);
}

int poplist(const char* text, ...) {
  va_list ap;
  va_start(ap, text);
  std::vector<std::string> lines = collect(text, ap);
  va_end(ap);
  return ask(lines);
}

void popup(const char* text, ...) {
  va_list ap;
  va_start(ap, text);
  std::vector<std::string> lines = collect(text, ap);
  va_end(ap);
  if (ScreenDriver* driver = active_driver()) {
    // The notice is set before the screen is rendered, so the image handed to the driver is made
    // with it in place.
    set_notice(lines);
    for (const auto& l : lines) driver->note("notice: " + l);
    driver->show(render_screen());
  } else {
    to_stderr(lines);
  }
}

// Clears the notice without showing the screen again here.
void popdown() { set_notice({}); }

int pcselbrw(const char* title, ...) {
  va_list ap;
  va_start(ap, title);
  std::vector<std::string> choices;
  while (const char* t = va_arg(ap, const char*)) choices.emplace_back(t);
  va_end(ap);
  ScreenDriver* driver = active_driver();
  // An empty list is answered like F1, without drawing a box, since no number could be valid.
  if (!driver || choices.empty()) {
    *Getgotkey() = kKeyAbandon;
    return 1;
  }
  std::vector<std::string> lines;
  if (title && *title) lines.emplace_back(title);
  for (size_t i = 0; i < choices.size(); ++i) {
    lines.push_back(std::to_string(i + 1) + "  " + choices[i]);
  }
  for (;;) {
    ScreenImage image = render_screen();
    draw_box(&image, lines, "1-" + std::to_string(choices.size()) + " F1");
    InputRequest req;
    req.kind = InputRequest::kKey;
    req.what = "choice";
    InputEvent ev = read_input(image, req);
    if (ev.exhausted || (!ev.typed && ev.key == kKeyAbandon)) {
      *Getgotkey() = kKeyAbandon;
      return 1;
    }
    // Text that is not a number becomes 0, as does any key but Return, and so fails the range
    // check below. With three choices, typing 3 returns 4, Return returns 2, and typing 4 rings
    // the bell.
    int n = ev.typed ? std::atoi(ev.text.c_str()) : (ev.key == kKeyReturn ? 1 : 0);
    if (n >= 1 && n <= static_cast<int>(choices.size())) {
      *Getgotkey() = kKeyReturn;
      return n + 1;
    }
    driver->bell();
  }
}

int pop_a(const char* text, ...) {
  va_list ap;
  va_start(ap, text);
  std::vector<std::string> lines = collect(text, ap);
  va_end(ap);
  ScreenDriver* driver = active_driver();
  if (!driver) {
    unattended(lines);
    *Getgotkey() = kKeyAbandon;
    return 0;
  }
  std::string hint = "y/n";
  for (;;) {
    ScreenImage image = render_screen();
    draw_box(&image, lines, hint);
    InputRequest req;
    req.kind = InputRequest::kKey;
    req.what = "pop-up yes/no (y or F9, n or F1)";
    InputEvent ev = read_input(image, req);
    // Running out of input answers no, the same result as having no driver.
    if (ev.exhausted) return 0;
    if (ev.typed) {
      std::string t = ev.text;
      // Only the single letter is matched: "yes" is refused and the question is asked again.
      if (t == "y" || t == "Y") return 1;
      if (t == "n" || t == "N") return 0;
    } else if (ev.key == kKeyAccept) {
      return 1;
    } else if (ev.key == kKeyAbandon) {
      return 0;
    }
    driver->note(ui_text("scr_yes_no", "Answer y or n"));
    driver->bell();
  }
}

void bell() {
  if (ScreenDriver* driver = active_driver()) driver->bell();
}

}  // namespace fw
