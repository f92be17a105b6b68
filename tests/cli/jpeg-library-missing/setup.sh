# The JPEG decoder is a library loaded on the first JPEG. Where the one
# found is no library, a JPEG is refused with that reason and the host goes
# on; a PNG, which needs no such library, reads as ever.
cp "$case_dir/../../win32/fixtures/grey.jpg" grey.jpg
mkdir broken
echo "not a library" >broken/libjpeg.so.62
LD_LIBRARY_PATH=broken${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export LD_LIBRARY_PATH
