#!/bin/sh
# Includes point down the layers and never up or sideways: a folder's files
# include only their own folder's headers and those of the layers below. The
# order, from the bottom: sim; common; replay and render; session; scores;
# platform; ui; shell. The score server and the asset generator stand beside
# the game and use only sim, common, replay and the score exchange's format.
# Every project header is named by its folder from the one include root, and
# no module adds an include folder of its own that could hide the layer.
# Usage: layer_order.sh path/to/source-root
root=${1:?usage: layer_order.sh source-root}
cd "$root" || exit 2

below() {
    case $1 in
    sim) echo "sim" ;;
    common) echo "sim common" ;;
    replay) echo "sim common replay" ;;
    render) echo "sim common render" ;;
    session) echo "sim common replay render session" ;;
    scores) echo "sim common replay render session scores" ;;
    platform) echo "sim common replay render session scores platform" ;;
    ui) echo "sim common replay render session scores platform ui" ;;
    shell) echo "sim common replay render session scores platform ui shell" ;;
    server) echo "sim common replay scores/protocol.h scores/md5.h server" ;;
    tools) echo "sim common replay scores/protocol.h scores/md5.h tools" ;;
    esac
}

faults=0
for layer in sim common replay render session scores platform ui shell server tools; do
    [ -d "$layer" ] || continue
    allowed=$(below "$layer")
    for file in $(find "$layer" -name '*.h' -o -name '*.cpp' | sort); do
        includes=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
        for inc in $includes; do
            case $inc in
            */*) ;;
            *) echo "$file: \"$inc\" is named without its folder"; faults=$((faults + 1)); continue ;;
            esac
            folder=${inc%%/*}
            ok=no
            for a in $allowed; do
                if [ "$a" = "$folder" ] || [ "$a" = "$inc" ]; then ok=yes; fi
            done
            if [ $ok = no ]; then
                echo "$file: \"$inc\" points against the layers ($layer may use: $allowed)"
                faults=$((faults + 1))
            fi
        done
    done
    # A module's own include folder would let its users name its headers bare.
    if [ -f "$layer/CMakeLists.txt" ] &&
        grep -nE 'include_directories\(.*(CMAKE_CURRENT_SOURCE_DIR|PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)' \
            "$layer/CMakeLists.txt"; then
        echo "$layer/CMakeLists.txt: adds a project folder to the include path"
        faults=$((faults + 1))
    fi
done

if [ $faults -ne 0 ]; then
    echo "$faults include(s) against the layer order"
    exit 1
fi
echo "every include follows the layer order"
