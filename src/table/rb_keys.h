// Keys of the contract tables (the rb tables of the RBFILESDD directory):
// builders that put a key together from its parts, and extractors that take
// one part out of a table's key.
//
// Text parts are left-aligned, blank-filled and cut to their width; sequence
// numbers, run ids and price bands are right-aligned in their width
// (EncodeSequenceNumber); dates and other longs are zero-filled in 6 digits.
// A number that needs more characters than its part has ends the program
// (message "rb_key_number_too_long"): a longer key would overlay the next
// part.
//
// Every builder and extractor returns a static buffer of its own, valid until
// its next call. An extractor asked for a table it does not know shows the
// "File not defined" box (extractor name and table) and returns "" (or 0).
#ifndef TP_TABLE_RB_KEYS_H_
#define TP_TABLE_RB_KEYS_H_

namespace tp {

// Table number of the price-category part on its own (category, date).
inline constexpr int kRbPriceCategoryAlone = -1;

// Extractors: (key, table number).
const char* ExtractContract(const char* key, int table);
const char* Extract2Contract(const char* key, int table);
const char* ExtractCoverageContract(const char* key, int table);
const char* ExtractCoverageGroup(const char* key, int table);
const char* Extract2CoverageGroup(const char* key, int table);
const char* ExtractUser(const char* key, int table);
const char* Extract2User(const char* key, int table);
const char* ExtractActivity(const char* key, int table);
const char* ExtractCharge(const char* key, int table);
const char* ExtractPriceCat(const char* key, int table);
long ExtractPriceCatDate(const char* key, int table);
long ExtractEffectiveDate(const char* key, int table);
const char* ExtractPriceCatAndDate(const char* key, int table);
const char* ExtractPriceBand(const char* key, int table);
const char* ExtractSystem(const char* key, int table);
const char* Extract2System(const char* key, int table);
const char* ExtractComponent(const char* key, int table);
const char* Extract2Component(const char* key, int table);
const char* ExtractEquipComponent(const char* key, int table);
const char* ExtractSerial(const char* key, int table);
const char* ExtractUsageSequence(const char* key, int table);
const char* Extract2UsageSequence(const char* key, int table);
const char* ExtractWarnSequence(const char* key, int table);
const char* ExtractChargeRunId(const char* key, int table);
const char* ExtractItemSequence(const char* key, int table);
const char* ExtractMeterCardNumber(const char* key, int table);
const char* ExtractActualNumber(const char* key, int table);
const char* ExtractModel(const char* key, int table);
const char* ExtractUsageType(const char* key, int table);
const char* Extract2UsageType(const char* key, int table);
const char* ExtractComponentHistorySequence(const char* key, int table);
const char* ExtractGLSetCode(const char* key, int table);
const char* ExtractIncreaseRunId(const char* key, int table);

// Builders, named after the widths of their parts (n: a right-aligned
// number, z6: a zero-filled 6-digit long).
const char* rb_key_15_8(const char* contract, const char* user);                        // rbcontu.m
const char* rb_key_15_10(const char* contract, const char* group);                      // rbcontc.m
const char* rb_key_15_10b(const char* contract, const char* group);                     // rbcovgp.m
const char* rb_key_15_8_10(const char* contract, const char* user, const char* group);  // rbconts.m
const char* rb_key_15_10_20(const char* contract, const char* group, const char* activity);
const char* rb_key_15_10_10(const char* contract, const char* group, const char* charge);
const char* rb_key_15_10_10b(const char* contract, const char* group, const char* category);
const char* rb_key_15_8_10_10_10_10_10_n5(const char* contract, const char* user,
                                          const char* group, const char* charge,
                                          const char* system, const char* equipment,
                                          const char* component, double actual);
const char* rb_key_15_8_10_10_10_10_n6(const char* contract, const char* user, const char* group,
                                       const char* system, const char* component,
                                       const char* usage_type, double sequence);
const char* rb_key_15_8_10_10_10_10_n6b(const char* contract, const char* user, const char* group,
                                        const char* system, const char* component,
                                        const char* usage_type, double sequence);
const char* rb_key_15_8_10_10_10(const char* contract, const char* user, const char* group,
                                 const char* system, const char* component);
const char* rb_key_10_10(const char* first, const char* second);
const char* rb_key_10_10b(const char* first, const char* second);
const char* rb_key_10_10c(const char* first, const char* second);
const char* rb_key_15_10_10_10_z6(const char* contract, const char* group, const char* charge,
                                  const char* category, long date);
// A band equal to HighChar(3) is kept as it stands.
const char* rb_key_15_10_10_10_z6_n3(const char* contract, const char* group, const char* charge,
                                     const char* category, long date, const char* band);
const char* rb_key_n10_15_10_10_10_z6(const char* run_id, const char* contract, const char* group,
                                      const char* charge, const char* category, long date);
const char* rb_key_n10_15_10_10_10_z6_n3(const char* run_id, const char* contract,
                                         const char* group, const char* charge,
                                         const char* category, long date, const char* band);
const char* rb_key_10_10_n5(const char* model, const char* usage_type, double sequence);
const char* rb_key_n10_n10(double run_id, double card);
const char* rb_key_10_10_z6_10(const char* system, const char* component, long date,
                               const char* usage_type);
// A negative date is written 999999.
const char* rb_key_10_10_z6_n6(const char* system, const char* component, long date,
                               double sequence);
const char* rb_key_10_20(const char* model, const char* serial);
const char* rb_key_10_20b(const char* model, const char* serial);
const char* rb_key_10_n6(const char* run_id, double sequence);
const char* rb_key_s_z6(const char* text, long number);

}  // namespace tp

#endif  // TP_TABLE_RB_KEYS_H_
