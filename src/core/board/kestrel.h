#pragma once
// The arcade board: its memories, the V60 and the bus it sees, the interrupt
// controller, timers and sound link, the coprocessor in one of two models, the
// I/O board or the substitute that answers in its place, and the state of the
// subsystems that draw and play it. Built once from the ROM set and used by one
// thread at a time; everyone else reads and writes its memories in place.
//
// Memories hold the V60's byte order: the 16-bit word at an even address keeps
// that address's byte in its low half and the next byte in its high half.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/env_switch.h"
#include "core/board/board_features.h"
#include "core/common/types.h"
#include "core/cxu/cxu_sim.h"
#include "core/motion/free_cam.h"
#include "core/motion/pairing.h"
#include "core/motion/pose.h"
#include "core/motion/scroll.h"
#include "core/motion/smooth_frame.h"
#include "core/motion/snapshot.h"
#include "core/looks/looks_context.h"
#include "core/looks/looks_driver.h"
#include "core/looks/looks_state.h"
#include "core/looks/plate_names.h"
#include "core/romset/regions.h"
#include "core/v60/v60_bus.h"
#include "core/v60/v60_cpu.h"
#include "core/video/bitmap.h"
#include "core/video/display_list.h"
#include "core/video/frame_draw.h"
#include "core/video/gpu3d_draw.h"
#include "core/video/gpu_parts.h"
#include "core/video/edge_smooth.h"
#include "core/video/layer_pictures.h"
#include "core/video/parts_layers.h"
#include "core/video/picture_parts.h"
#include "core/video/screen_art.h"
#include "core/video/sky_scaling.h"
#include "core/video/tile_layers.h"

class io_board;
class ksaudio;
class state_reader;
class state_writer;
struct state_section;

/// What the fight cheats have logged in this process: 0 nothing, 1 the line
/// before the players were found, 2 the line with both energies.
extern int cheats_log_state;

/// The fighter looks' state is a part of the board (kestrel_looks::looks_state),
/// so its members keep their own names here: `kestrel::look_names`.
class kestrel : public v60_bus, public kestrel_looks::looks_state {
public:
    using regions = kestrel_regions;
    class cxu_lle;
    using view_t = kestrel_video::view_t;
    using point_t = kestrel_video::point_t;
    using quad_t = kestrel_video::quad_t;
    using gpu_parts = kestrel_video::gpu_parts;
    using smooth_frame = kestrel_motion::smooth_frame;
    using smooth_record = kestrel_motion::smooth_record;
    using free_cam_pose = kestrel_motion::free_cam_pose;
    using free_cam_scene = kestrel_motion::free_cam_scene;
    using cast_table = kestrel_looks::cast_table;
    using assigned_look = kestrel_looks::assigned_look;
    using saved_look = kestrel_looks::saved_look;
    using chain_root = kestrel_looks::chain_root;

    // Sizes of the memories.
    static constexpr u32 ram_a_size = 0x10000;
    static constexpr u32 ram_b_size = 0x40000;
    static constexpr u32 list_words = 0x8000;
    static constexpr u32 palette_words = 0x2000;
    static constexpr u32 colour_table_words = 0x6000;
    static constexpr u32 io_shared_size = 0x800;

    /// The bank window's first bank; eight 1 MiB banks follow it.
    static constexpr u32 rom_bank_base = 0x1000000;
    /// Copied for the fighter looks before anything patches the image.
    static constexpr u32 rom_top_offset = 0xF80000;
    static constexpr u32 rom_top_size = 0x80000;

    /// V60 cycles of one timer unit (128 microseconds at 16 MHz).
    static constexpr s64 timer_unit = 2048;
    /// V60 cycles between two bytes of the sound link in one direction.
    static constexpr s32 sound_link_delay = 5120;
    /// V60 cycles the I/O substitute stays busy: command 3, any other.
    static constexpr s64 standin_busy_long = 1600000;
    static constexpr s64 standin_busy_short = 160;

    /// A frame: 424 lines of 656 V60 cycles (16 MHz at the host's 57.52 frames a second).
    static constexpr int lines_per_frame = 424;
    static constexpr int cycles_per_line = 656;
    /// The vertical blank is raised after this line's work.
    static constexpr int vblank_line = 383;
    /// The sound board's share of a line, in microseconds (656 cycles at 16 MHz).
    static constexpr double sound_line_us = 41.0;

    /// Interrupt levels of the board's sources.
    static constexpr int irq_timer = 0;
    static constexpr int irq_vblank = 1;
    static constexpr int irq_sound = 3;

    // kestrel.cpp

    /// Takes the eight images (the record is left empty), builds the memories,
    /// the coprocessor model and the I/O board, and hashes the ROM set. Makes
    /// no sound board and resets nothing.
    explicit kestrel(regions&& images);
    ~kestrel() override;
    kestrel(const kestrel&) = delete;
    kestrel& operator=(const kestrel&) = delete;

    /// Makes (or remakes) the sound board and resets it.
    void make_sound_board();
    /// Hands the music and effects gains (0..1) to the sound board, when there is one.
    void set_volumes(float music, float effects);
    /// Sets the real I/O board aside (the substitute answers) or puts it back.
    void park_io_board(bool park);
    /// The V60's interrupt acknowledge: the lowest pending level, else the last one.
    int ack_irq();

    // kestrel_identity.cpp

    /// The hash of images 0 to 6 that peers compare; the I/O board program is left out.
    u64 rom_identity_hash() const;

