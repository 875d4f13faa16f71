/* The boot stage's entry, the image's first byte.
 *
 * The boot monitor jumps here wherever it placed the image (normally the
 * load area at 0x80060000), but the image is linked for 0x81800000. This
 * routine therefore runs at an address it was not linked for: it branches
 * only relative to itself and reaches the link range, the static area and
 * the stack through absolute link addresses built into its instructions.
 *
 * It sets up coprocessor 0, moves the image to its link address when it
 * does not already run there, clears the static area, sets the stack and
 * jumps to boot_main. It has no stack frame and calls nothing. a0..a3 carry
 * the boot monitor's arguments for the kernel, and every callee-saved
 * register and gp must reach boot_main as the boot monitor left them, so
 * only t0..t9 and ra (the probe's return address) are written here, and
 * sp at the end. */
#include "image/layout.h"

/* Coprocessor-0 registers, select 0. */
#define CP0_COUNT    $9
#define CP0_COMPARE  $11
#define CP0_STATUS   $12
#define CP0_CAUSE    $13
#define CP0_CONFIG   $16
#define CP0_WATCHLO  $18
#define CP0_WATCHHI  $19

/* Status: CU0 set; KSU, ERL, EXL and IE cleared by an OR then an XOR, so
 * every other bit (BEV, IM7..IM0) is kept. */
#define STATUS_CU0        0x10000000
#define STATUS_LOW_FIELDS 0x1F
/* Config K0 = 3: KSEG0 cacheable, non-coherent, write-back. */
#define CONFIG_K0_MASK    0xFFFFFFF8
#define CONFIG_K0_CACHED  3

/* Cache operations on the line holding an address. */
#define HIT_WRITEBACK_INV_D 0x15
#define HIT_INVALIDATE_I    0x10

/* An absolute link address into a register: the link-time constant is
 * built into the two instructions, so the value does not depend on where
 * the code runs. */
.macro load_link_address reg, symbol
	lui	\reg, %hi(\symbol)
	addiu	\reg, \reg, %lo(\symbol)
.endm

	.section .startup, "ax", @progbits
	.balign	4
	.set	noreorder
	.set	noat
	.globl	startup
	.type	startup, @function
	.ent	startup
startup:
	/* No watch condition, no pending software interrupt. */
	mtc0	$zero, CP0_WATCHLO
	mtc0	$zero, CP0_WATCHHI
	mtc0	$zero, CP0_CAUSE

	/* Kernel mode, interrupts off. */
	mfc0	$t0, CP0_STATUS
	lui	$t1, %hi(STATUS_CU0)
	ori	$t1, $t1, STATUS_LOW_FIELDS
	or	$t0, $t0, $t1
	xori	$t0, $t0, STATUS_LOW_FIELDS
	mtc0	$t0, CP0_STATUS
	ehb

	/* KSEG0 cached, write-back. */
	mfc0	$t0, CP0_CONFIG
	li	$t1, CONFIG_K0_MASK
	and	$t0, $t0, $t1
	ori	$t0, $t0, CONFIG_K0_CACHED
	mtc0	$t0, CP0_CONFIG
	nop

	/* Timer from zero, a pending timer interrupt dropped. */
	mtc0	$zero, CP0_COUNT
	mtc0	$zero, CP0_COMPARE
	ehb

	/* Where are we? BAL to the instruction behind its own delay slot
	 * leaves that instruction's run address in ra; its difference from
	 * the link address is the run offset. */
	load_link_address $t2, probe_return
	bal	probe_return
	nop
probe_return:
	subu	$t3, $ra, $t2
	beq	$t3, $zero, clear_static_area
	nop

	/* Copy the image, word by word upwards, to its link address, up to
	 * static_start. The loaded copy must lie clear of the link range (the
	 * link refuses an image that would reach it), so no overlap guard. */
	load_link_address $t4, LAYOUT_LINK_ADDRESS
	addu	$t5, $t4, $t3
	load_link_address $t6, static_start
copy_word:
	lw	$t7, 0($t5)
	sw	$t7, 0($t4)
	addiu	$t5, $t5, 4
	addiu	$t4, $t4, 4
	slt	$t8, $t4, $t6
	bne	$t8, $zero, copy_word
	nop

	/* The copy sits in the data cache and the instruction cache may hold
	 * lines of whatever was at the link range before: write back and
	 * invalidate each copied line, drop it from the instruction cache,
	 * and let SYNC complete it all before anything runs from there. */
	li	$t9, -LAYOUT_CACHE_LINE
	load_link_address $t4, LAYOUT_LINK_ADDRESS
	and	$t4, $t4, $t9
	and	$t6, $t6, $t9
	beq	$t4, $t6, copy_synced
	nop
sync_line:
	cache	HIT_WRITEBACK_INV_D, 0($t4)
	cache	HIT_INVALIDATE_I, 0($t4)
	addiu	$t4, $t4, LAYOUT_CACHE_LINE
	bne	$t4, $t6, sync_line
	nop
copy_synced:
	sync

	/* RAM holds whatever it held; the eight static words start at zero. */
clear_static_area:
	load_link_address $t4, static_start
	load_link_address $t6, static_end
	beq	$t4, $t6, static_area_clear
	nop
clear_word:
	sw	$zero, 0($t4)
	addiu	$t4, $t4, 4
	bne	$t4, $t6, clear_word
	nop
static_area_clear:

	/* The o32 argument save area of boot_main's callees sits above sp. */
	load_link_address $sp, stack_top - LAYOUT_STACK_RESERVE

	/* Leave the load address for good: a jump, not a call. */
	load_link_address $t9, boot_main
	jr	$t9
	nop
	.end	startup
	.size	startup, . - startup

	.section .note.GNU-stack, "", @progbits
