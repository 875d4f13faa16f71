/* Sends six bytes the way the boot stage does (poll LSR for THRE, store the
 * whole word to THR), counting the LSR reads in s0; then makes four
 * accesses the UART does not allow, and halts. */
        .set    noreorder
        .text
        .globl  _start
_start:
        lui     $t0, 0xB802             /* UART, uncached */
        move    $s0, $zero
        lui     $s1, %hi(message)
        addiu   $s1, $s1, %lo(message)
        addiu   $s2, $s1, 6
next:   lb      $t2, 0($s1)             /* sign-extended, as a char is */
poll:   lw      $t1, 0x14($t0)
        addiu   $s0, $s0, 1
        andi    $t1, $t1, 0x20
        beqz    $t1, poll
        nop
        sw      $t2, 0($t0)
        addiu   $s1, $s1, 1
        bne     $s1, $s2, next
        nop
        sb      $t2, 0($t0)             /* THR, but one byte wide */
        lw      $t1, 0($t0)             /* RBR */
        sw      $t2, 4($t0)             /* IER */
        lhu     $t1, 0x16($t0)          /* LSR's low half */
1:      b       1b
        nop
message:
        .byte   'o', 'k', 0x0A, 0x0D, 0xFF, 0x00
