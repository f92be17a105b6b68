# --version when the module beside the host cannot be loaded: the host's and
# the interface's versions are still printed, the loader's reason follows on
# stderr, and the run fails. A copy of the host, in a tree of its own, has no
# module at all, then a file under the module's name that is no library.
mkdir -p alone/bin alone/plug-ins
cp "$host" alone/bin/
# The Windows host needs its engine's library beside it.
cp "$bin_dir"/*.dll alone/bin/ 2>/dev/null
suffix=${MODULE##*pixelTap}
version() {
    echo "\$ pixeltap-host --version   ($1)" >>"$transcript"
    $run alone/bin/"$(basename "$host")" --version >.stdout 2>.stderr
    status=$?
    # The module's path is in this run's folder, whatever its name.
    sed -E "s#[^' ]*(alone[/\\\\])#\\1#g" .stderr >.stderr.short && mv .stderr.short .stderr
    record $status
}
version "no module beside it"
echo "not a library" >"alone/plug-ins/pixelTap$suffix"
version "a module that is no library"
