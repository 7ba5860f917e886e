/*
 * Applies the program's look to the whole application: resources, the Fusion style, a CJK font and
 * a style sheet read from the resources. It also gives single widgets their own style sheets built
 * from the shared colours. ApplySkin loads the resources first, because the style sheet is read
 * from them.
 */
#include "desktop/ui/skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStyleFactory>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is called from this file-scope
// function.
static void InitialiseResourcesOutsideNamespace() {
    Q_INIT_RESOURCE(desktop);
}

namespace kelvari::desktop {

void InitialiseDesktopResources() {
    InitialiseResourcesOutsideNamespace();
}

QString CssColour(const QColor& colour) {
    // Only red, green and blue are written; any alpha in the colour is dropped.
    return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

QString SkinFontFamily() {
    const QStringList families = QFontDatabase::families();
    // The first installed family in this order wins; with none installed the result is empty and
    // ApplySkin keeps the default font.
    for (const char* wanted : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Microsoft YaHei"}) {
        if (families.contains(QString::fromLatin1(wanted)))
            return QString::fromLatin1(wanted);
    }
    return {};
}

void ApplySkin(QApplication& application) {
    InitialiseDesktopResources();
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(fusion);
    if (QString family = SkinFontFamily(); !family.isEmpty()) {
        QFont font(family);
        font.setPixelSize(12);
        application.setFont(font);
    }
    QFile sheet(QStringLiteral(":/skin/kelvari.qss"));
    // If the resource cannot be opened, no style sheet is set and no error is reported.
    if (sheet.open(QIODevice::ReadOnly))
        application.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void ColourCheckBox(QCheckBox* box) {
    box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; background: %2; }")
                           .arg(CssColour(colours::kCheckText), CssColour(colours::kCheckBack)));
}

void SetFrameColour(QWidget* frame, const QColor& colour) {
    // The colour is also kept as a property, and the sheet selects the frame by its object name,
    // so its child widgets are not restyled.
    frame->setProperty("frameColour", colour);
    frame->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 2px; "
                                        "background: white; }")
                             .arg(frame->objectName(), CssColour(colour)));
}

}  // namespace kelvari::desktop
