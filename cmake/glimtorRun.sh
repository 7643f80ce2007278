# glimtorRun.sh - the build step of glimtor_add_image: runs glimtor on one picture (through
# glimtor-prep first, when given), quietly when the conversion works (but for glimtor's note on
# a palette that lists white first) and with glimtor's whole console text when it does not. The
# .c is replaced only when its text changes, so a touched picture re-runs the conversion and
# nothing that compiles the result; the stamp records that the step is done. A POSIX shell and
# not `cmake -P`, which costs several times what glimtor does.
#
#     sh glimtorRun.sh STAMP GLIMTOR PICTURE C_FILE NAME [GLIMTOR_PREP PREPARED [OPTION...]]
#
# glimtor's console text of the last conversion stays in <C_FILE without .c>.log.
stamp=$1 glimtor=$2 picture=$3 out=$4 name=$5
shift 5

if [ $# -gt 0 ]; then
    prep=$1 prepared=$2
    shift 2
    said=$("$prep" "$@" "$picture" "$prepared" 2>&1)
    status=$?
    if [ $status -ne 0 ]; then
        printf '%s\n' "$said" >&2
        echo "glimtor-prep could not prepare $picture (exit status $status)" >&2
        exit 1
    fi
    picture=$prepared
fi

# The first conversion writes the file itself; later ones write beside it and compare.
new=$out
[ -e "$out" ] && new=$out.new
log=${out%.c}.log
note=$("$glimtor" "$picture" "$new" "$name" 2>&1 >"$log")
status=$?
if [ $status -ne 0 ]; then
    cat "$log" >&2
    [ -z "$note" ] || printf '%s\n' "$note" >&2
    [ "$new" = "$out" ] || rm -f "$new"
    echo "glimtor could not convert $picture (exit status $status)" >&2
    exit 1
fi
[ -z "$note" ] || printf '%s: %s\n' "$picture" "$note" >&2
if [ "$new" != "$out" ]; then
    if cmp -s "$new" "$out"; then
        rm -f "$new"
    else
        mv -f "$new" "$out" || exit 1
    fi
fi
: >"$stamp" || exit 1
