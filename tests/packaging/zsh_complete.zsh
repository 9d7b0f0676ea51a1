# zsh completes only in its line editor: an interactive zsh in a pseudo-terminal
# (zpty) is sent a command line and Tab, then Enter, which runs a stand-in fkmenu
# that prints the completed words. Prints all the terminal showed.
# Arguments: the completions folder, the command line, a scratch folder.
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D -d $3/zcompdump"
# Tab completes and then marks the end of what it showed: Enter goes only after
# it, as zsh shows no list while further keys are waiting. The mark is written in
# two halves, so that the echo of this line is not taken for it.
zpty -w z "fk-tab() { zle complete-word; zle -R; print -n -- '<<'DONE-TAB'>>' >/dev/tty }; zle -N fk-tab; bindkey '^I' fk-tab"
zpty -w z "fkmenu() { print -r -- RESULT \"\$*\" }; echo READY"
zpty -r z line '*READY*' && zpty -r z line '*READY*'
zpty -n -w z "$2"$'\t'
zpty -r z shown '*<<DONE-TAB>>*'
zpty -n -w z $'\r'
zpty -w z 'echo DONE'
zpty -r z all '*DONE*DONE*'
zpty -d z
print -r -- "$shown$all"
