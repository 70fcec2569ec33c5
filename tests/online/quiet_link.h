#pragma once
// A link that carries nothing: for tests that only read a session's fields.

#include <vector>

#include "net/link.h"

namespace online_test {

struct QuietLink : qknet::Link {
    void send(const char*, int) override {}
    bool receive(std::vector<unsigned char>&) override { return false; }
};

}  // namespace online_test
