// Compiled (never run) by the desktop.layers tests against one folder's include root.
#include PROBE_HEADER
