# A script whose output outlasts its reader: 20,000 lines, more than a pipe holds.
{
    echo 'loadPlugin pixelTap; createNode pixelTap -n tap'
    i=0
    while [ $i -lt 20000 ]; do echo 'getAttr tap.xCoord'; i=$((i + 1)); done
} >big.scene
