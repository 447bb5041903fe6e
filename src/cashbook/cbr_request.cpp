/*
 * Keeps a private copy of a calling program's request and feeds its fields to the entry screens
 * one at a time. A run begins with cb_request_begin; each getter then hands out its field once,
 * marks it taken, and afterwards falls back to the screen's own input. The item getter has a
 * second stage, which returns the simulated function key after the item has been stored. The state
 * is shared by all functions here and lasts until the request is ended or another begins.
 */
#include "cashbook/cbr_request.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cbm_state.h"
#include "foundation/features.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kRowLength = 1632;

struct RequestState {
  bool active = false;
  CbCombinedRequest request{};
};

RequestState& state() {
  static RequestState s;
  return s;
}

// Whether field `f` is still to be taken from the request.
bool Pending(CbRequestField f) {
  // Without an active request no field is pending, so every getter goes straight to the screen.
  const RequestState& s = state();
  return s.active && s.request.taken[f] != 'Y';
}

void Take(CbRequestField f) { state().request.taken[f] = 'Y'; }

// Copies request text `text` (of `size` bytes, NUL within) into `out` of
// `out_size` bytes.
void Copy(char* out, size_t out_size, const char* text, size_t size) {
  // The source is measured within its own size and the output cut to its buffer, so neither needs
  // to fit the other; the result ends with a NUL.
  std::snprintf(out, out_size, "%.*s", static_cast<int>(strnlen(text, size)), text);
}

int Get(CbRequestField f, char* out, size_t out_size, const char* text, size_t size,
        const std::function<int()>& ask) {
  if (!Pending(f)) return ask();
  // When the request supplies the field, `ask` is not called, so checks made inside it do not run.
  // An empty text is still handed out as a value.
  Take(f);
  Copy(out, out_size, text, size);
  return kRequestReturn;
}

}  // namespace

bool cb_request_begin(const void* combined) {
  RequestState& s = state();
  // The old request is dropped before the new one is examined, so a refused one leaves nothing
  // active.
  s = RequestState{};
  if (combined == nullptr) return false;
  const auto* request = static_cast<const CbCombinedRequest*>(combined);
  if (std::strncmp(request->tag, "COMBINED", 8) != 0 || !using_da0382()) return false;
  // The record is copied whole: the caller's need not outlive this call, and flags set during the
  // run do not show in it.
  s.request = *request;
  s.active = true;
  return true;
}

bool cb_request_active() { return state().active; }

void cb_request_end() { state() = RequestState{}; }

void cb_request_take_all() {
  for (int f = 0; f < kReqFieldCount; ++f) Take(static_cast<CbRequestField>(f));
}

void cb_request_take_item() {
  for (CbRequestField f : {kReqReference, kReqNumber, kReqName, kReqFunctionKey}) Take(f);
}

int cb_get_batch(char* batch, const std::function<int()>& ask) {
  return Get(kReqBatch, batch, 9, state().request.batch, sizeof state().request.batch, ask);
}

int cb_get_date(char* date, const std::function<int()>& ask) {
  return Get(kReqDate, date, 9, state().request.date, sizeof state().request.date, ask);
}

int cb_get_eff_date(char* date, const std::function<int()>& ask) {
  return Get(kReqEffDate, date, 9, state().request.eff_date, sizeof state().request.eff_date,
             ask);
}

int cb_get_account(char* account, const std::function<int()>& ask) {
  return Get(kReqAccount, account, 17, state().request.account, sizeof state().request.account,
             ask);
}

int cb_get_item(const char* batch, char* reference, char* number, char* name, bool* given,
                const std::function<int()>& ask) {
  RequestState& s = state();
  *given = false;
  // The three fields go as one step: if just the name is pending, it alone is copied, the other
  // two buffers stay as they are, and all three end up taken.
  if (Pending(kReqReference) || Pending(kReqNumber) || Pending(kReqName)) {
    const CbCombinedRequest& r = s.request;
    if (Pending(kReqReference)) Copy(reference, 11, r.reference, sizeof r.reference);
    if (Pending(kReqNumber)) Copy(number, 9, r.number, sizeof r.number);
    if (Pending(kReqName)) Copy(name, 33, r.name, sizeof r.name);
    Take(kReqReference);
    Take(kReqNumber);
    Take(kReqName);
    *given = true;
    return kRequestReturn;
  }
  if (Pending(kReqFunctionKey)) {
    // Taken before the look-up, so the key is spent even when the item turns out not to be in the
    // batch.
    Take(kReqFunctionKey);
    const int key = s.request.function_key;
    if (key > 0) {
      // The key runs only on a batch the request's item went into.
      const std::string item_key = cbm_item_key(batch, std::string(s.request.reference,
                                                                    strnlen(s.request.reference,
                                                                            sizeof s.request.reference)),
                                                std::string(s.request.number,
                                                            strnlen(s.request.number,
                                                                    sizeof s.request.number)),
                                                1);
      char key_text[kMaxKeyLength + 1];
      std::snprintf(key_text, sizeof key_text, "%s", item_key.c_str());
      std::vector<char> row(kRowLength + 1, '\0');
      if (file_read(kCbbatchTable, kCbReadSlot, 'D', 1, key_text, 0, row.data(), 0) == 1) {
        return key;
      }
    }
  }
  return ask();
}

}  // namespace tp
