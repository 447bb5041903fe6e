// The combined request of the cash-book payment and receipt module: a
// record a calling program hands in so that the module's screens take the
// batch header and one item from it instead of asking for them. Each field
// is taken once; after that (or when the request has no such field) the
// screen asks as usual. Honoured only with feature DA0382.
#ifndef TP_CASHBOOK_CBR_REQUEST_H_
#define TP_CASHBOOK_CBR_REQUEST_H_

#include <functional>

namespace tp {

// The fields of a combined request, in order.
enum CbRequestField {
  kReqBatch = 0,
  kReqDate,
  kReqEffDate,
  kReqAccount,
  kReqReference,
  kReqNumber,
  kReqName,
  kReqFunctionKey,
  kReqFieldCount
};

// The record handed in as the module's third parameter. Texts end with a
// NUL; `taken` holds one flag a field: 'Y' when the field is not to be
// taken from the request (already taken, or not given), anything else when
// it is.
struct CbCombinedRequest {
  char tag[9];         // "COMBINED"
  char batch[9];       // batch number; empty asks for a new number
  char date[9];        // batch date, dd/mm/yy
  char eff_date[9];    // default effective date, dd/mm/yy
  char account[17];    // bank account of the batch
  char reference[11];  // the item's reference
  char number[9];      // the item's payee or payer number
  char name[33];       // the item's name
  int function_key;    // the key simulated after the item (0: none)
  char taken[kReqFieldCount];
};

// Starts a run with `combined` (may be null): true, and the request kept
// for the run's getters, when it begins with "COMBINED" and DA0382 is
// installed; false otherwise (the getters then always ask the screen).
bool cb_request_begin(const void* combined);
// True while a combined request is honoured in this run.
bool cb_request_active();
// Ends the run's request (the getters ask the screen from now on).
void cb_request_end();

// Marks every field of the request taken.
void cb_request_take_all();
// Marks the item's fields taken: reference, number, name and the function
// key to simulate after it.
void cb_request_take_item();

// The screen key that ends a field taken from the request.
inline constexpr int kRequestReturn = 31;

// Field getters. Each fills its buffer from the request the first time it
// is called while the request holds the field, and returns kRequestReturn;
// otherwise it returns what `ask` returns (the screen's own input, with its
// keys, legends and checks).
int cb_get_batch(char* batch, const std::function<int()>& ask);      // 9 bytes
int cb_get_date(char* date, const std::function<int()>& ask);        // 9 bytes
int cb_get_eff_date(char* date, const std::function<int()>& ask);    // 9 bytes
int cb_get_account(char* account, const std::function<int()>& ask);  // 17 bytes
// The item: reference (11 bytes), number (9) and name (33) from the
// request with *given set, returning kRequestReturn. Once the item was
// taken, the next call returns the request's function key (once), but only
// when the item is in batch `batch` (a refused item takes the key with it,
// so nothing runs on a batch the item did not reach). Otherwise *given is
// false and `ask` (the reference field) decides.
int cb_get_item(const char* batch, char* reference, char* number, char* name, bool* given,
                const std::function<int()>& ask);

}  // namespace tp

#endif  // TP_CASHBOOK_CBR_REQUEST_H_
