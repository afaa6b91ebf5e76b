# The screen of every virtual X server (Xvfb) that the scripts, the tests and the benchmarks
# start: sourced by the scripts, and read by CMake into the end-to-end harness.
xvfb_screen=1280x1024x24
# The servers' arguments (tools/with-xvfb.sh). -noreset: without it the server resets when its
# last client leaves.
xvfb_server_args="-screen 0 $xvfb_screen -nolisten tcp -noreset"
