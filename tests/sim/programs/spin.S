/* Runs for ever without a halt. */
        .set    noreorder
        .text
        .globl  _start
_start:
1:      addiu   $t0, $t0, 1
        b       1b
        nop
