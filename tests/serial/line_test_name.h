// Names the cases of a test over several line models after the model.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/line_model.h"

namespace verup::serial::testing {

inline std::string LineTestName(const ::testing::TestParamInfo<sim::LineSettings>& param) {
  std::string name = param.param.Name();
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

}  // namespace verup::serial::testing
