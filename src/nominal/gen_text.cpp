#include "nominal/gen_text.h"

#include <cstdio>
#include <cstring>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

std::string Field(const char* p, int width) {
  std::string text(p, strnlen(p, static_cast<size_t>(width)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void Put(char* p, int width, const std::string& value) {
  std::memset(p, 0, static_cast<size_t>(width));
  std::snprintf(p, static_cast<size_t>(width), "%s", value.c_str());
}

}  // namespace

int gen_text_open(int mode) {
  const std::string path = std::string(ce_files_dd()) + "cegtext.m";
  return AOpen(path.c_str(), nullptr, mode, nullptr, 1, 0);
}

GenNote gen_note_of(const char* row) {
  GenNote note;
  for (int i = 0; i < kGenTextLines; ++i) {
    note.lines[i] = Field(row + kGenTextLineAt + kGenTextLineSize * i, kGenTextLineSize);
  }
  note.reason = Field(row + kGenDisputeReasonAt, 3);
  note.date = Field(row + kGenDisputeDateAt, 9);
  note.time = Field(row + kGenDisputeTimeAt, 9);
  for (int i = 0; i < kGenDisputeLines; ++i) {
    note.comments[i] =
        Field(row + kGenDisputeLineAt + kGenDisputeLineSize * i, kGenDisputeLineSize);
  }
  return note;
}

void gen_note_put(const GenNote& note, char* row) {
  for (int i = 0; i < kGenTextLines; ++i) {
    Put(row + kGenTextLineAt + kGenTextLineSize * i, kGenTextLineSize, note.lines[i]);
  }
  Put(row + kGenDisputeReasonAt, 3, note.reason);
  Put(row + kGenDisputeDateAt, 9, note.date);
  Put(row + kGenDisputeTimeAt, 9, note.time);
  for (int i = 0; i < kGenDisputeLines; ++i) {
    Put(row + kGenDisputeLineAt + kGenDisputeLineSize * i, kGenDisputeLineSize, note.comments[i]);
  }
}

bool gen_note_disputed(const char* row) {
  const std::string reason = Field(row + kGenDisputeReasonAt, 3);
  return reason.find_first_not_of(' ') != std::string::npos;
}

bool gen_note_empty(const GenNote& note) {
  for (const std::string& line : note.lines) {
    if (line.find_first_not_of(' ') != std::string::npos) return false;
  }
  for (const std::string& line : note.comments) {
    if (line.find_first_not_of(' ') != std::string::npos) return false;
  }
  return note.reason.find_first_not_of(' ') == std::string::npos;
}

std::vector<std::vector<char>> gen_text_rows(int handle, const std::string& prefix) {
  std::vector<std::vector<char>> rows;
  if (handle < 0) return rows;
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  std::vector<char> row(kGenTextRowLength + 1, '\0');
  int mode = fw::kReadDirect;
  if (ARead(handle, mode, key, 1, 0, row.data(), kGenTextRowLength) < 0) {
    std::snprintf(key, sizeof key, "%s", prefix.c_str());
    if (ARead(handle, fw::kReadNext, key, 1, 0, row.data(), kGenTextRowLength) < 0) return rows;
  }
  while (std::strncmp(row.data(), prefix.c_str(), prefix.size()) == 0) {
    rows.push_back(row);
    if (ARead(handle, fw::kReadNext, key, 1, 0, row.data(), kGenTextRowLength) < 0) break;
  }
  return rows;
}

}  // namespace tp
