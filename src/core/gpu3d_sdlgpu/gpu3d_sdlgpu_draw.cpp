// One picture on the SDL GPU renderer: buffers sized in 64 bits and grown by
// half again, one command buffer of uploads, the compute passes and either the
// download merged into the CPU picture on the worker pool or the target pass.

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/common/row_pool.h"
#include "core/gpu3d_sdlgpu/gpu3d_sdlgpu.h"

namespace {

// The structs go up byte for byte, so these sizes are also the strides within the upload.
constexpr u64 poly_bytes = sizeof(gpu3d_poly);
constexpr u64 span_bytes = sizeof(gpu3d_span);

/// Groups of a linear program: (min(g, 65535), ceil(g / 65535), 1).
void dispatch_linear(SDL_GPUComputePass* pass, u64 groups) {
    // A dispatch takes at most 65535 groups in one dimension, so larger counts spill into y. The
    // result is a full rectangle and can exceed the request: 70000 groups become 65535 x 2 =
    // 131070.
    if (groups == 0) return;
    const u64 x = std::min<u64>(groups, 65535), y = (groups + 65534) / 65535;
    SDL_DispatchGPUCompute(pass, static_cast<Uint32>(x), static_cast<Uint32>(y), 1);
}

// Needs b above 0; ceil_div(10, 4) is (10 + 3) / 4 = 3.
u64 ceil_div(u64 a, u64 b) { return (a + b - 1) / b; }

/// One compute pass of one program: its read-write buffers (or texture), its
/// read-only buffers, its uniform words (four or eight).
template <std::size_t N>
SDL_GPUComputePass* begin(SDL_GPUCommandBuffer* cmd, SDL_GPUComputePipeline* pipeline,
                          std::initializer_list<SDL_GPUBuffer*> writes, std::initializer_list<SDL_GPUBuffer*> reads,
                          const u32 (&uniforms)[N], SDL_GPUTexture* texture = nullptr) {
    // Whole blocks of 16 bytes, which need no padding in the uniform layout.
    static_assert(N == 4 || N == 8);
    SDL_GPUStorageBufferReadWriteBinding rw[4]{};
    Uint32 n = 0;
    // Not cycled: the passes of a picture hand their results on through these buffers.
    for (SDL_GPUBuffer* b : writes) rw[n++].buffer = b;
    // Zero-initialised like rw, so cycling is off here too: a target keeps its texture.
    SDL_GPUStorageTextureReadWriteBinding tex{};
    tex.texture = texture;
    SDL_GPUComputePass* pass = SDL_BeginGPUComputePass(cmd, texture ? &tex : nullptr, texture ? 1 : 0, rw, n);
    SDL_BindGPUComputePipeline(pass, pipeline);
    // Both arrays hold four entries, the most any pass here binds. The order of each list is the
    // binding order the program sees.
    SDL_GPUBuffer* ro[4]{};
    Uint32 m = 0;
    for (SDL_GPUBuffer* b : reads) ro[m++] = b;
    if (m) SDL_BindGPUComputeStorageBuffers(pass, 0, ro, m);
    SDL_PushGPUComputeUniformData(cmd, 0, uniforms, sizeof uniforms);
    return pass;
}

/// A span the programs draw: of a polygon in the list, inside the w x h picture.
bool span_inside(const gpu3d_span& s, u64 polys, s32 w, s32 h) {
    // Checking x0 from below, x1 from above and x0 <= x1 bounds both ends at once. x1 is
    // inclusive, so in a picture 640 wide it may be 639 at most.
    return s.poly < polys && s.y >= 0 && s.y < h && s.x0 >= 0 && s.x0 <= s.x1 && s.x1 < w;
}

/// What a span that isn't drawn becomes in the upload: empty.
constexpr gpu3d_span no_span{0, 0, 1, 0};

} // namespace

