/*
 * Keeps a from/to pair on the range ending today unless the user has edited a box. Put raises
 * putting_ around its own writes, so the change handlers set a box's changed flag only for the
 * user's edits. Once a box's flag is set, Follow never moves that box again.
 */
#include "desktop/ui/date_range.h"

#include <QDateTimeEdit>

namespace kelvari::desktop {

FollowingDateRange::FollowingDateRange(QDateTimeEdit* from, QDateTimeEdit* to)
    : from_(from), to_(to), today_([] { return QDate::currentDate(); }) {
    Follow();
    // Only the user's changes count: the range's own go through Put.
    QObject::connect(from_, &QDateTimeEdit::dateTimeChanged, from_, [this] {
        if (!putting_)
            fromChanged_ = true;
    });
    QObject::connect(to_, &QDateTimeEdit::dateTimeChanged, to_, [this] {
        if (!putting_)
            toChanged_ = true;
    });
}

void FollowingDateRange::SetToday(Today today) {
    today_ = std::move(today);
}

void FollowingDateRange::Follow() {
    const QDate today = today_();
    // From is midnight thirty days before today; to is 23:59:59 today.
    if (!fromChanged_)
        Put(from_, QDateTime(today.addDays(-30), QTime(0, 0, 0)));
    if (!toChanged_)
        Put(to_, QDateTime(today, QTime(23, 59, 59)));
}

void FollowingDateRange::Put(QDateTimeEdit* box, const QDateTime& value) {
    // Relies on setDateTime emitting dateTimeChanged synchronously, inside this call.
    putting_ = true;
    box->setDateTime(value);
    putting_ = false;
}

}  // namespace kelvari::desktop
