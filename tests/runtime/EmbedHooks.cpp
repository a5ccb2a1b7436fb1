/*
 * Swaps the startup pointer of php_embed_module between PHP's own function, saved on the first
 * call, and one returning FAILURE.
 */
#include "EmbedHooks.h"

#include <sapi/embed/php_embed.h>

namespace {
int (*gOriginalStartup)(sapi_module_struct *) = nullptr;

int failingStartup(sapi_module_struct *) { return FAILURE; }
} // namespace

namespace embedhooks {

void setStartupFails(bool fails)
{
    if (!gOriginalStartup)
        gOriginalStartup = php_embed_module.startup;
    php_embed_module.startup = fails ? failingStartup : gOriginalStartup;
}

} // namespace embedhooks
