/*
 * Records a run as a video piped to ffmpeg with a WAV file beside it. lead_in paces the run up to
 * the first frame, start opens both outputs and fixes the picture size, frames_due says how far
 * the board must run for the next picture, add_sound and add_picture feed the outputs, and finish
 * closes them and reports. The picture and still counts drive the clock, which keeps going when an
 * output is lost.
 */
#include "host/testrun/recording.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/sound/frame_sound.h"
#include "core/sound/wav_header.h"
#include "host/frame/frame_pacing.h"

bool wav_recording::open(const std::string& path, std::string* error) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    // A header for 0 bytes holds the place; finish writes it again with the real size.
    write_wav_header(file_.get(), 0);
    return true;
}

void wav_recording::put(const u8* bytes, u64 size) {
    if (!file_ || full_ || failed_) return;
    // The block that would pass the limit is cut to whole sample frames, so the file can't end
    // inside one: with 4-byte frames and 10 bytes left, 8 are written.
    if (data_ + size > limit_) {
        size = (limit_ - data_) / sound_out_frame_bytes * sound_out_frame_bytes;
        full_ = true;
        std::fprintf(stderr, "record: sound.wav is full (the WAV format's 4 GiB): no more sound\n");
    }
    // fwrite may fail without setting errno, so an old value is cleared first and EIO is reported
    // if it stays 0.
    errno = 0;
    const std::size_t written = std::fwrite(bytes, 1, static_cast<std::size_t>(size), file_.get());
    // A short write still counts the bytes that went out, which keeps the header's size in step
    // with the file.
    data_ += written;
    if (written != size) {
        failed_ = true;
        std::fprintf(stderr, "record: couldn't write sound.wav (%s): no more sound\n",
                     std::strerror(errno != 0 ? errno : EIO));
    }
}

void wav_recording::append(std::span<const s16> samples) {
    bytes_.clear();
    append_sample_bytes(bytes_, samples);
    put(bytes_.data(), bytes_.size());
}

void wav_recording::silence(u64 sample_frames) {
    static constexpr u8 zeros[4096] = {};
    u64 left = sample_frames * sound_out_frame_bytes;
    // After a failed write, put returns at once, but left still falls, so the loop ends.
    while (left > 0 && file_ && !full_) {
        const u64 n = std::min<u64>(left, sizeof zeros);
        put(zeros, n);
        left -= n;
    }
}

bool wav_recording::finish() {
    if (!file_) return false;
    // A full disk may show only now, when the buffered bytes go out (the header's seek sends them).
    errno = 0;
    write_wav_header(file_.get(), static_cast<u32>(data_));
    const bool flushed = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
    // Kept before fclose can overwrite it.
    const int error = errno;
    // release gives up ownership first, so the file isn't closed a second time.
    const bool closed = std::fclose(file_.release()) == 0;
    // A failure put has already reported isn't printed again, but the result is still false.
    if (!failed_ && !(flushed && closed)) {
        failed_ = true;
        std::fprintf(stderr, "record: couldn't write sound.wav (%s)\n",
                     std::strerror(error != 0 ? error : errno != 0 ? errno : EIO));
    }
    return !failed_;
}

// The lead-in runs in steps of at most 8 frames: with first_frame 20, 5 frames done gives 8 and 18
// done gives 2.
int record_lead_in_due(s64 first_frame, u64 frames_done) {
    const s64 short_by = first_frame - static_cast<s64>(frames_done);
    return static_cast<int>(std::clamp<s64>(short_by, 1, 8));
}

// The board frame at which the next picture is due; stills take up no board time. If board_hz were
// 60, then at rate 30 from frame 100, with 2 pictures done and no stills, it is 3 * 60 / 30 + 100
// = 106.
double record_schedule(u64 pictures, u64 stills, u64 start_frame, int rate) {
    return static_cast<double>(pictures + 1 - stills) * board_hz / rate + static_cast<double>(start_frame);
}

std::vector<std::string> encoder_command(const std::string& folder, int width, int height, int rate) {
    // A folder that begins with '-' would be read as an option.
    const std::string out = (folder.starts_with('-') ? "./" : "") + folder + "/video.mp4";
    // Raw video has no header, so ffmpeg must be told format, size and rate, and each picture sent
    // must be exactly width * height * 4 bytes.
    return {"ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra",
            "-s", std::to_string(width) + "x" + std::to_string(height), "-r", std::to_string(rate),
            "-i", "-", "-c:v", "libx264", "-preset", "slow", "-crf", "12", "-pix_fmt", "yuv420p", out};
}

// A rate of at least 1 keeps the later divisions by rate_ from dividing by zero.
recording::recording(std::string folder, s64 first_frame, s64 last_frame, int rate, u64 sound_limit)
    : folder_(std::move(folder)), first_frame_(first_frame), last_frame_(last_frame), rate_(std::clamp(rate, 1, 240)),
      sound_(sound_limit) {}

std::optional<int> recording::lead_in(u64 frames_done, double& schedule) const {
    if (static_cast<s64>(frames_done) >= first_frame_) return std::nullopt;
    const int due = record_lead_in_due(first_frame_, frames_done);
    schedule = static_cast<double>(frames_done + static_cast<u64>(due));
    return due;
}

