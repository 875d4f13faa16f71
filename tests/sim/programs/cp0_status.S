/* Writes Status, then changes it only through EI, DI and ERET, reading it
 * back into s0 (after EI), s1 (after DI) and s2 (after ERET). */
        .set    noreorder
        .text
        .globl  _start
_start:
        lui     $t0, 0x1040
        mtc0    $t0, $12
        ehb
        ei
        ehb
        mfc0    $s0, $12
        di
        ehb
        mfc0    $s1, $12
        /* Into the exception level, with EPC at `back`, and out by ERET. */
        ori     $t0, $t0, 2
        mtc0    $t0, $12
        lui     $t1, %hi(back)
        addiu   $t1, $t1, %lo(back)
        mtc0    $t1, $14
        ehb
        eret
back:   mfc0    $s2, $12
1:      b       1b
        nop
