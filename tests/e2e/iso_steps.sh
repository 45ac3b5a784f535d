# The ISO 9660 readers of the end-to-end check, sourced by readers_test.sh
# for an image built with --iso. Each reader reads the Joliet tree (real
# names, cut to 64 characters), the primary tree (level-1 names) and that
# tree's Rock Ridge names (the names as the UDF side records them, which
# $expected_list holds) back and prints one line per entry in the form of
# the expected listing:
#   d - - /path                (directories)
#   f SIZE CKSUM /path         (files)
# The Joliet listing must equal $joliet_list; the primary one, whose names
# are mangled, must hold the same directories and the same file contents
# ($primary_contents: its lines without the paths, contents_of in the
# harness), and its names must be level-1 identifiers.

joliet_list=$work/joliet.list
primary_contents=$work/primary.contents

# The names the Joliet tree records: at most 64 characters, a longer one cut
# in front of an extension of up to 16 characters; and unique without regard
# to case, as Windows and the kernel look them up, so that of the two names
# of iso/mangled/ that differ in case alone the second (in byte order) gets
# "~1".
joliet_names() {
	perl -CSD -pe '
		s{([^/\n]+)}{
			my $n = $1;
			if (length($n) > 64) {
				my $tail = $n =~ /^\.*[^.]*.*?(\.[^.]{0,16})$/ ? $1 : "";
				$n = substr($n, 0, 64 - length($tail)) . $tail;
			}
			$n
		}ge;
		s{ /iso/mangled/longfilename1\.TXT$}{ /iso/mangled/longfilename1~1.TXT}'
}

# The primary tree moves each directory below level 8 (a path of eight
# names or more) into RR_MOVED, and records a file of no data where it was;
# Rock Ridge readers show the tree as it is.
make_iso_expectations() {
	joliet_names < "$expected_list" | LC_ALL=C sort > "$joliet_list" || return 1
	local moved empty
	moved=$(LC_ALL=C grep -c -E '^d - - (/[^/]+){8,}$' "$expected_list")
	empty=$(cksum < /dev/null | cut -d ' ' -f 1)
	{
		contents_of "$expected_list"
		[ "$moved" -eq 0 ] || echo d
		for ((; moved > 0; moved--)); do echo "f 0 $empty"; done
	} | LC_ALL=C sort > "$primary_contents"
}

# check_primary WHAT LISTING [CONTENTS]: the primary tree's contents (as
# CONTENTS, by default $primary_contents, has them) and its names.
check_primary() {
	local what=$1 listing=$2 want=${3:-$primary_contents}
	contents_of "$listing" > "$listing.contents"
	compare "$what (contents)" "$want" "$listing.contents"
	check_primary_names "$what" "$listing"
}

check_primary_names() {
	local what=$1 listing=$2
	# Level 1: a file is NAME.EXT of 8 + 3 d-characters (with its version
	# where the reader shows it), a directory NAME of 8; some readers show
	# them in lower case.
	if LC_ALL=C grep -v -E '^(d - - |f [0-9]+ [0-9-]+ )(/|(/[A-Za-z0-9_~]{1,8})*(/[A-Za-z0-9_~]{1,8}(\.[A-Za-z0-9_]{0,3})?(;1)?))$' \
			"$listing"; then
		fail "$what shows names that are no level-1 identifiers"
	fi
	grep -q -i -E ' /ISO/MANGLED/LONGFILE\.TXT(;1)?$' "$listing" &&
		grep -q -i -E ' /ISO/MANGLED/LONGFI~1\.TXT(;1)?$' "$listing" ||
		fail "$what: the mangled names of iso/mangled/ are not LONGFILE.TXT and LONGFI~1.TXT"
}

# relocated_view STYLE LISTING: LISTING as a reader that does not follow
# the relocation's links shows it: each directory below level 8 in
# RR_MOVED, with a directory of no entries where it was. isoinfo (STYLE
# rr) shows the moved directories and RR_MOVED by their Rock Ridge names,
# libcdio (STYLE iso) by their level-1 names, upper case (the trees' deep
# directories have names of d-characters); pycdlib (STYLE linked) by their
# Rock Ridge names, and where a directory was, nothing: it takes the link
# for the moved directory, under its path in RR_MOVED.
relocated_view() {
	LC_ALL=C perl -ne '
		BEGIN { $style = shift @ARGV; }
		chomp;
		my ($head, $path) = /^(\S+ \S+ \S+) (.*)$/ or next;
		my $top = $style eq "iso" ? "/RR_MOVED" : "/.rr_moved";
		my $moved = sub { $style eq "iso" ? uc $_[0] : $_[0] };
		my @c = split m{/}, $path;
		shift @c;
		if ($style eq "linked" && $head =~ /^d/ && @c >= 8) {
		} elsif (@c - 1 >= 8) {
			print "$head $top/", $moved->($c[-2]), "/$c[-1]\n";
		} else {
			print "$_\n";
		}
		if ($head =~ /^d/ && @c >= 8) {
			print "d - - $top/", $moved->($c[-1]), "\n";
			$any = 1;
		}
		END { print "d - - $top\n" if $any }' "$1" "$2" | LC_ALL=C sort
}

