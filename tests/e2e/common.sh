# The steps the end-to-end scripts share, on top of the harness; sourced by
# readers_test.sh and posix_test.sh after it. They declare their options with
# e2e_arguments, and define need_tree, which stops a step that has no source
# tree, and step_tree, step_kernel and step_STEP REV for their other steps.

# e2e_arguments STEP...: the options both scripts take, and their steps.
binary=
work=
walker=
vm_cache=
revisions=()
steps=()
e2e_arguments() {
	value_option --binary binary
	value_option --work work
	value_option --walker walker
	value_option --vm-cache vm_cache
	value_option --revision 'revisions[]'
	step_words 'steps[]' "$@"
}

# e2e_work: the work folder made, and the VM cache in it unless given.
e2e_work() {
	[ -n "$work" ] || usage
	make_folder work
	[ -n "$vm_cache" ] || vm_cache=$work/vm-cache
}

need_image() {
	need_tree
	[ -f "$(revision_dir "$1")/image.done" ] ||
		fail "no image of revision $1: run the image step first"
}

revision_dir() {
	echo "$work/rev-$1"
}

# udfclient runs the commands it reads on stdin; its prompts ("UDF> ") come
# before the output of each command.
run_udfclient() {
	local image=$1 status=0
	timeout 300 udfclient -b 2048 "$image" 2>&1 | sed -E 's/^(UDF> )+//' || status=$?
	return $status
}

# check_revisions REV...: stops at a revision that platterpress does not make.
check_revisions() {
	local rev
	for rev in "$@"; do
		case $rev in
			2.01|1.50|1.02|2.50|2.60) ;;
			*) fail "unknown revision $rev" ;;
		esac
	done
}

# kernel_check TREE FIELDS WHAT REV... [-- CHECK...]: the kernel's udf driver
# reads the images of the given revisions, all in one boot, and must show
# TREE as FIELDS say (tests/vm/vm_check.sh); WHAT names the images in the
# failure. CHECKs after -- are further vm_check.sh arguments (--image ...)
# for the same boot.
kernel_check() {
	local tree=$1 fields=$2 what=$3 rev dir revs=() checks=() status=0
	shift 3
	while [ $# -gt 0 ] && [ "$1" != -- ]; do
		revs+=("$1")
		shift
	done
	[ $# -eq 0 ] || shift
	for rev in "${revs[@]}"; do
		need_image "$rev"
		dir=$(revision_dir "$rev")
		rm -f "$dir/reader.kernel.ok"
		checks+=(--image "$dir/image.udf:udf:ro:$tree:$fields")
	done
	bash "$harness_dir/vm/vm_check.sh" --cache "$vm_cache" \
		--work "$work/kernel" "${checks[@]}" "$@" || status=$?
	case $status in
		0) ;;
		77) exit 77 ;;
		*) fail "the kernel read $what wrongly (see above)" ;;
	esac
	for rev in "${revs[@]}"; do
		touch "$(revision_dir "$rev")/reader.kernel.ok"
	done
}

run_step() {
	case $1 in
		tree) step_tree ;;
		*) "step_${1//-/_}" "$2" ;;
	esac
}

# run_given_steps: the steps given, each in a subshell, for the one revision
# given (2.01 without one); kernel alone for every revision given (2.01 and
# 1.50 without one), in one boot.
run_given_steps() {
	if [ "${steps[*]}" = kernel ]; then
		[ ${#revisions[@]} -gt 0 ] || revisions=(2.01 1.50)
		(step_kernel "${revisions[@]}") || exit $?
		exit 0
	fi
	[ ${#revisions[@]} -le 1 ] || fail "give one --revision with a STEP other than kernel"
	local rev=${revisions[0]-2.01} step
	for step in "${steps[@]}"; do
		(run_step "$step" "$rev") || exit $?
	done
}
