#!/usr/bin/env bash
# Boot check: builds bootable images of one tree and boots each in qemu, with
# SeaBIOS for the BIOS entry and with OVMF for the UEFI entry; the test boot
# programs print a line of their own to the serial port, and ISOLINUX and
# GRUB boot a real kernel whose init prints one, which the test waits for.
# xorriso and isoinfo must report the catalog as built, and the UDF and
# ISO 9660 readers read every file back as the tree holds it.
#
#   boot_test.sh --binary PATH --work DIR --vm-cache DIR
#                [--maker platterpress|xorriso] [--walker PATH] STEP... [CASE]
#
# The steps run in the order given. STEP is one of
#   programs   assemble the BIOS boot programs, make GRUB's EFI image inside a
#              FAT image, and the source tree that holds them next to ISOLINUX,
#              Debian's kernel (from the kernel check's cache, --vm-cache:
#              tests/vm/cache.sh) as /install.amd/vmlinuz with an initrd of
#              busybox as /install.amd/initrd.gz, and a sparse file of 5 GiB
#   image      build the image of CASE
#   bios       boot the image of CASE with SeaBIOS and wait for its line (the
#              kernel's, booted by ISOLINUX): as a CD, and with a hybrid MBR
#              also as a hard disk and as a USB stick
#   uefi       boot the image of CASE with OVMF and wait for the kernel's
#              line, booted by GRUB: as a CD, and with a GPT also as a hard
#              disk and as a USB stick,
#              from a copy whose catalog has no EFI entry, so that only the
#              GPT's EFI system partition can be what the firmware boots
#   tables     check the partition tables of CASE (a hybrid MBR or a GPT) as
#              sfdisk, fdisk, sgdisk, xorriso and blkid report them, and the
#              EFI system partition's bytes against the EFI image
#   catalog    check the entries xorriso and isoinfo report for CASE, the
#              catalog's checksum, and that the source files are untouched
#   readers    read every file of the image of CASE back, from the UDF side
#              with 7-Zip and libudfread (the walker of the end-to-end tests,
#              given with --walker; "-" when it could not be built, compiled
#              into DIR without it) and from the ISO 9660 side (Joliet and
#              primary trees) with xorriso, 7-Zip and isoinfo, and compare
#              them with the tree: the BIOS boot file as patched with its
#              boot information table, the catalog as the sector the boot
#              record names
#   cleanup    remove the image of CASE
#   check      catalog (and tables), then the boots the entries of CASE call
#              for and the readers, side by side; then the image is removed,
#              its logs kept
# CASE is one of
#   sector     a BIOS boot sector, without a boot information table
#   table      a BIOS program that checks its boot information table
#   efi        GRUB's EFI image alone
#   both       ISOLINUX with its boot information table, and GRUB's EFI image
#   mbr        ISOLINUX with its table and a hybrid MBR of ISOLINUX's
#              isohdpfx.bin (--hybrid-mbr)
#   usb        as mbr, with GRUB's EFI image, and so with a GPT
#   grub       GRUB's BIOS El Torito image with its table, of a tree of its
#              own (reproducible: sorted) whose last files lie in the last
#              blocks before the image's pad; GRUB reads them with udf and
#              with iso9660 and shows them on the serial port, which must
#              hold them as the tree does. Without the pad (the image
#              ending at its last anchor right behind them) GRUB showed other
#              bytes than the last file's with both: it reads the medium in
#              pieces of 16 blocks, and the piece over its end fails
# --maker xorriso builds the images with `xorriso -as mkisofs' instead, to
# check the check itself (they have no UDF side to read).
#
# What the machine lacks (qemu, a firmware, a boot program's package) makes
# a step print "SKIPPED: ..." and exit 77, or fail when CI is set.
set -u -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
binary=
work=
vm_cache=
maker=platterpress
walker=
steps=()
case_name=
# Seconds a boot may take before its line must have shown: TCG on a busy
# two-core machine is slow.
boot_timeout=${BOOT_TIMEOUT:-240}

value_option --binary binary
value_option --work work
value_option --vm-cache vm_cache
value_option --maker maker
value_option --walker walker
step_words 'steps[]' programs image bios uefi tables catalog readers cleanup check
step_words case_name= sector table efi both mbr usb grub
parse_arguments "$@"
[ -n "$work" ] && [ ${#steps[@]} -gt 0 ] || usage
[ "${steps[*]}" = programs ] || [ -n "$case_name" ] || usage
case $maker in platterpress|xorriso) ;; *) usage ;; esac
make_folder work

programs=$work/programs
tree=$work/tree
# Pristine copies of the boot files, to show that the build left the tree's
# own untouched.
pristine=$work/pristine
tree_list=$work/tree.list
# The grub case's tree is its own, made by its image step.
if [ "$case_name" = grub ]; then
	tree=$work/grub-tree
	pristine=$work/grub-pristine
	tree_list=$work/grub-tree.list
