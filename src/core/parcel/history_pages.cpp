/*
 * Reads every page of an order or consumption query by repeating the page query with a step of +1.
 * Each page is read into a scratch table and then copied onto the end of the caller's table. The
 * first call passes the filters, which put the stored query on page 1; later calls pass none, so
 * the stored page moves on by one each time. The walk ends on a page that has no next page or no
 * rows, on a stop, on a failed page, or after kMaxQueryPages pages.
 */
#include "core/parcel/history_pages.h"

#include "core/parcel/consumption_records.h"
#include "core/parcel/order_history.h"

namespace kelvari::parcel {
namespace {

// `page(scratch, first)` reads one page into `scratch` (cleared by the query): the first page
// with the filters, each further one a step on.
template <typename ReadPage>
PagesResult WalkPages(OrderTable& rows, OrderTable& scratch, std::stop_token stop,
                      const PageProgress& progress, ReadPage page) {
    PagesResult result;
    for (bool first = true;; first = false) {
        if (stop.stop_requested()) {
            result.outcome = PagesResult::Outcome::kStopped;
            return result;
        }
        // The limit is tested before each request, so at most kMaxQueryPages pages are ever read.
        if (result.pages >= kMaxQueryPages) {
            result.outcome = PagesResult::Outcome::kFailed;
            result.message = std::string(kTooManyPagesMessage);
            return result;
        }
        const PageResult one = page(scratch, first);
        if (!one.ok) {
            result.outcome = PagesResult::Outcome::kFailed;
            result.message = one.message;
            return result;
        }
        // A stop during the page may have cut its rows short: they are not counted as a page.
        if (stop.stop_requested()) {
            result.outcome = PagesResult::Outcome::kStopped;
            return result;
        }
        ++result.pages;
        result.rows += one.rows;
        // Only this page is in the scratch table, because each query clears it before filling it.
        rows.AppendRows(scratch.ReadRows(0, scratch.RowCount()));
        if (progress)
            progress(result.pages, result.rows);
        // An empty page ends the walk even when it names a next page, so a service that keeps
        // claiming more cannot make it loop on empty pages.
        if (!one.showNext || one.rows == 0)
            return result;
    }
}

}  // namespace

PagesResult FetchEveryOrderPage(OrderTable& rows, ParcelService& service, const OrderQuery& filters,
                                std::stop_token stop, const PageProgress& progress,
                                app::LogWriter* log) {
    // A scratch table and a stored query of the walk's own keep it away from the table and the
    // query that a view shows.
    OrderTable scratch;
    OrderQuery stored;
    return WalkPages(rows, scratch, stop, progress, [&](OrderTable& page, bool first) {
        return QueryOrders(page, service, stored, +1, first ? &filters : nullptr, stop, log);
    });
}

PagesResult FetchEveryRecordPage(OrderTable& rows, ParcelService& service,
                                 const RecordQuery& filters, std::stop_token stop,
                                 const PageProgress& progress, app::LogWriter* log) {
    // The scratch table needs the consumption columns, since its rows are copied into a table of
    // ConsumptionColumnTitles().
    OrderTable scratch(ConsumptionColumnTitles());
    RecordQuery stored;
    return WalkPages(rows, scratch, stop, progress, [&](OrderTable& page, bool first) {
        return QueryConsumption(page, service, stored, +1, first ? &filters : nullptr, stop, log);
    });
}

}  // namespace kelvari::parcel
