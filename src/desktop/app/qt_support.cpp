/*
 * Wraps core-facing controls so they tolerate widgets that Qt has already destroyed. Each one
 * holds a QPointer, so after destruction its setters do nothing and Caption returns an empty
 * string. Trimmed converts to UTF-8 and back, so fields are trimmed by the core's rule.
 */
#include "desktop/app/qt_support.h"

#include <QAbstractItemView>

#include "core/text/trim.h"

namespace kelvari::desktop {

QString Trimmed(const QString& text) {
    return ToQt(text::TrimBlanks(FromQt(text)));
}

std::string GuardedButton::Caption() const {
    return button_ ? FromQt(button_->text()) : std::string();
}

void GuardedButton::SetCaption(std::string_view caption) {
    if (button_)
        button_->setText(ToQt(caption));
}

void GuardedButton::SetEnabled(bool enabled) {
    if (button_)
        button_->setEnabled(enabled);
}

std::string GuardedWidget::Caption() const {
    return widget_ ? FromQt(widget_->windowTitle()) : std::string();
}

// A widget's caption is never changed, though Caption reports its window title.
void GuardedWidget::SetCaption(std::string_view) {}

void GuardedWidget::SetEnabled(bool enabled) {
    if (widget_)
        widget_->setEnabled(enabled);
}

void GuardedView::SetRedraw(bool redraw) {
    if (!view_)
        return;
    view_->setUpdatesEnabled(redraw);
    // An item view draws its rows in its viewport, so that child is switched along with the view.
    if (auto* items = qobject_cast<QAbstractItemView*>(view_.data()))
        items->viewport()->setUpdatesEnabled(redraw);
    // A single update after thawing repaints whatever changed while drawing was off.
    if (redraw)
        view_->update();
}

}  // namespace kelvari::desktop