    // kestrel_bus.cpp: the V60's view, all through map_read and map_write.
    u8 read8(u32 address) override;
    void write8(u32 address, u8 value) override;
    u16 read16(u32 address) override;
    void write16(u32 address, u16 value) override;
    u32 read32(u32 address) override;
    void write32(u32 address, u32 value) override;
    u8 io_read8(u32 address) override;
    void io_write8(u32 address, u8 value) override;
    u16 io_read16(u32 address) override;
    void io_write16(u32 address, u16 value) override;
    u32 io_read32(u32 address) override;
    void io_write32(u32 address, u32 value) override;

    // kestrel_map.cpp

    /// The 16-bit word at the address (bit 0 and bits above 23 ignored).
    u16 map_read(u32 address);
    /// Writes the word at the address under a lane mask (0x00FF, 0xFF00 or 0xFFFF).
    void map_write(u32 address, u16 value, u16 mask);
    /// The palette's write path: the masked word, then its converted colour.
    void palette_write(u32 index, u16 value, u16 mask);
    /// Hands the V60 direct pages into the ROM (the bank window by rom_bank)
    /// and RAM A and B; RAM writes only once QK_WATCHW is known to be unset.
    /// Done at construction, reset, bank switch and every frame's start;
    /// needed after changing rom_bank or a memory's size by hand between them.
    void refresh_pages();
    /// Every colour again from its palette word, as palette_write would give it.
    void palette_rederive();

    // kestrel_io_area.cpp

    /// One line of the I/O board, or of the substitute's command timer.
    void run_io_board(int cycles);
    /// The I/O area at 0xC00000, one byte per word (pos 0..2047); a read costs the V60 a cycle.
    u16 io_area_read(u32 pos);
    /// A byte for the I/O area (the low lane of the word).
    void io_area_write(u32 pos, u8 value);

    // kestrel_irq.cpp

    /// Raises a level unless it is masked.
    void raise_irq(int level);
    /// Raises a level without the mask test.
    void irq_raise(int level);
    /// 0xE00000: 0x10 clears every level, 0x20 the level acknowledged last.
    void irq_control(u8 value);
    /// 0xE00002 read: the mask in the low byte.
    u16 irq_mask_read() const;
    /// 0xE00002 write: the mask, then the sound link's condition.
    void irq_mask_write(u8 value);
    /// Raises level 3 when it is unmasked and a reply waits or the latch has room.
    void sound_irq_check();
    /// 0xE00008, 0xE0000A: a period in units of 2,048 cycles; 0 stops the timer.
    void timer_write(int timer, u16 value);
    /// 0xE0000C, 0xE0000E: whole units left to the next expiry.
    u16 timer_read(int timer);
    /// Counts both timers down by a line's cycles, raising level 0 per expiry.
    void run_timers(int cycles);
    /// 0xC40000 write: a byte for the sound board.
    void sound_latch_write(u8 value);
    /// 0xC40000 read: the waiting reply byte (0 when none), taken.
    u16 sound_reply_read();
    /// 0xC40002 read: bit 0 room in the latch, bit 1 a reply, bit 2 all sent; bit 7 set.
    u16 sound_status() const;
    /// Moves at most one byte each way per line, 5,120 cycles apart.
    void sound_latch_step(int cycles);

    // kestrel_cxu_ports.cpp

    /// The coprocessor windows 0xD00000-0xDDFFFF, in whichever model the board runs.
    u16 cxu_port_read(u32 address);
    void cxu_port_write(u32 address, u16 value, u16 mask);
    /// The windows in the low-level model; reads and completed words run the core first.
    u16 cxu_lle_read(u32 address);
    void cxu_lle_write(u32 address, u16 value, u16 mask);
    /// The windows in the simulation: address register, data window, FIFO port.
    u16 cxu_address_read() const;
    void cxu_address_write(u16 value, u16 mask);
    u16 cxu_ram_read(bool high);
    void cxu_ram_write(bool high, u16 value, u16 mask);
    u16 cxu_fifo_read(bool high);
    void cxu_fifo_write(bool high, u16 value);
    /// Makes the low-level model from a program of at least 8 KiB; false otherwise.
    bool make_cxu_lle(std::span<const u8> image);
    /// Resets the low-level model, when there is one.
    void reset_cxu_lle();
    /// The V60 side of the ports and the simulation's RAM back to zero.
    void cxu_glue_reset();

    // kestrel_frame.cpp

    /// Runs one video frame: 424 lines of the V60 and the devices, the vertical
    /// blank after line 383, then the end-of-frame work and the drawing.
    void run_frame();
    /// The fighter looks' forced inputs of this frame (select screen only).
    void force_inputs();
    /// List-control word 0 with bit 0x40 taken from bit 0x08, unless the board flips (0x04).
    u16 list_control_effective() const;
    /// At a frame's end: word 0 becomes its effective word.
    void list_control_frame();
    /// At a vertical blank: the board flip turns bit 0x40 over on odd frames since reset.
    void list_flip();
    /// Which list to draw (0 or 1); the renderer's current list becomes the selected one.
    u32 list_to_draw();

    // kestrel_reset.cpp

    /// Resets the devices and the processor; memories, inputs, timers and list control stay.
    void reset();
    /// Every memory back to its power-up content, then a reset.
    void power_on();

    // kestrel_options.cpp: the game's own options and coin setting in its EEPROM image.

