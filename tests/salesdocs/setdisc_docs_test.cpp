// Settlement-discount terms moved between documents and the terms record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "framework/dates.h"
#include "salesdocs/setdisc_docs.h"

namespace tp {
namespace {

// A copy of a number of a packed record: the assertions take their values by
// reference, and a packed record's numbers may sit unaligned.
template <class T>
T Copy(T value) {
  return value;
}


// A terms record whose every byte is set, to see what a routine keeps.
SetdiscTerms Filled() {
  SetdiscTerms t;
  // Zero bytes first, so the fields not set below (text, value, handle, decimals, doc_amount) have
  // a known content and not whatever the stack held.
  std::memset(&t, 0, sizeof t);
  std::strcpy(t.category, "ZZ");
  // The marks 9, 99 and 01/01/20 differ from both a cleared field and the documents' own values,
  // so an assertion can tell kept, cleared and copied apart.
  for (int k = 0; k < 4; ++k) {
    std::strcpy(t.step_dates[k], "01/01/20");
    std::strcpy(t.rate_texts[k], "9");
    t.rates[k] = 9;
    t.amounts[k] = 99;
    t.days[k] = 9;
  }
  std::strcpy(t.doc_date, "01/01/20");
  std::strcpy(t.due_date, "01/02/20");
  return t;
}

// Two of the four steps are filled here. The tests expect the others to arrive blank and 0, so
// they rely on SetdiscDocAmounts starting out empty.
SetdiscDocAmounts AmountsDoc() {
  SetdiscDocAmounts d;
  std::strcpy(d.category, "C1");
  std::strcpy(d.doc_date, "01/03/26");
  std::strcpy(d.due_date, "31/03/26");
  std::strcpy(d.step_dates[0], "11/03/26");
  std::strcpy(d.step_dates[1], "21/03/26");
  d.amounts[0] = 30;
  d.amounts[1] = 20;
  return d;
}

TEST(SetdiscDocsTest, AmountKindsFillTheRecord) {
  using From = int (*)(const SetdiscDocAmounts*, SetdiscTerms*, const char*, int, int, int, double);
  // The three routines share one signature, so one loop can run them; clears marks those that also
  // wipe the rate fields of the record.
  struct Case {
    const char* name;
    From from;
    bool clears;
  } cases[] = {{"1", setdisc_from_doc_1, true},
               {"2", setdisc_from_doc_2, true},
               {"3", setdisc_from_doc_3, false}};
  const SetdiscDocAmounts doc = AmountsDoc();
  for (const Case& c : cases) {
    // A freshly marked record per routine, so one routine's result cannot pass for the next one's.
    SetdiscTerms t = Filled();
    // 1 means done. The arguments after the record land in text, value, handle, decimals and
    // doc_amount, in that order.
    ASSERT_EQ(c.from(&doc, &t, "REF", 7, 42, 2, 1000), 1) << c.name;
    EXPECT_STREQ(t.category, "C1") << c.name;
    EXPECT_STREQ(t.doc_date, "01/03/26") << c.name;
    EXPECT_STREQ(t.due_date, "31/03/26") << c.name;
    EXPECT_STREQ(t.step_dates[1], "21/03/26") << c.name;
    // The record held 01/01/20 here and the document has no third step: the blank must overwrite
    // the old date, not be skipped. The same goes for amounts[3], 99 before and 0 after.
    EXPECT_STREQ(t.step_dates[2], "") << c.name;
    EXPECT_EQ(Copy(t.amounts[0]), 30) << c.name;
    EXPECT_EQ(Copy(t.amounts[3]), 0) << c.name;
    EXPECT_STREQ(t.text, "REF") << c.name;
    EXPECT_EQ(Copy(t.value), 7) << c.name;
    EXPECT_EQ(Copy(t.handle), 42) << c.name;
    EXPECT_EQ(Copy(t.decimals), 2) << c.name;
    EXPECT_EQ(Copy(t.doc_amount), 1000) << c.name;
    // What the document does not carry: cleared by kinds 1 and 2 only.
    EXPECT_EQ(Copy(t.rates[0]), c.clears ? 0 : 9) << c.name;
    EXPECT_EQ(Copy(t.days[0]), c.clears ? 0 : 9) << c.name;
    EXPECT_STREQ(t.rate_texts[0], c.clears ? "" : "9") << c.name;
  }
}

TEST(SetdiscDocsTest, RateKindsTakeTheirDocumentDate) {
  // Pins the date Getsysdate gives, so the kind 5 block has a known today; the variable is removed
  // again at the end for the tests that follow.
  setenv("TALLYPORT_TODAY", "14/12/2026", 1);
  // doc_date is deliberately not filled: both the fallback of kind 4 and the use of today by kind
  // 5 depend on it being empty.
  SetdiscDocRates doc;
  std::strcpy(doc.category, "C2");
  std::strcpy(doc.first_date, "05/03/26");
  std::strcpy(doc.due_date, "31/03/26");
  doc.rates[0] = 3;
  doc.days[0] = 10;
  doc.rates[1] = 2;
  doc.days[1] = 20;
  {
    // Kind 4: the other date field stands in for an empty document date,
    // and the whole record is cleared first.
    SetdiscTerms t = Filled();
    ASSERT_EQ(setdisc_from_doc_4(&doc, &t, "", 0, 1, 2, 500), 1);
    EXPECT_STREQ(t.category, "C2");
    EXPECT_STREQ(t.doc_date, "05/03/26");
    EXPECT_STREQ(t.due_date, "31/03/26");
    EXPECT_EQ(Copy(t.rates[1]), 2);
    EXPECT_EQ(Copy(t.days[1]), 20);
    EXPECT_EQ(Copy(t.rates[2]), 0);
    EXPECT_EQ(Copy(t.amounts[0]), 0);
    EXPECT_STREQ(t.step_dates[0], "");
  }
  {
    // A filled document date wins over the other one.
    SetdiscDocRates dated = doc;
    // Set on a copy, because the kind 5 block below still needs doc without a document date.
    std::strcpy(dated.doc_date, "07/03/26");
    SetdiscTerms t = Filled();
    ASSERT_EQ(setdisc_from_doc_4(&dated, &t, "", 0, 1, 2, 500), 1);
    EXPECT_STREQ(t.doc_date, "07/03/26");
  }
  {
    // Kind 5 knows no other date: today's; only the category is cleared.
    SetdiscTerms t = Filled();
    ASSERT_EQ(setdisc_from_doc_5(&doc, &t, "", 0, 1, 2, 500), 1);
    EXPECT_STREQ(t.doc_date, fw::Getsysdate());
    // Compared through datchk and not as text: the variable has a four-digit year and this literal
    // a two-digit one, yet both must come out as the same day.
    EXPECT_EQ(fw::datchk(t.doc_date), fw::datchk("14/12/26"));
    EXPECT_EQ(Copy(t.rates[0]), 3);
    EXPECT_EQ(Copy(t.amounts[0]), 99) << "kept";
    EXPECT_STREQ(t.step_dates[0], "01/01/20") << "kept";
  }
  unsetenv("TALLYPORT_TODAY");
}

TEST(SetdiscDocsTest, ATooLongTextIsRefusedAndNothingChanges) {
  const SetdiscDocAmounts doc = AmountsDoc();
  SetdiscTerms t = Filled();
  // ELEVENCHARS is 11 characters, one more than TENCHARSOK, which is accepted below. The refusal
  // gives 0 and must come before the first write, so the ZZ and 99 marks survive.
  EXPECT_EQ(setdisc_from_doc_1(&doc, &t, "ELEVENCHARS", 0, 0, 2, 1), 0);
  EXPECT_STREQ(t.category, "ZZ");
  EXPECT_EQ(Copy(t.amounts[0]), 99);
  SetdiscDocRates rates;
  EXPECT_EQ(setdisc_from_doc_5(&rates, &t, "ELEVENCHARS", 0, 0, 2, 1), 0);
  EXPECT_STREQ(t.category, "ZZ");
  EXPECT_EQ(setdisc_from_doc_3(&doc, &t, "TENCHARSOK", 0, 0, 2, 1), 1);
  EXPECT_STREQ(t.text, "TENCHARSOK");
}

TEST(SetdiscDocsTest, ToRoutinesWriteBackTheCategoryAndSteps) {
  SetdiscTerms t = Filled();
  std::strcpy(t.category, "C9");
  std::strcpy(t.step_dates[2], "15/04/26");
  t.amounts[2] = 12.5;
  t.rates[3] = 1.5;
  t.days[3] = 40;
  // Differs from the document's own 01/03/26, so a routine that wrote this date back would be
  // noticed.
  std::strcpy(t.doc_date, "02/02/22");
  for (auto to : {setdisc_to_doc_1, setdisc_to_doc_2, setdisc_to_doc_3}) {
    SetdiscDocAmounts d = AmountsDoc();
    to(&t, &d);
    EXPECT_STREQ(d.category, "C9");
    EXPECT_STREQ(d.step_dates[2], "15/04/26");
    // The document came with 11/03/26 in this step; the record's mark replaces it, so existing
    // steps are overwritten too.
    EXPECT_STREQ(d.step_dates[0], "01/01/20");
    EXPECT_EQ(Copy(d.amounts[2]), 12.5);
    EXPECT_STREQ(d.doc_date, "01/03/26") << "the dates the steps count from stay";
  }
  for (auto to : {setdisc_to_doc_4, setdisc_to_doc_5}) {
    SetdiscDocRates d;
    // The record's due date is 01/02/20. Finding 31/03/26 afterwards, and doc_date still blank,
    // shows that neither date is written back.
    std::strcpy(d.due_date, "31/03/26");
    to(&t, &d);
    EXPECT_STREQ(d.category, "C9");
    EXPECT_EQ(Copy(d.rates[3]), 1.5);
    EXPECT_EQ(Copy(d.days[3]), 40);
    EXPECT_EQ(Copy(d.rates[0]), 9);
    EXPECT_STREQ(d.due_date, "31/03/26");
    EXPECT_STREQ(d.doc_date, "");
  }
}

}  // namespace
}  // namespace tp
