#pragma once
// The host's sound for online play: the match-found chime with its stream,
// and the match sound board's holder.

#include <memory>
#include <vector>

#include "core/common/types.h"
#include "host/sound/chime_player.h"
#include "host/sound/match_sound.h"

class kestrel;
namespace qk1net {
class Adapter;
}

struct online_sounds {
    std::vector<s16> chime;               ///< the match-found chime, 48000 Hz stereo, made at start-up
    chime_stream chime_out;               ///< opened by the first chime
    std::unique_ptr<match_sound> match;   ///< built when the online client gets its hooks

    /// The match sound thread feeds the host's audio stream: nobody else may touch it.
    bool match_playing() const { return match && match->running(); }

    // online_sounds.cpp

    /// The match sound holder made, with the adapter's hooks that feed it and
    /// read its state (the match's begin is the run's to hook).
    void install(qk1net::Adapter& a);
    /// Match over: the match sound thread stops and the board gets its sound board back.
    void give_back(kestrel& board);
};
