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
: >empty.txt
