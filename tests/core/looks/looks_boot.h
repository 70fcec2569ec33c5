#pragma once
// The synthetic boot program on the looks fixture's images: a board whose
// program runs while the looks read and write the fixture's tables. The
// program's pieces claim their bytes like any table, so none lies under a
// table or a code site. The image is as long as the ROM folder's loader pads
// it to (a board refuses states whose banked ROM passes a shorter image).

#include "core/board/boot_program.h"
#include "rom_tables_fixture.h"

namespace looks_fixture {

/// The program's looks variant, its blocks setting up a fight on Orvek's
/// records as the game would: each player's current record and character
/// number, and their flag bytes (taking part).
inline boot_program::extras looks_variant() {
    boot_program::extras more;
    more.looks = true;
    const auto player = [&](u32 p, u32 record, u8 character) {
        std::vector<u8> current(8, 0);
        store_le32(current.data(), record);
        current[4] = character;
        more.blocks.push_back({boot_program::player_record + 0x1800 * p, current});
        more.blocks.push_back({0x407480 + 0x80 * p, {0, 0, 0, 0x08}});
    };
    player(0, kestrel_looks::orvek_second, 11);
    player(1, kestrel_looks::orvek_first, 22);
    return more;
}

inline table_set boot_tables(const boot_program::extras& more = {}, const options& o = game_order(options{})) {
    table_set f = build_tables(o);
    for (const v60asm::program& p : boot_program::build(more).pieces) f.b.img.place(p.origin, p.bytes, "the boot program");
    return f;
}

} // namespace looks_fixture
