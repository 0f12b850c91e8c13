// Profiles: named lists of option assignments kept by the option front end,
// applied on request and optionally restored afterwards.
#pragma once

#include "misc/bstr.h"
#include "options/m_config_frontend.h"

struct qov_node;

struct m_profile {
    struct m_profile *next;
    char *name;
    char *desc;
    char *cond;
    int restore_mode; // 0 "default", 1 "copy", 2 "copy-equal"
    int num_opts;
    char **opts; // name and value texts in pairs, then a NULL pair
    struct m_config_backup *backups;
};

#define M_PROFILE_NESTING_MAX 20
#define M_INCLUDE_NESTING_MAX 8

struct m_profile *m_config_add_profile(struct m_config *config, const char *name);
struct m_profile *m_config_get_profile(const struct m_config *config, bstr name);
struct m_profile *m_config_get_profile0(const struct m_config *config, const char *name);
int m_config_set_profile_option(struct m_config *config, struct m_profile *p, bstr name, bstr val);
int m_config_set_profile(struct m_config *config, const char *name, int flags);
int m_config_restore_profile(struct m_config *config, const char *name);
void m_config_finish_default_profile(struct m_config *config, int flags);
struct qov_node m_config_get_profiles(struct m_config *config);

// Listing for "profile=help" and "show-profile" (an empty name lists all).
void m_config_list_profiles(struct m_config *config);
void m_config_show_profile(struct m_config *config, bstr name, int depth);
