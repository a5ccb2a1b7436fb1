<?php
header('Location: phpliteadmin.php');
