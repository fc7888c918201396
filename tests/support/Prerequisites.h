#pragma once
// What a test needs from outside the repository: the independent tools it
// cross-checks against (Debian's packages) and the shared reference corpus.
// Without them a test skips, so that the suite runs anywhere; where they are
// meant to be there (CI, with the shared test data present, sets
// RASTIVA_REQUIRE_PREREQUISITES=1) the same test fails, so that a missing
// tool or corpus can never pass for a tested one.
//
//     if (!HaveTool("pngtopnm"))
//         RASTIVA_SKIP_MISSING() << "netpbm missing";

#include <gtest/gtest.h>

namespace testsupport {

// True when RASTIVA_REQUIRE_PREREQUISITES is set to anything but "" or "0".
bool PrerequisitesRequired();

} // namespace testsupport

#define RASTIVA_SKIP_MISSING()                                                                                  \
    return ::testing::internal::AssertHelper(::testsupport::PrerequisitesRequired()                            \
                                                 ? ::testing::TestPartResult::kFatalFailure                     \
                                                 : ::testing::TestPartResult::kSkip,                            \
                                             __FILE__, __LINE__,                                                \
                                             ::testsupport::PrerequisitesRequired()                             \
                                                 ? "Missing prerequisite (RASTIVA_REQUIRE_PREREQUISITES is set)" \
                                                 : "Skipped: missing prerequisite") = ::testing::Message()
