/* Reads Status and Config in branch delay slots, Cause in another (not a
 * modelled register), and Status once outside any slot into s3. */
        .set    noreorder
        .text
        .globl  _start
_start:
        b       1f
        mfc0    $s0, $12
1:      jal     2f
        mfc0    $s1, $16
2:      beq     $zero, $zero, 3f
        mfc0    $s2, $13
3:      mfc0    $s3, $12
4:      b       4b
        nop
