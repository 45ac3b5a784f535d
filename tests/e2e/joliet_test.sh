#!/usr/bin/env bash
# End-to-end check of the Joliet names and the ISO volume name: images of a
# tree of long names, a deep path of long names and names that end in a dot
# (make_joliet_tree, tests/harness.sh), built with --iso and with
# --joliet-long, read back by libarchive's bsdtar, xorriso and isoinfo -J;
# images built with --iso-name read back by isoinfo -d and blkid.
#
#   joliet_test.sh --binary PATH --work DIR
#
# A reader that is not installed makes the test print "SKIPPED: ..." and
# exit 77, or fail when CI is set in the environment.
set -u -o pipefail
unset SOURCE_DATE_EPOCH

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
binary=
work=
value_option --binary binary
value_option --work work
parse_arguments "$@"
[ -n "$binary" ] && [ -n "$work" ] || usage
make_folder work
export LC_ALL=C.UTF-8

need bsdtar libarchive-tools
need xorriso xorriso
need isoinfo genisoimage
need blkid util-linux

tree=$work/tree
rm -rf "$tree"
make_joliet_tree "$tree" || fail "making the source tree"
walk_listing "$tree" | LC_ALL=C sort > "$work/source.list" || fail "listing the source tree"

# joliet_listing LONG: the source listing under the names the Joliet tree
# records (make_joliet_identifiers), for a tree whose cut names never meet:
# a closing dot as "_"; names cut to 64 characters, or 103 with LONG=1, in
# front of an extension of up to 16; without LONG, a file's name cut to what
# its path leaves of 240 characters, a directory's to that less 32, or a
# quarter of it where that is more.
joliet_listing() {
	perl -e '
		my $long = shift;
		my $max = $long ? 103 : 64;
		while (my $line = <STDIN>) {
			chomp $line;
			my ($type, $size, $crc, $path) = split / /, $line, 4;
			my @parts = grep { length } split m{/}, $path;
			my $joliet = "";
			for my $i (0 .. $#parts) {
				my $name = $parts[$i];
				my $directory = $i < $#parts || $type eq "d";
				my $limit = $max;
				if (!$long) {
					my $room = 240 - length($joliet) - 1;
					my $quarter = int($room / 4);
					my $allowed = $directory ? ($quarter > $room - 32 ? $quarter : $room - 32)
						: $room;
					$allowed = 1 if $allowed < 1;
					$limit = $allowed if $allowed < $limit;
				}
				my $tail = "";
				if ($name =~ /\.$/) {
					$name =~ s/\.$/_/;
				} elsif ($name =~ /^\.*[^.].*(\.[^.]*)$/ && length($1) <= 17
						&& length($1) + 8 <= $limit) {
					$tail = $1;
				}
				if (length($name) > $limit) {
					my $base = substr($name, 0, length($name) - length($tail));
					$name = substr($base, 0, $limit - length($tail)) . $tail;
					$name =~ s/\.$/_/ if $tail eq "";
				}
				$joliet .= "/$name";
			}
			$joliet = "/" if $joliet eq "";
			print "$type $size $crc $joliet\n";
		}' "$1" < "$work/source.list" | LC_ALL=C sort
}

# paths_of LISTING: its paths without the root, sorted.
paths_of() {
	sed -E 's/^[df] [^ ]+ [^ ]+ //' "$1" | grep -v '^/$' | LC_ALL=C sort
}