# The sizes a listing gives, for readers that list but cannot extract every
# file: the expected listing without checksums.
sizes_of() {
	sed -E 's/^f ([0-9]+) [0-9]+ /f \1 - /' "$1" | LC_ALL=C sort
}

step_xorriso() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need xorriso xorriso
	need_image "$rev"
	rm -f "$dir/reader.xorriso.ok"

	# The whole medium must read, and every file must be found; then both
	# trees are extracted (sparse: the large files are mostly zeros).
	xorriso -abort_on FAILURE -indev "$dir/image.udf" -check_media -- \
		-find / -type f -exec lsdl -- > "$dir/xorriso.check.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { tail -n 30 "$dir/xorriso.check.out"; fail "xorriso -check_media exited with status $status"; }
	grep -q '^Media region : *0 , *[0-9]* , + good' "$dir/xorriso.check.out" ||
		{ cat "$dir/xorriso.check.out"; fail "xorriso -check_media found unreadable blocks"; }
	[ "$(grep -c "^-r" "$dir/xorriso.check.out")" -eq "$(grep -c '^f ' "$expected_list")" ] ||
		{ cat "$dir/xorriso.check.out"; fail "xorriso -find lists another number of files"; }

	local fs out
	# -read_fs: any (Rock Ridge first), norock (Joliet), ecma119.
	for fs in any norock ecma119; do
		out=$dir/xorriso.$fs
		rm -rf "$out"
		xorriso -abort_on FAILURE -read_fs "$fs" -osirrox on:sparse=1m \
			-indev "$dir/image.udf" -extract / "$out" > "$out.out" 2>&1 || status=$?
		[ $status -eq 0 ] || { tail -n 30 "$out.out"; fail "xorriso -extract ($fs) exited with status $status"; }
		chmod -R u+rwx "$out"
		list_tree "$out" > "$out.list" || fail "listing what xorriso extracted"
		rm -rf "$out"
	done
	compare "xorriso (Joliet)" "$joliet_list" "$dir/xorriso.norock.list"
	check_primary "xorriso (ECMA-119)" "$dir/xorriso.ecma119.list"
	# By default it reads Rock Ridge, which has the names of the UDF side.
	compare "xorriso (Rock Ridge)" "$expected_list" "$dir/xorriso.any.list"
	touch "$dir/reader.xorriso.ok"
}

