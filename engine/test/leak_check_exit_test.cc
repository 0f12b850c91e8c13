// The address sanitizer's leak check at the exit of a helper program whose
// live thread has a dynamic TLS block 16 bytes past a page start (where
// Mesa's LLVM may have its block in the render client): the check runs to
// its end, reports the program's leak and not what the TLS keeps.
#include <gtest/gtest.h>

#include <string>

#include "test/support/process.h"

namespace {

TEST(LeakCheckAtExit, CompletesWithADynamicTlsBlockAtAPageStart)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only an address-sanitizer build checks leaks at exit";
#endif
    qov_test::ProcessResult r =
        qov_test::run_process({qov_test::test_program("engine_tls_exit_probe"),
                               qov_test::test_program("libengine_tls_block.so")},
                              {"ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=0:thread_local_quarantine_size_kb=0",
                               "LSAN_OPTIONS="});
    ASSERT_EQ(r.out, "tls block at page offset 16\n") << r.err;
    EXPECT_EQ(r.err.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Direct leak of 4321 byte(s) in 1 object(s)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("1234 byte(s)"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1) << r.err; // the sanitizer's status for a leak
}

}  // namespace
