// HTTP and HTTPS requests over Boost.Beast: one-shot requests, the kept
// connection of a Client and streamed GETs, with the TLS context and the name
// lookup they share with the WebSocket.

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/asio/bind_executor.hpp>

#include <algorithm>
#include <limits>
#include <optional>

#include "net/http/beast_private.h"

namespace qknet::http {

namespace backend {

namespace {

namespace http = beast::http;

constexpr std::size_t max_head = 16 * 1024;
constexpr std::size_t read_piece = 16 * 1024;

struct TlsState {
    std::mutex mutex;
    bool tried = false;
    ssl::context* context = nullptr;
    std::string loaded_ca;
};

TlsState& tls_state() {
    static TlsState* const state = new TlsState;
    return *state;
}

bool is_address_literal(const std::string& host) {
    std::array<u8, 4> v4{};
    return parse_ipv4(host, v4) || (!host.empty() && host.front() == '[');
}

std::string bare_host(const std::string& host) {
    return !host.empty() && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
}

/// A method is one HTTP token of capitals: nothing else can reach the request line.
bool is_method(const std::string& method) {
    return !method.empty() && method.size() <= 16 &&
           std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

/// A field value a caller gives: printable bytes only, so that nothing ends the field early.
bool is_field_value(const std::string& value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

ssl::context* tls_context() {
    TlsState& s = tls_state();
    const std::lock_guard lock(s.mutex);
    if (!s.tried) {
        s.tried = true;
        // No clean-up at exit: a transfer thread may still run while the
        // process ends, and must not find OpenSSL torn down under it.
        if (OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr) == 1) {
            error_code ec;
            auto* context = new ssl::context(ssl::context::tls_client);
            context->set_default_verify_paths(ec);
            if (!ec) context->set_verify_mode(ssl::verify_peer, ec);
            if (!ec && SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION) != 1)
                ec = net::error::invalid_argument;
            if (ec) delete context;
            else s.context = context;
        }
    }
    if (s.context) {
        const std::string file = ca_file();
        if (!file.empty() && file != s.loaded_ca) {
            error_code ignored;  // set_ca_file checked that the file reads
            s.context->load_verify_file(file, ignored);
            s.loaded_ca = file;
        }
    }
    return s.context;
}

Fault fault_of(const error_code& ec, Step step, bool closed) {
    return Fault{ec.category().name(), ec.value(), ec.default_error_condition().value(), step, closed};
}

bool prepare_tls(SSL* ssl, const std::string& host) {
    if (is_address_literal(host)) {
        // No SNI for an address; the certificate must name the address itself.
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), bare_host(host).c_str()) == 1;
    }
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
}

Lookup::Result LookupSlot::look_up(const std::string& host, s32 timeout_ms, const Transfer& transfer,
                                   std::vector<std::string>& addresses) {
    Lookup lookup(host);
    {
        const std::lock_guard lock(m_mutex);
        m_lookup = &lookup;
    }
    const Lookup::Result result = lookup.wait(timeout_ms > 0 ? timeout_ms : std::numeric_limits<s32>::max(), transfer);
    {
        const std::lock_guard lock(m_mutex);
        m_lookup = nullptr;
    }
    addresses = lookup.addresses();
    return result;
}

void LookupSlot::wake() {
    const std::lock_guard lock(m_mutex);
    if (m_lookup) m_lookup->wake();
}

bool find_endpoints(const std::string& host, u16 port, s32 timeout_ms, const Transfer& transfer, LookupSlot& slot,
                    std::vector<tcp::endpoint>& out, Fault& fault) {
    out.clear();
    error_code ec;
    if (is_address_literal(host)) {
        out.emplace_back(net::ip::make_address(bare_host(host), ec), port);
        if (ec) {
            fault = fault_of(ec, Step::lookup, false);
            return false;
        }
        return true;
    }
    if (is_localhost(host)) {
        // Never asked of the resolver: localhost is this machine, whatever a lookup says.
        out.emplace_back(net::ip::address_v4::loopback(), port);
        out.emplace_back(net::ip::address_v6::loopback(), port);
        return true;
    }
    std::vector<std::string> texts;
    switch (slot.look_up(host, timeout_ms, transfer, texts)) {
    case Lookup::Result::found: break;
    case Lookup::Result::not_found:
        fault = fault_of(net::error::host_not_found, Step::lookup, false);
        return false;
    case Lookup::Result::timed_out:
        fault = fault_of(beast::error::timeout, Step::lookup, false);
        return false;
    case Lookup::Result::closed:
        fault = fault_of(net::error::operation_aborted, Step::lookup, true);
        return false;
    }
    for (const std::string& text : texts) {
        const net::ip::address address = net::ip::make_address(text, ec);
        if (!ec) out.emplace_back(address, port);
    }
    if (out.empty()) {
        fault = fault_of(net::error::host_not_found, Step::lookup, false);
        return false;
    }
    return true;
}

std::string host_field(const std::string& host, u16 port, bool secure) {
    return port == (secure ? 443 : 80) ? host : host + ":" + std::to_string(port);
}

AnyStream::AnyStream(net::io_context& ioc, ssl::context* tls) {
    if (tls) m_tls.emplace(ioc, *tls);
    else m_plain.emplace(ioc);
}

// Handlers run on the stream's own executor: the type-erased handler's own
// executor is one the stream's operations cannot post to.
void AnyStream::read_some(net::mutable_buffer buffer, SizeHandler handler) {
    auto bound = net::bind_executor(get_executor(), std::move(handler));
    if (m_tls) m_tls->async_read_some(buffer, std::move(bound));
    else m_plain->async_read_some(buffer, std::move(bound));
}

void AnyStream::write_some(net::const_buffer buffer, SizeHandler handler) {
    auto bound = net::bind_executor(get_executor(), std::move(handler));
    if (m_tls) m_tls->async_write_some(buffer, std::move(bound));
    else m_plain->async_write_some(buffer, std::move(bound));
}

void AnyStream::handshake(DoneHandler handler) {
    auto bound = net::bind_executor(get_executor(), std::move(handler));
    if (m_tls) m_tls->async_handshake(ssl::stream_base::client, std::move(bound));
    else net::post(get_executor(), [h = std::move(bound)]() mutable { std::move(h)(error_code()); });
}

bool open_stream(net::io_context& ioc, AnyStream& stream, const std::vector<tcp::endpoint>& to,
                 const std::string& host, s32 timeout_ms, const Transfer& transfer, Fault& fault) {
    beast::tcp_stream& tcp = stream.tcp();
    set_expiry(tcp, timeout_ms);
    error_code ec = run_op(ioc, [&](auto handler) { tcp.async_connect(to, std::move(handler)); });
    if (ec || transfer.closed()) {
        fault = fault_of(ec ? ec : net::error::operation_aborted, Step::connect, transfer.closed());
        return false;
    }
    tcp.socket().set_option(tcp::no_delay(true), ec);
    if (SSL* tls = stream.tls_handle()) {
        if (!prepare_tls(tls, host)) {
            fault = fault_of(ssl::error::make_error_code(ssl::error::unspecified_system_error), Step::tls, false);
            return false;
        }
        set_expiry(tcp, timeout_ms);
        ec = run_op(ioc, [&](auto handler) { stream.handshake(std::move(handler)); });
        if (ec || transfer.closed()) {
            fault = fault_of(ec ? ec : net::error::operation_aborted, Step::tls, transfer.closed());
            return false;
        }
    }
    return true;
}

namespace {

/// The time-outs of a transfer's steps.
struct Timeouts {
    s32 connect = 0;  ///< lookup, connect, TLS handshake and sending
    s32 receive = 0;  ///< each wait for answer bytes
};

/// A connection and the context its operations run on: a one-shot request's
/// own, or a Client's kept one.
struct Connection {
    net::io_context ioc{1};
    std::optional<AnyStream> stream;
    beast::flat_buffer buffer{64 * 1024};
    std::string host;
    u16 port = 0;
    bool secure = false;
    /// Counts transfers, so that a close meant for an earlier one is ignored.
    u64 generation = 0;

