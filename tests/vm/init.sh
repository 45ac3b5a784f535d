#!/bin/sh
# /init of the test VM (busybox sh). vm_check.sh builds the initramfs around
# it; the archive holds
#   /bin/busybox              the static busybox, the only program in the VM
#   /lib/modules/*.ko         the kernel modules, and /vm/modules: their
#                             file names in the order they are loaded
#   /vm/manifest.awk          turns the listing below into manifest lines
#   /vm/images                one line per image: "N FSTYPE OPTIONS SHARES",
#                             SHARES the number of the first image of the
#                             same disk file when there are several, "-"
#                             otherwise
#   /bin/block_map            (with images that share a file) where a
#                             file's data lies on its device (block_map.c)
# Image N is the virtio disk with the serial "img<N>"; the disk with the
# serial "out" receives the report, plain text padded with NUL bytes:
#   == image N device vdX     for each image mounted, then for each image
#   == image N mounted        its manifest lines, or
#   == image N not mounted    (or "not listed" when listing it failed)
#   == image N end
#   == kernel log             then `dmesg -r': "<level>[time] text"
#   == end
# A disk rather than the serial console, because the console carries the
# kernel's own messages too, interleaved with ours at any point, and a
# manifest must come back exactly as written.
# Marks written to the kernel log ("vm-check: image N") tell which image
# each kernel message came from. The VM powers off at the end; when this
# script dies the kernel panics and, with panic=-1 and -no-reboot, qemu
# exits as well.
PATH=/bin
export PATH

/bin/busybox --install -s /bin
mkdir -p /proc /sys /dev /mnt /tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# The archive has no /dev/console: the kernel started this script without
# stdin, stdout and stderr.
exec < /dev/console > /dev/console 2>&1
# The host waits for this line to know the VM came up (a KVM that hangs
# makes it fall back to emulation).
echo "vm-check: started"

say() {
	echo "vm-check: $*"
}

stop() {
	sync
	poweroff -f
}

while read -r module; do
	insmod "/lib/modules/$module" || say "insmod $module failed"
done < /vm/modules

# disk SERIAL: the name of the virtio disk with that serial, once it is there.
disk() {
	tries=0
	while [ $tries -lt 100 ]; do
		for dev in /sys/block/vd*; do
			[ -e "$dev/serial" ] || continue
			if [ "$(cat "$dev/serial")" = "$1" ] && [ -b "/dev/${dev##*/}" ]; then
				echo "${dev##*/}"
				return 0
			fi
		done
		sleep 0.1
		tries=$((tries + 1))
	done
	return 1
}

out=$(disk out) || { say "no output disk"; stop; }
report=/tmp/report
: > "$report"

tab=$(printf '\t')

# facts DIR: the raw facts of every entry under the current directory, in
# the forms manifest.awk reads, kept in DIR: stat.txt, links.txt, and the
# digests of the regular files in digests.txt; for an image that shares its
# disk file with others, where the files' data lies instead (maps.txt),
# which hash_shared turns into hashes.
facts() {
	find . -exec stat -c 'S	%f	%u	%g	%h	%s	%Y	%y	%t	%T	%n' {} + > "$1/stat.txt" &&
	find . -type l -exec sh -c 'for f; do printf "%s\t%s\n" "$f" "$(readlink "$f")"; done' sh {} + \
		> "$1/links.txt" &&
	if [ -f "$1/shares" ]; then
		find . -type f -exec block_map {} + > "$1/maps.txt"
	else
		find . -type f -exec digest {} + > "$1/digests.txt"
	fi
}

