// Settlement-discount terms between documents and the terms record.
#include "salesdocs/setdisc_docs.h"

#include <cstdio>
#include <cstring>

#include "framework/dates.h"

namespace tp {
namespace {

// The size comes from the destination array, so longer text is cut to N - 1 characters and always
// terminated. The source must be terminated too.
template <size_t N>
void Put(char (&out)[N], const char* text) {
  std::snprintf(out, N, "%s", text);
}

// Text of blanks only counts as empty, as does a zero-length text.
bool Empty(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

// The caller's values every "from" routine takes; false when the text does
// not fit the record.
bool Fits(const char* text) { return std::strlen(text != nullptr ? text : "") < 11; }

// Callers check the text with Fits first, so it is stored whole: at most 10 characters. A null
// text is stored as empty.
void TakeArgs(SetdiscTerms* t, const char* text, int value, int handle, int decimals,
              double doc_amount) {
  Put(t->text, text != nullptr ? text : "");
  t->value = value;
  t->handle = handle;
  t->decimals = decimals;
  t->doc_amount = doc_amount;
}

int FromAmounts(const SetdiscDocAmounts* d, SetdiscTerms* t, bool clear, const char* text,
                int value, int handle, int decimals, double doc_amount) {
  // Tested before anything is changed, so a return of 0 leaves the terms record as it was.
  if (!Fits(text)) return 0;
  // Without clearing, fields not set below, such as the rates and days, keep their earlier values.
  if (clear) std::memset(t, 0, sizeof *t);
  Put(t->category, d->category);
  Put(t->doc_date, d->doc_date);
  Put(t->due_date, d->due_date);
  for (int k = 0; k < 4; ++k) {
    Put(t->step_dates[k], d->step_dates[k]);
    t->amounts[k] = d->amounts[k];
  }
  TakeArgs(t, text, value, handle, decimals, doc_amount);
  return 1;
}

// Only the category, step dates and amounts go back; the document's own date and due date are left
// alone.
void ToAmounts(const SetdiscTerms* t, SetdiscDocAmounts* d) {
  Put(d->category, t->category);
  for (int k = 0; k < 4; ++k) {
    Put(d->step_dates[k], t->step_dates[k]);
    d->amounts[k] = t->amounts[k];
  }
}

int FromRates(const SetdiscDocRates* d, SetdiscTerms* t, bool kind4, const char* text, int value,
              int handle, int decimals, double doc_amount) {
  if (!Fits(text)) return 0;
  // Kind 4 starts from an empty record; the other kind keeps the step dates and amounts already in
  // it.
  if (kind4) {
    std::memset(t, 0, sizeof *t);
  } else {
    t->category[0] = '\0';
  }
  Put(t->category, d->category);
  const char* date = d->doc_date;
  // Only kind 4 falls back on the first date; both kinds then fall back on the system date, so a
  // blank document date is never copied as such.
  if (kind4 && Empty(date)) date = d->first_date;
  if (Empty(date)) {
    // The system date is refreshed before it is read, so that the terms do not start from an
    // outdated day.
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    date = fw::Getsysdate();
  }
  Put(t->doc_date, date);
  Put(t->due_date, d->due_date);
  for (int k = 0; k < 4; ++k) {
    t->rates[k] = d->rates[k];
    t->days[k] = d->days[k];
  }
  TakeArgs(t, text, value, handle, decimals, doc_amount);
  return 1;
}

// The dates stay out of the document, including a system date that FromRates put in for a blank
// one.
void ToRates(const SetdiscTerms* t, SetdiscDocRates* d) {
  Put(d->category, t->category);
  for (int k = 0; k < 4; ++k) {
    d->rates[k] = t->rates[k];
    d->days[k] = t->days[k];
  }
}

}  // namespace

// Forms 1 and 2 clear the terms record before filling it.
int setdisc_from_doc_1(const SetdiscDocAmounts* doc, SetdiscTerms* terms, const char* text,
                       int value, int handle, int decimals, double doc_amount) {
  return FromAmounts(doc, terms, true, text, value, handle, decimals, doc_amount);
}
int setdisc_from_doc_2(const SetdiscDocAmounts* doc, SetdiscTerms* terms, const char* text,
                       int value, int handle, int decimals, double doc_amount) {
  return FromAmounts(doc, terms, true, text, value, handle, decimals, doc_amount);
}
// Form 3 fills the record without clearing it, so it must already hold valid contents.
int setdisc_from_doc_3(const SetdiscDocAmounts* doc, SetdiscTerms* terms, const char* text,
                       int value, int handle, int decimals, double doc_amount) {
  return FromAmounts(doc, terms, false, text, value, handle, decimals, doc_amount);
}
// Form 4 works on rates and days instead of amounts, clears the record, and may use the document's
// first date.
int setdisc_from_doc_4(const SetdiscDocRates* doc, SetdiscTerms* terms, const char* text, int value,
                       int handle, int decimals, double doc_amount) {
  return FromRates(doc, terms, true, text, value, handle, decimals, doc_amount);
}
// Form 5 also takes rates and days but does not clear the record, so the caller must have
// initialised it.
int setdisc_from_doc_5(const SetdiscDocRates* doc, SetdiscTerms* terms, const char* text, int value,
                       int handle, int decimals, double doc_amount) {
  return FromRates(doc, terms, false, text, value, handle, decimals, doc_amount);
}

// Forms 1 to 3 return step dates and amounts, forms 4 and 5 return rates and days, matching what
// the "from" routine of the same number reads.
void setdisc_to_doc_1(const SetdiscTerms* terms, SetdiscDocAmounts* doc) { ToAmounts(terms, doc); }
void setdisc_to_doc_2(const SetdiscTerms* terms, SetdiscDocAmounts* doc) { ToAmounts(terms, doc); }
void setdisc_to_doc_3(const SetdiscTerms* terms, SetdiscDocAmounts* doc) { ToAmounts(terms, doc); }
void setdisc_to_doc_4(const SetdiscTerms* terms, SetdiscDocRates* doc) { ToRates(terms, doc); }
void setdisc_to_doc_5(const SetdiscTerms* terms, SetdiscDocRates* doc) { ToRates(terms, doc); }

}  // namespace tp
