mkdir mods
cp "$MODULE" mods/
export PIXELTAP_PLUGIN_PATH="$PWD/nowhere:$PWD/mods"
