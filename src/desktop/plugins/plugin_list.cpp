/*
 * Shows plugin records as a scrolled column of fixed-height cards. Card widgets are reused as the
 * scroll bar moves instead of one being made per record. SetRecords replaces the records, and
 * Refresh turns the scroll value into the first record shown, fills the visible slots and makes
 * more cards when too few exist. RefreshRow and ShowStatusText update a single card. Positions and
 * card slots both count from 1. "加载更多" appears under the last card when another page exists and
 * the list is scrolled to its end.
 */
#include "desktop/plugins/plugin_list.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

#include "core/plugins/catalog_page.h"
#include "core/text/encoding.h"
#include "core/text/number_format.h"
#include "desktop/app/qt_support.h"
#include "desktop/ui/controls.h"

namespace kelvari::desktop {
namespace {

constexpr int kCardTop = 12;     // the first card's top in the container
constexpr int kCardMargin = 16;  // container width - card width
constexpr int kActionWidth = 64;
constexpr int kActionHeight = 32;
constexpr int kStatusHeight = 12;
constexpr int kLoadMoreWidth = 160;
constexpr int kLoadMoreHeight = 32;

// The placements are computed in floating point and truncated.
int Part(double share, int width) {
    // For example, Part(0.43, 600) gives 258.
    return static_cast<int>(share * width);
}

QLabel* CardLabel(QWidget* card, const char* name, int left, int top, int height) {
    auto* label = Named(new QLabel(card), name);
    label->setTextFormat(Qt::PlainText);  // the catalogue's texts, drawn as they are
    // At least as tall as a line of its font: the design's heights are those of a smaller one.
    label->move(left, top);
    label->resize(label->width(), std::max(height, label->fontMetrics().height()));
    return label;
}

QPixmap Logo(const std::string& bytes) {
    QPixmap picture;
    // Empty or unreadable logo bytes fall back to the placeholder. The scaling keeps the aspect
    // ratio, so a 96×64 logo becomes 48×32.
    if (bytes.empty() || !picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                               static_cast<uint>(bytes.size()))) {
        const std::string_view placeholder = plugins::PlaceholderLogo();
        picture.loadFromData(reinterpret_cast<const uchar*>(placeholder.data()),
                             static_cast<uint>(placeholder.size()));
    }
    return picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QString PriceText(double price) {
    // Any price within 1e-7 of zero, a tiny negative one included, shows as 免费.
    if (std::abs(price) <= 1e-7)
        return QStringLiteral("免费");
    return ToQt(text::MoneyText(price)) + QStringLiteral(" 元");
}

}  // namespace

PluginList::PluginList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("插件列表"));
    container_ = Named(new QFrame(this), "PluginContainer");
    container_->setAccessibleName(QStringLiteral("插件列表"));
    // The filter lets a wheel over the container move the list (see eventFilter).
    container_->installEventFilter(this);
    scrollBar_ = Named(new QScrollBar(Qt::Vertical, this), "PluginScrollbar");
    scrollBar_->setAccessibleName(QStringLiteral("滚动插件列表"));
    scrollBar_->setMinimum(1);
    scrollBar_->setValue(1);
    // One step and one page both move by one card.
    scrollBar_->setSingleStep(kRowHeight);
    scrollBar_->setPageStep(kRowHeight);
    scrollBar_->hide();
    // Every change of the value fills the cards again for the new first record.
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] { Refresh(); });
    loadMore_ = CaptionButton(QStringLiteral("加载更多"), "PluginNext");
    loadMore_->setParent(container_);
    loadMore_->setProperty("loadMore", true);
    loadMore_->resize(kLoadMoreWidth, kLoadMoreHeight);
    loadMore_->hide();
    // The button hides itself on click, and the request goes out only while another page exists.
    // Refresh shows the button again after the next SetRecords if more pages are left.
    connect(loadMore_, &QPushButton::clicked, this, [this] {
        loadMore_->hide();
        if (hasNextPage_)
            emit loadMoreRequested();
    });
}

std::vector<QFrame*> PluginList::Cards() const {
    std::vector<QFrame*> frames;
    for (const Card& card : cards_)
        frames.push_back(card.frame);
    return frames;
}

void PluginList::SetRecords(std::vector<plugins::PluginRecord> records, bool hasNextPage) {
    // Status lines shown now stay with their positions.
    for (std::size_t i = 0; i < records.size() && i < records_.size(); ++i) {
        if (records[i].id == records_[i].id && records[i].statusText.empty())
            records[i].statusText = records_[i].statusText;
    }
    records_ = std::move(records);
    hasNextPage_ = hasNextPage;
    // current_, the position whose action button was clicked last, is reset when it lies past the
    // new records.
    if (current_ > RowCount())
        current_ = 0;
    Refresh();
}

void PluginList::Reset() {
    records_.clear();
    hasNextPage_ = false;
    current_ = 0;
    // The cards are hidden but kept, so Refresh can reuse them.
    for (Card& card : cards_) {
        card.frame->hide();
        card.position = 0;
    }
    scrollBar_->hide();
    loadMore_->hide();
}

