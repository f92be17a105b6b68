# Scripts past what a line and a statement may hold, made here: the limits
# are 1 MiB a line and 4096 words a statement. Each long piece sits between
# statements that run, and the script begins with a UTF-8 byte-order mark.
words() {
    # $1 words "1", on one line
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf " 1"; }'
}
{
    printf '\357\273\277loadPlugin pixelTap\n'
    printf 'createNode pixelTap -n tap\n'
    # 1 MiB and one byte of a comment: past the limit, whatever it holds.
    printf '//'
    head -c 1048575 /dev/zero | tr '\0' 'x'
    printf '\n'
    printf 'getAttr tap.xCoord\n'
    # Exactly 1 MiB is taken.
    printf '//'
    head -c 1048574 /dev/zero | tr '\0' 'x'
    printf '\n'
    # 4096 words reach the command; 4097 do not, nor what follows on the line.
    printf 'setAttr tap.x%s\n' "$(words 4094)"
    printf 'getAttr tap.x; setAttr tap.x%s; getAttr tap.y\n' "$(words 4095)"
    printf 'setAttr tap.x 0.5; getAttr tap.x\n'
} >limits.scene
# A script with no line end at all, past the limit.
head -c 1100000 /dev/zero | tr '\0' 'y' >endless.scene
