#pragma once
// The I/O board's Z80 test programs (z80/*.asm), assembled into the build folder.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/common/types.h"

/// The assembled program z80/NAME.asm.
inline std::vector<u8> z80_program(const std::string& name) {
    const std::string path = std::string(QK_Z80_TEST_DIR) + "/" + name + ".bin";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
