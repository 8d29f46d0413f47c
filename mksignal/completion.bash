# SPDX-License-Identifier: MIT
# bash completion for mksignal: commands, the options of each, formats and
# files. The commands and their options come from the program's own --help,
# which lists every signal of its table, so a new signal completes at once.

# Prints the options of one command as lines "WORD VALUE": WORD takes a
# value when VALUE is 1. With no command, prints the commands.
_mksignal_words()
{
    "$1" --help 2>/dev/null | awk -v command="$2" '
        /^Usage:/ { usage = 1; sub(/^Usage:/, "") }
        /^$/ { usage = 0; section = "" }
        usage && $1 == "mksignal" && $2 !~ /^-/ {
            if (command == "") print $2 " 0"
            if ($2 == command) known = 1
        }
        /^[a-z][a-z ]*:$/ { section = substr($0, 1, length($0) - 1); next }
        section != "" && command != "" && /^ +-/ {
            if (section != command && !(section == "every signal" && command != "convert"))
                next
            count = 0
            for (i = 1; i <= NF; ++i) {
                word = $i; sub(/,$/, "", word)
                if (word !~ /^--?[a-zA-Z]/) break
                found[++count] = word
            }
            takes = $i ~ /^[A-Z]+$/ ? 1 : 0
            for (k = 1; k <= count; ++k) words = words found[k] " " takes "\n"
        }
        END { if (known) printf "%s--help 0\n", words }'
}

_mksignal()
{
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]}
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$(_mksignal_words "$program" "" | cut -d' ' -f1) \
            --help --version" -- "$current")
        return
    fi
    case $previous in
    -F | --format)
        mapfile -t COMPREPLY < <(compgen -W "planar cf64 cf32 cs16" -- "$current")
        return ;;
    -o | --output)
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
        return ;;
    esac
    local words word takes options=""
    words=$(_mksignal_words "$program" "${COMP_WORDS[1]}")
    [[ -n $words ]] || return
    while read -r word takes; do
        # A number follows an option that takes one: nothing to offer.
        [[ $takes == 1 && $word == "$previous" ]] && return
        options+=" $word"
    done <<<"$words"
    if [[ $current == -* || ${COMP_WORDS[1]} != convert ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
    fi
}
complete -o filenames -F _mksignal mksignal
