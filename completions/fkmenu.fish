# fish completion for fkmenu
complete -c fkmenu -f
complete -c fkmenu -s h -l help -d 'Print the usage'
complete -c fkmenu -l version -d 'Print the version'
complete -c fkmenu -l init -x -a 'bash zsh fish' -d 'Print the shell integration'
complete -c fkmenu -l export -r -F -d 'Write the menu as TOML'
complete -c fkmenu -l import -r -F -d 'Make the menu what a TOML file says'
complete -c fkmenu -l import-from -r -F -d 'Copy the menu of another fkmenu executable'
complete -c fkmenu -l reset -d 'Put back the menu of a new build'
complete -c fkmenu -l plain -d 'The menu as plain lines of text'
complete -c fkmenu -l kiosk -d 'A menu its user cannot leave'
complete -c fkmenu -l check-kiosk -x -a '(__fish_complete_users)' -d 'Audit a kiosk deployment for a user'
