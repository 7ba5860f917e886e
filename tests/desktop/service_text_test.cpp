// Texts that come from the service (messages, plugin titles and descriptions, user and agent
// names, contact tips) are drawn as the characters they are: markup in them shows literally and
// never becomes a link, a picture or formatting.

#include <QBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include "desktop/app/messenger_contacts.h"
#include "desktop/app/prompts.h"
#include "desktop/plugins/plugin_list.h"
#include "desktop/ui/field_feedback.h"
#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

const QString kMarkup =
    QStringLiteral("<b>粗</b><a href=\"file:///etc/passwd\">x</a><img src=\"/dev/zero\">&amp;");

// What a person reads in the label: its text when it is drawn as plain text, else the text of
// the rich text it becomes.
QString Drawn(const QString& text, Qt::TextFormat format) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString Drawn(const QLabel* label) {
    return Drawn(label->text(), label->textFormat());
}

// A tool tip is rich text exactly when it looks like it.
QString DrawnToolTip(const QString& tip) {
    return Drawn(tip, Qt::AutoText);
}

TEST(ServiceTextTest, MessageBoxesShowTheirTextLiterally) {
    MessageBoxPrompts prompts;
    struct Seen {
        Qt::TextFormat format = Qt::RichText;
        QString text;
        QString drawn;
    };
    // Reads the box that opens next and closes it.
    std::function<void(Seen&)> inspectNextBox = [&inspectNextBox](Seen& seen) {
        QTimer::singleShot(10, [&seen, &inspectNextBox] {
            QMessageBox* box = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                    box = b;
            if (!box) {
                inspectNextBox(seen);  // not shown yet
                return;
            }
            seen.format = box->textFormat();
            seen.text = box->text();
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                seen.drawn = Drawn(label);
            box->done(QMessageBox::No);
        });
    };
    std::vector<Seen> seen(4);
    inspectNextBox(seen[0]);
    prompts.Show(nullptr, PromptKind::Failure, kMarkup);
    inspectNextBox(seen[1]);
    prompts.Show(nullptr, PromptKind::Notice, kMarkup);
    inspectNextBox(seen[2]);
    prompts.Ask(nullptr, kMarkup);
    inspectNextBox(seen[3]);
    bool checked = false;
    prompts.AskWithOption(nullptr, kMarkup, QStringLiteral("以后不再询问"), checked);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].format, Qt::PlainText) << i;
        EXPECT_EQ(seen[i].text, kMarkup) << i;
        EXPECT_EQ(seen[i].drawn, kMarkup) << i;
    }
}

TEST(ServiceTextTest, PluginCardsShowCatalogueTextsLiterally) {
    PluginList list;
    list.resize(700, 426);
    list.show();
    plugins::PluginRecord record;
    record.id = 1;
    record.title = kMarkup.toStdString();
    record.description = "<img src=\"file:///etc/hostname\">说明";
    record.statusText = "<a href=\"file:///etc/passwd\">失败</a>";
    record.status = plugins::kNotInstalled;
    list.SetRecords({record}, false);
    ASSERT_FALSE(list.Cards().empty());
    QFrame* card = list.Cards().front();
    auto label = [card](const char* name) {
        return card->findChild<QLabel*>(QString::fromUtf8(name));
    };
    EXPECT_EQ(Drawn(label("PluginTitle")), kMarkup);
    EXPECT_EQ(Drawn(label("PluginDescription")), QString::fromStdString(record.description));
    EXPECT_EQ(Drawn(label("PluginProgress")), QString::fromStdString(record.statusText));
    // A status the page sets from an answer's message.
    list.ShowStatusText(1, kMarkup);
    EXPECT_EQ(Drawn(label("PluginProgress")), kMarkup);
    for (QLabel* each : card->findChildren<QLabel*>())
        EXPECT_FALSE(each->openExternalLinks()) << each->objectName().toStdString();
}

TEST(ServiceTextTest, FieldMessagesAndContactTipsShowLiterally) {
    // A field's message may be the service's answer (a taken user name, a wrong code).
    QLabel message;
    SetFieldMessage(&message, kMarkup, Qt::red);
    EXPECT_EQ(Drawn(&message), kMarkup);

    // The agent's contact names come from the service.
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    const std::vector<QPushButton*> buttons =
        AddMessengerButtons(layout, "<b>售后</b>:1001,客服:1002", "图形按钮1");
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(DrawnToolTip(buttons[0]->toolTip()), QStringLiteral("<b>售后</b> "));
    // An ordinary tip stays exactly as it was.
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("客服 "));
}

}  // namespace
}  // namespace kelvari::desktop
