# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for pelkran-cli: the commands, each command's options,
# the values of --game, --encoding, --format and --compress, .bsa and .ba2
# files for ARCHIVE (and pack's OUT), folders for DEST, DATA_DIR, SRC_DIR
# and the folder options. Needs nothing of bash-completion's own helpers.

_pelkran_cli_archives() {
    local cur=$1 saved
    saved=$(shopt -p extglob)
    shopt -s extglob
    COMPREPLY+=($(compgen -f -X '!*.@([bB][sS][aA]|[bB][aA]2)' -- "$cur"))
    COMPREPLY+=($(compgen -d -- "$cur"))
    eval "$saved"
    compopt -o filenames 2>/dev/null
}

_pelkran_cli_folders() {
    COMPREPLY+=($(compgen -d -- "$1"))
    compopt -o filenames 2>/dev/null
}

_pelkran_cli() {
    local IFS=$'\n'
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # --game=fo4: bash splits at '=', so the option is the word before it.
    if [[ $cur == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()

    local commands="list extract info data texture mesh pack verify diff edit help"
    local games="sse skyrim fo4 starfield oblivion fo3 fonv"
    local encodings="auto 1250 1251 1252 932 936 utf8"

    # The command: the first word after the program's name.
    if ((COMP_CWORD == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(IFS=' ' compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(IFS=' ' compgen -W "$commands" -- "$cur"))
        fi
        return 0
    fi
    local command=${COMP_WORDS[1]}

    local options takes_value
    case $command in
        list) options="--encoding --match --regex" ;;
        info | mesh) options="--encoding" ;;
        extract) options="--jobs --encoding --to --skip-existing --to-png --to-wav --split-fuz" ;;
        verify) options="--jobs --encoding" ;;
        diff) options="--changes --encoding" ;;
        edit) options="--add --remove --rename --output --jobs --encoding" ;;
        data) options="--game --mygames --appdata --instance --profile --conflicts --hash --sources --encoding" ;;
        texture) options="--mip --face --cross --encoding" ;;
        pack) options="--game --version --format --compress --plugin --embed-names --split --split-size --jobs" ;;
        help)
            ((COMP_CWORD == 2)) && COMPREPLY=($(IFS=' ' compgen -W "${commands% help}" -- "$cur"))
            return 0
            ;;
        *) return 0 ;;
    esac
    takes_value="--encoding --jobs --to --game --mygames --appdata --instance --profile --mip --face --format --compress --plugin --split-size --add --remove --rename --output --match"
    [[ $command == pack ]] && takes_value+=" --version"

    # The value of an option.
    case $prev in
        --game) COMPREPLY=($(IFS=' ' compgen -W "$games" -- "$cur")); return 0 ;;
        --encoding) COMPREPLY=($(IFS=' ' compgen -W "$encodings" -- "$cur")); return 0 ;;
        --format) COMPREPLY=($(compgen -W $'general\ntextures' -- "$cur")); return 0 ;;
        --compress) COMPREPLY=($(compgen -W $'auto\nnone' -- "$cur")); return 0 ;;
        --mygames | --appdata | --instance | --add) _pelkran_cli_folders "$cur"; return 0 ;;
        --output) _pelkran_cli_archives "$cur"; return 0 ;;
        --remove | --rename | --match) return 0 ;;
        --plugin)
            COMPREPLY=($(compgen -f -X '!*.[eE][sS][pPmMlL]' -- "$cur"))
            compopt -o filenames 2>/dev/null
            return 0
            ;;
        --jobs | --mip | --face | --profile | --split-size) return 0 ;;
        --version) [[ $command == pack ]] && return 0 ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(IFS=' ' compgen -W "$options --help" -- "$cur"))
        return 0
    fi

    # Which operand this word is: the words after the command that are
    # neither options nor their values, up to this one.
    local i word operand=0 after_dashes=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((after_dashes)); then
            ((operand++))
        elif [[ $word == -- ]]; then
            after_dashes=1
        elif [[ $word == "=" ]]; then
            ((i++)) # --option=value: the value follows the '='
        elif [[ $word == -* ]]; then
            [[ " $takes_value " == *" $word "* && ${COMP_WORDS[i + 1]} != "=" ]] && ((i++))
        else
            ((operand++))
        fi
    done

    case $command:$operand in
        list:0 | info:0 | texture:0 | mesh:0 | extract:0 | edit:0 | verify:* | diff:0 | diff:1) _pelkran_cli_archives "$cur" ;;
        extract:*) _pelkran_cli_folders "$cur" ;;
        data:0 | pack:0) _pelkran_cli_folders "$cur" ;;
        pack:1) _pelkran_cli_archives "$cur" ;;
        texture:2 | mesh:2)
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            ;;
    esac
    return 0
}
complete -F _pelkran_cli pelkran-cli
