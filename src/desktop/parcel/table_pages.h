#pragma once
// What the pages of a service's list share: a query run on the job runner for a page (the first
// with new filters, or the one before or after with the filters stored), the paging frame that
// shows where it stands, and copying a cell or a whole row of the selected row.
//
//   pages_ = std::make_unique<TablePages<parcel::RecordQuery>>(this, services, paging,
//       [table, service](parcel::RecordQuery& stored, int step, const parcel::RecordQuery* filters,
//                        std::stop_token stop) { return Query(*table, *service, stored, ...); });
//   pages_->Run(0, Filters(), [this] { querying_ = false; });   // the paging shows afterwards

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/parcel/order_history.h"
#include "core/parcel/order_table.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/order_services.h"
#include "desktop/ui/controls.h"

namespace kelvari::desktop {

template <typename Query>
class TablePages {
public:
    // Fetches a page into the table on a worker: `step` from the stored query, or the first page
    // of `filters` when given; the query stored afterwards is left in `stored`.
    using Fetch = std::function<parcel::PageResult(Query& stored, int step, const Query* filters,
                                                   std::stop_token stop)>;

    TablePages(QWidget* owner, const OrderServices& services, const PagingFrame& paging,
               Fetch fetch)
        : owner_(owner), services_(services), paging_(paging), fetch_(std::move(fetch)) {}

    // The filters of the last page that came (the export's "全部" walks them).
    const Query& Stored() const { return stored_; }
    // Whether a query has been answered.
    bool Queried() const { return queried_; }

    // Runs a query; the paging buttons hide meanwhile. When it ends, `ended` runs first (the
    // owner's busy state), then the page text and buttons show where the query stands, or the
    // service's message is shown.
    void Run(int step, std::optional<Query> filters, std::function<void()> ended,
             std::stop_token stopWith = {}) {
        paging_.previous->hide();
        paging_.next->hide();
        struct Ran {
            Query stored;
            parcel::PageResult page;
        };
        services_.jobs.template Run<Ran>(
            owner_,
            [fetch = fetch_, stored = stored_, step, filters](std::stop_token stop) {
                Ran ran{stored, {}};
                ran.page = fetch(ran.stored, step, filters ? &*filters : nullptr, stop);
                return ran;
            },
            [this, ended = std::move(ended)](Ran ran) {
                stored_ = std::move(ran.stored);
                queried_ = queried_ || ran.page.ok;
                if (ended)
                    ended();
                Show(ran.page);
            },
            std::move(stopWith));
    }

private:
    void Show(const parcel::PageResult& page) {
        paging_.pageText->setText(page.ok ? ToQt(parcel::PageText(page.page)) : QString());
        if (!page.ok) {
            services_.prompts.Show(owner_, PromptKind::Error, ToQt(page.message));
            return;
        }
        paging_.previous->setVisible(page.showPrevious);
        paging_.next->setVisible(page.showNext);
    }

    QWidget* owner_;
    OrderServices services_;
    PagingFrame paging_;
    Fetch fetch_;
    Query stored_{};
    bool queried_ = false;
};

// The table's index of the first selected row (ids as the view's model gives them), when the
// table still has it.
std::optional<int> FirstSelectedRow(const parcel::OrderTable& table,
                                    const std::vector<parcel::RowId>& selected);
// "复制" (one cell, `column`) and "复制整行" (column nullopt) of a table row to the clipboard.
void CopyRowToClipboard(const parcel::OrderTable& table, std::optional<int> row,
                        std::optional<int> column);

}  // namespace kelvari::desktop
