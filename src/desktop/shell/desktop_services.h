#pragma once
// The process-wide services, made once by the program (or a test) and held by the shell, which
// hands each window the ones it uses. They outlive the windows; the job runner's workers are
// waited for before the process-wide objects go.

#include <memory>

#include "desktop/account/account_services.h"
#include "desktop/parcel/order_services.h"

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

// What the account windows get of them.
AccountServices AccountServicesOf(DesktopServices& services);
// What the order tab and the consumption page get of them, with the service they order through.
OrderServices OrderServicesOf(DesktopServices& services,
                              std::shared_ptr<parcel::ParcelService> parcels);

}  // namespace kelvari::desktop
