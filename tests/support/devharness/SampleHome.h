#pragma once
// The home page's part of the sample world: an account summary with the player card's figures
// and the cloud-save state.
#include "TestPlatform.h"

namespace DevHarness {

void scriptHomeSamples(TestSupport::TestPlatform& platform);

} // namespace DevHarness
