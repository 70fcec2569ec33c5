/*
 * Steers the board's free eye from keys, mouse, pads and scripted events. Mouse motion gathers
 * between passes; poll then settles the online rule, runs the path's and the test script's events,
 * reads the pads' switch, and sums all movement into one set of deltas for a single move of the
 * eye. The switches all go through set_on, which keeps the menu's copy and the board's state in
 * step. A path acts on the eye separately, through a hook the board calls with its pose and scene.
 */
#include "host/freecam/free_cam_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/board/kestrel.h"
#include "tr/lookup.h"

namespace {

constexpr f64 pi = std::numbers::pi;
/// 0.12 degrees a pixel of mouse motion.
constexpr f64 mouse_turn = 0.0020943951023931952;
constexpr f64 speed_step = 1.25;

/// A stick or trigger value with the dead zone and the quadratic response.
f64 response(s16 v) {
    // The first 15% of travel gives nothing and the rest is rescaled to 0..1 before squaring:
    // 16384 is 0.5, then 0.35 / 0.85 = 0.41, then 0.17. The cap below is needed for -32768, which
    // comes out slightly above 1.
    const f64 a = std::max((std::fabs(static_cast<f64>(v)) / 32767.0 - 0.15) / 0.85, 0.0);
    const f64 c = std::min(a * a, 1.0);
    return v < 0 ? -c : c;
}

} // namespace

// The host record holds references, so the variables behind it must outlive this object.
free_cam_control::free_cam_control(free_cam_host h) : host(std::move(h)) {}

void free_cam_control::set_on(bool on, bool from_pad) {
    if (on && is_online) {
        if (host.toast) host.toast(tr::get(tr::FREECAM_NOT_ONLINE), 3);
        // The menu's copy follows the refusal, or the loop would ask again every pass.
        menu_copy = is_on;
        return;
    }
    // Asking for the present state changes nothing, so a repeated "on" doesn't throw away the
    // pose.
    if (on == is_on) return;
    is_on = on;
    free_cam_on = on;
    menu_copy = on;
    kestrel_motion::free_cam_state& s = host.board.free_cam;
    s.on = on;
    // The old game eye is forgotten along with the reset request, so until it is known again
    // back_to_game_eye can only ask for a reset too.
    s.reset_request = true;
    s.game_eye_known = false;
    mouse_x = mouse_y = 0;
    // Zero makes the next time step 0, so the time spent switched off doesn't turn into a jump of
    // the eye.
    previous_ns = 0;
    if (host.toast) {
        if (on && !(path_ && path_->no_toasts))
            host.toast(tr::get(from_pad ? tr::FREECAM_ON_PAD : tr::FREECAM_ON_KEYS), 4);
        else
            host.toast("", 4);
    }
    std::fprintf(stderr, "free camera: %s\n", on ? "on" : "off");
    const bool menu = host.menu_shown && host.menu_shown();
    // No frame draws the change while the host is paused or the menu is open, so a redraw is asked
    // for here.
    if ((host.paused || menu) && host.redraw) {
        host.redraw();
        host.present = true;
    }
}

void free_cam_control::mouse_motion(f64 dx, f64 dy) {
    // Motion made while off or in the menu is dropped, not kept, or the view would swing when the
    // camera takes input again.
    if (!is_on || (host.menu_shown && host.menu_shown())) return;
    mouse_x += dx;
    mouse_y += dy;
}

void free_cam_control::wheel(f64 y) {
    if (!is_on || (host.menu_shown && host.menu_shown())) return;
    // Two steps up from 3.5 give 3.5 * 1.25 * 1.25 = 5.47; a negative amount divides in the same
    // way.
    move_speed = std::clamp(move_speed * std::pow(speed_step, y), min_speed, max_speed);
}

void free_cam_control::back_to_game_eye() {
    kestrel_motion::free_cam_state& s = host.board.free_cam;
    if (s.game_eye_known) {
        s.pose = s.game_eye;
        // The game's focal lengths come back with its pose, or the picture would keep the free
        // camera's zoom.
        host.board.video3d.free_cam_focal = {host.board.video3d.game_proj_x, host.board.video3d.game_proj_y};
    } else {
        s.reset_request = true;
    }
}

