#pragma once
// The GPU work of the pictures shown, bounded: after each present a fence marks
// the end of that picture's work on the renderer's device, and the present two
// pictures later waits for it. A visible window's swap chain holds the CPU back
// by itself; a hidden or minimised one has none to wait for, and work queued
// faster than the GPU finishes it keeps its buffers and descriptors alive.
// Renderers other than SDL's GPU renderer have no device here: nothing to do.

#include <SDL3/SDL.h>

#include <array>

class frames_in_flight {
public:
    /// Pictures whose GPU work may still run when the next one is begun.
    static constexpr int slots = 2;

    frames_in_flight() = default;
    ~frames_in_flight() { release(); }
    frames_in_flight(const frames_in_flight&) = delete;
    frames_in_flight& operator=(const frames_in_flight&) = delete;

    /// After a present: waits for the picture `slots` presents ago, then marks this one.
    void presented(SDL_Renderer* renderer);
    /// Waits for and releases every fence: before the device goes, or after it was reset.
    void release();
    /// Fences not yet waited for.
    int pending() const;

private:
    /// Waits for the fence in slot i and releases it.
    void retire(int i);

    SDL_GPUDevice* m_device = nullptr;
    std::array<SDL_GPUFence*, slots> m_fences{};
    int m_next = 0;
};
