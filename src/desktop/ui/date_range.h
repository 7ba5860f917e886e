#pragma once
// The from/to boxes of a query page that follow the calendar: they show the last thirty days up
// to the end of today, and a box the user has not changed moves with the day, so a window left
// open over midnight still asks for today's records. A box the user changed stays as he set it.
//
//   FollowingDateRange range(fromBox, toBox);
//   range.Follow();   // before each query and when the page shows again

#include <QDate>
#include <functional>

class QDateTimeEdit;

namespace kelvari::desktop {

class FollowingDateRange {
public:
    using Today = std::function<QDate()>;

    // Sets the boxes to the last thirty days.
    FollowingDateRange(QDateTimeEdit* from, QDateTimeEdit* to);

    // What "today" is (the system's date unless a test moves it).
    void SetToday(Today today);
    // Moves every box the user has not changed to the range that ends today.
    void Follow();

private:
    void Put(QDateTimeEdit* box, const QDateTime& value);

    QDateTimeEdit* from_;
    QDateTimeEdit* to_;
    Today today_;
    bool fromChanged_ = false;
    bool toChanged_ = false;
    bool putting_ = false;
};

}  // namespace kelvari::desktop
