/* A boot stage in miniature: copies `at_link` to the link address, writes
 * back and invalidates its line, and runs it; that code passes over two
 * kernel lines and enters the kernel at 0x80060000. The copy's SYNC comes
 * before the jump to the link address, or with a1 != 0 only after it. */
        .set    noreorder
        .text
        .globl  _start
_start:
        lui     $t1, %hi(at_link)
        addiu   $t1, $t1, %lo(at_link)
        addiu   $t2, $t1, at_link_end - at_link
        lui     $t0, 0x8180
copy:   lw      $t3, 0($t1)
        sw      $t3, 0($t0)
        addiu   $t1, $t1, 4
        bne     $t1, $t2, copy
        addiu   $t0, $t0, 4
        lui     $t0, 0x8180
        cache   0x15, 0($t0)
        cache   0x10, 0($t0)
        bnez    $a1, 1f
        nop
        sync
1:      jr      $t0
        nop
at_link:
        beqz    $a1, 2f
        nop
        sync
2:      lui     $t1, 0x8006
        cache   0x15, 0($t1)
        cache   0x10, 0($t1)
        cache   0x15, 32($t1)
        cache   0x10, 32($t1)
        jr      $t1
        nop
at_link_end:
