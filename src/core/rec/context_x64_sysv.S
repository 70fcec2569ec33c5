// The coroutine's stack switch for x86-64 under the System V calling
// convention. A suspended stack ends in a 64-byte frame, lowest address first:
//   +0  MXCSR (4 bytes), +4 x87 control word (2 bytes), 2 bytes filler
//   +8  r15, r14, r13, r12, rbx, rbp (8 bytes each)
//   +56 the return address
// System V keeps no vector register callee-saved and Linux has no thread
// information block, so nothing else is saved. A new frame (context.cpp)
// carries the entry function in r12, its argument in r13, and returns into
// qk_rec_context_entry.

    .text

// void qk_rec_switch_context(context* save, const context* load)
    .globl qk_rec_switch_context
    .type qk_rec_switch_context, @function
    .p2align 4
qk_rec_switch_context:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq (%rsi), %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size qk_rec_switch_context, .-qk_rec_switch_context

// Reached by the switch's return into a new frame, with rsp 16-byte aligned:
// the call keeps the alignment the callee expects; the entry never returns.
    .globl qk_rec_context_entry
    .type qk_rec_context_entry, @function
    .p2align 4
qk_rec_context_entry:
    xorl %ebp, %ebp
    movq %r13, %rdi
    call *%r12
    ud2
    .size qk_rec_context_entry, .-qk_rec_context_entry

    .section .note.GNU-stack,"",@progbits
