// Character strings on bytes (group 58) and halfwords (group 5A): compare,
// move upward and downward, search and skip. Every element is its own bus
// access, so the strings take the board's memory map like any other data.

#include "core/v60/v60_op_groups.h"

namespace {
using v60_detail::bit;
using v60_group::count;
using v60_group::m1;
using v60_group::m2;
using v60_detail::B;
using v60_detail::H;
constexpr u32 fill_register = 26;  // R26: the fill or stop element
constexpr u32 result_a = 28;       // R28: where string 1 (or the only string) stopped
constexpr u32 result_b = 27;       // R27: where string 2 stopped, or the count found

enum class variant : u8 { plain, fill, stop };

u32 element_bytes(v60_size z) { return z == B ? 1 : 2; }

u32 read_element(v60_cpu& c, v60_size z, u32 a) { return z == B ? c.m_data->read8(a) : c.m_data->read16(a); }

void write_element(v60_cpu& c, v60_size z, u32 a, u32 v) {
    if (z == B) c.m_data->write8(a, trunc8(v));
    else c.m_data->write16(a, trunc16(v));
}

u32 fill_element(const v60_cpu& c, v60_size z) { return c.m_reg[fill_register] & v60_detail::size_mask(z); }

/// Two strings, each an address then a count byte: A1 in m_arg1, N1 in m_arg3,
/// A2 in m_arg2, N2 in m_arg4. Returns the instruction's length.
u32 decode_two_strings(v60_cpu& c, v60_size z) {
    const u32 pc = c.m_reg[v60_pc];
    c.m_arg1_len = c.general_operand(v60_kind::address, z, pc + 2, m1(c.m_sub_byte));
    c.m_arg1 = c.m_amresult;
    c.m_arg3 = count(c, 2 + c.m_arg1_len);
    c.m_arg2_len = c.general_operand(v60_kind::address, z, pc + 3 + c.m_arg1_len, m2(c.m_sub_byte));
    c.m_arg2 = c.m_amresult;
    c.m_arg4 = count(c, 3 + c.m_arg1_len + c.m_arg2_len);
    return 4 + c.m_arg1_len + c.m_arg2_len;
}

u32 compare(v60_cpu& c, v60_size z, variant v) {
    const u32 length = decode_two_strings(c, z);
    const u32 e = element_bytes(z), a1 = c.m_arg1, a2 = c.m_arg2, n1 = c.m_arg3, n2 = c.m_arg4;
    const u32 fill = fill_element(c, z);
    // The fill variant pads the shorter string in memory first; the
    // comparison still covers only the shorter length.
    if (v == variant::fill) {
        for (u32 k = n1; k < n2; ++k) write_element(c, z, a1 + e * k, fill);
        for (u32 k = n2; k < n1; ++k) write_element(c, z, a2 + e * k, fill);
    }
    const u32 m = n1 < n2 ? n1 : n2;
    c.m_flag_s = 0;
    c.m_flag_z = 0;
    if (v == variant::stop) c.m_flag_cy = 1;
    for (u32 k = 0; k < m; ++k) {
        const u32 x = read_element(c, z, a1 + e * k);
        const u32 y = read_element(c, z, a2 + e * k);
        bool stopped = x != y;
        if (y < x) c.m_flag_s = 1;
        if (!stopped && v == variant::stop && x == fill) {
            c.m_flag_cy = 0;
            stopped = true;
        }
        if (stopped) {
            c.m_reg[result_a] = a1 + e * k;
            c.m_reg[result_b] = a2 + e * k;
            return length;
        }
    }
    c.m_reg[result_a] = a1 + e * m;
    c.m_reg[result_b] = a2 + e * m;
    c.m_flag_s = bit(n2 < n1);
    c.m_flag_z = bit(n1 == n2);
    return length;
}

u32 move_upward(v60_cpu& c, v60_size z, variant v) {
    const u32 length = decode_two_strings(c, z);
    const u32 e = element_bytes(z), a1 = c.m_arg1, a2 = c.m_arg2, n1 = c.m_arg3, n2 = c.m_arg4;
    const u32 fill = fill_element(c, z);
    u32 m = n1 < n2 ? n1 : n2;
    // Element by element, so a destination one element above the source
    // repeats the first element all the way.
    for (u32 k = 0; k < m; ++k) {
        const u32 x = read_element(c, z, a1 + e * k);
        write_element(c, z, a2 + e * k, x);
        if (v == variant::stop && x == fill) {
            m = k;  // the stop element is copied but not counted
            break;
        }
    }
    c.m_reg[result_a] = a1 + e * m;
    c.m_reg[result_b] = a2 + e * m;
    if (v == variant::fill && n1 < n2) {
        for (u32 k = m; k < n2; ++k) write_element(c, z, a2 + e * k, fill);
        c.m_reg[result_b] = a2 + e * n2;
    }
    return length;
}

u32 move_downward(v60_cpu& c, v60_size z, variant v) {
    const u32 length = decode_two_strings(c, z);
    const u32 e = element_bytes(z), a1 = c.m_arg1, a2 = c.m_arg2, n1 = c.m_arg3, n2 = c.m_arg4;
    const u32 m = n1 < n2 ? n1 : n2;
    for (u32 k = m; k-- > 0;) write_element(c, z, a2 + e * k, read_element(c, z, a1 + e * k));
    c.m_reg[result_a] = a1 + e * (n1 - 1 - m);
    c.m_reg[result_b] = a2 + e * (n2 - 1 - m);
    if (v == variant::fill && n1 < n2) {
        const u32 fill = fill_element(c, z);
        for (u32 k = n2; k-- > m;) write_element(c, z, a2 + e * k, fill);
        c.m_reg[result_b] = a2 - e;
    }
    return length;
}

enum class direction : u8 { up, down };

/// SCHC (stop at the first element equal to c) and SKPC (at the first one
/// that differs): operand 1 the string, a count byte, operand 2 the value.
u32 search(v60_cpu& c, v60_size z, direction d, bool equal_stops) {
    const u32 pc = c.m_reg[v60_pc];
    c.m_arg1_len = c.general_operand(v60_kind::address, z, pc + 2, m1(c.m_sub_byte));
    c.m_arg1 = c.m_amresult;
    c.m_arg3 = count(c, 2 + c.m_arg1_len);
    c.m_arg2_len = c.general_operand(v60_kind::value, z, pc + 3 + c.m_arg1_len, m2(c.m_sub_byte));
    c.m_arg2 = c.m_amresult & v60_detail::size_mask(z);
    const u32 length = 3 + c.m_arg1_len + c.m_arg2_len;
    const u32 e = element_bytes(z), a1 = c.m_arg1, n = c.m_arg3;

    const auto stops_at = [&](u32 k) {
        if ((read_element(c, z, a1 + e * k) == c.m_arg2) != equal_stops) return false;
        c.m_reg[result_a] = a1 + e * k;
        c.m_reg[result_b] = k;
        c.m_flag_z = 0;
        return true;
    };
    if (d == direction::up) {
        for (u32 k = 0; k < n; ++k)
            if (stops_at(k)) return length;
        c.m_reg[result_a] = a1 + e * n;
        c.m_reg[result_b] = n;
    } else {
        // Downward the count is signed: nothing to examine when it is 0 or negative.
        for (s64 k = static_cast<s64>(static_cast<s32>(n)) - 1; k >= 0; --k)
            if (stops_at(static_cast<u32>(k))) return length;
        c.m_reg[result_a] = a1 - e;
        c.m_reg[result_b] = 0xFFFFFFFF;
    }
    c.m_flag_z = 1;
    return length;
}

using c = v60_cpu;

const v60_group::table group_58 = {
    &c::op_cmpc_b, &c::op_cmpcf_b, &c::op_cmpcs_b, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_movcu_b, &c::op_movcd_b, &c::op_movcfu_b, &c::op_movcfd_b, &c::op_movcs_b, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_schcu_b, &c::op_schcd_b, &c::op_skpcu_b, &c::op_skpcd_b, nullptr, nullptr, nullptr, nullptr,
};

const v60_group::table group_5a = {
    &c::op_cmpc_h, &c::op_cmpcf_h, &c::op_cmpcs_h, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_movcu_h, &c::op_movcd_h, &c::op_movcfu_h, &c::op_movcfd_h, &c::op_movcs_h, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_schcu_h, &c::op_schcd_h, &c::op_skpcu_h, &c::op_skpcd_h, nullptr, nullptr, nullptr, nullptr,
};
} // namespace