# isoinfo_listing -l output: the listing (sizes only: "-"), multi-extent
# records of one file summed.
isoinfo_listing() {
	LC_ALL=C awk '
		/^Directory listing of / { dir = substr($0, 22); sub(/\/$/, "", dir); next }
		/^[d-][-rwx][-rwx][-rwx][-rwx][-rwx][-rwx][-rwx][-rwx][-rwx] / {
			# "[ LOCATION FLAGS]" comes before the name; isoinfo shows the
			# multi-extent flag as "FFFF" without the "]".
			name = $0
			sub(/^[^[]*\[ *[0-9]+ [0-9A-F]+\]? +/, "", name)
			sub(/ $/, "", name)
			if (name == "." || name == "..")
				next
			path = dir "/" name
			if (substr($0, 1, 1) == "d") {
				print "d - - " path
				next
			}
			if (path == last)
				size[path] += $5
			else {
				order[++n] = path
				size[path] = $5
			}
			last = path
		}
		END { for (i = 1; i <= n; i++) printf "f %.0f - %s\n", size[order[i]], order[i] }' |
		LC_ALL=C sort
}

step_isoinfo() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need isoinfo genisoimage
	need_image "$rev"
	rm -f "$dir/reader.isoinfo.ok"

	isoinfo -d -i "$dir/image.udf" > "$dir/isoinfo.d.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { cat "$dir/isoinfo.d.out"; fail "isoinfo -d exited with status $status"; }
	grep -q '^Joliet with UCS level 3 found' "$dir/isoinfo.d.out" ||
		{ cat "$dir/isoinfo.d.out"; fail "isoinfo finds no Joliet tree"; }
	local want
	want=$(volume_name "$rev" | tr 'a-z .' 'A-Z__')
	grep -qx "Volume id: $want" "$dir/isoinfo.d.out" ||
		{ cat "$dir/isoinfo.d.out"; fail "isoinfo: volume id is not $want"; }

	isoinfo -J -l -i "$dir/image.udf" > "$dir/isoinfo.J.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { tail "$dir/isoinfo.J.out"; fail "isoinfo -J -l exited with status $status"; }
	# It shows Joliet names in ISO 8859-1.
	iconv -f ISO-8859-1 -t UTF-8 "$dir/isoinfo.J.out" | isoinfo_listing > "$dir/isoinfo.J.list"
	# The root is no line of isoinfo's listing.
	# isoinfo shows each character above U+00FF as "_".
	sizes_of "$joliet_list" | grep -v '^d - - /$' | perl -CSD -pe 's/[^\x{0}-\x{FF}]/_/g' |
		LC_ALL=C sort > "$dir/isoinfo.J.expected"
	compare "isoinfo -J -l" "$dir/isoinfo.J.expected" "$dir/isoinfo.J.list"

	isoinfo -l -i "$dir/image.udf" > "$dir/isoinfo.l.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { tail "$dir/isoinfo.l.out"; fail "isoinfo -l exited with status $status"; }
	isoinfo_listing < "$dir/isoinfo.l.out" > "$dir/isoinfo.l.list"
	sed -E 's/^(f [0-9]+) - .*/\1/; s/^d - - .*/d/' "$dir/isoinfo.l.list" | LC_ALL=C sort \
		> "$dir/isoinfo.l.contents"
	# One "d" fewer: the root is no line of the listing.
	sed -E 's/^(f [0-9]+) [0-9]+$/\1/' "$primary_contents" | LC_ALL=C sort | sed 1d \
		> "$dir/isoinfo.l.expected"
	compare "isoinfo -l (sizes)" "$dir/isoinfo.l.expected" "$dir/isoinfo.l.contents"
	check_primary_names "isoinfo -l" "$dir/isoinfo.l.list"

	# The Rock Ridge names, as they are.
	isoinfo -R -l -i "$dir/image.udf" > "$dir/isoinfo.R.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { tail "$dir/isoinfo.R.out"; fail "isoinfo -R -l exited with status $status"; }
	isoinfo_listing < "$dir/isoinfo.R.out" > "$dir/isoinfo.R.list"
	# It does not follow the relocation's links.
	sizes_of "$expected_list" | grep -v '^d - - /$' > "$dir/isoinfo.R.sizes"
	relocated_view rr "$dir/isoinfo.R.sizes" > "$dir/isoinfo.R.expected"
	compare "isoinfo -R -l" "$dir/isoinfo.R.expected" "$dir/isoinfo.R.list"

	# isoinfo extracts one extent per file: every file below 4 GiB whose
	# Joliet name it can spell in ISO 8859-1.
	local type size crc path got latin1
	while read -r type size crc path; do
		[ "$type" = f ] && [ "$size" -lt 4294967295 ] || continue
		latin1=$(printf '%s' "$path" | iconv -f UTF-8 -t ISO-8859-1 2>/dev/null) || continue
		got=$(isoinfo -J -i "$dir/image.udf" -x "$latin1" | cksum) ||
			fail "isoinfo -J -x $path exited with status $?"
		[ "$got" = "$crc $size" ] || fail "isoinfo -J -x $path: got \`$got', expected \`$crc $size'"
	done < "$joliet_list"
	touch "$dir/reader.isoinfo.ok"
}

