/* What a Kelvari plugin library exports, for plugin authors in C or C++.
 *
 * A plugin is a shared library (".so") that exports some of the functions below with C linkage
 * and default visibility. The program loads it with dlopen, looks the functions up by the names
 * given here and calls them one at a time (never two at once, though not always from the same
 * thread). Only kelvari_plugin_name is required; every other export is optional and its default
 * is given.
 *
 *   #include "core/plugins/plugin_abi.h"
 *   KELVARI_PLUGIN_EXPORT const char* kelvari_plugin_name(void) { return "my_plugin"; }
 *   KELVARI_PLUGIN_EXPORT int32_t kelvari_plugin_version(void) { return 3; }
 *
 * The name must be the plugin's technical name in the service's catalogue: the program refuses
 * an installed library whose name differs from the catalogue entry it was downloaded for. The
 * version is compared with the catalogue's version to offer an update.
 *
 * Texts are UTF-8 and zero-terminated; the library keeps them alive while it is loaded.
 */
#ifndef KELVARI_CORE_PLUGINS_PLUGIN_ABI_H
#define KELVARI_CORE_PLUGINS_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KELVARI_PLUGIN_EXPORT __attribute__((visibility("default")))

/* The block the program keeps for each plugin of its catalogue and hands to the library at
 * attach time. Plain memory from the C heap (calloc), owned and freed by the program; it stays
 * valid until the library has been released and unloaded. The library may read both fields and
 * may keep the pointer while it is loaded; `state` is rewritten by the program from
 * kelvari_plugin_state after every load. */
typedef struct KelvariPluginStateBlock {
    char* name;    /* the plugin's technical name (a heap copy), or NULL */
    int32_t state; /* the plugin's last state value, sign-extended from 16 bits; 0 at first */
} KelvariPluginStateBlock;

/* The plugin's state value; default 0. Read after every load and stored in the block. */
#define KELVARI_PLUGIN_STATE_SYMBOL "kelvari_plugin_state"
typedef int16_t (*KelvariPluginStateFn)(void);

/* The plugin's technical name (required). */
#define KELVARI_PLUGIN_NAME_SYMBOL "kelvari_plugin_name"
typedef const char* (*KelvariPluginNameFn)(void);

/* The title people see, e.g. in "plugin in use" messages; default "". */
#define KELVARI_PLUGIN_TITLE_SYMBOL "kelvari_plugin_title"
typedef const char* (*KelvariPluginTitleFn)(void);

/* The plugin's version number; default 0. */
#define KELVARI_PLUGIN_VERSION_SYMBOL "kelvari_plugin_version"
typedef int32_t (*KelvariPluginVersionFn)(void);

/* Called once right after loading with the plugin's block; non-zero accepts the load, zero
 * refuses it (the library is then unloaded). Default: accepted. */
#define KELVARI_PLUGIN_ATTACH_SYMBOL "kelvari_plugin_attach"
typedef int (*KelvariPluginAttachFn)(KelvariPluginStateBlock* block);

/* Called after a successful attach: non-zero when the plugin can work (its own files and
 * settings are in place), zero refuses the load. Default: ready. */
#define KELVARI_PLUGIN_READY_SYMBOL "kelvari_plugin_ready"
typedef int (*KelvariPluginReadyFn)(void);

/* Called when the program lets go of the plugin (before an update, a removal or at exit),
 * never while a task holds it. */
#define KELVARI_PLUGIN_RELEASE_SYMBOL "Release"
typedef void (*KelvariPluginReleaseFn)(void);

/* Called last, right before the library is unloaded. */
#define KELVARI_PLUGIN_DESTRUCT_SYMBOL "Destruct"
typedef void (*KelvariPluginDestructFn)(void);

/* The exports as a plugin defines them; declared here so that a definition in C++ gets C
 * linkage and every definition is checked against its type. */
KELVARI_PLUGIN_EXPORT int16_t kelvari_plugin_state(void);
KELVARI_PLUGIN_EXPORT const char* kelvari_plugin_name(void);
KELVARI_PLUGIN_EXPORT const char* kelvari_plugin_title(void);
KELVARI_PLUGIN_EXPORT int32_t kelvari_plugin_version(void);
KELVARI_PLUGIN_EXPORT int kelvari_plugin_attach(KelvariPluginStateBlock* block);
KELVARI_PLUGIN_EXPORT int kelvari_plugin_ready(void);
KELVARI_PLUGIN_EXPORT void Release(void);
KELVARI_PLUGIN_EXPORT void Destruct(void);

#ifdef __cplusplus
}
#endif

#endif /* KELVARI_CORE_PLUGINS_PLUGIN_ABI_H */
