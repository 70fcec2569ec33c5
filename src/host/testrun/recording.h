#pragma once
// The test runs' video recording with its sound: the game runs only as fast
// as the video needs it (one picture advances it 57.52416014726185 / rate
// frames, whatever the real time), every picture goes to the encoder as raw
// BGRA at one agreed size, and every frame's sound into sound.wav, so the two
// stay in step. Pictures taken while the machine stands still advance no
// frame and get silence instead.

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "host/testrun/encoder_pipe.h"

/// A WAV file of 48000 Hz 16-bit stereo that is still being written: its
/// data size counted, stopping at the format's limit rather than wrapping.
class wav_recording {
public:
    /// The most data a WAV file's 32-bit sizes can describe, in whole sample frames.
    static constexpr u64 format_limit = (0xFFFFFFFFull - 36) / 4 * 4;

    explicit wav_recording(u64 limit = format_limit) : limit_(limit) {}

    // recording.cpp

    /// Opens the file ("wb") and writes a header; false (error says why) when it can't be opened.
    bool open(const std::string& path, std::string* error = nullptr);
    /// The samples (left, right pairs), as far as the limit allows.
    void append(std::span<const s16> samples);
    /// Zero sample frames, as far as the limit allows.
    void silence(u64 sample_frames);
    /// The header with the final sizes, and the file closed; false (and one
    /// line) when the file couldn't hold it, or lost samples before.
    bool finish();
    bool open() const { return file_ != nullptr; }
    u64 data_bytes() const { return data_; }
    /// A write failed (a full disk): the file is not the whole sound.
    bool failed() const { return failed_; }

private:
    /// The bytes, cut to the limit; the line once it is reached.
    void put(const u8* bytes, u64 size);

    struct close_file {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, close_file> file_;
    u64 limit_;
    u64 data_ = 0;
    bool full_ = false;
    bool failed_ = false;
    std::vector<u8> bytes_;  ///< the samples as little-endian bytes, kept for the run
};

/// Frames due in a pass before the recording starts: the run reaches the
/// first frame at up to 8 frames a pass.
int record_lead_in_due(s64 first_frame, u64 frames_done);
/// The frames that should have run once the next picture is taken.
double record_schedule(u64 pictures, u64 stills, u64 start_frame, int rate);
/// The encoder's command: raw BGRA pictures of the size on its standard
/// input, H.264 into <folder>/video.mp4 (one argument, whatever the folder holds).
std::vector<std::string> encoder_command(const std::string& folder, int width, int height, int rate);

class recording {
public:
    recording(std::string folder, s64 first_frame, s64 last_frame, int rate, u64 sound_limit = wav_recording::format_limit);

    // recording.cpp

    /// The frames due this pass and the schedule, before the start (frames_done
    /// short of the first frame) or after it; nothing when it starts now.
    std::optional<int> lead_in(u64 frames_done, double& schedule) const;
    /// Starts at this frame with the render output's size (each cut to even):
    /// the folder, the encoder, sound.wav, and the line.
    void start(u64 frames_done, int output_w, int output_h);
    /// Started: the frames due for the next picture, and the schedule.
    int frames_due(u64 frames_done, double& schedule) const;
    /// A frame's sound, once started.
    void add_sound(std::span<const s16> samples);
    /// One picture after drawing: pixels (ARGB8888 rows of the pitch) or
    /// null when they could not be read, in which case the last picture is
    /// sent again so the video keeps its length; still when the machine
    /// stands still (silence then covers it).
    void add_picture(const u8* pixels, int w, int h, int pitch, bool still);
    /// The loop ends after this pass.
    bool at_end(u64 frames_done) const { return static_cast<s64>(frames_done) >= last_frame_; }
    /// Shut-down: the encoder finished and waited for, sound.wav's sizes, the
    /// line; it says what of the recording was lost.
    void finish();
    /// The video or the sound was lost, wholly or in part: the run fails.
    bool lost_output() const { return lost_video_ || lost_sound_; }

    bool started() const { return started_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int rate() const { return rate_; }
    u64 pictures() const { return pictures_; }
    u64 stills() const { return stills_; }
    bool video_open() const { return pipe_.has_value(); }
    const wav_recording& sound() const { return sound_; }

private:
    std::string folder_;
    s64 first_frame_;
    s64 last_frame_;
    int rate_;
    int width_ = 0, height_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool lost_video_ = false;
    bool lost_sound_ = false;
    u64 start_frame_ = 0;
    u64 pictures_ = 0;
    u64 stills_ = 0;
    u64 silence_ = 0;  ///< sample frames of silence written for still pictures
    std::optional<encoder_pipe> pipe_;
    wav_recording sound_;
    std::vector<u8> frame_;  ///< the picture as it goes to the encoder; kept for a failed read
};
