/* Stores 01 02 03 04 05 06 07 08 at 0x80200000 and halts. */
        .set    noreorder
        .text
        .globl  _start
_start:
        lui     $t0, 0x8020
        li      $t1, 0x01020304
        sw      $t1, 0($t0)
        li      $t1, 0x05060708
        sw      $t1, 4($t0)
1:      b       1b
        nop