# check_image NAME OPTION...: builds the image NAME with the options and
# has every reader read its Joliet tree back as the listing NAME.expected.
check_image() {
	local name=$1 image=$work/$1.iso status=0
	shift
	"$binary" --quiet "$@" "$tree" "$image" "Joliet" > "$work/$name.log" 2>&1 ||
		{ cat "$work/$name.log"; fail "$name: platterpress exited with status $?"; }
	paths_of "$work/$name.expected" > "$work/$name.paths"

	# bsdtar lists the whole Joliet tree (it gave up the listing at a path
	# over 512 characters) and extracts it; Rock Ridge, which it would read
	# first, is left out.
	bsdtar --options '!rockridge' -tf "$image" > "$work/$name.bsdtar.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { cat "$work/$name.bsdtar.out"; fail "$name: bsdtar -tf exited with status $status"; }
	# It shows the root as "./", directories with a closing "/".
	sed -E 's|^|/|; s|/$||' "$work/$name.bsdtar.out" | grep -vx '/\.' | LC_ALL=C sort \
		> "$work/$name.bsdtar.paths"
	compare "$name: bsdtar -tf" "$work/$name.paths" "$work/$name.bsdtar.paths"
	local out=$work/$name.bsdtar
	rm -rf "$out" && mkdir -p "$out" || fail "mkdir $out"
	bsdtar --options '!rockridge' -xf "$image" -C "$out" > "$out.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { cat "$out.out"; fail "$name: bsdtar -xf exited with status $status"; }
	list_tree "$out" > "$out.list" || fail "listing what bsdtar extracted"
	compare "$name: bsdtar -xf" "$work/$name.expected" "$out.list"

	# xorriso reads the Joliet tree once Rock Ridge is left out.
	out=$work/$name.xorriso
	rm -rf "$out"
	xorriso -abort_on FAILURE -read_fs norock -osirrox on -indev "$image" -extract / "$out" > "$out.out" 2>&1 ||
		status=$?
	[ $status -eq 0 ] || { tail -n 30 "$out.out"; fail "$name: xorriso -extract exited with status $status"; }
	chmod -R u+rwx "$out"
	list_tree "$out" > "$out.list" || fail "listing what xorriso extracted"
	compare "$name: xorriso -extract" "$work/$name.expected" "$out.list"
	rm -rf "$out" "$work/$name.bsdtar"

	isoinfo -J -f -i "$image" > "$work/$name.isoinfo.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { cat "$work/$name.isoinfo.out"; fail "$name: isoinfo -J -f exited with status $status"; }
	LC_ALL=C sort "$work/$name.isoinfo.out" > "$work/$name.isoinfo.paths"
	compare "$name: isoinfo -J -f" "$work/$name.paths" "$work/$name.isoinfo.paths"
	# The deepest file, by its Joliet path.
	local type size crc path got
	read -r type size crc path < <(grep '^f .* /deep/' "$work/$name.expected")
	[ -n "${path-}" ] || fail "$name: no file below deep/ expected"
	got=$(isoinfo -J -i "$image" -x "$path" | cksum) || fail "$name: isoinfo -J -x $path"
	[ "$got" = "$crc $size" ] || fail "$name: isoinfo -J -x $path: got \`$got', expected \`$crc $size'"
	rm -f "$image"
}

# By default: names of 64 characters, every path within 240.
joliet_listing 0 > "$work/default.expected"
longest=$(paths_of "$work/default.expected" | awk '{ if (length($0) > n) n = length($0) } END { print n }')
[ "$longest" -le 240 ] || fail "the expected Joliet paths reach $longest characters"
grep -q ' /dots/dot_$' "$work/default.expected" && grep -q ' /dots/\.\._$' "$work/default.expected" ||
	fail "the expected listing records no dot_ and .._"
check_image default --iso
# With --joliet-long: names of 103 characters, the deep path whole; bsdtar
# reads no path over 512 characters, and deeper/ has one.
joliet_listing 1 | grep -v ' /deeper' > "$work/long.expected"
grep -q " /long/$(printf 'x%.0s' $(seq 1 99)).txt\$" "$work/long.expected" ||
	fail "the expected listing of --joliet-long cuts a name of 103 characters"
check_image long --joliet-long -x /deeper

# --iso-name: the name as given, in the primary descriptor (and the first 16
# characters of it in the Joliet one), which blkid shows whole.
for name in "my disc 1.0" "Install Medium 12.5 amd64 n1 ab~"; do
	image=$work/named.iso
	"$binary" --quiet --iso-name "$name" "$tree" "$image" "Joliet" > "$work/named.log" 2>&1 ||
		{ cat "$work/named.log"; fail "--iso-name \`$name': platterpress exited with status $?"; }
	isoinfo -d -i "$image" > "$work/named.isoinfo" 2>&1 || fail "isoinfo -d exited with status $?"
	grep -qxF "Volume id: $name" "$work/named.isoinfo" ||
		{ cat "$work/named.isoinfo"; fail "isoinfo -d: the volume id is not \`$name'"; }
	label=$(blkid -p -n iso9660 -s LABEL -o value "$image") || fail "blkid -p exited with status $?"
	[ "$label" = "$name" ] || fail "blkid -p: the label is \`$label', not \`$name'"
	rm -f "$image"
done

# What cannot be recorded as given is refused before anything is made.
while IFS='|' read -r name reason; do
	image=$work/refused.iso
	rm -f "$image"
	status=0
	"$binary" --iso-name "$name" "$tree" "$image" "Joliet" > "$work/refused.log" 2>&1 || status=$?
	[ $status -eq 2 ] || { cat "$work/refused.log"; fail "--iso-name \`$name': exit status $status, not 2"; }
	grep -qF "ERROR: invalid ISO volume name" "$work/refused.log" && grep -qF "($reason)" "$work/refused.log" ||
		{ cat "$work/refused.log"; fail "--iso-name \`$name' is not refused for \`$reason'"; }
	[ ! -e "$image" ] || fail "--iso-name \`$name': the image was made"
done <<-EOF
	Install Medium 12.5 amd64 n1 ab~X|it is 33 bytes long
	$(printf 'caf\xc3\xa9')|byte 0xc3 is no printable ASCII
	$(printf 'a\tb')|byte 0x09 is no printable ASCII
EOF
echo "passed"
