#include "app/data_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dormel::app {
namespace {

TEST(DataDir, FirstSetVariableWins) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string want;
  };
#ifdef _WIN32
  const std::vector<Case> cases = {
      {{{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}, {"USERPROFILE", "C:\\Users\\u"}},
       "C:\\Users\\u\\AppData\\Local\\Dormel"},
      {{{"LOCALAPPDATA", ""}, {"USERPROFILE", "C:\\Users\\u"}}, "C:\\Users\\u\\.dormel"},
      {{{"HOME", "C:\\home"}, {"XDG_DATA_HOME", "C:\\x"}}, ".dormel"},
      {{}, ".dormel"},
  };
#else
  const std::vector<Case> cases = {
      {{{"LOCALAPPDATA", "/tmp/l"}, {"USERPROFILE", "/tmp/p"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}},
       "/tmp/l/Dormel"},
      {{{"LOCALAPPDATA", ""}, {"USERPROFILE", "/tmp/p"}, {"XDG_DATA_HOME", "/x"}}, "/tmp/p/.dormel"},
      {{{"XDG_DATA_HOME", "/x/share"}, {"HOME", "/h"}}, "/x/share/dormel"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/dormel"},
      {{{"HOME", ""}}, ".dormel"},
      {{}, ".dormel"},
  };
#endif
  for (const auto& c : cases) {
    auto env = [&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    EXPECT_EQ(DataDirFrom(env), c.want);
  }
}

}  // namespace
}  // namespace dormel::app
