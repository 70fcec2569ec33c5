#include "core/cxu/cxu_sim.h"

#include <algorithm>
#include <type_traits>

#include "core/common/state_io.h"


namespace {

constexpr cxu_matrix identity_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// One walk over the fields serves saving and loading, so the two cannot drift.
template <typename Io, typename T>
    requires requires(Io& io, T& v) { state_field(io, v); }
void field(Io& io, T& v) {
    state_field(io, v);
}
void field(state_writer& w, const cxu_fifo& q) { q.save(w); }
void field(state_reader& r, cxu_fifo& q) { q.load(r); }

// Arrays of matrices element by element.
template <typename Io, typename T, std::size_t N>
void field(Io& io, std::array<std::array<T, 12>, N>& a) {
    for (auto& v : a) field(io, v);
}
template <typename Io, typename T, std::size_t N>
void field(Io& io, const std::array<std::array<T, 12>, N>& a) {
    for (const auto& v : a) field(io, v);
}

// The RAM is a block of words without a count; its size never changes.
void ram_field(state_writer& w, const std::vector<u32>& ram) {
    w.put(ram.data(), ram.size() * sizeof(u32));
}
void ram_field(state_reader& r, std::vector<u32>& ram) {
    r.get(ram.data(), ram.size() * sizeof(u32));
}

template <typename Io, typename Sim>
void walk(Io& io, Sim& s) {
    io.section("cxu simulation");
    field(io, s.port_regs);
    field(io, s.in);
    field(io, s.out);
    field(io, s.push_pc);
    field(io, s.random);
    field(io, s.skip_count);
    field(io, s.skip_target);
    field(io, s.block_length);
    field(io, s.m);
    field(io, s.stack);
    field(io, s.slots);
    field(io, s.depth);
    field(io, s.accumulator);
    field(io, s.box);
    field(io, s.circle);
    field(io, s.kept);
    field(io, s.block);
    field(io, s.spare);
    field(io, s.ram_pointer);
    ram_field(io, s.ram);
    field(io, s.sphere);
    field(io, s.call_count);
}

} // namespace

cxu_sim::cxu_sim() : ram(cxu_ram_words, 0) {}

void cxu_sim::reset() {
    m = identity_matrix;
    depth = 0;
    accumulator = 0;
    skip_count = 0;
    skip_target = 0;
    block_length = 0;
    in.clear();
    out.clear();
}

void cxu_sim::power_on() { random = 1; }

void cxu_sim::glue_reset() {
    port_regs.fill(0);
    std::fill(ram.begin(), ram.end(), 0);
}

void cxu_sim::save(state_writer& w) const { walk(w, *this); }

void cxu_sim::load(state_reader& r) {
    const u32 old_depth = depth;
    walk(r, *this);
    // The stack is indexed by the depth: a hostile value must not get through.
    if (depth > cxu_stack_size) {
        depth = old_depth;
        r.fail();
    }
}

