# Node names with control characters and bytes that are not UTF-8, written
# raw into the script (printf's octal escapes): refused, and echoed escaped.
printf '%s\n' \
  'loadPlugin pixelTap' \
  'createNode pixelTap -n "two\nlines"' \
  'createNode pixelTap -n "carriage\rreturn"' \
  'createNode pixelTap -n "a\ttab"' \
  "createNode pixelTap -n esc$(printf '\033')[31mred" \
  "createNode pixelTap -n del$(printf '\177')" \
  "createNode pixelTap -n csi$(printf '\302\233')2J" \
  "createNode pixelTap -n bad$(printf '\377')byte" \
  "createNode pixelTap -n cut$(printf '\303')" \
  "createNode pixelTap -n overlong$(printf '\300\256')" \
  'createNode pixelTap -n "with space"' \
  'createNode pixelTap -n dotted.name' \
  "createNode pixelTap -n caf$(printf '\303\251')" \
  "getAttr caf$(printf '\303\251').xCoord" \
  "getAttr gone$(printf '\033')[2J.xCoord" \
  "frobnicate$(printf '\033')]0;title$(printf '\007')" \
  >names.scene