// res and kind begin at the first downloaded row, while out is the whole picture, hence y0 enters
// only the address of the output row. Each worker gets its own range of rows and writes nothing
// outside it, so the rows need no locking.
void gpu3d_merge_rows(const u32* res, const u32* kind, u32* out, s32 w, s32 y0, u64 rows) {
    const u64 W = static_cast<u64>(w), G = ceil_div(W, 4);
    row_pool::instance().run(
        static_cast<s32>(rows),
        [&](s32 from, s32 to) {
            for (s32 r = from; r < to; ++r) {
                const u32* res_row = res + static_cast<u64>(r) * W;
                const u32* kind_row = kind + static_cast<u64>(r) * G;
                u32* row = out + (static_cast<u64>(y0) + static_cast<u64>(r)) * W;
                for (u64 g = 0; g < G; ++g) {
                    u32 k = kind_row[g];
                    if (k == 0x01010101u) {
                        // A run of groups drawn whole: one copy.
                        u64 end = g + 1;
                        while (end < G && kind_row[end] == 0x01010101u) ++end;
                        // The last group may reach past the row: with W = 10 there are 3 groups,
                        // and 4 * 3 = 12 is cut to 10.
                        const u64 to = std::min(4 * end, W);
                        std::memcpy(row + 4 * g, res_row + 4 * g, (to - 4 * g) * 4);
                        // The loop's own ++g then lands on end, the first group not yet handled.
                        g = end - 1;
                        continue;
                    }
                    // Takes the bytes from the lowest up, one a pixel, and stops once only zeros
                    // are left, so an untouched group costs a single test.
                    for (u64 x = 4 * g; k != 0; ++x, k >>= 8) {
                        const u32 what = k & 0xFF;
                        if (what == 1) {
                            row[x] = res_row[x];
                        } else if (what == 2) {
                            const u32 h = res_row[x], p = row[x];
                            // Opaque black counts as nothing drawn and takes the shadow's colour
                            // with alpha 0xFD. Otherwise the pixel below is halved and added; the
                            // mask drops the bits that the shift moves into the neighbouring
                            // channel. For p = 0xFF804020 the halved part is 0x402010, and with h
                            // = 0 the result is 0x01402010.
                            row[x] = p == 0xFF000000u ? (h | 0xFD000000u) : ((h + ((p >> 1) & 0x7F7F7Fu)) | 0x01000000u);
                        }
                    }
                }
            }
        },
        1, false);
}

// Growing drops the old contents instead of copying them, so it must come before anything of the
// picture is put into the buffer. The caller has to pass the same usage each time, because a
// buffer that is large enough is returned without comparing it.
bool gpu3d_sdlgpu::fit(gpu_buffer& b, u64 needed, u32 usage) {
    needed = std::max<u64>(needed, 16);
    if (b.buffer && b.capacity >= needed) return true;
    if (b.buffer) SDL_ReleaseGPUBuffer(m_device, b.buffer);
    // Forgets the released buffer at once: if the creation below fails, the next call finds null
    // and capacity 0 and tries again.
    b = {};
    // Asking for 1000 bytes gives 1500. Near the limit the spare room shrinks: 3 GiB would become
    // 4.5 GiB and is cut to the limit. A request that is itself over the limit stays as it is and
    // is turned down below.
    const u64 capacity = std::min(needed + needed / 2, std::max(needed, gpu3d_max_buffer_bytes));
    if (capacity > gpu3d_max_buffer_bytes) {
        // SDL's sizes are 32 bits: a larger buffer would wrap to a small one.
        SDL_SetError("larger than the 4 GiB a buffer can hold");
    } else {
        SDL_GPUBufferCreateInfo info{};
        info.usage = usage;
        info.size = static_cast<Uint32>(capacity);
        b.buffer = SDL_CreateGPUBuffer(m_device, &info);
    }
    if (!b.buffer) {
        std::fprintf(stderr, "gpu3d sdl_gpu: a buffer of %llu bytes: %s\n", static_cast<unsigned long long>(capacity),
                     SDL_GetError());
        return false;
    }
    b.capacity = capacity;
    return true;
}

