<?php
// Run the page, then open the error panel of the preview: every message names its line,
// and the editor marks those lines.
$fruit = ['apple', 'pear'];

// The careful way: ?? gives a fallback and logs nothing.
echo '<p>The third fruit is: ' . ($fruit[2] ?? 'missing') . '</p>';

// The lines below each go wrong in their own way.

echo '<p>Reading an undefined variable: ' . $notDefinedAnywhere . '</p>';

echo '<p>An array index that is not there: ' . $fruit[5] . '</p>';

trigger_error('A warning raised by the page itself', E_USER_WARNING);
?>
<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Errors on purpose</title>
  <link rel="stylesheet" href="style.css">
</head>
<body>
  <h1>Errors on purpose</h1>
  <p>The page still finished: warnings don't stop PHP. Remove the faulty lines one by one and
    run again to see the list shrink.</p>
  <p><a href="index.php">Back to the welcome page</a></p>
</body>
</html>
