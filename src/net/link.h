#pragma once
// A datagram link to one peer: all the netplay session knows of the network.
// The session sends and receives whole datagrams through it, so the same
// session runs over plain UDP, a relayed path, or a test link.

#include <vector>

namespace qknet {

/// An abstract link to one peer. Whoever made it owns it; a session only holds a reference.
class Link {
public:
    /// Hands one datagram to the link for the peer; a link with nowhere to send drops it silently.
    virtual void send(const char* data, int length) = 0;
    /// Takes one waiting datagram into out (resized to its length); false when none waits. Never blocks.
    virtual bool receive(std::vector<unsigned char>& out) = 0;
    /// From now on accept only the peer learned or chosen so far.
    virtual void lock() {}
    /// After a receive that took a datagram: the link's last read found nothing behind it, so a
    /// reader may stop without another call (what came since waits for the next). False when
    /// the link cannot tell.
    virtual bool drained() const { return false; }
    virtual ~Link() = default;
};

} // namespace qknet
