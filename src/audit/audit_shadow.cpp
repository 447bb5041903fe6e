/*
 * Derives the dictionary definition of an audit shadow from that of the audited table, stores it,
 * and makes the database table behind it. The functions meet through the shadow name:
 * audit_table_name builds it, audit_table_defined looks it up, audit_table_create stores a
 * definition under it, and audit_table_open_create reads that definition back for its path and
 * record length. So the definition has to be in the dictionary before the table can be opened or
 * created here. The name sits in one static buffer, which the callers here copy to a string at
 * once.
 */
#include "audit/audit_shadow.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "table/handles.h"

namespace tp {

namespace {

// The last position the "a" of a shadow name may take.
constexpr size_t kShadowNameMax = 18;
// The parts add up to the full width: 49 kept characters, one blank and a suffix of 10 make 60.
constexpr size_t kDescriptionKept = 49;
constexpr size_t kDescriptionSuffix = 10;
constexpr size_t kDescriptionWidth = 60;

std::string TrimRight(const char* text) {
  std::string out = text != nullptr ? text : "";
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Described by the audited table's (blank-padded) dictionary name.
struct Described {
  explicit Described(const std::string& name) : description(fw::db_describe(name.c_str())) {}
  ~Described() {
    if (description != nullptr) fw::db_undescribe(description);
  }
  // A copy would release the same description twice.
  Described(const Described&) = delete;
  Described& operator=(const Described&) = delete;
  fw::DbDescription* description;
};

bool UsableShadow(const fw::DbDescription& shadow) {
  const std::string file = TrimRight(shadow.file.c_str());
  return shadow.type_letter == 'S' && !file.empty() && file.back() == 'a';
}

// The shadow definition of `audited` named `shadow_name`; false when the
// audited table has no key 1 (the definition then lacks the join back).
bool BuildShadow(const fw::DbDescription& audited, const std::string& shadow_name,
                 fw::DbDefinition* out) {
  fw::DbDescription& shadow = out->table;
  shadow.name = shadow_name;
  std::string text = TrimRight(audited.description.c_str());
  if (text.size() > kDescriptionKept) text.resize(kDescriptionKept);
  std::string suffix = fw::fmsg("audit_dd_desc", nullptr);
  suffix.resize(kDescriptionSuffix, ' ');
  text += " " + suffix;
  text.resize(kDescriptionWidth, ' ');
  shadow.description = TrimRight(text.c_str());
  shadow.type_letter = 'S';
  shadow.dirkey = audited.dirkey;
  shadow.file = audited.file;
  // Only the last letter changes, so "stockm" becomes "stocka", the ending UsableShadow looks for.
  if (!shadow.file.empty()) shadow.file.back() = 'a';
  shadow.reclen = audited.reclen + kAuditImagePrefix;
  shadow.keykind = 1;
  // This dictionary keeps no row type for a table, so AUROWITYPE has nothing
  // to set and the "audit_row_db" warning about row type 1 never applies.
  out->flag = 'N';
  // The prefix columns fill bytes 0 to 11, 12 to 13 and 14 to 15, together the 16 bytes of
  // kAuditImagePrefix; an audited column at offset 20 therefore moves to 36.
  shadow.columns.push_back({"audit_reference", fw::kTypeText, 0, 12, 0});
  shadow.columns.push_back({"audit_type", fw::kTypeText, 12, 2, fw::kColumnTerminated});
  shadow.columns.push_back({"audit_pad", fw::kTypeShort, 14, 2, 0});
  for (const fw::DbColumn& column : audited.columns) {
    fw::DbColumn moved = column;
    moved.offset += kAuditImagePrefix;
    shadow.columns.push_back(moved);
  }
  fw::DbKey index;
  index.name = "i_audit_reference";
  index.flags = fw::kKeyUnique;
  // The 12 bytes of the reference plus the 2 of the letter, so a reference can have one row per
  // image letter.
  index.length = 14;
  index.parts = {0, 1};
  shadow.keys.push_back(index);
  out->joins.push_back({"ce_audit_event", "ce_audit_event", "audit_reference=audit_reference", "MO"});
  // Checked after the event join is added, so a table without keys still yields a definition that
  // can be stored.
  if (audited.keys.empty()) return false;
  std::string columns;
  // Parts are positions in the column list; a key on branch and number gives
  // "branch=branch,number=number".
  for (int part : audited.keys.front().parts) {
    const std::string& column = audited.columns[static_cast<size_t>(part)].name;
    if (!columns.empty()) columns += ",";
    columns += column + "=" + column;
  }
  out->joins.push_back({audited.name, audited.name, columns, "MO"});
  return true;
}

}  // namespace

// Appending to a name of 20 characters keeps 17 and puts the "a" in place 18; replacing keeps 18
// and overwrites the last. The modes differ for the same name: "stock" gives "stocka" when
// appending and "stoca" otherwise. A null or blank name gives "a" or an empty text.
const char* audit_table_name(const char* name, int append) {
  static char buffer[21];
  std::string text = TrimRight(name);
  if (append) {
    if (text.size() >= kShadowNameMax) text.resize(kShadowNameMax - 1);
    text += 'a';
  } else if (!text.empty()) {
    if (text.size() > kShadowNameMax) text.resize(kShadowNameMax);
    text.back() = 'a';
  }
  std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
  return buffer;
}

int audit_table_defined(const char* name) {
  const std::string shadow_name = audit_table_name(name, 1);
  Described shadow(shadow_name);
  if (shadow.description == nullptr || TrimRight(shadow.description->name.c_str()) != shadow_name) {
    return 0;
  }
  if (!UsableShadow(*shadow.description)) {
    fw::fpopmsg("audit_row_bad_def", shadow_name.c_str(), nullptr);
  }
  return -1;
}

int audit_table_create(const char* name) {
  if (audit_table_defined(name)) return 1;
  const std::string audited_name = TrimRight(name);
  const std::string shadow_name = audit_table_name(name, 1);
  bool complete = false;
  bool stored = false;
  {
    // The inner block releases the audited description before the dictionary is asked again below.
    Described audited(audited_name);
    if (audited.description != nullptr &&
        TrimRight(audited.description->name.c_str()) == audited_name) {
      fw::DbDefinition shadow;
      complete = BuildShadow(*audited.description, shadow_name, &shadow);
      std::string error;
      stored = fw::dictionary_store({shadow}, &error);
    }
  }
  if (!stored) {
    // Another user may have defined it meanwhile.
    if (audit_table_defined(name)) return 1;
  }
  if (!stored || !complete) {
    fw::fpopmsg("audit_create_failed", audited_name.c_str(), nullptr);
    return 0;
  }
  return 1;
}

int audit_table_open_create(const char* name) {
  const std::string shadow_name = audit_table_name(name, 1);
  Described shadow(shadow_name);
  if (shadow.description == nullptr || !UsableShadow(*shadow.description)) {
    fw::fpopmsg("audit_row_bad_def", shadow_name.c_str(), nullptr);
    return 0;
  }
  const std::string path = shadow.description->path;
  const int reclen = shadow.description->reclen;
  // Tries an open and closes it at once. A locked table must be there, so that status counts as
  // existing too.
  auto exists = [&](int mode) {
    int cell = -1;
    const int status = AOpen(path.c_str(), shadow_name.c_str(), mode, &cell, 0, 0);
    if (status >= 0) {
      fw::dbi_close(status, 0);
      return true;
    }
    return status == fw::kStatusTableLocked;
  };
  // Tried before the creation, so that a table already there is left as it is.
  if (exists(fw::kOpenRead)) return -1;
  fw::dbi_gencreate(path.c_str(), shadow_name.c_str(), reclen, 0, 0, 0, 13, 0, 0);
  if (exists(fw::kOpenUpdate)) return -1;
  fw::fpopmsg("audit_row_failed", shadow_name.c_str(), nullptr);
  return 0;
}

}  // namespace tp
