// Fields of an audit token.
#pragma once
#include <mach/message.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

pid_t audit_token_to_pid(audit_token_t token);
int audit_token_to_pidversion(audit_token_t token);
uid_t audit_token_to_euid(audit_token_t token);

#ifdef __cplusplus
}
#endif