// Grows like the GPU buffers. The direction is fixed when the buffer is made, so m_upload and
// m_download must each keep to their own.
bool gpu3d_sdlgpu::fit(transfer_buffer& b, u64 needed, bool upload) {
    needed = std::max<u64>(needed, 16);
    if (b.buffer && b.capacity >= needed) return true;
    if (b.buffer) SDL_ReleaseGPUTransferBuffer(m_device, b.buffer);
    b = {};
    const u64 capacity = std::min(needed + needed / 2, std::max(needed, gpu3d_max_buffer_bytes));
    if (capacity > gpu3d_max_buffer_bytes) {
        SDL_SetError("larger than the 4 GiB a buffer can hold");
    } else {
        SDL_GPUTransferBufferCreateInfo info{};
        info.usage = upload ? SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD : SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
        info.size = static_cast<Uint32>(capacity);
        b.buffer = SDL_CreateGPUTransferBuffer(m_device, &info);
    }
    if (!b.buffer) {
        std::fprintf(stderr, "gpu3d sdl_gpu: a transfer buffer of %llu bytes: %s\n",
                     static_cast<unsigned long long>(capacity), SDL_GetError());
        return false;
    }
    b.capacity = capacity;
    return true;
}

bool gpu3d_sdlgpu::draw(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count, u64 slots,
                        u32* out, u64 out_bytes, s32 w, s32 h, s32 y0, s32 y1, f64* ms) {
    if (ms) *ms = 0;
    // out must hold the whole picture even when only rows y0 to y1 are drawn: 640 x 480 needs
    // 1,228,800 bytes. The product is formed in 64 bits so that it cannot overflow.
    if (w <= 0 || h <= 0 || out_bytes < static_cast<u64>(w) * static_cast<u64>(h) * 4) return false;
    return run(polys, poly_count, spans, span_count, slots, out, w, h, y0, y1, ms, -1);
}

bool gpu3d_sdlgpu::draw_to_target(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count,
                                  u64 slots, s32 w, s32 h, s32 y0, s32 y1, s32 i) {
    // The size must be the one make_targets was given, because the owner and shade buffers are
    // laid out by w and the texture has to match them.
    if (i < 0 || i >= static_cast<s32>(m_targets.size()) || w != m_target_w || h != m_target_h) return false;
    // A reference into the vector, so setting it to null clears the target's entry as well.
    SDL_GPUFence*& pending = m_fences[static_cast<std::size_t>(i)];
    // Waits for the earlier picture in this same target, so at most one is in flight per target.
    // The fence is released before the result is tested; a failed picture is therefore reported
    // once and does not block the next call.
    if (pending) {
        const bool waited = SDL_WaitForGPUFences(m_device, true, &pending, 1);
        SDL_ReleaseGPUFence(m_device, pending);
        pending = nullptr;
        if (!waited) {
            std::fprintf(stderr, "gpu3d sdl_gpu: a picture failed (%s)\n", SDL_GetError());
            return false;
        }
    }
    return run(polys, poly_count, spans, span_count, slots, nullptr, w, h, y0, y1, nullptr, i);
}

