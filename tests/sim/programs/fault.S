/* a0 picks the fault: 0 load from a1, 1 BREAK, 2 unaligned load,
 * 3 jump to a1. Halts if the fault does not happen. */
        .set    noreorder
        .text
        .globl  _start
_start:
        beqz    $a0, load
        addiu   $t0, $a0, -1
        beqz    $t0, brk
        addiu   $t0, $a0, -2
        beqz    $t0, unaligned
        nop
        jr      $a1
        nop
load:   lw      $t1, 0($a1)
        b       done
        nop
brk:    break
        b       done
        nop
unaligned:
        lui     $t1, 0x8000
        lw      $t1, 2($t1)
done:
1:      b       1b
        nop
