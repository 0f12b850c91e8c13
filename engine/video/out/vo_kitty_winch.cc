#include "video/out/vo_kitty_winch.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>

#include <atomic>

namespace {

std::atomic<bool> resized{false};
struct sigaction previous;
int users;
pthread_mutex_t users_lock = PTHREAD_MUTEX_INITIALIZER;

void on_winch(int sig, siginfo_t *info, void *uctx)
{
    resized.store(true);
    if (previous.sa_flags & SA_SIGINFO) {
        if ((void *)previous.sa_sigaction != (void *)SIG_DFL && (void *)previous.sa_sigaction != (void *)SIG_IGN)
            previous.sa_sigaction(sig, info, uctx);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
    }
}

} // namespace

void kitty_winch_install(void)
{
    pthread_mutex_lock(&users_lock);
    if (users++ == 0) {
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_sigaction = on_winch;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGWINCH, &sa, &previous);
    }
    pthread_mutex_unlock(&users_lock);
}

void kitty_winch_uninstall(void)
{
    pthread_mutex_lock(&users_lock);
    if (users > 0 && --users == 0)
        sigaction(SIGWINCH, &previous, nullptr);
    pthread_mutex_unlock(&users_lock);
}

bool kitty_winch_take(void)
{
    return resized.exchange(false);
}