// Only records; nothing runs until the caller submits. The order carries the data: clear resets
// owner, depth and shade, rows writes spans, solid turns spans into owner and depth, shadow reads
// those and writes shade, and pixels makes the colours and kinds. Each step has a pass of its own
// because SDL orders storage writes between passes, not between dispatches within one.
void gpu3d_sdlgpu::record(SDL_GPUCommandBuffer* cmd, u64 poly_count, u64 span_count, u64 slots, u64 rows_total,
                          bool shadows, s32 w, s32 h, s32 y0, u64 rows, bool cpu_picture) {
    const u32 P = static_cast<u32>(poly_count);
    const u32 W = static_cast<u32>(w);
    const u64 pixels = static_cast<u64>(w) * static_cast<u64>(h);
    // The span buffer holds the caller's spans first and the slots after them; the solid and
    // shadow passes go over both.
    const u64 total = span_count + slots;
    const u64 groups4 = ceil_div(static_cast<u64>(w), 4);
    // Runs at least once. Each repetition clears the rows again, so it ends with the same picture
    // as the first.
    for (s32 n = 0; n < std::max(repeat, 1); ++n) {
        if (rows > 0) {
            // First pixel, number of pixels and size of the whole picture. With W = 640, y0 = 100
            // and 50 rows, that is 64000 and 32000, which makes 500 groups of 64 threads.
            const u32 u[4] = {static_cast<u32>(static_cast<u64>(y0) * W), static_cast<u32>(rows * W),
                              static_cast<u32>(pixels), 0};
            SDL_GPUComputePass* pass = begin(cmd, m_clear, {m_owner.buffer, m_depth.buffer, m_shade.buffer}, {}, u);
            dispatch_linear(pass, ceil_div(rows * W, 64));
            SDL_EndGPUComputePass(pass);
        }
        // Has to precede the solid pass, which reads the spans written here.
        if (rows_total > 0) {
            const u32 u[8] = {static_cast<u32>(rows_total), static_cast<u32>(m_job_poly.size()),
                              static_cast<u32>(span_count), 0, P, static_cast<u32>(total), 0, 0};
            SDL_GPUComputePass* pass =
                begin(cmd, m_rows, {m_spans.buffer}, {m_polys.buffer, m_jobpoly.buffer, m_jobbase.buffer}, u);
            dispatch_linear(pass, ceil_div(rows_total, 64));
            SDL_EndGPUComputePass(pass);
        }
        // The picture's size and the polygon count bound every index: a faulty span draws nothing.
        const u32 u[4] = {static_cast<u32>(total), W, static_cast<u32>(h), P};
        SDL_GPUComputePass* pass = begin(cmd, m_solid, {m_owner.buffer, m_depth.buffer}, {m_polys.buffer, m_spans.buffer}, u);
        // Eight threads a span, so a group of 64 serves eight spans: 100 spans give 800 threads
        // and 13 groups.
        dispatch_linear(pass, ceil_div(8 * total, 64));
        SDL_EndGPUComputePass(pass);
        // Without a shadow polygon the shade buffer stays as the clear pass left it.
        if (shadows) {
            pass = begin(cmd, m_shadow, {m_shade.buffer},
                         {m_polys.buffer, m_spans.buffer, m_owner.buffer, m_depth.buffer}, u);
            dispatch_linear(pass, ceil_div(8 * total, 64));
            SDL_EndGPUComputePass(pass);
        }
        if (cpu_picture) {
            const u32 up[4] = {W, static_cast<u32>(y0), static_cast<u32>(rows), P};
            pass = begin(cmd, m_pixels, {m_res.buffer, m_kind.buffer}, {m_polys.buffer, m_owner.buffer, m_shade.buffer},
                         up);
            // One thread covers four pixels of a row, in groups of 8 x 8 threads: 640 x 480 pixels
            // are 160 x 480 threads, or 20 x 60 groups.
            SDL_DispatchGPUCompute(pass, static_cast<Uint32>(ceil_div(groups4, 8)), static_cast<Uint32>(ceil_div(rows, 8)), 1);
            SDL_EndGPUComputePass(pass);
        }
    }
}

