# bash completion for ornmsg and ornmsg-debug: the commands, each one's options,
# the values of --format, --reading, --code-page, --werror= and --no-warn=, and file
# names.
# Needs nothing of the bash-completion package, which loads it by the command's name.

_ornmsg()
{
    local line=${COMP_LINE:0:COMP_POINT}
    local word=${line##*[[:space:]]}  # the word at the cursor, "=" and all
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # The command: the first word that is no option, "po" with the word after it.
    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        -* | =) ;;
        *)
            command=${COMP_WORDS[i]}
            if [[ $command == po ]]; then
                if ((i + 1 < COMP_CWORD)); then
                    command="po ${COMP_WORDS[i + 1]}"
                else
                    COMPREPLY=($(compgen -W "export import" -- "$cur"))
                    return
                fi
            fi
            break
            ;;
        esac
    done
    if [[ -z $command ]]; then
        if [[ $word == -* ]]; then
            COMPREPLY=($(compgen -W "--help -h --list-options --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "check compare get dump fix po help" -- "$cur"))
        fi
        return
    fi
    if [[ $command == help ]]; then
        COMPREPLY=($(compgen -W "check compare get dump fix po" -- "$cur"))
        return
    fi

    local warnings="bom empty-line no-number number-range number-form number-suffix lone-cr nul ctrl-z
                    not-utf8 empty-file"
    # Each command's options, as ornmsg COMMAND --list-options lists them.
    local every="--code-page= --stdin-filename= --help -h --list-options"
    local options
    case $command in
    check) options="--utf8 --werror --werror= --no-warn= --quiet -q --format= $every" ;;
    compare) options="--werror --quiet -q --format= $every" ;;
    get | dump) options="--json --reading= $every" ;;
    fix) options="--crlf --reading= --quiet -q --in-place -o --output $every" ;;
    "po export") options="--reading= --no-c-format --quiet -q -o --output $every" ;;
    "po import") options="--crlf --reading= --werror --quiet -q --skip-bad-formats -o --output $every" ;;
    *) return ;;
    esac

    # An option's value: after "--option=", which bash may or may not have cut at "=".
    if [[ $word == --*=* ]]; then
        local option=${word%%=*} value=${word#*=} values=""
        case $option in
        --format) values="text json sarif" ;;
        --reading) values="windows posix" ;;
        --code-page) values="874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258" ;;
        --werror | --no-warn)
            # A list: complete its last name.
            local done=""
            [[ $value == *,* ]] && done=${value%,*},
            value=${value##*,}
            values=$(for name in $warnings; do printf '%s\n' "$done$name"; done)
            value=$done$value
            ;;
        --stdin-filename) values="" ;;
        esac
        local -a found
        if [[ $option == --stdin-filename ]]; then
            found=($(compgen -f -- "$value"))
        else
            found=($(compgen -W "$values" -- "$value"))
        fi
        if [[ $COMP_WORDBREAKS == *=* ]]; then
            COMPREPLY=("${found[@]}")
        else
            COMPREPLY=("${found[@]/#/$option=}")
        fi
        # A list of names goes on after a comma; bash must not add a space.
        [[ $option == --werror || $option == --no-warn ]] && compopt -o nospace 2>/dev/null
        return
    fi
    if [[ $word == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    # Everything else is a file, or a folder for -o.
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
}

complete -F _ornmsg ornmsg ornmsg-debug
