#pragma once
// Where the board meets its I/O board: making one from the program image.

#include <memory>
#include <span>

#include "core/common/types.h"

#if __has_include("core/board/io_board.h")
#include "core/board/io_board.h"

/// An I/O board running the image, sharing the board's I/O area.
inline std::unique_ptr<io_board> make_io_board(std::span<const u8> image, u8* shared) {
    return std::make_unique<io_board>(image, shared);
}
#else
// TODO: I/O board: until the Z80 board exists the substitute always answers.
class io_board {
public:
    void reset() {}
    void run(double microseconds) { static_cast<void>(microseconds); }
    u8 input[3] = {0xFF, 0xFF, 0xFF};
    u8 output = 0;
};

inline std::unique_ptr<io_board> make_io_board(std::span<const u8> image, u8* shared) {
    static_cast<void>(image);
    static_cast<void>(shared);
    return nullptr;
}
#endif
