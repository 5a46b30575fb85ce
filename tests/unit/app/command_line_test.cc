#include "app/command_line.h"

#include <gtest/gtest.h>

#include "base/version.h"

namespace dormel::app {
namespace {

TEST(ParseArguments, Table) {
  struct Case {
    std::vector<std::string_view> args;
    Invocation want;
  };
  const std::vector<Case> cases = {
      {{}, Invocation::Run},
      {{"--version"}, Invocation::Version},
      {{"--help"}, Invocation::Help},
      {{"-h"}, Invocation::Help},
      {{"-v"}, Invocation::Unknown},
      {{"--Version"}, Invocation::Unknown},
      {{"--version=1"}, Invocation::Unknown},
      {{""}, Invocation::Unknown},
      {{"version"}, Invocation::Unknown},
      {{"--version", "--help"}, Invocation::Unknown},
      {{"--help", "extra"}, Invocation::Unknown},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (auto a : c.args) shown.append(1, '[').append(a).append(1, ']');
    EXPECT_EQ(ParseArguments(c.args), c.want) << shown;
  }
}

TEST(CommandLine, Texts) {
  EXPECT_EQ(VersionLine(), "Dormel " + std::string(base::kVersion));
  EXPECT_EQ(UsageLine().find('\n'), std::string::npos);
  EXPECT_TRUE(HelpText().starts_with(UsageLine() + "\n"));
  EXPECT_TRUE(HelpText().ends_with("\n"));
  EXPECT_EQ(ExitStatus(Invocation::Version), 0);
  EXPECT_EQ(ExitStatus(Invocation::Help), 0);
  EXPECT_EQ(ExitStatus(Invocation::Unknown), 2);
}

}  // namespace
}  // namespace dormel::app
