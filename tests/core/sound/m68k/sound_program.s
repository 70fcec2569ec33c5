| A small sound program for the sound board tests. The 68000 waits for a
| command byte (level 2 interrupt), answers each with the byte inverted
| through the reply latch, then acts on it:
|   0x01  an FM tone on channel 1 (one sine operator, F-number 618, block 4)
|   0x02  chip A, slot 0: sample 0 at the table's pitch, both sides
|   0x03  chip B, slot 3: sample 1 from bank 1, left side only
|   0x04  FM timer A for 100 steps; answers 0xA5 when its flag rises
|   0x05  FM key off
|   0x9E  the coin sound: the FM tone an octave up, dying away in about
|         half a second (the game's coin command is 0x9E 0x0A 0x7F; the
|         other two bytes do nothing here)

    .equ    RAM,      0xF00000
    .equ    FLAG,     RAM           | set by the interrupt: a command came
    .equ    COMMAND,  RAM + 1
    .equ    LINK,     0xC20001      | read: the command; write: a reply
    .equ    PCM_A,    0xC40000
    .equ    PCM_B,    0xC60000
    .equ    BANK_B,   0xC70000
    .equ    FM_ADDR,  0xD00001
    .equ    FM_DATA,  0xD00003

    | A register write to a Polywave: slot select, register, data.
    .macro  pcmw base, sel, reg, val
    move.b  #\sel, \base + 3
    move.b  #\reg, \base + 5
    move.b  #\val, \base + 1
    .endm

    .macro  fmw reg, val
    move.b  #\reg, FM_ADDR
    move.b  #\val, FM_DATA
    .endm

    .text
    .org    0
    .long   RAM + 0x10000           | stack at the top of RAM
    .long   start
    .org    0x68                    | level 2 autovector
    .long   command_irq

    .org    0x400
start:
    clr.b   FLAG                    | before interrupts: a command may wait already
    move.w  #0x2000, %sr            | take interrupts
wait:
    tst.b   FLAG
    beq.s   wait
    clr.b   FLAG
    move.b  COMMAND, %d0
    move.b  %d0, %d1
    not.b   %d1
    move.b  %d1, LINK
    cmp.b   #1, %d0
    beq.s   fm_tone
    cmp.b   #2, %d0
    beq.w   pcm_a
    cmp.b   #3, %d0
    beq.w   pcm_b
    cmp.b   #4, %d0
    beq.w   timer_a
    cmp.b   #5, %d0
    beq.w   fm_off
    cmp.b   #0x9E, %d0
    beq.w   coin
    bra.s   wait

fm_tone:
    lea     fm_table, %a0
    bsr.w   write_fm
    bra.w   wait

pcm_a:
    pcmw    PCM_A, 0, 0, 0x00       | pan 0
    pcmw    PCM_A, 0, 5, 0x01       | level 0, at once
    pcmw    PCM_A, 0, 3, 0x10       | octave 1, F-number 0
    pcmw    PCM_A, 0, 2, 0x00
    pcmw    PCM_A, 0, 1, 0x00       | sample 0
    pcmw    PCM_A, 0, 4, 0x80       | key on
    bra.w   wait

pcm_b:
    move.w  #1, BANK_B
    pcmw    PCM_B, 3, 0, 0x90       | pan 9: left only
    pcmw    PCM_B, 3, 5, 0x01
    pcmw    PCM_B, 3, 3, 0x10
    pcmw    PCM_B, 3, 2, 0x00
    pcmw    PCM_B, 3, 1, 0x01       | sample 1
    pcmw    PCM_B, 3, 4, 0x80
    bra.w   wait

timer_a:
    fmw     0x24, 0xE7              | 1024 - 100 = 0x39C: high 8 bits
    fmw     0x25, 0x00              | low 2 bits
    fmw     0x27, 0x15              | load A, flag A on, flag A cleared
2:  btst    #0, FM_ADDR             | status: timer A's flag
    beq.s   2b
    fmw     0x27, 0x10              | stop, clear the flag
    move.b  #0xA5, LINK
    bra.w   wait

fm_off:
    fmw     0x28, 0x00
    bra.w   wait

coin:
    lea     fm_table, %a0
    bsr.w   write_fm
    lea     coin_table, %a0
    bsr.w   write_fm
    bra.w   wait

    | FM register writes from a table of register, value pairs ending in 0xFF.
write_fm:
1:  move.b  (%a0)+, %d2
    cmp.b   #0xFF, %d2
    beq.s   2f
    move.b  %d2, FM_ADDR
    move.b  (%a0)+, FM_DATA
    bra.s   1b
2:  rts

command_irq:
    move.b  LINK, COMMAND           | takes it and lowers the line
    move.b  #1, FLAG
    rte

    | Channel 1: only operator 4 sounds (algorithm 7, the others at level
    | 127); multiple 1, fastest attack, no decay; both sides; key on last.
fm_table:
    .byte   0x22, 0x00, 0x27, 0x00, 0x28, 0x00
    .byte   0x30, 0x01, 0x34, 0x01, 0x38, 0x01, 0x3C, 0x01
    .byte   0x40, 0x7F, 0x44, 0x7F, 0x48, 0x7F, 0x4C, 0x00
    .byte   0x50, 0x1F, 0x54, 0x1F, 0x58, 0x1F, 0x5C, 0x1F
    .byte   0x60, 0x00, 0x64, 0x00, 0x68, 0x00, 0x6C, 0x00
    .byte   0x70, 0x00, 0x74, 0x00, 0x78, 0x00, 0x7C, 0x00
    .byte   0x80, 0x0F, 0x84, 0x0F, 0x88, 0x0F, 0x8C, 0x0F
    .byte   0x90, 0x00, 0x94, 0x00, 0x98, 0x00, 0x9C, 0x00
    .byte   0xB0, 0x07, 0xB4, 0xC0
    .byte   0xA4, 0x22, 0xA0, 0x6A     | block 4, F-number 0x26A (618)
    .byte   0x28, 0xF0                 | key on, all operators
    .byte   0xFF

    | The coin sound: the tone above, keyed again an octave up with a first
    | decay rate of 14 down to the lowest sustain level.
coin_table:
    .byte   0x28, 0x00
    .byte   0x6C, 0x0E, 0x8C, 0xFF
    .byte   0xA4, 0x2A, 0xA0, 0x6A     | block 5, F-number 0x26A
    .byte   0x28, 0xF0
    .byte   0xFF
