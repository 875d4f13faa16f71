/* Reads LSR and sends 'x' through the UART's cached KSEG0 address, then
 * does the same through KSEG1, and halts. */
        .set    noreorder
        .text
        .globl  _start
_start:
        li      $t2, 'x'
        lui     $t0, 0x9802             /* UART, cached */
        lw      $t1, 0x14($t0)
        sw      $t2, 0($t0)
        lui     $t0, 0xB802             /* UART, uncached */
        lw      $t1, 0x14($t0)
        sw      $t2, 0($t0)
1:      b       1b
        nop