step_libcdio() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need iso-info libcdio-utils
	need iso-read libcdio-utils
	need_image "$rev"
	rm -f "$dir/reader.libcdio.ok"

	# iso-info lists the Joliet tree, and with --no-joliet the primary one
	# under its Rock Ridge names (which it shows with --no-rock-ridge too),
	# with modes, links and owners before "[LSN"; iso-read finds files by
	# those names.
	iso-info -l -i "$dir/image.udf" > "$dir/libcdio.J.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { tail "$dir/libcdio.J.out"; fail "iso-info -l exited with status $status"; }
	iso-info --no-joliet -l -i "$dir/image.udf" > "$dir/libcdio.R.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { tail "$dir/libcdio.R.out"; fail "iso-info --no-joliet -l exited with status $status"; }
	local listing
	for listing in J R; do
		LC_ALL=C awk '
			/^\/.*:$/ { dir = substr($0, 1, length($0) - 1); sub(/\/$/, "", dir); next }
			/^  [d-][-rwxsStT]* +[0-9 ]*\[LSN/ {
				name = $0
				sub(/^  [d-][-rwxsStT]* +[0-9 ]*\[LSN +[0-9]+\] +[0-9]+ [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]+ [0-9:]+  /, "", name)
				if (name == "." || name == "..")
					next
				path = dir "/" name
				if (substr($1, 1, 1) == "d") { print "d - - " path; next }
				for (i = 1; i < NF && $i !~ /\]$/; i++)
					;
				if (path == last) size[path] += $(i + 1)
				else { order[++n] = path; size[path] = $(i + 1) }
				last = path
			}
			END { for (i = 1; i <= n; i++) printf "f %.0f - %s\n", size[order[i]], order[i] }' \
			"$dir/libcdio.$listing.out" | LC_ALL=C sort > "$dir/libcdio.$listing.list"
	done
	# libcdio 2.1 cuts a Joliet name's UTF-8 form to twice its number of
	# characters (so "日本語" shows as "日本", in the images of other writers
	# too): the expected names are cut the same way.
	sizes_of "$joliet_list" | grep -v '^d - - /$' | perl -CSD -pe '
		s{([^/\n]+)}{
			my $n = $1;
			my $limit = 2 * length($n);
			while (length(do { my $b = $n; utf8::encode($b); $b }) > $limit) {
				chop $n;
			}
			$n
		}ge' > "$dir/libcdio.J.expected"
	compare "iso-info -l" "$dir/libcdio.J.expected" "$dir/libcdio.J.list"
	# libcdio reads no continuation area: a name too long for its record
	# (its NM goes on in one) shows as the level-1 name, which the other
	# readers check; those entries are left out here.
	# It does not follow the relocation's links either.
	sizes_of "$expected_list" | grep -v '^d - - /$' > "$dir/libcdio.R.sizes"
	relocated_view iso "$dir/libcdio.R.sizes" | LC_ALL=C grep -v -E '/[^/]{129,}' \
		> "$dir/libcdio.R.expected"
	# A directory of such a name shows by its level-1 name too (the tree's
	# are of d-characters, the first 8 of them), with what it holds.
	LC_ALL=C perl -ne '
		if (!$listing) {
			$long{"$1/" . uc substr($2, 0, 8)} = 1
				if m{^d - - (.*)/([^/]{129,})$};
			$listing = eof;
			next;
		}
		my ($path) = /^\S+ \S+ \S+ (.*)$/;
		my @c = split m{/}, $path;
		next if grep { $long{join "/", @c[0 .. $_]} } 1 .. $#c;
		print unless $path =~ m{/[^/]*;1$};' "$expected_list" "$dir/libcdio.R.list" \
		> "$dir/libcdio.R.named"
	compare "iso-info -l (Rock Ridge)" "$dir/libcdio.R.expected" "$dir/libcdio.R.named"

	# Every file through iso-read, which finds it by its Rock Ridge name. It
	# stops after 2 GiB
	# of any file (so it does for the images of other writers too): of the
	# larger files, those first 2 GiB are compared.
	# iso-read pads its output to whole blocks unless it can cut the file it
	# writes: it writes into a file.
	local type size crc path limit=2147483648 copy=$dir/libcdio.copy
	{
		echo "d - - /"
		while read -r type size crc path; do
			if [ "$type" = d ]; then
				echo "d - - $path"
				continue
			fi
			rm -f "$copy"
			if [ "$size" -le $limit ]; then
				iso-read -i "$dir/image.udf" -e "$path" -o "$copy" > "$copy.out" 2>&1 ||
					{ cat "$copy.out" >&2; fail "iso-read $path exited with status $?"; }
				echo "f $size $(cksum < "$copy" | cut -d ' ' -f 1) $path"
			else
				iso-read -i "$dir/image.udf" -e "$path" -o "$copy" > "$copy.out" 2>&1
				echo "f $size $(head -c $limit "$copy" | cksum | cut -d ' ' -f 1) $path"
			fi
			rm -f "$copy" "$copy.out"
		done < "$dir/libcdio.R.list"
	} | LC_ALL=C sort > "$dir/libcdio.read.list"
	# The expected contents, with the checksums of the larger files' first
	# 2 GiB.
	local file
	while read -r type size crc path; do
		if [ "$type" = f ] && [ "$size" -gt $limit ]; then
			file=$expected$path
			crc=$(head -c $limit "$file" | cksum | cut -d ' ' -f 1)
		fi
		echo "$type $size $crc $path"
	done < "$expected_list" > "$dir/libcdio.expected.full"
	# It lists RR_MOVED and each directory in it too.
	grep -E '^d - - /RR_MOVED(/[^/]+)?$' "$dir/libcdio.R.expected" >> "$dir/libcdio.expected.full"
	contents_of "$dir/libcdio.expected.full" > "$dir/libcdio.expected"
	contents_of "$dir/libcdio.read.list" > "$dir/libcdio.read.contents"
	compare "iso-read (contents)" "$dir/libcdio.expected" "$dir/libcdio.read.contents"
	touch "$dir/reader.libcdio.ok"
}