    bool open() const { return stream.has_value(); }

    void drop() {
        if (stream) {
            error_code ignored;
            stream->tcp().socket().close(ignored);
        }
        stream.reset();
        buffer.clear();
    }
};

/// The time-outs of a Client, fixed by its first request.
struct ClientTimeouts {
    bool set = false;
    Timeouts timeouts;
};

/// One request over a Connection, closable from another thread.
class Exchange final : public Transfer {
public:
    explicit Exchange(Connection& c) : m_c(c), m_generation(++c.generation) {}

    /// Runs the request; kept: the connection may be reused and kept after.
    Answer run(const std::string& method, const std::string& url, const std::string& body, Timeouts timeouts,
               u64 max_bytes, const ChunkFunction* on_chunk, bool kept, const std::shared_ptr<CancelToken>& cancel);

    /// A GET's own fields, and where its answer's Location goes; null: the client's plain request.
    GetHead* head = nullptr;

private:
    void wake() override {
        m_lookup.wake();
        Connection* c = &m_c;
        const u64 generation = m_generation;
        net::post(c->ioc, [c, generation] {
            if (c->generation == generation && c->open()) {
                error_code ignored;
                c->stream->tcp().socket().close(ignored);
            }
        });
    }

    /// Opens the connection: lookup, connect, TLS. False with the fault.
    bool open(ssl::context* context, Timeouts timeouts, Fault& fault);
    /// Sends the request and reads the answer on the open connection.
    Answer exchange(const http::request<http::string_body>& request, Timeouts timeouts, u64 max_bytes,
                    const ChunkFunction* on_chunk, bool reused, bool kept, bool& retry);

