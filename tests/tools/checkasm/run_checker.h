// Runs the checker in this process on the given arguments and captures
// what it prints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/checkasm/checkasm.h"

namespace checkasm_test {

struct outcome {
  int rc;
  std::string out;
};

inline outcome run_checker(std::vector<std::string> args) {
  args.insert(args.begin(), "checkasm");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  const int rc = checkasm::run(static_cast<int>(argv.size()), argv.data());
  return {rc, testing::internal::GetCapturedStdout()};
}

}  // namespace checkasm_test