    /// One of the six options the game keeps in its EEPROM.
    enum class game_assignment : s32 { rounds_cpu, rounds_vs, difficulty, demo_sound, continues, language };
    /// Where an option lives: the word, the field's shift, its range.
    struct assignment_row {
        s32 word;
        s32 shift;
        s32 min;
        s32 max;
    };
    static const std::array<assignment_row, 6> assignment_rows;
    /// The coin setting written for free play.
    static constexpr int free_play = 0x1901;

    /// The coin setting (0..0xFFFF), or -1 when the image holds no game options.
    int coin_setting() const;
    /// Writes the setting's low 16 bits; true when the image changed.
    bool set_coin_setting(int value);
    /// The option clamped to its range, or -1 when the image holds no game options.
    int assignment(game_assignment which) const;
    /// Writes the value clamped to the option's range; true when the image changed.
    bool set_assignment(game_assignment which, int value);
    /// The board's own EEPROM copy in the I/O area's shared bytes (words high byte first).
    std::span<u8> eeprom_copy();

    // kestrel_tweaks.cpp: guarded changes of the main program image and RAM A.

    /// The ring sizes (value / 20 each, 0 for the game's own); true when the guard held.
    bool set_ring_size(int value);
    void set_nuvo_unmasked(bool on);
    /// True when the time-limit byte changed.
    bool set_no_time_limit(bool on);
    /// The PC-mode patches; how many of the two were written.
    int apply_rom_patches();
    void undo_rom_patches();
    /// Keeps the bytes at offset for undo_rom_patches, when they lie in the image.
    void save_rom_bytes(u32 offset, u32 length);
    /// Writes bytes into maincpu at offset (the caller keeps them inside it)
    /// and tells the code hook of the stretch that changed, if any did.
    void rewrite_program(u32 offset, std::span<const u8> bytes);
    /// Writes bytes where the CRC-32 of the old ones matches; false otherwise.
    bool patch_rom_checked(u32 offset, u32 length, u32 crc, std::span<const u8> bytes);
    /// The game has finished booting (RAM B 0x5017F0 is not 0).
    bool boot_flag() const;
    /// A stage scene runs, as the game's word or the last drawn frame says.
    bool stage_shown() const;
    // kestrel_state.cpp

    /// Writes the board's state into `out` (after its bytes when appending),
    /// listing each section's start when a list is given. Between frames only.
    void save_state(std::vector<u8>& out, std::vector<state_section>* sections = nullptr, bool append = false);
    /// Takes a state; false when it was not taken whole, which leaves the board
    /// for the caller to reset or load again.
    bool load_state(const u8* data, std::size_t size);
    /// The value checks of a loaded board; prints the failing check's line.
    bool check_state();
    void write_sections(state_writer& w);
    void read_sections(state_reader& r);
    /// The low-level coprocessor's section.
    void write_cxu_lle(state_writer& w);
    void read_cxu_lle(state_reader& r);

    // kestrel_strand_log.cpp

    /// QK_STRANDLOG: one line per running fighter task found in RAM A.
    void strand_log();

    // kestrel_video.cpp: the board's side of the video renderer.

    /// Makes the 3D memories, pools and view (once, at construction).
    void init_3d();
    /// Draws one picture of the board's video memory into bitmap within rect.
    void screen_update(bitmap_rgb32& bitmap, const rectangle& rect);
    /// Draws the current picture again into the frame bitmap, without running the board.
    void redraw();
    /// Line 383: the table replay of an undrawn frame, then the list flip.
    void list_vblank(bool vblank);
    /// Reallocates the frame bitmap and per-scale buffers for the scale and extra columns.
    void resize_frame();
    /// Render scale 1..12 and the shadow style it brings.
    void set_scale(int s);
    /// Checkerboard shadows at every scale when on.
    void set_arcade_shadows(bool on);
    /// The picture's width / height (clamped to 4:3 .. 8.888889) and the extra columns it brings.
    void set_aspect(float a);
    /// Brings the stale layer pictures up to date, in parallel when two or more are stale.
    void prepare_layers();
    /// Brings one layer picture up to date for this frame and returns it.
    kestrel_video::layer_picture& prepare_layer(int layer, u32 flags);
    /// One pass (0 or 1) of the list to draw.
    void run_display_list(bitmap_rgb32& bitmap, const rectangle& rect, int pass);
    /// Drawing is on while the low 5 bits of list-control word 1 are all set.
    bool lists_enabled() const;
    /// The board memories a list walk reads, for the list given.
    kestrel_video::list_memory list_memory_of(u32 list) const;
    /// QK_TILE_SKIP hides the layer (0..7).
    static bool tile_skipped(int layer);
    /// One tile layer into the picture: straight at 1x, else through its layer picture.
    void draw_tiles(bitmap_rgb32& bitmap, const rectangle& rect, int layer, u32 flags);
    void forget_video_boot_state();
    /// After a state load: the layer pictures and the tile refresh count as never built.
    void forget_layer_pictures();

    // kestrel_parts.cpp: the picture described as parts.

