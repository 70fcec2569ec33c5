// The compute programs' arithmetic on the device, bit for bit against the CPU:
// the division over all exponents, zeros, infinities, NaNs, subnormals and
// halfway cases, and the row crossing of the floating-point fill. Additions and
// products are the device's own: whether it flushes subnormal results is
// reported (the random scenes show that no pixel moves either way).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "sdl_gpu_support.h"
#include "shaders/gpu3d_arith.h"

namespace {

using namespace sdl_gpu_test;

/// The test kernel on a device of its own.
class arith_device {
public:
    // Leaves the pipeline null when either step fails. Tests have to ask ready() before run(),
    // which uses both handles unchecked.
    arith_device() {
        m_device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
        if (!m_device) return;
        SDL_GPUComputePipelineCreateInfo info{};
        info.code = qk_shader_gpu3d_arith_spirv;
        info.code_size = qk_shader_gpu3d_arith_spirv_size;
        info.entrypoint = "main";
        info.format = SDL_GPU_SHADERFORMAT_SPIRV;
        // These counts and the thread count have to agree with what the shader declares: one input
        // buffer, one output buffer and one uniform block.
        info.num_readonly_storage_buffers = 1;
        info.num_readwrite_storage_buffers = 1;
        info.num_uniform_buffers = 1;
        info.threadcount_x = 64;
        info.threadcount_y = 1;
        info.threadcount_z = 1;
        m_pipeline = SDL_CreateGPUComputePipeline(m_device, &info);
    }
    // The pipeline belongs to the device and goes first.
    ~arith_device() {
        if (m_pipeline) SDL_ReleaseGPUComputePipeline(m_device, m_pipeline);
        if (m_device) SDL_DestroyGPUDevice(m_device);
    }
    // A copy would release the same handles twice.
    arith_device(const arith_device&) = delete;
    arith_device& operator=(const arith_device&) = delete;
    bool ready() const { return m_pipeline != nullptr; }

