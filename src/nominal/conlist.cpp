/*
 * Keeps a fixed table that ties a posting file, by handle or bare name, to an in-memory list of
 * its lines. A writer registers its list and appends lines; a reader finds the same list by name
 * and walks it from first to last. The table holds only pointers, so a list's control block must
 * outlive its registration.
 */
#include "nominal/conlist.h"

#include <cstdio>
#include <cstring>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/program.h"

namespace tp {

namespace {

enum class State { kUndecided, kActive, kInactive };

struct Slot {
  FILE* file = nullptr;
  llist* list = nullptr;
  char name[kConlistNameLength + 1] = "";
  bool used = false;
};

State g_state = State::kUndecided;
Slot g_slots[kConlistSlots];

void ResetRegistry() {
  g_state = State::kUndecided;
  for (Slot& slot : g_slots) slot = Slot{};
}

// The first call in a run settles the answer, so a later change of the system key has no effect
// until the reset.
bool Active() {
  if (g_state == State::kUndecided) {
    fw::onfinish(1, ResetRegistry);
    bool on = std::strcmp(syskey_val("CONLINKEDL", "00"), "YES") == 0 && using_master_db() != 0;
    g_state = on ? State::kActive : State::kInactive;
    for (Slot& slot : g_slots) slot = Slot{};
  }
  return g_state == State::kActive;
}

// A posting file is registered under its file name alone: the files of one
// run share their directory, which would fill the compared characters.
const char* FileName(const char* name) {
  if (name == nullptr) return "";
  const char* slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

bool Matches(const Slot& slot, int match, FILE* file, const char* name) {
  // Tested first because an empty slot's null file and "" name would otherwise match a null
  // argument.
  if (!slot.used) return false;
  if (match == kConlistByFile) return slot.file == file;
  return std::strncmp(slot.name, FileName(name), kConlistNameLength) == 0;
}

}  // namespace

llist* conlist_registry(int op, int match, FILE* file, llist* list, const char* name,
                        int* active) {
  if (active) *active = 0;
  if (!Active()) return nullptr;
  if (active) *active = 1;
  Slot* free_slot = nullptr;
  for (Slot& slot : g_slots) {
    if (Matches(slot, match, file, name)) {
      switch (op) {
        case kConlistFind:
          // The reader has its own handle on the file; storing it lets later calls match by that
          // handle.
          if (match == kConlistByName) slot.file = file;
          return slot.list;
        case kConlistFindOrCreate:
          return slot.list;
        case kConlistRemove:
          ll_close(slot.list);
          slot = Slot{};
          return nullptr;
        default:
          return nullptr;
      }
    }
    // The search goes on past a free slot: with slot 0 freed and the match in slot 1, stopping
    // early would register the file twice.
    if (!slot.used && free_slot == nullptr) free_slot = &slot;
  }
  if (op == kConlistFind) {
    // Tells the caller to treat this file as if the registry were inactive.
    if (active) *active = 0;
    return nullptr;
  }
  if (op != kConlistFindOrCreate || list == nullptr) return nullptr;
  if (free_slot == nullptr) fw::aborterr(fw::fmsg("conlist_full", name ? name : "", nullptr));
  list->record_size = kConlistRecordSize;
  list->key0_rule = 'D';
  list->key_count = 0;
  ll_create(list);
  free_slot->used = true;
  free_slot->file = file;
  free_slot->list = list;
  std::snprintf(free_slot->name, sizeof free_slot->name, "%.*s", kConlistNameLength,
                FileName(name));
  return list;
}

void conlist_add_line(llist* list, char* line) {
  char record[kConlistRecordSize] = {};
  std::snprintf(record, sizeof record, "%.*s", kConlistLineLength, line);
  ll_write(list, record);
  std::memset(line, 0, 4);
}

// The buffer is left untouched when 0 is returned.
int conlist_read_line(int flag, char* buffer, llist* list) {
  if (flag != 0 && flag != 1) return 0;
  char record[kConlistRecordSize];
  if (!ll_read_k0(list, flag == 1 ? 'F' : 'N', record)) return 0;
  record[kConlistLineLength] = '\0';
  std::memcpy(buffer, record, sizeof record);
  return -1;
}

// Restarts the walk at the first line, so a dump between two conlist_read_line calls loses the
// reader's place.
int conlist_dump(llist* list) {
  FILE* out = fw::topen("workll.tmp", "w");
  if (out == nullptr) return -1;
  char record[kConlistRecordSize];
  for (char mode = 'F'; ll_read_k0(list, mode, record); mode = 'N') {
    record[kConlistLineLength] = '\0';
    std::fputs(record, out);
  }
  fw::tclose(out);
  return 0;
}

}  // namespace tp