    /// Draws the picture for display time t: 1 when `out` holds its parts and
    /// the frame bitmap only the 3D, 2 when the whole picture went straight
    /// into the frame bitmap, 0 when nothing was drawn. The mode is passed on
    /// to draw_between.
    int draw_parts(double t, gpu_parts* out, bool mode);
    /// The colour the parts behind the 3D give pixel (x, y) while a parts frame is drawn; 0 otherwise.
    u32 parts_pixel(int x, int y) const;
    /// A parts frame's first step: the frame bitmap cleared of the last frame's 3D, the background part.
    void parts_begin(bitmap_rgb32& bitmap);
    /// A parts frame's last step: the drawn spans and the changed rectangles.
    void parts_end(bitmap_rgb32& bitmap);
    /// A back tile layer (6, or 4 from the backdrop picture) as a part.
    void add_layer_part(int layer, const bitmap_rgb32& picture, u64 version, bool stretch, f32 shift_x, f32 shift_y);
    /// Tile layers merged at 1x into layer 4 (back) or 5 (front) of the parts, with its part.
    void add_merged_layers(bool front, std::span<const int> layers);
    /// Smooths the 3D's edges in the frame bitmap (as parts or plain), timed.
    void edge_smooth(bitmap_rgb32& bitmap, bool parts_present);

    // kestrel_sky.cpp: the backdrop art and the screen art.

    /// The stage backdrops' names, in table order (for the host's picture files).
    static std::vector<std::string> sky_names();
    /// Builds the backdrop registry from the main program ROM while it is empty.
    void build_sky_registry();
    /// Hands the host's picture of the named stage backdrop in; false when refused.
    bool set_sky_picture(const std::string& name, std::vector<u32>&& pixels, int width, int height);
    /// The registry entry of the backdrop on screen, or -1.
    int find_sky();
    /// Layer 4's step in backdrop-art mode: the backdrop to draw this frame, if any.
    void lock_sky();
    /// The entry's picture is up to date and its scaled picture ready to draw.
    bool show_sky(int entry);
    /// The scaled picture of the entry is ready; otherwise starts, polls or takes its job.
    bool sky_ready(int entry);
    /// Draws the backdrop shown in place of layer 4; false when its picture couldn't be scaled.
    bool draw_sky(bitmap_rgb32& bitmap, float dx, float dy);
    /// The finished scaling job's picture, for the GPU composition.
    bool sky_picture(kestrel_video::sky_layer& out) const;
    /// The background_filter setting: pictures rendered from tiles enlarged smoothly.
    void set_sky_smooth(bool on);
    /// The screen-art names, in table order (for the host's picture files).
    static std::vector<std::string> screen_art_names();
    /// Hands the host's picture of a screen in; false when refused.
    bool set_screen_art(const std::string& name, std::vector<u32>&& pixels, int width, int height);
    /// The fingerprint of tile map 2 the screen art is found by.
    u32 screen_art_key() const;
    /// Fills the side bands from the side art chosen for this frame.
    void draw_screen_sides(bitmap_rgb32& bitmap);
    /// A frame built as parts: the side bands' picture (kept while the entry
    /// and the gains stay) becomes layer 8, with a part over the whole picture.
    void add_side_parts(const bitmap_rgb32& bitmap);
    /// A frame built as parts: the scaled backdrop of entry e across the
    /// width, from its column x0 and row y0 at frame column and row 0, the
    /// rows shifted by oy; its edge colours above and below it.
    void add_sky_parts(int e, s32 x0, s32 y0, s32 oy);
    /// The QK_LOG_SKY line of a backdrop drawn with layer 4's offsets dx, dy.
    std::string sky_log_line(f32 dx, f32 dy) const;

    // kestrel_gpu3d.cpp: the 3D on the GPU.

    /// Opens a GPU frame: the flushes of the picture go to the submission.
    void gpu3d_begin_frame(bitmap_rgb32& bitmap);
    /// Draws the GPU frame's saved flushes with the CPU rasteriser.
    void redraw_gpu3d_on_cpu(bitmap_rgb32& bitmap);
    /// The end of a GPU frame: its 3D into the bitmap or a target, checked and counted.
    void draw_gpu3d(bitmap_rgb32& bitmap);
    /// Lets the CPU's 3D buffers go once the GPU has taken the 3D over.
    void release_cpu_3d();
    /// The test scene drawn by the CPU and the renderer at the frame's size;
    /// false without a renderer or when the GPU did not draw it.
    bool gpu3d_self_test(int repetitions, double* cpu_ms, double* gpu_ms, u64* count);

    // kestrel_models.cpp

    /// The memory a model word address names: polygon RAM with bit 23, else the polygon ROM.
    kestrel_video::model_memory model_memory_of(u32 b) const;
    /// The cached model-space vertices of the model at a word address of memory.
    const std::vector<f32>& model_points(const kestrel_video::model_memory& memory, u32 address);

    // kestrel_smooth.cpp: smooth motion's captures, their pairing and the snapshot for redraws.

    /// The frame's end while capture drawing is on: the list captured and the
    /// slots moved on; a frame without 3D objects is drawn at once.
    void smooth_capture();
    /// Switches capture drawing; a change empties the slots and forgets the remembered picture.
    void enable_captures(bool on);
    /// The previous capture becomes a copy of the latest and the oldest goes,
    /// so nothing blends from a capture left behind by a gap.
    void smooth_restart();
    /// The published fraction, the frames of the previous and latest capture
    /// (-1 when empty) and, when asked, the scene centre.
    void smooth_status(f32& fraction, s32& previous_frame, s32& latest_frame, std::array<f32, 3>* centre) const;
    /// Keeps the video state of the remembered picture's moment for a redraw.
    void take_snapshot();
    /// Exchanges the video state with the snapshot's.
    void swap_snapshot();
    /// Fills a capture's records and object count from its list.
    static void collect_records(smooth_frame& capture);
    /// Pairs two captures into the blend tables for parameter a (above 1
    /// extrapolates); sets the pairing's cut.
    void pair_objects(const smooth_frame& older, const smooth_frame& newer, f64 a);
    /// The blended matrix of the record at the interpreter's object slot when
    /// the tables hold one for the list drawn. The model word is not used.
    bool smooth_matrix(u32 model_word, std::array<f32, 12>& out);
    /// Hands the interpreter the capture it draws while blending and the blend tables.
    void aim_smooth_draw();
    /// A reset's part: no remembered picture to redraw, no picture ready.
    void forget_smooth_boot_state();

