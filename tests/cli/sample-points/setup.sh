# Points files: pairs with comments and blank lines, one with bad lines.
cat >points.txt <<'POINTS'
# corners and the middle of the chart
0 0
0.999 0.999   # the top-right pixel

0.5 0.5
1 1
POINTS
printf '0 0\n0.5\n0.5 0.5 0.5\nx 0.5\n1 2\n' >bad.txt
printf '3 5\n63 31\n' >pixels.txt
# A points line may hold 4096 bytes: one of exactly that reads, one a byte
# longer is named, and the lines around both are sampled.
{
    echo '0 0'
    printf '1 1%4093s\n' ''
    printf '0.5 0.5%4090s\n' ''
    echo '0.999 0.999'
} >long.txt
: >empty.txt
