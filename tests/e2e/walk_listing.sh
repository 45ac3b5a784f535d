# Sourced by the end-to-end scripts.
# walk_listing ROOT: the lines udfread_walk prints for a faithful image of
# the tree at ROOT, unsorted: "d - - PATH" for each directory, "f SIZE CRC
# PATH" for each regular file (CRC as cksum computes it).
walk_listing() {
	(cd "$1" && find . \( -type d -o -type f \) -printf '%y%p\0' |
		while IFS= read -r -d '' entry; do
			path=${entry:2}
			[ -n "$path" ] || path=/
			if [ "${entry:0:1}" = d ]; then
				printf 'd - - %s\n' "$path"
			else
				read -r crc size < <(cksum < ".$path") || exit 1
				printf 'f %s %s %s\n' "$size" "$crc" "$path"
			fi
		done)
}