void free_cam_control::set_path(std::unique_ptr<free_cam_path> p) {
    path_ = std::move(p);
    base_set = false;
    // The hook holds this object's address, so the object must not move or go away while the board
    // can still call it.
    host.board.free_cam_hook = [this](kestrel::free_cam_pose& pose, const kestrel::free_cam_scene& scene) {
        // The game's yaw at the first call, and again at each restart, becomes the path's zero
        // direction, so one path file fits scenes that face different ways.
        if (scene.restart || !base_set) {
            base_yaw = scene.game_yaw;
            base_set = true;
        }
        const f64 b = base_yaw;
        free_cam_path::state st = free_cam_path::state::turned(b);
        st.eye = {static_cast<f32>(pose.x), static_cast<f32>(pose.y), static_cast<f32>(pose.z)};
        // Yaw goes to the path relative to the base and wrapped to -pi..pi: a yaw of -3 with a
        // base of 3 becomes 0.28, not -6. The eye stays in the board's coordinates, because the
        // turned state carries the directions.
        st.yaw = static_cast<f32>(std::remainder(pose.yaw - b, 2 * pi));
        st.pitch = static_cast<f32>(pose.pitch);
        const free_cam_path::vec3 eye{static_cast<f32>(scene.game_x), static_cast<f32>(scene.game_y),
                                      static_cast<f32>(scene.game_z)};
        const free_cam_path::vec3 centre{static_cast<f32>(scene.centre_x), static_cast<f32>(scene.centre_y),
                                         static_cast<f32>(scene.centre_z)};
        // A null centre tells the path that the fighters were not found this time; it then goes on
        // with the last centre it had.
        path_->play(st, eye, static_cast<f32>(std::remainder(scene.game_yaw - b, 2 * pi)),
                    static_cast<f32>(scene.game_pitch), scene.fighters_found ? &centre : nullptr, clock_time);
        pose.x = st.eye[0];
        pose.y = st.eye[1];
        pose.z = st.eye[2];
        // The base is added back, undoing the turn made before play.
        pose.yaw = std::remainder(static_cast<f64>(st.yaw) + b, 2 * pi);
        pose.pitch = st.pitch;
    };
}

void free_cam_control::path_step() {
    const int phase = host.online_phase ? host.online_phase() : 0;
    const bool menu = host.menu_shown && host.menu_shown();
    // Passes in which no frame runs, so that path time goes on while paused.
    // Sessions while hosting or joining and room memberships would count too;
    // neither exists in this program yet.
    if (phase != 3 && phase != 4 && (host.paused || menu)) ++idle;
    if (!path_ || !path_->loaded) return;
    // Path time counts frames, plus the passes in which none ran: 100 frames and 20 paused passes
    // make 120.
    clock_time = static_cast<f64>(host.frames_run + idle);
    for (free_cam_path::event& e : path_->events) {
        // An event whose time was skipped over still runs, late, and done keeps it from running
        // twice.
        if (e.done || e.time > clock_time) continue;
        e.done = true;
        std::fprintf(stderr, "(test) the free camera's path: %s at %.0f (frame %lld)\n", e.name.c_str(), clock_time,
                     static_cast<long long>(host.frames_run));
        if (e.name == "on") set_on(true, false);
        else if (e.name == "off") set_on(false, false);
        else if (e.name == "pause") host.paused = true;
        else if (e.name == "unpause") host.paused = false;
        else if (e.name == "quit") host.running = false;
    }
}

void free_cam_control::test_step(deltas& d) {
    if (test_events.empty() || host.pass_counter == 0) return;
    // The loop has already raised the counter for the pass being run, hence the minus one; at 0 no
    // pass has begun.
    const u64 pass = host.pass_counter - 1;
    for (const freecam_event& e : test_events) {
        if (e.frame < 0 || static_cast<u64>(e.frame) != pass) continue;
        std::fprintf(stderr, "test: pass %lld: free camera %s\n", static_cast<long long>(pass), e.name.c_str());
        if (e.name == "on") set_on(true, false);
        else if (e.name == "off") set_on(false, false);
        else if (e.name == "reset") back_to_game_eye();
        else if (e.name == "pause") host.paused = !host.paused;
        else if (e.name == "yaw") d.yaw += e.numbers[0] * pi / 180.0;
        else if (e.name == "pitch") d.pitch += e.numbers[0] * pi / 180.0;
        else if (e.name == "move") {
            // Scripted moves are distances for this one pass, not scaled by speed or time.
            d.forward += e.numbers[0];
            d.sideways += e.numbers[1];
            d.up += e.numbers[2];
        }
    }
}

void free_cam_control::redraw_if_paused() {
    const int phase = host.online_phase ? host.online_phase() : 0;
    const bool menu = host.menu_shown && host.menu_shown();
    if (!host.paused || menu || phase == 3 || phase == 4 || !host.redraw) return;
    host.redraw();
    host.present = true;
}

