#pragma once
// The sample world's fourteen leaderboards: a few rows each, the sample account placed on
// some of them, long and markup-like names to show that names stay plain text.
#include <cstdint>
#include <string>

#include "TestPlatform.h"

namespace DevHarness {

void scriptSampleRankings(TestSupport::TestPlatform& platform, std::int64_t userID, const std::string& displayName);

} // namespace DevHarness
