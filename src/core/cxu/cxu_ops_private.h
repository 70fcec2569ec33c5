/*
 * Declares the call handlers under one signature, the simulation plus a read-only view of the
 * table bytes, together with the helpers that move words for them. Arguments leave sim.in in the
 * order the V60 queued them, results join sim.out, and whatever must outlast a call stays in
 * cxu_sim. Float results go through push_float, which folds NaNs, while integers and table words
 * go out unchanged through push_raw.
 */
#pragma once
// Shared by the simulation's operations: argument and result words, angle
// words, and the operations the call table points at.

#include <bit>
#include <span>

#include "core/common/types.h"
#include "core/cxu/cxu_sim.h"

namespace cxu_ops {

using tables_t = std::span<const u8>;

/// Every NaN leaves the coprocessor as this one pattern.
constexpr u32 nan_word = 0xFFC00000;

// Every use changes the queue, so the order of calls is the order of the arguments. Two pops
// inside one expression could swap; ground_lookup reads x and z in separate initialisers, which
// run left to right.
inline u32 arg(cxu_sim& sim) { return sim.in.pop(); }
// Reinterprets the bits and converts nothing: the word 0x3F800000 becomes 1.0.
inline f32 farg(cxu_sim& sim) { return std::bit_cast<f32>(sim.in.pop()); }
// Takes unused arguments off the queue so that the next word read is not one of them; n of 0 or
// less pops nothing.
inline void drop_args(cxu_sim& sim, int n) {
    for (int i = 0; i < n; ++i) sim.in.pop();
}

inline u32 float_word(f32 v) {
    const u32 bits = std::bit_cast<u32>(v);
    // Without the sign bit, infinity is exactly 0x7F800000 and only a NaN is larger. So 0xFF800000
    // passes unchanged, 0x7FC00000 becomes nan_word, and negative zero keeps its sign.
    return (bits & 0x7FFFFFFF) > 0x7F800000 ? nan_word : bits;
}
inline void push_raw(cxu_sim& sim, u32 word) { sim.out.push(word); }
inline void push_float(cxu_sim& sim, f32 v) { sim.out.push(float_word(v)); }

// cxu_angle.cpp

struct sin_cos {
    f32 s;
    f32 c;
};
/// Sine and cosine of an angle word (low 16 bits, 65536 to the turn); the four
/// quadrant angles are exact, the rest come from double precision.
sin_cos angle_sin_cos(u32 word);
/// The angle word of the vector (x, y), sign-extended from 16 bits.
u32 vector_angle(f32 x, f32 y);

// cxu_matrix_ops.cpp

void push_matrix(cxu_sim&, tables_t);        // 5
void pop_matrix(cxu_sim&, tables_t);         // 6
void set_matrix(cxu_sim&, tables_t);         // 7
void clear_stack(cxu_sim&, tables_t);        // 8
void multiply_matrix(cxu_sim&, tables_t);    // 9
void identity(cxu_sim&, tables_t);           // 16
void read_matrix(cxu_sim&, tables_t);        // 17
void translate(cxu_sim&, tables_t);          // 18
void scale(cxu_sim&, tables_t);              // 19
void rotate_x(cxu_sim&, tables_t);           // 20
void rotate_y(cxu_sim&, tables_t);           // 21
void rotate_z(cxu_sim&, tables_t);           // 22
void transform_point(cxu_sim&, tables_t);    // 26
void store_slot(cxu_sim&, tables_t);         // 74
void load_slot(cxu_sim&, tables_t);          // 75
void slot_product(cxu_sim&, tables_t);       // 77
void read_slot(cxu_sim&, tables_t);          // 78
void identity_rows(cxu_sim&, tables_t);      // 79
void read_translation(cxu_sim&, tables_t);   // 82
void store_slots(cxu_sim&, tables_t);        // 84
void load_slots(cxu_sim&, tables_t);         // 85
void pointer_8000(cxu_sim&, tables_t);       // 86
void box_test(cxu_sim&, tables_t);           // 87
void flat_slot_products(cxu_sim&, tables_t); // 95
void matrix_from_ram(cxu_sim&, tables_t);    // 96
void translate_from_ram(cxu_sim&, tables_t); // 97
void set_box(cxu_sim&, tables_t);            // 101
void translate_echo(cxu_sim&, tables_t);     // 102
void pointer_7fff(cxu_sim&, tables_t);       // 103

// cxu_math_ops.cpp

void add(cxu_sim&, tables_t);              // 0
void subtract(cxu_sim&, tables_t);         // 1
void multiply(cxu_sim&, tables_t);         // 2
void divide(cxu_sim&, tables_t);           // 3
void angle_of(cxu_sim&, tables_t);         // 10
void set_sphere(cxu_sim&, tables_t);       // 14
void angle_between(cxu_sim&, tables_t);    // 15
void sine(cxu_sim&, tables_t);             // 27
void cosine(cxu_sim&, tables_t);           // 28
void times_sine(cxu_sim&, tables_t);       // 29
void times_cosine(cxu_sim&, tables_t);     // 30
void distance_3d(cxu_sim&, tables_t);      // 31
void acc_set(cxu_sim&, tables_t);          // 36
void acc_read(cxu_sim&, tables_t);         // 37
void acc_add(cxu_sim&, tables_t);          // 38
void acc_subtract(cxu_sim&, tables_t);     // 39
void acc_multiply(cxu_sim&, tables_t);     // 40
void acc_divide(cxu_sim&, tables_t);       // 41
void six_zeros(cxu_sim&, tables_t);        // 42
void four_zeros(cxu_sim&, tables_t);       // 43
void square_root(cxu_sim&, tables_t);      // 45
void sphere_distance(cxu_sim&, tables_t);  // 46
void keep_words(cxu_sim&, tables_t);       // 49
void minus_one(cxu_sim&, tables_t);        // 50
void set_circle(cxu_sim&, tables_t);       // 64
void circle_distance(cxu_sim&, tables_t);  // 65
void distance_2d(cxu_sim&, tables_t);      // 67
void polar_offset(cxu_sim&, tables_t);     // 71
void closest_approach(cxu_sim&, tables_t); // 72
void nothing(cxu_sim&, tables_t);          // 80, 99
void set_block_length(cxu_sim&, tables_t); // 89
void drop_four(cxu_sim&, tables_t);        // 92
void drop_one(cxu_sim&, tables_t);         // 93, 94
void skip_block(cxu_sim&, tables_t);       // 98
void random_block(cxu_sim&, tables_t);     // 100

// cxu_table_ops.cpp

/// Word i of the tables (little-endian); 0 when i, taken as signed, lies outside.
u32 table_word(tables_t tables, u32 index);
// Stores the block unchecked; a bad one shows up later as table reads of 0. It counts words: block
// 100 puts the list base in word 116 and the record base in word 132.
void select_block(cxu_sim&, tables_t);     // 13
// A record is 16 words: four corners in 0 to 11, the centre in 12 to 14, the attribute in 15. With
// record base 1000, index 3 pushes words 1048 to 1059.
void record_corners(cxu_sim&, tables_t);   // 24
void record_centre(cxu_sim&, tables_t);    // 44
// Uses only the low 16 bits of the index, unlike the two calls above, which take the whole word.
void record_attribute(cxu_sim&, tables_t); // 48
// Leaves its answer in RAM words 0 to 2 and pushes nothing. Word 1 is the height nearest to the
// given y, word 2 the list position plus the record index; a miss leaves both 0.
void ground_lookup(cxu_sim&, tables_t);    // 54

} // namespace cxu_ops
