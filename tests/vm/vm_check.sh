#!/usr/bin/env bash
# Has the Linux kernel's own file system drivers read disc images back: boots
# Debian's kernel in qemu with a busybox initramfs, mounts every image given,
# lists it, and compares the listing with the tree the image was made of.
#
#   vm_check.sh --cache DIR --work DIR [--accel kvm|tcg] [--timeout SECONDS]
#               --image SPEC [--image SPEC ...]
#
# SPEC is IMAGE:FSTYPE:OPTIONS:TREE:FIELDS[:DAMAGE]
#   IMAGE    the image file; the VM sees it as a read-only virtio disk
#   FSTYPE   what the VM mounts it as: udf, iso9660
#   OPTIONS  the mount options: ro, ro,nojoliet, ...
#   TREE     the directory the image must show
#   FIELDS   what is compared for each entry: "plain" (type, and size,
#            digest and mtime in whole seconds), "all" (everything the
#            manifest holds, times to the nanosecond), or a comma list of
#            type mode uid gid links size digest mtime mtime_us mtime_ns
#            target device (see compare.awk)
#   DAMAGE   what the image was given on purpose, whose kernel lines are
#            then expected, and must be there: "metadata-mirror" (the main
#            metadata file's entry of a UDF 2.50 image overwritten; the
#            driver says it cannot read it, and reads the mirror)
# IMAGE and TREE may not hold a colon, nor TREE's names a tab or a newline.
# The manifests of all images together must fit the 64 MiB report disk
# (some 300000 entries).
#
# All images are checked in one boot. An image passes when it mounts, every
# entry of TREE is in it and nothing else, every selected field matches, and
# the kernel logged no warning or error of the udf or isofs driver, no I/O
# error and no oops or warning (Call Trace, BUG:, WARNING:) while the image
# was in use. The udf and isofs lines of the kernel log are printed either
# way. The guest lists all images at once on two processors. Files are
# compared by a digest that reads every byte and hashes the pieces of a MiB
# that are not all zeros (digest.c; the host computes it with digest.pl):
# under tcg a processor reads a GiB of zeros in some 6 s, and hashes a GiB
# of other data in some 30 s (more on a busy machine). Images of one file that
# is mounted more than once (as udf and as iso9660, say) share their file
# data: the guest finds where each file's data lies (block_map.c) and
# hashes the data of each place once, the largest first on each processor;
# a file that lies elsewhere in one mount is hashed in that mount.
#
# --cache holds what was downloaded: the kernel package that
# linux-image-amd64 depends on and busybox-static, fetched with apt-get
# download and unpacked down to the kernel, the modules the VM loads and the
# busybox binary; a second run with the same packages downloads nothing.
# --work receives the initramfs, the console output (console.log), the report
# of the VM and the manifests. --accel chooses the accelerator (VM_CHECK_ACCEL
# in the environment does the same); by default kvm when /dev/kvm can be
# opened and the kernel starts under it (a probe of at most 15 s, whose
# verdict the cache keeps), tcg otherwise. KVM is only a speed-up: a VM that
# has not started within 45 s under it is booted again under tcg, and the
# cache remembers that KVM hangs on this machine. --timeout bounds the boot
# (default 1200 seconds).
#
# Exit status: 0 when every image passed, 1 when one did not or the VM
# failed, 2 after a usage error, and 77 with "SKIPPED: reason" when this
# machine cannot run qemu or reach the Debian archive; with CI set in the
# environment those are failures (status 1) instead.
set -u -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
cache=
work=
accel=${VM_CHECK_ACCEL-}
timeout_s=1200
specs=()
value_option --cache cache
value_option --work work
value_option --accel accel
value_option --timeout timeout_s
value_option --image 'specs[]'
parse_arguments "$@"
[ -n "$cache" ] && [ -n "$work" ] && [ ${#specs[@]} -gt 0 ] || usage
case $accel in
	''|kvm|tcg) ;;
	*) echo "vm_check.sh: --accel must be kvm or tcg, not \`$accel'" >&2; usage ;;
esac
case $timeout_s in
	''|*[!0-9]*) echo "vm_check.sh: --timeout takes a number of seconds" >&2; usage ;;
esac

export LC_ALL=C
export TZ=UTC

# ---------------------------------------------------------------------------
# The images.

