/* The demo kernel's first byte: keep what the boot stage handed over
 * (a0..a3, sp, Status, Config), take a stack of our own, print it all,
 * then halt. */
        .set    noreorder
        .section .text.entry, "ax"
        .globl  demo_entry
demo_entry:
        lui     $t0, %hi(demo_boot_state)
        addiu   $t0, $t0, %lo(demo_boot_state)
        sw      $a0, 0($t0)
        sw      $a1, 4($t0)
        sw      $a2, 8($t0)
        sw      $a3, 12($t0)
        sw      $sp, 16($t0)
        mfc0    $t1, $12
        sw      $t1, 20($t0)
        mfc0    $t1, $16
        sw      $t1, 24($t0)
        lui     $sp, %hi(demo_stack_top)
        addiu   $sp, $sp, %lo(demo_stack_top)
        jal     demo_main
        addiu   $sp, $sp, -16          /* o32 argument save area */
        /* The halt: a branch to itself (0x1000FFFF). */
1:      b       1b
        nop
