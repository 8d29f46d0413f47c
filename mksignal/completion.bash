# SPDX-License-Identifier: MIT
# bash completion for mksignal: commands, the options of each, formats and
# files.
_mksignal()
{
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "tone pulse convert --help --version" -- "$current")
        return
    fi
    case $previous in
    -F | --format)
        mapfile -t COMPREPLY < <(compgen -W "planar cf64 cf32 cs16" -- "$current")
        return ;;
    -o | --output)
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
        return ;;
    -n | --samples | -f | --frequency | -r | --rate | -w | --width | -t | --interval | -j | --threads)
        return ;;
    esac
    local options
    case ${COMP_WORDS[1]} in
    tone) options="-n --samples -f --frequency -r --rate -j --threads -q --quiet" ;;
    pulse) options="-n --samples -w --width -t --interval -j --threads -q --quiet" ;;
    convert) options="-r --rate" ;;
    *) return ;;
    esac
    if [[ $current == -* || ${COMP_WORDS[1]} != convert ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options -F --format --sigmf -o --output --help" \
            -- "$current")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
    fi
}
complete -o filenames -F _mksignal mksignal
