#include "core/rec/decoded_steps.h"

#include <array>
#include <utility>

#include "core/v60/v60_op_inline.h"

namespace rec {

namespace {

using v60_detail::operand_shape;

constexpr const auto& opcodes = decoded_opcodes;

/// How an opcode takes its operands: the kinds and sizes of formats I and
/// II, or format III's one operand.
struct operand_form {
    bool format3 = false;
    v60_kind kind1 = v60_kind::value, kind2 = v60_kind::address;
    v60_size size1 = v60_size::word, size2 = v60_size::word;
};

operand_form operand_form_of(u8 opcode) {
    constexpr v60_kind value = v60_kind::value, address = v60_kind::address;
    constexpr v60_size B = v60_size::byte, H = v60_size::half, W = v60_size::word;
    // The operand size of the arithmetic and format III opcodes: bits 1-2.
    const auto z = static_cast<v60_size>((opcode >> 1) & 3);
    switch (opcode) {
    case 0x09: return {false, value, address, B, B};
    case 0x0B: return {false, value, address, B, H};
    case 0x0D: return {false, value, address, B, W};
    case 0x1B: return {false, value, address, H, H};
    case 0x1D: return {false, value, address, H, W};
    case 0x2D: return {false, value, address, W, W};
    default: break;
    }
    if (opcode >= 0xF0) return {true, value, value, z, z};         // TEST
    if (opcode >= 0xD0) return {true, address, address, z, z};     // DEC, INC
    if (opcode >= 0xB8) return {false, value, value, z, z};        // CMP
    return {false, value, address, z, z};                          // the arithmetic and logic
}

template <u8 Opcode, operand_shape S1, operand_shape S2>
u32 run_decoded(v60_cpu* cpu, const decoded_instruction* d) {
    const v60_detail::quick_operand a = v60_detail::resolve_shape<S1>(*cpu, d->first);
    const v60_detail::quick_operand b = v60_detail::resolve_shape<S2>(*cpu, d->second);
    return end_step(cpu, v60_ops::run_quick(*cpu, Opcode, d->fmt, a, b, d->length1, d->length2));
}

constexpr std::size_t shapes = 4;

template <std::size_t I>
constexpr decoded_step entry() {
    constexpr u8 op = opcodes[I / (shapes * shapes)];
    constexpr auto s1 = static_cast<operand_shape>(I / shapes % shapes);
    constexpr auto s2 = static_cast<operand_shape>(I % shapes);
    return &run_decoded<op, s1, s2>;
}

template <std::size_t... I>
constexpr std::array<decoded_step, sizeof...(I)> make_table(std::index_sequence<I...>) {
    return {entry<I>()...};
}

/// By opcode's place in `opcodes`, then the two operands' shapes.
constexpr auto table = make_table(std::make_index_sequence<opcodes.size() * shapes * shapes>{});

} // namespace

decoded_step find_decoded_step(const u8* w, u32 address, u32 length, decoded_instruction& out) {
    std::size_t slot = 0;
    while (slot < opcodes.size() && opcodes[slot] != w[0]) ++slot;
    if (slot == opcodes.size()) return nullptr;
    const operand_form form = operand_form_of(w[0]);
    decoded_instruction d;
    u32 total = 0;
    if (form.format3) {
        d.length1 = v60_detail::quick_shape(form.kind1, form.size1, w + 1, w[0] & 1, address, d.first);
        if (d.length1 == 0) return nullptr;
        total = 1 + d.length1;
    } else {
        // As the quick decoders take the two operands of formats I and II.
        const auto shape = [address](v60_kind kind, v60_size size, const u8* m, u32 mode_bit,
                                     v60_detail::shaped_operand& o) {
            return v60_detail::quick_shape(kind, size, m, mode_bit, address, o);
        };
        if (!v60_detail::walk_pair(w, form.kind1, form.size1, form.kind2, form.size2, shape, d.first, d.second,
                                   d.length1, d.length2))
            return nullptr;
        d.fmt = w[1];
        total = 2 + d.length1 + d.length2;
    }
    // The analyser measured the instruction its own way: both must agree.
    if (length != 0 && total != length) return nullptr;
    d.length = static_cast<u8>(total);
    out = d;
    return table[(slot * shapes + static_cast<std::size_t>(d.first.shape)) * shapes +
                 static_cast<std::size_t>(d.second.shape)];
}

} // namespace rec