    Connection& m_c;
    const u64 m_generation;
    LookupSlot m_lookup;
};

bool Exchange::open(ssl::context* context, Timeouts timeouts, Fault& fault) {
    std::vector<tcp::endpoint> endpoints;
    if (!find_endpoints(m_c.host, m_c.port, timeouts.connect, *this, m_lookup, endpoints, fault)) return false;
    if (closed()) {
        fault = fault_of(net::error::operation_aborted, Step::connect, true);
        return false;
    }
    m_c.stream.emplace(m_c.ioc, m_c.secure ? context : nullptr);
    if (!open_stream(m_c.ioc, *m_c.stream, endpoints, m_c.host, timeouts.connect, *this, fault)) {
        m_c.drop();
        return false;
    }
    return true;
}

Answer Exchange::exchange(const http::request<http::string_body>& request, Timeouts timeouts, u64 max_bytes,
                          const ChunkFunction* on_chunk, bool reused, bool kept, bool& retry) {
    Answer answer;
    retry = false;
    AnyStream& stream = *m_c.stream;
    beast::tcp_stream& lowest = stream.tcp();
    set_expiry(lowest, timeouts.connect);
    error_code ec = run_op(m_c.ioc, [&](auto handler) { http::async_write(stream, request, std::move(handler)); });
    http::response_parser<http::buffer_body> parser;
    parser.header_limit(max_head);
    parser.body_limit(boost::none);  // bounded below, piece by piece
    Step step = Step::send;
    if (!ec && !closed()) {
        step = Step::head;
        set_expiry(lowest, timeouts.receive);
        ec = run_op(m_c.ioc, [&](auto handler) { http::async_read_header(stream, m_c.buffer, parser, std::move(handler)); });
    }
    if (ec || closed()) {
        // A kept connection that the server closed meanwhile: once more on a new one.
        const bool nothing_came = !parser.got_some();
        const Fault fault = fault_of(ec ? ec : net::error::operation_aborted, step, closed());
        const int number = error_number(fault);
        retry = reused && !closed() && nothing_came && (number == 12030 || step == Step::send);
        answer.error = failure_text(number);
        m_c.drop();
        return answer;
    }
    answer.status = static_cast<s32>(parser.get().result_int());
    if (head) head->location = std::string(parser.get()[http::field::location]);

    // The body, a piece at a time: never more than the bound is kept, and the
    // connection is dropped where the bound cuts the answer.
    bool stopped = false;
    char piece[read_piece];
    while (!parser.is_done()) {
        if (closed()) {
            stopped = true;
            break;
        }
        parser.get().body().data = piece;
        parser.get().body().size = sizeof piece;
        set_expiry(lowest, timeouts.receive);
        // What has come, not a full piece: a slow answer reaches the caller as it arrives.
        ec = run_op(m_c.ioc,
                    [&](auto handler) { http::async_read_some(stream, m_c.buffer, parser, std::move(handler)); });
        const std::size_t n = sizeof piece - parser.get().body().size;
        if (n > 0) {
            if (on_chunk) {
                if (!(*on_chunk)(piece, n)) {
                    stopped = true;
                    break;
                }
            } else {
                const u64 room = max_bytes - std::min<u64>(max_bytes, answer.body.size());
                answer.body.append(piece, static_cast<std::size_t>(std::min<u64>(room, n)));
                if (n > room) {
                    stopped = true;
                    break;
                }
            }
        }
        if (ec == http::error::need_buffer) continue;
        if (ec) {
            stopped = true;  // a time-out or a broken answer: what came is kept
            break;
        }
    }
    if (stopped || !kept || !parser.keep_alive()) m_c.drop();
    else lowest.expires_never();
    return answer;
}

Answer Exchange::run(const std::string& method, const std::string& url, const std::string& body, Timeouts timeouts,
                     u64 max_bytes, const ChunkFunction* on_chunk, bool kept,
                     const std::shared_ptr<CancelToken>& cancel) {
    Answer answer;
    std::string host, path;
    u16 port = 0;
    bool secure = false;
    if (!crack_url(url, host, port, secure, path) || !is_method(method) ||
        (head && !(is_field_value(head->user_agent) && is_field_value(head->accept)))) {
        answer.error = text_bad_address;
        return answer;
    }
    const Registration registration(*this, cancel);
    ssl::context* context = nullptr;
    if (secure && !(context = tls_context())) {
        answer.error = text_cannot_start;
        return answer;
    }
    bool reused = false;
    if (m_c.open() && m_c.host == host && m_c.port == port && m_c.secure == secure) {
        reused = true;
    } else {
        m_c.drop();
        m_c.host = host;
        m_c.port = port;
        m_c.secure = secure;
    }

    http::request<http::string_body> request;
    request.method_string(method);
    request.target(path);
    request.version(11);
    request.set(http::field::host, host_field(host, port, secure));
    request.set(http::field::user_agent, head && !head->user_agent.empty() ? head->user_agent : user_agent);
    if (head && !head->accept.empty()) request.set(http::field::accept, head->accept);
    // The lobby's requests all say JSON, a GET too; a GET with its own head
    // (a release service's) sends only the fields it names.
    if (!head) request.set(http::field::content_type, "application/json");
    request.body() = body;
    request.prepare_payload();

    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_c.open()) {
            reused = false;
            Fault fault;
            if (!open(context, timeouts, fault)) {
                answer.error = failure_text(error_number(fault));
                return answer;
            }
        }
        bool retry = false;
        answer = exchange(request, timeouts, max_bytes, on_chunk, reused, kept, retry);
        if (!retry) break;
    }
    return answer;
}

}  // namespace

}  // namespace backend

