/*
 * Decides at start-up whether to ask for a newer release, takes the answer in the frame loop and
 * tells the player once. start gathers the facts, has plan_update_check choose, and hands the
 * address to a checker. pass waits for the checker's done flag, copies the result under its mutex
 * and keeps tag and page in the settings. The toast is then judged from those settings, so a
 * release found by an earlier run can be announced too. Neither method writes settings.ini: pass
 * returns true when the caller should.
 */
#include "host/updates/update_notice.h"

#include <cstdio>
#include <utility>

#include "host/files/settings_file.h"
#include "host/menu/game_menu.h"
#include "version/version.h"
#include "tr/lookup.h"
#include "host/updates/checker.h"
#include "host/updates/release_answer.h"
#include "host/updates/update_request.h"

namespace update_check {

namespace {

/// How long after start the toast may still come.
constexpr u64 toast_window_ms = 29999;

} // namespace

// The order of the tests is the rule: off beats everything, even a test address, and a recent
// check holds back a test address too. With last_checked 1000, a start at 87399 is recent and one
// at 87400 asks. A last_checked of 0 is never recent.
update_plan plan_update_check(const update_facts& f) {
    update_plan plan;
    if (!f.check_on) {
        plan.choice = update_choice::off;
        return plan;
    }
    // A clock set back makes the last check lie ahead: that is no recent check.
    const bool recent = f.last_checked > 0 && f.now >= f.last_checked && f.now - f.last_checked <= 86399;
    if (f.test_run && !f.test_url) {
        plan.choice = update_choice::quiet;
    } else if (recent) {
        plan.choice = update_choice::recent;
    } else if (f.test_url) {
        plan.choice = update_choice::ask;
        plan.url = *f.test_url;
        plan.test_url = true;
    } else if (!f.release) {
        // Tested after the test address, so a build that is no release can still ask one.
        plan.choice = update_choice::not_release;
    } else {
        plan.choice = update_choice::ask;
        plan.url = f.service_url;
    }
    return plan;
}

notice::notice() = default;

notice::~notice() = default;

void notice::start(user_settings& settings, const start_facts& facts) {
    m_checker = std::make_unique<checker>();
    m_taken = false;
    m_start_ms = facts.ticks;
    update_facts f;
    f.check_on = settings.update_check;
    f.last_checked = settings.update_checked;
    f.now = facts.now;
    f.test_run = facts.test_run;
    f.test_url = facts.test_url;
    version parsed;
    f.release = parse_version(program_version, parsed);
    if (f.release) f.service_url = api_url(repository_name, program_version);
    const update_plan plan = plan_update_check(f);
    switch (plan.choice) {
    case update_choice::off:
        std::fprintf(stderr, "updates: not checked (Game > Check for updates is Off)\n");
        break;
    case update_choice::quiet:
        break;
    case update_choice::recent:
        // The joined string is a temporary that lives until the fprintf call has ended, so its
        // c_str stays valid.
        std::fprintf(stderr, "updates: checked less than a day ago%s\n",
                     settings.update_tag.empty() ? "" : (" (" + settings.update_tag + " was out)").c_str());
        break;
    case update_choice::not_release:
        std::fprintf(stderr, "updates: not checked: this build (%s) isn't a release\n", program_version);
        break;
    case update_choice::ask:
        // A check that fails still counts for the day: the time is kept before asking.
        settings.update_checked = facts.now;
        settings.changed = true;
        m_write = true;
        m_checker->start(plan.url, std::string("QK1Varedi/") + program_version + " (update check)", program_version,
                         repository_name);
        std::fprintf(stderr, "updates: asking %s\n", plan.test_url ? "the test's address" : "GitHub");
        break;
    }
}

bool notice::pass(user_settings& settings, const pass_facts& facts) {
    bool write = std::exchange(m_write, false);
    if (m_checker && !m_taken && m_checker->shared()->done.load()) {
        checker::state& st = *m_checker->shared();
        result r;
        {
            // The lock covers only the copy; logging and the settings work on r.
            const std::lock_guard lock(st.mutex);
            r = st.result;
        }
        m_taken = true;
        std::fprintf(stderr, "updates: %s\n", r.note.c_str());
        // A failed check (kind 2) matches neither branch, so a release already known stays in the
        // settings.
        if (r.kind == 0) {
            settings.update_tag = r.tag;
            settings.update_url = r.url;
            settings.changed = write = true;
        } else if (r.kind == 1 && !settings.update_tag.empty()) {
            settings.update_tag.clear();
            settings.update_url.clear();
            settings.changed = write = true;
        }
    }
    game_menu* menu = facts.menu;
    // Nothing the player could not see counts as said: no menus, no toast.
    if (settings.update_seen != settings.update_tag && facts.ticks - m_start_ms <= toast_window_ms && menu &&
        menu->loaded() && !menu->shown && menu->toast_until == 0 && menu->toast_left <= 0 &&
        update_note_due(settings, facts.online_busy)) {
        menu->toast(tr::format(tr::UPD_TOAST, {{"v", strip_v(settings.update_tag)}}), 6.0);
        std::fprintf(stderr, "updates: the note said (%s is out)\n", settings.update_tag.c_str());
        // Marked as seen only once the toast is up. Until then each pass tries again while the
        // window lasts, and after that a later run can.
        settings.update_seen = settings.update_tag;
        settings.changed = write = true;
    }
    return write;
}

// start makes a checker even when it decides not to ask, so the pointer alone doesn't show that a
// check is under way.
bool notice::running() const { return m_checker && m_checker->started() && !m_taken; }

void notice::stop() { m_checker.reset(); }

} // namespace update_check

// The kept tag is compared with this build each time because the settings outlive an upgrade: a
// kept v1.9.0 stops being due once the program itself is 1.9.0, as compare then gives 0.
bool update_note_due(const user_settings& s, bool online_busy) {
    using namespace update_check;
    version tag, build;
    return s.update_check && parse_version(s.update_tag, tag) && parse_version(program_version, build) &&
           compare(tag, build) == 1 && is_release_page(s.update_url, repository_name) && !online_busy;
}