fi
ovmf_code=/usr/share/OVMF/OVMF_CODE_4M.fd
ovmf_vars=/usr/share/OVMF/OVMF_VARS_4M.fd
isolinux_bin=/usr/lib/ISOLINUX/isolinux.bin
isohybrid_mbr=/usr/lib/ISOLINUX/isohdpfx.bin
syslinux_modules=/usr/lib/syslinux/modules/bios
grub_efi_modules=/usr/lib/grub/x86_64-efi
grub_bios_modules=/usr/lib/grub/i386-pc

# What each case's image holds, and what its boot programs print.
bios_file() {
	case $1 in
		sector) echo boot/sector.bin ;;
		table) echo boot/info-table.bin ;;
		both|mbr|usb) echo isolinux/isolinux.bin ;;
		grub) echo boot/grub/eltorito.img ;;
	esac
}

efi_file() {
	case $1 in
		efi|both|usb) echo efi/efiboot.img ;;
	esac
}

info_table() {
	case $1 in
		table|both|mbr|usb|grub) return 0 ;;
	esac
	return 1
}

# Whether the case's image has a hybrid MBR, and a GPT.
hybrid_mbr() {
	case $1 in
		mbr|usb) return 0 ;;
	esac
	return 1
}

gpt() {
	hybrid_mbr "$1" && [ -n "$(efi_file "$1")" ]
}

bios_line() {
	case $1 in
		sector) echo "platterpress boot test: BIOS boot sector" ;;
		table) echo "platterpress boot test: boot information table verified" ;;
		both|mbr|usb) echo "platterpress boot test: Linux booted by ISOLINUX" ;;
		grub) echo "platterpress boot test: GRUB BIOS done" ;;
	esac
}

uefi_line="platterpress boot test: Linux booted by GRUB-EFI"
catalog_path=boot/boot.catalog
# In the grub case the catalog comes before the last files: the tree's own
# files are what lies last.
[ "$case_name" != grub ] || catalog_path=boot/grub/boot.catalog

case_dir() {
	echo "$work/$1"
}

need_programs() {
	[ -f "$work/programs.done" ] && return 0
	[ -f "$work/programs.skipped" ] && skip "$(cat "$work/programs.skipped")"
	fail "no boot programs in $work: run the programs step first"
}

need_image() {
	need_programs
	[ -f "$(case_dir "$1")/image.done" ] || fail "no image of $1: run the image step first"
}

step_programs() {
	rm -rf "$programs" "$tree" "$pristine" "$work/programs.done" "$work/programs.skipped"
	# A missing package skips every step that needs the programs, with the
	# same reason.
	local what
	for what in as:binutils ld:binutils grub-mkstandalone:grub-common \
			mkfs.vfat:dosfstools mcopy:mtools mmd:mtools cpio:cpio; do
		command -v "${what%%:*}" >/dev/null 2>&1 || {
			echo "${what%%:*} not installed (package ${what##*:})" > "$work/programs.skipped"
			skip "$(cat "$work/programs.skipped")"; }
	done
	for what in "$isolinux_bin:isolinux" "$syslinux_modules/ldlinux.c32:syslinux-common" \
			"$grub_efi_modules/moddep.lst:grub-efi-amd64-bin"; do
		[ -e "${what%%:*}" ] || {
			echo "${what%%:*} not installed (package ${what##*:})" > "$work/programs.skipped"
			skip "$(cat "$work/programs.skipped")"; }
	done
	mkdir -p "$programs" "$tree/boot" "$tree/isolinux" "$tree/efi" "$tree/docs" \
		"$tree/big" "$tree/install.amd" || fail "mkdir"

	# The kernel and busybox of the kernel check, downloaded once for both.
	# An initrd of busybox alone, whose init prints a line and powers off:
	# the kernel loads no modules and probes little on its way there.
	[ -n "$vm_cache" ] || usage
	mkdir -p "$vm_cache" || fail "cannot make $vm_cache"
	local cache status=0
	cache=$(cd "$vm_cache" && pwd)
	# shellcheck source=../vm/cache.sh
	(. "$here/../vm/cache.sh" && prepare_cache &&
		echo "$kernel_dir" > "$programs/kernel_dir" &&
		echo "$busybox_dir" > "$programs/busybox_dir") > "$programs/cache.out" 2>&1 ||
		status=$?
	if [ $status -ne 0 ]; then
		cat "$programs/cache.out"
		[ $status -ne 77 ] ||
			sed -n 's/^SKIPPED: //p' "$programs/cache.out" > "$work/programs.skipped"
		exit $status
	fi
	local initrd=$programs/initrd
	mkdir -p "$initrd/bin" &&
		cp "$(cat "$programs/busybox_dir")/busybox" "$initrd/bin/busybox" &&
		ln -s busybox "$initrd/bin/sh" &&
		cp "$here/programs/init.sh" "$initrd/init" && chmod 755 "$initrd/init" &&
		(cd "$initrd" && find . -mindepth 1 | sort | cpio -o -H newc -R 0:0 --quiet) |
		gzip -9 > "$tree/install.amd/initrd.gz" &&
		cp "$(cat "$programs/kernel_dir")/vmlinuz" "$tree/install.amd/vmlinuz" ||
		fail "making the initrd and copying the kernel"

	# The BIOS programs, linked where the BIOS loads them.
	local name
	for name in boot_sector info_table; do
		as --32 -o "$programs/$name.o" "$here/programs/$name.S" &&
			ld -m elf_i386 -Ttext 0x7c00 --oformat binary -o "$programs/$name.bin" \
				"$programs/$name.o" || fail "assembling $name.S"
	done
	# The boot sector fills one sector of 512 bytes; the entry loads four.
	truncate -s 512 "$programs/boot_sector.bin" || fail "truncate"
	cp "$programs/boot_sector.bin" "$tree/boot/sector.bin" &&
		cp "$programs/info_table.bin" "$tree/boot/info-table.bin" || fail "cp"

	# ISOLINUX, which loads the rest of itself, its configuration and the
	# kernel through the ISO 9660 side.
	cp "$isolinux_bin" "$syslinux_modules/ldlinux.c32" "$here/programs/isolinux.cfg" \
		"$tree/isolinux/" || fail "copying ISOLINUX"

	# GRUB as one EFI program with its configuration inside, in the FAT image
	# of an EFI system partition, where the firmware looks for it.
	grub-mkstandalone -O x86_64-efi -o "$programs/BOOTX64.EFI" --locales= --fonts= \
		--themes= "boot/grub/grub.cfg=$here/programs/grub.cfg" \
		> "$programs/grub.out" 2>&1 || { cat "$programs/grub.out"; fail "grub-mkstandalone"; }
	mkfs.vfat -C -n EFIBOOT "$tree/efi/efiboot.img" 4096 > "$programs/mkfs.out" 2>&1 &&
		mmd -i "$tree/efi/efiboot.img" ::/EFI ::/EFI/BOOT &&
		mcopy -i "$tree/efi/efiboot.img" "$programs/BOOTX64.EFI" ::/EFI/BOOT/BOOTX64.EFI ||
		fail "making the EFI system partition image"

	# The file only the UDF side describes whole, with marks around 4 GiB
	# and at its end, so that a reader that cuts it shows.
	sparse_file "$tree/big/install-5g.img" $((5 * 1073741824)) 0:71:11 \
		$((4 * 1073741824 - 6)):72:12 $((5 * 1073741824 - 10)):73:10 ||
		fail "making the sparse file"
	echo "An install tree with boot programs." > "$tree/docs/readme.txt" || fail "readme"

	mkdir -p "$pristine" && (cd "$tree" && cp --parents boot/sector.bin boot/info-table.bin \
		isolinux/isolinux.bin efi/efiboot.img "$pristine/") || fail "copying the boot files"
	list_tree "$tree" > "$tree_list" || fail "listing the tree"
	touch "$work/programs.done"
}

