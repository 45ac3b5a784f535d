# A BIOS boot sector for the boot tests: loaded by an El Torito
# no-emulation entry, it prints one line to the first serial port and halts.
	.code16
	.text
	.globl _start
_start:
	cli
	# Loaded at 0000:7C00 or 07C0:0000: the addresses below need the first.
	ljmp	$0, $normalised
normalised:
	xorw	%ax, %ax
	movw	%ax, %ds
	movw	%ax, %ss
	movw	$0x7c00, %sp
	# The first serial port at 115200 baud, 8 bits, no parity, 1 stop bit.
	movw	$0x3f9, %dx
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
	movw	$message, %si
next:
	lodsb
	testb	%al, %al
	jz	halt
	movb	%al, %bl
	movw	$0x3fd, %dx
wait:
	inb	%dx, %al
	testb	$0x20, %al
	jz	wait
	movw	$0x3f8, %dx
	movb	%bl, %al
	outb	%al, %dx
	jmp	next
halt:
	hlt
	jmp	halt
message:
	.asciz	"platterpress boot test: BIOS boot sector\r\n"
