// Every message id the code passes to the catalogue as a literal has a text
// in some catalogue file, so a user never sees a bare id instead of a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include "tp_paths.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> CatalogueIds() {
  std::set<std::string> ids;
  // Captures the id before the first = without the blanks around it, so a line "greet = Hello"
  // gives greet. Lines that start with # or have nothing before the = do not match.
  const std::regex line_re(R"(^\s*([^#=\s][^=]*?)\s*=)");
  for (auto& e : fs::recursive_directory_iterator(fs::path(TP_SOURCE_DIR) / "resources/messages")) {
    if (e.path().extension() != ".msg") continue;
    std::ifstream in(e.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_search(line, m, line_re)) ids.insert(m[1]);
    }
  }
  return ids;
}

TEST(MessageIds, EveryLiteralIdHasAText) {
  const std::set<std::string> ids = CatalogueIds();
  // Stops here if no catalogue was read, since otherwise each id in the sources would be listed as
  // missing.
  ASSERT_FALSE(ids.empty());
  // Matches only a whole literal in lower case given as the first argument. Ids held in variables
  // or containing capitals are outside this scan.
  const std::regex use_re(R"(\b(?:fmsg|fpopmsg)\s*\(\s*"([a-z][a-z0-9_+]*)\")");
  std::set<std::string> missing;
  int uses = 0;
  for (auto& e : fs::recursive_directory_iterator(fs::path(TP_SOURCE_DIR) / "src")) {
    if (e.path().extension() != ".cpp") continue;
    std::ifstream in(e.path());
    std::stringstream text;
    // The file is searched as one string, so a call broken over several lines is found too.
    text << in.rdbuf();
    const std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), use_re), end; it != end; ++it) {
      ++uses;
      if (!ids.count((*it)[1])) {
        missing.insert((*it)[1].str() + " (" + e.path().filename().string() + ")");
      }
    }
  }
  EXPECT_GT(uses, 50) << "the scan found too few uses to be looking in the right place";
  std::string list;
  for (auto& m : missing) list += "\n  " + m;
  EXPECT_TRUE(missing.empty()) << "message ids without a text:" << list;
}

}  // namespace
