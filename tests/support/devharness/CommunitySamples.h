#pragma once
// Sample data of the community views on the test platform: a dashboard with platform messages
// (one with markup in it), QQ groups with QR pictures served here, role figures and an expert
// level; the mark-as-read route, after which every message reads as read; and the terrain maps
// with their thumbnails.
#include "TestPlatform.h"

namespace DevHarness {

// `unread`: the unread count the dashboard reports until the messages are marked read.
void scriptCommunity(TestSupport::TestPlatform& platform, int unread = 3);

} // namespace DevHarness