images=() fstypes=() options=() trees=() fields=() damages=()
for spec in "${specs[@]}"; do
	IFS=: read -r image fstype opts tree field damage extra <<< "$spec"
	[ -n "$image" ] && [ -n "$fstype" ] && [ -n "$opts" ] && [ -n "$tree" ] &&
		[ -n "$field" ] && [ -z "${extra-}" ] ||
		{ echo "vm_check.sh: --image takes IMAGE:FSTYPE:OPTIONS:TREE:FIELDS[:DAMAGE], not \`$spec'" >&2; usage; }
	case ${damage-} in
		''|metadata-mirror) ;;
		*) echo "vm_check.sh: unknown damage \`$damage' in \`$spec'" >&2; usage ;;
	esac
	[ -f "$image" ] || fail "no image $image"
	[ -d "$tree" ] || fail "no directory $tree"
	case $fstype in
		*[!a-z0-9]*) fail "bad file system type \`$fstype'" ;;
	esac
	case $opts in
		*[!a-zA-Z0-9,=_.-]*) fail "bad mount options \`$opts'" ;;
	esac
	case $field in
		plain) field=type,size,digest,mtime ;;
		all) field=type,mode,uid,gid,links,size,digest,mtime_ns,target,device ;;
	esac
	for f in ${field//,/ }; do
		case $f in
			type|mode|uid|gid|links|size|digest|mtime|mtime_us|mtime_ns|target|device) ;;
			*) echo "vm_check.sh: unknown field \`$f' in \`$spec'" >&2; usage ;;
		esac
	done
	images+=("$(cd "$(dirname "$image")" && pwd)/$(basename "$image")")
	fstypes+=("$fstype")
	options+=("$opts")
	trees+=("$(cd "$tree" && pwd)")
	fields+=("$field")
	damages+=("${damage-}")
done

# The kernel lines a damage brings, as extended regular expressions.
expected_lines() {
	case $1 in
		metadata-mirror)
			echo 'udf_read_inode: \(ino [0-9]+\) failed !bh|udf_find_metadata_inode_efe: metadata inode efe not found' ;;
	esac
}

# ---------------------------------------------------------------------------
# What the machine needs.

command -v qemu-system-x86_64 >/dev/null 2>&1 ||
	skip "qemu-system-x86_64 not installed (package qemu-system-x86)"
qemu-system-x86_64 --version >/dev/null 2>&1 || skip "qemu-system-x86_64 does not run"
command -v cpio >/dev/null 2>&1 || skip "cpio not installed (package cpio)"

mkdir -p "$cache" "$work" || fail "cannot make $cache or $work"
cache=$(cd "$cache" && pwd)
work=$(cd "$work" && pwd)

# ---------------------------------------------------------------------------
# shellcheck source=cache.sh
. "$here/cache.sh"
prepare_cache

# ---------------------------------------------------------------------------
# The host's manifests, made while the VM runs.

stat_format='S	%f	%u	%g	%h	%s	%Y	%y	%t	%T	%n'

