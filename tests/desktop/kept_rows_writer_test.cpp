/*
 * Tests the writer that keeps an order table's unfinished rows on disk. The fixture shares one
 * order table and one set-aside store between the writer and the test, so the test changes them
 * directly and polls Load or the file until the writer has caught up on the job runner. Watch
 * hooks the writer to the table's model, and only changes seen through it start the delay.
 * Destroying the writer flushes a change still waiting, which the second test relies on with a
 * one-hour delay.
 */
#include "desktop/parcel/kept_rows_writer.h"

#include <filesystem>

#include "desktop/app/job_runner.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop_testing.h"
#include "support/temp_dir.h"

namespace kelvari::desktop {
namespace {

using namespace std::chrono_literals;
using testing::WaitFor;

// Every order column is present but only the receiver and status are filled, so rows are told
// apart by receiver alone.
std::vector<std::string> Row(std::string receiver, std::string status = "") {
    std::vector<std::string> cells(parcel::kOrderColumnCount);
    cells[parcel::kColumnReceiver] = std::move(receiver);
    cells[parcel::kColumnStatus] = std::move(status);
    return cells;
}

std::vector<std::string> Receivers(const std::vector<parcel::TableRow>& rows) {
    std::vector<std::string> names;
    for (const parcel::TableRow& row : rows)
        names.push_back(row.cells[parcel::kColumnReceiver]);
    return names;
}

using Names = std::vector<std::string>;

struct KeptRowsWriterTest : ::testing::Test {
    kelvari::testing::TempDir dir;
    // The path is built from the fixture's own temporary folder, so each test writes a separate
    // file.
    std::string path = parcel::PendingRowsPath(dir.path(), "zhang01");
    JobRunner jobs;
    std::shared_ptr<parcel::OrderTable> table = std::make_shared<parcel::OrderTable>();
    std::shared_ptr<parcel::SetAsideRows> aside = std::make_shared<parcel::SetAsideRows>();
    OrderTableModel model{*table};
};

// Each change of the table is written after the delay, on the job runner: the pending rows, those
// set aside first; with none left the file goes.
TEST_F(KeptRowsWriterTest, ChangesOfTheTableAreWrittenSoonAfter) {
    KeptRowsWriter kept(table, aside, path, jobs, nullptr, 10ms);
    kept.Watch(&model);
    const parcel::RowId first = table->AppendRow(Row("甲"));
    table->AppendRow(Row("乙", "下单成功"));
    // Only 甲 is expected back: the row carrying a status is left out of what is written.
    ASSERT_TRUE(WaitFor([&] { return Receivers(kept.Load()) == Names{"甲"}; }));

    aside->AddPending({{.cells = Row("丙")}});
    table->SetCell(first, parcel::kColumnReceiver, "甲二");
    // The set-aside row comes first, then the edited table row, so the edit of 甲 must have reached
    // the file as well.
    ASSERT_TRUE(WaitFor([&] { return Receivers(kept.Load()) == Names{"丙", "甲二"}; }));

    aside->TakeAll();
    table->Clear();
    ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(path); }));
}

// A change still waiting when the writer goes is written at once; without one nothing is written.
TEST_F(KeptRowsWriterTest, AWaitingChangeIsWrittenWhenTheWriterGoes) {
    // The one-hour delay keeps the timer from firing during the test, so whatever reaches the disk
    // can only come from the destructor.
    auto kept = std::make_unique<KeptRowsWriter>(table, aside, path, jobs, nullptr, 1h);
    kept.reset();
    EXPECT_FALSE(std::filesystem::exists(path));

    kept = std::make_unique<KeptRowsWriter>(table, aside, path, jobs, nullptr, 1h);
    kept->Watch(&model);
    table->AppendRow(Row("甲"));
    // Waiting turns true once the append has been seen and the write is only scheduled; the file
    // must not exist yet.
    ASSERT_TRUE(WaitFor([&] { return kept->Waiting(); }));
    EXPECT_FALSE(std::filesystem::exists(path));
    kept.reset();
    EXPECT_EQ(Receivers(parcel::LoadPendingRows(path, parcel::kOrderColumnCount)), (Names{"甲"}));
}

}  // namespace
}  // namespace kelvari::desktop
