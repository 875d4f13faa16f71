/* Sends a byte one greater than the last, for ever: the first is t1's low
 * byte as the board set it (0x09), so the n-th byte sent is 0x09 + n. */
        .set    noreorder
        .text
        .globl  _start
_start:
        lui     $t0, 0xB802             /* UART, uncached */
1:      sw      $t1, 0($t0)
        b       1b
        addiu   $t1, $t1, 1
