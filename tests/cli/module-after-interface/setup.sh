# The module, beside the script, under the name modules have on the platform.
ext=so
[ "${PIXELTAP_PLATFORM:-}" = win32 ] && ext=mll
cp "$PIXELTAP_FIXTURES/layerless.$ext" . || exit 1
printf 'loadPlugin pixelTap\nunloadPlugin pixelTap\nloadPlugin ./layerless.%s\nunloadPlugin layerless\nloadPlugin pixelTap\ncreateNode pixelTap\n' "$ext" >layerless.scene
