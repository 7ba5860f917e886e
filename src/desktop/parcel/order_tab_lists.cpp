// The order tab's lists: the courier companies with their prices and the sender addresses,
// loaded on the job runner and loaded again when a load failed.

#include <QComboBox>
#include <cstdlib>

#include "core/client/api_client.h"
#include "core/parcel/form_memory.h"
#include "core/parcel/order_export.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/order_tab.h"

namespace kelvari::desktop {

void OrderTab::LoadCompanies() {
    companiesLoad_ = ListLoad::kLoading;
    std::shared_ptr<parcel::ParcelService> service = service_;
    struct Loaded {
        bool ok = false;
        std::vector<parcel::CompanyEntry> entries;
        std::vector<parcel::CourierCompany> prices;
    };
    services_.jobs.Run<Loaded>(
        this,
        [service](std::stop_token) {
            const auto answer = service->ListCompanies();
            Loaded loaded;
            loaded.entries = parcel::CompanyEntries(answer);
            // The prices, in the list's order (the service's reversed), when the list has them.
            if (answer.Ok()) {
                loaded.ok = true;
                loaded.prices.assign(answer.Value().rbegin(), answer.Value().rend());
            }
            return loaded;
        },
        [this](Loaded loaded) {
            if (!loaded.ok && companies_.size() > 1) {
                companiesLoad_ = ListLoad::kLoaded;  // a failed refresh keeps the list there is
                return;
            }
            companiesLoad_ = loaded.ok ? ListLoad::kLoaded : ListLoad::kFailed;
            // The company chosen now, or else the one this account chose last, by identifier.
            std::optional<std::string> chosen =
                parcel::SelectedCompanyName(companies_, companyBox_->currentIndex());
            if (!chosen) {
                const std::string kept = Remembered(parcel::kChosenCompany);
                if (!kept.empty())
                    chosen = kept;
            }
            companies_ = std::move(loaded.entries);
            companyPrices_ = std::move(loaded.prices);
            companyBox_->clear();
            int index = 0;
            for (std::size_t i = 0; i < companies_.size(); ++i) {
                companyBox_->addItem(ToQt(companies_[i].text));
                if (i > 0 && chosen && companies_[i].name == chosen)
                    index = static_cast<int>(i);
            }
            companyBox_->setCurrentIndex(index);
        });
}

void OrderTab::SetSenders(const std::vector<parcel::SenderEntry>& senders) {
    std::int64_t chosen = senderBox_->currentIndex() > 0 &&
                                  senderBox_->currentIndex() < static_cast<int>(senders_.size())
                              ? senders_[senderBox_->currentIndex()].id
                              : 0;
    if (chosen == 0) {
        const std::string kept = Remembered(parcel::kChosenSender);
        chosen = kept.empty() ? 0 : std::strtoll(kept.c_str(), nullptr, 10);
    }
    senders_ = senders;
    senderBox_->clear();
    int keep = 0;
    for (std::size_t i = 0; i < senders_.size(); ++i) {
        senderBox_->addItem(ToQt(senders_[i].text), QVariant::fromValue(senders_[i].id));
        if (i > 0 && chosen != 0 && senders_[i].id == chosen)
            keep = static_cast<int>(i);
    }
    senderBox_->setCurrentIndex(senders_.empty() ? -1 : keep);
}

void OrderTab::SendersLoaded(bool ok) {
    sendersLoad_ = ok ? ListLoad::kLoaded : ListLoad::kFailed;
}

void OrderTab::RefreshLists() {
    LoadCompanies();
    emit sendersReloadRequested();
}

}  // namespace kelvari::desktop
