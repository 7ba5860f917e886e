#pragma once
// The process-wide services the windows use, made once by the program (or a test) and passed to
// every window. They outlive the windows; the job runner's workers are waited for before the
// process-wide objects go.

namespace kelvari::startup {
class AppGlobals;
}

namespace kelvari::desktop {

class FileChooser;
class JobRunner;
class Prompts;
class ShadowImages;

struct DesktopServices {
    startup::AppGlobals& globals;
    Prompts& prompts;
    FileChooser& files;
    JobRunner& jobs;
    // The built-in shadow images the program keeps for its run; without them (tests, tools) the
    // login window has no shadow.
    ShadowImages* shadowImages = nullptr;
};

}  // namespace kelvari::desktop
