// The ROM search's window system on SDL, as far as it goes under a virtual
// display without a desktop portal: the file picker reports that it can't
// open, which is the finder's "no file picker here" path.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/romset/rom_finder.h"
#include "host/startup/rom_set.h"

TEST(RomSetOnSdl, ThePickerAnswersEvenWithoutADesktop) {
    if (!SDL_Init(SDL_INIT_VIDEO)) FAIL() << "no video here (run under xvfb-run): " << SDL_GetError();
    std::unique_ptr<rom_finder_ui> ui = make_sdl_finder_ui();
    picker_state state;
    ui->open_picker("Arcade ROM sets (zip)", state);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    rom_finder_event ev;
    while (!state.done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
        while (ui->poll_event(ev)) {
        }
        ui->delay_ms(10);
    }
    ASSERT_TRUE(state.done.load(std::memory_order_acquire)) << "the picker never answered";
    // No portal and no helper program: an error, never a choice.
    EXPECT_TRUE(state.failed.load() || state.files.empty());
    EXPECT_EQ(ui->text(rom_text::zip_filter, {}), "Arcade ROM sets (zip)");
    EXPECT_EQ(ui->text(rom_text::copied_into, {{"folder", "/x"}}), "It's copied into /x, so you only do this once.");
    // No SDL_Quit: the libraries the picker loaded stay until the process
    // ends, so the sanitizers can tell their memory from ours.
}