# The last files of the grub case's tree: sorted after everything else, and
# their entries and data so laid out last.
grub_last_files=(zz/zz-1.txt zz/zz-2.txt zz/zz-3.txt)

# make_grub_tree: the grub case's tree, GRUB's BIOS El Torito image with its
# configuration inside (a FAT-free GRUB: it reads the image with its udf and
# iso9660 modules), beside the last files.
make_grub_tree() {
	need grub-mkimage grub-common
	need_file "$grub_bios_modules/cdboot.img" grub-pc-bin
	rm -rf "$tree" "$pristine" "$tree_list"
	mkdir -p "$tree/boot/grub" "$tree/zz" || fail "mkdir"
	grub-mkimage -O i386-pc-eltorito -p /boot/grub -c "$here/programs/grub-bios.cfg" \
		-o "$tree/boot/grub/eltorito.img" biosdisk iso9660 udf search probe cat echo \
		serial terminal minicmd halt > "$work/grub-mkimage.out" 2>&1 ||
		{ cat "$work/grub-mkimage.out"; fail "grub-mkimage"; }
	local file
	for file in "${grub_last_files[@]}"; do
		echo "platterpress boot test: /$file, one of the last files" > "$tree/$file" ||
			fail "writing $file"
	done
	mkdir -p "$pristine" && (cd "$tree" && cp --parents boot/grub/eltorito.img "$pristine/") ||
		fail "copying the boot file"
	list_tree "$tree" > "$tree_list" || fail "listing the tree"
}

# check_last_blocks IMAGE: the last files' data lies in the last blocks of
# the tree, right before the pad: the last of them in the last block that
# is not zeros before the last anchor, and so their entries too.
check_last_blocks() {
	local image=$1 last lba anchor
	last=${grub_last_files[-1]}
	lba=$(xorriso -indev "$image" -find "/$last" -exec report_lba 2>/dev/null |
		awk -F ' *, *' '/^File data lba:/ { print $2 }')
	[ -n "$lba" ] || fail "xorriso reports no data of /$last"
	anchor=$(($(stat -c %s "$image") / 2048 - 1))
	# Zeros from right after it up to the last anchor: the pad.
	cmp -s <(dd if="$image" bs=2048 skip=$((lba + 1)) count=$((anchor - lba - 1)) status=none) \
		<(head -c $(((anchor - lba - 1) * 2048)) /dev/zero) ||
		fail "/$last's data at block $lba is not the last before the pad"
	[ $((anchor - lba - 1)) -ge 150 ] || fail "the pad after /$last is $((anchor - lba - 1)) blocks"
}