using namespace backend;

bool system_lookup(const std::string& host, std::vector<std::string>& addresses) {
    net::io_context ioc{1};
    tcp::resolver resolver(ioc);
    error_code ec;
    const auto results = resolver.resolve(host, "", ec);
    if (ec) return false;
    // IPv4 first: the service's hosts answer on it everywhere.
    for (const auto& entry : results)
        if (entry.endpoint().address().is_v4()) addresses.push_back(entry.endpoint().address().to_string());
    for (const auto& entry : results)
        if (!entry.endpoint().address().is_v4()) addresses.push_back(entry.endpoint().address().to_string());
    return !addresses.empty();
}

Answer request(const std::string& method, const std::string& url, const std::string& body, s32 timeout_ms,
               u64 max_bytes, const std::shared_ptr<CancelToken>& cancel) {
    InFlight counted;
    if (!counted.begin()) return Answer{0, {}, text_quitting};
    Connection connection;
    Exchange exchange(connection);
    return exchange.run(method, url, body, Timeouts{timeout_ms, timeout_ms}, max_bytes, nullptr, false, cancel);
}

Answer stream(const std::string& url, const ChunkFunction& on_chunk, s32 connect_timeout_ms, s32 receive_timeout_ms,
              const std::shared_ptr<CancelToken>& cancel) {
    InFlight counted;
    if (!counted.begin()) return Answer{0, {}, text_quitting};
    Connection connection;
    Exchange exchange(connection);
    return exchange.run("GET", url, {}, Timeouts{connect_timeout_ms, receive_timeout_ms}, 0, &on_chunk, false,
                        cancel);
}

Answer stream(const std::string& url, const ChunkFunction& on_chunk, s32 connect_timeout_ms, s32 receive_timeout_ms,
              GetHead& head, const std::shared_ptr<CancelToken>& cancel) {
    InFlight counted;
    if (!counted.begin()) return Answer{0, {}, text_quitting};
    head.location.clear();
    Connection connection;
    Exchange exchange(connection);
    exchange.head = &head;
    return exchange.run("GET", url, {}, Timeouts{connect_timeout_ms, receive_timeout_ms}, 0, &on_chunk, false,
                        cancel);
}

struct Client::State {
    Connection connection;
    ClientTimeouts timeouts;
};

Client::Client() : m_state(std::make_unique<State>()) {}

Client::~Client() = default;

Answer Client::request(const std::string& method, const std::string& url, const std::string& body, s32 timeout_ms,
                       u64 max_bytes) {
    InFlight counted;
    if (!counted.begin()) return Answer{0, {}, text_quitting};
    // The first request that gets as far as a connection fixes the time-outs.
    std::string host, path;
    u16 port = 0;
    bool secure = false;
    if (!m_state->timeouts.set && crack_url(url, host, port, secure, path))
        m_state->timeouts = ClientTimeouts{true, Timeouts{timeout_ms, timeout_ms}};
    Exchange exchange(m_state->connection);
    return exchange.run(method, url, body, m_state->timeouts.timeouts, max_bytes, nullptr, true, {});
}

}  // namespace qknet::http
