#pragma once
// A small deterministic game for the netplay tests: a few hundred bytes of
// state that every frame and every input changes, the state after each frame
// it ran kept (a replay replaces it), and switches that make begin or load
// fail or one frame go wrong on one side only. The state: the frame number
// (4 bytes), a note area the frames neither read nor write (12 bytes: a
// change there stays, and stays there), then the bytes every frame mixes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "net/game.h"
#include "net/session.h"

namespace qknet_test {

class ToyGame : public qknet::Game {
public:
    static constexpr std::size_t state_size = 320;
    static constexpr std::size_t note_end = 16;

    // Switches the test sets.
    bool refuse_begin = false;
    bool fail_load = false;
    u32 corrupt_at = qknet::no_frame; ///< a byte of the state changes whenever this frame runs
    std::size_t corrupt_byte = 200;
    u64 unhashed = 0;

    // What the session did.
    std::vector<unsigned char> blob; ///< a copy of what begin was given
    std::string peer_text;
    int begins = 0, saves = 0, loads = 0, steps = 0, replays = 0;
    std::vector<unsigned char> state;
    std::vector<std::vector<unsigned char>> after_frame;     ///< the state after each frame, by frame
    std::vector<std::array<std::uint16_t, 2>> frame_inputs; ///< the inputs each frame last ran with

    bool begin(const std::vector<unsigned char>& settings) override {
        ++begins;
        blob = settings;
        if (refuse_begin) return false;
        // The start state comes from the blob: two games agree only when their blobs do.
        u64 h = 0xcbf29ce484222325ull;
        for (unsigned char b : settings) h = (h ^ b) * 0x100000001b3ull;
        state.assign(state_size, 0);
        for (std::size_t i = 4; i < state_size; ++i) {
            h = h * 6364136223846793005ull + 1442695040888963407ull;
            state[i] = static_cast<unsigned char>(h >> 56);
        }
        return true;
    }

    void save(std::vector<unsigned char>& out) override {
        ++saves;
        out = state;
    }

    bool load(const std::vector<unsigned char>& saved) override {
        ++loads;
        if (fail_load || saved.size() != state_size) return false;
        state = saved;
        return true;
    }

    void step(const std::uint16_t inputs[2], bool replaying, const qknet::Session&) override {
        ++steps;
        replays += replaying;
        const u32 f = frame_of(state);
        // Every byte depends on the frame, both inputs and all bytes before it.
        u64 acc = 0x9e3779b97f4a7c15ull ^ (u64{f} << 32) ^ (u64{inputs[0]} << 16) ^ inputs[1];
        for (std::size_t i = note_end; i < state_size; ++i) {
            acc = (acc ^ state[i]) * 0x9e3779b97f4a7c15ull;
            acc ^= acc >> 32; // high bits back down: a difference never fades out
            state[i] = static_cast<unsigned char>(acc >> 24);
        }
        if (f == corrupt_at) state[corrupt_byte] ^= 0x5A;
        set_frame(state, f + 1);
        if (after_frame.size() <= f) {
            after_frame.resize(f + 1);
            frame_inputs.resize(f + 1);
        }
        after_frame[f] = state;
        frame_inputs[f] = {inputs[0], inputs[1]};
    }

    u64 unhashed_prefix() const override { return unhashed; }
    void set_peer_text(const std::string& text) override { peer_text = text; }

    static u32 frame_of(const std::vector<unsigned char>& s) {
        return s.size() < 4 ? 0 : u32{s[0]} | u32{s[1]} << 8 | u32{s[2]} << 16 | u32{s[3]} << 24;
    }

private:
    static void set_frame(std::vector<unsigned char>& s, u32 f) {
        for (int i = 0; i < 4; ++i) s[i] = static_cast<unsigned char>(f >> (8 * i));
    }
};

} // namespace qknet_test