# check_grub_reads LOG: the lines GRUB showed, with each of udf and iso9660,
# must be the last files as the tree holds them.
check_grub_reads() {
	local log=$1 fs file
	{
		for fs in udf iso9660; do
			echo "platterpress boot test: GRUB BIOS reads as $fs"
			for file in "${grub_last_files[@]}"; do
				cat "$tree/$file"
			done
		done
		echo "platterpress boot test: GRUB BIOS done"
	} > "$log.expected"
	tr -d '\r' < "$log" | sed -n 's/^.*\(platterpress boot test: \)/\1/p' > "$log.lines"
	diff -u "$log.expected" "$log.lines" > "$log.diff" ||
		{ cat "$log.diff"; fail "GRUB did not read the last files as the tree holds them (- tree, + GRUB)"; }
	echo "GRUB BIOS read the last files with udf and iso9660"
}

step_image() {
	need_programs
	local dir
	dir=$(case_dir "$case_name")
	rm -rf "$dir" && mkdir -p "$dir" || fail "mkdir $dir"
	[ "$case_name" != grub ] || make_grub_tree
	local bios efi arguments=()
	bios=$(bios_file "$case_name")
	efi=$(efi_file "$case_name")
	if [ "$maker" = xorriso ]; then
		need xorriso xorriso
		arguments=(-as mkisofs -quiet -iso-level 3 -J -V BOOT_TEST -c "$catalog_path")
		[ -z "$bios" ] || arguments+=(-b "$bios" -no-emul-boot -boot-load-size 4)
		! info_table "$case_name" || arguments+=(-boot-info-table)
		[ -z "$bios" ] || [ -z "$efi" ] || arguments+=(-eltorito-alt-boot)
		[ -z "$efi" ] || arguments+=(-e "$efi" -no-emul-boot)
		! hybrid_mbr "$case_name" || arguments+=(-isohybrid-mbr "$isohybrid_mbr")
		! gpt "$case_name" || arguments+=(-isohybrid-gpt-basdat)
		xorriso "${arguments[@]}" -o "$dir/image.iso" "$tree" > "$dir/build.out" 2>&1 ||
			{ cat "$dir/build.out"; fail "xorriso exited with $?"; }
	else
		[ -x "$binary" ] || fail "no platterpress binary at \`$binary'"
		arguments=(--boot-catalog "$catalog_path")
		[ -z "$bios" ] || arguments+=(--boot "$bios")
		! info_table "$case_name" || arguments+=(--boot-info-table)
		[ -z "$efi" ] || arguments+=(--efi-boot "$efi")
		! hybrid_mbr "$case_name" || arguments+=(--hybrid-mbr "$isohybrid_mbr")
		[ "$case_name" != grub ] || arguments+=(--reproducible)
		"$binary" --quiet "${arguments[@]}" "$tree" "$dir/image.iso" "Boot test" \
			> "$dir/build.out" 2>&1 || { cat "$dir/build.out"; fail "platterpress exited with $?"; }
	fi
	touch "$dir/image.done"
}

# boot_and_wait CASE FIRMWARE MEDIUM LINE [QEMU OPTION...]: boots the case's
# image (or with IMAGE set, that file) as MEDIUM (cd, disk or usb), waiting
# for LINE on the serial port. Disks are opened as snapshots, so that boots
# side by side share the image and none writes it.
boot_and_wait() {
	local name=$1 firmware=$2 medium=$3 line=$4
	shift 4
	local dir log image drive=()
	dir=$(case_dir "$name")
	image=${IMAGE:-$dir/image.iso}
	log=$dir/$firmware-$medium.serial
	firmware=$firmware-$medium
	case $medium in
		cd) drive=(-cdrom "$image") ;;
		disk) drive=(-drive "file=$image,format=raw,if=ide,snapshot=on") ;;
		usb) drive=(-drive "if=none,id=stick,file=$image,format=raw,snapshot=on" -usb
			-device usb-ehci -device usb-storage,drive=stick,bootindex=0) ;;
	esac
	rm -f "$log"
	# GRUB's EFI build runs out of memory loading the kernel in 256 MiB.
	qemu-system-x86_64 -m 512 -display none -vga none -net none -no-reboot \
		-serial "file:$log" "${drive[@]}" "$@" > "$dir/$firmware.qemu.out" 2>&1 &
	local qemu=$! found=0 deadline=$((SECONDS + boot_timeout))
	while [ $SECONDS -lt $deadline ] && kill -0 "$qemu" 2>/dev/null; do
		if grep -qF "$line" "$log" 2>/dev/null; then
			found=1
			break
		fi
		grep -q "WRONG" "$log" 2>/dev/null && break
		sleep 0.5
	done
	grep -qF "$line" "$log" 2>/dev/null && found=1
	kill "$qemu" 2>/dev/null
	wait "$qemu" 2>/dev/null
	if [ $found = 0 ]; then
		echo "--- serial port:"
		cat -v "$log" 2>/dev/null | tail -20
		echo "--- qemu:"
		tail -5 "$dir/$firmware.qemu.out"
		fail "no \`$line' from $name within $boot_timeout seconds of booting with $firmware"
	fi
	echo "$firmware boot of $name: $line"
}