    // kestrel_pose.cpp: pose easing of the fighters' joints (QK_POSE_EASE, looks on).

    /// The players' pose data of a new capture (nothing while the looks are off).
    void pose_data(smooth_frame& capture);
    /// Makes, keeps or clears the players' transitions at a new capture.
    void start_transition(const smooth_frame& previous, const smooth_frame& latest);
    /// Eases the latest capture's poses into the blend tables.
    void ease_poses(const smooth_frame& latest);
    /// The pose switches, each looked up once.
    kestrel_motion::pose_switches pose_switches();

    // kestrel_between.cpp: in-between pictures.

    /// Draws the picture for display time r (frames on the counter's scale)
    /// from the two newest captures blended, into the frame bitmap or the
    /// parts; remember keeps it for a redraw. Always true.
    bool draw_between(double r, bool remember);
    /// The previous capture lies as far from the oldest as the latest from the previous.
    bool captures_evenly_spaced() const;
    /// The picture flags after a drawing at r.
    void set_picture_flags(double r, bool remember);

    // kestrel_free_cam.cpp: the free camera's view of each picture.

    /// Once per picture, before the layers and the list are drawn: finds the
    /// game's camera in the list about to be drawn and sets the free view, the
    /// free focal pair and the backdrop shift when the free eye replaces it.
    void free_cam_update();
    /// Moves and turns the free eye (see kestrel_motion::free_cam_move).
    void free_cam_move(f64 forward, f64 sideways, f64 up, f64 yaw_delta, f64 pitch_delta);
    /// The free camera is on and replaced the game's eye in this picture.
    bool free_cam_active() const { return free_cam.on && video3d.free_cam_applied; }

    // kestrel_scroll.cpp: sub-pixel scrolling of tile map 2.

    /// The exact scroll of tile map 2 an in-between picture is shifted to;
    /// false outside one or without the last frame's sample.
    bool exact_scroll(f64& x, f64& y) const;
    /// After a V60 write of a layer scroll register (0x70A004 or 0x70A00C):
    /// the sub-pixel remainder when the register is what the camera words give.
    void on_scroll_write(u32 address);
    /// The game's camera words in RAM B.
    kestrel_motion::camera_words camera_words() const;
    /// The registers and exact position the camera words give for a selection.
    kestrel_motion::camera_position camera_scroll(bool selection) const;
    /// A sample's registers lie near its camera words (160 pixels while a backdrop picture shows, else 24).
    bool camera_scroll_near(const kestrel_motion::scroll_sample& sample) const;
    /// The frame's scroll sample, kept by its frame number.
    void record_scroll_sample();
    /// An axis's position at the picture's display time, relative to the last frame's sample.
    f64 scroll_at(kestrel_motion::scroll_axis axis) const;
    /// The sub-pixel shift of tile map 2 for an in-between picture, in layer pixels; (0, 0) otherwise.
    void smooth_scroll_offset(f32& dx, f32& dy) const;

    // kestrel_looks.cpp: the fighter looks' operations, which live in
    // kestrel_looks and work on looks_context(); these members forward.