step_7zip_iso() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need 7zz 7zip
	need_image "$rev"
	rm -f "$dir/reader.7zip-iso.ok"

	# 7-Zip's ISO handler reads the Joliet tree.
	local out=$dir/7zip-iso.extracted
	rm -rf "$out"
	7zz x -tiso -y -o"$out" '-x!iso/huge.bin' "$dir/image.udf" \
		> "$dir/7zip-iso.extract.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { tail -n 30 "$dir/7zip-iso.extract.out"; fail "7zz x -tiso exited with status $status"; }
	check_7zip_output "$dir/7zip-iso.extract.out" "7zz x -tiso"
	list_tree "$out" > "$dir/7zip-iso.list" || fail "listing what 7zz extracted"
	rm -rf "$out"
	local path got size
	for path in iso/huge.bin; do
		got=$(7zz x -tiso -so "$dir/image.udf" "$path" 2> "$dir/7zip-iso.big.err" | cksum)
		[ -s "$dir/7zip-iso.big.err" ] && grep -q -i error "$dir/7zip-iso.big.err" &&
			{ cat "$dir/7zip-iso.big.err"; fail "7zz x -tiso -so $path"; }
		size=${got#* }
		echo "f $size ${got%% *} /$path" >> "$dir/7zip-iso.list"
	done
	LC_ALL=C sort -o "$dir/7zip-iso.list" "$dir/7zip-iso.list"
	compare "7zz -tiso" "$joliet_list" "$dir/7zip-iso.list"
	touch "$dir/reader.7zip-iso.ok"
}

step_bsdtar_iso() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need bsdtar libarchive-tools
	need_image "$rev"
	rm -f "$dir/reader.bsdtar-iso.ok"

	# libarchive reads the Rock Ridge tree. Without -p every entry shows as
	# the UDF side shows it: r-x for all, owner and group 0, one link per
	# file, and a directory's links as POSIX counts them.
	bsdtar -tvf "$dir/image.udf" > "$dir/bsdtar-iso.tv.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { tail "$dir/bsdtar-iso.tv.out"; fail "bsdtar -tvf exited with status $status"; }
	LC_ALL=C awk '
		$1 != "dr-xr-xr-x" && $1 != "-r-xr-xr-x" { print "mode: " $0 }
		$3 != 0 || $4 != 0 { print "owner: " $0 }
		$1 ~ /^-/ && $2 != 1 { print "links: " $0 }' "$dir/bsdtar-iso.tv.out" \
		> "$dir/bsdtar-iso.attributes"
	[ ! -s "$dir/bsdtar-iso.attributes" ] ||
		{ cat "$dir/bsdtar-iso.attributes"; fail "bsdtar -tvf shows other attributes than the UDF side"; }
	perl -ne 'print "$1 $2\n" if /^d\S+\s+(\d+)\s+(?:\S+\s+){6}(.*)$/' \
		"$dir/bsdtar-iso.tv.out" | LC_ALL=C sort > "$dir/bsdtar-iso.links"
	(cd "$expected" && find . -type d -printf '%n %P\n' | sed 's/^\([0-9]*\) $/\1 ./') |
		LC_ALL=C sort > "$dir/bsdtar-iso.links.expected"
	compare "bsdtar -tvf (directory links)" "$dir/bsdtar-iso.links.expected" "$dir/bsdtar-iso.links"

	# Everything back byte for byte; the file of several extents through a
	# pipe, so that its 5 GiB need no room on disk.
	local out=$dir/bsdtar-iso.extracted
	rm -rf "$out"
	mkdir -p "$out" || fail "mkdir $out"
	bsdtar -xf "$dir/image.udf" -C "$out" --exclude iso/huge.bin \
		> "$dir/bsdtar-iso.x.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { tail "$dir/bsdtar-iso.x.out"; fail "bsdtar -xf exited with status $status"; }
	chmod -R u+rwx "$out"
	list_tree "$out" > "$dir/bsdtar-iso.list" || fail "listing what bsdtar extracted"
	rm -rf "$out"
	local got
	got=$(bsdtar -xOf "$dir/image.udf" iso/huge.bin | cksum) || fail "bsdtar -xOf iso/huge.bin"
	echo "f ${got#* } ${got%% *} /iso/huge.bin" >> "$dir/bsdtar-iso.list"
	LC_ALL=C sort -o "$dir/bsdtar-iso.list" "$dir/bsdtar-iso.list"
	compare "bsdtar -xf" "$expected_list" "$dir/bsdtar-iso.list"
	touch "$dir/reader.bsdtar-iso.ok"
}

