#include "salesdocs/ec_validation.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kReadSlot = 1;

using VatCheck = int (*)(const char* number);

struct VatCheckEntry {
  char name[21];
  VatCheck routine;
};

// The check routines by name, ended by an empty name.
constexpr VatCheckEntry kVatChecks[] = {
    {"VALIDVATIT", vat_check_it},
    {"VALIDVATFR", vat_check_fr},
    {"", nullptr},
};

// Reads the state table by `key_index` with the two-character key of `code`.
bool ReadState(const char* code, int key_index, char* row) {
  char key[8];
  std::snprintf(key, sizeof key, "%-2.2s", code ? code : "");
  int h = file_handle(ecvreg::kTable, kReadSlot);
  return h >= 0 && ARead(h, fw::kReadDirect, key, key_index, 0, row, ecvreg::kRowLength) >= 0;
}

}  // namespace

int ec_state_check(const char* code, int message, int ec_required) {
  char key[8];
  std::snprintf(key, sizeof key, "%-2.2s", code ? code : "");
  char row[ecvreg::kRowLength] = {};
  if (!ReadState(code, 1, row)) {
    if (message) fw::fpopmsg("invalid_state", key, nullptr);
    return 0;
  }
  if (ec_required && std::toupper(static_cast<unsigned char>(row[ecvreg::kEcMember])) == 'N') {
    if (message) fw::fpopmsg("not_ecstate", key, nullptr);
    return 0;
  }
  return -1;
}

int ec_country_check(const char* code, int message) {
  char row[ecvreg::kRowLength] = {};
  if (ReadState(code, 2, row)) return -1;
  if (message) {
    char key[8];
    std::snprintf(key, sizeof key, "%-2.2s", code ? code : "");
    fw::fpopmsg("invalid_country", key, nullptr);
  }
  return 0;
}

int vat_number_valid(const char* country, const char* number) {
  char name[64];
  std::snprintf(name, sizeof name, "VALIDVAT%-2s", country ? country : "");
  const VatCheckEntry* entry = kVatChecks;
  while (entry->name[0] != '\0' && std::strcmp(entry->name, name) != 0) ++entry;
  if (entry->name[0] == '\0') {
    fw::fpopmsg("no_function", country ? country : "", nullptr);
    return 0;
  }
  if (entry->routine(number ? number : "") != 0) return -1;
  char id[80];
  std::snprintf(id, sizeof id, "%s_failed", entry->name);
  if (fw::message_known(id) && !fw::message_raw(id).empty()) fw::fpopmsg(id, nullptr);
  return 0;
}

int vat_digit_sum(const int* digits, int count) {
  int total = 0;
  for (int i = 0; i < count; ++i) total += digits[i];
  return total;
}

int vat_check_it(const char* number) {
  std::string n = number ? number : "";
  while (!n.empty() && n.back() == ' ') n.pop_back();
  if (n.size() != 11) return 0;
  for (char c : n) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  }
  int values[10];
  for (int i = 0; i < 10; ++i) {
    int d = n[static_cast<size_t>(i)] - '0';
    if (i % 2 == 1) {  // positions 2, 4, ..., 10
      d *= 2;
      if (d > 9) d -= 9;
    }
    values[i] = d;
  }
  int total = vat_digit_sum(values, 10);
  int check = total % 10 == 0 ? 0 : 10 - total % 10;
  return n[10] - '0' == check ? 1 : 0;
}

int vat_check_fr(const char* /*number*/) { return 1; }

}  // namespace tp
