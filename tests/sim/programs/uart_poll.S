/* Sends "abc" to the UART at a1, before each character polling LSR until
 * it shows a bit of a0 (a0 = 0: no polling), counting the LSR reads in s0. */
        .set    noreorder
        .text
        .globl  _start
_start:
        move    $s0, $zero
        lui     $s1, %hi(message)
        addiu   $s1, $s1, %lo(message)
        addiu   $s2, $s1, 3
next:   lb      $t2, 0($s1)
        beqz    $a0, send
        nop
poll:   lw      $t1, 0x14($a1)
        addiu   $s0, $s0, 1
        and     $t1, $t1, $a0
        beqz    $t1, poll
        nop
send:   sw      $t2, 0($a1)
        addiu   $s1, $s1, 1
        bne     $s1, $s2, next
        nop
1:      b       1b
        nop
message:
        .byte   'a', 'b', 'c'