# make_kernel_trees DIR: what the kernel's isofs must show of the image of
# DIR, as trees of hard links into the expected tree: DIR/kernel.rock, the
# Rock Ridge names, of which isofs cuts one of 254 bytes or more to the 250
# of its first NM entry (the other readers judge those names);
# DIR/kernel.joliet, the Joliet names; DIR/kernel.primary, the primary names
# as isofs shows them (lower case, without ";1"), found through xorriso by
# the data each name points at, which both trees share, with RR_MOVED and
# the moved directories as they lie there.
# link_pairs ROOT: makes below ROOT, for each line "TYPE EXPECTED-PATH PATH"
# on standard input (the paths hold no spaces), the directory PATH, or PATH
# as a hard link to (else a sparse copy of) the expected tree's file.
link_pairs() {
	local type path name
	while read -r type path name; do
		if [ "$type" = d ]; then
			mkdir -p "$1$name" || return 1
		else
			ln "$expected$path" "$1$name" 2>/dev/null ||
				cp --sparse=always "$expected$path" "$1$name" || return 1
		fi
	done
}

make_kernel_trees() {
	local dir=$1 rock=$1/kernel.rock joliet=$1/kernel.joliet primary=$1/kernel.primary
	rm -rf "$rock" "$joliet" "$primary"
	mkdir -p "$rock" "$joliet" "$primary" || return 1
	LC_ALL=C perl -ne '
		my ($type, $path) = /^(\S+) \S+ \S+ (.*)$/ or next;
		my $cut = join "/", map { length($_) >= 254 ? substr($_, 0, 250) : $_ } split m{/}, $path;
		print "$type $path $cut\n";' "$expected_list" > "$dir/kernel.rock.pairs" || return 1
	link_pairs "$rock" < "$dir/kernel.rock.pairs" || return 1
	joliet_names < "$expected_list" > "$dir/kernel.joliet.names" || return 1
	paste -d ' ' <(cut -d ' ' -f 1,4- "$expected_list") \
		<(cut -d ' ' -f 4- "$dir/kernel.joliet.names") > "$dir/kernel.pairs" || return 1
	link_pairs "$joliet" < "$dir/kernel.pairs" || return 1

	local fs
	for fs in norock ecma119; do
		xorriso -read_fs "$fs" -indev "$dir/image.udf" -find / -exec report_lba -- \
			2>/dev/null | sed -n "s/^File data lba: *0 , *\([0-9]*\) , .* , '\(.*\)'\$/\1 \2/p" \
			> "$dir/kernel.$fs.lba" || return 1
	done
	xorriso -read_fs ecma119 -indev "$dir/image.udf" -find / -type d 2>/dev/null |
		sed -n "s/^'\(.*\)'\$/\1/p" | tr 'A-Z' 'a-z' |
		while read -r path; do mkdir -p "$primary$path" || exit 1; done || return 1
	local lba path name
	while read -r lba path; do
		name=$(printf '%s' "$path" | tr 'A-Z' 'a-z')
		if [ "$lba" = 0 ]; then
			: > "$primary$name" || return 1
			continue
		fi
		path=$(awk -v lba="$lba" '$1 == lba { sub(/^[0-9]+ /, ""); print; exit }' \
			"$dir/kernel.norock.lba")
		[ -n "$path" ] || { echo "no Joliet name for the data at $lba"; return 1; }
		ln "$joliet$path" "$primary$name" 2>/dev/null ||
			cp --sparse=always "$joliet$path" "$primary$name" || return 1
	done < "$dir/kernel.ecma119.lba"
}

