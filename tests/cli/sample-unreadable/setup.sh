head -c 100 chart.png >broken.png
mkdir folder.png
echo "not a picture" >notes.png
