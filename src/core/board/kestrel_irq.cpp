// The interrupt controller, the two timers and the sound link. Eight levels
// share the V60's one interrupt line: the timers raise level 0, the vertical
// blank level 1 and the sound link level 3.

#include <cstdio>

#include "core/board/kestrel.h"
#include "core/sound/ksaudio.h"

void kestrel::raise_irq(int level) {
    if (irq_mask & (1u << level)) return;
    irq_raise(level);
}

void kestrel::irq_raise(int level) {
    irq_pending = static_cast<u8>(irq_pending | (1u << level));
    cpu.set_irq_line(1);
}

void kestrel::irq_control(u8 value) {
    if (value == 0x10) {
        irq_pending = 0;
        cpu.set_irq_line(0);
    } else if (value == 0x20) {
        // Ends the level acknowledged last, even when a lower one is pending since.
        irq_pending = static_cast<u8>(irq_pending & ~(1u << (irq_level & 7)));
        if (irq_pending == 0) cpu.set_irq_line(0);
    }
}

u16 kestrel::irq_mask_read() const { return irq_mask; }

void kestrel::irq_mask_write(u8 value) {
    // Unmasking raises nothing by itself, except the sound link's condition.
    irq_mask = value;
    sound_irq_check();
}

void kestrel::sound_irq_check() {
    if (irq_mask & (1u << irq_sound)) return;
    if (sound_reply >= 0 || sound_next < 0) irq_raise(irq_sound);
}

void kestrel::timer_write(int timer, u16 value) {
    timer_period[timer] = value;
    timer_count[timer] = value * timer_unit;
}

u16 kestrel::timer_read(int timer) {
    if (timer_period[timer] != 0) timer_readback[timer] = static_cast<u16>(timer_count[timer] / timer_unit);
    return timer_readback[timer];
}

void kestrel::run_timers(int cycles) {
    for (int i = 0; i < 2; ++i) {
        if (timer_period[i] == 0) continue;
        timer_count[i] -= cycles;
        // The overshoot carries into the next period, so the timer never drifts.
        while (timer_count[i] <= 0) {
            raise_irq(irq_timer);
            timer_count[i] += timer_period[i] * timer_unit;
        }
    }
}

void kestrel::sound_latch_write(u8 value) {
    sound_next = value;
    if (sound_out < 0) {
        sound_out = value;
        sound_next = -1;
        sound_out_delay = sound_link_delay;
        raise_irq(irq_sound);
    } else if (sound_reply >= 0) {
        raise_irq(irq_sound);
    }
}

u16 kestrel::sound_reply_read() {
    const u8 byte = sound_reply >= 0 ? static_cast<u8>(sound_reply) : 0;
    sound_reply = -1;
    return static_cast<u16>(0xFF00 | byte);
}

u16 kestrel::sound_status() const {
    u8 status = 0x80;
    if (sound_next < 0) status |= 0x01;
    if (sound_reply >= 0) status |= 0x02;
    if (sound_next < 0 && sound_out < 0) status |= 0x04;
    return static_cast<u16>(0xFF00 | status);
}

void kestrel::sound_latch_step(int cycles) {
    if (sound_out >= 0) {
        sound_out_delay -= cycles;
        if (sound_out_delay <= 0) {
            const u8 byte = static_cast<u8>(sound_out);
            if (m_sound_log.on()) {
                std::fprintf(stderr, "SND %llu %02x\n", static_cast<unsigned long long>(frame_counter), byte);
            }
            if (sound) sound->commands.push_back(byte);
            else if (sound_command_hook) sound_command_hook(byte);
            if (sound_next >= 0) {
                sound_out_delay += sound_link_delay;
                sound_out = sound_next;
                sound_next = -1;
                raise_irq(irq_sound);
            } else {
                sound_out = -1;
            }
        }
    }
    if (sound_reply_delay > 0) sound_reply_delay -= cycles;
    if (sound && !sound->replies.empty() && sound_reply < 0 && sound_reply_delay <= 0) {
        sound_reply = sound->replies.front();
        sound->replies.pop_front();
        sound_reply_delay = sound_link_delay;
        raise_irq(irq_sound);
    }
}
