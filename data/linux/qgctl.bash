# bash completion for qgctl
_qgctl() {
  local cur prev words cword
  _init_completion || return

  # The command words so far, without the global --home DIR.
  local i command=() skip=0
  for ((i = 1; i < cword; i++)); do
    if ((skip)); then
      skip=0
      continue
    fi
    case ${words[i]} in
      --home | --key | --box | --pop3 | --user | --password | --profile | --interval | \
        --name | --field | --weight | --dns-servers | --dns-port)
        skip=1
        ;;
      -*) ;;
      *) command+=("${words[i]}") ;;
    esac
  done

  case $prev in
    --home)
      _filedir -d
      return
      ;;
    --key | --box | --pop3 | --user | --password | --profile | --interval | --name | \
      --weight | --dns-servers | --dns-port)
      return
      ;;
  esac

  local choices=""
  case "${command[*]}" in
    "") choices="status check reload stop record box profile list parse classify history protocol dns --home --help --version" ;;
    record) choices="dump get set" ;;
    "record dump" | "record get" | "record set" | parse | classify | "list import" | \
      "history dump" | "protocol dump")
      _filedir
      [[ $cur == -* ]] && COMPREPLY=($(compgen -W "--key --box --json --black --help" -- "$cur"))
      return
      ;;
    box) choices="add list" ;;
    "box add") choices="--pop3 --user --password --profile --interval --no-check-at-start" ;;
    profile) choices="list reset ensure-builtin" ;;
    list) choices="dump add import" ;;
    "list dump" | "list add") choices="addresses expressions zones domains ip-countries" ;;
    history | protocol) choices="dump" ;;
    dns) choices="mx mailhost --dns-servers --dns-port" ;;
    status) choices="--json" ;;
  esac
  COMPREPLY=($(compgen -W "$choices" -- "$cur"))
}
complete -F _qgctl qgctl
