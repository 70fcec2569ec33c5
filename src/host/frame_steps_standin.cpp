#include "host/frame_steps_standin.h"

#include <SDL3/SDL.h>

#include "core/board/kestrel.h"
#include "host/frame_pacing_standin.h"

bool before_frame(kestrel& board) {
    static_cast<void>(board);
    return true;
}

bool after_frame(kestrel& board, frame_pacing& pacing, SDL_AudioStream* audio, bool fast) {
    ++pacing.frames_done;
    if (audio && !fast && !board.audio_out.empty())
        SDL_PutAudioStreamData(audio, board.audio_out.data(), static_cast<int>(board.audio_out.size() * sizeof(s16)));
    board.audio_out.clear();
    return true;
}
