#pragma once
// Stand-in for the fighter looks' own state that the board's save state
// carries, until the looks land: the members by their place in the stream,
// with the widths and encodings it fixes. The looks replace this record with
// theirs and keep the order.

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/common/types.h"

// TODO: fighter looks: their members under their own names.
struct looks_record {
    u32 random = 0;                     ///< the word the looks' random steps
    std::array<s32, 2> look_number{};   ///< per player, beside kestrel::look_mode
    bool flag1 = false;
    bool flag3 = false;
    bool flag4 = false;
    std::array<u8, 8> value1{};
    std::array<u8, 8> value2{};
    std::array<u8, 8> value3{};
    std::array<u32, 2> value4{};        ///< per player, for the looks' hook data
    u16 value5 = 0;
    u32 value7 = 0;
    s32 preset_row = -1;                ///< the preset row last written into the image; -1 none
    bool flag5 = false;
    u32 value9 = 0;
    f32 value10 = 0;
    bool flag6 = false;
    std::map<u32, std::string> text_map1;
    std::map<u32, std::string> text_map2;
    std::map<u32, u32> map4;
    std::map<u32, u32> map5;
    std::map<u32, u32> map6;
    std::map<u32, u32> map7;
    std::map<u32, u8> map8;
    std::map<u32, std::array<u8, 6>> map9;
    std::map<u32, std::pair<u32, u32>> map10;
    std::map<u32, u32> map11;
    std::map<u32, std::vector<u32>> list_map12;
    std::set<u32> set13;
    std::vector<u8> bytes14;
    std::map<u32, std::vector<u32>> list_map15;
};
