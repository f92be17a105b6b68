# Module paths that name no module file: a FIFO (which would block the
# loader), a folder, a symbolic-link loop; a link to the module, which
# loads; a copy of the module here, which a bare name does not find.
suffix=${MODULE##*pixelTap}
mkfifo "fifo$suffix" fifo
mkdir "folder$suffix"
ln -s "loop2$suffix" "loop1$suffix"
ln -s "loop1$suffix" "loop2$suffix"
ln -s "$MODULE" "link$suffix"
ln -s "$MODULE" link
cp "$MODULE" "tapCopy$suffix"
ln -s loop2.scene loop1.scene
ln -s loop1.scene loop2.scene
if [ "${PIXELTAP_PLATFORM:-}" = win32 ]; then
    # The scene names the module files as they are called natively.
    sed 's/\.so\b/.mll/g' modules.scene >modules.win32 && mv modules.win32 modules.scene
fi
