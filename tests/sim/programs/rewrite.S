/* Runs a NOP at `slot`, then writes the halt word over it and branches
 * back: the halt is only there once the code has changed. */
        .set    noreorder
        .text
        .globl  _start
_start:
        lui     $t0, %hi(slot)
        addiu   $t0, $t0, %lo(slot)
        lui     $t1, 0x1000
        ori     $t1, $t1, 0xFFFF
slot:   nop
        sw      $t1, 0($t0)
        b       slot
        nop
