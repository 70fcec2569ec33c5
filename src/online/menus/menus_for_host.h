#pragma once
// The online menus' entries, filled in for the host's menu, which calls them
// without seeing this folder.

#include "host/menu/online_menus.h"

// menus_for_host.cpp

/// The online page, its idle rebuilds, the pause menu's online rows and the link follower.
online_menus menus_for_host();
