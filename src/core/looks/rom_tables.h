#pragma once
// The looks' tables in the ROM image, which the game reads once the looks'
// code patches are in: the looks' copy of the character pointer table, rows
// 8 and 9 of the model list table with their model lists, the slot byte of
// every catalogued record with the four slot tables, and the per-frame kind
// bytes. Every step is skipped when the image is too short for it.

#include <optional>
#include <span>
#include <vector>

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

inline constexpr u32 pointer_table = 0xFDA917;    ///< the game's character pointer table: {u8 character, u32}
inline constexpr u32 pointer_rows_max = 14;        ///< its terminator stands at one of the first 15 rows
inline constexpr u32 model_list_table = 0xFD2B33;  ///< 14 rows {u8 key, u32 list}, then 0xFF
inline constexpr u32 moves_list = 0xFF5F6F;        ///< 10 moves-table pointers
inline constexpr u32 kind_values = 0xFD04F8;       ///< 21 entries of 4 bytes by kind byte
inline constexpr u32 kind_value_byte = 0xFD0524;   ///< entry 11's first byte
/// The game's row of the own head's looks.
inline constexpr u32 own_head_row = 0xFDAC50;
inline constexpr u32 looks_table = 0xF80800;       ///< the looks' copy of the pointer table
inline constexpr u32 slot_kind_table = 0xF80A00;
inline constexpr u32 slot_moves_table = 0xF80B00;
inline constexpr u32 slot_row_table = 0xF80C00;
inline constexpr u32 slot_special_tables = 0xF90000;  ///< six tables of 256 bytes
inline constexpr u32 preset_pointer_field = 0x56;  ///< u32: a preset copy sets slot bit 1 when it is not 0
/// A model list is scanned over this many bytes from its row's pointer at most,
/// so it holds at most model_list_most models (one at each byte but the last three).
inline constexpr u32 model_list_span = 0x200;
inline constexpr u32 model_list_most = model_list_span - 3;

/// The pointer of the first whole row with the key in a saved pointer table
/// (rows end at the first key 0xFF or the last whole 5 bytes).
std::optional<u32> saved_row(std::span<const u8> table, u8 key);

/// Appends the model address of each model record pointer (0x2Dxxxx) found
/// at any byte address from `from` to `to` - 4 whose record lies in the image.
void scan_model_records(const context& c, u64 from, u64 to, std::vector<u32>& out);

/// The slot byte a catalogued record is to carry.
u8 look_record_flags(const context& c, u32 record, std::span<const u8> held);

/// The looks' table at 0xF80800, then the model list rows.
void write_model_records(context& c);
/// Rows 8 and 9 of the model list table, and `model_lists`.
void write_model_list_rows(context& c);
/// The slot bytes of the catalogued records and the slot tables.
void write_slot_tables(context& c);
/// The kind bytes of records with a look and the kind value byte, at each frame's end.
void update_kind_bytes(context& c);

} // namespace kestrel_looks
