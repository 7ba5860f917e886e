/*
 * Builds the narrower service bundles that the account windows and the order pages take, each
 * filled from the process-wide globals and the shell's prompts, file chooser and job runner.
 */
#include "desktop/shell/desktop_services.h"

#include "core/startup/app_globals.h"

namespace kelvari::desktop {

AccountServices AccountServicesOf(DesktopServices& services) {
    return {services.globals.api, services.globals.agent, services.prompts, services.jobs};
}

OrderServices OrderServicesOf(DesktopServices& services,
                              std::shared_ptr<parcel::ParcelService> parcels) {
    // The parcel service is moved in, so the bundle holds the caller's share of it.
    return {std::move(parcels),   services.globals.api, services.globals.config,
            services.globals.log, services.prompts,     services.files,
            services.jobs};
}

}  // namespace kelvari::desktop
