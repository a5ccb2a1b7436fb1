<?php
// This page is an ordinary PHP file in your workspace. Edit it, press Ctrl+R, and the
// preview shows the result. Everything in this folder is yours to change or delete.
$sections = [
    'files'   => 'The file browser',
    'editor'  => 'The editor',
    'running' => 'Running a page',
    'errors'  => 'When something goes wrong',
];
?>
<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Welcome to Quendle</title>
  <link rel="stylesheet" href="style.css">
</head>
<body>
  <header>
    <h1>Welcome to Quendle</h1>
    <p class="lead">A small PHP workbench: your files, an editor and a browser, all on this computer.
      This page was produced by PHP <?= htmlspecialchars(PHP_VERSION) ?> just now,
      at <?= date('H:i:s') ?>.</p>
  </header>

  <nav>
    <?php foreach ($sections as $id => $title): ?>
      <a href="#<?= $id ?>"><?= htmlspecialchars($title) ?></a>
    <?php endforeach; ?>
  </nav>

  <section id="files">
    <h2><?= $sections['files'] ?></h2>
    <p>The panel on the left lists one folder of your workspace at a time. Click a folder to go
      into it and the arrow at the top to come back up; the title names the folder you are in
      ("Home" is the top of the workspace). Click a file to open it in the editor.</p>
    <p>Names are coloured by kind: PHP sources in blue-grey, other text files in white, and
      files the editor can't show as text in grey. Hidden files, such as
      <code>.htaccess</code>, are listed too.</p>
  </section>

  <section id="editor">
    <h2><?= $sections['editor'] ?></h2>
    <p>There is no Save command: every change you type is written to the file at once.</p>
    <p>The star marks a start page. With a PHP or HTML file starred, Run always opens that page,
      whichever file you are editing, which is handy when you work on an include or a stylesheet.
      The star is yellow on the starred file, white when another file is starred and grey when
      none is. Click it again to go back to running the file you have open.</p>
  </section>

  <section id="running">
    <h2><?= $sections['running'] ?></h2>
    <ul>
      <li><kbd>Ctrl</kbd>+<kbd>R</kbd> (Run) opens the page in the preview. It is loaded from a
        small web server inside the app at <code>http://127.0.0.1:8080/</code> followed by the
        file's place in your workspace, so links, forms and cookies work as on any server.</li>
      <li><kbd>Ctrl</kbd>+<kbd>Alt</kbd>+<kbd>R</kbd> (Run as Script) runs the selected file
        without a browser and shows its raw output as it grows. Try it on
        <code>script.php</code> in this folder.</li>
    </ul>
    <p>Try a form: <a href="form.php">form.php</a> reads what you send it.</p>
  </section>

  <section id="errors">
    <h2><?= $sections['errors'] ?></h2>
    <p>Warnings, notices and fatal errors of the last run are collected in the error panel of the
      preview. When a run logged any, the preview's error button turns red, and the panel can open
      on its own (a setting). The editor's line numbers mark the lines the messages point at.</p>
    <p><a href="errors.php">errors.php</a> makes a few mistakes on purpose, so you can see
      how they are reported.</p>
  </section>

  <footer>
    <p>This folder was copied into your workspace the first time Quendle started. Delete it
      whenever you like; it will not come back.</p>
  </footer>
</body>
</html>
