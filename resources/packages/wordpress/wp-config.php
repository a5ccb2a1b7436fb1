<?php
// WordPress on an SQLite file inside this folder: no database server needed.
define('DB_ENGINE', 'sqlite');
define('DB_DIR', __DIR__ . '/wp-content/database/');
define('DB_FILE', '.ht.sqlite');
define('DB_NAME', 'wordpress');
define('DB_USER', '');
define('DB_PASSWORD', '');
define('DB_HOST', 'localhost');
define('DB_CHARSET', 'utf8');
define('DB_COLLATE', '');

// Keys and salts belong to this copy alone: made on first use, kept in a file that prints
// nothing when requested.
$secretsFile = __DIR__ . '/wp-secrets.php';
if (!is_file($secretsFile)) {
    $lines = "<?php\n";
    foreach (['AUTH_KEY', 'SECURE_AUTH_KEY', 'LOGGED_IN_KEY', 'NONCE_KEY',
              'AUTH_SALT', 'SECURE_AUTH_SALT', 'LOGGED_IN_SALT', 'NONCE_SALT'] as $name) {
        $lines .= "define('$name', " . var_export(bin2hex(random_bytes(32)), true) . ");\n";
    }
    $mask = umask(0077);
    $handle = @fopen($secretsFile, 'x'); // another request may have made it first
    if ($handle !== false) {
        fwrite($handle, $lines);
        fclose($handle);
    }
    umask($mask);
}
require $secretsFile;

$table_prefix = 'wp_';
define('WP_DEBUG', false);

// The site lives wherever this folder is served from (the folder may be renamed), at the host
// and port the request came to.
if (isset($_SERVER['HTTP_HOST'], $_SERVER['SCRIPT_NAME'], $_SERVER['SCRIPT_FILENAME'])) {
    $inFolder = substr(realpath($_SERVER['SCRIPT_FILENAME']) ?: $_SERVER['SCRIPT_FILENAME'], strlen(__DIR__));
    $base = substr($_SERVER['SCRIPT_NAME'], 0, max(0, strlen($_SERVER['SCRIPT_NAME']) - strlen($inFolder)));
    define('WP_HOME', 'http://' . $_SERVER['HTTP_HOST'] . $base);
    define('WP_SITEURL', WP_HOME);
    unset($inFolder, $base);
}

define('AUTOMATIC_UPDATER_DISABLED', true);
define('WP_AUTO_UPDATE_CORE', false);

if (!defined('ABSPATH')) {
    define('ABSPATH', __DIR__ . '/');
}
require_once ABSPATH . 'wp-settings.php';
