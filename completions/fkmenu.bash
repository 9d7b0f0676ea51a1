# bash completion for fkmenu
_fkmenu() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local IFS=$'\n'
    case $prev in
        --init)
            COMPREPLY=($(compgen -W $'bash\nzsh\nfish' -- "$cur"))
            return
            ;;
        --check-kiosk)
            COMPREPLY=($(compgen -u -- "$cur"))
            return
            ;;
        --import | --export | --import-from)
            COMPREPLY=($(compgen -f -- "$cur"))
            [[ $prev == --import && -z $cur ]] && COMPREPLY+=(-)
            compopt -o filenames 2>/dev/null
            return
            ;;
    esac
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W $'-h\n--help\n--version\n--init\n--export\n--import\n--import-from\n--reset\n--check\n--diff\n--digest\n--plain\n--kiosk\n--check-kiosk' -- "$cur"))
    elif [[ ${COMP_WORDS[1]} == --import || ${COMP_WORDS[1]} == --reset || ${COMP_WORDS[1]} == --check || ${COMP_WORDS[1]} == --diff ]]; then
        # What goes with --import and --reset.
        COMPREPLY=($(compgen -W '--check --diff --import --reset' -- "$cur"))
    fi
}
complete -F _fkmenu fkmenu
