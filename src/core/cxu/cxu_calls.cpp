#include "core/cxu/cxu_calls.h"

#include "core/cxu/cxu_ops_private.h"


using namespace cxu_ops;

// Argument kinds: float (IEEE single as its bits), angle (low 16 bits signed,
// 65536 to the turn), int, index, raw word. Float results leave with every
// NaN as 0xFFC00000; raw results leave unchanged.
constexpr std::array<cxu_call, cxu_opcode_count> cxu_calls = [] {
    std::array<cxu_call, cxu_opcode_count> t{};
    t[0] = {add, 2};                        // float + float -> float
    t[1] = {subtract, 2};                   // float - float -> float
    t[2] = {multiply, 2};                   // float x float -> float
    t[3] = {divide, 2};                     // float x (1 / float) -> float
    t[5] = {push_matrix, 0};
    t[6] = {pop_matrix, 0};
    t[7] = {set_matrix, 12};                // 12 raw words
    t[8] = {clear_stack, 0};
    t[9] = {multiply_matrix, 12};           // 12 floats
    t[10] = {angle_of, 2};                  // float x, y -> int angle
    t[13] = {select_block, 1};              // int
    t[14] = {set_sphere, 4};                // 4 raw words
    t[15] = {angle_between, 4};             // 4 floats -> int angle
    t[16] = {identity, 0};
    t[17] = {read_matrix, 0};               // -> 12 floats
    t[18] = {translate, 3};                 // 3 floats
    t[19] = {scale, 3};                     // 3 floats
    t[20] = {rotate_x, 1};                  // angle
    t[21] = {rotate_y, 1};                  // angle
    t[22] = {rotate_z, 1};                  // angle
    t[24] = {record_corners, 1};            // index -> 12 raw words
    t[26] = {transform_point, 3};           // 3 floats -> 3 floats
    t[27] = {sine, 1};                      // angle -> float
    t[28] = {cosine, 1};                    // angle -> float
    t[29] = {times_sine, 2};                // angle, float -> float
    t[30] = {times_cosine, 2};              // angle, float -> float
    t[31] = {distance_3d, 6};               // 6 floats -> float
    t[36] = {acc_set, 1};                   // raw word
    t[37] = {acc_read, 0};                  // -> float
    t[38] = {acc_add, 1};                   // float
    t[39] = {acc_subtract, 1};              // float
    t[40] = {acc_multiply, 1};              // float
    t[41] = {acc_divide, 1};                // float
    t[42] = {six_zeros, 3};                 // ignored -> 6 zero words
    t[43] = {four_zeros, 6};                // ignored -> 4 zero words
    t[44] = {record_centre, 1};             // index -> 3 raw words
    t[45] = {square_root, 1};               // float -> float
    t[46] = {sphere_distance, 3};           // 3 floats -> float
    t[48] = {record_attribute, 1};          // index -> raw word
    t[49] = {keep_words, 12};               // 12 raw words
    t[50] = {minus_one, 3};                 // ignored -> float -1
    t[54] = {ground_lookup, 4};             // float, int, float, float -> RAM words 0 to 2
    t[64] = {set_circle, 3};                // 3 raw words
    t[65] = {circle_distance, 2};           // 2 floats -> float
    t[67] = {distance_2d, 4};               // 4 floats -> float
    t[71] = {polar_offset, 4};              // angle, 3 floats -> 4 floats
    t[72] = {closest_approach, 12};         // 12 floats -> float
    t[74] = {store_slot, 1};                // index
    t[75] = {load_slot, 1};                 // index
    t[77] = {slot_product, 2};              // 2 indices
    t[78] = {read_slot, 1};                 // index -> 12 floats
    t[79] = {identity_rows, 0};
    t[80] = {nothing, 0};
    t[82] = {read_translation, 0};          // -> 3 floats
    t[84] = {store_slots, 1};               // RAM address
    t[85] = {load_slots, 1};                // RAM address
    t[86] = {pointer_8000, 1};              // int
    t[87] = {box_test, 3};                  // 3 floats -> 3 ints
    t[89] = {set_block_length, 4};          // 3 ignored, int
    t[92] = {drop_four, 4};                 // ignored
    t[93] = {drop_one, 1};                  // ignored
    t[94] = {drop_one, 1};                  // ignored
    t[95] = {flat_slot_products, 0};
    t[96] = {matrix_from_ram, 1};           // RAM address
    t[97] = {translate_from_ram, 0};
    t[98] = {skip_block, 1};                // ignored
    t[99] = {nothing, 0};
    t[100] = {random_block, 0};             // -> N floats
    t[101] = {set_box, 7};                  // 7 raw words
    t[102] = {translate_echo, 8};           // 8 words -> 3 floats, 3 raw words
    t[103] = {pointer_7fff, 1};             // int
    return t;
}();