    /// The board's memories and looks state as the looks' operations take them.
    kestrel_looks::context looks_context();
    /// The catalogue of the game's fighters, built on the first call.
    cast_table& cast();
    /// One draw of the looks' random source: 0..n-1, 0 when n is 0.
    u32 looks_random(u32 n);
    /// Seeds the looks' random source (0 counts as 1).
    void set_looks_seed(u32 seed);
    u32 random_record_of(const std::string& fighter);
    u32 random_record_of_any(const std::vector<std::string>& fighters);
    f32 record_lean(u32 record);
    /// The u32 at the offset of a catalogued record's held bytes.
    u32 held_le32(u32 record, u32 offset);
    static const char* record_ziraved_name(u32 record);
    /// A look's name from its fighters' contributions, with the board's QK_SHORT_NAMES.
    std::string look_name(const std::map<std::string, int>& contributions);
    void hold_rom_values();
    void hold_if_booting();
    /// The looks' part of a reset: the tracked run ends.
    void forget_looks_boot_state();
    void apply_preset_look(u32 record, int preset);
    void make_orvek_head(u32 record, u32 head_model);
    int record_preset(u32 record);
    // Look building and look choice.
    /// Builds a look into the record from the random source's current state.
    void build_look(u32 record);
    /// Sets a player's look from its text ("", "*", "#1".."#7" or a named look); false: unchanged.
    bool set_look(int player, const std::string& text);
    /// The named looks (name -> seed), made on first use once the catalogue holds Orvek.
    const std::map<std::string, int>& look_list();
    void named_look(u32 record);
    void set_record_look(u32 record, int mode, int value);
    void reroll_look_extras(u32 record);
    // The looks' tables and code patches in the image, the presets, the
    // reference models and the object tasks.
    void write_model_records();
    void write_slot_tables();
    void update_kind_bytes();
    /// Installs (on) or removes the looks' code patches in the main program
    /// image where the expected bytes stand; true when the image changed.
    bool patch_looks_code(bool on);
    void write_hook_data(u32 record);
    void write_preset_row(int n);
    /// Parameter preset n over the game's values; 0 is the game's own.
    void apply_param_preset(int n);
    bool is_reference_record(u32 model);
    /// The colour code of the reference fighter's skin; -1 for none.
    s32 skin_colour();
    void character_models(int player, std::vector<u32>& out);
    void patch_object_tasks();
    // The players' looks.
    /// The Orvek record that carries the player's look: 0xFD4F99, 0xFD3F6F or 0.
    u32 player_look_record(int player);
    /// Gives Orvek's records the players' looks and rewrites the looks' tables.
    void apply_looks();
    /// Follows the players' records at a frame's end; at_select: the select screen is shown.
    void build_players(bool at_select);
    /// Works out the part entries of the players' models.
    void set_leans();
    // Names on the plates.
    using name_undo = kestrel_looks::name_undo;
    /// Writes the looks' names (no given names: straight into tile RAM), or
    /// the given names with an undo list that the picture's end walks back.
    void write_ziraved_names(const std::array<std::string, 2>* given, std::vector<name_undo>* undo);
    void copy_name_glyphs(std::vector<name_undo>& undo);
    /// Keeps a name beside each ranking entry and draws them on the ranking screen.
    void track_ranking_names();
    /// The select screen's tiles for players with a look or a parameter preset.
    void patch_hud_tiles();

    // Switching.
    /// Switches the feature and its two sub-switches; off without the code
    /// patches, the looks' area of the image is cleared.
    void set_looks_enabled(bool on, bool mix, bool opponents);
    /// Forgets the looks' state but the named looks, the catalogue, the random state and the switches.
    void looks_clear();

    // The end-of-frame step and the object builder's questions.
    /// The looks' step at a frame's end (while the looks are on).
    void looks_frame();
    /// The character select screen's marker stands in tile RAM.
    bool select_screen_shown();
    void pick_character();
    bool record_in_use(u32 record);
    /// Opponents' looks when the select screen goes away.
    void rebuild_opponent_looks();
    /// The player (0, 1) whose look holds the model drawn at `at`; -1 neither.
    int record_owner(u32 model, const std::array<f32, 3>& at);
    bool build_timing(u32 model, const std::array<f32, 3>& at, kestrel_looks::build_progress& out);
    /// The object builder's view of the looks, filled at the start of a frame's list.
    void fill_looks_hooks();

    // kestrel_cheats.cpp

    /// Rewrites the running fight's energies and clock in RAM: `infinite_energy`
    /// bit 0 the first player, bit 1 the second. Called before each frame.
    void apply_cheats(int infinite_energy, bool one_hit_ko, bool no_time_limit);

    // kestrel_ranking.cpp

    /// One line per named ranking entry: its 10 bytes in hex, a space, the name.
    std::string ranking_names_text() const;
    /// Replaces every name from the text and retakes the table's snapshot.
    void load_ranking_names(std::string_view text);

    // kestrel_tile_patch.cpp

    /// Installs a 56 x 64 picture of 0xRRGGBB colours over the select screen's
    /// graphic, or removes the patch when given null. False for more than 15 colours.
    bool set_tile_patch(const u32* pixels);
    /// The end-of-frame step: finds the graphic and keeps the patch over it.
    void apply_tile_patch();

    // kestrel_names.cpp

    /// The players' plate names (each cut to a player name's 10 characters); flags and second texts may be absent.
    void set_player_names(const std::array<std::string, 2>& names, const std::array<bool, 2>* flags = nullptr,
                          const std::array<std::string, 2>* texts = nullptr);
    /// The end of an online match: no names, no flags, plates searched again.
    void clear_player_names();

    // ---- Members. Destruction runs from the bottom up: the coprocessor, the
    // devices and the memories go before the ROM images they read.

    std::vector<u8> rom_top_copy;                ///< maincpu 0xF80000-0xFFFFFF as built
    std::function<void(u8)> sound_command_hook;  ///< takes main-to-sound bytes while there is no sound board
    std::function<void(int)> run_hook;           ///< runs a line's cycles in place of the interpreter
    /// Told of maincpu bytes [from, to) that changed while the game runs, so
    /// that native code made from them can follow.
    std::function<void(u32 from, u32 to)> code_hook;
    std::vector<s16> audio_out;                  ///< interleaved stereo samples; the host drains it

    // ROM images, moved in from the regions and kept for the board's life.
    std::vector<u8> maincpu;
    std::vector<u8> copro_tables;
    std::vector<u8> polygons;
    std::vector<u8> sndcpu;
    std::vector<u8> pcm1;
    std::vector<u8> pcm2;
    std::vector<u8> cxu_program;
    std::vector<u8> ioboard;

    v60_cpu cpu{*this};  ///< never moves: native code addresses its registers
    tile_layers tiles;   ///< tile RAM 0x700000, char RAM 0x780000

