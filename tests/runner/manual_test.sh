#!/usr/bin/env bash
# The manual page holds more than --help: the input scripts, the exit statuses, examples, the
# files plugin-host uses and where the guide for plug-in authors is.
set -euo pipefail
page=$1
for section in "INPUT SCRIPTS" "EXIT STATUS" "EXAMPLES" "FILES" "SEE ALSO"; do
  grep -q "^\.SH \"\?$section\"\?$" "$page" || { echo "no $section section in $page"; exit 1; }
done
for text in 'FRAME BUTTONS' 'install\\-on my\\-stick' 'seplugins/tolvaric/tolvaric.ini' \
            'writing\\-a\\-plug\\-in.md'; do
  grep -q "$text" "$page" || { echo "$page does not hold $text"; exit 1; }
done
echo "the manual page holds the input scripts, exit statuses, examples and files"
