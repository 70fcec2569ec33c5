#pragma once
// Sockets and transfers whose destructors may wait on the network are let go
// on a thread of their own: the frame thread never waits for a lobby.

#include <memory>
#include <thread>

/// Lets go of a shared object on a thread of its own: its destructor may wait on the network.
template <class T>
void release_apart(std::shared_ptr<T>& held) {
    if (held) std::thread([gone = std::move(held)] {}).detach();
    held.reset();
}
