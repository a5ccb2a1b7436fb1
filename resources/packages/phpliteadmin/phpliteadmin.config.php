<?php
// Databases live in this folder's "databases", and the password belongs to this copy alone: it is
// made on first use and kept in a file that prints nothing when requested.
$directory = __DIR__ . '/databases';
$subdirectories = false;

$passwordFile = __DIR__ . '/phpliteadmin.password.php';
if (!is_file($passwordFile)) {
    $generated = substr(strtr(base64_encode(random_bytes(12)), '+/', '-_'), 0, 16);
    $mask = umask(0077);
    $handle = @fopen($passwordFile, 'x'); // another request may have made it first
    if ($handle !== false) {
        fwrite($handle, "<?php\n\$password = " . var_export($generated, true) . ";\n");
        fclose($handle);
    }
    umask($mask);
}
$password = null;
include $passwordFile;
// An empty password turns the login off and "admin" is the one everybody knows.
if (!is_string($password) || $password === '' || $password === 'admin') {
    http_response_code(503);
    exit("phpLiteAdmin needs a password of its own in phpliteadmin.password.php.\n");
}
