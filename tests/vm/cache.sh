# The kernel cache that the kernel check (vm_check.sh) and the boot test
# (tests/boot/boot_test.sh) share: the kernel package that linux-image-amd64
# depends on and busybox-static, fetched with apt-get download once and
# unpacked down to the kernel, the modules the kernel check's VM loads and
# the busybox binary. Sourced after tests/harness.sh, with the cache folder
# in $cache (made and absolute); prepare_cache fills it and sets kernel_dir
# (vmlinuz, modules/, modules.order, release) and busybox_dir (busybox). It
# skips (status 77) when the machine has no apt-get, apt-cache, dpkg-deb or
# flock, or when apt knows no candidate and the cache holds none.

# The modules the VM loads, with what they need; those built into the
# kernel are left out. They are part of the kernel folder's name, so every
# user of the cache asks for the same ones.
modules=(virtio_pci virtio_blk udf isofs nls_utf8)

# The kernel and busybox lie each in a folder named after the package and
# its version, complete once it holds the file "complete".

# candidate PACKAGE: the version apt would fetch, if it knows the package.
candidate() {
	apt-cache show --no-all-versions "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1
}

# kernel_package: the kernel package that linux-image-amd64 depends on.
kernel_package() {
	apt-cache depends linux-image-amd64 2>/dev/null |
		sed -n 's/^ *|\{0,1\}Depends: <\{0,1\}\(linux-image-[0-9][^ >]*\)>\{0,1\}$/\1/p' | head -n 1
}

# fetch PACKAGE DIR: downloads PACKAGE's current version and unpacks it into
# DIR; fails when the archive cannot be reached.
fetch() {
	local package=$1 dest=$2 tmp=$cache/download
	rm -rf "$tmp" && mkdir -p "$tmp" || fail "cannot make $tmp"
	if ! (cd "$tmp" && apt-get download -o DPkg::Lock::Timeout=600 "$package") \
		> "$cache/download.log" 2>&1; then
		cat "$cache/download.log"
		rm -rf "$tmp"
		return 1
	fi
	dpkg-deb -x "$tmp"/*.deb "$dest" || fail "dpkg-deb -x of $package failed"
	rm -rf "$tmp"
}

# cached FOLDER-PATTERN: the newest complete folder in the cache, for when
# apt knows no candidate (no package lists) or cannot fetch it (no archive).
cached() {
	local dir
	dir=$(ls -d "$cache"/$1 2>/dev/null | while read -r d; do
		[ -f "$d/complete" ] && echo "$d"; done | tail -n 1)
	echo "$dir"
}

# fall_back PATTERN REASON: sets fallen_back to the newest complete folder
# in the cache that matches PATTERN, or stops the check for REASON.
fall_back() {
	fallen_back=$(cached "$1")
	[ -n "$fallen_back" ] || skip "$2"
	echo "vm_check: using what the cache holds: ${fallen_back##*/}"
}

# A safe folder name for a package and its version.
folder_name() {
	echo "$1_$2" | tr ':/' '__'
}

# busybox_dir: makes sure the busybox folder is there and names it.
prepare_busybox() {
	local version dir
	version=$(candidate busybox-static)
	if [ -z "$version" ]; then
		fall_back 'busybox-static_*' "apt knows no package busybox-static (run apt-get update)"
		busybox_dir=$fallen_back
		return
	fi
	dir=$cache/$(folder_name busybox-static "$version")
	busybox_dir=$dir
	[ -f "$dir/complete" ] && return
	rm -rf "$dir" "$cache/unpacked"
	echo "vm_check: fetching busybox-static $version"
	if ! fetch busybox-static "$cache/unpacked"; then
		fall_back 'busybox-static_*' \
			"apt-get download busybox-static failed: the Debian archive cannot be reached"
		busybox_dir=$fallen_back
		return
	fi
	mkdir -p "$dir" || fail "cannot make $dir"
	cp "$cache/unpacked/bin/busybox" "$dir/busybox" || fail "no bin/busybox in busybox-static"
	rm -rf "$cache/unpacked"
	touch "$dir/complete"
	remove_others 'busybox-static_*' "$dir"
}

# remove_others PATTERN DIR: drops the older folders of the same kind.
remove_others() {
	local d
	for d in "$cache"/$1; do
		[ "$d" = "$2" ] || rm -rf "$d"
	done
}