std::optional<plugins::PluginRecord> PluginList::Record(int position) const {
    // Positions count from 1, so position 1 is records_[0].
    if (position < 1 || position > RowCount())
        return std::nullopt;
    return records_[position - 1];
}

int PluginList::VisibleRows() const {
    // Integer division counts only whole rows: a container two and a half rows tall gives 2.
    return container_->height() / kRowHeight;
}

int PluginList::FirstIndex() const {
    return scrollBar_->value() / kRowHeight;
}

void PluginList::Refresh() {
    const int n = RowCount();
    int v = VisibleRows();
    bool scrolls = false;
    if (n > 0) {
        // Everything fits when the maximum is not above 0; the bar then hides and stays at its
        // minimum, so the first card shows the first record.
        const int m = n + (hasNextPage_ ? 1 : 0);
        const int maximum = (m - v) * kRowHeight;
        // The blocker keeps setRange, which may clamp the value, from emitting valueChanged and
        // starting Refresh again from inside itself.
        const QSignalBlocker quiet(scrollBar_);
        scrollBar_->setRange(1, std::max(maximum, 1));
        scrolls = maximum > 0;
    }
    scrollBar_->setVisible(scrolls);
    const int f = FirstIndex();
    // Near the end, fewer records remain than rows: with 10 records, first index 8 and 4 rows,
    // only 2 are filled.
    if (n - f < v)
        v = n - f;
    int shown = 0;
    for (Card& card : cards_) {
        // A card shows the record at its slot plus the first index, so slot 1 with first index 3
        // shows record 4.
        const int i = card.slot + f;
        if (v > 0 && shown < v && i <= n) {
            ++shown;
            card.frame->resize(container_->width() - kCardMargin, kRowHeight);
            Fill(card, i);
            card.frame->show();
        } else {
            // A hidden card's position is cleared, so RefreshRow and the status code do not treat
            // it as showing a record.
            card.frame->hide();
            card.position = 0;
        }
    }
    // When the window has grown past the existing cards, new cards are made and filled for the
    // remaining visible positions.
    while (shown < v) {
        ++shown;
        Card& card = MakeCard();
        Fill(card, f + shown);
        card.frame->show();
    }
    // The list is at its end when there is no scroll bar, or when the bar is at its maximum.
    const bool atEnd = !scrollBar_->isVisible() || scrollBar_->value() == scrollBar_->maximum();
    if (hasNextPage_ && atEnd) {
        // The button is centred, and its bottom sits at the bottom of the row after the last
        // filled card.
        loadMore_->move((container_->width() - kLoadMoreWidth) / 2,
                        (std::max(v, 0) + 1) * kRowHeight - kLoadMoreHeight);
        loadMore_->show();
        loadMore_->raise();
    } else {
        loadMore_->hide();
    }
}

void PluginList::RefreshRow(int position) {
    const int f = FirstIndex();
    int v = VisibleRows();
    if (RowCount() - f < v)
        v = RowCount() - f;
    // Only a position that is currently on a card, first index < position ≤ first index + rows, is
    // filled again.
    if (position < 1 || position > RowCount() || position > f + v || position <= f)
        return;
    const int slot = position - f;
    for (Card& card : cards_) {
        // Hidden cards may keep an old slot, so only the visible card with this slot is filled.
        if (card.slot == slot && card.frame->isVisible()) {
            Fill(card, position);
            return;
        }
    }
}

PluginList::Card& PluginList::MakeCard() {
    Card& card = cards_.emplace_back();
    // The slot is the card count after the append, so the first card is slot 1.
    card.slot = static_cast<int>(cards_.size());
    card.frame = Named(new QFrame(container_), "PluginRow");
    card.frame->setProperty("pluginCard", true);
    card.frame->installEventFilter(this);
    // Slot n sits (n − 1) rows down, below a top margin of kCardTop, and is 8 px in from the left.
    card.frame->setGeometry(8, (card.slot - 1) * kRowHeight + kCardTop,
                            container_->width() - kCardMargin, kRowHeight);
    card.icon = Named(new QLabel(card.frame), "PluginIcon");
    card.icon->setGeometry(12, 12, 48, 48);
    card.title = CardLabel(card.frame, "PluginTitle", 68, 17, 18);
    card.title->setProperty("pluginTitle", true);
    card.description = CardLabel(card.frame, "PluginDescription", 68, 43, 12);
    card.size = CardLabel(card.frame, "PluginSize", 377, 30, 12);
    card.price = CardLabel(card.frame, "PluginPrice", 482, 26, 20);
    card.price->setProperty("pluginPrice", true);
    card.state = CardLabel(card.frame, "PluginState", 377, 48, 12);
    card.action = Named(new QPushButton(QStringLiteral("操作 ▾"), card.frame), "PluginAction");
    card.action->resize(kActionWidth, kActionHeight);
    // The status label starts at the origin and stays hidden; FillStatus places it and shows it
    // when there is a text.
    card.status = CardLabel(card.frame, "PluginProgress", 0, 0, kStatusHeight);
    card.status->setProperty("pluginStatus", true);
    card.status->hide();
    QPushButton* action = card.action;
    // The position is read at click time, because reused cards change it. A position beyond the
    // current records is ignored.
    connect(action, &QPushButton::clicked, this, [this, action] {
        const int position = action->property("position").toInt();
        if (position < 1 || position > RowCount())
            return;
        current_ = position;
        // The menu point lies just below the button, 6 px to its left, in screen coordinates.
        emit actionRequested(position, action->mapToGlobal(QPoint(-6, action->height() + 2)));
    });
    return card;
}

