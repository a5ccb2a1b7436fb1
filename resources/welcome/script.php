<?php
// Run this file as a script (Ctrl+Alt+R): its output appears as plain text while it runs.
for ($i = 1; $i <= 5; $i++) {
    echo "Step $i of 5 at " . date('H:i:s') . "\n";
    flush();
    sleep(1);
}
echo "Done. Scripts see the same PHP as your pages: " . PHP_VERSION . "\n";