    /// Runs operation op over cases of five words; one result word each.
    std::vector<u32> run(u32 op, const std::vector<u32>& words) {
        // The length has to be a multiple of five, so n cases take 20n bytes in and 4n bytes out.
        const u32 n = static_cast<u32>(words.size() / 5);
        const Uint32 in_bytes = static_cast<Uint32>(words.size() * 4), out_bytes = n * 4;
        SDL_GPUBufferCreateInfo bi{};
        bi.usage = SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_READ;
        bi.size = in_bytes;
        SDL_GPUBuffer* in = SDL_CreateGPUBuffer(m_device, &bi);
        bi.usage = SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_WRITE;
        bi.size = out_bytes;
        SDL_GPUBuffer* out = SDL_CreateGPUBuffer(m_device, &bi);
        // Shaders can't reach transfer buffers and the CPU can't map the storage buffers, so data
        // goes through one on the way in and another on the way out.
        SDL_GPUTransferBufferCreateInfo ti{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, in_bytes, 0};
        SDL_GPUTransferBuffer* up = SDL_CreateGPUTransferBuffer(m_device, &ti);
        ti = {SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, out_bytes, 0};
        SDL_GPUTransferBuffer* down = SDL_CreateGPUTransferBuffer(m_device, &ti);
        std::memcpy(SDL_MapGPUTransferBuffer(m_device, up, false), words.data(), in_bytes);
        SDL_UnmapGPUTransferBuffer(m_device, up);
        // One command buffer holds upload, dispatch and download in that order. Each pass has to
        // end before the next one begins.
        SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(m_device);
        SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
        const SDL_GPUTransferBufferLocation from{up, 0};
        const SDL_GPUBufferRegion to{in, 0, in_bytes};
        SDL_UploadToGPUBuffer(copy, &from, &to, false);
        SDL_EndGPUCopyPass(copy);
        SDL_GPUStorageBufferReadWriteBinding rw{};
        rw.buffer = out;
        // The output buffer is bound as the pass begins; the input buffer is bound inside it.
        SDL_GPUComputePass* pass = SDL_BeginGPUComputePass(cmd, nullptr, 0, &rw, 1);
        SDL_BindGPUComputePipeline(pass, m_pipeline);
        SDL_BindGPUComputeStorageBuffers(pass, 0, &in, 1);
        // The number of cases goes along because the dispatch rounds up. Two zeros fill the block
        // to 16 bytes.
        const u32 u[4] = {n, op, 0, 0};
        SDL_PushGPUComputeUniformData(cmd, 0, u, sizeof u);
        // Groups of 64, rounded up: 65 cases take two groups, which is 128 invocations.
        SDL_DispatchGPUCompute(pass, (n + 63) / 64, 1, 1);
        SDL_EndGPUComputePass(pass);
        copy = SDL_BeginGPUCopyPass(cmd);
        const SDL_GPUBufferRegion back{out, 0, out_bytes};
        const SDL_GPUTransferBufferLocation into{down, 0};
        SDL_DownloadFromGPUBuffer(copy, &back, &into);
        SDL_EndGPUCopyPass(copy);
        SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
        // Submitting doesn't wait for the device. Mapping the download buffer before the fence
        // signals could read bytes the copy has not written yet.
        SDL_WaitForGPUFences(m_device, true, &fence, 1);
        SDL_ReleaseGPUFence(m_device, fence);
        std::vector<u32> results(n);
        std::memcpy(results.data(), SDL_MapGPUTransferBuffer(m_device, down, false), out_bytes);
        SDL_UnmapGPUTransferBuffer(m_device, down);
        SDL_ReleaseGPUTransferBuffer(m_device, up);
        SDL_ReleaseGPUTransferBuffer(m_device, down);
        SDL_ReleaseGPUBuffer(m_device, in);
        SDL_ReleaseGPUBuffer(m_device, out);
        return results;
    }

private:
    SDL_GPUDevice* m_device = nullptr;
    SDL_GPUComputePipeline* m_pipeline = nullptr;
};

// Moves the bits without converting, so NaN payloads and the sign of zero are kept.
f32 as_float(u32 v) { return std::bit_cast<f32>(v); }
u32 bits(f32 v) { return std::bit_cast<u32>(v); }

/// Operand pairs for the division: random bits over every exponent, and the edges.
std::vector<u32> division_cases() {
    // Flat list: dividend and divisor take turns.
    std::vector<u32> pairs;
    const u32 edges[] = {0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000, 0x7F800001,
                         0xFFA12345, 0x7FBFFFFF, 0x00000001, 0x80000001, 0x007FFFFF, 0x00400000, 0x00800000,
                         0x3F800000, 0xBF800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x40000000, 0x3F000000, 0x00000003,
                         0x34000000, 0x4B800000, 0x3FFFFFFF, 0x3F7FFFFF};
    // Every edge over every edge, 625 pairs, with 0/0, infinity over infinity and division by
    // either zero among them.
    for (const u32 a : edges)
        for (const u32 b : edges) pairs.insert(pairs.end(), {a, b});
    // Halfway between two subnormals: odd multiples of the least one, halved.
    for (u32 k = 1; k < 64; k += 2) pairs.insert(pairs.end(), {k, 0x40000000u, 0x80000000u | k, 0x40000000u});
    // Longer odd subnormals: k goes 3, 17, 87 and so on, staying below the least normal number.
    // Over 2 the quotient is a tie between two subnormals; over 4 it falls a quarter off one, so
    // it tests plain rounding.
    for (u32 k = 3; k < 0x800000; k = k * 5 + 2) pairs.insert(pairs.end(), {k | 1u, 0x40000000u, k | 1u, 0x40800000u});
    // Quotients near the subnormal edge and past the largest float.
    for (const u32 a : {0x00800000u, 0x00FFFFFFu, 0x01000001u, 0x7F000000u, 0x7F7FFFFFu})
        for (const u32 b : {0x3F800001u, 0x40000001u, 0x3FFFFFFFu, 0x4B000000u, 0x3E800000u, 0x00000002u})
            pairs.insert(pairs.end(), {a, b});
    // A fixed seed gives the same bit patterns in every run, so a failure can be repeated.
    std::mt19937 rng(20240611u);
    for (int i = 0; i < 60000; ++i) pairs.insert(pairs.end(), {static_cast<u32>(rng()), static_cast<u32>(rng())});
    // Operands of the sizes the fill divides: products of pixel distances by spans of rows.
    std::uniform_real_distribution<f32> small(-4000, 4000), rise(1e-3f, 4000);
    // Dividends reach 16 million either way. Divisors start at 0.001, so none of them is zero.
    for (int i = 0; i < 20000; ++i) pairs.insert(pairs.end(), {bits(small(rng) * small(rng)), bits(rise(rng))});
    return pairs;
}

// Pads each pair with three zeros, since the kernel takes five words a case for every operation
// and only the crossing uses all five.
std::vector<u32> five_words(const std::vector<u32>& pairs) {
    std::vector<u32> words;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) words.insert(words.end(), {pairs[i], pairs[i + 1], 0, 0, 0});
    return words;
}

/// SDL's video is up for the whole process (the renderer's tests register it).
class Gpu3dArithmetic : public ::testing::Test {
protected:
    // The test framework builds a fixture for each test, so each one has a device and pipeline of
    // its own.
    arith_device device;
};

