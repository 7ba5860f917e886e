#pragma once
// The plugin page's card list: one card per catalogue record (logo, title, description, size,
// price, the installed state, the action button and a status line), a vertical scroll bar beside
// the cards and "加载更多" under the last one while the catalogue has a further page.
//
// Only the cards that fit are made; scrolling re-fills them from the records (a card's slot k
// shows record f + k, where f is the scroll position in whole rows), so a long catalogue costs
// no more widgets than a short one. Positions count from 1. Everything runs on the GUI thread.

#include <QFrame>
#include <QString>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "core/plugins/plugin_record.h"

class QLabel;
class QPushButton;
class QScrollBar;
class QTimer;

namespace kelvari::desktop {

class PluginList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 72;
    static constexpr int kScrollBarWidth = 16;

    explicit PluginList(QWidget* parent = nullptr);

    // The records in catalogue order and whether a further page exists; the cards follow.
    void SetRecords(std::vector<plugins::PluginRecord> records, bool hasNextPage);
    // Clears the records and hides every card and the scroll bar.
    void Reset();
    // Lays out and fills the visible cards from the scroll position.
    void Refresh();
    // Re-fills the card showing that position, when it is on screen.
    void RefreshRow(int position);

    int RowCount() const { return static_cast<int>(records_.size()); }
    bool HasNextPage() const { return hasNextPage_; }
    std::optional<plugins::PluginRecord> Record(int position) const;
    // The position whose action button was pressed last; 0 for none.
    int CurrentIndex() const { return current_; }
    // Sets the card's status line (empty hides it). With seconds > 0 the text goes again after
    // that long, unless another text replaced it meanwhile.
    bool ShowStatusText(int position, const QString& text, int seconds = 0);

    // What the tests look at.
    QFrame* Container() const { return container_; }
    QScrollBar* ScrollBar() const { return scrollBar_; }
    QPushButton* LoadMoreButton() const { return loadMore_; }
    // The cards made so far, in the order they were made (hidden ones included).
    std::vector<QFrame*> Cards() const;

signals:
    // "加载更多" was pressed (it hides itself).
    void loadMoreRequested();
    // A card's action button was pressed: the plugin menu belongs at `menuAt` (screen).
    void actionRequested(int position, QPoint menuAt);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Card {
        QFrame* frame = nullptr;
        QLabel* icon = nullptr;
        QLabel* title = nullptr;
        QLabel* description = nullptr;
        QLabel* size = nullptr;
        QLabel* price = nullptr;
        QLabel* state = nullptr;  // 未安装, 已安装 vN, 可更新到 vN
        QPushButton* action = nullptr;
        QLabel* status = nullptr;
        int slot = 0;      // k: the card's place from the top of the container
        int position = 0;  // the record shown, 0 for none
        bool filledOnce = false;
    };
    Card& MakeCard();
    void Fill(Card& card, int position);
    void FillStatus(Card& card, const plugins::PluginRecord& record);
    int VisibleRows() const;
    int FirstIndex() const;
    void Wheel(int notches);

    QFrame* container_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QPushButton* loadMore_ = nullptr;
    std::deque<Card> cards_;  // stable: cards are never removed
    std::vector<plugins::PluginRecord> records_;
    bool hasNextPage_ = false;
    int current_ = 0;
    std::map<int, int> statusGeneration_;  // position -> the latest ShowStatusText call
    int generation_ = 0;
};

}  // namespace kelvari::desktop
