<?php
// A form that posts to itself. $_POST holds what was sent, $_SERVER says how.
$name = trim($_POST['name'] ?? '');
?>
<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>A form</title>
  <link rel="stylesheet" href="style.css">
</head>
<body>
  <h1>A form</h1>
  <?php if ($_SERVER['REQUEST_METHOD'] === 'POST' && $name !== ''): ?>
    <p class="answer">Hello, <?= htmlspecialchars($name) ?>! This answer came from a
      <?= htmlspecialchars($_SERVER['REQUEST_METHOD']) ?> request to
      <code><?= htmlspecialchars($_SERVER['REQUEST_URI']) ?></code>.</p>
  <?php endif; ?>
  <form method="post">
    <label>Your name <input name="name" value="<?= htmlspecialchars($name) ?>" autofocus></label>
    <button type="submit">Send</button>
  </form>
  <p>Change the greeting in the editor, then send the form again.</p>
  <p><a href="index.php">Back to the welcome page</a></p>
</body>
</html>