TEST_F(Gpu3dArithmetic, TheDivisionIsTheCpusBitForBit) {
    ASSERT_TRUE(device.ready()) << SDL_GetError();
    const std::vector<u32> pairs = division_cases();
    const std::vector<u32> got = device.run(0, five_words(pairs));
    ASSERT_EQ(got.size(), pairs.size() / 2);
    int wrong = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Compared as bits: float comparison would call equal NaNs different and would miss a zero
        // of the wrong sign.
        const u32 want = bits(as_float(pairs[2 * i]) / as_float(pairs[2 * i + 1]));
        // Counts each mismatch but prints only the first ten, as one broken step could fail tens
        // of thousands of pairs. The count goes up only when the left side holds.
        if (got[i] != want && ++wrong <= 10)
            ADD_FAILURE() << std::hex << pairs[2 * i] << " / " << pairs[2 * i + 1] << ": got " << got[i] << ", want "
                          << want;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Gpu3dArithmetic, TheCrossingIsTheCpusBitForBit) {
    ASSERT_TRUE(device.ready()) << SDL_GetError();
    std::mt19937 rng(77u);
    std::uniform_real_distribution<f32> pos(-600, 2600), far(-9.9e6f, 9.9e6f), frac(0, 1);
    std::vector<u32> words;
    for (int i = 0; i < 40000; ++i) {
        // One case in five uses coordinates in the millions, where f32 has few or no bits left for
        // the fraction and rounding shows most.
        const bool huge = i % 5 == 0;
        f32 ya = huge ? far(rng) : pos(rng), yb = huge ? far(rng) : pos(rng);
        if (ya > yb) std::swap(ya, yb);
        // Keeps dy above zero. Adding 1 still changes the value at 9.9 million, as f32 holds every
        // whole number up to 16777216.
        if (ya == yb) yb = ya + 1;
        // A pixel centre within the edge's rows, often on a vertex row.
        const f32 yc = i % 7 == 0 ? std::floor(ya) + 0.5f : std::floor(ya + (yb - ya) * frac(rng)) + 0.5f;
        const f32 xa = huge ? far(rng) : pos(rng), xb = huge ? far(rng) : pos(rng);
        // The order the kernel reads: yc, xa, ya, xb, yb. The check below takes the words apart in
        // the same order.
        words.insert(words.end(), {bits(yc), bits(xa), bits(ya), bits(xb), bits(yb)});
    }
    const std::vector<u32> got = device.run(1, words);
    int wrong = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const f32* v = reinterpret_cast<const f32*>(&words[5 * i]);
        const f32 yc = v[0], xa = v[1], ya = v[2], xb = v[3], yb = v[4];
        // The rasteriser's own order: ((yc - ya) * dx) / dy + xa.
        const f32 dx = xb - xa, dy = yb - ya;
        // Each step rounds, so another order can change the last bit. With yc 2.5 on an edge from
        // 0,0 to 20,10 it is 2.5 * 20 / 10 + 0 = 5.
        const u32 want = bits(((yc - ya) * dx) / dy + xa);
        if (got[i] != want && ++wrong <= 10)
            ADD_FAILURE() << "yc " << yc << " from " << xa << "," << ya << " to " << xb << "," << yb << std::hex
                          << ": got " << got[i] << ", want " << want;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Gpu3dArithmetic, SubnormalResultsOfTheDevicesOwnOperations) {
    ASSERT_TRUE(device.ready()) << SDL_GetError();
    // Sums and products whose exact results are subnormal, and normal ones beside them.
    const std::vector<u32> pairs = {bits(1.5e-38f), bits(-1.4e-38f), bits(1.2e-38f), bits(0.5f),
                                    bits(3e-39f),   bits(2e-39f),    bits(1.0f),     bits(2.0f)};
    // The same pairs serve both operations. 1.5e-38 - 1.4e-38 is a subnormal sum, 1.2e-38 * 0.5 a
    // subnormal product, and 3e-39 + 2e-39 has subnormal operands too.
    const std::vector<u32> sums = device.run(2, five_words(pairs));
    const std::vector<u32> products = device.run(3, five_words(pairs));
    bool flushes = false;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const f32 a = as_float(pairs[2 * i]), b = as_float(pairs[2 * i + 1]);
        const u32 sum = bits(a + b), product = bits(a * b);
        const bool sum_flushed = sums[i] != sum, product_flushed = products[i] != product;
        if (sum_flushed) {
            // The sign is masked off, so a zero of either sign counts as flushed.
            EXPECT_EQ(sums[i] & 0x7FFFFFFFu, 0u) << "a sum that differs must be a flushed one";
        }
        if (product_flushed) {
            EXPECT_EQ(products[i] & 0x7FFFFFFFu, 0u) << "a product that differs must be a flushed one";
        }
        flushes = flushes || sum_flushed || product_flushed;
    }
    // The last pair, 1 and 2, has exact normal results, so these two have to match on any device.
    EXPECT_EQ(sums[3], bits(3.0f));
    EXPECT_EQ(products[3], bits(2.0f));
    // Only reported: a device that flushes passes the test as well as one that doesn't.
    std::printf("the device %s subnormal results of additions and products\n", flushes ? "flushes" : "keeps");
}

} // namespace
