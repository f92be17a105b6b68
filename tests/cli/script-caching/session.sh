# A node keeps the picture it read even when the file changes on disk; a
# second node, or a new spelling of the name, reads the new file.
start run -
send 'loadPlugin pixelTap'
ask 'createNode pixelTap -n first'
send 'setAttr first.imageName -type "string" "picture.png"'
ask 'getAttr first.outColor'
ask 'getAttr first.dimensions'

make_solid 0 255 0 128 3 1 picture.png

# Same name: the cached picture, also after other inputs change.
send 'setAttr first.coordinates 0.9 0.9'
ask 'getAttr first.outColor'
ask 'getAttr first.outAlpha'
ask 'getAttr first.dimensions'
# Another node on the same file reads it afresh.
ask 'createNode pixelTap -n second'
send 'setAttr second.imageName -type "string" "picture.png"'
ask 'getAttr second.outColor'
ask 'getAttr second.outAlpha'
ask 'getAttr second.dimensions'
# Another spelling of the same path is another name.
send 'setAttr first.imageName -type "string" "./picture.png"'
ask 'getAttr first.outColor'
ask 'getAttr first.dimensions'
finish
