#!/usr/bin/env bash
# Each folder of the program includes its own headers and those of the
# layers below it, never one above: shell -> builder -> storage -> udf, the
# builder -> iso9660 and partition too; udf, iso9660 and partition, the
# records of one format each, side by side and never one another's; each ->
# records -> platform. An
# include that names a folder this table does not know fails as well, so a
# new folder is placed here when it is made.
#   layers_test.sh SOURCE_DIR
set -u
cd "$1" || exit 2
declare -A below=(
	[platform]=""
	[records]="platform"
	[udf]="records platform"
	[iso9660]="records platform"
	[partition]="records platform"
	[storage]="udf records platform"
	[builder]="storage udf iso9660 partition records platform"
	[shell]="builder storage udf iso9660 partition records platform"
)
status=0
for folder in "${!below[@]}"; do
	allowed=" $folder ${below[$folder]} "
	while IFS=: read -r file line include; do
		target=${include#*\"}
		target=${target%%/*}
		case $allowed in
			*" $target "*) ;;
			*)
				echo "$file:$line: $folder/ includes $target/; it may include ${below[$folder]:-nothing} beside itself"
				status=1
				;;
		esac
	done < <(grep -Hn '^#include "' "$folder"/*.h "$folder"/*.cpp 2>/dev/null)
done
# Every folder that holds the program's sources is in the table.
for folder in */; do
	folder=${folder%/}
	[ -n "${below[$folder]+known}" ] && continue
	if compgen -G "$folder/*.cpp" >/dev/null || compgen -G "$folder/*.h" >/dev/null; then
		case $folder in tests|bench|build*) continue ;; esac
		echo "$folder/ holds sources but has no place among the layers of this check"
		status=1
	fi
done
exit $status