# module_closure DEP-FILE: the modules wanted and all they depend on, as
# paths from modules.dep, each after those it needs.
module_closure() {
	local depfile=$1 line path name
	declare -A deps_of=() path_of=() done_with=()
	while IFS= read -r line; do
		path=${line%%:*}
		name=${path##*/}
		name=${name%%.ko*}
		path_of[${name//-/_}]=$path
		deps_of[$path]=${line#*:}
	done < "$depfile"
	visit() {
		local p=$1 d
		[ -z "${done_with[$p]-}" ] || return 0
		done_with[$p]=1
		for d in ${deps_of[$p]}; do
			visit "$d"
		done
		echo "$p"
	}
	for name in "${modules[@]}"; do
		if [ -n "${path_of[$name]-}" ]; then
			visit "${path_of[$name]}"
		elif ! grep -q "/${name}.ko" "${depfile%/*}/modules.builtin" &&
			! grep -q "/${name//_/-}.ko" "${depfile%/*}/modules.builtin"; then
			fail "the kernel has no module $name"
		fi
	done
}

prepare_kernel() {
	local package version dir key
	package=$(kernel_package)
	[ -n "$package" ] && version=$(candidate "$package") || version=
	# The folder depends on the modules wanted too.
	key=$(printf '%s\n' "${modules[@]}" | cksum | cut -d ' ' -f 1)
	if [ -z "$version" ]; then
		fall_back "linux-image-*-$key" \
			"apt knows no kernel package for linux-image-amd64 (run apt-get update)"
		kernel_dir=$fallen_back
		return
	fi
	dir=$cache/$(folder_name "$package" "$version")-$key
	kernel_dir=$dir
	[ -f "$dir/complete" ] && return
	rm -rf "$dir" "$cache/unpacked"
	echo "vm_check: fetching $package $version"
	if ! fetch "$package" "$cache/unpacked"; then
		fall_back "linux-image-*-$key" \
			"apt-get download $package failed: the Debian archive cannot be reached"
		kernel_dir=$fallen_back
		return
	fi
	local root=$cache/unpacked release vmlinuz
	release=$(ls "$root/lib/modules" 2>/dev/null | head -n 1)
	vmlinuz=$(ls "$root/boot/vmlinuz-"* 2>/dev/null | head -n 1)
	[ -n "$release" ] && [ -n "$vmlinuz" ] || fail "$package holds no kernel and modules"
	# The package has no modules.dep: depmod makes it at install time.
	"$busybox_dir/busybox" depmod -b "$root" "$release" ||
		fail "depmod for $package failed"
	local base=$root/lib/modules/$release closure
	closure=$(module_closure "$base/modules.dep") || { echo "$closure"; exit 1; }
	mkdir -p "$dir/modules" || fail "cannot make $dir"
	cp "$vmlinuz" "$dir/vmlinuz" || fail "copying the kernel"
	local path file
	: > "$dir/modules.order"
	while read -r path; do
		file=${path##*/}
		case $file in
			*.ko) cp "$base/$path" "$dir/modules/$file" ;;
			*.ko.xz) file=${file%.xz}; xz -dc "$base/$path" > "$dir/modules/$file" ;;
			*.ko.zst) file=${file%.zst}; zstd -qdc "$base/$path" > "$dir/modules/$file" ;;
			*.ko.gz) file=${file%.gz}; gzip -dc "$base/$path" > "$dir/modules/$file" ;;
			*) false ;;
		esac || fail "copying the module $path"
		echo "$file" >> "$dir/modules.order"
	done <<< "$closure"
	echo "$package $version $release" > "$dir/release"
	rm -rf "$root"
	touch "$dir/complete"
	remove_others "linux-image-*" "$dir"
}

# prepare_cache: the kernel and busybox in the cache, one user at a time.
prepare_cache() {
	local tool
	for tool in apt-get apt-cache dpkg-deb; do
		command -v $tool >/dev/null 2>&1 || skip "$tool not found: the kernel comes from the Debian archive"
	done
	command -v flock >/dev/null 2>&1 || skip "flock not installed (package util-linux)"
	exec 9> "$cache/lock" || fail "cannot open $cache/lock"
	flock 9 || fail "cannot lock $cache/lock"
	prepare_busybox
	prepare_kernel
	flock -u 9
	exec 9>&-
}
