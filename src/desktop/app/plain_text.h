#pragma once
// Showing a text from outside (the service's messages, names, addresses) as the characters it
// is. Labels and message boxes take Qt::PlainText; a tool tip has no such setting, since Qt draws
// any tip that looks like markup as rich text, so such a tip goes in escaped:
//
//   button->setToolTip(PlainToolTip(contact.tip));

#include <QString>
#include <QTextDocument>

namespace kelvari::desktop {

// `text` unchanged unless Qt would take it for markup; then the same characters, escaped.
inline QString PlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace kelvari::desktop
