// Client handles: creation and naming, termination by the last strong
// handle or on request, and a handle that ignores shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "misc/thread_tools.h"
#include "player/client_internal.h"
#include "player/core.h"
#include "player/test/client_support.h"

using namespace qov_client_test;

namespace {

TEST(ClientLifecycle, VersionAndDefaultHandle)
{
    EXPECT_EQ(qov_client_api_version(), 0x20005UL);
    Player p;
    ASSERT_NE(p.h, nullptr);
    EXPECT_STREQ(qov_client_name(p.h), "main");
    EXPECT_GT(qov_client_id(p.h), 0);
}

TEST(ClientLifecycle, NamesAreMadeUnique)
{
    Player p;
    std::string seventy(70, 'a');
    struct Case {
        const char *name;
        const char *expect; // null: no handle
    } cases[] = {
        {"x y", "x_y"}, {"x y", "x_y2"}, {"x_y", "x_y3"}, {"", nullptr}, {seventy.c_str(), nullptr},
    };
    std::string sixty(60, 'a');
    cases[4].expect = sixty.c_str();
    std::vector<qov_handle *> made;
    int64_t last_id = qov_client_id(p.h);
    for (const Case &c : cases) {
        qov_handle *h = qov_create_client(p.h, c.name);
        if (!c.expect) {
            EXPECT_EQ(h, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_STREQ(qov_client_name(h), c.expect);
        EXPECT_GT(qov_client_id(h), last_id);
        last_id = qov_client_id(h);
        made.push_back(h);
    }
    for (qov_handle *h : made)
        qov_destroy(h);
}

TEST(ClientLifecycle, NumberingEndsAt999)
{
    Player p;
    std::vector<qov_handle *> made;
    for (int n = 1; n <= 999; n++) {
        qov_handle *h = qov_create_client(p.h, "c");
        ASSERT_NE(h, nullptr) << n;
        made.push_back(h);
    }
    EXPECT_STREQ(qov_client_name(made[1]), "c2");
    EXPECT_STREQ(qov_client_name(made[998]), "c999");
    EXPECT_EQ(qov_create_client(p.h, "c"), nullptr);
    for (qov_handle *h : made)
        qov_destroy(h);
}

TEST(ClientLifecycle, LastStrongHandleEndsThePlayerAfterWeakOnes)
{
    qov_handle *main = qov_create();
    ASSERT_EQ(qov_initialize(main), 0);
    qov_handle *weak = qov_create_weak_client(main, "weak");
    ASSERT_NE(weak, nullptr);
    std::atomic<bool> destroyed{false};
    std::thread t([&] {
        qov_destroy(main);
        destroyed = true;
    });
    EXPECT_NE(wait_for(weak, QOV_EVENT_SHUTDOWN), nullptr);
    // The player waits for the weak handle before it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed);
    qov_destroy(weak);
    t.join();
    EXPECT_TRUE(destroyed);
}

TEST(ClientLifecycle, TerminateEndsThePlayerForEveryHandle)
{
    qov_handle *main = qov_create();
    ASSERT_EQ(qov_initialize(main), 0);
    qov_handle *other = qov_create_client(main, "other");
    std::thread t([&] { qov_terminate_destroy(main); });
    EXPECT_NE(wait_for(other, QOV_EVENT_SHUTDOWN), nullptr);
    // Shutdown is delivered once.
    EXPECT_EQ(wait_for(other, QOV_EVENT_SHUTDOWN, 0.3), nullptr);
    qov_destroy(other);
    t.join();
}

TEST(ClientLifecycle, QuitCommandSendsShutdown)
{
    Player p;
    const char *quit[] = {"quit", nullptr};
    EXPECT_EQ(qov_command(p.h, quit), 0);
    EXPECT_NE(wait_for(p.h, QOV_EVENT_SHUTDOWN), nullptr);
}

TEST(ClientLifecycle, HandleIgnoringShutdownDelaysTheEnd)
{
    qov_handle *main = qov_create();
    ASSERT_EQ(qov_initialize(main), 0);
    qov_handle *lazy = qov_create_client(main, "lazy");
    // An abortable operation of the lingering handle.
    QVContext *ctx = main->qvctx;
    qv_abort_entry work = {.coupled_to_playback = false, .cancel = nullptr, .client = lazy, .client_work_type = 0,
                           .client_work_id = 0};
    qv_abort_add(ctx, &work);
    auto start = std::chrono::steady_clock::now();
    std::atomic<bool> ended{false};
    std::thread t([&] {
        qov_terminate_destroy(main);
        ended = true;
    });
    ASSERT_NE(wait_for(lazy, QOV_EVENT_SHUTDOWN), nullptr);
    EXPECT_FALSE(qv_cancel_test(work.cancel)) << "aborted before the grace period";
    // After 2 s its work is aborted, and the core still waits for the handle.
    EXPECT_TRUE(qv_cancel_wait(work.cancel, 30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(ended) << "the core must wait for the handle";
    qv_abort_remove(ctx, &work);
    qov_destroy(lazy);
    t.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

// Every handle of a player destroyed from a thread of its own at the same
// moment, strong and weak ones, some weak ones only after shutdown reached
// them (as scripts do), while one of them ends and frees the player: no
// destroyer may touch the player once its own handle is gone.
TEST(ClientLifecycle, HandlesDestroyedFromManyThreadsAtOnce)
{
    constexpr int kRounds = 40, kStrong = 4, kWeak = 8;
    for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE(round);
        bool terminate = round % 2 == 0;  // else the last strong handle ends it
        qov_handle *main = qov_create();
        ASSERT_EQ(qov_initialize(main), 0);
        std::vector<qov_handle *> strong{main}, weak;
        for (int n = 0; n < kStrong; n++)
            strong.push_back(qov_create_client(main, "strong"));
        for (int n = 0; n < kWeak; n++)
            weak.push_back(qov_create_weak_client(main, "weak"));
        for (qov_handle *h : strong)
            ASSERT_NE(h, nullptr);
        for (qov_handle *h : weak)
            ASSERT_NE(h, nullptr);

        const int total = (int)(strong.size() + weak.size());
        std::atomic<int> ready{0}, shutdowns{0};
        auto start_together = [&] {
            ready++;
            while (ready.load() < total)
                std::this_thread::yield();
        };
        std::vector<std::thread> threads;
        for (size_t n = 0; n < strong.size(); n++) {
            threads.emplace_back([&, h = strong[n], terminates = terminate && n == 0] {
                start_together();
                if (terminates)
                    qov_terminate_destroy(h);
                else
                    qov_destroy(h);
            });
        }
        for (size_t n = 0; n < weak.size(); n++) {
            threads.emplace_back([&, h = weak[n], waits = n % 2 == 0] {
                start_together();
                if (waits && wait_for(h, QOV_EVENT_SHUTDOWN, 30))
                    shutdowns++;
                qov_destroy(h);
            });
        }
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(shutdowns.load(), kWeak / 2);
    }
}

}  // namespace
