#pragma once
// Every store of the service, one per subject, over one shared database. Whoever opens the
// database (the service, the admin commands) holds one of these beside it:
//
//   Database database;
//   if (!database.Open(path, error)) ...
//   Stores stores(database);
//   stores.accounts.UserByName("demo1");

#include "service/account_store.h"
#include "service/company_store.h"
#include "service/database.h"
#include "service/image_store.h"
#include "service/ledger_store.h"
#include "service/parcel_store.h"
#include "service/payment_store.h"
#include "service/plugin_store.h"
#include "service/product_store.h"
#include "service/recovery_store.h"
#include "service/sender_store.h"
#include "service/session_store.h"

namespace kelvari::service {

struct Stores {
    explicit Stores(Database& database)
        : accounts(database),
          sessions(database),
          recovery(database),
          ledger(database),
          payments(database),
          images(database),
          products(database),
          plugins(database),
          companies(database),
          senders(database),
          parcels(database) {}

    AccountStore accounts;
    SessionStore sessions;
    RecoveryStore recovery;
    LedgerStore ledger;
    PaymentStore payments;
    ImageStore images;
    ProductStore products;
    PluginStore plugins;
    CompanyStore companies;
    SenderStore senders;
    ParcelStore parcels;
};

}  // namespace kelvari::service
