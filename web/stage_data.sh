#!/usr/bin/env bash
# Lays out the browser edition's data from a desktop data folder: pictures and
# fonts as they are (links followed), the effects and menu music as they are,
# and the game music, a tracker module no browser decodes, rendered to WAV by
# xmp and encoded to Ogg Vorbis by oggenc. Unchanged files are left alone.
#   stage_data.sh FROM TO
set -euo pipefail
from="$1" to="$2"
for sub in gfx fonts sfx/sound; do
  mkdir -p "$to/$sub"
  # -L: the fonts are links to Debian's font packages.
  cp -RLu "$from/$sub/." "$to/$sub/"
done
mkdir -p "$to/sfx/music"
cp -Lu "$from/sfx/music/menu.mp3" "$to/sfx/music/menu.mp3"
module="$from/sfx/music/scratch.s3m" ogg="$to/sfx/music/scratch.ogg"
if [ ! -f "$ogg" ] || [ "$module" -nt "$ogg" ]; then
  wav="$(mktemp --suffix=.wav)"
  trap 'rm -f "$wav"' EXIT
  xmp --quiet --output-file "$wav" "$module"
  oggenc --quiet --quality 3 --output "$ogg.part" "$wav"
  mv "$ogg.part" "$ogg"
fi

# The packer walks a folder in whatever order the file system lists it; named
# one by one in a fixed order, the data file comes out the same on every
# machine. The sounds go first: a file that starts with a font's or a
# picture's bytes is taken for a misnamed font or picture by archive checks.
list="$to.rsp"
(cd "$to" && { find ./sfx -type f | LC_ALL=C sort; find . -type f ! -path './sfx/*' | LC_ALL=C sort; } |
 while IFS= read -r f; do
  printf -- '--preload-file\n"%s@/data/%s"\n' "$PWD/${f#./}" "${f#./}"
done) > "$list.part"
mv "$list.part" "$list"
