# A failed read is not remembered: the next request reads again, and once
# the file is there the node picks it up under the same name.
start run -
send 'loadPlugin pixelTap'
ask 'createNode pixelTap -n tap'
send 'setAttr tap.imageName -type "string" "later.png"'
send 'getAttr tap.outAlpha'
send 'getAttr tap.height'
ask 'getAttr tap.imageName'

make_solid 16 32 64 128 5 7 later.png

ask 'getAttr tap.outColor'
ask 'getAttr tap.outAlpha'
ask 'getAttr tap.dimensions'

# A file going bad after a good read leaves the node on its picture until
# the name changes; then the failure shows, and the old picture is gone.
head -c 60 chart.png >later.png
ask 'getAttr tap.outColor'
send 'setAttr tap.imageName -type "string" "./later.png"'
send 'getAttr tap.outColor'
send 'setAttr tap.imageName -type "string" "later.png"'
send 'getAttr tap.outColor'
finish