step_bios() {
	need_image "$case_name"
	need qemu-system-x86_64 qemu-system-x86
	[ -n "$(bios_file "$case_name")" ] || fail "$case_name has no BIOS entry"
	# SeaBIOS is qemu's own firmware. From a disk the isohybrid MBR's code
	# loads the BIOS boot image.
	boot_and_wait "$case_name" seabios cd "$(bios_line "$case_name")" -boot d
	[ "$case_name" != grub ] || check_grub_reads "$(case_dir "$case_name")/seabios-cd.serial"
	if hybrid_mbr "$case_name"; then
		boot_and_wait "$case_name" seabios disk "$(bios_line "$case_name")" &&
			boot_and_wait "$case_name" seabios usb "$(bios_line "$case_name")"
	fi
}

# without_efi_entry IMAGE COPY: a copy of IMAGE whose boot catalog has no
# UEFI section: firmware can boot its EFI image only through the GPT.
without_efi_entry() {
	local sector
	sector=$(xorriso -indev "$1" -report_el_torito plain 2>/dev/null |
		sed -n 's/^El Torito catalog  : \([0-9]*\) .*/\1/p')
	[ -n "$sector" ] || fail "no catalog sector in xorriso's report"
	cp --sparse=always "$1" "$2" &&
		dd if=/dev/zero of="$2" bs=1 seek=$((sector * 2048 + 64)) count=64 conv=notrunc \
			status=none || fail "copying the image without its catalog's EFI entry"
	! xorriso -indev "$2" -report_el_torito plain 2>/dev/null | grep -q "UEFI" ||
		fail "the copy's catalog still has a UEFI entry"
}

step_uefi() {
	need_image "$case_name"
	need qemu-system-x86_64 qemu-system-x86
	need_file "$ovmf_code" ovmf
	need_file "$ovmf_vars" ovmf
	[ -n "$(efi_file "$case_name")" ] || fail "$case_name has no UEFI entry"
	local vars
	vars=$(case_dir "$case_name")/ovmf-vars.fd
	cp "$ovmf_vars" "$vars" || fail "copying the OVMF variables"
	boot_and_wait "$case_name" ovmf cd "$uefi_line" \
		-drive "if=pflash,format=raw,readonly=on,file=$ovmf_code" \
		-drive "if=pflash,format=raw,file=$vars" || exit 1
	gpt "$case_name" || return 0
	local copy medium
	copy=$(case_dir "$case_name")/no-efi-entry.iso
	need xorriso xorriso
	without_efi_entry "$(case_dir "$case_name")/image.iso" "$copy"
	for medium in disk usb; do
		cp "$ovmf_vars" "$vars" || fail "copying the OVMF variables"
		IMAGE=$copy boot_and_wait "$case_name" ovmf "$medium" "$uefi_line" \
			-drive "if=pflash,format=raw,readonly=on,file=$ovmf_code" \
			-drive "if=pflash,format=raw,file=$vars" || exit 1
	done
	rm -f "$copy"
}

