/*
 * Decides at start-up whether to ask for a newer release and, if so, starts the check.
 * start_update_check gathers the settings, switches, clock and build version into plain facts,
 * plan_update_check turns them into one choice without touching shared state, and the switch acts
 * on that choice. The settings are updated only after the checker has started.
 */
#include "host/startup/update_start.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <ctime>

#include "host/host_program.h"
#include "version/version.h"

// The order of the tests matters: the setting beats everything, and a test address replaces both
// the release test and the service's address, but doesn't get round a recent check.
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
        // With last_checked at 1000, a now of 87399 still lands here and 87400 doesn't; a
        // last_checked of 0 means no check is on record.
        plan.choice = update_choice::recent;
    } else if (f.test_url) {
        plan.choice = update_choice::ask;
        plan.url = *f.test_url;
        plan.test_url = true;
    } else if (!f.release) {
        plan.choice = update_choice::not_release;
    } else {
        plan.choice = update_choice::ask;
        plan.url = f.service_url;
    }
    return plan;
}

void host_program::start_update_check() {
    updates.start_ms = SDL_GetTicks();
    update_facts facts;
    facts.check_on = settings.update_check;
    facts.last_checked = settings.update_checked;
    facts.now = static_cast<s64>(std::time(nullptr));
    facts.test_run = switches.hidden || switches.quit_after_set;
    facts.test_url = switches.update_url;
    update_check::version parsed;
    // Only the return value is used: a version that doesn't parse counts as no release. parsed is
    // there to satisfy the call.
    facts.release = update_check::parse_version(program_version, parsed);
    facts.service_url = update_check::api_url(repository_name, program_version);
    const update_plan plan = plan_update_check(facts);
    switch (plan.choice) {
    case update_choice::off:
        std::fprintf(stderr, "updates: not checked (Game > Check for updates is Off)\n");
        break;
    case update_choice::quiet:
        break;
    case update_choice::recent:
        std::fprintf(stderr, "updates: checked less than a day ago%s\n",
                     settings.update_tag.empty() ? "" : (" (" + settings.update_tag + " was out)").c_str());
        break;
    case update_choice::not_release:
        std::fprintf(stderr, "updates: not checked: this build (%s) isn't a release\n", program_version);
        break;
    case update_choice::ask: {
        const std::string agent = std::string("QK1Varedi/") + program_version + " (update check)";
        // Only a check that really started is remembered: otherwise the next
        // start would think it asked less than a day ago.
        if (!updates.checker.start(plan.url, agent, program_version, repository_name)) break;
        settings.update_checked = facts.now;
        settings.changed = true;
        std::fprintf(stderr, "updates: asking %s\n", plan.test_url ? "the test's address" : "GitHub");
        updates.running = true;
        break;
    }
    }
}
