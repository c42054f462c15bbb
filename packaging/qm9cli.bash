# bash completion for qm9cli: commands, each command's options, service item
# names, the records and report sub-commands and targets, serial ports for
# --port, the speeds, files for the options that take one. The commands,
# options and items come from qm9cli itself (--help, service --list), so the
# completion follows the installed program.

# The serial ports: USB adapters, onboard UARTs that exist, the links of
# running simulators (qm9sim).
_qm9cli_ports() {
    local port
    for port in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/* \
        "${XDG_RUNTIME_DIR:-/nonexistent}"/qm9sim/* /tmp/qm9sim-"$(id -u)"/*; do
        [ -e "$port" ] && printf '%s\n' "$port"
    done
    for port in /sys/class/tty/ttyS*; do
        [ -r "$port/type" ] && [ "$(cat "$port/type")" != 0 ] && printf '/dev/%s\n' "${port##*/}"
    done
    return 0
}

# A command's options, one a line, with " <value>" after those that take one.
_qm9cli_options() {
    "$1" "$2" --help 2>/dev/null </dev/null |
        sed -n 's/^  \(-[A-Za-z], \)\{0,1\}\(--[a-z0-9-]*\)\( <[^>]*>\)\{0,1\}.*/\2\3/p'
}

_qm9cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local program=${COMP_WORDS[0]} command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    local IFS=$'\n'
    COMPREPLY=()
    if [ -z "$command" ]; then
        local commands
        commands=$("$program" --help 2>/dev/null </dev/null |
            awk '/^Commands:/ { listed = 1; next } listed && /^  [a-z]/ { print $1 } listed && /^$/ { exit }')
        COMPREPLY=($(compgen -W "$commands"$'\n'"--help"$'\n'"--version" -- "$cur"))
        return 0
    fi

    local options
    options=$(_qm9cli_options "$program" "$command")
    # The value of an option that takes one.
    if [[ $prev == --* ]] && grep -q -- "^$prev <" <<<"$options"; then
        case $prev in
            --port) COMPREPLY=($(compgen -W "$(_qm9cli_ports)" -- "$cur")) ;;
            --target) COMPREPLY=($(compgen -W $'rx231\nrx630\nrx63t' -- "$cur")) ;;
            --reader-bps) COMPREPLY=($(compgen -W $'9600\n19200\n38400\n115200' -- "$cur")) ;;
            --boot-bps) COMPREPLY=($(compgen -W $'115200\n230400\n460800\n500000\n1000000' -- "$cur")) ;;
            --result) COMPREPLY=($(compgen -W $'OK\nSKIPPED\nNG\nNOT_FOUND\nINTERRUPTED' -- "$cur")) ;;
            --tz) COMPREPLY=($(compgen -W "UTC"$'\n'"$(cd /usr/share/zoneinfo 2>/dev/null && find . -type f -name '[A-Z]*' | sed 's|^\./||')" -- "$cur")) ;;
            --shifts) COMPREPLY=($(compgen -W $'06:00,14:00,22:00\n08:00,20:00' -- "$cur")) ;;
            --image | --keys | --record | --out | --from | --html) COMPREPLY=($(compgen -f -- "$cur")) ;;
        esac
        return 0
    fi
    # The words after the command that are no option (nor an option's value).
    local words=() word
    for ((i = i + 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == --* ]]; then
            grep -q -- "^$word <" <<<"$options" && ((i++))
            continue
        fi
        words+=("$word")
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(sed 's/ <.*//' <<<"$options")" -- "$cur"))
    elif [ "$command" = service ]; then
        # The items the command line runs (not the desktop program's dialogs).
        local items
        items=$("$program" service --list 2>/dev/null </dev/null | grep -v 'desktop program only' | awk '{ print $1 }')
        COMPREPLY=($(compgen -W "$items" -- "$cur"))
    elif [ "$command" = image ] || [ "$command" = report ]; then
        # A record target: a file, sqlite:PATH, postgresql://...
        COMPREPLY=($(compgen -f -- "$cur"))
    elif [ "$command" = help ]; then
        COMPREPLY=($(compgen -W "$("$program" --help 2>/dev/null </dev/null |
            awk '/^Commands:/ { listed = 1; next } listed && /^  [a-z]/ { print $1 } listed && /^$/ { exit }')" -- "$cur"))
    elif [ "$command" = records ]; then
        if [ ${#words[@]} -eq 0 ]; then
            COMPREPLY=($(compgen -W $'init\nsync\nspools\nexport\nimport' -- "$cur"))
        elif [ "${words[0]}" != spools ]; then
            COMPREPLY=($(compgen -f -- "$cur"))
        fi
    fi
    return 0
}
complete -o filenames -F _qm9cli qm9cli
