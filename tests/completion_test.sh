#!/usr/bin/env bash
# The bash completion of tambrix, driven as bash drives it: the file is sourced in a plain
# bash (without the bash-completion package), `complete -p` must name its function, and the
# function is called with COMP_WORDS and COMP_CWORD set as bash splits the line (at '=' too,
# as COMP_WORDBREAKS has it), in a scratch folder of known folders and files.
#
#   tests/completion_test.sh COMPLETION-FILE TAMBRIX-BINARY
set -euo pipefail
completion="$1"
binary="$2"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir alpha amber board board/month 'board/two words' other
touch april.txt board/callers.log board/mosaic.json other/monday.txt

# shellcheck source=/dev/null
source "$completion"
registered="$(complete -p tambrix)"
if [ "$registered" != "complete -F _tambrix tambrix" ]; then
    echo "complete -p tambrix: '$registered', not the function _tambrix" >&2
    exit 1
fi

# compopt works only while readline completes; here it records what the function asks for.
compopt() {
    compopt_asked+=" $*"
}

failures=0
# expect "WANTED..." WORD...: completing the last WORD of "tambrix WORD..." offers exactly
# the WANTED words (in any order; "" for nothing).
expect() {
    local wanted="$1"
    shift
    COMP_WORDS=(tambrix "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    compopt_asked=""
    _tambrix tambrix "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    # A name offered is quoted by the shell as a file name; a folder offered with its '/'
    # must not get a blank behind it.
    if [[ $wanted == *[a-z]* && $wanted != -* && $compopt_asked != *"-o filenames"* ]]; then
        echo "tambrix $*<TAB>: names offered without compopt -o filenames" >&2
        failures=$((failures + 1))
    fi
    if [[ $wanted == */ && $compopt_asked != *"-o nospace"* ]]; then
        echo "tambrix $*<TAB>: a folder with its '/' offered without compopt -o nospace" >&2
        failures=$((failures + 1))
    fi
    local got
    got="$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' '|')"
    wanted="$(tr ' ' '\n' <<<"$wanted" | sed '/^$/d' | tr '+' ' ' | sort | tr '\n' '|')"
    if [ "$got" != "$wanted" ]; then
        echo "tambrix $*<TAB>: offers '$got', not '$wanted'" >&2
        failures=$((failures + 1))
    fi
}

options="-C --directory -o --output-dir -q --quiet --json --html --ansi --sauce --since --until --history --log -h --help -V --version"
# A '+' in a wanted word stands for a blank in it.
expect "$options" -
expect "--json" --js
expect "--since" --si
expect "--since --sauce" --s
# The colour options take no operand: what follows them is a switch or an option.
expect "/G /T /B /D /P" --ansi ''
expect "/G /T /B /D /P" --ansi --sauce /
expect "-o" -o
expect "--output-dir" --o
expect "/G /T /B /D /P" ''
expect "/G /T /B /D /P" /
expect "/T" /t
# A switch given is not offered again, in whatever case; /P may come again.
expect "/B /D /P" /g -q /T /
expect "/B /D /P" /G /t ''
# Folders only after -C and -o, from the current folder without -C.
expect "alpha amber" -C a
expect "alpha amber" --directory = a
expect "alpha amber board other" --directory = ''
expect "alpha amber" -q -o a
# After -C, a relative name of -o, --json and --html is in that folder; a folder alone gets
# its '/' there, as the shell would give it in the current folder.
expect "month/" -C board -o m
expect "month mosaic.json" -C board --json m
expect "two+words/" -C board --html t
expect "month mosaic.json" --directory = board --json = m
expect "month/" --directory=board -o m
expect "month/" -C . -C board -o m
expect "monday.txt" -C board -C ../other --html mo
# The history and the logs are the board's files too, as the nightly run names them.
expect "month mosaic.json" -C board --history m
expect "--log=callers.log" -C board --history history.db --log=c
expect "callers.log" --directory = board --log callers.log.1 --log c
expect "$scratch/alpha $scratch/amber" -C board -o "$scratch/a"
# Files and folders after --json and --html; the operand in the same word as the option.
expect "alpha amber april.txt" --json a
expect "--html=april.txt" --html=ap
expect "-oalpha -oamber" -oa
# The header words of /P are free text, up to an argument that starts with '/'.
expect "" /P My B
expect "" /G /P -q
expect "/T /B /D /P" /P My Board /G /
# An option's operand is not a switch: -C /P names a folder.
expect "/G /T /B /D /P" -C /P ''
# -Cdir is -C dir; after "--" there are switches and header words only.
expect "-Calpha -Camber" -Ca
expect "month/" -Cboard -o m
expect "/T /B /D /P" -- /G /
expect "" -- -
expect "" -- -C b
expect "" -- /P My -q
# A date is typed, not completed; an operand that is typed is not completed either.
expect "" --since ''
expect "" --until = 2026
expect "" -C board callers

# Every option that --help names is offered.
COMP_WORDS=(tambrix -)
COMP_CWORD=1
_tambrix tambrix - tambrix
for option in $("$binary" --help | grep -oE '(^|[ ,])(--[a-z][-a-z]*|-[A-Za-z])' | sed 's/^[ ,]//' | sort -u); do
    if [[ " ${COMPREPLY[*]} " != *" $option "* ]]; then
        echo "tambrix --help names $option, which tambrix -<TAB> does not offer" >&2
        failures=$((failures + 1))
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures completion checks failed" >&2
    exit 1
fi
echo "bash completion: all checks passed"
