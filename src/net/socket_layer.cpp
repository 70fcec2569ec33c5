// What the socket layer says the same way on every system.

#include "net/socket_layer.h"

namespace qknet {

std::string socket_error_text(const SocketApi& api) {
    return "error " + std::to_string(api.last_error());
}

} // namespace qknet
