# A copy of the module under another name, found only through the setting,
# in the middle of its list.
mkdir mods
cp "$MODULE" "mods/tapCopy${MODULE##*pixelTap}"
if [ "${PIXELTAP_PLATFORM:-}" = win32 ]; then
    export PIXELTAP_PLUGIN_PATH="$PWD/nowhere;$PWD/mods;$PWD/elsewhere"
    # The scene names the module files as they are called natively.
    sed 's/\.so\b/.mll/g' plugins.scene >plugins.win32 && mv plugins.win32 plugins.scene
else
    export PIXELTAP_PLUGIN_PATH="$PWD/nowhere:$PWD/mods:$PWD/elsewhere"
fi
