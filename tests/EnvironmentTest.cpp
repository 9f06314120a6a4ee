// SPDX-License-Identifier: Apache-2.0
// The environment belongs to the whole process, so every change here is made
// in a child process (a death test) and the checks report from there.
#include <velk/Utils.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum class Op { Set, Unset, Get };

struct Step {
  Op op;
  std::string name;
  std::string value; // to set, or the value Get expects
  int result;
  int error = 0; // the errno a refusal must leave, where it is not 0
};

const char* opName(Op op) {
  switch (op) {
  case Op::Set:
    return "setenv";
  case Op::Unset:
    return "unsetenv";
  case Op::Get:
    return "getenv";
  }
  return "?";
}

// Runs in the child: performs the steps and exits 0 when every result
// matched, 1 after describing the first mismatch on stderr (which the failed
// death test shows).
[[noreturn]] void runSteps(const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    int result = 0;
    std::string value = "this junk must be replaced";
    errno = 0;
    switch (step.op) {
    case Op::Set:
      result = velk::Utils::setenv(step.name, step.value);
      break;
    case Op::Unset:
      result = velk::Utils::unsetenv(step.name);
      break;
    case Op::Get:
      result = velk::Utils::getenv(step.name, value);
      break;
    }
    const bool valueOk = step.op != Op::Get || value == step.value;
    const int error = errno;
    if (step.error != 0 && error != step.error) {
      std::fprintf(stderr, "step %zu: %s gave errno %d, expected %d\n", i, opName(step.op), error,
                   step.error);
      std::exit(1);
    }
    if (result != step.result || !valueOk) {
      std::fprintf(stderr, "step %zu: %s(\"%s\") gave %d and \"%s\", expected %d and \"%s\"\n", i,
                   opName(step.op), step.name.c_str(), result, value.c_str(), step.result,
                   step.value.c_str());
      std::exit(1);
    }
  }
  std::exit(0);
}

struct Scenario {
  const char* title;
  std::vector<Step> steps;
};

TEST(EnvironmentDeathTest, SetReplaceUnsetAndInvalidNames) {
  const std::string var = "VELK_TEST_VAR_1";
  const std::vector<Scenario> scenarios = {
      {"set, then read back",
       {{Op::Unset, var, "", 0}, {Op::Set, var, "x", 0}, {Op::Get, var, "x", 0}}},
      {"a second set replaces the first",
       {{Op::Set, var, "first", 0},
        {Op::Set, var, "second value", 0},
        {Op::Get, var, "second value", 0}}},
      {"unset empties the value and reports -1",
       {{Op::Set, var, "x", 0}, {Op::Unset, var, "", 0}, {Op::Get, var, "", -1}}},
      {"unsetting what is not set succeeds",
       {{Op::Unset, var, "", 0}, {Op::Unset, var, "", 0}, {Op::Get, var, "", -1}}},
      {"an empty value counts as set", {{Op::Set, var, "", 0}, {Op::Get, var, "", 0}}},
      {"values keep '=', spaces and bytes from 0x80 up",
       {{Op::Set, var, "a=b c\xC3\xA9", 0}, {Op::Get, var, "a=b c\xC3\xA9", 0}}},
      {"invalid names are refused and change nothing",
       {{Op::Set, "", "x", -1},
        {Op::Set, "VELK=BAD", "x", -1},
        {Op::Unset, "", "", -1},
        {Op::Unset, "VELK=BAD", "", -1},
        {Op::Get, "VELK", "", -1},
        {Op::Get, "", "", -1}}},
      // The system would see only the part before the NUL.
      {"a name with a NUL byte names no variable",
       {{Op::Set, var, "kept", 0},
        {Op::Set, var + std::string("\0X", 2), "x", -1},
        {Op::Get, var, "kept", 0},
        {Op::Get, var + std::string("\0X", 2), "", -1},
        {Op::Unset, var + std::string("\0X", 2), "", -1},
        {Op::Get, var, "kept", 0}}},
      // The system would store the part before the NUL, a shorter value.
      {"a value with a NUL byte is refused and the variable kept",
       {{Op::Set, var, "kept", 0},
        {Op::Set, var, std::string("cut\0rest", 8), -1, EINVAL},
        {Op::Get, var, "kept", 0},
        {Op::Unset, var, "", 0},
        {Op::Set, var, std::string("\0", 1), -1, EINVAL},
        {Op::Get, var, "", -1}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.title);
    EXPECT_EXIT(runSteps(scenario.steps), testing::ExitedWithCode(0), "");
  }
}

TEST(EnvironmentDeathTest, SeesVariablesSetOutsideTheLibrary) {
  EXPECT_EXIT(
      {
        ::setenv("VELK_TEST_VAR_2", "from libc", 1);
        std::string value;
        std::exit(velk::Utils::getenv("VELK_TEST_VAR_2", value) == 0 && value == "from libc" ? 0
                                                                                             : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(EnvironmentDeathTest, CommandsStartedLaterSeeTheChange) {
  EXPECT_EXIT(
      {
        velk::Utils::setenv("VELK_TEST_VAR_3", "seen by the shell");
        std::string output;
        const int status = velk::Utils::run_shell_command("printf %s \"$VELK_TEST_VAR_3\"", output);
        velk::Utils::unsetenv("VELK_TEST_VAR_3");
        std::string after;
        velk::Utils::run_shell_command("printf %s \"${VELK_TEST_VAR_3-unset}\"", after);
        std::exit(status == 0 && output == "seen by the shell" && after == "unset" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
