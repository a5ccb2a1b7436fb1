<?php
// The user's own MySQL or MariaDB server on this machine, logged into with its own accounts.

// The cookie secret belongs to this copy alone: made on first use, kept in a file that prints
// nothing when requested.
$secretFile = __DIR__ . '/blowfish_secret.inc.php';
if (!is_file($secretFile)) {
    $mask = umask(0077);
    $handle = @fopen($secretFile, 'x'); // another request may have made it first
    if ($handle !== false) {
        // 32 bytes, as the cookie encryption wants them.
        fwrite($handle, "<?php\n\$cfg['blowfish_secret'] = sodium_hex2bin("
            . var_export(bin2hex(random_bytes(SODIUM_CRYPTO_SECRETBOX_KEYBYTES)), true) . ");\n");
        fclose($handle);
    }
    umask($mask);
}
require $secretFile;

$i = 1;
$cfg['Servers'][$i]['auth_type'] = 'cookie';
$cfg['Servers'][$i]['host'] = '127.0.0.1';
$cfg['Servers'][$i]['port'] = '3306';
$cfg['Servers'][$i]['connect_type'] = 'tcp';
$cfg['Servers'][$i]['AllowNoPassword'] = false;

$cfg['TempDir'] = __DIR__ . '/tmp';
$cfg['UploadDir'] = '';
$cfg['SaveDir'] = '';
$cfg['VersionCheck'] = false;
$cfg['SendErrorReports'] = 'never';