bool free_cam_control::poll(const free_cam_input& in) {
    // No free camera in an online match.
    is_online = host.online_phase && host.online_phase() == 3;
    if (is_online && is_on) {
        // set_on sends an empty toast when switching off, so the refusal's text has to come after
        // it.
        set_on(false, false);
        if (host.toast) host.toast(tr::get(tr::FREECAM_NOT_ONLINE), 3);
    }
    // The path's clock and events, then the test script's.
    path_step();
    deltas d;
    test_step(d);
    const bool menu = host.menu_shown && host.menu_shown();
    // Back + right stick on a pad switches.
    for (std::size_t p = 0; p < in.pads.size(); ++p) {
        const free_cam_pad_input& pad = in.pads[p];
        if (!pad.present) continue;
        // Only the press of the stick switches: holding it does nothing more, since the last state
        // is kept in pads. That memory is updated even when the camera is off or the menu is open,
        // so a stick held while the menu closes is not taken for a new press.
        if (pad.back && pad.right_stick && !pads[p].right_stick && !menu) {
            host.pad_states[p].back_used = 1;
            set_on(!is_on, true);
        }
        pads[p].right_stick = pad.right_stick;
    }
    // Input only when on, the menu closed and the window focused.
    const bool taken = is_on && !menu && (in.focus || host.hidden);
    // The time step.
    const f64 dt = previous_ns == 0 ? 0.0 : std::min(static_cast<f64>(in.tick_ns - previous_ns) / 1e9, 0.1);
    previous_ns = in.tick_ns;
    if (!is_on) return taken;

    if (taken) {
        // Keyboard and mouse.
        f64 v = move_speed * dt;
        if (in.shift) v *= 4;
        if (in.alt) v *= 0.25;
        d.forward += (static_cast<int>(in.w) - static_cast<int>(in.s)) * v;
        d.sideways += (static_cast<int>(in.d) - static_cast<int>(in.a)) * v;
        d.up += (static_cast<int>(in.e || in.space) - static_cast<int>(in.q || in.ctrl)) * v;
        // The arrows turn 90 degrees a second and so need dt. Mouse motion is already an amount
        // per pass and must not be scaled by it.
        d.yaw += (static_cast<int>(in.right) - static_cast<int>(in.left)) * pi / 2 * dt + mouse_x * mouse_turn;
        d.pitch += (static_cast<int>(in.up) - static_cast<int>(in.down)) * pi / 2 * dt - mouse_y * mouse_turn;
    }
    for (std::size_t p = 0; p < in.pads.size(); ++p) {
        const free_cam_pad_input& pad = in.pads[p];
        if (!pad.present) continue;
        if (taken) {
            // Sticks and triggers.
            const f64 w = move_speed * (pad.left_stick ? 4 : 1) * dt;
            // Stick y grows downwards, so pushing the stick up, a negative value, has to move
            // forward; the pitch below is turned round for the same reason.
            d.forward -= response(pad.axes[1]) * w;
            d.sideways += response(pad.axes[0]) * w;
            d.up += (response(pad.axes[5]) - response(pad.axes[4])) * w;
            d.yaw += response(pad.axes[2]) * 2 * pi / 3 * dt;
            d.pitch -= response(pad.axes[3]) * 2 * pi / 3 * dt;
            // Buttons, once a press; the shoulders rest while Back is held.
            pad_memory& m = pads[p];
            // The memory is cleared as well, so a shoulder still held when Back is let go counts
            // as a fresh press.
            if (pad.back) {
                m.left_shoulder = m.right_shoulder = false;
            } else {
                if (pad.left_shoulder && !m.left_shoulder) move_speed = std::max(move_speed / speed_step, min_speed);
                if (pad.right_shoulder && !m.right_shoulder) move_speed = std::min(move_speed * speed_step, max_speed);
                m.left_shoulder = pad.left_shoulder;
                m.right_shoulder = pad.right_shoulder;
            }
            if (pad.north && !m.north) back_to_game_eye();
            m.north = pad.north;
        }
    }
    // The mouse's motion is used once.
    mouse_x = mouse_y = 0;
    // The eye moved by what this pass gathered.
    if (d.forward != 0 || d.sideways != 0 || d.up != 0 || d.yaw != 0 || d.pitch != 0)
        host.board.free_cam_move(d.forward, d.sideways, d.up, d.yaw, d.pitch);
    // A paused game can be looked around.
    redraw_if_paused();
    return taken;
}
