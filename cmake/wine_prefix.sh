# Sourced by every script that runs wine. wine_prefix_ready makes the prefix
# named by WINEPREFIX one that keeps to itself, creating it on first use:
# - a new prefix links its user's Desktop, Documents, Downloads, Music,
#   Pictures and Videos to the invoking user's home, so a program writing to
#   Documents writes into that home (the back end's work folder is
#   Documents\lintavo, beside the Linux back end's $HOME/lintavo); each such
#   link becomes a folder of the prefix, in new and older prefixes alike;
# - wine writes menu entries and MIME types below HOME: it gets a home inside
#   the prefix, and its menu builder is off.
# Returns 77, the tests' skip status, when wine cannot start on this machine.
#   source cmake/wine_prefix.sh && wine_prefix_ready || exit $?
wine_prefix_ready() {
  : "${WINEPREFIX:?WINEPREFIX names the private wine prefix}"
  export WINEDEBUG=-all LC_ALL=C.UTF-8 HOME="$WINEPREFIX/unix-home"
  export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
  unset XDG_CONFIG_HOME XDG_DATA_HOME
  mkdir -p "$HOME"
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    # wineboot's output goes to a file, not a pipe: the wine server it
    # starts keeps its standard streams open after wineboot ends.
    if ! wineboot -i >"$WINEPREFIX/wineboot.log" 2>&1; then
      # Says why: a full disk and a missing wine look the same from here.
      echo "wine cannot start here: skipping"
      tail -n 5 "$WINEPREFIX/wineboot.log" | sed 's/^/  wineboot: /'
      df -h "$WINEPREFIX" | sed 's/^/  /'
      return 77
    fi
  fi
  local folder
  for folder in "$WINEPREFIX"/drive_c/users/*/*; do
    if [[ -L $folder ]]; then
      rm -f "$folder" && mkdir -p "$folder" || return 1
    fi
  done
}