# pycdlib_sizes first|last LISTING: LISTING without the checksums of files
# of more than 64 MiB, and a file of several extents as long as its first or
# last one.
pycdlib_sizes() {
	LC_ALL=C perl -pe '
		BEGIN { $last = shift(@ARGV) eq "last"; $section = 4294965248; }
		s{^f (\d+) \d+ }{
			my $size = $1 <= 4294967295 ? $1
				: $last ? $1 - $section * int(($1 - 1) / $section) : $section;
			"f $size - "
		}e if /^f (\d+)/ && $1 > 67108864;' "$1" "$2"
}

step_pycdlib() {
	local rev=$1 dir status=0 python=/usr/bin/python3
	dir=$(revision_dir "$rev")
	need_file /usr/lib/python3/dist-packages/pycdlib/__init__.py python3-pycdlib
	need_image "$rev"
	rm -f "$dir/reader.pycdlib.ok"

	# Both trees with sizes and, below 64 MiB, the bytes' checksums (a
	# checksum in Python of iso/huge.bin would take minutes). pycdlib 1.12
	# takes a file of several extents for one of them, of 4 GiB - 2048 bytes
	# each but the last: the first in the Joliet tree, the last in the Rock
	# Ridge one (in the images of other writers too).
	local tree
	for tree in rr joliet; do
		"$python" "$here/pycdlib_list.py" "$dir/image.udf" "$tree" --digest-limit 67108864 \
			--modes "$dir/pycdlib.$tree.modes" > "$dir/pycdlib.$tree.out" 2>&1 || status=$?
		[ $status -eq 0 ] || { tail "$dir/pycdlib.$tree.out"; fail "pycdlib ($tree) failed with status $status"; }
		# It walks a moved directory once more for each link to it.
		LC_ALL=C sort -u "$dir/pycdlib.$tree.out" > "$dir/pycdlib.$tree.list"
	done
	pycdlib_sizes first "$joliet_list" | LC_ALL=C sort > "$dir/pycdlib.joliet.expected"
	compare "pycdlib (Joliet)" "$dir/pycdlib.joliet.expected" "$dir/pycdlib.joliet.list"
	pycdlib_sizes last "$expected_list" > "$dir/pycdlib.rr.sizes"
	relocated_view linked "$dir/pycdlib.rr.sizes" > "$dir/pycdlib.rr.expected"
	compare "pycdlib (Rock Ridge)" "$dir/pycdlib.rr.expected" "$dir/pycdlib.rr.list"
	# PX as the UDF side shows the entries: read and execute for everyone,
	# one link a file.
	LC_ALL=C awk '!(($1 == "100555" && $2 == 1) || $1 == "40555")' "$dir/pycdlib.rr.modes" \
		> "$dir/pycdlib.attributes"
	[ ! -s "$dir/pycdlib.attributes" ] ||
		{ head "$dir/pycdlib.attributes"; fail "pycdlib shows other modes or links than the UDF side"; }
	touch "$dir/reader.pycdlib.ok"
}

