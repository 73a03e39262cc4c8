# bash completion for shelvix, shelvix_convert and shelvix_gui: options,
# directories where a directory is wanted (the sources, -e), files where a
# file is (-d, which takes a directory of catalogues too, and the files of
# --journal, --undo, --report and --fixdat).

_shelvix() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    -e | --dest-dir)
      _filedir -d
      return
      ;;
    -d | --database | --journal | --undo | --report | --fixdat)
      _filedir
      return
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-h --help --version -l --long-names -o --overwrite
      -c --copy -t --testrun -e --dest-dir -d --database --journal --undo
      --report --fixdat' -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  _filedir -d
} &&
  complete -F _shelvix shelvix

# shelvix_convert CATALOGUE, shelvix_gui [CATALOGUE]: a catalogue is a file
# or a directory of them.
_shelvix_catalogue() {
  local cur prev words cword
  _init_completion || return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-h --help --version' -- "$cur"))
    return
  fi
  _filedir
} &&
  complete -F _shelvix_catalogue shelvix_convert shelvix_gui

# ex: filetype=sh
