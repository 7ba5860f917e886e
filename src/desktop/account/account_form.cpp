/*
 * Builds what the account windows share: a grid row of widgets wrapped in a ValidatedField, a
 * window icon taken from the agent record, and a QString with all whitespace removed.
 */
#include "desktop/account/account_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "core/startup/app_globals.h"
#include "desktop/ui/controls.h"
#include "desktop/ui/pictures.h"
#include "desktop/ui/skin.h"

namespace kelvari::desktop {

FieldRow AddFieldRow(QGridLayout* grid, int row, const QString& caption, const char* boxName,
                     const char* messageName, const char* tickName, const QString& hint,
                     ValidatedField::Rule rule, QObject* owner) {
    FieldRow r;
    r.box = Named(new QLineEdit, boxName);
    r.box->setMinimumWidth(200);
    // The marker takes the skin's error colour and carries "*" as its accessible name.
    r.marker = new QLabel(QStringLiteral("*"));
    r.marker->setAccessibleName(QStringLiteral("*"));
    r.marker->setStyleSheet(QStringLiteral("color: %1;").arg(CssColour(colours::kError)));
    r.message = Named(new QLabel(hint), messageName);
    r.message->setMinimumWidth(130);
    r.tick = Named(new QLabel, tickName);
    r.tick->setPixmap(TickPicture());
    r.tick->setAccessibleName(QStringLiteral("通过"));
    grid->addWidget(FieldLabel(caption, r.box), row, 0, Qt::AlignRight);
    grid->addWidget(r.box, row, 1);
    grid->addWidget(r.marker, row, 2);
    // The tick shows only when marker and message are hidden: it takes the marker's place, next
    // to the box.
    grid->addWidget(r.tick, row, 2);
    grid->addWidget(r.message, row, 3);
    // The field is given all four widgets of the row, the hint, and `owner`.
    r.field = new ValidatedField(r.box, r.marker, r.message, r.tick, hint, std::move(rule), owner);
    r.message->setAccessibleName(hint);
    return r;
}

QIcon AgentWindowIcon(const startup::AgentRecord& agent) {
    QIcon icon = IconFromBytes(agent.Get().icon);
    // When the agent record's icon bytes give no picture, the program's default icon is used.
    return icon.isNull() ? DefaultWindowIcon() : icon;
}

QString WithoutBlanks(const QString& text) {
    QString result;
    result.reserve(text.size());
    // QChar::isSpace also covers Unicode spaces, so the ideographic space is removed along with
    // ASCII blanks.
    for (QChar c : text)
        if (!c.isSpace())
            result += c;
    return result;
}

}  // namespace kelvari::desktop
