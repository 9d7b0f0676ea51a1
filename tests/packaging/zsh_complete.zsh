# zsh completes only in its line editor: an interactive zsh in a pseudo-terminal
# (zpty) is sent a command line and Tab, then Enter, which runs a stand-in fkmenu
# that prints the completed words. Prints all the terminal showed.
# Arguments: the completions folder, the command line, a scratch folder.
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D -d $3/zcompdump"
zpty -w z "fkmenu() { print -r -- RESULT \"\$*\" }; echo READY"
zpty -r z line '*READY*' && zpty -r z line '*READY*'
zpty -n -w z "$2"$'\t'
sleep 1
zpty -n -w z $'\r'
zpty -w z 'echo DONE'
zpty -r z all '*DONE*DONE*'
zpty -d z
print -r -- "$all"
