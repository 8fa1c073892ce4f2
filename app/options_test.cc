/*
 * Checks how parse_command_line() sorts a command line into the usage error, or two file names and
 * a switch. The helper parse() adds the program's name, so the tests list only what follows it.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using app::Switch;

std::optional<app::Options> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "Dot_Mend");
  // The vector dies on return, but the result holds the pointers to the literals, not the vector's
  // slots.
  return app::parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(ParseCommandLine, FewerThanTwoNamesIsTheUsageError) {
  EXPECT_FALSE(parse({}));
  EXPECT_FALSE(parse({"in.txt"}));
}

TEST(ParseCommandLine, TheSwitchCountsOnlyAsTheThirdOfThree) {
  // Two "-debug" words alone make argc 3, so both are file names; "more" makes it 5, which turns
  // the switch off.
  const struct {
    std::vector<const char*> args;
    Switch option;
  } cases[] = {
      {{"in.txt", "out.txt"}, Switch::none},
      {{"in.txt", "out.txt", "-debug"}, Switch::debug},
      {{"in.txt", "out.txt", "-DeBuG"}, Switch::debug},
      {{"in.txt", "out.txt", "-debugx"}, Switch::none},
      {{"in.txt", "out.txt", "-debug", "more"}, Switch::none},
      {{"-debug", "-debug"}, Switch::none},
      {{"in.txt", "out.txt", "-verify"}, Switch::verify},
      {{"in.txt", "out.txt", "-VeRiFy"}, Switch::verify},
      {{"in.txt", "out.txt", "-verif"}, Switch::none},
      {{"in.txt", "out.txt", "-verify", "-debug"}, Switch::none},
  };
  for (const auto& c : cases) {
    const auto options = parse(c.args);
    ASSERT_TRUE(options);
    EXPECT_STREQ(options->input, c.args[0]);
    EXPECT_STREQ(options->output, c.args[1]);
    EXPECT_EQ(options->option, c.option) << c.args.back();
  }
}

}  // namespace
