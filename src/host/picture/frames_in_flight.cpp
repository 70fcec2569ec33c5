#include "host/picture/frames_in_flight.h"

void frames_in_flight::retire(int i) {
    SDL_GPUFence*& f = m_fences[static_cast<std::size_t>(i)];
    if (!f) return;
    // A failed wait (a lost device) leaves nothing to wait for either.
    SDL_WaitForGPUFences(m_device, true, &f, 1);
    SDL_ReleaseGPUFence(m_device, f);
    f = nullptr;
}

void frames_in_flight::release() {
    for (int i = 0; i < slots; ++i) retire(i);
    m_device = nullptr;
    m_next = 0;
}

int frames_in_flight::pending() const {
    int n = 0;
    for (SDL_GPUFence* f : m_fences) n += f != nullptr;
    return n;
}

void frames_in_flight::presented(SDL_Renderer* renderer) {
    // Read as a property: asking a renderer of another kind for its device sets SDL's error each pass.
    SDL_GPUDevice* device = renderer ? static_cast<SDL_GPUDevice*>(SDL_GetPointerProperty(
                                           SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_GPU_DEVICE_POINTER, nullptr))
                                     : nullptr;
    if (device != m_device) release();
    if (!device) return;
    m_device = device;
    retire(m_next);
    // An empty command buffer after the present: one queue runs in order, so
    // its fence signals once everything the picture submitted has finished.
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) return;
    m_fences[static_cast<std::size_t>(m_next)] = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    m_next = (m_next + 1) % slots;
}
