#!/bin/sh
# /init of the boot test's initrd (busybox sh, the only program in it):
# prints the line the test waits for, with the loader that the boot
# program's configuration names on the kernel command line (pp_loader=),
# and powers off; with -no-reboot qemu exits then.
/bin/busybox mkdir -p /proc /dev
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t devtmpfs devtmpfs /dev
loader=$(/bin/busybox sed -n 's/.*pp_loader=\([^ ]*\).*/\1/p' /proc/cmdline)
echo "platterpress boot test: Linux booted by $loader" > /dev/console
/bin/busybox poweroff -f
