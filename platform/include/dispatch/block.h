// Cancellable blocks: dispatch_block_create wraps a block so that
// dispatch_block_cancel, called on any copy, stops every copy that has not
// started yet from running.
#pragma once
#include <dispatch/base.h>

using dispatch_block_flags_t = unsigned long;

dispatch_block_t dispatch_block_create(dispatch_block_flags_t flags, dispatch_block_t block);
// Has no effect on a block that did not come from dispatch_block_create.
void dispatch_block_cancel(const dispatch_block_t& block);
// Non-zero once the block was cancelled.
intptr_t dispatch_block_testcancel(const dispatch_block_t& block);
