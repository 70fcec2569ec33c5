#pragma once
// What following a link reaches of the run's record.

#include "host/links/program_links.h"

struct host_program;

// follow_host.cpp

/// The online client, the player's online settings, the menu, the settings'
/// changed mark, the online page's opening and the window's raise.
link_follow_host follow_host_of(host_program& h);