# make_udf_kernel_tree DIR: what the kernel's udf driver must show of the
# bridge images, at DIR: the expected tree, as hard links with the times
# kept, but for a name of more than 254 bytes of UTF-8, which it shows
# mangled: cut, "#" and the CRC-ITU-T of the recorded characters (OSTA CS0
# without its compression byte), then an extension of up to five
# characters.
make_udf_kernel_tree() {
	local tree=$1 path mangled
	rm -rf "$tree"
	cp -a -l "$expected" "$tree" || return 1
	LC_ALL=C perl -CSD -ne '
		my ($path) = /^\S+ \S+ \S+ (.*)$/ or next;
		my ($parent, $name) = $path =~ m{^(.*)/([^/]+)$} or next;
		my $bytes = $name;
		utf8::encode($bytes);
		next if length($bytes) <= 254;
		my $wide = $name =~ /[^\x{0}-\x{FF}]/;
		my $cs0 = $wide ? join("", map { pack "n", ord } split //, $name)
			: join("", map { chr ord } split //, $name);
		my $crc = 0;
		for my $b (unpack "C*", $cs0) {
			$crc ^= $b << 8;
			$crc = $crc & 0x8000 ? (($crc << 1) ^ 0x1021) & 0xFFFF : ($crc << 1) & 0xFFFF
				for 1 .. 8;
		}
		my $dot = rindex($name, ".");
		my $ext = $dot > 0 && length($name) - $dot <= 5 ? substr($name, $dot) : "";
		my $base = substr($name, 0, length($name) - length($ext));
		my $room = 254 - 5 - do { my $e = $ext; utf8::encode($e); length $e };
		my $cut = "";
		for my $c (split //, $base) {
			my $next = $cut . $c;
			my $b = $next;
			utf8::encode($b);
			last if length($b) > $room;
			$cut = $next;
		}
		printf "%s\t%s/%s#%04X%s\n", $path, $parent, $cut, $crc, $ext;' "$expected_list" |
		while IFS=$'\t' read -r path mangled; do
			mv "$tree$path" "$tree$mangled" &&
				touch -r "$expected$(dirname "$path")" "$tree$(dirname "$path")" || exit 1
		done
}

# iso_kernel_checks REV: the --image arguments of the kernel check for the
# ISO 9660 side of the image of REV into the array kernel_checks: isofs
# takes Rock Ridge before Joliet (the names of the expected tree, long ones
# cut as make_kernel_trees says), Joliet with norock, and the level-1 names
# with norock,nojoliet, the moved directories in RR_MOVED. Names, kinds,
# sizes and bytes are compared; an ISO 9660 directory record holds its time
# only to the second and in local time, so the times are left to the other
# readers.
iso_kernel_checks() {
	local dir
	dir=$(revision_dir "$1")
	need xorriso xorriso
	make_kernel_trees "$dir" || fail "making the trees the kernel must show"
	kernel_checks+=(--image "$dir/image.udf:iso9660:ro:$dir/kernel.rock:type,size,digest"
		--image "$dir/image.udf:iso9660:ro,norock:$dir/kernel.joliet:type,size,digest"
		--image "$dir/image.udf:iso9660:ro,norock,nojoliet:$dir/kernel.primary:type,size,digest")
}

# media_kernel_checks UDF ROCK: the --image arguments of the kernel check
# for an install image of the tree as a USB stick holds it (--hybrid-mbr and
# --gpt), into kernel_checks: the guest sees a partitioned disk (a hybrid
# MBR, a GPT whose EFI system partition lies over the EFI image's data) and
# mounts the whole of it as udf and as iso9660, where it must show the trees
# UDF and ROCK show of the bridge image (its names as the kernel's udf
# driver and isofs show them). It leaves out iso/huge.bin, which the bridge
# image's mounts read already, and records its catalog among the tree's
# files, where the trees it must show (WORK/media/udf and WORK/media/rock,
# hard links into those) get the catalog's sector. Its boot files stand in
# for boot programs (nothing boots here: tests/boot boots such images): with
# no boot information table they stay as the tree holds them; the MBR code
# is the BIOS boot file's first bytes.
media_kernel_checks() {
	local media=$work/media sector shown
	rm -rf "$media"
	mkdir -p "$media" || fail "mkdir $media"
	cp -al "$1" "$media/udf" && cp -al "$2" "$media/rock" &&
		rm -f "$media/udf/iso/huge.bin" "$media/rock/iso/huge.bin" ||
		fail "copying the trees the kernel must show"
	"$binary" --quiet -x /iso/huge.bin --boot files/block_2048.bin \
		--efi-boot files/size_5000.bin --boot-catalog files/boot.catalog \
		--hybrid-mbr "$tree/files/block_2048.bin" --gpt "$tree" "$media/image.iso" "Media" \
		> "$media/build.log" 2>&1 || { cat "$media/build.log"; fail "building the install image"; }
	need xorriso xorriso
	sector=$(xorriso -indev "$media/image.iso" -report_el_torito plain 2>/dev/null |
		sed -n 's/^El Torito catalog  : \([0-9]*\) .*/\1/p')
	[ -n "$sector" ] || fail "no catalog in the install image"
	for shown in udf rock; do
		rm -f "$media/$shown/files/boot.catalog"
		dd if="$media/image.iso" of="$media/$shown/files/boot.catalog" bs=2048 \
			skip="$sector" count=1 status=none || fail "reading the install image's catalog"
	done
	kernel_checks+=(--image "$media/image.iso:udf:ro:$media/udf:type,size,digest"
		--image "$media/image.iso:iso9660:ro:$media/rock:type,size,digest")
}

# check_media_partitions REPORT N: the guest's kernel found one partition on
# the install image, image N of the kernel check's REPORT: the EFI system
# partition of its GPT (from the hybrid MBR it would have found two).
check_media_partitions() {
	local dev
	dev=$(sed -n "s/^== image $2 device //p" "$1")
	[ -n "$dev" ] || fail "the kernel check names no device of the install image"
	grep -q "^<[0-9]>\[ *[0-9.]*\]  $dev: ${dev}1\$" "$1" ||
		{ grep "$dev" "$1"; fail "the kernel did not find the GPT's one partition on $dev"; }
	echo "the kernel found the install image's EFI system partition as ${dev}1"
}
