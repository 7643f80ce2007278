# glimtorRun.sh - the build step of glimtor_add_image, run with sh: runs glimtor on one picture
# (through glimtor-prep first, when given), quietly when the conversion works (but for
# glimtor's note on a palette that lists white first) and with glimtor's whole console text
# when it does not. The .c and the .h are replaced only when their text changes, so a touched
# picture re-runs the conversion and nothing that compiles the result; the stamp records that
# the step is done. A POSIX shell and not `cmake -P`, which costs several times what glimtor
# does.
#
#     sh glimtorRun.sh STAMP C_FILE NAME LAYOUT PROGMEM COMPRESS PALETTE INK GLIMTOR PICTURE
#                      [GLIMTOR_PREP PREPARED [OPTION...]]
#
# PROGMEM is ON or OFF, COMPRESS glimtor's --compress method (none, stream, auto), PALETTE its
# --palette (none, bwr, bwy) and INK its --ink (1, 0), given to glimtor only where they count. The header is C_FILE with .h for .c; glimtor's console text of the last
# conversion stays in C_FILE with .log for .c, and later conversions are written into the
# folder C_FILE with .new for .c, which is removed again.
stamp=$1 out=$2 name=$3 layout=$4 progmem=$5 compress=$6 palette=$7 ink=$8 glimtor=$9
picture=${10}
shift 10
header=${out%.c}.h
log=${out%.c}.log

if [ $# -gt 0 ]; then
    prep=$1 prepared=$2
    shift 2
    said=$("$prep" "$@" -- "$picture" "$prepared" 2>&1)
    status=$?
    if [ $status -ne 0 ]; then
        printf '%s\n' "$said" >&2
        echo "glimtor-prep could not prepare $picture (exit status $status)" >&2
        exit 1
    fi
    picture=$prepared
fi

# A file's first conversion writes the file itself; a later one writes it into a folder of its
# own (glimtor names the header in its text) and compares.
case $out in
*/*) folder=${out%/*} ;;
*) folder=. ;;
esac
[ -d "$folder" ] || mkdir -p "$folder" || exit 1
fresh=${out%.c}.new
c_new=$out h_new=$header
[ -e "$out" ] && c_new=$fresh/${out##*/}
[ -e "$header" ] && h_new=$fresh/${header##*/}
if [ "$c_new$h_new" != "$out$header" ] && [ ! -d "$fresh" ]; then
    mkdir "$fresh" || exit 1
fi
# The folder goes once its files have, whether the conversion worked or not.
clear_fresh() {
    [ "$c_new$h_new" = "$out$header" ] || rmdir "$fresh" 2>/dev/null || :
}
flags="--layout $layout"
[ "$progmem" = ON ] && flags="$flags --progmem"
[ "$compress" = none ] || flags="$flags --compress $compress"
[ "$palette" = none ] || flags="$flags --palette $palette"
case $layout in grey*) flags="$flags --ink $ink" ;; esac
[ "$palette" = none ] || flags="$flags --ink $ink"
# $flags holds words of glimtor's own options only, split on purpose.
note=$("$glimtor" $flags --header "$h_new" -- "$picture" "$c_new" "$name" 2>&1 >"$log")
status=$?
if [ $status -ne 0 ]; then
    cat "$log" >&2
    [ -z "$note" ] || printf '%s\n' "$note" >&2
    [ "$c_new" = "$out" ] || rm -f "$c_new"
    [ "$h_new" = "$header" ] || rm -f "$h_new"
    clear_fresh
    echo "glimtor could not convert $picture (exit status $status)" >&2
    exit 1
fi
[ -z "$note" ] || printf '%s: %s\n' "$picture" "$note" >&2

# settle WRITTEN FILE: the file takes the new text, unless it already has it.
settle() {
    [ "$1" = "$2" ] && return 0
    if cmp -s "$1" "$2"; then
        rm -f "$1"
    else
        mv -f "$1" "$2"
    fi
}
settled=no
settle "$c_new" "$out" && settle "$h_new" "$header" && settled=yes
clear_fresh
[ $settled = yes ] && : >"$stamp" || exit 1
