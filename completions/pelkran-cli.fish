# SPDX-License-Identifier: GPL-3.0-or-later
# fish completion for pelkran-cli: the commands, each command's options and
# their values, .bsa and .ba2 files for ARCHIVE, folders for the rest.

set -l commands list extract info data texture mesh pack verify diff edit help
set -l archive_commands list extract info texture mesh verify diff edit

complete -c pelkran-cli -f

# The files whose name matches the regular expression (any letter case)
# and the folders that the word being completed begins.
function __pelkran_cli_files -a pattern
    set -l token (commandline -ct)
    for f in $token*
        if test -d $f
            echo $f/
        else if string match -qri -- $pattern $f
            echo $f
        end
    end
end
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'Print one line per file of an archive'
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -a extract -d 'Write the files of an archive under a folder'
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -a info -d 'Print the properties of an archive or an entry'
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -a data -d 'Print what a game loads from its Data folder'
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -a texture -d 'Decode a texture into a PNG or raw RGBA file'
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -a mesh -d 'Write a NIF mesh out as glTF or OBJ'
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -a pack -d 'Write a folder into archives'
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -a verify -d 'Decode and check every entry of archives'
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -a diff -d 'Compare two archives path by path'
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -a edit -d 'Add, replace, remove and rename entries of an archive'
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -a help -d "Print a command's usage"
complete -c pelkran-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version'
complete -c pelkran-cli -s h -l help -d 'Print the usage'
complete -c pelkran-cli -n "__fish_seen_subcommand_from help" -a "list extract info data texture mesh pack verify diff edit"

# Operands: archives, folders.
complete -c pelkran-cli -n "__fish_seen_subcommand_from $archive_commands pack" -a "(__pelkran_cli_files '\.(bsa|ba2)\$')"
complete -c pelkran-cli -n "__fish_seen_subcommand_from extract data pack" -a "(__fish_complete_directories)"

# Options.
complete -c pelkran-cli -n "__fish_seen_subcommand_from $archive_commands data" -l encoding -x -a "auto 1250 1251 1252 932 936 utf8" -d "Code page of the archives' names"
complete -c pelkran-cli -n "__fish_seen_subcommand_from extract pack verify edit" -l jobs -x -d 'Number of threads'
complete -c pelkran-cli -n "__fish_seen_subcommand_from extract" -l to -x -a "(__fish_complete_directories)" -d 'Destination of several archives'
complete -c pelkran-cli -n "__fish_seen_subcommand_from data pack" -l game -x -a "sse skyrim fo4 starfield oblivion fo3 fonv" -d 'The game whose rules apply'
complete -c pelkran-cli -n "__fish_seen_subcommand_from data" -l mygames -x -a "(__fish_complete_directories)" -d "Folder of the game's ini files"
complete -c pelkran-cli -n "__fish_seen_subcommand_from data" -l appdata -x -a "(__fish_complete_directories)" -d 'Folder of Plugins.txt'
complete -c pelkran-cli -n "__fish_seen_subcommand_from data" -l instance -x -a "(__fish_complete_directories)" -d "A mod manager's instance"
complete -c pelkran-cli -n "__fish_seen_subcommand_from data" -l profile -x -d "The instance's profile"
complete -c pelkran-cli -n "__fish_seen_subcommand_from data" -l conflicts -d 'Only paths with more than one provider'
complete -c pelkran-cli -n "__fish_seen_subcommand_from data" -l hash -d 'Hash the contents of unknown paths'
complete -c pelkran-cli -n "__fish_seen_subcommand_from data" -l sources -d 'Print the sources in load order'
complete -c pelkran-cli -n "__fish_seen_subcommand_from texture" -l mip -x -d 'The mip'
complete -c pelkran-cli -n "__fish_seen_subcommand_from texture" -l face -x -a "0 1 2 3 4 5" -d "A cube map's face"
complete -c pelkran-cli -n "__fish_seen_subcommand_from pack" -l version -x -a "103 104 105 1 2 3 7 8" -d 'Archive version'
complete -c pelkran-cli -n "__fish_seen_subcommand_from pack" -l format -x -a "general textures" -d 'BA2 format'
complete -c pelkran-cli -n "__fish_seen_subcommand_from pack" -l compress -x -a "auto none" -d 'Compression'
complete -c pelkran-cli -n "__fish_seen_subcommand_from pack" -l plugin -x -a "(__pelkran_cli_files '\.es[pml]\$')" -d 'Write the archives the game loads for this plugin'
complete -c pelkran-cli -n "__fish_seen_subcommand_from pack" -l embed-names -d 'Put each path before its data'
complete -c pelkran-cli -n "__fish_seen_subcommand_from pack" -l split -d 'Continue into numbered archives'
complete -c pelkran-cli -n "__fish_seen_subcommand_from pack" -l split-size -x -d 'Split at this size'
complete -c pelkran-cli -n "__fish_seen_subcommand_from extract" -l skip-existing -d 'Leave files already there as they are'
complete -c pelkran-cli -n "__fish_seen_subcommand_from diff" -l changes -d 'Leave out the paths that are the same'
complete -c pelkran-cli -n "__fish_seen_subcommand_from edit" -l add -x -a "(__fish_complete_directories)" -d 'Add or replace the files below this folder'
complete -c pelkran-cli -n "__fish_seen_subcommand_from edit" -l remove -x -d 'Remove entries: a path, a folder or a pattern'
complete -c pelkran-cli -n "__fish_seen_subcommand_from edit" -l rename -x -d 'Rename an entry or a folder: OLD=NEW'
complete -c pelkran-cli -n "__fish_seen_subcommand_from edit" -l output -r -d 'Write the changed archive here'
complete -c pelkran-cli -n "__fish_seen_subcommand_from extract" -l to-png -d 'Textures as PNG'
complete -c pelkran-cli -n "__fish_seen_subcommand_from extract" -l to-wav -d 'Sounds as WAV'
complete -c pelkran-cli -n "__fish_seen_subcommand_from extract" -l split-fuz -d 'Split .fuz into .xwm and .lip'
complete -c pelkran-cli -n "__fish_seen_subcommand_from list" -l match -x -d 'Only the paths this pattern matches'
complete -c pelkran-cli -n "__fish_seen_subcommand_from list" -l regex -d 'The pattern is a regular expression'
complete -c pelkran-cli -n "__fish_seen_subcommand_from texture" -l cross -d "A cube map's faces as a cross"
