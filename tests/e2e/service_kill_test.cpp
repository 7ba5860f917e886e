// The service killed (SIGKILL) in the middle of a 300-row batch, between the answer to the first
// request and the second request; then restarted on the same database for the next press.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <string>

#include "core/api/protocol.h"
#include "core/api/service_records.h"
#include "core/client/api_client.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/batch_worker.h"
#include "support/answers.h"
#include "support/person_names.h"
#include "support/service_process.h"

namespace kelvari::parcel {
namespace {

constexpr const char* kSender = "王发货,13912345678,浙江省杭州市余杭区文一西路1号,311100";
constexpr int kRows = 300;

// Gives each row its own receiver phone by adding the row number to a fixed base. For example, n =
// 7 gives "13800000007". For n in 0..299 every value is distinct, so OrdersOnService can count the
// orders of each row by phone.
std::string Phone(int n) {
    return std::to_string(13800000000LL + n);
}

// Builds the receiver cell as name, phone and address. The row number goes into both the phone and
// the street number, so no two of the 300 rows share a receiver.
std::string Receiver(int n) {
    return kelvari::testing::PersonName(n) + "," + Phone(n) + ",广东省 深圳市 福田区 幸福路" +
           std::to_string(n) + "号";
}

// Receiver phone -> how many orders the service holds for it.
std::map<std::string, int> OrdersOnService(const std::string& database) {
    // Stays empty when the database cannot be opened or queried. The size checks of the callers
    // then fail along with the recorded failure.
    std::map<std::string, int> orders;
    sqlite3* db = nullptr;
    // The database is opened read-only. sqlite3_open_v2 can hand back a connection even when it
    // fails, so the handle is closed on this path as well.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << database;
        return orders;
    }
    sqlite3_stmt* query = nullptr;
    // If prepare fails, query stays null and the loop below never steps, so the map comes back
    // empty.
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT receiver_phone FROM parcels", -1, &query, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    // Each parcel row adds one to the count for its phone. A receiver ordered twice ends with a
    // count of 2, which the final check reports.
    while (query && sqlite3_step(query) == SQLITE_ROW)
        ++orders[reinterpret_cast<const char*>(sqlite3_column_text(query, 0))];
    sqlite3_finalize(query);
    sqlite3_close(db);
    return orders;
}

// Runs one batch over the whole table with the same order options every time, and with no events
// unless given. The test calls it twice and expects the second call to send only rows still
// pending.
BatchOutcome Press(OrderTable& table, ParcelService& service, const BatchEvents& events = {}) {
    return BatchWorker(table, service, {"yto", kSender, "衣服", 1}, {}, events);
}

TEST(ServiceKilled, MidBatchRowsKeepTheirResultsOrAreSentAgainAndNoneTwice) {
    kelvari::testing::ServiceProcess process({.demo = true});
    ASSERT_TRUE(process.Started()) << process.Error();
    const auto added = process.Admin({"add-user", "--name", "killed01", "--email",
                                      "killed01@example.com", "--balance", "100000", "--tier", "1"},
                                     "secret123\n");
    ASSERT_EQ(added.exitCode, 0) << added.output;
    api::ApiClient client(nullptr, process.BaseUrl());
    client.SetTimeout(5);
    ASSERT_TRUE(AnswerOk(client.Login("killed01", "secret123", api::kProductWord)));
    ApiParcelService service(client);

    OrderTable table;
    for (int i = 0; i < kRows; ++i) {
        std::vector<std::string> cells(kOrderColumnCount);
        cells[kColumnReceiver] = Receiver(i);
        table.AppendRow(std::move(cells));
    }

    // Progress after the first request's results: the service dies there, so the second
    // request meets a dead port.
    bool killed = false;
    BatchEvents events;
    // The batch reports done = 100 once the first request's rows have their results. The killed
    // flag makes sure the process is killed once only, even if 100 were reported again.
    events.progress = [&](int done, int) {
        if (done == 100 && !killed) {
            process.Kill();
            killed = true;
        }
    };
    const BatchOutcome first = Press(table, service, events);
    // If the batch never reported exactly 100, no kill happened and the counts below would mean
    // nothing, so the test stops here.
    ASSERT_TRUE(killed);
    EXPECT_EQ(first.successes, 100);
    EXPECT_EQ(first.failures, 200);
    EXPECT_EQ(first.unknown, 0);
    const std::string lost = "失败:" + std::string(api::kNetworkMessage);
    // The waybills are kept so that, after the restart, the first 100 rows can be shown to hold
    // the same waybill rather than a new one.
    std::vector<std::string> waybills(kRows);
    for (int i = 0; i < kRows; ++i) {
        waybills[i] = table.CellText(i, kColumnWaybill);
        if (i < 100) {
            EXPECT_EQ(table.CellText(i, kColumnStatus), "下单成功") << i;
            EXPECT_FALSE(waybills[i].empty()) << i;
        } else {
            EXPECT_EQ(table.CellText(i, kColumnStatus), lost) << i;
            EXPECT_TRUE(waybills[i].empty()) << i;
            // A row that failed on the network stays pending. That is what lets the second press
            // send it again.
            EXPECT_TRUE(IsRowPending(table, i)) << i;
        }
    }

    // Up again on the same database: the next press sends exactly the 200 lost rows.
    ASSERT_TRUE(process.Restart()) << process.Error();
    // The 100 orders answered before the kill are still in the database after the restart, one
    // distinct phone each.
    EXPECT_EQ(OrdersOnService(process.DatabasePath()).size(), 100u);
    // The restarted service is reached through its current base URL, and the client logs in again
    // before the second press.
    client.SetBaseUrl(process.BaseUrl());
    ASSERT_TRUE(AnswerOk(client.Login("killed01", "secret123", api::kProductWord)));
    const BatchOutcome second = Press(table, service);
    EXPECT_EQ(second.successes, 200);
    EXPECT_EQ(second.failures, 0);

    std::set<std::string> distinct;
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(table.CellText(i, kColumnStatus), "下单成功") << i;
        if (i < 100) {
            EXPECT_EQ(table.CellText(i, kColumnWaybill), waybills[i]) << i;
        }
        distinct.insert(table.CellText(i, kColumnWaybill));
    }
    // 300 distinct waybills over 300 rows shows no row shares a waybill with another. That holds
    // only once every row has a non-empty one.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kRows));

    // On the service: every receiver ordered exactly once.
    const std::map<std::string, int> orders = OrdersOnService(process.DatabasePath());
    // 300 distinct phones, each with a count of 1, means no row was ordered twice across the kill
    // and the second press.
    EXPECT_EQ(orders.size(), static_cast<std::size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
        auto it = orders.find(Phone(i));
        EXPECT_TRUE(it != orders.end() && it->second == 1)
            << Phone(i) << " ordered " << (it == orders.end() ? 0 : it->second) << " times";
    }
}

}  // namespace
}  // namespace kelvari::parcel
