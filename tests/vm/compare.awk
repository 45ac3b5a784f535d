# Compares two manifests (see manifest.awk) and prints every difference.
#
#   awk -v fields=LIST -v label=TEXT -f compare.awk EXPECTED ACTUAL
#
# EXPECTED is the manifest of the source tree, ACTUAL the one the VM made of
# the mounted image. LIST is a comma list of what to compare:
#   type mode uid gid links   as they are
#   size digest               of regular files (digest.c)
#   target                    of symbolic links
#   device                    of character and block devices
#   mtime                     in whole seconds
#   mtime_us, mtime_ns        also the microseconds, or the nanoseconds
# Entries missing on either side are always differences; the other fields
# of an entry whose type differs are not compared. Each difference is one
# line starting with LABEL. Exits 1 when there is any.

BEGIN {
	FS = "\t"
	column["type"] = 2
	column["mode"] = 3
	column["uid"] = 4
	column["gid"] = 5
	column["links"] = 6
	column["size"] = 7
	column["digest"] = 8
	column["target"] = 11
	column["device"] = 12
	applies["size"] = "f"
	applies["digest"] = "f"
	applies["target"] = "l"
	applies["device"] = "cb"
	count = split(fields, wanted, ",")
	for (i = 1; i <= count; i++) {
		f = wanted[i]
		if (!(f in column) && f != "mtime" && f != "mtime_us" && f != "mtime_ns") {
			print label "unknown field `" f "'"
			failed = 1
			exit 1
		}
	}
	differences = 0
}

function report(text) {
	print label text
	differences++
}

# mtime_of(e, f): the modification time of the entry e as field f compares it.
function mtime_of(e, f) {
	if (f == "mtime")
		return e[9]
	if (f == "mtime_us")
		return e[9] "." sprintf("%06d", int(e[10] / 1000))
	return e[9] "." sprintf("%09d", e[10])
}

FNR == NR {
	expected[$1] = $0
	order[++entries] = $1
	next
}

{
	path = $1
	if (path in seen)
		next
	seen[path] = 1
	if (!(path in expected)) {
		report(path ": in the image, not in the source tree")
		next
	}
	split(expected[path], e, "\t")
	split($0, a, "\t")
	if (e[2] != a[2]) {
		report(path ": type " a[2] " in the image, " e[2] " in the source tree")
		next
	}
	for (i = 1; i <= count; i++) {
		f = wanted[i]
		if (f == "type")
			continue
		if (f in applies && index(applies[f], e[2]) == 0)
			continue
		if (f in column) {
			want = e[column[f]]
			got = a[column[f]]
		} else {
			want = mtime_of(e, f)
			got = mtime_of(a, f)
		}
		if (want != got)
			report(path ": " f " " got " in the image, " want " in the source tree")
	}
}

END {
	if (failed)
		exit 1
	for (i = 1; i <= entries; i++)
		if (!(order[i] in seen))
			report(order[i] ": in the source tree, not in the image")
	exit differences > 0
}