u32 v60_cpu::op_group_58() { return v60_group::dispatch(*this, m_sub_byte, group_58, 0x58); }
u32 v60_cpu::op_group_5a() { return v60_group::dispatch(*this, m_sub_byte, group_5a, 0x5A); }

u32 v60_cpu::op_cmpc_b() { return compare(*this, B, variant::plain); }
u32 v60_cpu::op_cmpcf_b() { return compare(*this, B, variant::fill); }
u32 v60_cpu::op_cmpcs_b() { return compare(*this, B, variant::stop); }
u32 v60_cpu::op_movcu_b() { return move_upward(*this, B, variant::plain); }
u32 v60_cpu::op_movcd_b() { return move_downward(*this, B, variant::plain); }
u32 v60_cpu::op_movcfu_b() { return move_upward(*this, B, variant::fill); }
u32 v60_cpu::op_movcfd_b() { return move_downward(*this, B, variant::fill); }
u32 v60_cpu::op_movcs_b() { return move_upward(*this, B, variant::stop); }
u32 v60_cpu::op_schcu_b() { return search(*this, B, direction::up, true); }
u32 v60_cpu::op_schcd_b() { return search(*this, B, direction::down, true); }
u32 v60_cpu::op_skpcu_b() { return search(*this, B, direction::up, false); }
u32 v60_cpu::op_skpcd_b() { return search(*this, B, direction::down, false); }

u32 v60_cpu::op_cmpc_h() { return compare(*this, H, variant::plain); }
u32 v60_cpu::op_cmpcf_h() { return compare(*this, H, variant::fill); }
u32 v60_cpu::op_cmpcs_h() { return compare(*this, H, variant::stop); }
u32 v60_cpu::op_movcu_h() { return move_upward(*this, H, variant::plain); }
u32 v60_cpu::op_movcd_h() { return move_downward(*this, H, variant::plain); }
u32 v60_cpu::op_movcfu_h() { return move_upward(*this, H, variant::fill); }
u32 v60_cpu::op_movcfd_h() { return move_downward(*this, H, variant::fill); }
u32 v60_cpu::op_movcs_h() { return move_upward(*this, H, variant::stop); }
u32 v60_cpu::op_schcu_h() { return search(*this, H, direction::up, true); }
u32 v60_cpu::op_schcd_h() { return search(*this, H, direction::down, true); }
u32 v60_cpu::op_skpcu_h() { return search(*this, H, direction::up, false); }
u32 v60_cpu::op_skpcd_h() { return search(*this, H, direction::down, false); }
