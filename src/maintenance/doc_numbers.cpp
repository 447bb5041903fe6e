/*
 * Hands out the next document number from a counter kept in a system-key row. next_doc_number
 * reads the picture and markers, locks the counter row, advances the number with ref_increment
 * until no document uses it, and writes it back before giving it to the caller. ref_increment
 * works from right to left through ref_increment_char, whose result says whether to carry. The
 * lock is held from reading to rewriting, so two callers cannot draw the same number from one row.
 */
#include "maintenance/doc_numbers.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/closeall.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/syskeys.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kPictureMax = 30;

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool Blank(const char* text) {
  if (text == nullptr) return true;
  for (; *text; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

// The key of a system-key row: the name upper-cased, blank-padded to 12.
void SysdirKey(const char* name, char* key) {
  std::snprintf(key, kSysdirNameLength + 1, "%-12.12s", name);
  for (int i = 0; i < kSysdirNameLength; ++i) {
    // The cast matters because toupper is undefined for negative char values.
    key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
  }
}

// The value of key `name` through `sysdir`, trailing blanks removed; false
// when the key is missing or blank.
bool KeyValue(int sysdir, const char* name, std::string* value) {
  if (Blank(name)) return false;
  char buffer[kSysdirValueLength + 2] = {};
  if (!fw::t_rdsys(sysdir, name, buffer, 1)) return false;
  std::string v = Trimmed(buffer);
  if (v.empty()) return false;
  // Cut to 30 characters; on every false return `value` keeps its old contents.
  if (v.size() > kPictureMax) v.resize(kPictureMax);
  *value = v;
  return true;
}

}  // namespace

// Returns 0 to carry into the next position on the left and -1 when the increment is complete. A
// character that matches neither marker is a literal: it stays as it is and passes the carry on.
int ref_increment_char(char picture, const char* markers, char* c) {
  if (picture == markers[0]) {
    // '@' is the character before 'A', so the increment below turns a blank into 'A'.
    if (*c == ' ') *c = '@';
    if (*c >= 'A' && *c <= 'Z') {
      if (*c == 'Z') {
        *c = 'A';
        return 0;
      }
    } else if (*c == 'z') {
      *c = 'a';
      return 0;
    }
    ++*c;
    return -1;
  }
  if (picture == markers[1]) {
    // '/' is the character before '0', so a blank becomes '0'.
    if (*c == ' ') *c = '/';
    if (*c == '9') {
      *c = '0';
      return 0;
    }
    ++*c;
    return -1;
  }
  return 0;
}

// Aligns picture and number at their right ends. With markers "@#" and picture "@/##", "A/99"
// becomes "B/00". When all positions carry, the number wraps around, and the result is -1 then
// too, so callers must detect the wrap themselves.
int ref_increment(const char* picture, const char* markers, char* number) {
  int p = static_cast<int>(std::strlen(picture)) - 1;
  int n = static_cast<int>(std::strlen(number)) - 1;
  while (p >= 0 && n >= 0) {
    if (ref_increment_char(picture[p], markers, &number[n])) break;
    --p;
    --n;
  }
  return -1;
}

int next_doc_number(const char* number_key, const char* picture_key, const char* marker_key,
                    char* number, int selector) {
  std::string picture = "######";
  std::string markers = "@#";
  const bool master = using_master_db() != 0;
  // The discrete section starts before the tables are opened and is committed after they are
  // closed.
  if (master) file_discrete_begin();

  const int sysdir = AOpen("sysdir.m", nullptr, fw::kOpenUpdate, nullptr, 0, 0);
  int documents = -1;
  bool opened_documents = false;
  if (master && selector != kDocCheckNone && sysdir >= 0) {
    char directory[kSysdirValueLength + 2] = {};
    fw::t_rdsys(sysdir, "POFILESDD", directory, 1);
    const bool schedules = selector == kDocCheckSchedules;
    const std::string path = fw::evalpath(directory, schedules ? "posched.m" : "poreq.m");
    documents = AOpen(path.c_str(), nullptr, schedules ? fw::kOpenUpdate : fw::kOpenRead,
                      nullptr, 0, 0);
    opened_documents = documents >= 0;
  } else if (!master) {
    // Without the master database `selector` is itself a handle of the documents table, negative
    // for no check. It belongs to the caller and is not closed here.
    documents = selector;
  }

  std::string value;
  if (sysdir >= 0 && KeyValue(sysdir, picture_key, &value)) {
    picture = value;
    // The marker key is consulted only when a picture was found; otherwise both defaults stay.
    if (KeyValue(sysdir, marker_key, &value)) markers = value;
  }
  // ref_increment_char reads markers[1], so a single marker such as "*" is completed to "*#".
  if (markers.size() < 2) markers += '#';

  int result = 0;
  bool exhausted = false;
  if (sysdir >= 0) {
    char key[kSysdirNameLength + 1];
    SysdirKey(number_key, key);
    char row[kSysdirRowLength] = {};
    for (;;) {
      ARead(sysdir, fw::kReadDirect, key, 1, 1, row, kSysdirRowLength);
      // Only a locked row is retried, without a limit on the attempts; other errors leave the loop
      // and end in result 0.
      if (*fw::Geterrcode() != fw::kStatusRowLocked) break;
      if (std::getenv("SLEEP") == nullptr) sleep_seconds(1);
    }
    if (*fw::Geterrcode() >= 0) {
      char start[kDocNumberSize] = {};
      std::snprintf(start, sizeof start, "%s",
                    Trimmed(std::string(row + kSysdirValueOffset,
                                        strnlen(row + kSysdirValueOffset, kPictureMax))
                                .c_str())
                        .c_str());
      char work[kDocNumberSize] = {};
      std::memcpy(work, start, sizeof work);
      for (;;) {
        ref_increment(picture.c_str(), markers.c_str(), work);
        // With no documents table to check, one step is enough.
        if (documents < 0) break;
        std::string doc_row(2048, '\0');
        char doc_key[kDocNumberSize + 1] = {};
        std::memcpy(doc_key, work, sizeof work);
        ARead(documents, fw::kReadDirect, doc_key, 1, 0, doc_row.data(),
              static_cast<int>(doc_row.size()));
        // A negative read status ends the search with this number. Coming back to the start means
        // the whole cycle was tried: from "57" with picture "##" the search runs through "99" and
        // "00" back to "57".
        if (*fw::Geterrcode() < 0 || std::strcmp(work, start) == 0) break;
      }
      if (std::strcmp(work, start) == 0) {
        exhausted = true;
        fw::dbi_unlock(sysdir);
      } else {
        char text[kPictureMax + 1];
        // Blank-padded to 30 so that no characters of a longer old value remain; the copy includes
        // the NUL.
        std::snprintf(text, sizeof text, "%-30.30s", work);
        std::memcpy(row + kSysdirValueOffset, text, sizeof text);
        ARewrite(sysdir, row, kSysdirRowLength, 1);
        if (*fw::Geterrcode() >= 0) {
          // Handed over only after the counter was stored. The whole array is copied, so `number`
          // must have room for kDocNumberSize bytes; on failure it is left unchanged.
          std::memcpy(number, work, sizeof work);
          result = 1;
        }
        fw::dbi_unlock(sysdir);
      }
    }
    fw::dbi_close(sysdir);
  }
  if (master) {
    if (opened_documents) fw::dbi_close(documents);
    file_discrete_commit();
  }
  // Shown after the unlock, the closes and the commit, so no other user waits for the counter
  // while the message is up.
  if (exhausted) fw::fpopmsg("no_more_numbers", number_key, nullptr);
  return result;
}

}  // namespace tp
