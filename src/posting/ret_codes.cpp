// The browses of retention codes, retention types and the nominal codes a
// retention type posts to.
#include "posting/ret_codes.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/code_browses.h"
#include "foundation/nl_validation.h"
#include "foundation/linkedlist.h"
#include "foundation/list_browse.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// A line of the code and type browses: the key and its description.
struct RetBrowseRecord {
  char key[11];
  char description[21];
};

// Reads every row of `table` (common directory; key of `key_width`
// characters at 0, description of 20 at `desc_at`) into a list and browses
// it on form `form` with the columns `key_field` and "description". The
// chosen key goes to `chosen` (key_width + 1 bytes); 1 when chosen.
int BrowseTable(const char* table, int row_length, int key_width, int desc_at, const char* form,
                const char* key_field, char* chosen) {
  fw::saveapp();
  fw::setapp("ce", "ret_browse", 10);
  llist list{.record_size = static_cast<int>(sizeof(RetBrowseRecord)),
             .key0_rule = 'U',
             .key_count = 1,
             .key_offset = {0},
             .key_length = {key_width}};
  ll_create(&list);
  const int handle = AOpen(fw::evalpath(ce_files_dd(), table).c_str(), nullptr, fw::kOpenRead,
                           nullptr, 1, 0);
  if (handle >= 0) {
    std::vector<char> row(static_cast<size_t>(row_length) + 1, '\0');
    char key[kMaxKeyLength + 1] = {};
    for (int mode = fw::kReadFirst;
         ARead(handle, mode, key, 1, 0, row.data(), row_length) >= 0; mode = fw::kReadNext) {
      RetBrowseRecord record{};
      std::snprintf(record.key, sizeof record.key, "%-*.*s", key_width, key_width, row.data());
      std::snprintf(record.description, sizeof record.description, "%.20s",
                    row.data() + desc_at);
      ll_write_if_new(&list, &record);
    }
    fw::dbi_close(handle);
  }
  int result = 0;
  if (list.record_count > 0) {
    RetBrowseRecord record{};
    std::snprintf(record.key, sizeof record.key, "%-*.*s", key_width, key_width, chosen);
    lb_browse browse;
    lb_init(&browse, &list, &record, form, key_field);
    lb_add(&browse, record.key, key_field);
    lb_add(&browse, record.description, "description");
    if (lb_run(&browse) == 9) {
      // The key without the blanks that pad it to its width.
      int n = key_width;
      while (n > 0 && record.key[n - 1] == ' ') --n;
      std::snprintf(chosen, static_cast<size_t>(key_width) + 1, "%.*s", n, record.key);
      result = 1;
    }
  } else {
    fw::fpopmsg("no_recs", nullptr);
  }
  ll_close(&list);
  fw::restapp();
  return result;
}

}  // namespace

int ret_code_browse(char* code) {
  return BrowseTable("cercode.m", 120, 3, 4, "retcode", "retention_code", code);
}

int ret_type_browse(char* type) {
  return BrowseTable("certype.m", 49, 10, 11, "rettype", "retention_type", type);
}

int ret_nl_browse(char* code) {
  if (!syskey_yes("NL_INSTAL", "00")) {
    fw::fpopmsg("invalid_nl_browse", nullptr);
    return 0;
  }
  const int handle = AOpen(fw::evalpath(syskey_val("NLFILESDD", "01"), "nlmast.m").c_str(),
                           nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (handle < 0) {
    fw::fpopmsg("invalid_nl_browse", nullptr);
    return 0;
  }
  std::vector<char> row(kNlMastRowLength + 1, '\0');
  std::snprintf(row.data(), kCodeBrowseKeyLength + 1, "%s", code);
  const int chosen = browse_posting_codes_cfg(handle, row.data(), 0, "D", "", "", "");
  fw::dbi_close(handle);
  if (chosen != 1) return 0;
  std::snprintf(code, 17, "%.16s", row.data());
  return 1;
}

}  // namespace tp
