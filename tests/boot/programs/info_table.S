# A BIOS boot program for the boot tests that checks the boot information
# table the image maker patched into it: the primary volume descriptor's
# sector, its own length and checksum, and its own location, which the
# BIOS tells through the El Torito status call (int 13h, ax 4B01h). It
# prints one line to the first serial port, "verified" or what is wrong,
# and halts. It must be loaded whole: the entry loads 4 sectors of 512
# bytes, and the program is LENGTH bytes long.
	.code16
	.text
	.globl _start
	.set	LENGTH, 2048
	# Scratch memory below the program: writing into the program itself
	# would change what the checksum covers.
	.set	drive, 0x600
	.set	packet, 0x610
_start:
	jmp	start
	# The boot information table: zeros here, filled in the image.
	.org	8
bi_pvd:		.long	0
bi_file:	.long	0
bi_length:	.long	0
bi_csum:	.long	0
	.space	40
	.org	64
start:
	cli
	ljmp	$0, $normalised
normalised:
	xorw	%ax, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %ss
	movw	$0x7c00, %sp
	sti
	movb	%dl, drive
	call	serial_init
	# Each check names the message of its failure in bx.
	movw	$bad_pvd, %bx
	cmpl	$16, bi_pvd
	jne	report
	movw	$bad_length, %bx
	cmpl	$LENGTH, bi_length
	jne	report
	movw	$0x7c00 + 64, %si
	movw	$(LENGTH - 64) / 4, %cx
	xorl	%eax, %eax
sum:
	addl	(%si), %eax
	addw	$4, %si
	loop	sum
	movw	$bad_checksum, %bx
	cmpl	bi_csum, %eax
	jne	report
	movb	$0x13, packet
	movw	$0x4b01, %ax
	movb	drive, %dl
	movw	$packet, %si
	int	$0x13
	movw	$no_status, %bx
	jc	report
	movw	$bad_file, %bx
	movl	packet + 4, %eax
	cmpl	bi_file, %eax
	jne	report
	movw	$verified, %bx
report:
	movw	$prefix, %si
	call	print
	movw	%bx, %si
	call	print
halt:
	hlt
	jmp	halt

# The first serial port at 115200 baud, 8 bits, no parity, 1 stop bit.
serial_init:
	movw	$0x3f9, %dx
	xorb	%al, %al
	outb	%al, %dx
	movw	$0x3fb, %dx
	movb	$0x80, %al
	outb	%al, %dx
	movw	$0x3f8, %dx
	movb	$1, %al
	outb	%al, %dx
	movw	$0x3f9, %dx
	xorb	%al, %al
	outb	%al, %dx
	movw	$0x3fb, %dx
	movb	$3, %al
	outb	%al, %dx
	ret

print:
	lodsb
	testb	%al, %al
	jz	printed
	movb	%al, %ah
	movw	$0x3fd, %dx
wait:
	inb	%dx, %al
	testb	$0x20, %al
	jz	wait
	movw	$0x3f8, %dx
	movb	%ah, %al
	outb	%al, %dx
	jmp	print
printed:
	ret

prefix:		.asciz	"platterpress boot test: boot information table "
verified:	.asciz	"verified\r\n"
bad_pvd:	.asciz	"WRONG: primary volume descriptor\r\n"
bad_length:	.asciz	"WRONG: file length\r\n"
bad_checksum:	.asciz	"WRONG: checksum\r\n"
no_status:	.asciz	"WRONG: no El Torito status from the BIOS\r\n"
bad_file:	.asciz	"WRONG: file location\r\n"
	# Something for the checksum to add up beyond the code.
	.org	1024
	.rept	256
	.long	0x9E3779B9 + .
	.endr
