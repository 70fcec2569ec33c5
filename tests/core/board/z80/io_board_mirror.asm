; I/O board test program. Writes, erases and reads EEPROM words, reports what
; it read in shared memory, then loops forever mirroring the three input ports
; into shared memory and the main board's byte at 200h to the output port.
;
; Shared memory it fills:
;   00h-02h  system, player 1, player 2 (direct commands 70h-72h)
;   10h/11h  EEPROM word 5, low/high byte, as read back
;   12h/13h  EEPROM word 3, low/high byte, as read back after writing it
;   14h      0A5h once the EEPROM part is done
;   15h      the data-out bit (0 or 1) after the command of a READ
;   100h-102h  system, player 1, player 2 (address commands and command 7)
;   103h     pass counter of the mirror loop

CHIP    equ 8000h
PORT0   equ CHIP+0          ; bit 5 DI, bit 6 CS, bit 7 CLK to the EEPROM
PORT1   equ CHIP+1          ; system inputs
PORT2   equ CHIP+2          ; player 1
PORT3   equ CHIP+3          ; player 2
PORT5   equ CHIP+5          ; output byte
PORT6   equ CHIP+6          ; bit 7: EEPROM data out
DIR     equ CHIP+8
CMD     equ CHIP+9
DATA    equ CHIP+10
SHARED  equ CHIP+12

EE_CS   equ 40h             ; the EEPROM's lines on port 0
EE_DI   equ 20h
EE_CLK  equ 80h

; Start bit, two opcode bits and six address bits, left-aligned in 16 bits.
EWEN    equ 130h shl 7
EWDS    equ 100h shl 7
WRITE3  equ 143h shl 7
WRITE4  equ 144h shl 7
ERASE6  equ 1C6h shl 7
READ3   equ 183h shl 7
READ5   equ 185h shl 7

PASSES  equ 4000h           ; RAM

        org 0
        ld sp, 6000h
        ld a, 4Eh           ; ports 1, 2, 3 and 6 read their input side
        ld (DIR), a
        xor a
        ld (PORT0), a

        ld hl, EWEN
        call ee_command
        call ee_deselect
        ld hl, WRITE3
        call ee_command
        ld hl, 0BEEFh
        ld b, 16
        call send_bits
        call ee_wait
        ld hl, ERASE6
        call ee_command
        call ee_wait
        ld hl, EWDS
        call ee_command
        call ee_deselect
        ld hl, WRITE4       ; refused: writes are disabled again
        call ee_command
        ld hl, 0
        ld b, 16
        call send_bits
        call ee_wait

        ld hl, READ5
        call ee_read
        ld a, e
        ld hl, 10h
        call put_shared
        ld a, d
        ld hl, 11h
        call put_shared
        ld hl, READ3
        call ee_read
        ld a, e
        ld hl, 12h
        call put_shared
        ld a, d
        ld hl, 13h
        call put_shared
        ld a, c             ; the dummy bit ee_read saw
        ld hl, 15h
        call put_shared
        ld a, 0A5h
        ld hl, 14h
        call put_shared

        xor a
        ld (PASSES), a
mirror:
        ld a, (PORT1)
        ld hl, 100h
        call put_shared
        ld a, (PORT2)
        ld hl, 101h
        call put_shared
        ld a, (PORT3)
        ld hl, 102h
        call put_shared
        ld a, (PORT1)
        ld (DATA), a
        ld a, 70h
        ld (CMD), a
        ld a, (PORT2)
        ld (DATA), a
        ld a, 71h
        ld (CMD), a
        ld a, (PORT3)
        ld (DATA), a
        ld a, 72h
        ld (CMD), a
        ld hl, 200h
        call get_shared
        ld (PORT5), a
        ld hl, PASSES
        inc (hl)
        ld a, (hl)
        ld hl, 103h
        call put_shared
        jr mirror

; Shared byte HL = A, through the address commands and command 7.
put_shared:
        push af
        call set_address
        pop af
        ld (DATA), a
        ld a, 7
        ld (CMD), a
        ret

; A = shared byte HL.
get_shared:
        call set_address
        ld a, (SHARED)
        ret

set_address:
        ld a, l
        ld (DATA), a
        xor a               ; command 0: address low byte
        ld (CMD), a
        ld a, h
        ld (DATA), a
        ld a, 1             ; command 1: address high byte
        ld (CMD), a
        ret

; Selects the EEPROM and sends the nine command bits in HL.
ee_command:
        ld a, EE_CS
        ld (PORT0), a
        ld b, 9
        ; fall through

; Sends the top B bits of HL, most significant first, with CS held high.
send_bits:
        add hl, hl          ; next bit into carry
        ld a, EE_CS
        jr nc, sb_zero
        ld a, EE_CS or EE_DI
sb_zero:
        ld (PORT0), a
        or EE_CLK          ; the EEPROM samples DI on the rising edge
        ld (PORT0), a
        and not EE_CLK
        ld (PORT0), a
        djnz send_bits
        ret

ee_deselect:
        xor a
        ld (PORT0), a
        ret

; Ends a write: deselects, selects again and polls the ready bit.
ee_wait:
        call ee_deselect
        ld a, EE_CS
        ld (PORT0), a
ew_poll:
        ld a, (PORT6)
        rla                 ; ready bit into carry
        jr nc, ew_poll
        jr ee_deselect

; DE = the word the READ command in HL addresses; C = the dummy bit.
ee_read:
        call ee_command
        ld a, (PORT6)
        rlca
        and 1
        ld c, a
        ld de, 0
        ld b, 16
er_bit:
        ld a, EE_CS or EE_CLK
        ld (PORT0), a
        ld a, (PORT6)
        rla                 ; data out into carry
        rl e
        rl d
        ld a, EE_CS
        ld (PORT0), a
        djnz er_bit
        jr ee_deselect
