#pragma once
// Every page of an order or consumption query, one after the other, for an export of the whole
// result rather than the page on screen. Each page is read as the query reads it (QueryOrders,
// QueryConsumption), so the rows are numbered and filled as on screen. Runs off the GUI thread;
// never touches a table a view shows.

#include <functional>
#include <stop_token>
#include <string>

#include "core/parcel/order_table.h"
#include "core/parcel/parcel_service.h"

namespace kelvari::app {
class LogWriter;
}

namespace kelvari::parcel {

struct PagesResult {
    enum class Outcome {
        kComplete,  // the last page (one without a next page) was read
        kStopped,   // a stop was requested: the rows read so far are in the table
        kFailed,    // a page failed (`message`), or the pages did not end
    };
    Outcome outcome = Outcome::kComplete;
    std::string message;
    int pages = 0;  // pages read
    int rows = 0;   // rows appended
};

// Told after each page: the pages and rows read so far.
using PageProgress = std::function<void(int pages, int rows)>;

// A walk that finds no last page within this many pages fails rather than asking forever.
inline constexpr int kMaxQueryPages = 20000;
inline constexpr std::string_view kTooManyPagesMessage = "查询结果页数过多，已停止读取";

// Appends the rows of pages 1, 2, ... of the query (the stored filters of the last query; its
// page is ignored) to `rows`, an order table, until a page names no next page or brings no row.
PagesResult FetchEveryOrderPage(OrderTable& rows, ParcelService& service, const OrderQuery& filters,
                                std::stop_token stop = {}, const PageProgress& progress = {},
                                app::LogWriter* log = nullptr);

// The same for the consumption records into a table of ConsumptionColumnTitles().
PagesResult FetchEveryRecordPage(OrderTable& rows, ParcelService& service,
                                 const RecordQuery& filters, std::stop_token stop = {},
                                 const PageProgress& progress = {}, app::LogWriter* log = nullptr);

}  // namespace kelvari::parcel