step_tables() {
	need_image "$case_name"
	hybrid_mbr "$case_name" || fail "$case_name has no partition tables"
	need sfdisk fdisk
	need xorriso xorriso
	need blkid util-linux
	local dir image sectors
	dir=$(case_dir "$case_name")
	image=$dir/image.iso
	sectors=$(($(stat -c %s "$image") / 512))
	local efi efi_start=0 efi_sectors=0
	efi=$(efi_file "$case_name")
	if [ -n "$efi" ]; then
		efi_sectors=$((($(stat -c %s "$tree/$efi") + 511) / 512))
		efi_start=$(xorriso -indev "$image" -report_el_torito plain 2>/dev/null |
			awk '/^El Torito boot img :/ && $7 == "UEFI" { print $13 * 4 }')
		[ -n "$efi_start" ] || fail "no EFI image in xorriso's report"
	fi
	sfdisk -d "$image" > "$dir/sfdisk.out" 2>&1 || { cat "$dir/sfdisk.out"; fail "sfdisk -d"; }
	fdisk -l "$image" > "$dir/fdisk.out" 2>&1 || { cat "$dir/fdisk.out"; fail "fdisk -l"; }
	xorriso -indev "$image" -report_system_area plain > "$dir/system_area.report" 2>&1 ||
		{ cat "$dir/system_area.report"; fail "xorriso -report_system_area"; }
	# The MBR's code is isohdpfx.bin's, patched with the BIOS boot image's
	# 512-byte sector at byte 432.
	cmp -s -n 432 "$isohybrid_mbr" "$image" || fail "the MBR's code is not isohdpfx.bin's"
	local bios_sector
	bios_sector=$(xorriso -indev "$image" -report_el_torito plain 2>/dev/null |
		awk '/^El Torito boot img :/ && $7 == "BIOS" { print $13 * 4 }')
	[ "$(od -An -tu8 -j432 -N8 "$image" | tr -d ' ')" = "$bios_sector" ] ||
		fail "the MBR does not name the BIOS boot image's sector $bios_sector"
	grep -q "^System area summary: MBR isohybrid" "$dir/system_area.report" ||
		{ cat "$dir/system_area.report"; fail "xorriso sees no isohybrid MBR"; }
	if gpt "$case_name"; then
		need sgdisk gdisk
		sgdisk -v "$image" > "$dir/sgdisk.out" 2>&1 || { cat "$dir/sgdisk.out"; fail "sgdisk -v"; }
		grep -q "No problems found" "$dir/sgdisk.out" ||
			{ cat "$dir/sgdisk.out"; fail "sgdisk -v finds problems"; }
		# One partition: the EFI system partition over the EFI image's data;
		# the backup header in the last sector.
		grep -q "^label: gpt\$" "$dir/sfdisk.out" &&
			grep -q "^last-lba: " "$dir/sfdisk.out" &&
			[ "$(grep -c "^$image" "$dir/sfdisk.out")" = 1 ] &&
			grep -q "^$image.*start= *$efi_start, size= *$efi_sectors, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B" \
				"$dir/sfdisk.out" ||
			{ cat "$dir/sfdisk.out"; fail "sfdisk shows no EFI system partition at $efi_start+$efi_sectors"; }
		grep -q "^Disklabel type: gpt" "$dir/fdisk.out" && grep -q "EFI System" "$dir/fdisk.out" ||
			{ cat "$dir/fdisk.out"; fail "fdisk -l shows no GPT with an EFI system partition"; }
		grep -q "^GPT start and size :   1  $efi_start  $efi_sectors\$" "$dir/system_area.report" &&
			grep -q "^GPT lba range      :      34  [0-9]*  $((sectors - 1))\$" \
				"$dir/system_area.report" ||
			{ cat "$dir/system_area.report"; fail "xorriso reports another GPT"; }
		grep -q "^MBR partition      :   1   0x00  0xee            1 " "$dir/system_area.report" ||
			{ cat "$dir/system_area.report"; fail "the MBR has no protective partition at sector 1"; }
	else
		# Partition 1 over the whole image from its start, active.
		grep -q "^label: dos\$" "$dir/sfdisk.out" &&
			grep -q "^$image.*1 : start= *0, size= *$sectors, type=17, bootable" "$dir/sfdisk.out" ||
			{ cat "$dir/sfdisk.out"; fail "sfdisk shows no partition 1 over the image"; }
	fi
	if [ -n "$efi" ]; then
		grep -q "^MBR partition      :   [12]   0x..  0xef  *$efi_start  *$efi_sectors\$" \
			"$dir/system_area.report" ||
			{ cat "$dir/system_area.report"; fail "the MBR has no 0xEF partition over the EFI image"; }
		cmp -s <(dd if="$image" bs=512 skip="$efi_start" count="$efi_sectors" status=none) \
			<(cat "$pristine/$efi"; head -c $((efi_sectors * 512 - $(stat -c %s "$pristine/$efi"))) /dev/zero) ||
			fail "the EFI system partition's bytes are not the EFI image's"
	fi
	# The file systems are found on the whole disk.
	blkid -p "$image" > "$dir/blkid.out" 2>&1
	grep -q 'TYPE="udf"' "$dir/blkid.out" || { cat "$dir/blkid.out"; fail "blkid -p finds no udf"; }
	blkid -p -n iso9660 "$image" > "$dir/blkid.iso.out" 2>&1
	grep -q 'TYPE="iso9660"' "$dir/blkid.iso.out" ||
		{ cat "$dir/blkid.iso.out"; fail "blkid -p -n iso9660 finds no iso9660"; }
	echo "tables of $case_name: as built"
}

# The bootable entries as "PLATFORM EMULATION LOAD-SIZE PATH [boot-info-table]",
# one line each, from xorriso's report.
reported_entries() {
	awk '
		/^El Torito boot img :/ && $8 == "y" { entry[$6] = $7 " " $9 " " $12 }
		/^El Torito img path :/ { path[$6] = $7 }
		/^El Torito img opts :/ && / boot-info-table/ { opts[$6] = " boot-info-table" }
		END { for (n in entry) print entry[n] " " path[n] opts[n] }
	' "$1" | sort
}

expected_entries() {
	local bios efi
	bios=$(bios_file "$1")
	efi=$(efi_file "$1")
	{
		[ -z "$bios" ] || echo "BIOS none 4 /$bios$(info_table "$1" && echo " boot-info-table")"
		[ -z "$efi" ] || echo "UEFI none $(($(stat -c %s "$tree/$efi") / 512)) /$efi"
	} | sort
}

