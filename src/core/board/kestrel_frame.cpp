// The frame runner: one video frame of the board, line by line, then the
// end-of-frame work of the add-on features and the drawing; and the rules
// that choose which display list is shown.

#include "core/board/kestrel.h"
#include "core/looks/held_values.h"
#include "core/sound/ksaudio.h"

namespace {

/// Frames from a stamp to now, wrapping like the counter: a loaded state may
/// hold any stamp.
s64 frames_between(s64 stamp, u64 now) { return static_cast<s64>(now - static_cast<u64>(stamp)); }

/// x mod n, never negative.
s64 modulo(s64 x, s64 n) { return ((x % n) + n) % n; }

// The fighter looks' view of the select screen in RAM A, per player p at 0x80 x p.
constexpr u32 ready_byte = 0x749C;  // non-zero: the player's choice is made
constexpr u32 status_byte = 0x7483; // bit 3: the player is choosing
constexpr u32 select_stride = 0x80;

/// The usual wait before a forced player presses the button.
constexpr s64 select_wait = 140;

} // namespace

void kestrel::run_frame() {
    const std::array<u8, 3> host_inputs{input_ports[0], input_ports[1], input_ports[2]};
    force_inputs();
    // The first frame after the remembered picture: its video state is kept for a redraw.
    if (capture_drawing && remembered && frame_counter == remembered_counter) take_snapshot();
    if (nuvo_unmasked) ram_a[0xE009] = static_cast<u8>(ram_a[0xE009] | 1);
    // The bank or a memory may have been set from outside since the last frame.
    refresh_pages();

    for (int line = 0; line < lines_per_frame; ++line) {
        if (run_hook) run_hook(cycles_per_line);
        else cpu.run(cycles_per_line);
        run_timers(cycles_per_line);
        run_io_board(cycles_per_line);
        sound_latch_step(cycles_per_line);
        if (sound) sound->run(sound_line_us, audio_out);
        if (line == vblank_line) {
            raise_irq(irq_vblank);
            list_vblank(true);
        }
    }

    if (tile_patch.installed) apply_tile_patch();
    if (looks_on) looks_frame();
    else if (param_preset > 0 && select_screen_shown()) patch_hud_tiles();

    // Unsigned, as the hold's own test: a loaded boot stamp may lie ahead of the counter.
    const u64 since_reset = frame_counter - static_cast<u64>(boot_frame);
    if (!held_values.empty() && since_reset > kestrel_looks::hold_window) {
        for (const auto& [address, value] : held_values) {
            // The map can come from a saved state: a place past the image is skipped.
            if (static_cast<u64>(address) + 8 > maincpu.size()) continue;
            const std::array<u8, 4> bytes{trunc8(value), trunc8(value >> 8), trunc8(value >> 16), trunc8(value >> 24)};
            rewrite_program(address + 4, bytes);
        }
        held_values.clear();
    } else if (preset_records[0] != 0) {
        write_ziraved_names(nullptr, nullptr);
    }

    if (m_strand_log.on()) strand_log();
    track_ranking_names();

    // The forced inputs last one frame: the host's bytes come back.
    for (int i = 0; i < 3; ++i) input_ports[i] = host_inputs[i];
    list_control_frame();

    m_looks_frame_uncounted = true;
    if (draw_enabled) {
        if (capture_drawing) smooth_capture();
        else screen_update(frame_bitmap, rectangle{0, frame_bitmap.width - 1, 0, frame_bitmap.height - 1});
    }
    ++frame_counter;
}

void kestrel::force_inputs() {
    if (!looks_on || select_frame < 0) return;
    const s64 t = frames_between(select_frame, frame_counter);
    const s64 m = modulo(t, 40);
    const auto forced = [this](int p) { return look_assignment[p].mode != kestrel_looks::mode_none; };
    const auto ready = [this](int p) { return ram_a[ready_byte + select_stride * p]; };
    const auto choosing = [this](int p) { return (ram_a[status_byte + select_stride * p] & 0x08) != 0; };

    // A forced player presses nothing, then taps bit 7 while its choice is made.
    for (int p = 0; p < 2; ++p) {
        if (!forced(p)) continue;
        input_ports[1 + p] = 0xFF;
        if (ready(p) != 0 && modulo(t, 8) <= 2) input_ports[1 + p] = 0x7F;
    }

    // No need to wait while a player who chooses by hand is at it.
    bool waived;
    const bool s0 = choosing(0), s1 = choosing(1);
    if (select_seen && s0 != s1 && forced(s0 ? 0 : 1)) waived = true;
    else waived = (s0 && !forced(0)) || (s1 && !forced(1));
    const s64 threshold = waived ? 0 : select_wait;

    // The forced players press button 2 in turn, at different points of a 40-frame cycle.
    int k = 0;
    for (int p = 0; p < 2; ++p) {
        if (!forced(p)) continue;
        const s64 from = k == 0 ? 10 : 30;
        if (t >= threshold && ready(p) == 0 && m >= from && m <= from + 5)
            input_ports[1 + p] = static_cast<u8>(input_ports[1 + p] & ~0x02);
        ++k;
    }
}

u16 kestrel::list_control_effective() const {
    const u16 word = list_control[0];
    if (word & 0x04) return word;
    return static_cast<u16>((word & ~0x40) | ((word & 0x08) << 3));
}

void kestrel::list_control_frame() { list_control[0] = list_control_effective(); }

void kestrel::list_flip() {
    // Parity counts from the last reset, not from power-up.
    if ((list_control[0] & 0x04) && (frames_between(boot_frame, frame_counter) & 1))
        list_control[0] = static_cast<u16>(list_control[0] ^ 0x40);
}

u32 kestrel::list_to_draw() {
    const u32 selected = (list_control_effective() & 0x40) ? 1 : 0;
    current_list = selected;
    if (m_list_as_selected.on()) return selected;
    // The game sometimes selects a list it stopped filling; show the one it fills.
    const u32 other = selected ^ 1;
    const bool stale = list_written[selected] < 0 || frames_between(list_written[selected], frame_counter) > 8;
    const bool fresh = list_written[other] >= 0 && frames_between(list_written[other], frame_counter) <= 2;
    return stale && fresh ? other : selected;
}
