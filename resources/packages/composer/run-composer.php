<?php
// Open this file and choose "Run as Script" to run Composer.
// The project folder (relative to this file) and Composer's arguments:
$projectFolder = __DIR__ . '/../my-project';
$arguments = ['--version'];

// Composer's home and cache stay inside this folder.
putenv('COMPOSER_HOME=' . __DIR__ . '/home');
putenv('COMPOSER_CACHE_DIR=' . __DIR__ . '/cache');
putenv('COMPOSER_NO_INTERACTION=1');

$argv = array_merge([__FILE__], $arguments);
if (is_dir($projectFolder)) {
    $argv[] = '--working-dir=' . realpath($projectFolder);
}
$argv[] = '--no-ansi';
$_SERVER['argv'] = $argv;
$_SERVER['argc'] = count($argv);
$_SERVER['PHP_SELF'] = $argv[0];

setlocale(LC_ALL, 'C');
require __DIR__ . '/share/php/Composer/autoload.php';
// Without the intl extension Composer needs these.
require_once __DIR__ . '/share/php/Symfony/Polyfill/Intl/Normalizer/autoload.php';
require_once __DIR__ . '/share/php/Symfony/Polyfill/Intl/Grapheme/autoload.php';

@ini_set('display_errors', '1');
if (trim(ini_get('memory_limit')) !== '-1') {
    @ini_set('memory_limit', '1536M');
}
error_reporting(-1);
Composer\Util\Platform::putEnv('COMPOSER_BINARY', $argv[0]);
Composer\Util\ErrorHandler::register();

// This PHP's standard output is not the script's output: write where the script's echo goes.
$output = new Symfony\Component\Console\Output\StreamOutput(fopen('php://output', 'w'));
$application = new Composer\Console\Application();
$application->setAutoExit(false);
$status = $application->run(new Symfony\Component\Console\Input\ArgvInput($argv), $output);
echo "\nComposer finished with exit code $status.\n";
