#pragma once
// QK_TEST_RAM_LOG: every 30th frame, the frame's number, the hash of RAM B,
// its byte 0x1138 and the hash of a save state, for the runs that compare
// two machines or two runs frame by frame.

#include <cstdio>
#include <memory>
#include <vector>

#include "core/common/types.h"

class kestrel;

class ram_log {
public:
    // ram_log.cpp

    /// After a frame: the file opened at the first call (a file that can't be
    /// opened leaves the log off for the run), then the line when the frame is due.
    void write(kestrel& board, u64 frames_done);
    /// The log is written.
    bool on() const { return m_file != nullptr; }

private:
    struct close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    bool m_tried = false;
    std::unique_ptr<std::FILE, close> m_file;
    std::vector<u8> m_state;  ///< the save state's buffer, kept for the run
};
