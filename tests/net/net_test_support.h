#pragma once
// Small pieces the netplay tests share: a link that records what is sent and
// hands out what a test queued, and a clock the test moves by hand.

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "net/link.h"

namespace qknet_test {

using bytes = std::vector<unsigned char>;

inline bytes bytes_of(const std::string& text) { return bytes(text.begin(), text.end()); }

/// A netplay-looking datagram of the size.
inline bytes qknp(std::size_t size = 16, char fill = 'x') {
    bytes b(size, static_cast<u8>(fill));
    const char magic[] = "QKNP";
    std::copy_n(magic, std::min<std::size_t>(size, 4), b.begin());
    return b;
}

/// A link that keeps what is sent and gives what the test queued.
struct RecordingLink : qknet::Link {
    std::vector<bytes> sent;
    std::deque<bytes> incoming;
    int locks = 0;
    int receives = 0;          // calls of receive
    bool tells_drained = false; // drained says when the last queued datagram went

    void send(const char* data, int length) override {
        sent.emplace_back(reinterpret_cast<const unsigned char*>(data),
                          reinterpret_cast<const unsigned char*>(data) + length);
    }
    bool receive(std::vector<unsigned char>& out) override {
        ++receives;
        if (incoming.empty()) return false;
        out = std::move(incoming.front());
        incoming.pop_front();
        return true;
    }
    void lock() override { ++locks; }
    bool drained() const override { return tells_drained && incoming.empty(); }
};

/// A clock in milliseconds that only the test moves; copies share the time.
struct ManualClock {
    double* now;
    double operator()() const { return *now; }
};

} // namespace qknet_test
