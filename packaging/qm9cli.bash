# bash completion for qm9cli: commands, each command's options, service item
# names, serial ports for --port, files for the options that take one. The
# commands, options and items come from qm9cli itself (--help, service
# --list), so the completion follows the installed program.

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
            --image | --keys | --record | --out | --from) COMPREPLY=($(compgen -f -- "$cur")) ;;
        esac
        return 0
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(sed 's/ <.*//' <<<"$options")" -- "$cur"))
    elif [ "$command" = service ]; then
        # The items the command line runs (not the desktop program's dialogs).
        local items
        items=$("$program" service --list 2>/dev/null </dev/null | grep -v 'desktop program only' | awk '{ print $1 }')
        COMPREPLY=($(compgen -W "$items" -- "$cur"))
    elif [ "$command" = image ]; then
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}
complete -o filenames -F _qm9cli qm9cli
