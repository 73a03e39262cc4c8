#!/bin/bash
# Takes the README's pictures of the window: the whole screen of 1366 x 768
# under a window manager (openbox), once at a first start and once after a
# finished run over a small made-up collection, saved as small PNGs.
# Needs xdotool, xprop, openbox and ImageMagick's import.
# Usage (from the repository):
#   xvfb-run -a -s "-screen 0 1366x768x24" tests/gui/screenshots.sh \
#     build/gui/shelvix_gui build/tests/gui/send_close /tmp/shelvix-shots docs
set -u
out=$(realpath "${4:?usage: screenshots.sh SHELVIX_GUI SEND_CLOSE WORK_DIR OUT_DIR}")
. "$(dirname "$0")/window_steps.sh"

# The whole screen, in a palette of its own: a few dozen kilobytes.
shoot() {
  sleep 0.7
  import -window root -depth 8 -colors 96 "PNG8:$out/$1" || fail "can't take $1"
  echo "wrote $out/$1"
}

rm -rf "$work"
mkdir -p "$work/roms/Konami" "$work/roms/disks" || fail "can't make $work"
sha() { printf '%s' "$1" | sha1sum | cut -d' ' -f1; }
# A catalogue of eight made-up cartridges, of which the collection holds
# six, under other names, beside two files that no catalogue knows.
titles=(
  "STARPORT|Starport Courier (1986)(Example Soft)|Konami/spc.rom"
  "DEEPSEA|Deep Sea Patrol (1985)(Example Soft)|Konami/dsp.bin"
  "TOWER|Tower of Lanterns (1987)(Sample House)|tower.rom"
  "RALLY|Moonlight Rally (1984)(Sample House)|rally_v2.rom"
  "GARDEN|Garden Maze (1985)(Test Works)|maze.bin"
  "PUZZLE|Pocket Puzzle (1986)(Test Works)|pz.rom"
  "ORBIT|Orbit Runner (1988)(Example Soft)|"
  "HARBOR|Harbor Master (1987)(Sample House)|"
)
{
  echo "- Folder longname: ~/Example cartridges"
  echo "  Folder name: ~/EXAMPLE"
  echo "  Files:"
  for t in "${titles[@]}"; do
    IFS='|' read -r name long file <<< "$t"
    echo "  - Name: $name.ROM"
    echo "    Longname: $long.rom"
    echo "    sha1: $(sha "content of $name")"
    [ -n "$file" ] && printf 'content of %s' "$name" > "$work/roms/$file"
  done
} > "$work/example.yaml"
printf 'a dump of something' > "$work/roms/disks/unknown1.dsk"
printf 'another dump' > "$work/roms/unknown2.rom"

start_window_manager
"$gui" > "$work/stdout.txt" 2> "$work/stderr.txt" &
pid=$!
focus_window
shoot window-first-start.png

# Long names, the own catalogue and the source folder from the keyboard,
# then Enter in the source field starts the run.
xdotool key Tab space                    # long names
tabs 5                                   # the own-catalogue box
xdotool key space
tabs 1
xdotool type --delay 5 "$work/example.yaml"
tabs 2
xdotool type --delay 5 "$work/roms"
xdotool key Return
dismiss_done
xdotool windowfocus --sync "$wid"
shoot window-finished-run.png

close_window
