// A service that takes longer to answer than the client waits: the rows of the batch end with a
// status that the next press sends again.
#include <gtest/gtest.h>

#include "core/api/protocol.h"
#include "core/client/api_client.h"
#include "core/http/loopback_server.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/batch_worker.h"
#include "support/person_names.h"

namespace kelvari::parcel {
namespace {

using http::testing::LoopbackServer;
using http::testing::Reply;
using http::testing::SeenRequest;

constexpr const char* kSender = "王发货,13912345678,浙江省杭州市余杭区文一西路1号,311100";

TEST(SlowService, RowsOfARequestThatTimedOutAreSentAgain) {
    // Reads every request and never answers it (it holds the connection until the test ends).
    LoopbackServer server([](const SeenRequest&) { return Reply{.silent = true}; });
    ASSERT_GT(server.port(), 0);
    api::ApiClient client(nullptr, server.Url("/v2"));
    client.SetTimeout(1);
    ApiParcelService service(client);

    OrderTable table;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> cells(kOrderColumnCount);
        cells[kColumnReceiver] = kelvari::testing::PersonName(i) + ",1380000000" +
                                 std::to_string(i) + ",广东省 深圳市 福田区 幸福路1号";
        table.AppendRow(std::move(cells));
    }
    const BatchOutcome outcome = BatchWorker(table, service, {"yto", kSender, "衣服", 1});

    EXPECT_EQ(server.Requests().size(), 1u) << "the request reached the slow service";
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.failures, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table.CellText(i, kColumnStatus), "失败:" + std::string(api::kNetworkMessage))
            << i;
        EXPECT_TRUE(table.CellText(i, kColumnWaybill).empty()) << i;
        EXPECT_TRUE(IsRowPending(table, i)) << i;
    }
}

}  // namespace
}  // namespace kelvari::parcel
