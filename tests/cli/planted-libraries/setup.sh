# Files named as the libraries the host and the module load, in the folder
# the host runs in: the host never looks for its libraries there, so these
# are neither loaded nor in the way.
for name in libstdc++.so.6 libgcc_s.so.1 libc.so.6 libm.so.6 libz.so.1 libisal.so.2 libjpeg.so.62 \
    libpixeltap-engine.so libOpenMaya.so libFoundation.so pixeltap-engine.dll OpenMaya.dll FOUNDATION.dll; do
    echo "not a library" >"$name"
done
