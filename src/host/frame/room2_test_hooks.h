#pragma once
// The rooms' test hooks of the frame loop: a bot that plays a room's matches
// without a person (QK1_ROOM2_FIGHT and its companions) and the shots taken
// after each character select (QK1_ROOM2_SELECT_SHOT). Each switch is read
// once, at the first call that needs it.

#include <string>

#include "core/common/types.h"

class Online;

class room2_test_hooks {
public:
    /// The input word of one online frame, as the bot changes it; ms counts
    /// from the program's start.
    u16 bot_word(u16 word, Online& online, u64 ms);
    /// A shot's name when one falls due (s seconds after a select ended), else empty.
    std::string select_shot(const Online& online, u64 ms);

private:
    void read_switches();
    u16 random_word();

    bool m_read = false;
    s64 m_away_after = -1;  ///< ms; -1 never away
    bool m_fight = false;
    bool m_win = false;
    bool m_winner_idle = false;
    bool m_spam = false;
    u64 m_rematch_after = 0;  ///< ms
    u64 m_x = 0;              ///< the xorshift state
    u16 m_held = 0;           ///< the random word held
    int m_held_frames = 0;
    u64 m_start_count = 0;
    u64 m_spam_count = 0;
    s64 m_three_since = -1;   ///< when the rematch press first became this player's; -1 not now

    bool m_shot_read = false;
    u64 m_shot_after = 0;     ///< ms; 0 off
    s32 m_selects = 0;        ///< the select count last seen
    s64 m_shot_due = -1;
    std::string m_shot_name;
};
