// Fields of the audit token that the receive trailer carries.
#include <bsm/libbsm.h>

pid_t audit_token_to_pid(audit_token_t token) { return static_cast<pid_t>(token.val[5]); }
int audit_token_to_pidversion(audit_token_t token) { return static_cast<int>(token.val[7]); }
uid_t audit_token_to_euid(audit_token_t token) { return static_cast<uid_t>(token.val[1]); }
