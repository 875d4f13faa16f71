/* The print program's first byte. The board enters it with junk in sp, so
 * it takes a stack of its own before any C++ runs; the last print ends in
 * the print engine's fatal halt, so the branch-to-self behind the call is
 * only reached if that halt is missing. */
        .set    noreorder
        .section .text.entry, "ax"
        .globl  print_program_entry
print_program_entry:
        lui     $sp, %hi(print_program_stack_top)
        addiu   $sp, $sp, %lo(print_program_stack_top)
        jal     print_program_main
        addiu   $sp, $sp, -16          /* o32 argument save area */
1:      b       1b
        nop
