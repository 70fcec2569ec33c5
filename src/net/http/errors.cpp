// The numbers of failures before an answer's head: those the service's older
// clients reported for the same causes, so that logs and players' reports
// read the same whichever client wrote them.

#include <cerrno>
#include <string>

#include "net/http/transfer.h"

namespace qknet::http {

namespace {

constexpr int timed_out = 12002;
constexpr int name_not_found = 12007;
constexpr int cancelled = 12017;
constexpr int cannot_connect = 12029;
constexpr int connection_error = 12030;
constexpr int invalid_answer = 12152;
constexpr int secure_failure = 12175;

// Error values of the backend's own categories.
constexpr int misc_eof = 2;               // asio.misc: the other side closed
constexpr int beast_timeout = 1;          // boost.beast: a step's time ran out
constexpr int http_end_of_stream = 1;     // beast.http: closed before any byte of the head
constexpr int http_partial_message = 2;   // beast.http: closed inside the head

int system_number(int generic, Step step) {
    switch (generic) {
    case ETIMEDOUT: return timed_out;
    case ECANCELED: return cancelled;
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT: return cannot_connect;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN: return connection_error;
    default: return step <= Step::connect ? cannot_connect : connection_error;
    }
}

}  // namespace

int error_number(const Fault& fault) {
    if (fault.closed) return cancelled;
    const std::string_view c = fault.category;
    if (c == "boost.beast" && fault.value == beast_timeout) return timed_out;
    if (c == "asio.netdb" || c == "asio.addrinfo") return name_not_found;
    if (c == "asio.ssl" || c == "asio.ssl.stream")
        return fault.step == Step::tls ? secure_failure : connection_error;
    if (c == "beast.http")
        return fault.value == http_end_of_stream || fault.value == http_partial_message ? connection_error
                                                                                          : invalid_answer;
    if (c == "asio.misc" && fault.value == misc_eof) return connection_error;
    if (c == "system" || c == "generic") return system_number(fault.generic, fault.step);
    return fault.step <= Step::connect ? cannot_connect : connection_error;
}

std::string failure_text(int number) {
    return std::string(text_unreachable) + " (error " + std::to_string(number) + ")";
}

}  // namespace qknet::http
