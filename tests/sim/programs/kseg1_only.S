/* Runs its second part through KSEG1 (an address above the link address,
 * but uncached), which jumps to the kernel load address with s0 = 1; back
 * there, s0 = 1 leads to the halt. */
        .set    noreorder
        .text
        .globl  _start
_start:
        li      $t0, 1
        beq     $s0, $t0, 1f
        nop
        lui     $t1, %hi(uncached)
        addiu   $t1, $t1, %lo(uncached)
        lui     $t2, 0x2000
        or      $t1, $t1, $t2
        jr      $t1
        nop
uncached:
        li      $s0, 1
        lui     $t1, 0x8006
        jr      $t1
        nop
1:      b       1b
        nop
