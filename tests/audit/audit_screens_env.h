// Helpers of the audit screen tests: test tables defined in the company's
// dictionary, audited rows of the table layer's test table, the screens of a
// scripted transcript and the text of the spool files written.
#ifndef TP_TESTS_AUDIT_AUDIT_SCREENS_ENV_H_
#define TP_TESTS_AUDIT_AUDIT_SCREENS_ENV_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/dictionary.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/screen.h"

namespace tptest {

// Stores a table definition (the text of a .def file) in the dictionary.
inline void DefineAuditScreenTable(const std::string& text) {
  fw::DbDefinition def;
  std::string error;
  ASSERT_TRUE(fw::parse_definition(text, &def, &error)) << error;
  ASSERT_TRUE(fw::dictionary_store({def}, &error)) << error;
}

// A table "name" (file name.m) whose primary key has `key_columns` text
// columns k1..kN of 4 characters, followed by a text column "note" (20) and
// a double "amount" unless `key_only`.
inline std::string KeyedTableDef(const std::string& name, int key_columns, bool key_only) {
  std::string text = "table " + name + "\ndescription Keyed test rows\nfile " + name +
                     ".m\ntype S\ndirkey OPFILESDD\nreclen 200\n";
  std::string key = "key by_key unique";
  for (int i = 1; i <= key_columns; ++i) {
    text += "column k" + std::to_string(i) + " 1 " + std::to_string((i - 1) * 4) + " 4\n";
    key += " k" + std::to_string(i);
  }
  if (!key_only) {
    text += "column note 1 100 20\ncolumn amount 5 120 8\n";
  }
  return text + key + "\n";
}

// The screens of a transcript, each as its 24 lines ("|" prefixes dropped),
// in the order shown.
inline std::vector<std::vector<std::string>> TranscriptScreens(const std::string& transcript) {
  std::vector<std::vector<std::string>> screens;
  std::istringstream in(transcript);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("--- screen", 0) == 0 || line.rfind("--- final screen", 0) == 0) {
      screens.emplace_back();
      inside = true;
      continue;
    }
    if (line.rfind("---", 0) == 0 || line.rfind("<", 0) == 0) {
      inside = false;
      continue;
    }
    if (inside && !line.empty() && line[0] == '|') screens.back().push_back(line.substr(1));
  }
  return screens;
}

// The screen row (1-based) of the first line of `screen` holding `text`; 0
// when none does.
inline int RowOf(const std::vector<std::string>& screen, const std::string& text) {
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i].find(text) != std::string::npos) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Whether any line of `screen` holds `text`.
inline bool ScreenHas(const std::vector<std::string>& screen, const std::string& text) {
  return RowOf(screen, text) != 0;
}

// The text of every spool file of the company, in name order.
inline std::string SpoolText() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fw::spool_dir(), ec)) {
    names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) {
    std::ifstream in(name);
    std::stringstream ss;
    ss << in.rdbuf();
    text += ss.str();
  }
  return text;
}

}  // namespace tptest

#endif  // TP_TESTS_AUDIT_AUDIT_SCREENS_ENV_H_
