# (Not "nul.scene": Windows reads that name as its NUL device.)
# A script with NUL bytes (written @ here): refused in a string or a word,
# ignored in a comment.
tr '@' '\000' >zero-bytes.scene <<'SCENE'
loadPlugin pixelTap; createNode pixelTap -n tap
setAttr tap.img "chart.png"; setAttr tap.img "missing@.png"; getAttr tap.img
getAttr tap.img
createNode pixelTap -n ta@p
getAttr tap.img   // a comment may hold @
SCENE
