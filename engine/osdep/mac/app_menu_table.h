// The menu bar's table and the web pages of its Help entries.
#pragma once

#include <string>
#include <vector>

#include "osdep/mac/app_menu_bar.h"

#define QOV_MENU_URL_HOME "https://qov.example.org/"
#define QOV_MENU_URL_SOURCE "https://git.example.org/qov/qov"
#define QOV_MENU_URL_MANUAL "https://qov.example.org/manual/master/"
#define QOV_MENU_URL_WIKI "https://git.example.org/qov/qov/wiki"
#define QOV_MENU_URL_RELEASES "https://git.example.org/qov/qov/blob/master/RELEASE_NOTES"
#define QOV_MENU_URL_KEYS "https://git.example.org/qov/qov/blob/master/etc/input.conf"
#define QOV_MENU_URL_ISSUE "https://git.example.org/qov/qov/issues/new/choose"

std::vector<MenuBar::Config> menu_bar_table(bool bundle, const std::string &home);
