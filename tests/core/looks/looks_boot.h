#pragma once
// The synthetic boot program on the looks fixture's images: a board whose
// program runs while the looks read and write the fixture's tables. The
// program's pieces claim their bytes like any table, so none lies under a
// table or a code site. The image is as long as the ROM folder's loader pads
// it to (a board refuses states whose banked ROM passes a shorter image).

#include "core/board/boot_program.h"
#include "rom_tables_fixture.h"

namespace looks_fixture {

inline table_set boot_tables(const boot_program::extras& more = {}, const options& o = game_order(options{})) {
    table_set f = build_tables(o);
    for (const v60asm::program& p : boot_program::build(more).pieces) f.b.img.place(p.origin, p.bytes, "the boot program");
    return f;
}

} // namespace looks_fixture