    std::vector<u8> ram_a = std::vector<u8>(ram_a_size, 0xFF);  ///< work RAM, 0x400000
    std::vector<u8> ram_b = std::vector<u8>(ram_b_size, 0x00);  ///< 0x500000
    std::array<std::vector<u16>, 2> lists{std::vector<u16>(list_words, 0), std::vector<u16>(list_words, 0)};
    std::vector<u16> palette_ram = std::vector<u16>(palette_words, 0);      ///< 0x900000
    std::vector<u16> colour_table = std::vector<u16>(colour_table_words, 0); ///< 0x910000
    std::vector<u32> palette_rgb = std::vector<u32>(palette_words, 0);      ///< 0x00RRGGBB per palette word
    std::vector<u8> io_shared = std::vector<u8>(io_shared_size, 0);        ///< 0xC00000, one byte per word

    std::array<u8, 4> input_ports{0xFF, 0xFF, 0xFF, 0x00};  ///< system, player 1, player 2 (active low), output byte
    u64 frame_counter = 0;
    s64 boot_frame = 0;
    std::array<s64, 2> list_written{-1, -1};  ///< frame of the last V60 write into each list; -1 none
    std::array<u16, 2> list_control{};        ///< 0x680000, 0x680002
    u32 rom_bank = rom_bank_base;             ///< maincpu offset of the window at 0x100000
    u64 rom_identity = 0;
    bitmap_rgb32 frame_bitmap;
    bool draw_enabled = true;

    u8 irq_pending = 0x00;
    u8 irq_mask = 0xFF;  ///< bit n set: level n masked
    s32 irq_level = 0;   ///< level last handed to the V60
    u16 latch_e00006 = 0;
    std::array<u16, 2> timer_period{};
    std::array<u16, 2> timer_readback{};
    std::array<s64, 2> timer_count{};  ///< V60 cycles to the next expiry
    s32 sound_out = -1;                ///< main-to-sound byte in flight
    s32 sound_next = -1;               ///< main-to-sound byte waiting behind it
    s32 sound_reply = -1;              ///< sound-to-main byte waiting for the V60
    s32 sound_out_delay = 0;
    s32 sound_reply_delay = 0;
    u8 standin_command = 0;
    s64 standin_busy = 0;

    u16 cxu_address = 0;  ///< bit 15 turns on auto-increment
    u32 cxu_data_latch = 0;
    u32 cxu_last_read = 0;
    u32 cxu_fifo_latch = 0;

    /// Unpatched bytes of the ROM image, written back by undo_rom_patches.
    struct saved_rom_range {
        u32 offset = 0;
        std::vector<u8> bytes;
    };
    std::vector<saved_rom_range> saved_rom_bytes;

    // Switches and state of the features the frame runner and the resets serve.
    bool nuvo_unmasked = false;       ///< each frame sets bit 0 of 0x40E009
    bool stage_drawn = false;         ///< the last drawn frame showed a stage scene
    bool clock_held = false;          ///< the fight clock is held at 900
    tile_patch_state tile_patch;      ///< the select-screen tile patch
    static constexpr u32 ranking_entries = 18;
    std::array<std::string, ranking_entries> ranking_names;  ///< a look's name per ranking entry, or empty
    ranking_table_copy ranking_snapshot;
    u64 ranking_revision = 0;         ///< goes up when the game gives a ranking entry a new name
    s32 boss_colour = 1;              ///< the boss fighter's colour (the host's vexel_colour)
    u32 current_list = 0;             ///< the renderer's display list: the selected one

    // Video renderer.
    kestrel_video::display_state video3d;   ///< 3D state, tables, pools, rasteriser
    kestrel_video::frame_draw_state video;  ///< what the frame drawing keeps between pictures
    kestrel_video::layer_set layers;        ///< the tile layers drawn at 1x for enlarging
    kestrel_video::backdrop_art sky;        ///< the stage backdrops, the lock and the scaled picture
    std::vector<kestrel_video::screen_art> screen_arts;  ///< the host's pictures of 4:3 screens
    kestrel_video::side_picture side_bands;  ///< the side bands of a frame built as parts (layer 8)
    kestrel_video::gpu3d_drawing gpu3d_state;  ///< the renderer (the host's), checks and statistics
    bool gpu3d_on = false;      ///< the host lets the renderer draw the 3D
    bool gpu3d_chosen = false;  ///< the player named the GPU: the checks' wider limits
    bool gpu_edges = false;     ///< the host's compositor smooths the 3D's edges itself

    // Picture parts.
    gpu_parts* parts = nullptr;       ///< the record a frame fills; null while frames are drawn straight
    gpu_parts* last_parts = nullptr;  ///< the record of the last frame drawn as parts; null after a plain one
    gpu_parts own_parts;              ///< filled by the capture while parts_flag is set
    bool parts_flag = false;          ///< set by the host for a pass: captured frames fill own_parts
    kestrel_video::parts_frame_state parts_frame;   ///< row spans, the next frame's reset, this frame's redo
    kestrel_video::parts_layer_caches part_layers;  ///< the parts' layer pictures and their counters
    kestrel_video::edge_smooth_state smoothing;     ///< edge smoothing's change lists
    bool redraw_needed = false;  ///< the frame bitmap does not hold the whole picture: redraw before showing it

