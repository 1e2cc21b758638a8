#pragma once
// Sample data of the player center: a full account summary, a two-page earned-voucher ledger
// and a list of achievements (one of them hidden and still locked).
#include "TestPlatform.h"

namespace DevHarness {

void scriptPlayerCenter(TestSupport::TestPlatform& platform);

} // namespace DevHarness
