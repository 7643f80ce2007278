# glimtorSetRun.sh - the build step of glimtor_add_set, run with sh: runs glimtor-set quietly
# when the set is made (its console line stays in C_FILE with .log for .c) and with its message
# when it is not. The .c and the .h are replaced only when their text changes, so a touched
# picture re-runs glimtor-set and nothing that compiles the result; the stamp records that the
# step is done.
#
#     sh glimtorSetRun.sh STAMP C_FILE GLIMTOR_SET [OPTION...] -- PICTURE...
#
# The header is C_FILE with .h for .c; glimtor-set writes both into the folder C_FILE with .new
# for .c, which is removed again.
stamp=$1 out=$2 set=$3
shift 3
header=${out%.c}.h
log=${out%.c}.log
fresh=${out%.c}.new
case $out in
*/*) folder=${out%/*} ;;
*) folder=. ;;
esac
[ -d "$folder" ] || mkdir -p "$folder" || exit 1
[ -d "$fresh" ] || mkdir "$fresh" || exit 1
c_new=$fresh/${out##*/} h_new=$fresh/${header##*/}
if ! "$set" -o "$c_new" --header "$h_new" "$@" >"$log"; then
    rm -f "$c_new" "$h_new"
    rmdir "$fresh" 2>/dev/null
    echo "glimtor-set could not make ${out##*/}" >&2
    exit 1
fi
# settle WRITTEN FILE: the file takes the new text, unless it already has it.
settle() {
    if cmp -s "$1" "$2"; then
        rm -f "$1"
    else
        mv -f "$1" "$2"
    fi
}
settle "$c_new" "$out" && settle "$h_new" "$header" && rmdir "$fresh" && : >"$stamp"
