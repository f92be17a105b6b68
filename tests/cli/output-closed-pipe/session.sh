# The reader of stdout goes after one line. As other Unix tools do, the host
# then ends by SIGPIPE (status 141 in the shell), without a message; on
# Windows, which has no such signal, the write fails and the run stops with
# the message and status 1. The host is started with SIGPIPE ignored, as
# some callers leave it, and ends by it all the same.
echo '$ pixeltap-host run big.scene | head -n 1' >>"$transcript"
{ trap '' PIPE; $run "$host" run big.scene 2>.stderr; echo $? >.status; } | head -n 1 >.stdout
# Which write fails first depends on when the reader leaves.
sed 's/^big\.scene:[0-9]*:/big.scene:LINE:/' .stderr >.stderr.line && mv .stderr.line .stderr
record "$(cat .status)"
