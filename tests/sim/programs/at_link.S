/* Linked at the link address and entered there: says "raw" on the UART
 * and jumps to the kernel load address. */
        .set    noreorder
        .text
        .globl  _start
_start:
        lui     $t0, 0xB802
        li      $t1, 'r'
        sw      $t1, 0($t0)
        li      $t1, 'a'
        sw      $t1, 0($t0)
        li      $t1, 'w'
        sw      $t1, 0($t0)
        li      $t1, 0x0A
        sw      $t1, 0($t0)
        lui     $t0, 0x8006
        jr      $t0
        nop
