// Settlement-discount terms moved between a document and the terms record
// of the terms screen (maintenance/setdisc.h). The document rows belong to
// the document-entry programs, which are not part of this package: they
// fill one of the two records below from their row, and copy the record back
// after a "to" routine.
//
// Five document kinds: kinds 1, 2 and 3 keep a date and an amount per step,
// kinds 4 and 5 a rate and a number of days per step.
#ifndef TP_SALESDOCS_SETDISC_DOCS_H_
#define TP_SALESDOCS_SETDISC_DOCS_H_

#include "maintenance/setdisc.h"

namespace tp {

// The terms of a document of kinds 1-3. Texts NUL-terminated.
struct SetdiscDocAmounts {
  char category[3] = "";   // 2-character category; empty: none
  char doc_date[10] = "";  // the date text the steps count from
  char due_date[10] = "";
  char step_dates[4][10] = {};  // empty: no date
  double amounts[4] = {0, 0, 0, 0};
};

// The terms of a document of kinds 4 and 5.
struct SetdiscDocRates {
  char category[3] = "";
  char doc_date[10] = "";    // empty: kind 4 takes first_date, then today
  char first_date[10] = "";  // kind 4 only: the document's other date field
  char due_date[10] = "";
  double rates[4] = {0, 0, 0, 0};
  int days[4] = {0, 0, 0, 0};
};

// The "from" routines fill the terms' category, document and due dates and
// steps from the document, and take the caller's text (at most 10
// characters), value, category handle, decimals and document amount. Kinds
// 1, 2 and 4 clear the whole record first, kind 5 only its category, kind 3
// nothing. 1 done; 0 when `text` is longer than 10 characters (the record is
// then left as it was).
int setdisc_from_doc_1(const SetdiscDocAmounts* doc, SetdiscTerms* terms, const char* text,
                       int value, int handle, int decimals, double doc_amount);
int setdisc_from_doc_2(const SetdiscDocAmounts* doc, SetdiscTerms* terms, const char* text,
                       int value, int handle, int decimals, double doc_amount);
int setdisc_from_doc_3(const SetdiscDocAmounts* doc, SetdiscTerms* terms, const char* text,
                       int value, int handle, int decimals, double doc_amount);
int setdisc_from_doc_4(const SetdiscDocRates* doc, SetdiscTerms* terms, const char* text, int value,
                       int handle, int decimals, double doc_amount);
int setdisc_from_doc_5(const SetdiscDocRates* doc, SetdiscTerms* terms, const char* text, int value,
                       int handle, int decimals, double doc_amount);

// The "to" routines write the category and the steps (not the dates the
// steps count from) back into the document.
void setdisc_to_doc_1(const SetdiscTerms* terms, SetdiscDocAmounts* doc);
void setdisc_to_doc_2(const SetdiscTerms* terms, SetdiscDocAmounts* doc);
void setdisc_to_doc_3(const SetdiscTerms* terms, SetdiscDocAmounts* doc);
void setdisc_to_doc_4(const SetdiscTerms* terms, SetdiscDocRates* doc);
void setdisc_to_doc_5(const SetdiscTerms* terms, SetdiscDocRates* doc);

}  // namespace tp

#endif  // TP_SALESDOCS_SETDISC_DOCS_H_
