# Bash completion for pathwren.
# Option keywords (the -^ forms too) where a word begins with "-"; host file names
# after "@" in a pattern list (index files); directories for the options that take a
# directory; file names elsewhere (start paths, reference files).

_pathwren_keywords="-name -n -^name -^n -fname -fn -^fname -^fn -s -p -ls -ld -rm -rma
-attr -^attr -attr+ -attr- -nr -cp -mv -si -be -size -rmdir -exec -ex -t -sum -exist
-^exist -comp -^comp -lt -le -gt -ge -ltdate -ledate -gtdate -gedate -re -^dir -^d -mt
-ct -cto -cpo -kill"

_pathwren() {
  # The words as the program will see them, split at blanks only: bash's own words
  # are also split at characters such as "@" and ":", which DOS paths and index
  # files hold.
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words
  read -r -a words <<<"$line"
  local cur=""
  if [[ $line != *[[:space:]] && ${#words[@]} -gt 1 ]]; then
    cur=${words[${#words[@]}-1]}
    unset 'words[${#words[@]}-1]'
  fi
  # The option whose values the word is, if any: the last option before it.
  local option="" word
  for word in "${words[@]:1}"; do
    [[ $word == -?* ]] && option=$word
  done

  local -a found=()
  local kind=files
  if [[ $cur == -* ]]; then
    kind=keywords
    local keyword
    for keyword in $_pathwren_keywords; do
      [[ $keyword == "$cur"* ]] && found+=("$keyword")
    done
  elif [[ $cur == @* && $option =~ ^-\^?(name|n|fname|fn)$ ]]; then
    local name
    while IFS= read -r name; do
      found+=("@$name")
    done < <(compgen -f -- "${cur#@}")
  else
    case $option in
      -cp | -mv | -ct | -cto | -cpo | -mt | -exist | -^exist | -comp | -^comp | -^dir | -^d)
        # -^dir takes every word up to the next option; the others only the next one.
        if [[ $option == -^d* || ${words[${#words[@]}-1]} == "$option" ]]; then
          kind=directories
        fi
        ;;
    esac
    local name
    if [[ $kind == directories ]]; then
      while IFS= read -r name; do found+=("$name"); done < <(compgen -d -- "$cur")
    else
      while IFS= read -r name; do found+=("$name"); done < <(compgen -f -- "$cur")
    fi
  fi

  # bash replaces only its own current word: give what follows the part of the
  # program's word that lies before it (such as "@" or "c:").
  local bash_word=${COMP_WORDS[COMP_CWORD]}
  local before=""
  if [[ $cur == *"$bash_word" ]]; then before=${cur%"$bash_word"}; fi
  COMPREPLY=()
  local item
  for item in "${found[@]}"; do
    COMPREPLY+=("${item#"$before"}")
  done
  if [[ $kind != keywords ]] && type compopt >/dev/null 2>&1; then
    compopt -o filenames 2>/dev/null
  fi
  return 0
}

complete -F _pathwren pathwren