void recording::start(u64 frames_done, int output_w, int output_h) {
    started_ = true;
    start_frame_ = frames_done;
    // The real start replaces the requested one, so lead_in has nothing more to ask for.
    first_frame_ = static_cast<s64>(frames_done);
    // Rounded down to even, 1367 to 1366: yuv420p halves the colour resolution both ways, and
    // libx264 refuses odd sides for it.
    width_ = std::max(output_w, 0) & ~1;
    height_ = std::max(output_h, 0) & ~1;
    frame_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);

    // Without the folder nothing is written, but the run keeps the video's clock.
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        std::fprintf(stderr, "record: couldn't make the folder %s (%s): nothing is recorded\n", folder_.c_str(),
                     ec.message().c_str());
        lost_video_ = lost_sound_ = true;
    } else {
        std::string error;
        if (width_ == 0 || height_ == 0)
            std::fprintf(stderr, "record: the picture has no size: no video\n");
        else if (!(pipe_ = encoder_pipe::start(encoder_command(folder_, width_, height_, rate_), &error)))
            std::fprintf(stderr, "record: couldn't start ffmpeg (%s): no video\n", error.c_str());
        lost_video_ = !pipe_;
        if (!sound_.open(folder_ + "/sound.wav", &error)) {
            std::fprintf(stderr, "record: couldn't open %s/sound.wav (%s): no sound\n", folder_.c_str(), error.c_str());
            lost_sound_ = true;
        }
    }
    std::fprintf(stderr, "record: from frame %lld, %dx%d\n", static_cast<long long>(first_frame_), width_, height_);
}

int recording::frames_due(u64 frames_done, double& schedule) const {
    // Worked out afresh from the totals each time, so the fractions dropped by floor don't add up
    // to drift. A board already past the due frame gives 0.
    schedule = record_schedule(pictures_, stills_, start_frame_, rate_);
    const double ahead = std::floor(schedule) - static_cast<double>(frames_done);
    return static_cast<int>(std::max(0.0, ahead));
}

void recording::add_sound(std::span<const s16> samples) {
    // Sound from the lead-in is dropped, so both outputs begin at the same frame.
    if (started_) sound_.append(samples);
}

void recording::add_picture(const u8* pixels, int w, int h, int pitch, bool still) {
    if (pipe_) {
        // The agreed size whatever the read gave: missing rows and columns stay black.
        if (pixels) {
            const std::size_t row = static_cast<std::size_t>(width_) * 4;
            const std::size_t copy = static_cast<std::size_t>(std::clamp(w, 0, width_)) * 4;
            const int rows = std::clamp(h, 0, height_);
            std::fill(frame_.begin(), frame_.end(), u8{0});
            // Copied row by row, because the source's pitch may be wider than its pixels.
            for (int y = 0; y < rows; ++y)
                std::memcpy(frame_.data() + static_cast<std::size_t>(y) * row,
                            pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch), copy);
        }
        std::string error;
        // When pixels is null, the buffer still holds the previous picture, or black at the start,
        // and that is sent again to keep the video's length right.
        if (!pipe_->write(frame_.data(), frame_.size(), &error)) {
            std::fprintf(stderr, "record: the video encoder stopped taking pictures (%s): no more video\n",
                         error.c_str());
            pipe_.reset();
            lost_video_ = true;
        }
    }
    // Counted even without a video, since frames_due takes its time from here.
    ++pictures_;
    if (still) {
        ++stills_;
        // Silence is the difference between running totals, so rounding doesn't build up. At 44100
        // Hz and rate 240 a still lasts 183.75 sample frames: totals 183, 367, 551 and 735 give
        // steps of 183, 184, 184 and 184.
        const u64 total = stills_ * static_cast<u64>(sound_out_rate) / static_cast<u64>(rate_);
        if (sound_.open()) sound_.silence(total - silence_);
        silence_ = total;
    }
    if (pictures_ % (static_cast<u64>(rate_) * 10) == 0)
        std::fprintf(stderr, "record: %.0f s\n", static_cast<double>(pictures_) / rate_);
}

void recording::finish() {
    // Does nothing before start or on a second call.
    if (!started_ || finished_) return;
    finished_ = true;
    if (pipe_) {
        // Ending the input lets ffmpeg complete the file, and this waits for it. A code of -1, for
        // an encoder killed by a signal, also counts as lost.
        const int code = pipe_->close();
        if (code != 0) {
            std::fprintf(stderr, "record: ffmpeg ended with %d\n", code);
            lost_video_ = true;
        }
        pipe_.reset();
    }
    // An earlier write failure makes this false too, while a file that merely reached its limit
    // isn't counted as lost.
    if (sound_.open() && !sound_.finish()) lost_sound_ = true;
    const char* lost = lost_video_ && lost_sound_ ? ": the video and the sound were lost"
                       : lost_video_              ? ": the video was lost"
                       : lost_sound_              ? ": the sound was lost"
                                                  : "";
    std::fprintf(stderr, "record: %llu pictures, %.2f s, to %s%s\n", static_cast<unsigned long long>(pictures_),
                 static_cast<double>(pictures_) / rate_, folder_.c_str(), lost);
}