bool gpu3d_sdlgpu::run(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count, u64 slots,
                       u32* out, s32 w, s32 h, s32 y0, s32 y1, f64* ms, s32 target) {
    if (ms) *ms = 0;
    // y0 and y1 are both inclusive. After clamping, a range wholly outside the picture has y1 < y0
    // and counts as empty.
    y0 = std::max(y0, 0);
    y1 = std::min(y1, h - 1);
    const bool empty = poly_count == 0 || y1 < y0;
    const bool cpu_picture = target < 0;
    // An empty CPU picture is a success that leaves out untouched. An empty target goes on, since
    // its last pass still runs over the whole texture.
    if (empty && cpu_picture) return true;
    const u64 rows = empty ? 0 : static_cast<u64>(y1 - y0 + 1);
    const u64 W = static_cast<u64>(w), pixels = W * static_cast<u64>(h), G = ceil_div(W, 4);

    // The polygons whose spans the GPU makes, and whether any shades. A
    // polygon whose rows' slots lie past the slots given makes none.
    m_job_poly.clear();
    // Kept in step with m_job_poly: entry j of both describes the same polygon.
    m_job_base.clear();
    u64 rows_total = 0;
    bool shadows = false;
    const u64 slot_count = empty ? 0 : slots;
    for (u64 p = 0; p < (empty ? 0 : poly_count); ++p) {
        const gpu3d_poly& g = polys[p];
        // A polygon needs two slots a row: from slot 10, five rows take 10 to 19 and need a slot
        // count of at least 20. The sum is made in 64 bits, so a large first_slot cannot wrap
        // round and pass the test.
        if ((g.flags & gpu3d_flag::gpu_spans) && g.row_count > 0 &&
            u64{g.first_slot} + 2 * static_cast<u64>(g.row_count) <= slot_count) {
            m_job_poly.push_back(static_cast<u32>(p));
            // The rows before this polygon: for polygons of 5, 3 and 4 rows the bases are 0, 5 and
            // 8, and the total is 12.
            m_job_base.push_back(static_cast<u32>(rows_total));
            rows_total += static_cast<u64>(g.row_count);
        }
        shadows = shadows || (g.flags & gpu3d_flag::shadow);
    }
    const u64 jobs = m_job_poly.size();
    const u64 P = empty ? 0 : poly_count, S = empty ? 0 : span_count;
    // The rows pass fills two slots a row; slots that no row fills would keep
    // an earlier picture's spans, so they are uploaded empty.
    const u64 empty_slots = 2 * rows_total == slot_count ? 0 : slot_count;

    constexpr u32 read = SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_READ;
    constexpr u32 read_write = SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_READ | SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_WRITE;
    // The 8 bytes a job are two words, its polygon and its base row.
    const u64 upload_bytes = P * poly_bytes + (S + empty_slots) * span_bytes + 8 * jobs;
    const u64 res_bytes = rows * W * 4, kind_bytes = G * rows * 4;
    // All buffers are fitted before a command buffer is acquired, so a failure here leaves nothing
    // to submit. Owner, depth and shade cover the whole picture rather than the drawn rows,
    // because pixels are indexed from its top.
    if (!fit(m_polys, std::max<u64>(P, 1) * poly_bytes, read) ||
        !fit(m_spans, std::max<u64>(S + slot_count, 1) * span_bytes, read_write) ||
        !fit(m_jobpoly, 4 * std::max<u64>(jobs, 1), read) || !fit(m_jobbase, 4 * std::max<u64>(jobs, 1), read) ||
        !fit(m_owner, pixels * 4, read_write) || !fit(m_depth, pixels * 4, read_write) ||
        !fit(m_shade, pixels * 4, read_write) || !fit(m_upload, upload_bytes, true))
        return false;
    if (cpu_picture && (!fit(m_res, res_bytes, read_write) || !fit(m_kind, kind_bytes, read_write) ||
                        !fit(m_download, res_bytes + kind_bytes, false)))
        return false;
    // The counts handed to the programs are 32 bits: the 4 GiB a buffer holds bounds them.

    const auto start = std::chrono::steady_clock::now();
    SDL_GPUCommandBuffer* cmd = nullptr;
    if (!empty) {
        // Cycling gives fresh memory when an earlier target picture has not finished reading the
        // last upload, instead of overwriting it.
        u8* mapped = static_cast<u8*>(SDL_MapGPUTransferBuffer(m_device, m_upload.buffer, true));
        if (!mapped) return false;
        // Each part may be empty (its pointer then null); memcpy wants a pointer even for no bytes.
        u8* put_at = mapped;
        const auto put = [&](const void* from, u64 bytes) {
            if (bytes) std::memcpy(put_at, from, bytes);
            put_at += bytes;
        };
        // The order of these parts and their sizes must match the upload calls below, which find
        // each part only by adding up the bytes before it.
        put(polys, P * poly_bytes);
        // The spans checked on the way: one outside the picture or of no polygon goes up empty.
        for (u64 i = 0; i < S; ++i) put(span_inside(spans[i], P, w, h) ? &spans[i] : &no_span, span_bytes);
        // These follow the caller's spans directly, where the slots begin in the span buffer.
        for (u64 i = 0; i < empty_slots; ++i) put(&no_span, span_bytes);
        put(m_job_poly.data(), 4 * jobs);
        put(m_job_base.data(), 4 * jobs);
        SDL_UnmapGPUTransferBuffer(m_device, m_upload.buffer);
        cmd = SDL_AcquireGPUCommandBuffer(m_device);
        if (!cmd) return false;
        SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
        u64 at = 0;
        const auto upload = [&](SDL_GPUBuffer* to, u64 bytes) {
            if (bytes == 0) return;
            const SDL_GPUTransferBufferLocation from{m_upload.buffer, static_cast<Uint32>(at)};
            const SDL_GPUBufferRegion region{to, 0, static_cast<Uint32>(bytes)};
            // Cycled for the same reason as the mapping: a picture in flight may still read the
            // old contents of the buffer.
            SDL_UploadToGPUBuffer(copy, &from, &region, true);
            at += bytes;
        };
        upload(m_polys.buffer, P * poly_bytes);
        upload(m_spans.buffer, (S + empty_slots) * span_bytes);
        upload(m_jobpoly.buffer, 4 * jobs);
        upload(m_jobbase.buffer, 4 * jobs);
        SDL_EndGPUCopyPass(copy);
    } else {
        cmd = SDL_AcquireGPUCommandBuffer(m_device);
        if (!cmd) return false;
    }

    // Takes the counts already set to zero for an empty picture, not the caller's, so that its
    // dispatches fall away.
    record(cmd, P, S, slot_count, rows_total, shadows, w, h, y0, rows, cpu_picture);

    if (!cpu_picture) {
        // An empty picture is passed as rows 1 to 0, a range that contains no row.
        const u32 u[8] = {static_cast<u32>(w), static_cast<u32>(h), empty ? 1u : static_cast<u32>(y0),
                          empty ? 0u : static_cast<u32>(y1), static_cast<u32>(P), 0, 0, 0};
        SDL_GPUComputePass* pass = begin(cmd, m_target, {}, {m_polys.buffer, m_owner.buffer, m_shade.buffer}, u,
                                         m_targets[static_cast<std::size_t>(target)]);
        SDL_DispatchGPUCompute(pass, static_cast<Uint32>(ceil_div(W, 8)), static_cast<Uint32>(ceil_div(static_cast<u64>(h), 8)), 1);
        SDL_EndGPUComputePass(pass);
        SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
        if (!fence) {
            std::fprintf(stderr, "gpu3d sdl_gpu: submit: %s\n", SDL_GetError());
            return false;
        }
        // The call returns while the GPU is still working. The next draw into this target, or the
        // release of the targets, waits on this fence and frees it.
        m_fences[static_cast<std::size_t>(target)] = fence;
        return true;
    }

    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    const SDL_GPUBufferRegion res_region{m_res.buffer, 0, static_cast<Uint32>(res_bytes)};
    const SDL_GPUTransferBufferLocation res_to{m_download.buffer, 0};
    SDL_DownloadFromGPUBuffer(copy, &res_region, &res_to);
    const SDL_GPUBufferRegion kind_region{m_kind.buffer, 0, static_cast<Uint32>(kind_bytes)};
    // The kinds lie right behind the colours in one transfer buffer: for 100 rows of 640 pixels
    // the colours take 256000 bytes and the kinds start there.
    const SDL_GPUTransferBufferLocation kind_to{m_download.buffer, static_cast<Uint32>(res_bytes)};
    SDL_DownloadFromGPUBuffer(copy, &kind_region, &kind_to);
    SDL_EndGPUCopyPass(copy);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    if (!fence) {
        std::fprintf(stderr, "gpu3d sdl_gpu: submit: %s\n", SDL_GetError());
        return false;
    }
    // The downloaded data is valid only once the fence has signalled, so the mapping has to come
    // after this wait.
    const bool waited = SDL_WaitForGPUFences(m_device, true, &fence, 1);
    SDL_ReleaseGPUFence(m_device, fence);
    if (!waited) {
        std::fprintf(stderr, "gpu3d sdl_gpu: a picture failed (%s)\n", SDL_GetError());
        return false;
    }
    if (ms) {
        // Covers the upload, the recording and the wait for the GPU, but neither the growing of
        // buffers before it nor the merge after it.
        const std::chrono::duration<f64, std::milli> took = std::chrono::steady_clock::now() - start;
        *ms = took.count();
    }
    const u32* mapped = static_cast<const u32*>(SDL_MapGPUTransferBuffer(m_device, m_download.buffer, false));
    if (!mapped) return false;
    // The offset counts words, not bytes: rows * W is res_bytes / 4, the place where the kinds
    // were put.
    gpu3d_merge_rows(mapped, mapped + rows * W, out, w, y0, rows);
    SDL_UnmapGPUTransferBuffer(m_device, m_download.buffer);
    return true;
}
