#pragma once
// Whether start-up asks for a newer release: at most once a day, never from
// a hidden or scripted test run unless the test names its own address, and
// never from a build that is not a release.

#include <optional>
#include <string>

#include "core/common/types.h"
#include "host/seams/update_check_standin.h"

/// What start-up does about the release check.
enum class update_choice : u8 {
    off,          ///< the player turned the check off: one line
    quiet,        ///< a test run without a test address: nothing at all
    recent,       ///< the last check was less than a day ago: one line
    not_release,  ///< this build is no release: one line
    ask,          ///< the check starts with the address
};

struct update_plan {
    update_choice choice = update_choice::quiet;
    std::string url;         ///< the address to ask (ask only)
    bool test_url = false;   ///< the address came from QK1_UPDATE_URL
};

/// The facts the choice rests on.
struct update_facts {
    bool check_on = true;   ///< the update_check setting
    s64 last_checked = 0;   ///< update_checked, seconds since 1970
    s64 now = 0;
    bool test_run = false;  ///< QK_HIDDEN or QK_QUIT_AFTER set
    std::optional<std::string> test_url;  ///< QK1_UPDATE_URL
    bool release = true;    ///< this build's version is a release version
    std::string service_url;  ///< the release service's address for this repository
};

/// The run's release check.
struct update_state {
    update_check::checker checker;
    u64 start_ms = 0;      ///< SDL's ticks when the checker was made: the note shows only soon after
    bool running = false;  ///< a check started and its result not yet taken
};

// update_start.cpp

/// The choice; a check in the last 86,399 s counts as recent, one "from the future" does not.
update_plan plan_update_check(const update_facts& facts);
