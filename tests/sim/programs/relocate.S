/* Moves four words to the link address and runs them; they jump to a0,
 * and behind that jump lies a halt (so a0 = 0x81800008 halts there).
 * Straight-line, so the instruction counts are exact: 13 before the link
 * address, 2 at it. A halt waits at offset 0x100 as well. */
        .set    noreorder
        .text
        .globl  _start
_start:
        lui     $t1, %hi(at_link)
        addiu   $t1, $t1, %lo(at_link)
        lui     $t0, 0x8180
        lw      $t2, 0($t1)
        sw      $t2, 0($t0)
        lw      $t2, 4($t1)
        sw      $t2, 4($t0)
        lw      $t2, 8($t1)
        sw      $t2, 8($t0)
        lw      $t2, 12($t1)
        sw      $t2, 12($t0)
        jr      $t0
        nop
at_link:
        jr      $a0
        nop
1:      b       1b
        nop
        .org    0x100
2:      b       2b
        nop
