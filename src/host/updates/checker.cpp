#include "host/updates/checker.h"

#include <chrono>

#include "host/updates/update_request.h"

namespace update_check {

checker::checker() : m_state(std::make_shared<state>()) {}

checker::~checker() {
    m_state->cancel.store(true);
    if (!m_thread.joinable()) return;
    // 150 looks 10 ms apart, bounded by the clock too: a busy machine's
    // longer sleeps must not stretch the wait.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int i = 0; i < 150 && !m_state->done.load() && std::chrono::steady_clock::now() < give_up; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A thread still waiting on the network keeps its own reference to the
    // record and ends by itself; its result is dropped.
    if (m_state->done.load()) m_thread.join();
    else m_thread.detach();
}

void checker::start(const std::string& url, const std::string& user_agent, const std::string& build_version,
                    const std::string& repository) {
    if (m_thread.joinable()) return;
    m_thread = std::thread([shared = m_state, url, user_agent, build_version, repository] {
        const http_answer answer = http_get(url, user_agent, 8000, &shared->cancel);
        result r;
        if (!answer.note.empty()) r.note = answer.note;
        else r = read_answer(answer.status, answer.body, build_version, repository);
        const std::lock_guard lock(shared->mutex);
        shared->result = std::move(r);
        shared->done.store(true);
    });
}

} // namespace update_check
