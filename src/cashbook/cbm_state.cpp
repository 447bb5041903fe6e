#include "cashbook/cbm_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/run_state.h"
#include "table/rowops.h"

namespace tp {

CbModuleState& cbm_state() {
  static CbModuleState state;
  return state;
}

namespace {
// The module's state is the run's: the next run starts without the batch,
// bank, date and rate of the run before.
void ForgetModuleState() { cbm_state() = CbModuleState{}; }
const fw::RunStateReset kForgetModuleState(&ForgetModuleState);
}  // namespace

std::string cbm_text(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void cbm_put(char* row, int offset, int width, const std::string& value) {
  std::memset(row + offset, 0, width);
  std::memcpy(row + offset, value.data(), std::min<size_t>(value.size(), width - 1));
}

double cbm_double(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

void cbm_put_double(char* row, int offset, double value) {
  std::memcpy(row + offset, &value, sizeof value);
}

std::string cbm_item_key(const std::string& batch, const std::string& reference,
                         const std::string& number, int line) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s%-8.8s%6d", batch.c_str(), reference.c_str(),
                number.c_str(), line);
  return key;
}

std::string cbm_control_key(const std::string& batch) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-*.*s", kCbbatchKeyLength, kCbbatchKeyLength, batch.c_str());
  return key;
}

void cbm_audit(const std::string& batch, char event) {
  char row[kCbbataudLength + 8] = {};
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-8.8s", batch.c_str());
  const bool found = file_read(kCbbataudTable, kCbUpdateSlot, 'D', 1, key, 1, row, 0) == 1;
  cbm_put(row, 0, 9, batch);
  row[9] = event;
  row[10] = '\0';
  if (found) {
    file_rewrite(kCbbataudTable, kCbUpdateSlot, row);
    file_unlock(kCbbataudTable, kCbUpdateSlot);
  } else {
    file_write(kCbbataudTable, kCbUpdateSlot, row, 0);
  }
}

char cbm_audit_event(const std::string& batch) {
  char row[kCbbataudLength + 8] = {};
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-8.8s", batch.c_str());
  if (file_read(kCbbataudTable, kCbReadSlot, 'D', 1, key, 0, row, 0) != 1) return ' ';
  return row[9] ? row[9] : ' ';
}

bool cbm_next_free(double last, double max, int width,
                   const std::function<bool(const std::string&)>& in_use, std::string* number) {
  double n = last;
  for (double tried = 0; tried < max; ++tried) {
    n = n >= max || n < 0 ? 1 : n + 1;
    char text[40];
    std::snprintf(text, sizeof text, "%0*.0f", width, n);
    if (!in_use(text)) {
      *number = text;
      return true;
    }
  }
  return false;
}

std::string cbm_msg(const char* id, const char* arg1, const char* arg2) {
  fw::saveapp();
  fw::setapp("cb", "pay_receipt_entry");
  std::string text = fw::fmsg(id, arg1, arg2, nullptr);
  fw::restapp();
  return text;
}

}  // namespace tp
