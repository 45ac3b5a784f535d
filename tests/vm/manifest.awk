# Turns the listing of a tree into manifest lines. Runs inside the test VM
# (busybox awk) and on the host (mawk or gawk), so it keeps to POSIX awk.
#
#   awk -f manifest.awk kind=stat STAT kind=digest DIGESTS kind=link LINKS
#
# STAT    one line per entry, from `stat -c' with the format
#         "S<TAB>%f<TAB>%u<TAB>%g<TAB>%h<TAB>%s<TAB>%Y<TAB>%y<TAB>%t<TAB>%T<TAB>%n"
#         (%y in UTC, with nanoseconds)
# DIGESTS the output of digest (digest.c) for every regular file:
#         "HEX  PATH", 64 hex digits
# LINKS   "PATH<TAB>TARGET" for every symbolic link
# Paths are those find prints from inside the tree: ".", "./a", "./a/b".
#
# Each manifest line has twelve fields, separated by tabs:
#   path type mode uid gid links size digest mtime mtime_ns target device
# type is one of d f l p c b s; mode is the octal permission bits with
# setuid, setgid and sticky (four digits); mtime is in whole seconds since
# 1970 and mtime_ns the nanoseconds past it; digest (regular files), target
# (symbolic links) and device ("MAJOR:MINOR", character and block devices)
# are "-" where they do not apply. The lines come in the order of STAT.

BEGIN {
	FS = "\t"
	hexdigits = "0123456789abcdef"
}

function hex(s,    i, v) {
	s = tolower(s)
	v = 0
	for (i = 1; i <= length(s); i++)
		v = v * 16 + index(hexdigits, substr(s, i, 1)) - 1
	return v
}

kind == "digest" {
	# 64 hex digits, two spaces, the path
	sha[substr($0, 67)] = substr($0, 1, 64)
	next
}

kind == "link" {
	target[$1] = substr($0, length($1) + 2)
	next
}

kind == "stat" && $1 == "S" {
	raw = hex($2)
	format = int(raw / 4096)
	type = "?"
	if (format == 4) type = "d"
	else if (format == 8) type = "f"
	else if (format == 10) type = "l"
	else if (format == 1) type = "p"
	else if (format == 2) type = "c"
	else if (format == 6) type = "b"
	else if (format == 12) type = "s"
	# the path is everything after the tenth tab
	path = $0
	for (i = 1; i <= 10; i++)
		path = substr(path, index(path, "\t") + 1)
	# "2021-03-04 05:06:07.123456789 +0000"
	ns = $8
	sub(/^[^.]*\./, "", ns)
	sub(/ .*$/, "", ns)
	if (ns !~ /^[0-9]+$/)
		ns = 0
	# Busybox awk reads a number with a leading zero as octal: ".071271000"
	# would become 15036928 nanoseconds.
	sub(/^0+/, "", ns)
	if (ns == "")
		ns = 0
	order[++count] = path
	head[path] = path "\t" type "\t" sprintf("%04o", raw % 4096) "\t" $3 "\t" $4 "\t" $5 "\t" $6
	times[path] = $7 "\t" (ns + 0)
	device[path] = (type == "c" || type == "b") ? hex($9) ":" hex($10) : "-"
	types[path] = type
}

END {
	for (i = 1; i <= count; i++) {
		path = order[i]
		h = (types[path] == "f" && (path in sha)) ? sha[path] : "-"
		t = (types[path] == "l" && (path in target)) ? target[path] : "-"
		print head[path] "\t" h "\t" times[path] "\t" t "\t" device[path]
	}
}
