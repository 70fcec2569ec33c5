#pragma once
// One release check on a thread of its own. The thread shares only a record
// with the frame loop: the result under a mutex, a done flag the loop polls
// and a cancel flag the request reads. Ending the checker never blocks long:
// an unfinished thread is let go after about 1.5 s.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/updates/release_answer.h"

namespace update_check {

class checker {
public:
    /// What the check thread and the frame loop share.
    struct state {
        std::mutex mutex;                ///< guards result
        std::atomic<bool> done{false};   ///< set by the thread, under the mutex, once result is stored
        std::atomic<bool> cancel{false}; ///< set when the checker ends; read by the request
        update_check::result result;     ///< kind 2 and empty texts until the thread stores its own
    };

    checker();
    /// Cancels, waits up to 150 x 10 ms for the thread, then joins it or lets it go.
    ~checker();
    checker(const checker&) = delete;
    checker& operator=(const checker&) = delete;

    // checker.cpp

    /// Starts the check thread with its own copies of the texts; at most once.
    void start(const std::string& url, const std::string& user_agent, const std::string& build_version,
               const std::string& repository);
    /// Whether start was called.
    bool started() const { return m_thread.joinable(); }
    /// The shared record.
    const std::shared_ptr<state>& shared() const { return m_state; }

private:
    std::shared_ptr<state> m_state;
    std::thread m_thread;
};

} // namespace update_check
