#pragma once
// Readable names for the cases of parameterised suites. Each case carries a `name`; it becomes
// the test's own name, so a failure names its case and `ctest -R` can pick one.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace TestSupport {

// `readable` with every character that a test name cannot hold (anything but letters, digits
// and '_') replaced by '_'.
inline std::string caseName(std::string_view readable)
{
    std::string name;
    for (const char c : readable)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: the case's `name` member.
struct ByCaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return caseName(info.param.name);
    }
};

} // namespace TestSupport