step_catalog() {
	need_image "$case_name"
	need xorriso xorriso
	need isoinfo genisoimage
	local dir image
	dir=$(case_dir "$case_name")
	image=$dir/image.iso
	xorriso -indev "$image" -report_el_torito plain > "$dir/el_torito.report" 2>&1 ||
		{ cat "$dir/el_torito.report"; fail "xorriso -report_el_torito"; }
	if ! diff -u <(expected_entries "$case_name") <(reported_entries "$dir/el_torito.report") \
			> "$dir/entries.diff"; then
		cat "$dir/entries.diff" "$dir/el_torito.report"
		fail "the boot entries differ from what was asked for (- asked, + reported)"
	fi
	grep -q "^El Torito cat path : /$catalog_path\$" "$dir/el_torito.report" ||
		{ cat "$dir/el_torito.report"; fail "the catalog is not recorded as /$catalog_path"; }

	# The catalog's sector from the boot record, as isoinfo reads it, and
	# its validation entry: header 1, key bytes 55 AA, words adding up to 0.
	isoinfo -d -i "$image" > "$dir/isoinfo.out" 2>&1 || { cat "$dir/isoinfo.out"; fail "isoinfo -d"; }
	local sector
	sector=$(sed -n 's/^El Torito VD version 1 found, boot catalog is in sector \([0-9]*\)$/\1/p' \
		"$dir/isoinfo.out")
	[ -n "$sector" ] || { cat "$dir/isoinfo.out"; fail "isoinfo finds no El Torito boot record"; }
	grep -q "^El Torito catalog  : $sector " "$dir/el_torito.report" ||
		fail "isoinfo and xorriso disagree on the catalog's sector $sector"
	local words
	words=$(dd if="$image" bs=2048 skip="$sector" count=1 status=none | od -An -tu2 -N32 -v)
	set -- $words
	[ "$1" -eq $((0xEF01)) ] || [ "$1" -eq 1 ] || fail "validation entry starts with word $1"
	[ "${16}" -eq $((0xAA55)) ] || fail "validation entry ends with word ${16}, not the key bytes"
	local sum=0 word
	for word in $words; do
		sum=$(((sum + word) & 0xFFFF))
	done
	[ $sum -eq 0 ] || fail "the validation entry's words add up to $sum, not 0"

	# The default entry isoinfo shows: the BIOS entry when there is one.
	local bios
	bios=$(bios_file "$case_name")
	if [ -n "$bios" ]; then
		grep -q "Bootid 88 (bootable)" "$dir/isoinfo.out" &&
			grep -q "Boot media 0 (No Emulation Boot)" "$dir/isoinfo.out" &&
			grep -q "Nsect 4\$" "$dir/isoinfo.out" ||
			{ cat "$dir/isoinfo.out"; fail "isoinfo shows no bootable no-emulation default entry of 4 sectors"; }
	fi

	# The tree's boot files are as they were.
	local file
	while IFS= read -r file; do
		cmp -s "$pristine/$file" "$tree/$file" || fail "the build changed the source file $file"
	done < <(cd "$pristine" && find . -type f)
	[ "$case_name" != grub ] || [ "$maker" != platterpress ] || check_last_blocks "$image"
	echo "catalog of $case_name: as built"
}

# patched FILE SECTOR: FILE with the boot information table it gets at
# SECTOR: the primary volume descriptor's sector (16), its own sector and
# length, the sum of its little-endian 32-bit words from byte 64 (a last
# partial word padded with zeros), and 40 zero bytes.
patched() {
	perl -e '
		open(my $in, "<:raw", $ARGV[0]) or die "$ARGV[0]: $!";
		local $/;
		my $data = <$in>;
		my $tail = substr($data, 64);
		$tail .= "\0" x ((4 - length($tail) % 4) % 4);
		my $sum = 0;
		$sum = ($sum + $_) % 4294967296 for unpack("V*", $tail);
		substr($data, 8, 56) = pack("VVVV", 16, $ARGV[1], length($data), $sum) . "\0" x 40;
		binmode(STDOUT);
		print $data;' "$1" "$2"
}

# The listing the image must hold: the tree's, with the BIOS boot file as
# patched (when it takes a table) and the catalog.
expected_listing() {
	local name=$1 dir=$2 image=$3
	local sector bios_sector bios
	sector=$(sed -n 's/^El Torito catalog  : \([0-9]*\) .*/\1/p' "$dir/el_torito.report")
	[ -n "$sector" ] || fail "no catalog sector in xorriso's report"
	dd if="$image" of="$dir/expected.catalog" bs=2048 skip="$sector" count=1 status=none ||
		fail "reading the catalog's sector"
	local lines=("f 2048 $(cksum < "$dir/expected.catalog" | cut -d ' ' -f 1) /$catalog_path")
	bios=$(bios_file "$name")
	if [ -n "$bios" ] && info_table "$name"; then
		bios_sector=$(awk '/^El Torito boot img :/ && $7 == "BIOS" { print $13 }' \
			"$dir/el_torito.report")
		patched "$pristine/$bios" "$bios_sector" > "$dir/expected.boot" ||
			fail "patching the boot file"
		lines+=("f $(stat -c %s "$dir/expected.boot") $(cksum < "$dir/expected.boot" |
			cut -d ' ' -f 1) /$bios")
	fi
	{
		printf '%s\n' "${lines[@]}"
		# The replaced entries give way.
		local line skip
		while IFS= read -r line; do
			skip=0
			[ "${line##* }" != "/$catalog_path" ] || skip=1
			[ -z "$bios" ] || ! info_table "$name" || [ "${line##* }" != "/$bios" ] || skip=1
			[ $skip = 1 ] || printf '%s\n' "$line"
		done < "$tree_list"
	} | LC_ALL=C sort
}

