// sljit, built from third_party/, generates and calls native code.
#include <gtest/gtest.h>

#include <sljitLir.h>

// Builds a two-argument add in sljit's intermediate form, turns it into machine code and calls it.
TEST(Deps, SljitCompilesAFunctionThatAddsTwoNumbers) {
    sljit_compiler* c = sljit_create_compiler(nullptr);
    ASSERT_NE(c, nullptr);
    // One scratch register holds the result; two saved registers receive the arguments.
    sljit_emit_enter(c, 0, SLJIT_ARGS2(W, W, W), 1, 2, 0);
    sljit_emit_op2(c, SLJIT_ADD, SLJIT_RETURN_REG, 0, SLJIT_S0, 0, SLJIT_S1, 0);
    sljit_emit_return(c, SLJIT_MOV, SLJIT_RETURN_REG, 0);
    void* code = sljit_generate_code(c, 0, nullptr);
    // The generated code outlives its compiler and is freed separately.
    sljit_free_compiler(c);
    ASSERT_NE(code, nullptr);
    auto add = reinterpret_cast<sljit_sw (*)(sljit_sw, sljit_sw)>(code);
    EXPECT_EQ(add(40, 2), 42);
    EXPECT_EQ(add(-7, 3), -4);
    EXPECT_EQ(add(0x7FFF'FFFF, 1), 0x8000'0000) << "a full machine word, not 32 bits";
    sljit_free_code(code, nullptr);
}