    // Smooth motion (kestrel_smooth.cpp).
    smooth_frame smooth_latest;           ///< the three capture slots, newest first
    smooth_frame smooth_previous;
    smooth_frame smooth_oldest;
    bool capture_drawing = false;         ///< frames are captured at their end instead of drawn
    bool whole_frames_only = false;       ///< no in-between fractions (the player's smooth motion off)
    bool remembered = false;              ///< the host asked to keep the last in-between picture
    f64 remembered_time = 0;              ///< its display time
    u64 remembered_counter = 0;           ///< the frame counter when it was drawn
    kestrel_motion::video_snapshot snapshot;
    s32 drawn_objects = 0;                ///< the frame's object count, for the host
    kestrel_motion::pair_state pairing;   ///< the blend tables, cut and fit of the last pairing
    f64 picture_time = 0;                 ///< the display time less 2, for the layer scroll
    f32 published_fraction = 0;           ///< the fraction the host reads
    std::array<f32, 3> scene_centre{};    ///< mean translation of the object records drawn
    s32 cut_frame = -1;                   ///< the latest capture's frame at the last cut or snap
    s32 bridged_frame = -1;               ///< a stall capture bridged by extrapolation
    std::array<kestrel_motion::pose_transition, 2> pose_transitions;  ///< per player
    env_switch pose_ease{"QK_POSE_EASE"};   ///< at capture time; the drawing looks it up at every call
    env_switch head_pinned{"QK_HEAD_PINNED"};
    env_switch head_on_torso{"QK_HEAD_ON_TORSO"};
    env_switch pose_log{"QK_POSELOG"};
    env_switch no_pose{"QK_NOPOSE"};
    env_switch joint_log{"QK_JOINTLOG"};
    bool picture_ready = false;           ///< picture flags for the host
    bool parts_ready = false;
    kestrel_motion::scroll_ring scroll_ring{};  ///< the scroll sample of each of the last 16 frames
    /// What the last layer scroll register writes left (kestrel_scroll.cpp).
    struct scroll_writes_state {
        f32 x_remainder = 0;       ///< the exact position less the whole-pixel register
        f32 y_remainder = 0;
        bool x_matched = false;    ///< the register was what the camera words give
        bool y_matched = false;
        bool selection = false;    ///< the camera selection bit at the last write
        u64 write_frame = ~u64{0}; ///< the frame counter at the last write
    } scroll;
    bool scroll_from_camera = false;  ///< this picture's layer scroll follows the camera words

    // The free camera (kestrel_free_cam.cpp); its view, transform and focal pairs are in video3d.
    kestrel_motion::free_cam_state free_cam;
    /// Steers the free eye in every picture that measured the game's camera; empty unless a test path is loaded.
    std::function<void(free_cam_pose&, const free_cam_scene&)> free_cam_hook;

    // Players' names on the fighters' plates, under names_mutex but the
    // mark positions, which the host reads with atomic loads.
    std::array<std::string, 2> plate_names;  ///< empty: nothing to write for that player
    std::array<bool, 2> plate_flags{};       ///< a mark beside the name: two blank columns the host draws into
    std::array<std::string, 2> plate_texts;  ///< the online HUD's second text (streaks); not drawn on the plates
    std::array<kestrel_looks::plate_mark, 2> plate_pos;  ///< each mark's picture position at scale 1; x -1 none
    bool plate_banner = false;               ///< the given names also go over the banner rows
    std::mutex names_mutex;

    std::unique_ptr<ksaudio> sound;
    std::unique_ptr<io_board> io;
    std::unique_ptr<io_board> io_parked;
    std::unique_ptr<cxu_lle> lle;

    /// The coprocessor simulation: cxu.in and cxu.out are its FIFOs, cxu.push_pc
    /// the V60 PC of the last completed word, cxu.ram its RAM.
    cxu_sim cxu;

private:
    // kestrel_map.cpp
    u16 rom_word(u32 offset) const;
    void tile_ram_write(u32 address, u16 value, u16 mask);
    void char_ram_write(u32 offset, u16 value, u16 mask);
    void e00000_write(u32 address, u16 value, u16 mask);
    u16 e00000_read(u32 address);
    void trace_write(u32 address, u16 value, u16 mask);

    // kestrel_tile_patch.cpp
    void tile_patch_apply_at(u32 index);
    void tile_patch_refresh();
    void tile_patch_restore();

    // kestrel_io_area.cpp
    u8 standin_read(u32 pos) const;
    void standin_write(u32 pos, u8 value);

    // QK_WATCHW bounds, read at the first write; no trace while lo > hi.
    bool m_watch_read = false;
    u32 m_watch_lo = 1;
    u32 m_watch_hi = 0;
    // Each looked up at its first use: a sound-link delivery, a frame's end, a
    // list choice.
    env_switch m_sound_log{"QK_SNDLOG"};
    env_switch m_strand_log{"QK_STRANDLOG"};
    env_switch m_list_as_selected{"QK_LIST_AS_SELECTED"};

    /// The looks' ROM writes, through rewrite_program.
    class looks_writer final : public kestrel_looks::rom_writer {
    public:
        explicit looks_writer(kestrel& board) : m_board(board) {}
        void write(u32 address, std::span<const u8> bytes) override;
        void hold_notices(bool held) override { m_held = held; }

    private:
        kestrel& m_board;
        bool m_held = false;
    };
    looks_writer m_looks_writer{*this};
    /// The tile chip's memories and marks as the plate names write them.
    kestrel_looks::text_layer names_layer();
    /// The words the picture's names replaced, put back after drawing.
    std::vector<name_undo> m_name_undo;
    /// An emulated frame ran that the looks' drawing has not counted yet.
    bool m_looks_frame_uncounted = false;
};
