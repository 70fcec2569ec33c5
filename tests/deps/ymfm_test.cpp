// ymfm's YM3438, built from third_party/, sounds after a key-on.
#include <gtest/gtest.h>

#include <ymfm_opn.h>

#include <algorithm>
#include <cstdlib>

TEST(Deps, Ym3438SoundsAfterAKeyOn) {
    ymfm::ymfm_interface intf;
    ymfm::ym3438 chip(intf);
    chip.reset();
    const auto write = [&](uint8_t reg, uint8_t value) {
        chip.write(0, reg);
        chip.write(1, value);
    };
    ymfm::ym3438::output_data out;
    const auto loudest = [&](int samples) {
        int32_t peak = 0;
        for (int i = 0; i < samples; ++i) {
            chip.generate(&out);
            peak = std::max({peak, std::abs(out.data[0]), std::abs(out.data[1])});
        }
        return peak;
    };

    // Channel 1: all four operators straight to the output, fast attack, no decay.
    write(0xB0, 0x07);
    write(0xB4, 0xC0); // both speakers
    for (uint8_t op : {0x00, 0x04, 0x08, 0x0C}) {
        write(0x30 + op, 0x01); // multiple 1
        write(0x40 + op, 0x00); // full level
        write(0x50 + op, 0x1F); // attack rate 31
        write(0x80 + op, 0x0F);
    }
    write(0xA4, 0x22); // block 4 ...
    write(0xA0, 0x69); // ... about 440 Hz
    EXPECT_EQ(loudest(200), 0) << "silent before the key-on";
    write(0x28, 0xF0); // key-on, all operators of channel 1
    EXPECT_GT(loudest(2000), 1000);
}
