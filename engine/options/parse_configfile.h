// Configuration text and configuration files.
#pragma once

#include "misc/bstr.h"
#include "options/m_config_frontend.h"

struct qov_global;

// Lines before the first section go to initial_section (NULL: "default").
// The location only appears in messages. Always 1.
int m_config_parse(struct m_config *config, const char *location, bstr data, char *initial_section, int flags);
// False when the file could not be read.
bool m_config_parse_config_file(struct m_config *config, struct qov_global *global, const char *conffile,
                                char *initial_section, int flags);
