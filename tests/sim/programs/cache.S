/* Cache operations in every arrangement the board tells apart. */
        .set    noreorder
        .text
        .globl  _start
_start:
        /* Four lines from 0x80100000, each written back then invalidated,
         * closed by SYNC. */
        lui     $t0, 0x8010
        addiu   $t1, $t0, 0x80
line:   cache   0x15, 0($t0)
        cache   0x10, 0($t0)
        addiu   $t0, $t0, 32
        bne     $t0, $t1, line
        nop
        sync
        /* Two lines from 0x80200000, ended by an index operation. */
        lui     $t0, 0x8020
        cache   0x15, 0($t0)
        cache   0x10, 0($t0)
        cache   0x15, 0x20($t0)
        cache   0x10, 0x20($t0)
        lui     $t2, 0x8000
        cache   0x01, 0($t2)
        /* An invalidate without its writeback, then a writeback whose
         * invalidate names another line. */
        lui     $t0, 0x8030
        cache   0x10, 0($t0)
        cache   0x15, 0x20($t0)
        cache   0x10, 0x40($t0)
        /* Two single lines a line apart (addresses inside the line count
         * for the line), then SYNC. */
        lui     $t0, 0x8040
        cache   0x15, 0x1C($t0)
        cache   0x10, 0($t0)
        cache   0x15, 0x40($t0)
        cache   0x10, 0x5F($t0)
        sync
1:      b       1b
        nop
