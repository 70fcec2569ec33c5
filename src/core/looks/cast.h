#pragma once
// The catalogue of the game's fighters: their character records with a held
// copy of each as the game has it, grouped by fighter, with the records that
// have a head record, the moves tables, the runs of used move slots, a
// catalogue slot per record and a lean per move id. Built once per board from
// the game's own bytes, and the two random picks the look builder draws with.

#include <array>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// A character record's two pointers to model lists inside itself, and the words of each list.
inline constexpr std::array<u32, 2> list_pointers{0x5E, 0x62};
inline constexpr u32 list_words = 32;
/// A head record's model words.
inline constexpr u32 head_words = 121;
/// The kind table's entry the row tables fall back on.
inline constexpr u32 fallback_kind = 9;
/// Orvek's records, the second first.
inline constexpr std::array<u32, 2> orvek_records{orvek_second, orvek_first};

/// One row of the built-in record -> fighter name table.
struct record_name {
    u32 record;
    const char* name;
};
/// The game's 26 named records, searched in this order.
extern const std::array<record_name, 26> ziraved_record_names;
/// The twelve part words of a record, in the order the part log prints them.
extern const std::array<u32, 12> record_part_offsets;

/// The fighter name of a record, "???" when the table lacks it.
const char* record_ziraved_name(u32 record);

/// The catalogue, built on the first call from the game's own bytes (the
/// board's copy of the image's top wherever it holds them); never fails.
cast_table& cast(context& c);

/// The u32 at the offset of a held record's bytes; 0 (behind a debug
/// assertion) for a record that is not held or an offset past its bytes.
u32 held_le32(const cast_table& t, u32 record, u32 offset);
/// The same word, 0 without complaint for record 0 or any record the catalogue
/// does not hold (a pick without records), so no such record is ever read as held.
u32 held_word(const cast_table& t, u32 record, u32 offset);

/// A random record of the fighter: one draw over its records. A fighter
/// without records draws once with 0 and gives 0, which is never a record.
u32 random_record_of(context& c, const std::string& fighter);
/// A random fighter of the list (one draw), then a random record of it (a second).
/// An empty list draws once with 0 and gives 0.
u32 random_record_of_any(context& c, const std::vector<std::string>& fighters);

/// A record's stance lean in degrees: QK_LEAN's entry for it, else the
/// game's own (-6 Ilsam, -8 Suv, -10 Talvin, 0 the others).
f32 record_lean(looks_state& s, u32 record);
/// QK_LEAN's entries, in order: "record[:lean]" in hexadecimal and decimal,
/// separated by commas; anything else after an entry ends the list.
std::vector<std::pair<u32, f32>> parse_leans(const char* text);

/// The polygons of a model record's model in the polygon ROM (at most 4096),
/// -1 when the word is no model record or its 12 bytes lie outside the image.
int model_polygon_count(const context& c, u32 model_record);
/// The polygons of the model at a model address (a polygon ROM word index), at most 4096.
int model_polygons(const context& c, u32 model);

} // namespace kestrel_looks
