#pragma once
// The host's side of the release check: whether start-up asks (at most once a
// day, never from a hidden or scripted test run unless the test names its own
// address, never from a build that is no release), the result taken once by
// the frame loop and kept in the settings, and the short toast soon after
// start. The pause menu's row asks update_note_due.

#include <memory>
#include <optional>
#include <string>

#include "core/common/types.h"

class game_menu;
struct user_settings;

namespace update_check {

class checker;

/// What start-up does about the check.
enum class update_choice : u8 {
    off,          ///< the player turned the check off: one line
    quiet,        ///< a test run without a test address: nothing at all
    recent,       ///< the last check was less than a day ago: one line
    not_release,  ///< this build is no release: one line
    ask,          ///< the check starts with the address
};

struct update_plan {
    update_choice choice = update_choice::quiet;
    std::string url;        ///< the address to ask (ask only)
    bool test_url = false;  ///< the address came from QK1_UPDATE_URL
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

/// What start-up hands the notice besides the settings.
struct start_facts {
    bool test_run = false;                ///< QK_HIDDEN or QK_QUIT_AFTER set
    std::optional<std::string> test_url;  ///< QK1_UPDATE_URL
    s64 now = 0;                          ///< seconds since 1970
    u64 ticks = 0;                        ///< SDL's ms ticks: the toast's window starts here
};

/// What one pass of the frame loop hands the notice.
struct pass_facts {
    u64 ticks = 0;               ///< SDL's ms ticks
    game_menu* menu = nullptr;   ///< null: no toast
    bool online_busy = false;    ///< online play under way (an activity, a room or a match holding the board)
};

/// The run's release check and what it tells the player.
class notice {
public:
    notice();
    /// Ends the checker: at most about 1.5 s.
    ~notice();
    notice(const notice&) = delete;
    notice& operator=(const notice&) = delete;

    // update_notice.cpp

    /// Start-up's rule, once, after settings.ini was read: the check started
    /// (update_checked set to now, a write asked) or its line.
    void start(user_settings& settings, const start_facts& facts);
    /// One pass: a finished check's result taken once and kept, then the
    /// toast when it is due; true when settings.ini should be written now.
    bool pass(user_settings& settings, const pass_facts& facts);
    /// A check started and its result not yet taken.
    bool running() const;
    /// Shut-down: the checker ends (at most about 1.5 s).
    void stop();

private:
    std::unique_ptr<checker> m_checker;
    bool m_taken = false;
    u64 m_start_ms = 0;
    bool m_write = false;  ///< start-up asked for a write: the first pass hands it on
};

/// The choice; a check in the last 86,399 s counts as recent, one "from the future" does not.
update_plan plan_update_check(const update_facts& facts);

} // namespace update_check

/// The notice may be shown: checks on, the kept tag a release newer than this
/// build with its page on the project's repository, and no online play.
bool update_note_due(const user_settings& settings, bool online_busy);
