#pragma once
// Stand-ins for the steps around each board frame: no controls are read (the
// board's input bytes stay as they are, nothing pressed) and the frame's
// sound goes to the audio stream.
// TODO: before and after a frame: controls and hotkeys, cheats, the hold of
// smooth motion, the RAM log and the recording's sound.

struct SDL_AudioStream;
class kestrel;
struct frame_pacing;

// frame_steps_standin.cpp

/// False when no frame may run now.
bool before_frame(kestrel& board);
/// Counts the frame and moves its sound on; fast frames (Tab) are not heard.
bool after_frame(kestrel& board, frame_pacing& pacing, SDL_AudioStream* audio, bool fast);
