# A copy of the module under another name, found only through the setting.
mkdir mods
cp "$MODULE" "mods/tapCopy${MODULE##*pixelTap}"
export PIXELTAP_PLUGIN_PATH="$PWD/nowhere:$PWD/mods"
