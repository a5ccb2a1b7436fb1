#pragma once

// Reaches into the embedded PHP of the library under test (kept apart: PHP's headers don't
// mix with the C++ library's).
namespace embedhooks {
// While set, PHP's module start-up fails, so php_embed_init reports failure.
void setStartupFails(bool fails);
}
