#pragma once
// Names table cases by their position when they carry no name of their own.

#include <gtest/gtest.h>
#include <string>

struct CaseIndexName {
  template <typename P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return "case" + std::to_string(info.index);
  }
};
