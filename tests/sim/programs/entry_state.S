/* Reads Status into s0 and Config into s1, writes Config back with K0 = 3
 * and reads it again into s2; every other register keeps its entry value. */
        .set    noreorder
        .text
        .globl  _start
_start:
        mfc0    $s0, $12
        mfc0    $s1, $16
        li      $t0, -8
        and     $t0, $s1, $t0
        ori     $t0, $t0, 3
        mtc0    $t0, $16
        nop
        mfc0    $s2, $16
1:      b       1b
        nop
