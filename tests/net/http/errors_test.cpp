// The numbers failures are reported with, from the backend's errors: one row
// per cause the service's older clients told apart.

#include <gtest/gtest.h>

#include <cerrno>

#include "net/http/transfer.h"

namespace {

using qknet::http::Fault;
using qknet::http::Step;

TEST(ErrorNumber, FromTheBackendsErrors) {
    struct Row {
        const char* why;
        Fault fault;
        int number;
    };
    const Row rows[] = {
        {"name not found", {"asio.netdb", 1, 0, Step::lookup}, 12007},
        {"name service failure", {"asio.addrinfo", 8, 0, Step::lookup}, 12007},
        {"refused", {"system", ECONNREFUSED, ECONNREFUSED, Step::connect}, 12029},
        {"network unreachable", {"system", ENETUNREACH, ENETUNREACH, Step::connect}, 12029},
        {"host unreachable", {"system", EHOSTUNREACH, EHOSTUNREACH, Step::connect}, 12029},
        {"another failure to connect", {"system", EINVAL, EINVAL, Step::connect}, 12029},
        {"a step's time ran out", {"boost.beast", 1, 0, Step::connect}, 12002},
        {"no head in time", {"boost.beast", 1, 0, Step::head}, 12002},
        {"the system's time-out", {"system", ETIMEDOUT, ETIMEDOUT, Step::connect}, 12002},
        {"certificate refused", {"asio.ssl", 167772294, 0, Step::tls}, 12175},
        {"TLS cut short in the handshake", {"asio.ssl.stream", 1, 0, Step::tls}, 12175},
        {"TLS cut short in the head", {"asio.ssl.stream", 1, 0, Step::head}, 12030},
        {"closed before the head", {"beast.http", 1, 0, Step::head}, 12030},
        {"closed inside the head", {"beast.http", 2, 0, Step::head}, 12030},
        {"closed while sending", {"asio.misc", 2, 0, Step::send}, 12030},
        {"reset", {"system", ECONNRESET, ECONNRESET, Step::head}, 12030},
        {"broken pipe", {"system", EPIPE, EPIPE, Step::send}, 12030},
        {"another failure later", {"system", EINVAL, EINVAL, Step::head}, 12030},
        {"a head over the limit", {"beast.http", 8, 0, Step::head}, 12152},
        {"not a status line", {"beast.http", 14, 0, Step::head}, 12152},
        {"closed by this side", {"system", ECONNREFUSED, ECONNREFUSED, Step::connect, true}, 12017},
        {"closed by this side in the head", {"beast.http", 1, 0, Step::head, true}, 12017},
        {"aborted", {"system", ECANCELED, ECANCELED, Step::head}, 12017},
        {"an unknown category", {"elsewhere", 5, 0, Step::tls}, 12030},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(qknet::http::error_number(row.fault), row.number);
    }
    EXPECT_EQ(qknet::http::failure_text(12029), "couldn't reach the online service (error 12029)");
}

}  // namespace
