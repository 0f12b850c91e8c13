// Counting semaphores.
#pragma once
#include <dispatch/base.h>
#include <dispatch/time.h>

// NULL when value is negative.
dispatch_semaphore_t dispatch_semaphore_create(intptr_t value);
// Takes one unit, waiting until `timeout` at most. 0 on success, non-zero
// when the timeout passed first.
intptr_t dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout);
// Gives one unit back. Non-zero when a waiting thread was woken.
intptr_t dispatch_semaphore_signal(dispatch_semaphore_t semaphore);
