# SPDX-License-Identifier: MIT
# bash completion for mksignal: commands, the options of each, formats and
# files.
_mksignal()
{
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "tone chirp square triangle sawtooth impulse pulse noise prbs convert --help --version" -- "$current")
        return
    fi
    case $previous in
    -F | --format)
        mapfile -t COMPREPLY < <(compgen -W "planar cf64 cf32 cs16" -- "$current")
        return ;;
    -o | --output)
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
        return ;;
    -n | --samples | -f | --frequency | -r | --rate | -w | --width | -t | --interval | -j | --threads | \
    -a | --amplitude | -p | --phase | --offset | --to | --duty | --at | --delay | --period | \
    --power | --sps | --seed | --noise-power | --snr | --noise-seed)
        return ;;
    --order)
        mapfile -t COMPREPLY < <(compgen -W "7 9 11 15 20 23 31" -- "$current")
        return ;;
    esac
    local options noise="--noise-power --snr --seed"
    case ${COMP_WORDS[1]} in
    tone | chirp) options="-n --samples -f --frequency -r --rate -a --amplitude -p --phase --offset
        --exp --ideal-time -j --threads -q --quiet"
        [[ ${COMP_WORDS[1]} == chirp ]] && options+=" --to" ;;
    square | triangle) options="-n --samples -f --frequency -r --rate -a --amplitude --offset --duty
        --ideal-time -j --threads -q --quiet" ;;
    sawtooth) options="-n --samples -f --frequency -r --rate -a --amplitude --offset --ideal-time
        -j --threads -q --quiet" ;;
    impulse) options="-n --samples --at -a --amplitude -r --rate -j --threads -q --quiet" ;;
    pulse) options="-n --samples -w --width -t --interval --delay --period -a --amplitude
        --ideal-time -j --threads -q --quiet" ;;
    noise) options="-n --samples --power --seed -r --rate -j --threads -q --quiet" ;;
    prbs) options="-n --samples --order --sps --seed -r --rate --noise-power --snr --noise-seed
        -j --threads -q --quiet" ;;
    convert) options="-r --rate -j --threads -q --quiet" ;;
    *) return ;;
    esac
    [[ ${COMP_WORDS[1]} == @(tone|chirp|square|triangle|sawtooth|impulse|pulse) ]] &&
        options+=" $noise"
    if [[ $current == -* || ${COMP_WORDS[1]} != convert ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options -F --format --sigmf -o --output --help" \
            -- "$current")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
    fi
}
complete -o filenames -F _mksignal mksignal