step_readers() {
	need_image "$case_name"
	local dir image status=0
	dir=$(case_dir "$case_name")
	image=$dir/image.iso
	if [ ! -f "$dir/el_torito.report" ]; then
		need xorriso xorriso
		xorriso -indev "$image" -report_el_torito plain > "$dir/el_torito.report" 2>&1 ||
			fail "xorriso -report_el_torito"
	fi
	expected_listing "$case_name" "$dir" "$image" > "$dir/expected.list" || exit 1

	# With 7-Zip, the UDF side and the Joliet tree of the ISO 9660 side: the
	# large file (of the shared tree) through a pipe, the rest extracted.
	local big=big/install-5g.img out type types=(iso)
	need 7zz 7zip
	[ "$maker" != platterpress ] || types+=(udf)
	for type in "${types[@]}"; do
		out=$dir/7zip-$type.extracted
		rm -rf "$out"
		7zz x -t$type -y -o"$out" "-x!$big" "$image" > "$out.out" 2>&1 ||
			{ tail -n 20 "$out.out"; fail "7zz x -t$type exited with status $?"; }
		# Its ISO handler adds a folder [BOOT] of what the entries load.
		{ [ ! -e "$tree/$big" ] || { mkdir -p "$out/${big%/*}" && truncate -s 0 "$out/$big"; }; } &&
			list_tree "$out" | grep -v -e " /$big\$" -e ' /\[BOOT\]' > "$dir/7zip-$type.list" ||
			fail "listing 7-Zip's copy"
		rm -rf "$out"
		[ ! -e "$tree/$big" ] ||
			echo "f $(7zz x -t$type -so "$image" "$big" 2> "$dir/7zip-$type.big.err" |
				cksum | awk '{ print $2 " " $1 }') /$big" >> "$dir/7zip-$type.list"
		LC_ALL=C sort -o "$dir/7zip-$type.list" "$dir/7zip-$type.list"
		compare "7-Zip (-t$type)" "$dir/expected.list" "$dir/7zip-$type.list"
	done

	# With libudfread, the whole UDF side, every file read to its end.
	if [ "$maker" = platterpress ]; then
		need_walker
		"$walker" "$image" > "$dir/udfread.out" 2> "$dir/udfread.err" ||
			{ cat "$dir/udfread.err"; fail "udfread_walk exited with status $?"; }
		LC_ALL=C sort "$dir/udfread.out" > "$dir/udfread.list"
		compare "libudfread (UDF side)" "$dir/expected.list" "$dir/udfread.list"
	fi

	# With isoinfo, every file of the Joliet tree it can read whole: those of
	# one extent, below 4 GiB.
	need isoinfo genisoimage
	local kind size crc path got
	while read -r kind size crc path; do
		[ "$kind" = f ] && [ "$size" -lt 4294967295 ] || continue
		got=$(isoinfo -J -i "$image" -x "$path" | cksum) ||
			fail "isoinfo -J -x $path exited with status $?"
		[ "$got" = "$crc $size" ] || fail "isoinfo -J -x $path: got \`$got', expected \`$crc $size'"
	done < "$dir/expected.list"

	# The ISO 9660 side, with xorriso: the Joliet tree (the tree's names)
	# and the primary tree (level-1 names: only its contents compare).
	need xorriso xorriso
	local fs
	for fs in any ecma119; do
		out=$dir/xorriso.$fs
		rm -rf "$out"
		xorriso -abort_on FAILURE -read_fs "$fs" -osirrox on:sparse=1m -indev "$image" \
			-extract / "$out" > "$out.out" 2>&1 || status=$?
		[ $status -eq 0 ] || { tail -n 20 "$out.out"; fail "xorriso -extract ($fs) exited with status $status"; }
		chmod -R u+rwx "$out"
		list_tree "$out" > "$out.list" || fail "listing xorriso's copy"
		rm -rf "$out"
	done
	compare "xorriso (Joliet)" "$dir/expected.list" "$dir/xorriso.any.list"
	contents_of "$dir/expected.list" > "$dir/expected.contents"
	contents_of "$dir/xorriso.ecma119.list" > "$dir/xorriso.ecma119.contents"
	compare "xorriso (primary tree)" "$dir/expected.contents" "$dir/xorriso.ecma119.contents"
	echo "readers of $case_name: every file as expected"
}

step_cleanup() {
	rm -rf "$(case_dir "$case_name")"
}

step_check() {
	# The boots share nothing: they run side by side. A failure outweighs a
	# skip.
	(
		step_catalog
		! hybrid_mbr "$case_name" || step_tables
		pids=()
		[ -z "$(bios_file "$case_name")" ] || { (step_bios) & pids+=($!); }
		[ -z "$(efi_file "$case_name")" ] || { (step_uefi) & pids+=($!); }
		(step_readers) &
		pids+=($!)
		status=0
		for pid in "${pids[@]}"; do
			wait "$pid"
			result=$?
			[ $result -eq 0 ] || [ $status -eq 1 ] || status=$result
		done
		exit $status
	)
	local status=$?
	# The image is large and quick to make again; the logs stay.
	rm -f "$(case_dir "$case_name")/image.iso" "$(case_dir "$case_name")/image.done"
	[ $status -eq 0 ] || exit $status
}

for step in "${steps[@]}"; do
	"step_$step"
done