void PluginList::Fill(Card& card, int position) {
    // Callers pass a position from 1 to RowCount().
    const plugins::PluginRecord& r = records_[position - 1];
    const int w = card.frame->width();
    const int h = card.frame->height();
    card.position = position;
    card.icon->setPixmap(Logo(r.logo));
    card.icon->setAccessibleName(ToQt(r.title));
    card.title->setText(ToQt(r.title));
    // Widths and left edges are shares of the card's width, so the layout follows the container
    // when it is resized.
    card.title->resize(Part(0.43, w), card.title->height());
    card.description->setText(ToQt(r.description));
    card.description->resize(Part(0.43, w), card.description->height());
    card.size->setText(ToQt(plugins::FormatSize(r.size)));
    card.size->setGeometry(Part(0.61, w), card.size->y(), Part(0.10, w), card.size->height());
    card.price->setText(PriceText(r.price));
    card.state->setText(ToQt(plugins::StateText(r)));
    card.state->setAccessibleName(ToQt(r.title) + QStringLiteral(" 状态"));
    card.state->setGeometry(Part(0.61, w), card.state->y(), Part(0.14, w), card.state->height());
    // A card made now takes 0.75 of its width, a card filled again 0.751.
    card.price->setGeometry(Part(card.filledOnce ? 0.751 : 0.75, w), card.price->y(), Part(0.12, w),
                            card.price->height());
    // The action button sits against the right edge, centred vertically.
    card.action->move(w - card.action->width(), (h - card.action->height()) / 2);
    card.action->setProperty("position", position);
    card.action->setAccessibleName(ToQt(r.title) + QStringLiteral(" 插件动作"));
    FillStatus(card, r);
    card.filledOnce = true;
}

void PluginList::FillStatus(Card& card, const plugins::PluginRecord& record) {
    if (record.statusText.empty()) {
        card.status->hide();
        return;
    }
    const int w = card.frame->width();
    // The width comes from the text's byte length in the local encoding times 6.5: 10 bytes give
    // 65 px. The label is right-aligned, 4 px above the bottom.
    const int width = Part(6.5, static_cast<int>(text::LocalByteLength(record.statusText)));
    card.status->setText(ToQt(record.statusText));
    card.status->setGeometry(w - width, card.frame->height() - kStatusHeight - 4, width,
                             card.status->height());
    card.status->show();
}

bool PluginList::ShowStatusText(int position, const QString& text, int seconds) {
    if (position < 1 || position > RowCount())
        return false;
    // The text is stored on the record, so Fill draws it and SetRecords can carry it over.
    records_[position - 1].statusText = FromQt(text);
    RefreshRow(position);
    // Each call takes a new generation for its position. A timer clears the text only if no later
    // call has replaced it and the same plugin is still there. If a 3-second text is followed by a
    // 5-second one, the first timer finds the generation changed and leaves the text.
    const int generation = ++generation_;
    statusGeneration_[position] = generation;
    if (seconds > 0) {
        const std::int32_t id = records_[position - 1].id;
        QTimer::singleShot(seconds * 1000, this, [this, position, generation, id] {
            // The count is checked before indexing, because the records may have shrunk while the
            // timer waited.
            if (statusGeneration_[position] != generation || position > RowCount() ||
                records_[position - 1].id != id)
                return;
            records_[position - 1].statusText.clear();
            RefreshRow(position);
        });
    }
    return true;
}

void PluginList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The container takes the width left after the scroll bar, never less than 0, and the bar sits
    // to its right.
    container_->setGeometry(0, 0, std::max(width() - kScrollBarWidth, 0), height());
    scrollBar_->setGeometry(container_->width(), 0, kScrollBarWidth, height());
    Refresh();
}

bool PluginList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Qt's 120 units make one notch. Smaller deltas, such as those of high-resolution
        // touchpads, give 0 and do not scroll.
        const int notches = wheel->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
        if (notches != 0)
            Wheel(notches);
        // Every wheel event over a watched widget is consumed here, whether it scrolled or not.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PluginList::Wheel(int notches) {
    if (!scrollBar_->isVisible())
        return;
    // Wheeling up (positive notches) lowers the value. The value is clamped to the bar's range,
    // and a clamped value equal to the current one sets nothing.
    const int wanted = std::clamp(scrollBar_->value() - kRowHeight * notches, scrollBar_->minimum(),
                                  scrollBar_->maximum());
    if (wanted != scrollBar_->value())
        scrollBar_->setValue(wanted);  // the list follows through valueChanged
}

}  // namespace kelvari::desktop
