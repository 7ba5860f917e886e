/* The demo plugin: it reports its version and title, and its state is the number of times it
 * has been loaded for the program's state block, which the block carries from one load to the
 * next (the program writes the state back after each load). It refuses a block made for
 * another plugin. */
#include <stddef.h>
#include <string.h>

#include "core/plugins/plugin_abi.h"

#ifndef KELVARI_DEMO_VERSION
#error "KELVARI_DEMO_VERSION names the version this library reports"
#endif

static const char kName[] = "kelvari_demo";

static KelvariPluginStateBlock* block_;
static int32_t loads_;

KELVARI_PLUGIN_EXPORT const char* kelvari_plugin_name(void) {
    return kName;
}

KELVARI_PLUGIN_EXPORT const char* kelvari_plugin_title(void) {
    return "演示插件";
}

KELVARI_PLUGIN_EXPORT int32_t kelvari_plugin_version(void) {
    return KELVARI_DEMO_VERSION;
}

KELVARI_PLUGIN_EXPORT int kelvari_plugin_attach(KelvariPluginStateBlock* block) {
    if (block && block->name && strcmp(block->name, kName) != 0)
        return 0;
    block_ = block;
    loads_ = (block ? block->state : 0) + 1;
    return 1;
}

KELVARI_PLUGIN_EXPORT int kelvari_plugin_ready(void) {
    return 1;
}

KELVARI_PLUGIN_EXPORT int16_t kelvari_plugin_state(void) {
    return (int16_t)loads_;
}

KELVARI_PLUGIN_EXPORT void Release(void) {
    block_ = NULL;
}

KELVARI_PLUGIN_EXPORT void Destruct(void) {
    loads_ = 0;
}
