| Reset vectors, then three instructions: d0 = 0x1234, doubled, stored at 0x4000.
    .long   0x00010000          | initial stack pointer
    .long   start               | initial program counter
start:
    move.w  #0x1234, %d0
    add.w   %d0, %d0
    move.w  %d0, 0x4000         | absolute short address