# hash_shared: the hashes of the files of the images that share their disk
# file with others. Files of one size whose data lies in the same places of
# the same disk file read the same bytes: each such place is hashed once, on
# as many processors as there are, largest first, and every file there gets
# its hash. A file whose blocks block_map could not place is hashed alone, so
# is any file that lies elsewhere: a byte changed in the data of any mount
# shows in that mount's hash.
hash_shared() {
	: > /tmp/keys.txt
	for n in $mounted; do
		[ -f "/tmp/$n/maps.txt" ] || continue
		awk -F "$tab" -v n="$n" -v disk="$(cat "/tmp/$n/shares")" '
			{ print ($2 == "-" ? "-" : disk ":" $2) "\t" n "\t" $1 }' \
			"/tmp/$n/maps.txt" >> /tmp/keys.txt
	done
	# "SIZE N PATH" of each file to hash, largest first.
	awk -F "$tab" '$1 == "-" || !($1 in seen) {
			seen[$1] = 1
			size = 0
			if ($1 != "-") { split($1, part, ":"); size = part[2] }
			print size "\t" $2 "\t" $3
		}' /tmp/keys.txt | sort -t "$tab" -k 1,1nr > /tmp/tohash.txt
	cpus=$(nproc)
	worker=0
	while [ $worker -lt "$cpus" ]; do
		awk -v worker=$worker -v cpus="$cpus" '(NR - 1) % cpus == worker' /tmp/tohash.txt |
			while IFS="$tab" read -r size n path; do
				hash=$(cd "/mnt/$n" && digest "$path") &&
					printf '%s\t%s\n' "$n" "$hash"
			done > "/tmp/hashed.$worker" &
		worker=$((worker + 1))
	done
	wait
	cat /tmp/hashed.* > /tmp/hashed.txt
	# Every file's hash, into the digests.txt of its image.
	awk -F "$tab" '
		FILENAME == "/tmp/hashed.txt" {
			hash[$1 "\t" substr($2, 67)] = substr($2, 1, 64)
			next
		}
		{
			file = $2 "\t" $3
			if ($1 != "-" && !($1 in first))
				first[$1] = file
			h = hash[$1 == "-" ? file : first[$1]]
			if (h != "")
				print h "  " $3 > ("/tmp/" $2 "/digests.txt")
		}' /tmp/hashed.txt /tmp/keys.txt
	for n in $mounted; do
		[ ! -f "/tmp/$n/maps.txt" ] || touch "/tmp/$n/digests.txt"
	done
}

# manifest DIR: the manifest lines of the facts in DIR.
manifest() {
	awk -f /vm/manifest.awk kind=stat "$1/stat.txt" kind=digest "$1/digests.txt" \
		kind=link "$1/links.txt"
}

# Every image is mounted first, one after the other, with a mark in the
# kernel log before each, so that what the driver says at mount time is
# told apart. Then all of them are listed at once, one job per image: the VM
# has as many processors as qemu gives it, and hashing large files is what
# takes the time under emulation; the data that images of one disk file
# share is hashed after that, once. Messages of that phase carry the device
# name when the driver gives one ("== image N device vdX" says which is
# which); the host charges the others to every image.
mounted=
while read -r n fstype options shares; do
	[ -n "$n" ] || continue
	mnt=/mnt/$n
	mkdir -p "$mnt"
	echo "vm-check: image $n" > /dev/kmsg
	dev=$(disk "img$n")
	if [ -n "$dev" ] && mount -t "$fstype" -o "$options" "/dev/$dev" "$mnt"; then
		say "image $n mounted from /dev/$dev"
		echo "== image $n device $dev" >> "$report"
		mounted="$mounted $n"
		mkdir -p "/tmp/$n"
		[ "$shares" = - ] || echo "$shares" > "/tmp/$n/shares"
	else
		say "image $n not mounted"
	fi
done < /vm/images

echo "vm-check: listing" > /dev/kmsg
for n in $mounted; do
	(
		if (cd "/mnt/$n" && facts "/tmp/$n"); then
			: > "/tmp/$n/listed"
		fi
		say "image $n listed after $(cut -d ' ' -f 1 /proc/uptime) s"
	) &
done
wait
hash_shared
say "shared data hashed after $(cut -d ' ' -f 1 /proc/uptime) s"
for n in $mounted; do
	if [ -f "/tmp/$n/listed" ] && manifest "/tmp/$n" > "/tmp/$n/manifest"; then
		: > "/tmp/$n/complete"
	fi
done

while read -r n fstype options shares; do
	[ -n "$n" ] || continue
	echo "vm-check: image $n" > /dev/kmsg
	if [ -f "/tmp/$n/complete" ]; then
		echo "== image $n mounted" >> "$report"
		cat "/tmp/$n/manifest" >> "$report"
	elif [ -d "/tmp/$n" ]; then
		echo "== image $n not listed" >> "$report"
	else
		echo "== image $n not mounted" >> "$report"
	fi
	echo "== image $n end" >> "$report"
	case " $mounted " in
		*" $n "*) umount "/mnt/$n" || say "umount image $n failed" ;;
	esac
done < /vm/images
echo "vm-check: done" > /dev/kmsg

{
	echo "== kernel log"
	dmesg -r
	echo "== end"
} >> "$report"
dd if="$report" of="/dev/$out" bs=65536 conv=fsync 2>/dev/null || say "writing the report failed"
say "report written"
stop
