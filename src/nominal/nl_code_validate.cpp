/*
 * Checks nominal posting codes against the account table "nlmast.m". nl_files_open fills a context
 * with the directory and read-only handles, nl_code_validate uses it for each code, and
 * nl_files_close gives the handles back. The context carries all the state between calls, so it
 * must be opened first. A refusal leaves its text in the context's message and returns a distinct
 * number, while 0 lets the code through.
 */
#include "nominal/nl_code_validate.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/syskeys.h"

namespace tp {

namespace {

int OpenDescribed(const char* dir, const char* file) {
  fw::DbDescription* d = fw::db_describe(file);
  if (d == nullptr) return -1;
  fw::db_undescribe(d);
  std::string path = std::string(dir) + file;
  int h = fw::dbi_open(path.c_str(), fw::kOpenRead);
  return h >= 0 ? h : -1;
}

int Refuse(nl_valid_ctx* ctx, int result, const char* id, const char* code) {
  std::snprintf(ctx->message, sizeof ctx->message, "%s", fw::fmsg(id, code, nullptr));
  if (ctx->popups) fw::fpopmsg(id, code, nullptr);
  return result;
}

}  // namespace

int nl_files_open(int sysdir, nl_valid_ctx* ctx, int mode) {
  // Everything in the context is wiped here, so direct_only and popups take effect only when the
  // caller sets them after this call.
  std::memset(ctx, 0, sizeof *ctx);
  ctx->mast_handle = ctx->cost_handle = ctx->acc_handle = ctx->code_handle = -1;
  fw::t_rdsys(sysdir, "NLFILESDD", ctx->nl_dir, 1);
  ctx->mast_handle = OpenDescribed(ctx->nl_dir, "nlmast.m");
  ctx->code_handle = OpenDescribed(ctx->nl_dir, "nlcode.m");
  // Mode 1 returns 0 even when a table did not open; the negative handle then makes
  // nl_code_validate accept every code.
  if (mode != 1 && (ctx->mast_handle < 0 || ctx->code_handle < 0)) return -2;
  return 0;
}

void nl_files_close(nl_valid_ctx* ctx) {
  if (ctx->mast_handle >= 0) fw::dbi_close(ctx->mast_handle);
  if (ctx->code_handle >= 0) fw::dbi_close(ctx->code_handle);
  ctx->mast_handle = ctx->code_handle = -1;
}

int nl_code_validate(char* code, char* row, nl_valid_ctx* ctx, const char* /*project*/) {
  ctx->message[0] = '\0';
  if (ctx->mast_handle < 0) return 0;
  int saved = *fw::Geterrcode();
  char first_key[2] = "";
  char buffer[kNlMastRowLength] = {};
  bool any = fw::dbi_read(ctx->mast_handle, fw::kReadFirst, first_key, 1, 0, buffer,
                          kNlMastRowLength) == 1;
  if (!any) {
    *fw::Geterrcode() = saved;
    return 0;  // an empty table says nothing about the code
  }
  // The read may write the key it reached back into its buffer, so it works on a copy and the
  // caller's code stays as given.
  char key[64];
  std::snprintf(key, sizeof key, "%s", code);
  int found = fw::dbi_read(ctx->mast_handle, fw::kReadDirect, key, 1, 0, buffer, kNlMastRowLength);
  *fw::Geterrcode() = saved;
  if (!found) return Refuse(ctx, 2, "post_code_missing", code);
  // The row is handed over before the two refusals below, so a caller also gets it with results 9
  // and 4. A code that meets both conditions returns 9, because that test comes first.
  if (row) std::memcpy(row, buffer, kNlMastRowLength);
  if (buffer[184] == 'Y') return Refuse(ctx, 9, "posting_code_susp", code);
  if (ctx->direct_only && buffer[122] == 'N') return Refuse(ctx, 4, "acc_not_direct_post", code);
  return 0;
}

}  // namespace tp