# host_manifests: the manifest of each tree the images must show, into
# tree_manifest. A file is hashed once however many of the trees hold it:
# they are mostly hard links into one another.
host_manifests() {
	local tree odd
	: > "$work/expected.files" || return 1
	for tree in "${!tree_manifest[@]}"; do
		odd=$(cd "$tree" && find . -name "*$(printf '\t')*" -o -name "*
*" | head -n 1)
		[ -z "$odd" ] || { echo "a name in $tree holds a tab or a newline: $odd"; return 1; }
		(cd "$tree" && find . -type f -printf '%D:%i\t%p\n') |
			tree=$tree awk -F '\t' '{ print $1 "\t" ENVIRON["tree"] "\t" $2 }' \
			>> "$work/expected.files" || return 1
	done
	# "HASH DEV:INODE" for each file, from the first of its names.
	awk -F '\t' '!($1 in seen) { seen[$1] = 1; printf "%s/%s%c", $2, $3, 0 }' \
		"$work/expected.files" | perl "$here/digest.pl" > "$work/expected.hashes" || return 1
	awk -F '\t' '!($1 in seen) { seen[$1] = 1; print $1 }' "$work/expected.files" |
		paste -d ' ' <(cut -c 1-64 "$work/expected.hashes") - > "$work/expected.inodes" ||
		return 1
	[ "$(wc -l < "$work/expected.inodes")" -eq "$(wc -l < "$work/expected.hashes")" ] ||
		{ echo "hashing the source trees failed"; return 1; }
	for tree in "${!tree_manifest[@]}"; do
		local out=${tree_manifest[$tree]}
		(cd "$tree" &&
			find . -exec stat -c "$stat_format" {} + > "$out.stat" &&
			find . -type l -printf '%p\t%l\n' > "$out.links") || return 1
		tree=$tree awk -F '\t' '
			NR == FNR { split($0, h, " "); hash[h[2]] = h[1]; next }
			$2 == ENVIRON["tree"] { print hash[$1] "  " $3 }' \
			"$work/expected.inodes" "$work/expected.files" > "$out.digests" || return 1
		awk -f "$here/manifest.awk" kind=stat "$out.stat" kind=digest "$out.digests" \
			kind=link "$out.links" | sort > "$out" || return 1
		rm -f "$out.stat" "$out.digests" "$out.links"
	done
}

rm -f "$work"/expected.* "$work"/actual.* "$work"/report.*
declare -A tree_manifest=()
for i in "${!images[@]}"; do
	tree=${trees[$i]}
	[ -n "${tree_manifest[$tree]-}" ] || tree_manifest[$tree]=$work/expected.$i
done
host_manifests > "$work/expected.log" 2>&1 &
manifest_job=$!

# Images of one file, mounted more than once, share their file data: the
# guest hashes the data of each place once (block_map.c finds the places),
# and gets to know which images share a file as the number of the first
# one of them ("-" for a file mounted once).
declare -A first_image=() image_uses=()
for i in "${!images[@]}"; do
	[ -n "${first_image[${images[$i]}]-}" ] || first_image[${images[$i]}]=$i
	image_uses[${images[$i]}]=$((${image_uses[${images[$i]}]-0} + 1))
done

# The guest's own programs, beside busybox: digest.c, the digest that files
# are compared by (much cheaper under emulation than a SHA-256 of gigabytes
# of zeros), and block_map.c. Static, as the VM has no C library.
for program in digest block_map; do
	rm -f "$work/$program"
	cc -std=c11 -O2 -static -o "$work/$program" "$here/$program.c" > "$work/$program.log" 2>&1 ||
		{ cat "$work/$program.log"; skip "no static build of $program.c (package libc6-dev)"; }
done

# ---------------------------------------------------------------------------
# The initramfs, the disks and the boot.

root=$work/initramfs
rm -rf "$root"
mkdir -p "$root/bin" "$root/lib/modules" "$root/vm" || fail "cannot make $root"
cp "$busybox_dir/busybox" "$root/bin/busybox" &&
	ln -s busybox "$root/bin/sh" &&
	cp "$here/init.sh" "$root/init" && chmod 755 "$root/init" &&
	cp "$here/manifest.awk" "$root/vm/manifest.awk" &&
	cp "$kernel_dir"/modules/*.ko "$root/lib/modules/" &&
	cp "$kernel_dir/modules.order" "$root/vm/modules" || fail "filling $root"
cp "$work/digest" "$work/block_map" "$root/bin/" || fail "filling $root"
for i in "${!images[@]}"; do
	shares=-
	if [ "${image_uses[${images[$i]}]}" -gt 1 ]; then
		shares=${first_image[${images[$i]}]}
	fi
	echo "$i ${fstypes[$i]} ${options[$i]} $shares"
done > "$root/vm/images"
(cd "$root" && find . -mindepth 1 | sort | cpio -o -H newc -R 0:0 --quiet) |
	gzip -1 > "$work/initramfs.gz" || fail "making the initramfs"

report=$work/report.disk
truncate -s 64M "$report" || fail "cannot make $report"
disks=()
for i in "${!images[@]}"; do
	disks+=(-drive "file=${images[$i]},if=none,id=img$i,format=raw,readonly=on"
		-device "virtio-blk-pci,drive=img$i,serial=img$i")
done
disks+=(-drive "file=$report,if=none,id=out,format=raw"
	-device "virtio-blk-pci,drive=out,serial=out")

# run_vm ACCEL: boots the VM; with kvm, gives up (status 125) when the guest
# has not started its /init within kvm_start_s seconds: some hosts (nested
# virtualisation) offer a /dev/kvm on which the guest hangs at its first
# instruction, and KVM is only a speed-up here.
kvm_start_s=45
run_vm() {
	local pid waited=0
	: > "$work/console.log"
	timeout "$timeout_s" qemu-system-x86_64 -nographic -no-reboot -nic none \
		-accel "$1" -m 512M -smp 2 \
		-kernel "$kernel_dir/vmlinuz" -initrd "$work/initramfs.gz" \
		-append "console=ttyS0 panic=-1 quiet loglevel=4 no_timer_check" \
		"${disks[@]}" < /dev/null > "$work/console.log" 2>&1 &
	pid=$!
	if [ "$1" = kvm ]; then
		while ! grep -q 'vm-check: started' "$work/console.log"; do
			if ! kill -0 "$pid" 2>/dev/null; then
				break
			fi
			if [ $waited -ge $kvm_start_s ]; then
				kill "$pid" 2>/dev/null
				wait "$pid"
				return 125
			fi
			sleep 1
			waited=$((waited + 1))
		done
	fi
	wait "$pid"
}

# kvm_starts: whether the kernel starts under KVM: it prints its first line
# on an early console within a second or two where KVM works, and never
# where the guest hangs. Bounded by kvm_probe_s.
kvm_probe_s=15
kvm_starts() {
	local log=$work/kvm-probe.log pid waited=0
	: > "$log"
	qemu-system-x86_64 -nographic -no-reboot -nic none -accel kvm -m 128M \
		-kernel "$kernel_dir/vmlinuz" -append "earlyprintk=serial console=ttyS0 panic=-1 no_timer_check" \
		< /dev/null > "$log" 2>&1 &
	pid=$!
	while ! grep -q 'Linux version' "$log"; do
		if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge $((kvm_probe_s * 2)) ]; then
			kill "$pid" 2>/dev/null
			wait "$pid" 2>/dev/null
			return 1
		fi
		sleep 0.5
		waited=$((waited + 1))
	done
	kill "$pid" 2>/dev/null
	wait "$pid" 2>/dev/null
	return 0
}

# A KVM that hung once is not tried again: the mark in the cache spares
# every later run the wait. The checks that start together probe it one at a
# time, and the first one's verdict holds for the others.
auto_accel=0
if [ -z "$accel" ]; then
	accel=tcg
	auto_accel=1
	if [ -c /dev/kvm ] && { : < /dev/kvm > /dev/kvm; } 2>/dev/null; then
		exec 8> "$cache/kvm.lock" && flock 8 || fail "cannot lock $cache/kvm.lock"
		if [ -f "$cache/kvm-hangs" ]; then
			echo "vm_check: not using kvm: a VM hung under it before (remove $cache/kvm-hangs to try again)"
		elif [ -f "$cache/kvm-starts" ] || kvm_starts; then
			touch "$cache/kvm-starts"
			accel=kvm
		else
			echo "vm_check: the kernel did not start under kvm within $kvm_probe_s s; using tcg"
			touch "$cache/kvm-hangs"
		fi
		exec 8>&-
	fi
fi

release=$(cut -d ' ' -f 1,2 "$kernel_dir/release")
echo "vm_check: booting $release ($accel) with ${#images[@]} image(s)"
start=$(date +%s)
status=0
run_vm "$accel" || status=$?
if [ $status -eq 125 ] && [ $auto_accel -eq 1 ]; then
	echo "vm_check: the VM did not start under kvm within $kvm_start_s s; booting it under tcg"
	touch "$cache/kvm-hangs"
	rm -f "$cache/kvm-starts"
	accel=tcg
	start=$(date +%s)
	status=0
	run_vm tcg || status=$?
fi
echo "vm_check: the VM ran for $(($(date +%s) - start)) s ($accel)"
if [ $status -ne 0 ]; then
	tail -n 40 "$work/console.log"
	[ $status -ne 124 ] || fail "the VM did not power off within $timeout_s seconds"
	[ $status -ne 125 ] || fail "the VM did not start under kvm within $kvm_start_s seconds"
	fail "qemu-system-x86_64 exited with status $status"
fi

wait "$manifest_job" || { cat "$work/expected.log"; fail "listing a source tree"; }

tr -d '\000' < "$report" > "$work/report.txt"
grep -qx '== end' "$work/report.txt" ||
	{ tail -n 40 "$work/console.log"; fail "the VM wrote no complete report"; }

# ---------------------------------------------------------------------------
# The comparisons.

# The kernel log, "<level>[time] text", each line prefixed by the image it
# concerns: the number of the image whose mark ("vm-check: image N") came
# last, "*" in the listing phase unless the line names the device of an
# image, and "-" before the first mark (the boot).
sed -n 's/^== image \([0-9]*\) device \(vd[a-z]*\)$/\1 \2/p' "$work/report.txt" > "$work/devices"
sed -n '/^== kernel log$/,/^== end$/p' "$work/report.txt" | sed '1d;$d' |
	awk -v devices="$work/devices" '
		BEGIN { while ((getline line < devices) > 0) { split(line, d, " "); image_of[d[2]] = d[1] } }
		{
			if (match($0, /vm-check: image [0-9]+$/)) { n = $NF; next }
			if (index($0, "vm-check: listing")) { n = "*"; next }
			if (index($0, "vm-check: done")) { n = "-"; next }
			tag = (n == "" ? "-" : n)
			if (tag == "*")
				for (dev in image_of)
					if (match($0, "(^|[^a-z0-9])" dev "([^a-z0-9]|$)")) { tag = image_of[dev]; break }
			print tag " " $0
		}' > "$work/kernel.log"

failed=0
for i in "${!images[@]}"; do
	echo "== image $i: ${images[$i]} (${fstypes[$i]}, ${options[$i]}) against ${trees[$i]}"
	problems=0
	# The lines of the file system drivers and the I/O errors while the
	# image was in use: those of warning level or worse fail it, and so
	# does a kernel oops or warning of that time, whatever it names.
	kernel=$(awk -v n="$i" '$1 == n || $1 == "*"' "$work/kernel.log" | cut -d ' ' -f 2- |
		awk '{ line = tolower($0) }
		     line ~ /udf|isofs|iso ?9660/ || /I\/O error|beyond end of device|Call Trace|BUG:|WARNING:/')
	if [ -n "${damages[$i]}" ]; then
		# The damage's own lines, which must be there, do not count.
		expected=$(expected_lines "${damages[$i]}")
		if ! grep -qE "$expected" <<< "$kernel"; then
			echo "the kernel logged nothing of the damage (${damages[$i]})"
			problems=1
		fi
		echo "kernel log of the damage (${damages[$i]}):"
		grep -E "$expected" <<< "$kernel" | sed 's/^/  /'
		kernel=$(grep -vE "$expected" <<< "$kernel")
	fi
	if [ -n "$kernel" ]; then
		echo "kernel log:"
		sed 's/^/  /' <<< "$kernel"
		if awk '{ level = substr($0, 2, index($0, ">") - 2) % 8 }
		        level <= 4 || /I\/O error|beyond end of device|Call Trace|BUG:|WARNING:/ { bad = 1 }
		        END { exit !bad }' <<< "$kernel"; then
			echo "the kernel logged warnings or errors for this image"
			problems=1
		fi
	fi
	if grep -qx "== image $i mounted" "$work/report.txt"; then
		sed -n "/^== image $i mounted\$/,/^== image $i end\$/p" "$work/report.txt" |
			sed '1d;$d' | sort > "$work/actual.$i"
		awk -v fields="${fields[$i]}" -v label="  " -f "$here/compare.awk" \
			"${tree_manifest[${trees[$i]}]}" "$work/actual.$i" > "$work/differences.$i"
		if [ -s "$work/differences.$i" ]; then
			echo "differences (fields ${fields[$i]}):"
			cat "$work/differences.$i"
			problems=1
		else
			echo "$(wc -l < "$work/actual.$i") entries match (fields ${fields[$i]})"
		fi
	elif grep -qx "== image $i not listed" "$work/report.txt"; then
		echo "the VM mounted it but could not list it (see $work/console.log)"
		problems=1
	else
		echo "the VM could not mount it (see $work/console.log)"
		problems=1
	fi
	if [ $problems -ne 0 ]; then
		echo "image $i FAILED"
		failed=1
	else
		echo "image $i passed"
	fi
done
exit $failed
