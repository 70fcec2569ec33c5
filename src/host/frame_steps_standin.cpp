/*
 * Counts each finished board frame for the pacing and queues its sound on the audio stream, then
 * empties audio_out even when nothing was queued, so that one frame's samples never run into the
 * next.
 */
#include "host/frame_steps_standin.h"

#include <SDL3/SDL.h>

#include "core/board/kestrel.h"
#include "core/sound/frame_sound.h"
#include "host/frame_pacing_standin.h"

bool before_frame(kestrel& board) {
    static_cast<void>(board);
    return true;
}

bool after_frame(kestrel& board, frame_pacing& pacing, SDL_AudioStream* audio, bool fast) {
    ++pacing.frames_done;
    if (audio && !fast && !board.audio_out.empty()) {
        const sound_bytes sound = frame_sound(board.audio_out);
        SDL_PutAudioStreamData(audio, sound.data, sound.size);
    }
    board.audio_out.clear();
    return true;
}
