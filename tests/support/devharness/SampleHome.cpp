/*
 * Scripts one account-summary reply with every player-card figure as a string, plus loan and
 * layout-save fields, each paired with its own "Known" flag.
 */
#include "SampleHome.h"

namespace DevHarness {

void scriptHomeSamples(TestSupport::TestPlatform& platform)
{
    platform.on("POST", "/wp-json/tarvo/v1/launcher/account-summary",
        TestSupport::Reply::envelope(
            R"({"assets":"12880000","tax":"356000","voucherBalance":"420","playHours":"86",)"
            R"("goldBalance":"1288.5","earnedVoucherBalance":"3650","nexoVoucherBalance":"120",)"
            R"("loanOutstanding":"25000","loanOutstandingKnown":true,"loanCurrency":"grid_local_vouchers",)"
            R"("hasLayoutSave":true,"hasLayoutSaveKnown":true})"));
}

} // namespace DevHarness
