// Compiled (never run) by the core.layers tests against one floor's include root.
#include PROBE_HEADER
