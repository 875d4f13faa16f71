/* The same words run twice, first through KSEG1, then through KSEG0: each
 * view is translated on its own, and its SYNC must be seen both times. */
        .set    noreorder
        .text
        .globl  _start
_start: lui     $t0, %hi(twice)
        addiu   $t0, $t0, %lo(twice)
        lui     $t1, 0x2000
        or      $t1, $t0, $t1
        jalr    $t1
        nop
        jalr    $t0
        nop
1:      b       1b
        nop
twice:  sync
        jr      $ra
        nop
